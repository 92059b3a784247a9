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

// Exact arithmetic on the decimal readings; the result is always a decimal.
Result<Value> Add(const Value& a, const Value& b);
Result<Value> Subtract(const Value& a, const Value& b);
Result<Value> Multiply(const Value& a, const Value& b);
// Rounded to 16 fraction digits, a half away from zero.
Result<Value> Divide(const Value& a, const Value& b);
Result<Value> Negate(const Value& v);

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
// layouts with "-", then, when it holds a relative word, as an English
// phrase measured from `ref`. Fails with "empty date string" or "unable to
// parse date: <text>".
Result<dates::DateTime> ParseDate(const Value& v, const DateReference& ref);

}  // namespace morvix::formula

#endif  // MORVIX_FORMULA_OPERATIONS_H_
