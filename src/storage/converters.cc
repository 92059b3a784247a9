/*
 * Turns JSON values into column text and back. The map functions build on the plain pair, so a map
 * read gets the same conversion of numbers to doubles.
 */
#include "storage/converters.h"

#include <utility>
#include <vector>

#include "common/json_reader.h"
#include "common/json_writer.h"

namespace morvix::storage {

Result<std::string> JsonToDb(const nlohmann::json& value) {
  return ToJson(value);
}

Result<nlohmann::json> JsonFromDb(std::string_view text) {
  nlohmann::json value = MORVIX_TRY(ParseJson(text));
  JsonNumbersToDoubles(value);
  return value;
}

void JsonNumbersToDoubles(nlohmann::json& value) {
  // The namespace qualifier is needed: unqualified, the name would find this function itself and
  // recurse without end.
  morvix::JsonNumbersToDoubles(value);
}

std::optional<model::JsonMap> JsonMapFromDb(
    const std::optional<std::string>& text) {
  if (!text.has_value() || text->empty()) return std::nullopt;
  Result<nlohmann::json> value = JsonFromDb(*text);
  // The object check must come before get_ref, which throws when the held type differs.
  if (!value.has_value() || !value->is_object()) return std::nullopt;
  return std::move(value->get_ref<model::JsonMap&>());
}

Result<std::optional<std::string>> JsonMapToDb(
    const std::optional<model::JsonMap>& map) {
  if (!map.has_value()) return std::optional<std::string>();
  return std::optional<std::string>(MORVIX_TRY(JsonToDb(nlohmann::json(*map))));
}

}  // namespace morvix::storage
