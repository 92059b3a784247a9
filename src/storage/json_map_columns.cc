/*
 * Converts optional JSON maps to and from column text, where a failed write is an error but
 * unreadable text reads as none.
 */
#include "storage/json_map_columns.h"

#include <nlohmann/json.hpp>

#include "storage/converters.h"

namespace morvix::storage {

Result<std::optional<std::string>> JsonMapToDb(
    const std::optional<model::JsonMap>& map) {
  if (!map.has_value()) return std::optional<std::string>();
  return std::optional<std::string>(MORVIX_TRY(JsonToDb(nlohmann::json(*map))));
}

std::optional<model::JsonMap> JsonMapFromDb(
    const std::optional<std::string>& text) {
  if (!text.has_value() || text->empty()) return std::nullopt;
  Result<nlohmann::json> parsed = JsonFromDb(*text);
  // Text that does not parse and valid JSON such as [1] both end here, without passing the parse
  // error on.
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed->get<model::JsonMap>();
}

}  // namespace morvix::storage
