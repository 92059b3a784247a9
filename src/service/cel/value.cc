/*
 * Builds values and gives them equality, ordering and map lookup. Numbers of different kinds count
 * as equal when their values match, and two paths carry that rule: `CompareNumbers` serves `Equal`
 * and `Compare`, while `MapKey::Of` reduces keys to a common form for maps. Maps look keys up
 * through that form, by scanning when small and through a hash index when larger. Changing how
 * numbers compare in one path means checking the other.
 */
#include "service/cel/value.h"

#include <cmath>
#include <functional>

namespace morvix::service::cel {
namespace {

constexpr int64_t kNanosPerSecond = 1000000000;
// Maps with more entries than this get a hash index.
constexpr size_t kIndexThreshold = 8;

// Integers compare with doubles as doubles (so 2^63 - 1 equals 2^63).
std::partial_ordering CompareIntDouble(int64_t i, double d) {
  return static_cast<double>(i) <=> d;
}

std::partial_ordering CompareUintDouble(uint64_t u, double d) {
  return static_cast<double>(u) <=> d;
}

std::partial_ordering CompareIntUint(int64_t i, uint64_t u) {
  // A negative number has to be settled before the cast, which would turn -1 into 2^64 - 1.
  if (i < 0) return std::partial_ordering::less;
  return static_cast<uint64_t>(i) <=> u;
}

bool IsNumber(Kind k) {
  return k == Kind::kInt || k == Kind::kUint || k == Kind::kDouble;
}

// Both values must be numbers, as the callers check with `IsNumber`, because the default branches
// read a double without looking. NaN gives an unordered result, not an empty one.
std::optional<std::partial_ordering> CompareNumbers(const Value& a,
                                                    const Value& b) {
  switch (a.kind()) {
    case Kind::kInt:
      switch (b.kind()) {
        case Kind::kInt:
          return a.int_value() <=> b.int_value();
        case Kind::kUint:
          return CompareIntUint(a.int_value(), b.uint_value());
        default:
          return CompareIntDouble(a.int_value(), b.double_value());
      }
    case Kind::kUint:
      switch (b.kind()) {
        case Kind::kInt: {
          auto c = CompareIntUint(b.int_value(), a.uint_value());
          // Comparing 0 with the result reverses it: the helper takes the int first, so its "less"
          // must become "greater" here.
          return 0 <=> c;
        }
        case Kind::kUint:
          return a.uint_value() <=> b.uint_value();
        default:
          return CompareUintDouble(a.uint_value(), b.double_value());
      }
    default:
      switch (b.kind()) {
        case Kind::kInt: {
          return 0 <=> CompareIntDouble(b.int_value(), a.double_value());
        }
        case Kind::kUint: {
          return 0 <=> CompareUintDouble(b.uint_value(), a.double_value());
        }
        default:
          return a.double_value() <=> b.double_value();
      }
  }
}

}  // namespace

// Brings the parts into one form in which they share a sign: 2 seconds and -500000000 ns total
// 1500000000 ns and become 1 second and 500000000 ns. Division and remainder both round toward
// zero, so -1.5 seconds become -1 and -500000000. The total must fit in int64 nanoseconds, roughly
// 292 years either way.
Result<Duration> Duration::Make(int64_t seconds, int64_t nanos) {
  // 128 bits are needed because the product can overflow int64 before the range test sees it.
  __int128 total = __int128{seconds} * kNanosPerSecond + nanos;
  if (total > INT64_MAX || total < INT64_MIN) {
    return Fail("duration out of range");
  }
  return Duration{static_cast<int64_t>(total / kNanosPerSecond),
                  static_cast<int32_t>(total % kNanosPerSecond)};
}

// Only whole seconds are tested and both limits are included, so a fraction within the last second
// still passes.
bool TimestampInRange(const Time& t) {
  return t.UnixSeconds() >= kMinTimestampSeconds &&
         t.UnixSeconds() <= kMaxTimestampSeconds;
}

// Strings, bytes and errors all hold the same kind of shared constant string, and only the kind
// tells them apart.
Value Value::String(std::string v) {
  return Value(Kind::kString,
               std::make_shared<const std::string>(std::move(v)));
}

Value Value::Bytes(std::string v) {
  return Value(Kind::kBytes, std::make_shared<const std::string>(std::move(v)));
}

Value Value::Error(std::string message) {
  return Value(Kind::kError,
               std::make_shared<const std::string>(std::move(message)));
}

Value Value::List(std::vector<Value> items, bool text_list) {
  auto list = std::make_shared<ListValue>();
  list->items = std::move(items);
  list->text_list = text_list;
  return Value(Kind::kList, std::move(list));
}

Value Value::Map(std::shared_ptr<const MapValue> map) {
  return Value(Kind::kMap, std::move(map));
}

Value Value::Object(std::shared_ptr<const Opaque> object) {
  return Value(Kind::kOpaque, std::move(object));
}

// Gives numerically equal keys one form: int 1, uint 1 and double 1.0 all become `kNonNegative`
// with bits 1. Negative numbers need their own class, since the bits of -1 are also those of uint
// 2^64 - 1. The key refers to the string's text without owning it, so the text must outlive the
// key.
std::optional<MapKey> MapKey::Of(const Value& v) {
  switch (v.kind()) {
    case Kind::kBool:
      return MapKey{Class::kBool, v.bool_value() ? 1u : 0u, {}};
    case Kind::kInt:
      if (v.int_value() < 0) {
        return MapKey{
            Class::kNegative, static_cast<uint64_t>(v.int_value()), {}};
      }
      return MapKey{
          Class::kNonNegative, static_cast<uint64_t>(v.int_value()), {}};
    case Kind::kUint:
      return MapKey{Class::kNonNegative, v.uint_value(), {}};
    case Kind::kDouble: {
      double d = v.double_value();
      // The range test must precede the casts, which are undefined for doubles that do not fit.
      // Its negated form also catches NaN, and the upper limit 2^64 is itself excluded. A fraction
      // such as 1.5 equals no integer key, so it has no form.
      if (!(d >= -9223372036854775808.0 && d < 18446744073709551616.0) ||
          std::trunc(d) != d) {
        return std::nullopt;
      }
      if (d < 0) {
        return MapKey{Class::kNegative,
                      static_cast<uint64_t>(static_cast<int64_t>(d)),
                      {}};
      }
      return MapKey{Class::kNonNegative, static_cast<uint64_t>(d), {}};
    }
    case Kind::kString:
      return MapKey{Class::kString, 0, v.text()};
    default:
      return std::nullopt;
  }
}

// Mixing in the class helps keep apart keys with equal bits, such as true and 1. A collision costs
// only time, as the index still compares whole keys.
size_t MapValue::KeyHash::operator()(const MapKey& k) const {
  if (k.cls == MapKey::Class::kString) {
    return std::hash<std::string_view>()(k.text);
  }
  return std::hash<uint64_t>()(k.bits) ^ static_cast<size_t>(k.cls);
}

// Fails on the first bad or repeated key, so a map made here has distinct keys. Repetition is
// judged on the reduced form, which makes int 1 and uint 1 clash.
Result<std::shared_ptr<const MapValue>> MapValue::Make(
    std::vector<Entry> entries, bool host) {
  std::shared_ptr<MapValue> map(new MapValue());
  map->host_ = host;
  map->entries_ = std::move(entries);
  bool indexed = map->entries_.size() > kIndexThreshold;
  for (size_t i = 0; i < map->entries_.size(); ++i) {
    const Value& key = map->entries_[i].key;
    Kind k = key.kind();
    // Doubles are refused as stored keys even when whole, though `Find` accepts them for lookup.
    // The test also guarantees that `MapKey::Of` below has a result to dereference.
    if (k != Kind::kBool && k != Kind::kInt && k != Kind::kUint &&
        k != Kind::kString) {
      return Fail("unsupported key type");
    }
    MapKey mk = *MapKey::Of(key);
    if (indexed) {
      // `emplace` inserts nothing if an equal key is present, so building the index doubles as the
      // check for repeats.
      if (!map->index_.emplace(mk, static_cast<uint32_t>(i)).second) {
        return Fail("Failed with repeated key");
      }
    } else {
      // With at most eight entries, comparing every pair takes 28 comparisons at most and needs no
      // index.
      for (size_t j = 0; j < i; ++j) {
        if (*MapKey::Of(map->entries_[j].key) == mk) {
          return Fail("Failed with repeated key");
        }
      }
    }
  }
  return std::shared_ptr<const MapValue>(std::move(map));
}

// Does not report bad or repeated keys, so callers must supply keys that `MapKey::Of` accepts. If
// a key repeats, lookups find the first entry on both paths: `emplace` keeps the earlier one and
// the scan stops there.
std::shared_ptr<const MapValue> MapValue::FromHost(std::vector<Entry> entries) {
  std::shared_ptr<MapValue> map(new MapValue());
  map->host_ = true;
  map->entries_ = std::move(entries);
  if (map->entries_.size() > kIndexThreshold) {
    for (size_t i = 0; i < map->entries_.size(); ++i) {
      map->index_.emplace(*MapKey::Of(map->entries_[i].key),
                          static_cast<uint32_t>(i));
    }
  }
  return map;
}

// An empty index means the map is small enough to scan. The pointer returned points into the map's
// entries and is valid only while the map lives.
const Value* MapValue::FindKey(const MapKey& key) const {
  if (!index_.empty()) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].value;
  }
  for (const Entry& e : entries_) {
    std::optional<MapKey> k = MapKey::Of(e.key);
    if (k && *k == key) return &e.value;
  }
  return nullptr;
}

