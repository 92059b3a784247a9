// Arithmetic, comparison, equality, indexing and membership.
#include <cmath>
#include <functional>
#include <optional>

#include "service/cel/ast.h"
#include "service/cel/stdlib_internal.h"
#include "service/cel/text_form.h"

namespace morvix::service::cel::stdlib {
namespace {

using T = CheckType;
using Args = std::span<const Value>;

// Shared by both orders of timestamp plus duration and by timestamp minus duration. The result
// keeps the UTC offset of `t`.
Value AddTimestamp(const Time& t, const Duration& d) {
  int64_t secs;
  // The range check below needs a valid sum, and signed overflow is undefined in C++, so the
  // seconds are added with a check first.
  if (__builtin_add_overflow(t.UnixSeconds(), d.seconds, &secs)) {
    return Value::Error("timestamp out of range");
  }
  Time r = Time::FromUnix(secs, int64_t{t.Nanosecond()} + d.nanos,
                          t.OffsetSeconds());
  if (!TimestampInRange(r)) return Value::Error("timestamp out of range");
  return Value::Timestamp(r);
}

// Turns a failed duration computation into an error value, so the operators can return the outcome
// of Duration::Make directly.
Value DurationValue(Result<Duration> d) {
  if (!d) return ErrorValue(d.error());
  return Value::FromDuration(*d);
}

// The int, uint and double forms of an arithmetic operator: integers
// checked for overflow; nothing when the operands are not both of one of
// these kinds.
template <typename Checked, typename Plain>
std::optional<Value> Numeric(const Value& x, const Value& y, Checked checked,
                             Plain plain) {
  // Kinds are not mixed in arithmetic: 1 + 2.0 yields nothing here, and the caller goes on to its
  // other cases or to the overload error.
  if (x.kind() != y.kind()) return std::nullopt;
  switch (x.kind()) {
    case Kind::kInt: {
      int64_t r;
      // The builtins return true when the exact result does not fit the type of `r`. For uint that
      // includes results below zero, so 1u - 2u is an overflow error and does not wrap.
      if (checked(x.int_value(), y.int_value(), &r)) return Overflow();
      return Value::Int(r);
    }
    case Kind::kUint: {
      uint64_t r;
      if (checked(x.uint_value(), y.uint_value(), &r)) return Overflow();
      return Value::Uint(r);
    }
    case Kind::kDouble:
      // Doubles follow IEEE arithmetic: too large a result becomes infinity, not an error.
      return Value::Double(plain(x.double_value(), y.double_value()));
    default:
      return std::nullopt;
  }
}

// Tries numbers first, then pairs of the same kind, then the two mixed timestamp and duration
// orders. Whatever is left has no overload.
Value Plus(Args a, EvalState& ctx) {
  const Value& x = a[0];
  const Value& y = a[1];
  if (auto v = Numeric(
          x, y,
          [](auto p, auto q, auto* r) {
            return __builtin_add_overflow(p, q, r);
          },
          std::plus<double>())) {
    return *v;
  }
  Kind k = x.kind();
  if (k == y.kind()) {
    switch (k) {
      case Kind::kString:
      case Kind::kBytes: {
        size_t n = x.text().size() + y.text().size();
        // Charged before the copy is allocated, so a refused concatenation costs no memory. The
        // price is one unit per full 64 bytes of the result: 100 + 60 bytes charge 2, and results
        // under 64 bytes charge nothing.
        if (!ctx.Charge(static_cast<int64_t>(n / 64))) {
          return Value::Error(kBudgetExceeded);
        }
        std::string s;
        s.reserve(n);
        s += x.text();
        s += y.text();
        return k == Kind::kString ? Value::String(std::move(s))
                                  : Value::Bytes(std::move(s));
      }
      case Kind::kList: {
        const auto& l = x.items();
        const auto& r = y.items();
        // Lists cost one unit per element of the result, because each element is copied into the
        // new list.
        if (!ctx.Charge(static_cast<int64_t>(l.size() + r.size()))) {
          return Value::Error(kBudgetExceeded);
        }
        std::vector<Value> out;
        out.reserve(l.size() + r.size());
        out.insert(out.end(), l.begin(), l.end());
        out.insert(out.end(), r.begin(), r.end());
        return Value::List(std::move(out));
      }
      case Kind::kDuration:
        // The nanos are widened to 64 bits before adding; the sum can pass one second, as 0.7s +
        // 0.6s gives 1300000000, and is left to Make.
        return DurationValue(
            Duration::Make(x.duration().seconds + y.duration().seconds,
                           int64_t{x.duration().nanos} + y.duration().nanos));
      default:
        break;
    }
  }
  if (k == Kind::kTimestamp && y.kind() == Kind::kDuration) {
    return AddTimestamp(x.timestamp(), y.duration());
  }
  if (k == Kind::kDuration && y.kind() == Kind::kTimestamp) {
    return AddTimestamp(y.timestamp(), x.duration());
  }
  return NoMatchingOverload(op::kAdd, a);
}

Value Subtract(Args a, EvalState&) {
  const Value& x = a[0];
  const Value& y = a[1];
  if (auto v = Numeric(
          x, y,
          [](auto p, auto q, auto* r) {
            return __builtin_sub_overflow(p, q, r);
          },
          std::minus<double>())) {
    return *v;
  }
  Kind k = x.kind();
  if (k == y.kind()) {
    switch (k) {
      case Kind::kDuration:
        return DurationValue(
            Duration::Make(x.duration().seconds - y.duration().seconds,
                           int64_t{x.duration().nanos} - y.duration().nanos));
      case Kind::kTimestamp:
        // Works on Unix seconds, so the UTC offsets of the two timestamps do not affect the
        // difference. The parts can differ in sign: 10.2s minus 9.7s passes 1 second and
        // -500000000 nanos to Make.
        return DurationValue(Duration::Make(
            x.timestamp().UnixSeconds() - y.timestamp().UnixSeconds(),
            int64_t{x.timestamp().Nanosecond()} - y.timestamp().Nanosecond()));
      default:
        break;
    }
  }
  if (k == Kind::kTimestamp && y.kind() == Kind::kDuration) {
    const Duration& d = y.duration();
    // Negates both parts and adds, so the overflow check, range check and kept offset are those of
    // AddTimestamp. The reverse order, duration minus timestamp, has no case.
    return AddTimestamp(x.timestamp(), Duration{-d.seconds, -d.nanos});
  }
  return NoMatchingOverload(op::kSubtract, a);
}

Value Multiply(Args a, EvalState&) {
  if (auto v = Numeric(
          a[0], a[1],
          [](auto p, auto q, auto* r) {
            return __builtin_mul_overflow(p, q, r);
          },
          std::multiplies<double>())) {
    return *v;
  }
  return NoMatchingOverload(op::kMultiply, a);
}

// Does not go through Numeric, because integer division fails in ways of its own: a zero divisor
// and one overflowing pair. Integer results truncate toward zero, so -7 / 2 is -3.
Value Divide(Args a, EvalState&) {
  const Value& x = a[0];
  const Value& y = a[1];
  if (x.kind() == y.kind()) {
    switch (x.kind()) {
      case Kind::kInt:
        if (y.int_value() == 0) return Value::Error("divide by zero");
        // The quotient would be 2^63, one more than an int64 holds, and the division is undefined
        // in C++.
        if (x.int_value() == INT64_MIN && y.int_value() == -1) {
          return Overflow();
        }
        return Value::Int(x.int_value() / y.int_value());
      case Kind::kUint:
        if (y.uint_value() == 0) return Value::Error("divide by zero");
        return Value::Uint(x.uint_value() / y.uint_value());
      case Kind::kDouble:
        // No zero check for doubles: IEEE division gives infinity, or NaN for 0.0 / 0.0.
        return Value::Double(x.double_value() / y.double_value());
      default:
        break;
    }
  }
  return NoMatchingOverload(op::kDivide, a);
}

// The remainder takes the sign of the left operand: -7 % 2 is -1. Doubles have no case here, which
// matches the overloads registered below.
Value Modulo(Args a, EvalState&) {
  const Value& x = a[0];
  const Value& y = a[1];
  if (x.kind() == y.kind()) {
    switch (x.kind()) {
      case Kind::kInt:
        if (y.int_value() == 0) return Value::Error("modulus by zero");
        // The remainder would be 0, but C++ leaves this undefined because the matching quotient
        // overflows, so it is reported just as in Divide.
        if (x.int_value() == INT64_MIN && y.int_value() == -1) {
          return Overflow();
        }
        return Value::Int(x.int_value() % y.int_value());
      case Kind::kUint:
        if (y.uint_value() == 0) return Value::Error("modulus by zero");
        return Value::Uint(x.uint_value() % y.uint_value());
      default:
        break;
    }
  }
  return NoMatchingOverload(op::kModulo, a);
}

Value Negate(Args a, EvalState&) {
  const Value& x = a[0];
  if (x.kind() == Kind::kInt) {
    // -INT64_MIN does not fit in an int64. Uint has no negation and ends in the overload error.
    if (x.int_value() == INT64_MIN) return Overflow();
    return Value::Int(-x.int_value());
  }
  if (x.kind() == Kind::kDouble) return Value::Double(-x.double_value());
  return NoMatchingOverload(op::kNegate, a);
}

Value Not(Args a, EvalState&) {
  if (a[0].IsBool()) return Value::Bool(!a[0].bool_value());
  return NoMatchingOverload(op::kLogicalNot, a);
}

// Equality gives a bool for any two operands and has no overload error of its own, unlike the
// relations below.
Value Equals(Args a, EvalState&) { return Value::Bool(Equal(a[0], a[1])); }
Value NotEquals(Args a, EvalState&) { return Value::Bool(!Equal(a[0], a[1])); }

// The common body of the four ordering operators: `Test` reads the outcome of Compare, and `name`
// is used only for the error. An empty outcome means the operands cannot be ordered and becomes an
// overload error.
template <bool (*Test)(std::partial_ordering)>
Value Relation(Args a, EvalState&, const char* name) {
  auto c = Compare(a[0], a[1]);
  if (!c) return NoMatchingOverload(name, a);
  return Value::Bool(Test(*c));
}

// An unordered outcome makes all four of these tests false, so x <= y is not the same as !(x > y).
bool IsLess(std::partial_ordering c) { return c < 0; }
bool IsLessEq(std::partial_ordering c) { return c <= 0; }
bool IsGreater(std::partial_ordering c) { return c > 0; }
bool IsGreaterEq(std::partial_ordering c) { return c >= 0; }

Value Less(Args a, EvalState& c) { return Relation<IsLess>(a, c, op::kLess); }
Value LessEq(Args a, EvalState& c) {
  return Relation<IsLessEq>(a, c, op::kLessEquals);
}
Value Greater(Args a, EvalState& c) {
  return Relation<IsGreater>(a, c, op::kGreater);
}
Value GreaterEq(Args a, EvalState& c) {
  return Relation<IsGreaterEq>(a, c, op::kGreaterEquals);
}

// Lists take int, uint or whole double indexes, all reduced to one int64 before a single range
// check. Maps look the key up as it is.
Value Index(Args a, EvalState&) {
  const Value& x = a[0];
  const Value& i = a[1];
  if (x.kind() == Kind::kList) {
    const auto& items = x.items();
    int64_t index;
    switch (i.kind()) {
      case Kind::kInt:
        index = i.int_value();
        break;
      case Kind::kUint:
        // A uint beyond the int64 range becomes -1, so it fails the range check below; the message
        // then shows -1, not the original number.
        index = i.uint_value() > INT64_MAX
                    ? -1
                    : static_cast<int64_t>(i.uint_value());
        break;
      case Kind::kDouble: {
        double d = i.double_value();
        // The limits lie just inside the int64 range of about 9.22e18, so the cast is defined, and
        // the negated form also refuses NaN. 2.0 is index 2; 2.5 is an unsupported index.
        if (!(d >= -9.2e18 && d <= 9.2e18) || std::trunc(d) != d) {
          return Value::Error("unsupported index value: " + DefaultText(i));
        }
        index = static_cast<int64_t>(d);
        break;
      }
      default:
        return NoMatchingOverload(op::kIndex, a);
    }
    // The sign is tested first, since a negative index cast to unsigned would turn into a huge
    // one. With three items, 0 to 2 pass and 3 fails; an empty list has no valid index.
    if (index < 0 || static_cast<uint64_t>(index) >= items.size()) {
      return Value::Error(
          "index out of range: index '" + std::to_string(index) +
          "' out of range in list size '" + std::to_string(items.size()) + "'");
    }
    return items[static_cast<size_t>(index)];
  }
  if (x.kind() == Kind::kMap) {
    const Value* v = x.map().Find(i);
    // A missing key is an error, not null, so expressions have to test with `in` when a key may be
    // absent.
    if (v == nullptr) return Value::Error("no such key: " + DefaultText(i));
    return *v;
  }
  return NoMatchingOverload(op::kIndex, a);
}

// The container is the second operand here, while Index has it first. Lists are searched item by
// item with the same Equal as ==, stopping at the first match; an empty list gives false. Maps are
// tested by key, not by value.
Value In(Args a, EvalState&) {
  const Value& x = a[0];
  const Value& c = a[1];
  if (c.kind() == Kind::kList) {
    for (const Value& item : c.items()) {
      if (Equal(x, item)) return Value::Bool(true);
    }
    return Value::Bool(false);
  }
  if (c.kind() == Kind::kMap) return Value::Bool(c.map().Find(x) != nullptr);
  return NoMatchingOverload(op::kIn, a);
}

}  // namespace

// Registers the signatures; the choice among them at run time is made by the kind tests in the
// functions above, so the two must be kept in step. The parameter lists follow operand order,
// which is why timestamp plus duration needs two entries.
void AddOperators(Table& t) {
  Add(t, op::kAdd, Plus, "add_int64", {T::kInt, T::kInt}, T::kInt);
  Add(t, op::kAdd, Plus, "add_uint64", {T::kUint, T::kUint}, T::kUint);
  Add(t, op::kAdd, Plus, "add_double", {T::kDouble, T::kDouble}, T::kDouble);
  Add(t, op::kAdd, Plus, "add_string", {T::kString, T::kString}, T::kString);
  Add(t, op::kAdd, Plus, "add_bytes", {T::kBytes, T::kBytes}, T::kBytes);
  Add(t, op::kAdd, Plus, "add_list", {T::kList, T::kList}, T::kList);
  Add(t, op::kAdd, Plus, "add_timestamp_duration",
      {T::kTimestamp, T::kDuration}, T::kTimestamp);
  Add(t, op::kAdd, Plus, "add_duration_timestamp",
      {T::kDuration, T::kTimestamp}, T::kTimestamp);
  Add(t, op::kAdd, Plus, "add_duration_duration", {T::kDuration, T::kDuration},
      T::kDuration);

  Add(t, op::kSubtract, Subtract, "subtract_int64", {T::kInt, T::kInt},
      T::kInt);
  Add(t, op::kSubtract, Subtract, "subtract_uint64", {T::kUint, T::kUint},
      T::kUint);
  Add(t, op::kSubtract, Subtract, "subtract_double", {T::kDouble, T::kDouble},
      T::kDouble);
  Add(t, op::kSubtract, Subtract, "subtract_timestamp_timestamp",
      {T::kTimestamp, T::kTimestamp}, T::kDuration);
  Add(t, op::kSubtract, Subtract, "subtract_timestamp_duration",
      {T::kTimestamp, T::kDuration}, T::kTimestamp);
  Add(t, op::kSubtract, Subtract, "subtract_duration_duration",
      {T::kDuration, T::kDuration}, T::kDuration);

  for (auto [type, suffix] :
       {std::pair{T::kInt, "int64"}, std::pair{T::kUint, "uint64"},
        std::pair{T::kDouble, "double"}}) {
    std::string s = suffix;
    Add(t, op::kMultiply, Multiply, "multiply_" + s, {type, type}, type);
    Add(t, op::kDivide, Divide, "divide_" + s, {type, type}, type);
    // Modulo has no case for doubles, so no signature is offered for them.
    if (type != T::kDouble) {
      Add(t, op::kModulo, Modulo, "modulo_" + s, {type, type}, type);
    }
  }
  Add(t, op::kNegate, Negate, "negate_int64", {T::kInt}, T::kInt);
  Add(t, op::kNegate, Negate, "negate_double", {T::kDouble}, T::kDouble);
  Add(t, op::kLogicalNot, Not, "logical_not", {T::kBool}, T::kBool);

  // One signature on kDyn covers operands of any two kinds, in line with Equal being called
  // without a kind test.
  Add(t, op::kEquals, Equals, "equals", {T::kDyn, T::kDyn}, T::kBool);
  Add(t, op::kNotEquals, NotEquals, "not_equals", {T::kDyn, T::kDyn}, T::kBool);

  const std::pair<const char*, FunctionImpl> relations[] = {
      {op::kLess, Less},
      {op::kLessEquals, LessEq},
      {op::kGreater, Greater},
      {op::kGreaterEquals, GreaterEq}};
  // These kinds are declared only against themselves, while the numbers below are declared in all
  // nine pairings, so 1 < 2.5 has an overload though 1 + 2.5 has none. Each relation thus gets 5 +
  // 9 = 14 signatures.
  const T ordered[] = {T::kBool, T::kString, T::kBytes, T::kTimestamp,
                       T::kDuration};
  const T numbers[] = {T::kInt, T::kUint, T::kDouble};
  for (auto [name, impl] : relations) {
    for (T type : ordered) {
      Add(t, name, impl, std::string(name) + CheckTypeName(type).data(),
          {type, type}, T::kBool);
    }
    for (T x : numbers) {
      // Both type names go into the id, since the order of the operands tells two signatures
      // apart: int with double and double with int are separate entries.
      for (T y : numbers) {
        Add(t, name, impl,
            std::string(name) + CheckTypeName(x).data() + "_" +
                CheckTypeName(y).data(),
            {x, y}, T::kBool);
      }
    }
  }

  // Items of lists and maps can be of any kind, so the declared result is kDyn. Map keys are kDyn
  // as well, which leaves a key of the wrong kind to the lookup at run time.
  Add(t, op::kIndex, Index, "index_list_int", {T::kList, T::kInt}, T::kDyn);
  Add(t, op::kIndex, Index, "index_list_uint", {T::kList, T::kUint}, T::kDyn);
  Add(t, op::kIndex, Index, "index_list_double", {T::kList, T::kDouble},
      T::kDyn);
  Add(t, op::kIndex, Index, "index_map", {T::kMap, T::kDyn}, T::kDyn);
  Add(t, op::kIn, In, "in_list", {T::kDyn, T::kList}, T::kBool);
  Add(t, op::kIn, In, "in_map", {T::kDyn, T::kMap}, T::kBool);
}

}  // namespace morvix::service::cel::stdlib
