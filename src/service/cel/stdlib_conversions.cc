// Type conversions: int, uint, double, string, bytes, bool, timestamp,
// duration, dyn and type. Conversions from doubles check the range before
// casting, and texts are read without regard to the process locale.
#include <charconv>
#include <cmath>

#include "common/utf8.h"
#include "formula/value.h"
#include "service/cel/duration_text.h"
#include "service/cel/stdlib_internal.h"
#include "service/cel/text_form.h"

namespace morvix::service::cel::stdlib {
namespace {

using T = CheckType;
using Args = std::span<const Value>;

// For a text of an accepted kind whose content cannot be read, such as int("abc"). The message
// names the kind of the value, not the text itself.
Value ConversionError(std::string_view to, const Value& v) {
  return Value::Error("type conversion error from '" +
                      std::string(TypeNameOf(v)) + "' to '" + std::string(to) +
                      "'");
}

// For numbers of an accepted kind that do not fit the target, such as uint(-1).
Value RangeError(std::string_view to) {
  return Value::Error("range error converting to " + std::string(to));
}

// Reads the whole of `s` as a base 10 integer, or returns nothing. from_chars takes no leading
// '+', so one is removed when `allow_sign` is set; a second one, as in "++5", is refused.
template <typename N>
std::optional<N> ParseInteger(std::string_view s, bool allow_sign) {
  if (allow_sign && !s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  if (!allow_sign && s.front() == '-') return std::nullopt;
  N v{};
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character it cannot use: "12x" gives 12 with ptr at the x, so
  // only the end check refuses it. A number too large for N is reported through ec.
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) {
    return std::nullopt;
  }
  return v;
}

// One function serves the five "int" overloads registered below, so it picks the case by the
// run-time kind of its argument. The other conversions work the same way.
Value ToInt(Args a, EvalState&) {
  const Value& x = a[0];
  switch (x.kind()) {
    case Kind::kInt:
      return x;
    case Kind::kUint:
      if (x.uint_value() > static_cast<uint64_t>(INT64_MAX)) {
        return RangeError("int");
      }
      return Value::Int(static_cast<int64_t>(x.uint_value()));
    case Kind::kDouble: {
      double d = x.double_value();
      // Casting a double outside the int64 range is undefined in C++. Both bounds are excluded,
      // and the negated test also catches NaN, for which each comparison is false. The cast then
      // truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
      if (!(d > -9223372036854775808.0 && d < 9223372036854775808.0)) {
        return RangeError("int");
      }
      return Value::Int(static_cast<int64_t>(d));
    }
    case Kind::kString: {
      auto v = ParseInteger<int64_t>(x.text(), true);
      if (!v) return ConversionError("int", x);
      return Value::Int(*v);
    }
    case Kind::kTimestamp:
      // Whole seconds since the Unix epoch; the nanoseconds are dropped.
      return Value::Int(x.timestamp().UnixSeconds());
    default:
      return NoMatchingOverload("int", a);
  }
}

Value ToUint(Args a, EvalState&) {
  const Value& x = a[0];
  switch (x.kind()) {
    case Kind::kUint:
      return x;
    case Kind::kInt:
      if (x.int_value() < 0) return RangeError("uint");
      return Value::Uint(static_cast<uint64_t>(x.int_value()));
    case Kind::kDouble: {
      double d = x.double_value();
      // The lower bound is -1.0, not 0, because the cast truncates: -0.5 becomes 0, while -1.0 is
      // a range error. The upper bound is 2^64, itself excluded.
      if (!(d > -1.0 && d < 18446744073709551616.0)) return RangeError("uint");
      return Value::Uint(static_cast<uint64_t>(d));
    }
    case Kind::kString: {
      auto v = ParseInteger<uint64_t>(x.text(), false);
      if (!v) return ConversionError("uint", x);
      return Value::Uint(*v);
    }
    default:
      return NoMatchingOverload("uint", a);
  }
}

Value ToDouble(Args a, EvalState&) {
  const Value& x = a[0];
  switch (x.kind()) {
    case Kind::kDouble:
      return x;
    case Kind::kInt:
      // Integers beyond 2^53 may be rounded here, since a double cannot hold each of them exactly.
      return Value::Double(static_cast<double>(x.int_value()));
    case Kind::kUint:
      return Value::Double(static_cast<double>(x.uint_value()));
    case Kind::kString: {
      std::string_view s = x.text();
      if (!s.empty() && s.front() == '+') s.remove_prefix(1);
      double d = 0;
      auto res = std::from_chars(s.data(), s.data() + s.size(), d);
      // An empty text, a second '+', trailing characters and a magnitude from_chars reports as out
      // of range, such as "1e999", all end as the same conversion error.
      if (s.empty() || s.front() == '+' || res.ec != std::errc() ||
          res.ptr != s.data() + s.size()) {
        return ConversionError("double", x);
      }
      return Value::Double(d);
    }
    default:
      return NoMatchingOverload("double", a);
  }
}

Value ToString(Args a, EvalState&) {
  const Value& x = a[0];
  switch (x.kind()) {
    case Kind::kString:
      return x;
    case Kind::kInt:
    case Kind::kUint:
    case Kind::kBool:
      return Value::String(DefaultText(x));
    case Kind::kDouble:
      return Value::String(formula::FormatDouble(x.double_value()));
    case Kind::kBytes:
      // Bytes may hold any sequence, but a text must be valid UTF-8, so this check comes before
      // the same bytes are reused as a string. The way back, in ToBytes, needs no check.
      if (!IsValidUtf8(x.text())) {
        return Value::Error("invalid UTF-8 in bytes, cannot convert to string");
      }
      return Value::String(x.text());
    case Kind::kTimestamp:
      return Value::String(FormatTimestamp(x.timestamp()));
    case Kind::kDuration:
      return Value::String(FormatDurationSeconds(x.duration()));
    default:
      return NoMatchingOverload("string", a);
  }
}

Value ToBytes(Args a, EvalState&) {
  const Value& x = a[0];
  if (x.kind() == Kind::kBytes) return x;
  if (x.kind() == Kind::kString) return Value::Bytes(x.text());
  return NoMatchingOverload("bytes", a);
}

// Texts are matched against a fixed list of spellings, case included: "True" is accepted, "tRUE"
// is a conversion error. Kinds other than bool and string get the overload error instead.
Value ToBool(Args a, EvalState&) {
  const Value& x = a[0];
  if (x.kind() == Kind::kBool) return x;
  if (x.kind() != Kind::kString) return NoMatchingOverload("bool", a);
  const std::string& s = x.text();
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" ||
      s == "True") {
    return Value::Bool(true);
  }
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" ||
      s == "False") {
    return Value::Bool(false);
  }
  return ConversionError("bool", x);
}

