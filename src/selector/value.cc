/*
 * Applies the engine's shared rules to a Value: whether it counts as true, which number it stands
 * for, how it reads as text, what its type is called and which nodes it holds. Each rule picks its
 * case by the kind of the value, which is the variant's index, so a new alternative needs a case
 * in these switches. No state is kept between calls.
 */
#include "selector/value.h"

#include <cmath>

#include "common/number_format.h"

namespace morvix::selector {
namespace {

std::string FloatText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  const double a = std::fabs(v);
  // The choice goes by magnitude, so the sign does not matter: 1e21 takes the exponent form, while
  // 1e-6 is still written in fixed form. Zero is below the lower bound but is kept fixed by the
  // first test.
  if (a != 0 && (a < 1e-6 || a >= 1e21)) return FormatShortestExponent(v, 2);
  return FormatShortestFixed(v);
}

// A cheap filter on the first character, not a check of the whole number: "-x" passes here and is
// left to the decimal parser to refuse, while "abc" and " 1" never reach it.
bool IsNumberStart(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-';
}

// Dereferences without a check, relying on the rule that a node value is never null; the entries
// of a node list need to keep it too.
std::string NodeText(const NodePtr& n) {
  return "node(" + std::to_string(n->GetID()) + ")";
}

}  // namespace

bool IsTrue(const Value& v) {
  switch (KindOf(v)) {
    case ValueKind::kNone:
      return false;
    case ValueKind::kBool:
      return std::get<bool>(v);
    case ValueKind::kText:
      return !std::get<std::string>(v).empty();
    case ValueKind::kInt:
      return std::get<int64_t>(v) != 0;
    case ValueKind::kFloat:
      // NaN compares unequal to 0 and so is true, while -0.0 equals 0 and is false.
      return std::get<double>(v) != 0;
    case ValueKind::kDecimal:
      return !std::get<Decimal>(v).IsZero();
    case ValueKind::kNodeList:
      return !std::get<NodeList>(v).empty();
    case ValueKind::kNode:
    case ValueKind::kOther:
      return true;
  }
  return false;
}

// Yields nothing, rather than an error, for whatever has no number. Booleans fall to the default
// case, so true does not become 1.
std::optional<Decimal> ToDecimal(const Value& v) {
  switch (KindOf(v)) {
    case ValueKind::kInt:
      return Decimal::FromInt(std::get<int64_t>(v));
    case ValueKind::kFloat: {
      // Infinities and NaN have no decimal value and count as no number.
      Result<Decimal> d = Decimal::FromDouble(std::get<double>(v));
      if (!d) return std::nullopt;
      return *std::move(d);
    }
    case ValueKind::kDecimal:
      return std::get<Decimal>(v);
    case ValueKind::kText: {
      const std::string& text = std::get<std::string>(v);
      // Most texts are no numbers: skip the parser for them.
      if (text.empty() || !(IsNumberStart(text[0]))) return std::nullopt;
      Result<Decimal> d = Decimal::FromString(text);
      if (!d) return std::nullopt;
      return *std::move(d);
    }
    default:
      return std::nullopt;
  }
}

std::string TextForm(const Value& v) {
  switch (KindOf(v)) {
    case ValueKind::kNone:
      return "<nil>";
    case ValueKind::kBool:
      return std::get<bool>(v) ? "true" : "false";
    case ValueKind::kText:
      return std::get<std::string>(v);
    case ValueKind::kInt:
      return std::to_string(std::get<int64_t>(v));
    case ValueKind::kFloat:
      return FloatText(std::get<double>(v));
    case ValueKind::kDecimal:
      return std::get<Decimal>(v).ToString();
    case ValueKind::kNode:
      return NodeText(std::get<NodePtr>(v));
    case ValueKind::kNodeList: {
      std::string out = "[";
      const NodeList& list = std::get<NodeList>(v);
      for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ' ';
        out += NodeText(list[i]);
      }
      return out + "]";
    }
    case ValueKind::kOther:
      return std::get<OtherValue>(v).text;
  }
  return "";
}

std::string TypeName(const Value& v) {
  switch (KindOf(v)) {
    case ValueKind::kNone:
      return "<nil>";
    case ValueKind::kBool:
      return "bool";
    case ValueKind::kText:
      return "string";
    case ValueKind::kInt:
      return "int64";
    case ValueKind::kFloat:
      return "float64";
    case ValueKind::kDecimal:
      return "decimal.Decimal";
    case ValueKind::kNode:
      return "selector.SelectorNode";
    case ValueKind::kNodeList:
      return "[]selector.SelectorNode";
    case ValueKind::kOther:
      return std::get<OtherValue>(v).type_name;
  }
  return "";
}

// Takes the value by copy or move and empties that parameter, so a caller that passes an rvalue
// hands over its list without copying the node pointers.
NodeList ToNodeList(Value v) {
  if (auto* list = std::get_if<NodeList>(&v)) return std::move(*list);
  if (auto* node = std::get_if<NodePtr>(&v)) return NodeList{std::move(*node)};
  return {};
}

}  // namespace morvix::selector
