// The built-in formula functions, grouped by the files that define them.
#ifndef MORVIX_FORMULA_BUILTINS_H_
#define MORVIX_FORMULA_BUILTINS_H_

#include <string>
#include <string_view>
#include <vector>

#include "formula/expression.h"

namespace morvix::formula::builtins {

using Args = std::vector<Value>;

// The largest text and the longest list a text built-in makes: a short
// formula (replace with an empty old text, nested) could otherwise ask for
// any amount of memory.
inline constexpr size_t kMaxTextBytes = size_t{16} << 20;
inline constexpr size_t kMaxListItems = size_t{1} << 20;
#define MORVIX_BUILTIN(name) \
  Result<Value> name(const EvaluationContext& ctx, const Args& args)

// Numbers.
MORVIX_BUILTIN(Sum);
MORVIX_BUILTIN(Average);
MORVIX_BUILTIN(Min);
MORVIX_BUILTIN(Max);
MORVIX_BUILTIN(Abs);
MORVIX_BUILTIN(Ceil);
MORVIX_BUILTIN(Floor);
MORVIX_BUILTIN(Round);
MORVIX_BUILTIN(StdDeviation);
MORVIX_BUILTIN(DecimalPlaces);
// Texts.
MORVIX_BUILTIN(Concat);
MORVIX_BUILTIN(Substring);
MORVIX_BUILTIN(Lowercase);
MORVIX_BUILTIN(Uppercase);
MORVIX_BUILTIN(Trim);
MORVIX_BUILTIN(Replace);
MORVIX_BUILTIN(Split);
MORVIX_BUILTIN(Strlen);
MORVIX_BUILTIN(Length);
MORVIX_BUILTIN(Contains);
MORVIX_BUILTIN(StartsWith);
MORVIX_BUILTIN(EndsWith);
MORVIX_BUILTIN(Regex);
// Logic, lists and data.
MORVIX_BUILTIN(If);
MORVIX_BUILTIN(IfNull);
MORVIX_BUILTIN(SumIfs);
MORVIX_BUILTIN(CountIfs);
MORVIX_BUILTIN(IsNull);
MORVIX_BUILTIN(IsBlank);
MORVIX_BUILTIN(Confidence);
MORVIX_BUILTIN(Count);
// Dates.
MORVIX_BUILTIN(DateMath);
MORVIX_BUILTIN(IsDate);
MORVIX_BUILTIN(IsBeforeDate);
MORVIX_BUILTIN(IsAfterDate);
MORVIX_BUILTIN(DaysBetween);
MORVIX_BUILTIN(WeeksBetween);
MORVIX_BUILTIN(MonthsBetween);
MORVIX_BUILTIN(ValidateDate);
MORVIX_BUILTIN(FormatDate);

#undef MORVIX_BUILTIN

// A text with every code point mapped by Unicode simple case mapping.
std::string ToLowerUnicode(std::string_view s);
std::string ToUpperUnicode(std::string_view s);

// Translates the letters of a Java-style date pattern and writes the date
// with it ("dd/MM/yyyy HH:mm" -> "05/03/2024 14:07").
std::string FormatJavaDatePattern(const dates::DateTime& t,
                                  std::string_view pattern);

// The truncated double reading of a value, saturated to the int64 range.
int64_t TruncatedInt(const Value& v);

}  // namespace morvix::formula::builtins

#endif  // MORVIX_FORMULA_BUILTINS_H_
