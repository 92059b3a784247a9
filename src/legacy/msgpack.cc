/*
 * Turns a MessagePack blob into a tree of Values and offers lookups and fixed-shape conversions
 * over that tree. Decode checks the size of the blob and starts a Decoder, whose Read takes one
 * code byte and either builds a scalar or recurses through the array and map readers. Position and
 * value count are shared by the whole recursion, while depth is passed down as an argument.
 * Declared lengths are compared with the bytes left before memory is reserved for them. Maps are
 * sorted when built, and Find relies on that order. The first failure ends the decoding, and no
 * partial tree comes back.
 */
#include "legacy/msgpack.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace morvix::legacy::msgpack {
namespace {

using Kind = Value::Kind;

// The extension type MessagePack reserves for timestamps.
constexpr int8_t kTimestampExt = -1;
// The seconds of 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z, the range a
// Time holds and JSON can write.
constexpr int64_t kMinSeconds = Time::kZeroUnixSeconds;
constexpr int64_t kMaxSeconds = 253402300799;

// Makes one forward pass over the bytes. It owns neither the data nor the limits, so both must
// outlive it, and it serves for one decoding because the counters are not reset.
class Decoder {
 public:
  Decoder(std::span<const uint8_t> data, const Limits& limits)
      : data_(data), limits_(limits) {}

  // Reads the value at the current position, nested values included. `depth` is the number of
  // containers around it, 0 at the top. Map keys come through here too, so a map of 3 entries adds
  // 7 to the count: itself, 3 keys and 3 values.
  Result<Value> Read(int depth) {
    if (++values_ > limits_.max_values) {
      return Fail(Errorf("msgpack: more than {} values", limits_.max_values));
    }
    // Kept for the message about an invalid code, since Byte() moves the position past it.
    const size_t at = pos_;
    uint8_t code = MORVIX_TRY(Byte());
    if (code <= 0x7f) return Value::Int(Kind::kInt8, code);
    // The byte is its own two's complement value: 0xff gives -1 and 0xe0 gives -32.
    if (code >= 0xe0) {
      return Value::Int(Kind::kInt8, static_cast<int8_t>(code));
    }
    // The low bits hold the length: 0x83 is a map of 3 entries, 0x92 an array of 2 items, 0xa5 a
    // string of 5 bytes. The range tests above must come first, because a small integer such as
    // 0x05 has no marker bits of its own.
    if ((code & 0xf0) == 0x80) return ReadMap(code & 0x0f, depth);
    if ((code & 0xf0) == 0x90) return ReadArray(code & 0x0f, depth);
    if ((code & 0xe0) == 0xa0) return ReadString(code & 0x1f, Kind::kString);
    // What remains is 0xc0 to 0xdf, and of these only 0xc1 has no case and ends in the default.
    switch (code) {
      case 0xc0:
        return Value::Nil();
      case 0xc2:
        return Value::Bool(false);
      case 0xc3:
        return Value::Bool(true);
      case 0xc4:
        return ReadString(MORVIX_TRY(Uint(1)), Kind::kBinary);
      case 0xc5:
        return ReadString(MORVIX_TRY(Uint(2)), Kind::kBinary);
      case 0xc6:
        return ReadString(MORVIX_TRY(Uint(4)), Kind::kBinary);
      case 0xc7:
        return ReadExt(MORVIX_TRY(Uint(1)));
      case 0xc8:
        return ReadExt(MORVIX_TRY(Uint(2)));
      case 0xc9:
        return ReadExt(MORVIX_TRY(Uint(4)));
      case 0xca:
        // Reinterprets the bits rather than converting the number: 0x3f800000 becomes 1.0, not
        // 1065353216.
        return Value::Float32(
            std::bit_cast<float>(static_cast<uint32_t>(MORVIX_TRY(Uint(4)))));
      case 0xcb:
        return Value::Float64(std::bit_cast<double>(MORVIX_TRY(Uint(8))));
      case 0xcc:
        return Value::Uint(Kind::kUint8, MORVIX_TRY(Uint(1)));
      case 0xcd:
        return Value::Uint(Kind::kUint16, MORVIX_TRY(Uint(2)));
      case 0xce:
        return Value::Uint(Kind::kUint32, MORVIX_TRY(Uint(4)));
      case 0xcf:
        return Value::Uint(Kind::kUint64, MORVIX_TRY(Uint(8)));
      case 0xd0:
        // The cast to the encoded width restores the sign before widening: byte 0xff is read as
        // 255 and becomes -1. Without it, negative numbers would come out positive. The wider
        // signed cases do the same.
        return Value::Int(Kind::kInt8,
                          static_cast<int8_t>(MORVIX_TRY(Uint(1))));
      case 0xd1:
        return Value::Int(Kind::kInt16,
                          static_cast<int16_t>(MORVIX_TRY(Uint(2))));
      case 0xd2:
        return Value::Int(Kind::kInt32,
                          static_cast<int32_t>(MORVIX_TRY(Uint(4))));
      case 0xd3:
        return Value::Int(Kind::kInt64,
                          static_cast<int64_t>(MORVIX_TRY(Uint(8))));
      case 0xd4:
        return ReadExt(1);
      case 0xd5:
        return ReadExt(2);
      case 0xd6:
        return ReadExt(4);
      case 0xd7:
        return ReadExt(8);
      case 0xd8:
        return ReadExt(16);
      case 0xd9:
        return ReadString(MORVIX_TRY(Uint(1)), Kind::kString);
      case 0xda:
        return ReadString(MORVIX_TRY(Uint(2)), Kind::kString);
      case 0xdb:
        return ReadString(MORVIX_TRY(Uint(4)), Kind::kString);
      case 0xdc:
        return ReadArray(MORVIX_TRY(Uint(2)), depth);
      case 0xdd:
        return ReadArray(MORVIX_TRY(Uint(4)), depth);
      case 0xde:
        return ReadMap(MORVIX_TRY(Uint(2)), depth);
      case 0xdf:
        return ReadMap(MORVIX_TRY(Uint(4)), depth);
      default:
        return Fail(Errorf("msgpack: invalid code={:x} at byte {}", code, at));
    }
  }

