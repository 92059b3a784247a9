// JSON maps kept in TEXT columns.
#include <nlohmann/json.hpp>
#include <utility>

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "db/row_io.h"

namespace morvix::db {

// Fills `out` from a nullable TEXT column. NULL, empty text, malformed JSON and JSON that is not
// an object, such as `[1]`, all succeed and leave `out` empty; a failed column read returns before
// `out` is touched.
Status RowReader::Read(OptionalJsonMap& out) {
  std::optional<std::string> text;
  MORVIX_TRY(Read(text));
  out.reset();
  if (!text.has_value() || text->empty()) return {};
  Result<nlohmann::json> value = ParseJson(*text);
  if (!value.has_value() || !value->is_object()) return {};
  JsonNumbersToDoubles(*value);
  out = std::move(value->get_ref<JsonMap&>());
  return {};
}

Status Binder::Bind(const JsonMap& v) {
  return Bind(MORVIX_TRY(ToJson(nlohmann::json(v))));
}

Status Binder::Bind(const OptionalJsonMap& v) {
  if (!v.has_value()) return Bind(std::nullopt);
  return Bind(*v);
}

// Unlike Bind, stores NULL when the map cannot be serialized.
Status Binder::BindOrNull(const JsonMap& v) {
  Result<std::string> text = ToJson(nlohmann::json(v));
  if (!text.has_value()) return Bind(std::nullopt);
  return Bind(*text);
}

}  // namespace morvix::db
