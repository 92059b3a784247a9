// JSON-shaped values as the model keeps them: metadata values, feature and
// note properties, external data.
#ifndef MORVIX_MODEL_VALUES_H_
#define MORVIX_MODEL_VALUES_H_

#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace morvix::model {

// Any JSON value: null, boolean, number, text, list, key/value map, and (for
// external data) bytes as a binary value.
using JsonValue = nlohmann::json;
// A key/value map of JSON values, keys in ascending byte order.
// (The type of nlohmann::json::object_t, named without the whole library.)
using JsonMap = std::map<std::string, JsonValue, std::less<>>;

}  // namespace morvix::model

#endif  // MORVIX_MODEL_VALUES_H_