 private:
  size_t Remaining() const { return data_.size() - pos_; }

  // Names the end of the data, not the position where the read began.
  Error Truncated() const {
    return Errorf("msgpack: unexpected end of data at byte {}", data_.size());
  }

  Result<uint8_t> Byte() {
    if (Remaining() < 1) return Fail(Truncated());
    return data_[pos_++];
  }

  // A big-endian unsigned number of `size` bytes.
  Result<uint64_t> Uint(size_t size) {
    if (Remaining() < size) return Fail(Truncated());
    uint64_t v = 0;
    // The first byte ends up highest: 0x01 0x02 gives 258. Callers ask for at most 8 bytes, which
    // is what the result can hold.
    for (size_t i = 0; i < size; ++i) v = (v << 8) | data_[pos_ + i];
    pos_ += size;
    return v;
  }

  // Fails unless `count` items of at least `each` bytes can still follow.
  Status Expect(uint64_t count, uint64_t each) {
    // Dividing avoids the overflow that count * each could hit. With 5 bytes left and 2 per item,
    // 2 items pass and 3 fail. `each` must not be 0.
    if (count > Remaining() / each) return Fail(Truncated());
    return {};
  }

  Result<Value> ReadString(uint64_t size, Kind kind) {
    MORVIX_TRY(Expect(size, 1));
    std::string bytes(reinterpret_cast<const char*>(data_.data() + pos_),
                      static_cast<size_t>(size));
    // Expect has shown that the size fits in the remaining bytes, so the narrowing to size_t loses
    // nothing.
    pos_ += static_cast<size_t>(size);
    return kind == Kind::kString ? Value::String(std::move(bytes))
                                 : Value::Binary(std::move(bytes));
  }

  // Called by containers only, before their items are read, which bounds the recursion. With a
  // limit of 100, containers at depths 0 to 99 pass and one at depth 100 fails, while a scalar may
  // still sit at depth 100.
  Status Enter(int depth) {
    if (depth >= limits_.max_depth) {
      return Fail(
          Errorf("msgpack: nesting depth exceeds {}", limits_.max_depth));
    }
    return {};
  }

  Result<Value> ReadArray(uint64_t count, int depth) {
    MORVIX_TRY(Enter(depth));
    // An item takes at least one byte, so a count larger than the bytes left is refused before the
    // reserve below can ask for memory on its account.
    MORVIX_TRY(Expect(count, 1));
    Value::Array items;
    items.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
      items.push_back(MORVIX_TRY(Read(depth + 1)));
    }
    return Value::FromArray(std::move(items));
  }

