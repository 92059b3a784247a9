// Reading the fields of a decoded legacy map where only values of certain
// kinds count: a value of any other kind is treated as missing.
#ifndef MORVIX_LEGACY_MAP_FIELDS_H_
#define MORVIX_LEGACY_MAP_FIELDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "legacy/msgpack.h"

namespace morvix::legacy {

// The text at `key` when it is a string, else null.
const std::string* TextField(const msgpack::Value::Map& map,
                             std::string_view key);
// The text at `key` when it is a string, else "".
std::string TextOr(const msgpack::Value::Map& map, std::string_view key);

// Any integer (an unsigned 64-bit value keeps its bits) or a float truncated
// toward zero; nothing for other kinds and for floats that do not fit.
std::optional<int64_t> AnyInteger(const msgpack::Value* v);
// A 64-bit float truncated toward zero, or an integer in the signed 64-bit
// encoding; nothing otherwise.
std::optional<int64_t> Float64OrInt64(const msgpack::Value* v);

// The JSON text of the value at `key`; nothing when it is missing, nil or
// cannot be written.
std::optional<std::string> JsonField(const msgpack::Value::Map& map,
                                     std::string_view key);

}  // namespace morvix::legacy

#endif  // MORVIX_LEGACY_MAP_FIELDS_H_
