// The tree walk of the selector engine: evaluates a syntax tree against the
// content tree through the SelectorNode view, node operations and built-in
// functions included. Recursion follows the syntax tree's nesting (which
// the parser bounds): chains nested to the left are followed in loops, and
// walks over the content tree are iterative. A context-free part that is
// evaluated in many contexts (Expression::Reused) is evaluated once per run.
#ifndef MORVIX_SELECTOR_EVALUATOR_H_
#define MORVIX_SELECTOR_EVALUATOR_H_

#include <cstdint>
#include <vector>

#include "common/error.h"
#include "selector/ast.h"
#include "selector/eval_context.h"
#include "selector/functions.h"
#include "selector/value.h"

namespace morvix::selector {

// The value of `expr` in `ctx`. Errors of node operations and functions are
// passed on unchanged.
Result<Value> Evaluate(const EvalContext& ctx, const Expression& expr);

// An expression evaluated for many nodes in turn (a predicate). A call of
// a built-in function whose arguments are all literals finds its function
// and argument values once; a context-free expression is evaluated once;
// anything else is evaluated as Evaluate does. Gives what Evaluate gives,
// errors included. Used by one run on one thread.
class PreparedExpression {
 public:
  // `expr` must outlive the object.
  explicit PreparedExpression(const Expression& expr);

  Result<Value> Evaluate(const EvalContext& ctx) const;
  // Whether the node of `ctx` passes the predicate: with `by_position`, a
  // value that is a number must equal the context's position; otherwise
  // (and for other values) the value must be true.
  Result<bool> Test(const EvalContext& ctx, bool by_position);

 private:
  const Expression& expr_;
  const BuiltinFunction* function_ = nullptr;  // null: evaluated as it is
  std::vector<Value> arguments_;
  // What a context-free expression's value decides, once it is known.
  enum class Fixed { kUnknown, kTruth, kPosition, kNoPosition };
  Fixed fixed_ = Fixed::kUnknown;
  bool truth_ = false;
  int64_t position_ = 0;
};

// The nodes of `left` then those of `right`, each id once, unsorted.
Result<NodeList> Union(Evaluation& run, Value left, Value right);
// The nodes of `left` whose id is in `right`, each id once, in left order.
Result<NodeList> Intersect(Evaluation& run, Value left, Value right);

}  // namespace morvix::selector

#endif  // MORVIX_SELECTOR_EVALUATOR_H_