// A key with no reduced form, such as 1.5 or a list, is simply not found.
const Value* MapValue::Find(const Value& key) const {
  std::optional<MapKey> k = MapKey::Of(key);
  return k ? FindKey(*k) : nullptr;
}

// Looks up a string key without building a `Value` for it.
const Value* MapValue::FindText(std::string_view key) const {
  return FindKey(MapKey{MapKey::Class::kString, 0, key});
}

bool Equal(const Value& a, const Value& b) {
  Kind ka = a.kind(), kb = b.kind();
  if (IsNumber(ka) && IsNumber(kb)) {
    auto c = CompareNumbers(a, b);
    // NaN compares as unordered, so it is not equal even to itself.
    return c && *c == std::partial_ordering::equivalent;
  }
  if (ka != kb) return false;
  switch (ka) {
    case Kind::kNull:
      return true;
    case Kind::kBool:
      return a.bool_value() == b.bool_value();
    case Kind::kString:
    case Kind::kBytes:
      return a.text() == b.text();
    case Kind::kList: {
      const auto& x = a.items();
      const auto& y = b.items();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (!Equal(x[i], y[i])) return false;
      }
      return true;
    }
    case Kind::kMap: {
      const MapValue& x = a.map();
      const MapValue& y = b.map();
      if (x.size() != y.size()) return false;
      for (const MapValue::Entry& e : x.entries()) {
        // Looking up by key makes entry order irrelevant. With equal sizes and distinct keys,
        // checking one direction is enough.
        const Value* other = y.Find(e.key);
        if (other == nullptr || !Equal(e.value, *other)) return false;
      }
      return true;
    }
    case Kind::kTimestamp:
      return a.timestamp().Equal(b.timestamp());
    case Kind::kDuration:
      return a.duration() == b.duration();
    case Kind::kType:
      return a.type_name() == b.type_name();
    case Kind::kOpaque:
      // Opaque values are equal only when they are the same object.
      return a.object() == b.object();
    // Errors end up here, so two of them are unequal even with the same message.
    default:
      return false;
  }
}

