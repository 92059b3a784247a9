// The blobs of the older layout as JSON: a decoded MessagePack value written
// as JSON text (maps with sorted keys, binaries as Base64, timestamps as RFC
// 3339), JSON texts read back into values, and the lists of maps that some
// blobs hold as MessagePack or, in files of other writers, as JSON text.
#ifndef MORVIX_LEGACY_BLOB_JSON_H_
#define MORVIX_LEGACY_BLOB_JSON_H_

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "legacy/msgpack.h"

namespace morvix::legacy {

// The JSON text of a value; NaN and infinities cannot be written and fail.
Result<std::string> ToJsonText(const msgpack::Value& value);

// The JSON text of the MessagePack value in `blob`; "{}" for an empty blob.
// Fails with "failed to decode MessagePack: …" or "failed to encode JSON: …".
Result<std::string> ConvertMessagePackToJSON(std::span<const uint8_t> blob);

// As ConvertMessagePackToJSON, but never fails: a blob that cannot be
// converted is logged at warn ("Failed to convert MessagePack", with
// `context`) and gives "{}".
std::string ConvertMessagePackToJSONSafe(std::span<const uint8_t> blob,
                                         std::string_view context);

// A JSON text as a value: every number a float64, objects as maps.
Result<msgpack::Value> FromJsonText(std::string_view text);

// Empties a JSON value, leaves first. Destroying a filled array or object
// allocates (nlohmann moves its members onto a stack on the heap), and
// running out of memory there ends the process; destroying emptied ones
// takes no memory, and neither does emptying. The recursion is as deep as
// the value, which the parser bounds.
void EmptyJson(nlohmann::json& value);

// Empties a JSON value (EmptyJson) when it goes out of scope; declared after
// the value, so before it is destroyed, also when an exception passes.
class JsonEmptier {
 public:
  explicit JsonEmptier(nlohmann::json& value) : value_(value) {}
  ~JsonEmptier() { EmptyJson(value_); }
  JsonEmptier(const JsonEmptier&) = delete;
  JsonEmptier& operator=(const JsonEmptier&) = delete;

 private:
  nlohmann::json& value_;
};

// The list of maps in `blob`: MessagePack first, else JSON text holding a
// list of objects. When both fail, the MessagePack error is returned.
Result<std::vector<msgpack::Value::Map>> DecodeMapList(
    std::span<const uint8_t> blob);

}  // namespace morvix::legacy

#endif  // MORVIX_LEGACY_BLOB_JSON_H_
