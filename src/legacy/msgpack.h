// A MessagePack decoder for the blobs of the older document layout. Integers
// keep the width and signedness of their encoding and floats their 32 or 64
// bits, because the conversion treats a value of an unexpected kind as
// missing. Every blob is untrusted: sizes, nesting depth and the number of
// values are bounded, and every failure is a clear error.
#ifndef MORVIX_LEGACY_MSGPACK_H_
#define MORVIX_LEGACY_MSGPACK_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/error.h"
#include "common/time_codec.h"

namespace morvix::legacy::msgpack {

// One decoded value.
class Value {
 public:
  enum class Kind : uint8_t {
    kNil,
    kBool,
    kInt8,
    kInt16,
    kInt32,
    kInt64,
    kUint8,
    kUint16,
    kUint32,
    kUint64,
    kFloat32,
    kFloat64,
    kString,
    kBinary,
    kArray,
    kMap,
    kTimestamp,
  };
  using Array = std::vector<Value>;
  // Entries in ascending byte order of their keys, each key once.
  using Map = std::vector<std::pair<std::string, Value>>;

  Value() = default;
  static Value Nil() { return Value(); }
  static Value Bool(bool v) { return Value(Kind::kBool, v); }
  // `kind` is one of the signed integer kinds.
  static Value Int(Kind kind, int64_t v) { return Value(kind, v); }
  // `kind` is one of the unsigned integer kinds.
  static Value Uint(Kind kind, uint64_t v) { return Value(kind, v); }
  // A float32 is kept as the double that holds it exactly.
  static Value Float32(float v) {
    return Value(Kind::kFloat32, static_cast<double>(v));
  }
  static Value Float64(double v) { return Value(Kind::kFloat64, v); }
  static Value String(std::string v) {
    return Value(Kind::kString, std::move(v));
  }
  static Value Binary(std::string v) {
    return Value(Kind::kBinary, std::move(v));
  }
  static Value FromArray(Array v) { return Value(Kind::kArray, std::move(v)); }
  // Sorts the entries by key; of equal keys the last one stays.
  static Value FromMap(Map entries);
  static Value Timestamp(Time t) { return Value(Kind::kTimestamp, t); }

  Kind kind() const { return kind_; }
  bool IsNil() const { return kind_ == Kind::kNil; }
  bool IsSignedInt() const;
  bool IsUnsignedInt() const;
  bool IsFloat() const {
    return kind_ == Kind::kFloat32 || kind_ == Kind::kFloat64;
  }

  // Each accessor requires the matching kind.
  bool AsBool() const { return std::get<bool>(data_); }
  int64_t AsInt() const { return std::get<int64_t>(data_); }
  uint64_t AsUint() const { return std::get<uint64_t>(data_); }
  double AsDouble() const { return std::get<double>(data_); }
  // The text of a string, the bytes of a binary.
  const std::string& AsString() const { return std::get<std::string>(data_); }
  const Array& AsArray() const { return std::get<Array>(data_); }
  const Map& AsMap() const { return std::get<Map>(data_); }
  Array TakeArray() && { return std::move(std::get<Array>(data_)); }
  Map TakeMap() && { return std::move(std::get<Map>(data_)); }
  const Time& AsTimestamp() const { return std::get<Time>(data_); }

  // The entry `key` of a map, or null (also when this is no map).
  const Value* Find(std::string_view key) const;

 private:
  template <typename T>
  Value(Kind kind, T v) : kind_(kind), data_(std::move(v)) {}

  Kind kind_ = Kind::kNil;
  std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string,
               Array, Map, Time>
      data_;
};

// The entry `key` of a map, or null.
const Value* Find(const Value::Map& map, std::string_view key);

// A short name of a kind for messages ("int8", "map", ...).
std::string_view KindName(Value::Kind kind);

// The bounds every decoding keeps to.
struct Limits {
  size_t max_bytes = size_t{64} << 20;
  int max_depth = 100;
  size_t max_values = 1'000'000;
};

// Decodes the first value of `data` (bytes after it are ignored, as older
// writers left them). nil, booleans, integers of every width, floats,
// strings, binaries, arrays, maps whose keys are strings or binaries, and the
// timestamp extension are understood; anything else fails.
Result<Value> Decode(std::span<const uint8_t> data, const Limits& limits = {});

// How a fixed shape reads each of its numbers (an integer or float of any
// encoding) as a double.
using NumberReader = double (*)(const Value& number);
// The double nearest to the number.
double AsNumber(const Value& number);

// The fixed shapes some blobs hold. Numbers of every encoding are read as
// doubles by `read`; a nil where a list is expected is an empty list.
Result<std::vector<double>> ToNumberList(const Value& v,
                                         NumberReader read = AsNumber);
Result<std::vector<std::vector<double>>> ToNumberListList(
    const Value& v, NumberReader read = AsNumber);
// An array of maps; a nil element reads as an empty map.
Result<std::vector<Value::Map>> ToMapList(Value v);

// Truncates a float toward zero; nothing when it is not finite or lies
// outside the signed 64-bit range.
std::optional<int64_t> TruncateToInt64(double v);

}  // namespace morvix::legacy::msgpack

#endif  // MORVIX_LEGACY_MSGPACK_H_