// An empty result means that the two values have no order at all, as for null, lists, maps or
// differing kinds. It is distinct from the unordered result that NaN gives, and callers must allow
// for both. Null is equal to null under `Equal` yet has no order here.
std::optional<std::partial_ordering> Compare(const Value& a, const Value& b) {
  Kind ka = a.kind(), kb = b.kind();
  if (IsNumber(ka) && IsNumber(kb)) return CompareNumbers(a, b);
  if (ka != kb) return std::nullopt;
  switch (ka) {
    case Kind::kBool:
      return a.bool_value() <=> b.bool_value();
    case Kind::kString:
    case Kind::kBytes:
      // Strings compare by unsigned byte values, which for UTF-8 is also the order of code points.
      return a.text().compare(b.text()) <=> 0;
    case Kind::kTimestamp:
      return a.timestamp().Compare(b.timestamp());
    case Kind::kDuration:
      return a.duration() <=> b.duration();
    default:
      return std::nullopt;
  }
}

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kNull:
      return "null_type";
    case Kind::kBool:
      return "bool";
    case Kind::kInt:
      return "int";
    case Kind::kUint:
      return "uint";
    case Kind::kDouble:
      return "double";
    case Kind::kString:
      return "string";
    case Kind::kBytes:
      return "bytes";
    case Kind::kList:
      return "list";
    case Kind::kMap:
      return "map";
    case Kind::kTimestamp:
      return "google.protobuf.Timestamp";
    case Kind::kDuration:
      return "google.protobuf.Duration";
    case Kind::kType:
      return "type";
    case Kind::kOpaque:
      return "opaque";
    case Kind::kError:
      return "error";
  }
  return "unknown";
}

// Opaque values name their own type, in place of the general "opaque" of `KindName`.
std::string_view TypeNameOf(const Value& v) {
  if (v.kind() == Kind::kOpaque) return v.object()->TypeName();
  return KindName(v.kind());
}

}  // namespace morvix::service::cel
