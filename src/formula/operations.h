// Coercions and operators over formula values: the readings every operator
// and built-in function applies (decimal, double, truth value, text), exact
// arithmetic, equality and ordering, indexing, property access and the
// reading of dates.
#ifndef MORVIX_FORMULA_OPERATIONS_H_
#define MORVIX_FORMULA_OPERATIONS_H_

#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/dates/date_time.h"
#include "common/decimal.h"
#include "common/error.h"
#include "formula/data_view.h"
#include "formula/value.h"

namespace morvix::formula {

// Fraction digits kept by division.
inline constexpr int32_t kDivisionPlaces = 16;

// Where relative date phrases ("tomorrow", "next friday") are measured from.
struct DateReference {
  const Clock* clock = &SystemClock();
  dates::Zone zone = dates::Zone::Local();
};

// The text of a value: "" for null, "0" for an empty list of any kind,
// otherwise the default text form.
std::string ToText(const Value& v);
// The decimal reading: null is 0, numbers are themselves, texts are read
// after trimming white space, a list is the sum of its elements; nothing
// when the value does not read as a number.
std::optional<Decimal> ToDecimalValue(const Value& v);
// The double reading (0 when there is none).
double ToFloat64(const Value& v);
// The truth value.
bool ToBool(const Value& v);

// A value on its way into an operator, with its decimal reading taken at
// most once: number literals bring the reading they keep, a decimal lends
// its own, any other value is read when the reading is first asked for.
class Operand {
 public:
  explicit Operand(const Value& value) : value_(&value) {}
  Operand(const Value& value, const std::optional<Decimal>& reading)
      : value_(&value), known_(&reading) {}
  // A bare decimal, such as the result of the arithmetic before; it becomes
  // a Value only if one is asked for.
  explicit Operand(const Decimal& number) : number_(&number) {}
  Operand(const Operand&) = delete;
  Operand& operator=(const Operand&) = delete;

  ValueKind Kind() const {
    return number_ != nullptr ? ValueKind::kDecimal : value_->Kind();
  }
  const Value& Get() const;
  // The decimal reading, null when the value has none.
  const Decimal* Reading() const;

 private:
  mutable const Value* value_ = nullptr;
  const Decimal* number_ = nullptr;
  const std::optional<Decimal>* known_ = nullptr;
  mutable std::optional<Decimal> own_reading_;
  mutable bool read_ = false;
  mutable std::optional<Value> own_value_;
};

// The operators of binary expressions. kAnd and kOr evaluate their right
// side only when needed, so the expression applies them itself.
enum class BinaryOp {
  kAnd,
  kOr,
  kAdd,
  kSubtract,
  kMultiply,
  kDivide,
  kEquals,
  kNotEquals,
  kLess,
  kGreater,
  kLessOrEqual,
  kGreaterOrEqual,
  kUnknown,
};
// "&&" and "and", "||" and "or", "+", "-", "*", "/", "=" and "==", "!=",
// "<", ">", "<=", ">="; any other text is kUnknown.
BinaryOp BinaryOpFromText(std::string_view op);
// Applies an operator other than kAnd, kOr and kUnknown.
Result<Value> ApplyBinary(BinaryOp op, const Operand& a, const Operand& b);
inline bool IsArithmetic(BinaryOp op) {
  return op == BinaryOp::kAdd || op == BinaryOp::kSubtract ||
         op == BinaryOp::kMultiply || op == BinaryOp::kDivide;
}
// +, -, * or / on the decimal readings, as the Value operations below, but
// leaving the result a bare decimal.
Result<Decimal> Calculate(BinaryOp op, const Operand& a, const Operand& b);

// Exact arithmetic on the decimal readings; the result is always a decimal.
Result<Value> Add(const Value& a, const Value& b);
Result<Value> Subtract(const Value& a, const Value& b);
Result<Value> Multiply(const Value& a, const Value& b);
// Rounded to 16 fraction digits, a half away from zero.
Result<Value> Divide(const Value& a, const Value& b);
Result<Value> Negate(const Value& v);
Result<Value> Negate(const Operand& v);

bool Equals(const Value& a, const Value& b);
Result<bool> LessThan(const Value& a, const Value& b);
Result<bool> GreaterThan(const Value& a, const Value& b);
Result<bool> LessOrEqual(const Value& a, const Value& b);
Result<bool> GreaterOrEqual(const Value& a, const Value& b);

// The element of a list (or list of texts) at the truncated double reading
// of `index`.
Result<Value> AccessArray(const Value& array, const Value& index);
// The value under a dotted path in the attribute's data features; null when
// there is no attribute, no such key or a step is not a map.
Value AccessProperty(const AttributeView* attribute, std::string_view path);

// Reads a date: a date-time value as it is; a text by the tolerant date
// parser (month first, UTC when no zone is given), then by the numeric
// layouts with "-", then, when it holds a relative word anywhere ("next",
// "days", and "day" inside "Wednesday" too), as an English phrase measured
// from `ref`, which refuses a text with digits or a zone it does not read.
// Fails with "empty date string" or "unable to parse date: <text>".
Result<dates::DateTime> ParseDate(const Value& v, const DateReference& ref);

}  // namespace morvix::formula

#endif  // MORVIX_FORMULA_OPERATIONS_H_
