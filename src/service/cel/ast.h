// The syntax tree of a CEL expression, as the parser builds it (macros
// already expanded into comprehension nodes) and the checker annotates it.
#ifndef MORVIX_SERVICE_CEL_AST_H_
#define MORVIX_SERVICE_CEL_AST_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "service/cel/types.h"
#include "service/cel/value.h"

namespace morvix::service::cel {

enum class ExprKind : uint8_t {
  kLiteral,
  kIdent,
  kSelect,
  kCall,
  kList,
  kMap,
  kComprehension,
};

// The standard macros over a list or map.
enum class MacroKind : uint8_t {
  kAll,
  kExists,
  kExistsOne,
  kMap,        // range.map(x, transform)
  kMapFilter,  // range.map(x, predicate, transform)
  kFilter,
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
  ExprKind kind = ExprKind::kLiteral;
  size_t offset = 0;    // byte offset in the source, for messages
  uint32_t height = 1;  // levels of the tree below and including this node

  Value literal;           // kLiteral
  std::string name;        // identifier, field, function, or iteration variable
  bool test_only = false;  // kSelect made by has()
  bool root_scoped = false;  // kIdent written with a leading "."
  // kSelect: the operand; kCall: the receiver (null for a global call);
  // kComprehension: the range.
  ExprPtr target;
  // kCall: arguments; kList: elements; kMap: keys and values alternating;
  // kComprehension: the predicate and/or transform in macro order.
  std::vector<ExprPtr> args;
  MacroKind macro = MacroKind::kAll;

  // Set by the checker.
  CheckType type = CheckType::kDyn;
  // For an identifier or a chain of selects read as one qualified name: the
  // variable names to try, longest first, and how many trailing selects
  // each leaves (filled for kIdent and kSelect nodes that name variables).
  std::vector<std::pair<std::string, int>> candidates;
};

// Operator function names, as CEL spells them.
namespace op {
inline constexpr char kConditional[] = "_?_:_";
inline constexpr char kLogicalAnd[] = "_&&_";
inline constexpr char kLogicalOr[] = "_||_";
inline constexpr char kLogicalNot[] = "!_";
inline constexpr char kNegate[] = "-_";
inline constexpr char kEquals[] = "_==_";
inline constexpr char kNotEquals[] = "_!=_";
inline constexpr char kLess[] = "_<_";
inline constexpr char kLessEquals[] = "_<=_";
inline constexpr char kGreater[] = "_>_";
inline constexpr char kGreaterEquals[] = "_>=_";
inline constexpr char kAdd[] = "_+_";
inline constexpr char kSubtract[] = "_-_";
inline constexpr char kMultiply[] = "_*_";
inline constexpr char kDivide[] = "_/_";
inline constexpr char kModulo[] = "_%_";
inline constexpr char kIndex[] = "_[_]";
inline constexpr char kIn[] = "@in";
}  // namespace op

}  // namespace morvix::service::cel

#endif  // MORVIX_SERVICE_CEL_AST_H_
