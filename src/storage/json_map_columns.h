// Free-form maps kept in TEXT columns as JSON object texts (data features,
// knowledge properties).
#ifndef MORVIX_STORAGE_JSON_MAP_COLUMNS_H_
#define MORVIX_STORAGE_JSON_MAP_COLUMNS_H_

#include <optional>
#include <string>

#include "common/error.h"
#include "model/values.h"

namespace morvix::storage {

// None is NULL; a map the JSON writer cannot write (a NaN) fails.
Result<std::optional<std::string>> JsonMapToDb(
    const std::optional<model::JsonMap>& map);
// NULL, "" and a text that is not a JSON object read as none; numbers read
// as doubles.
std::optional<model::JsonMap> JsonMapFromDb(
    const std::optional<std::string>& text);

}  // namespace morvix::storage

#endif  // MORVIX_STORAGE_JSON_MAP_COLUMNS_H_
