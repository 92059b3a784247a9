// Conversions between model values and the stored column values, for the
// records whose model type differs from their row (their meaning does) and
// for the parameters of lookups: texts and NULL, unsigned ids and signed
// integers, flags, times and JSON texts. Records that are their rows need
// none: their column lists say how each field is stored (db/row.h).
#ifndef MORVIX_STORAGE_CONVERTERS_H_
#define MORVIX_STORAGE_CONVERTERS_H_

#include <bit>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/time_codec.h"
#include "model/values.h"

namespace morvix::storage {

// A plain model text: written as NULL when empty, NULL reads back empty.
inline std::optional<std::string> TextToDb(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}
inline std::string TextFromDb(const std::optional<std::string>& value) {
  return value.value_or(std::string());
}

// An optional model text: written as NULL when absent or empty. Reading keeps
// the column as it is, so a stored empty text reads back present and empty.
inline std::optional<std::string> OptTextToDb(
    const std::optional<std::string>& text) {
  if (!text.has_value() || text->empty()) return std::nullopt;
  return text;
}

// Unsigned model ids are stored as the signed integer of the same bits.
inline int64_t IdToDb(uint64_t id) { return std::bit_cast<int64_t>(id); }
inline uint64_t IdFromDb(int64_t value) {
  return std::bit_cast<uint64_t>(value);
}

// Flags are written as 1 or 0 and read true when present and not 0.
inline int64_t BoolToDb(bool flag) { return flag ? 1 : 0; }
inline bool BoolFromDb(std::optional<int64_t> value) {
  return value.has_value() && *value != 0;
}

// A plain time field: the zero time is written as NULL and NULL reads back as
// the zero time. (An optional time is written whenever present.)
inline std::optional<Time> TimeToDb(const Time& t) {
  if (t.IsZero()) return std::nullopt;
  return t;
}
inline Time TimeFromDb(const std::optional<Time>& value) {
  return value.value_or(Time());
}

// JSON kept in a TEXT column: compact, object keys in ascending byte order,
// <, > and & escaped (the library's JSON writer).
Result<std::string> JsonToDb(const nlohmann::json& value);

// A JSON text read from a column: numbers read back as doubles, wherever
// they sit. Fails with the reader's error.
Result<nlohmann::json> JsonFromDb(std::string_view text);

// Turns every number inside `value` into a double.
void JsonNumbersToDoubles(nlohmann::json& value);

// The records of a list read, each row converted in order; the read's error
// when it failed.
template <typename Row, typename Convert>
auto RowsToDomain(Result<std::vector<Row>> rows, Convert&& convert)
    -> Result<std::vector<std::invoke_result_t<Convert&, Row&&>>> {
  std::vector<Row> stored = MORVIX_TRY(std::move(rows));
  std::vector<std::invoke_result_t<Convert&, Row&&>> records;
  records.reserve(stored.size());
  for (Row& row : stored) records.push_back(convert(std::move(row)));
  return records;
}

// Key/value maps kept as JSON objects in TEXT columns. Reading: NULL, an
// empty text and a text that is not a JSON object give no map (never an
// error); numbers read back as doubles.
std::optional<model::JsonMap> JsonMapFromDb(
    const std::optional<std::string>& text);
// No map gives NULL, any map its JSON text ("{}" for an empty one); fails
// when a value has no JSON form (NaN, infinities).
Result<std::optional<std::string>> JsonMapToDb(
    const std::optional<model::JsonMap>& map);

}  // namespace morvix::storage

#endif  // MORVIX_STORAGE_CONVERTERS_H_