  Result<Value> ReadMap(uint64_t count, int depth) {
    MORVIX_TRY(Enter(depth));
    // An entry takes at least two bytes, one for the key and one for the value.
    MORVIX_TRY(Expect(count, 2));
    Value::Map entries;
    entries.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
      Value key = MORVIX_TRY(Read(depth + 1));
      // Checked before the value is read. String and binary keys are stored alike, so two keys
      // with the same bytes count as duplicates whatever their kinds.
      if (key.kind() != Kind::kString && key.kind() != Kind::kBinary) {
        return Fail(Errorf("msgpack: map key must be a string, found {}",
                           KindName(key.kind())));
      }
      Value value = MORVIX_TRY(Read(depth + 1));
      entries.emplace_back(key.AsString(), std::move(value));
    }
    return Value::FromMap(std::move(entries));
  }

  // `size` covers the payload only; the type byte comes before it. The length is checked before
  // the type, so a cut-off extension is reported as truncated even if its type is unknown.
  Result<Value> ReadExt(uint64_t size) {
    int8_t type = static_cast<int8_t>(MORVIX_TRY(Uint(1)));
    MORVIX_TRY(Expect(size, 1));
    if (type != kTimestampExt) {
      return Fail(Errorf("msgpack: unknown ext id={}", type));
    }
    int64_t seconds = 0;
    int64_t nanos = 0;
    if (size == 4) {
      seconds = static_cast<int64_t>(MORVIX_TRY(Uint(4)));
    } else if (size == 8) {
      uint64_t packed = MORVIX_TRY(Uint(8));
      // The upper 30 bits are nanoseconds and the lower 34 are seconds: (500000000 << 34) | 7
      // gives 7.5 seconds.
      nanos = static_cast<int64_t>(packed >> 34);
      seconds = static_cast<int64_t>(packed & 0x3ffffffffULL);
    } else if (size == 12) {
      nanos = static_cast<int64_t>(MORVIX_TRY(Uint(4)));
      // Only this form has signed seconds, so only it can express a time before 1970.
      seconds = static_cast<int64_t>(MORVIX_TRY(Uint(8)));
    } else {
      return Fail(Errorf("msgpack: invalid timestamp of {} bytes", size));
    }
    // Nanoseconds come from at most 32 unsigned bits and cannot be negative, so only their upper
    // bound needs a test; even 30 bits reach 1073741823.
    if (nanos >= 1'000'000'000 || seconds < kMinSeconds ||
        seconds > kMaxSeconds) {
      return Fail(Error("msgpack: timestamp out of range"));
    }
    return Value::Timestamp(Time::FromUnix(seconds, nanos));
  }

  std::span<const uint8_t> data_;
  const Limits& limits_;
  size_t pos_ = 0;
  size_t values_ = 0;
};

// Any number, read by `read`.
Result<double> ToNumber(const Value& v, NumberReader read) {
  if (v.IsFloat() || v.IsSignedInt() || v.IsUnsignedInt()) return read(v);
  return Fail(
      Errorf("msgpack: expected a number, found {}", KindName(v.kind())));
}

// The result points into `v`, or to a shared empty array for nil, so it must not be used after `v`
// is gone or changed.
Result<const Value::Array*> ToArray(const Value& v) {
  static const Value::Array kEmpty;
  if (v.IsNil()) return &kEmpty;
  if (v.kind() != Kind::kArray) {
    return Fail(
        Errorf("msgpack: expected an array, found {}", KindName(v.kind())));
  }
  return &v.AsArray();
}

}  // namespace

// The sort must be stable so that equal keys keep their input order, which lets the later one
// overwrite the earlier: b=1, a=2, b=3 sorts to a=2, b=1, b=3 and ends as a=2, b=3.
Value Value::FromMap(Map entries) {
  std::stable_sort(
      entries.begin(), entries.end(),
      [](const auto& a, const auto& b) { return a.first < b.first; });
  Map unique;
  unique.reserve(entries.size());
  for (auto& entry : entries) {
    if (!unique.empty() && unique.back().first == entry.first) {
      unique.back().second = std::move(entry.second);
    } else {
      unique.push_back(std::move(entry));
    }
  }
  return Value(Kind::kMap, std::move(unique));
}

bool Value::IsSignedInt() const {
  return kind_ == Kind::kInt8 || kind_ == Kind::kInt16 ||
         kind_ == Kind::kInt32 || kind_ == Kind::kInt64;
}

bool Value::IsUnsignedInt() const {
  return kind_ == Kind::kUint8 || kind_ == Kind::kUint16 ||
         kind_ == Kind::kUint32 || kind_ == Kind::kUint64;
}

