// Conditional, list-matching, null-testing and data built-ins.
#include "common/utf8.h"
#include "formula/builtins.h"

namespace morvix::formula::builtins {
namespace {

// Answers false for null and for kinds that are not lists, text and maps included, so callers test
// for null themselves.
bool IsEmptyList(const Value& v) {
  switch (v.Kind()) {
    case ValueKind::kList:
      return v.AsList().empty();
    case ValueKind::kTextList:
      return v.AsTextList().empty();
    case ValueKind::kDataObjects:
      return v.AsDataObjects().empty();
    default:
      return false;
  }
}

// True when the criterion equals every match value from args[2] on.
bool MatchesAll(const Value& criterion, const Args& args) {
  // With only two arguments the loop does not run and the result is true: when no match values are
  // given, each criterion counts as a match.
  for (size_t i = 2; i < args.size(); ++i) {
    if (!Equals(criterion, args[i])) return false;
  }
  return true;
}

// Drops the space character alone; tabs and line breaks stay. Working byte by byte cannot split a
// character, since no byte of a multi-byte UTF-8 sequence equals a space.
std::string BlanklessLower(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != ' ') out.push_back(c);
  }
  return ToLowerUnicode(out);
}

// A text such as "0.9" gives nullopt, which makes Confidence fall back to the attribute's stored
// value.
std::optional<double> NumberOf(const Value& v) {
  switch (v.Kind()) {
    case ValueKind::kInt:
      return static_cast<double>(v.AsInt());
    case ValueKind::kDouble:
      return v.AsDouble();
    case ValueKind::kDecimal:
      return v.AsDecimal().ToDouble();
    default:
      return std::nullopt;
  }
}

}  // namespace

// Both branches are already evaluated when this runs, because FunctionCallExpression::Evaluate
// computes the arguments first. An error in the branch not chosen therefore still fails the call.
Result<Value> If(const EvaluationContext&, const Args& args) {
  if (args.size() < 3) return Fail("if function requires 3 arguments");
  return ToBool(args[0]) ? args[1] : args[2];
}

Result<Value> IfNull(const EvaluationContext&, const Args& args) {
  if (args.size() != 2) return Fail("ifnull function requires 2 arguments");
  const Value& v = args[0];
  // Narrower than IsNull: an empty text list or data object list is returned as it is, not
  // replaced.
  if (v.IsNull() || (v.Kind() == ValueKind::kList && v.AsList().empty())) {
    return args[1];
  }
  return v;
}

Result<Value> SumIfs(const EvaluationContext&, const Args& args) {
  if (args.size() < 2) return Fail("sumifs requires at least 2 arguments");
  if (args[0].Kind() != ValueKind::kList) {
    return Fail("sumifs: first argument must be an array");
  }
  if (args[1].Kind() != ValueKind::kList) {
    return Fail("sumifs: second argument must be an array");
  }
  const List& values = args[0].AsList();
  const List& criteria = args[1].AsList();
  double sum = 0;
  for (size_t i = 0; i < criteria.size(); ++i) {
    // Criteria and values pair up by index. Values 10, 20, 30 with criteria "a", "b", "a" and the
    // match value "a" give 40. A criterion past the end of the values adds nothing.
    if (!MatchesAll(criteria[i], args) || i >= values.size()) continue;
    if (std::optional<Decimal> d = ToDecimalValue(values[i]))
      sum += d->ToDouble();
  }
  return Value::Double(sum);
}

Result<Value> CountIfs(const EvaluationContext&, const Args& args) {
  if (args.size() < 2) return Fail("countifs requires at least 2 arguments");
  if (args[1].Kind() != ValueKind::kList) {
    return Fail("countifs: second argument must be an array");
  }
  int64_t count = 0;
  // The criteria sit in args[1], as in SumIfs, so that MatchesAll finds the match values from
  // args[2] on; args[0] is not read.
  for (const Value& c : args[1].AsList()) {
    if (MatchesAll(c, args)) ++count;
  }
  return Value::Int(count);
}

Result<Value> IsNull(const EvaluationContext&, const Args& args) {
  if (args.empty()) return Value::Bool(true);
  return Value::Bool(args[0].IsNull() || IsEmptyList(args[0]));
}

Result<Value> IsBlank(const EvaluationContext&, const Args& args) {
  if (args.empty()) return Value::Bool(true);
  const Value& v = args[0];
  return Value::Bool(v.IsNull() || IsEmptyList(v) ||
                     TrimSpace(ToText(v)).empty());
}

Result<Value> Confidence(const EvaluationContext& ctx, const Args& args) {
  if (args.empty() || ctx.data_object == nullptr) return Value::Double(0);
  std::string key = BlanklessLower(args[0].String());
  // The first attribute whose tag matches decides the result, even when it has no confidence and a
  // later one with the same tag does.
  for (const AttributeView* attribute : ctx.data_object->Attributes()) {
    if (attribute == nullptr) continue;
    std::optional<std::string> tag = attribute->Tag();
    if (!tag || BlanklessLower(*tag) != key) continue;
    // A numeric "confidence" among the data features takes precedence over the stored
    // single-precision one.
    Value features = attribute->DataFeatures();
    if (features.Kind() == ValueKind::kMap) {
      auto it = features.AsMap().find("confidence");
      if (it != features.AsMap().end()) {
        if (std::optional<double> n = NumberOf(it->second))
          return Value::Double(*n);
      }
    }
    if (std::optional<float> c = attribute->Confidence()) {
      return Value::Double(static_cast<double>(*c));
    }
    return Value::Double(0);
  }
  return Value::Double(0);
}

// Counts arguments, not elements: a single list of five items gives 1.
Result<Value> Count(const EvaluationContext&, const Args& args) {
  return Value::Int(static_cast<int64_t>(args.size()));
}

}  // namespace morvix::formula::builtins