Value ToTimestamp(Args a, EvalState&) {
  const Value& x = a[0];
  switch (x.kind()) {
    case Kind::kTimestamp:
      return x;
    case Kind::kString: {
      Result<Time> t = ParseRfc3339(x.text());
      if (!t) return ErrorValue(t.error());
      if (!TimestampInRange(*t)) return Value::Error("timestamp out of range");
      // The instant is kept but the offset of the text is not: "2024-01-01T02:00:00+02:00" becomes
      // midnight UTC on the same day.
      return Value::Timestamp(t->Utc());
    }
    case Kind::kInt: {
      Time t = Time::FromUnix(x.int_value(), 0);
      // An int can name seconds far outside the supported years, so the range is checked here as
      // it is for texts.
      if (!TimestampInRange(t)) return Value::Error("timestamp out of range");
      return Value::Timestamp(t);
    }
    default:
      return NoMatchingOverload("timestamp", a);
  }
}

// A text that does not parse gives the parser's own error, not the general conversion error.
Value ToDuration(Args a, EvalState&) {
  const Value& x = a[0];
  if (x.kind() == Kind::kDuration) return x;
  if (x.kind() != Kind::kString) return NoMatchingOverload("duration", a);
  Result<Duration> d = ParseDurationText(x.text());
  if (!d) return ErrorValue(d.error());
  return Value::FromDuration(*d);
}

// Hands the argument back unchanged; the effect lies in the overload's declared result type, kDyn.
Value Dyn(Args a, EvalState&) { return a[0]; }

Value TypeOf(Args a, EvalState&) { return Value::Type(TypeNameOf(a[0])); }

}  // namespace

// Each overload of a name must be registered with the same function, since Add keeps the impl of
// the first call only. A new source kind therefore needs both a signature here and a case in the
// matching function.
void AddConversions(Table& t) {
  Add(t, "int", ToInt, "int64_to_int64", {T::kInt}, T::kInt);
  Add(t, "int", ToInt, "uint64_to_int64", {T::kUint}, T::kInt);
  Add(t, "int", ToInt, "double_to_int64", {T::kDouble}, T::kInt);
  Add(t, "int", ToInt, "string_to_int64", {T::kString}, T::kInt);
  Add(t, "int", ToInt, "timestamp_to_int64", {T::kTimestamp}, T::kInt);
  Add(t, "uint", ToUint, "uint64_to_uint64", {T::kUint}, T::kUint);
  Add(t, "uint", ToUint, "int64_to_uint64", {T::kInt}, T::kUint);
  Add(t, "uint", ToUint, "double_to_uint64", {T::kDouble}, T::kUint);
  Add(t, "uint", ToUint, "string_to_uint64", {T::kString}, T::kUint);
  Add(t, "double", ToDouble, "double_to_double", {T::kDouble}, T::kDouble);
  Add(t, "double", ToDouble, "int64_to_double", {T::kInt}, T::kDouble);
  Add(t, "double", ToDouble, "uint64_to_double", {T::kUint}, T::kDouble);
  Add(t, "double", ToDouble, "string_to_double", {T::kString}, T::kDouble);
  // Covers the eight kinds ToString has cases for; a kind added to one must be added to the other.
  for (T from : {T::kString, T::kInt, T::kUint, T::kDouble, T::kBool, T::kBytes,
                 T::kTimestamp, T::kDuration}) {
    Add(t, "string", ToString, std::string(CheckTypeName(from)) + "_to_string",
        {from}, T::kString);
  }
  Add(t, "bytes", ToBytes, "bytes_to_bytes", {T::kBytes}, T::kBytes);
  Add(t, "bytes", ToBytes, "string_to_bytes", {T::kString}, T::kBytes);
  Add(t, "bool", ToBool, "bool_to_bool", {T::kBool}, T::kBool);
  Add(t, "bool", ToBool, "string_to_bool", {T::kString}, T::kBool);
  Add(t, "timestamp", ToTimestamp, "timestamp_to_timestamp", {T::kTimestamp},
      T::kTimestamp);
  Add(t, "timestamp", ToTimestamp, "string_to_timestamp", {T::kString},
      T::kTimestamp);
  Add(t, "timestamp", ToTimestamp, "int64_to_timestamp", {T::kInt},
      T::kTimestamp);
  Add(t, "duration", ToDuration, "duration_to_duration", {T::kDuration},
      T::kDuration);
  Add(t, "duration", ToDuration, "string_to_duration", {T::kString},
      T::kDuration);
  // Both take kDyn, as their functions accept a value of any kind.
  Add(t, "dyn", Dyn, "to_dyn", {T::kDyn}, T::kDyn);
  Add(t, "type", TypeOf, "type", {T::kDyn}, T::kType);
}

}  // namespace morvix::service::cel::stdlib
