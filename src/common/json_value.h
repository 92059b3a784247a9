// The JSON value types records hold, named without the whole JSON library:
// any JSON value, and a key/value map of them with keys in ascending byte
// order (the type of nlohmann::json::object_t).
#ifndef MORVIX_COMMON_JSON_VALUE_H_
#define MORVIX_COMMON_JSON_VALUE_H_

#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace morvix {

// null, boolean, number, text, list, key/value map, or bytes (a binary
// value).
using JsonValue = nlohmann::json;
using JsonMap = std::map<std::string, JsonValue, std::less<>>;

}  // namespace morvix

#endif  // MORVIX_COMMON_JSON_VALUE_H_
