// The values CEL expressions compute with: null, bool, int, uint, double,
// string, bytes, list, map, timestamp, duration and type, an opaque host
// object, and the error value that evaluation carries until it reaches the
// caller. Values are immutable; lists, maps and texts are shared by copies.
#ifndef MORVIX_SERVICE_CEL_VALUE_H_
#define MORVIX_SERVICE_CEL_VALUE_H_

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "common/time_codec.h"

namespace morvix::service::cel {

enum class Kind : uint8_t {
  kNull,
  kBool,
  kInt,
  kUint,
  kDouble,
  kString,
  kBytes,
  kList,
  kMap,
  kTimestamp,
  kDuration,
  kType,
  kOpaque,
  kError,
};

// A signed span of time: seconds and nanoseconds of the same sign, within
// what 64 bits of nanoseconds hold (about 292 years either way).
struct Duration {
  static constexpr int64_t kMaxSeconds = 9223372036;

  int64_t seconds = 0;
  int32_t nanos = 0;

  // Normalises `nanos` into the seconds; fails with "duration out of range".
  static Result<Duration> Make(int64_t seconds, int64_t nanos);

  friend bool operator==(const Duration&, const Duration&) = default;
  friend auto operator<=>(const Duration&, const Duration&) = default;
};

// The earliest and latest instants a timestamp may hold (years 1 to 9999).
inline constexpr int64_t kMinTimestampSeconds = -62135596800;
inline constexpr int64_t kMaxTimestampSeconds = 253402300799;
bool TimestampInRange(const Time& t);

// A host object that expressions may hold and hand to functions, such as
// the external helper.
class Opaque {
 public:
  virtual ~Opaque() = default;
  virtual std::string_view TypeName() const = 0;
  virtual std::string Text() const = 0;
};

class Value;
class MapValue;

struct ListValue {
  std::vector<Value> items;
  // A list of texts handed in by the host (such as document labels), which
  // functions turn into its text form rather than into a list.
  bool text_list = false;
};

class Value {
 public:
  Value() = default;  // null

  static Value Null() { return Value(); }
  static Value Bool(bool v) {
    Value x(Kind::kBool);
    x.scalar_.b = v;
    return x;
  }
  static Value Int(int64_t v) {
    Value x(Kind::kInt);
    x.scalar_.i = v;
    return x;
  }
  static Value Uint(uint64_t v) {
    Value x(Kind::kUint);
    x.scalar_.u = v;
    return x;
  }
  static Value Double(double v) {
    Value x(Kind::kDouble);
    x.scalar_.d = v;
    return x;
  }
  static Value String(std::string v);
  static Value Bytes(std::string v);
  static Value List(std::vector<Value> items, bool text_list = false);
  static Value Map(std::shared_ptr<const MapValue> map);
  static Value Timestamp(const Time& t) {
    Value x(Kind::kTimestamp);
    x.scalar_.t = {t.UnixSeconds(), t.Nanosecond(), t.OffsetSeconds()};
    return x;
  }
  static Value FromDuration(const Duration& d) {
    Value x(Kind::kDuration);
    x.scalar_.dur = {d.seconds, d.nanos};
    return x;
  }
  // `name` must outlive every value (a literal or a static name).
  static Value Type(std::string_view name) {
    Value x(Kind::kType);
    x.scalar_.name = {name.data(), name.size()};
    return x;
  }
  static Value Object(std::shared_ptr<const Opaque> object);
  static Value Error(std::string message);

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::kNull; }
  bool IsError() const { return kind_ == Kind::kError; }
  bool IsBool() const { return kind_ == Kind::kBool; }

