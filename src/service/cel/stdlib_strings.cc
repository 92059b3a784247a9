// size, contains, startsWith, endsWith and matches.
#include <re2/re2.h>

#include "common/utf8.h"
#include "service/cel/regex.h"
#include "service/cel/stdlib_internal.h"

namespace morvix::service::cel::stdlib {
namespace {

using T = CheckType;
using Args = std::span<const Value>;

// The kind picks the unit: code points for a string, bytes for bytes, and entries for lists and
// maps. A UTF-8 "é" thus has size 1 as a string and 2 as bytes. `a[0]` is read without a length
// check, so there must be at least one argument.
Value Size(Args a, EvalState&) {
  const Value& x = a[0];
  switch (x.kind()) {
    case Kind::kString:
      return Value::Int(static_cast<int64_t>(RuneCount(x.text())));
    case Kind::kBytes:
      return Value::Int(static_cast<int64_t>(x.text().size()));
    case Kind::kList:
      return Value::Int(static_cast<int64_t>(x.items().size()));
    case Kind::kMap:
      return Value::Int(static_cast<int64_t>(x.map().size()));
    default:
      return NoMatchingOverload("size", a);
  }
}

// The length test has to come first, since it keeps `a[1]` from being read when only one argument
// was passed.
bool BothStrings(Args a) {
  return a.size() == 2 && a[0].kind() == Kind::kString &&
         a[1].kind() == Kind::kString;
}

Value Contains(Args a, EvalState&) {
  if (!BothStrings(a)) return NoMatchingOverload("contains", a);
  // An empty second string is found at position 0, so the result is then true.
  return Value::Bool(a[0].text().find(a[1].text()) != std::string::npos);
}

Value StartsWith(Args a, EvalState&) {
  if (!BothStrings(a)) return NoMatchingOverload("startsWith", a);
  return Value::Bool(a[0].text().starts_with(a[1].text()));
}

Value EndsWith(Args a, EvalState&) {
  if (!BothStrings(a)) return NoMatchingOverload("endsWith", a);
  return Value::Bool(a[0].text().ends_with(a[1].text()));
}

Value Matches(Args a, EvalState&) {
  if (!BothStrings(a)) return NoMatchingOverload("matches", a);
  // The pattern is the second argument. One that does not compile becomes an error value, not a
  // false result.
  auto re = CompilePattern(a[1].text());
  if (!re) return ErrorValue(re.error());
  // A match anywhere in the text is enough: "b" matches "abc", and a pattern must carry its own
  // anchors to cover the whole text.
  return Value::Bool(RE2::PartialMatch(a[0].text(), **re));
}

}  // namespace

void AddStringFunctions(Table& t) {
  // Each type gets two overloads backed by the same `Size`, with mirrored ids such as
  // "size_string" and "string_size".
  for (auto [type, name] :
       {std::pair{T::kString, "string"}, std::pair{T::kBytes, "bytes"},
        std::pair{T::kList, "list"}, std::pair{T::kMap, "map"}}) {
    std::string n = name;
    Add(t, "size", Size, "size_" + n, {type}, T::kInt);
    Add(t, "size", Size, n + "_size", {type}, T::kInt, true);
  }
  Add(t, "contains", Contains, "contains_string", {T::kString, T::kString},
      T::kBool, true);
  Add(t, "startsWith", StartsWith, "starts_with_string",
      {T::kString, T::kString}, T::kBool, true);
  Add(t, "endsWith", EndsWith, "ends_with_string", {T::kString, T::kString},
      T::kBool, true);
  Add(t, "matches", Matches, "matches", {T::kString, T::kString}, T::kBool);
  Add(t, "matches", Matches, "matches_string", {T::kString, T::kString},
      T::kBool, true);
}

}  // namespace morvix::service::cel::stdlib