const Value* Value::Find(std::string_view key) const {
  if (kind_ != Kind::kMap) return nullptr;
  // Qualified because the member Find hides the free function of the same name here.
  return msgpack::Find(AsMap(), key);
}

// A binary search that needs the order FromMap establishes; on an unsorted map it could miss
// existing keys. The result points into `map`.
const Value* Find(const Value::Map& map, std::string_view key) {
  auto it = std::lower_bound(
      map.begin(), map.end(), key,
      [](const auto& entry, std::string_view k) { return entry.first < k; });
  if (it == map.end() || it->first != key) return nullptr;
  return &it->second;
}

std::string_view KindName(Value::Kind kind) {
  switch (kind) {
    case Kind::kNil:
      return "nil";
    case Kind::kBool:
      return "bool";
    case Kind::kInt8:
      return "int8";
    case Kind::kInt16:
      return "int16";
    case Kind::kInt32:
      return "int32";
    case Kind::kInt64:
      return "int64";
    case Kind::kUint8:
      return "uint8";
    case Kind::kUint16:
      return "uint16";
    case Kind::kUint32:
      return "uint32";
    case Kind::kUint64:
      return "uint64";
    case Kind::kFloat32:
      return "float32";
    case Kind::kFloat64:
      return "float64";
    case Kind::kString:
      return "string";
    case Kind::kBinary:
      return "binary";
    case Kind::kArray:
      return "array";
    case Kind::kMap:
      return "map";
    case Kind::kTimestamp:
      return "timestamp";
  }
  return "unknown";
}

Result<Value> Decode(std::span<const uint8_t> data, const Limits& limits) {
  if (data.size() > limits.max_bytes) {
    return Fail(
        Errorf("msgpack: blob of {} bytes exceeds the limit of {} bytes",
               data.size(), limits.max_bytes));
  }
  // Byte() would fail here as well, but with a message about truncated data.
  if (data.empty()) return Fail(Error("msgpack: no data"));
  Decoder decoder(data, limits);
  return decoder.Read(0);
}

// Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992. The 0 for other
// kinds is not reached through ToNumber, which rejects them first.
double AsNumber(const Value& number) {
  if (number.IsFloat()) return number.AsDouble();
  if (number.IsSignedInt()) return static_cast<double>(number.AsInt());
  if (number.IsUnsignedInt()) return static_cast<double>(number.AsUint());
  return 0;
}

// One item that is not a number, nil included, fails the whole list; only the list itself may be
// nil.
Result<std::vector<double>> ToNumberList(const Value& v, NumberReader read) {
  const Value::Array* items = MORVIX_TRY(ToArray(v));
  std::vector<double> out;
  out.reserve(items->size());
  for (const Value& item : *items) {
    out.push_back(MORVIX_TRY(ToNumber(item, read)));
  }
  return out;
}

// A nil inner list keeps its place as an empty one: [[1, 2], nil] gives {{1, 2}, {}}.
Result<std::vector<std::vector<double>>> ToNumberListList(const Value& v,
                                                          NumberReader read) {
  const Value::Array* items = MORVIX_TRY(ToArray(v));
  std::vector<std::vector<double>> out;
  out.reserve(items->size());
  for (const Value& item : *items) {
    out.push_back(MORVIX_TRY(ToNumberList(item, read)));
  }
  return out;
}

// Takes the value by copy or move so that the maps can be moved out of it. ToArray serves only as
// the kind check; nil passes it but holds no array, so it must return before TakeArray.
Result<std::vector<Value::Map>> ToMapList(Value v) {
  MORVIX_TRY(ToArray(v));
  if (v.IsNil()) return std::vector<Value::Map>();
  Value::Array items = std::move(v).TakeArray();
  std::vector<Value::Map> out;
  out.reserve(items.size());
  for (Value& item : items) {
    if (item.IsNil()) {
      out.emplace_back();
    } else if (item.kind() == Kind::kMap) {
      out.push_back(std::move(item).TakeMap());
    } else {
      return Fail(
          Errorf("msgpack: expected a map, found {}", KindName(item.kind())));
    }
  }
  return out;
}

// The range is tested before the cast, since converting a double that does not fit is undefined
// behaviour. NaN fails both comparisons, so the negated test catches it too. -2.7 gives -2.
std::optional<int64_t> TruncateToInt64(double v) {
  // Both bounds are exact doubles: -2^63 and 2^63.
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) {
    return std::nullopt;
  }
  return static_cast<int64_t>(v);
}

}  // namespace morvix::legacy::msgpack