  // Accessors; each requires the matching kind.
  bool bool_value() const { return scalar_.b; }
  int64_t int_value() const { return scalar_.i; }
  uint64_t uint_value() const { return scalar_.u; }
  double double_value() const { return scalar_.d; }
  // The text of a string, the bytes of a bytes value, the message of an
  // error.
  const std::string& text() const {
    return *static_cast<const std::string*>(ptr_.get());
  }
  const ListValue& list() const {
    return *static_cast<const ListValue*>(ptr_.get());
  }
  const std::vector<Value>& items() const { return list().items; }
  const MapValue& map() const {
    return *static_cast<const MapValue*>(ptr_.get());
  }
  std::shared_ptr<const MapValue> map_ptr() const {
    return std::static_pointer_cast<const MapValue>(ptr_);
  }
  Time timestamp() const {
    return Time::FromUnix(scalar_.t.seconds, scalar_.t.nanos, scalar_.t.offset);
  }
  Duration duration() const {
    return Duration{scalar_.dur.seconds, scalar_.dur.nanos};
  }
  std::string_view type_name() const {
    return {scalar_.name.data, scalar_.name.size};
  }
  std::shared_ptr<const Opaque> object() const {
    return std::static_pointer_cast<const Opaque>(ptr_);
  }

 private:
  // Plain fields only, so that copying a scalar value copies bytes.
  union Scalar {
    bool b;
    int64_t i;
    uint64_t u;
    double d;
    struct {
      int64_t seconds;
      int32_t nanos;
      int32_t offset;
    } t;
    struct {
      int64_t seconds;
      int32_t nanos;
    } dur;
    struct {
      const char* data;
      size_t size;
    } name;
  };

  explicit Value(Kind kind) : kind_(kind) {}
  Value(Kind kind, std::shared_ptr<const void> ptr)
      : kind_(kind), ptr_(std::move(ptr)) {}

  Kind kind_ = Kind::kNull;
  Scalar scalar_{.i = 0};
  // The shared payload of strings, bytes, lists, maps, objects and errors.
  std::shared_ptr<const void> ptr_;
};

// A map key reduced to what decides its identity: numbers of any kind with
// the same value are one key.
struct MapKey {
  enum class Class : uint8_t { kBool, kNonNegative, kNegative, kString };
  Class cls;
  uint64_t bits = 0;
  std::string_view text;

  // The key of a value, or nothing for a value that cannot be a key (a
  // double without an exact integer value falls here too).
  static std::optional<MapKey> Of(const Value& v);
  friend bool operator==(const MapKey&, const MapKey&) = default;
};

// A map: entries in the order given, keys of kind bool, int, uint or string.
class MapValue {
 public:
  struct Entry {
    Value key;
    Value value;
  };

  // Fails with "Failed with repeated key" or "unsupported key type".
  static Result<std::shared_ptr<const MapValue>> Make(
      std::vector<Entry> entries, bool host = false);
  // A map with text keys handed in by the host; the keys must be distinct.
  static std::shared_ptr<const MapValue> FromHost(std::vector<Entry> entries);

  const std::vector<Entry>& entries() const { return entries_; }
  size_t size() const { return entries_.size(); }
  // True for text-keyed maps that came from the host (variables and the
  // records converted for them), false for maps written in an expression.
  bool host() const { return host_; }

  const Value* Find(const Value& key) const;
  const Value* FindText(std::string_view key) const;

 private:
  struct KeyHash {
    size_t operator()(const MapKey& k) const;
  };

  MapValue() = default;
  const Value* FindKey(const MapKey& key) const;

  std::vector<Entry> entries_;
  std::unordered_map<MapKey, uint32_t, KeyHash> index_;  // for larger maps
  bool host_ = false;
};

// Equality across kinds: numbers compare by value, lists and maps by their
// elements, values of unrelated kinds are unequal.
bool Equal(const Value& a, const Value& b);

// Ordering of two values: numbers across kinds, strings, bytes, bools,
// timestamps and durations. Nothing when the kinds cannot be ordered;
// unordered for NaN.
std::optional<std::partial_ordering> Compare(const Value& a, const Value& b);

// The CEL type name of a value's kind ("int", "google.protobuf.Timestamp").
std::string_view TypeNameOf(const Value& v);
std::string_view KindName(Kind kind);

// Whether `v` is a map that came from the host (a record or JSON) rather than
// one an expression built.
inline bool IsHostMap(const Value& v) {
  return v.kind() == Kind::kMap && v.map().host();
}

}  // namespace morvix::service::cel

#endif  // MORVIX_SERVICE_CEL_VALUE_H_
