// The values selectors compute with, and the rules every part of the
// engine applies to them: truth, numbers, default text forms, type names.
#ifndef MORVIX_SELECTOR_VALUE_H_
#define MORVIX_SELECTOR_VALUE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "common/decimal.h"
#include "selector/selector_node.h"

namespace morvix::selector {

// A value of the caller's variables that the language does not interpret
// (a list or an object): passed through, true, and compared by its text.
struct OtherValue {
  std::string type_name;  // what "%T" prints for it
  std::string text;       // its default text form
};

enum class ValueKind {
  kNone,
  kBool,
  kText,
  kInt,
  kFloat,
  kDecimal,
  kNode,
  kNodeList,
  kOther,
};

// The alternatives in ValueKind order. A node value is never null.
using Value = std::variant<std::monostate, bool, std::string, int64_t, double,
                           Decimal, NodePtr, NodeList, OtherValue>;

inline ValueKind KindOf(const Value& v) {
  return static_cast<ValueKind>(v.index());
}

// Variables by name (without the "$").
using VariableMap = std::unordered_map<std::string, Value>;

// None, false, "", 0 and the empty node list are false; everything else is
// true.
bool IsTrue(const Value& v);

// The exact number a value stands for: integers, finite floating numbers
// (by their shortest digits), decimals, and texts that spell a decimal
// (optional sign, digits with at most one point, optional exponent).
std::optional<Decimal> ToDecimal(const Value& v);

// The default text form ("%v"): "<nil>", "true", "-3", "2.5", the text
// itself, "1e+21", "node(42)", "[node(1) node(2)]".
std::string TextForm(const Value& v);

// The type name ("%T"): "<nil>", "bool", "string", "int64", "float64",
// "decimal.Decimal", "selector.SelectorNode", "[]selector.SelectorNode".
std::string TypeName(const Value& v);

// A node list as it is, a single node as a list of one, anything else as an
// empty list.
NodeList ToNodeList(Value v);

}  // namespace morvix::selector

#endif  // MORVIX_SELECTOR_VALUE_H_
