// The tree walk of the selector engine: evaluates a syntax tree against the
// content tree through the SelectorNode view, node operations and built-in
// functions included. Recursion follows the syntax tree (whose depth the
// parser bounds); walks over the content tree are iterative.
#ifndef MORVIX_SELECTOR_EVALUATOR_H_
#define MORVIX_SELECTOR_EVALUATOR_H_

#include <vector>

#include "common/error.h"
#include "selector/ast.h"
#include "selector/eval_context.h"
#include "selector/value.h"

namespace morvix::selector {

// The value of `expr` in `ctx`. Errors of node operations and functions are
// passed on unchanged.
Result<Value> Evaluate(const EvalContext& ctx, const Expression& expr);

// An expression evaluated for many nodes in turn (a predicate). A call of
// a built-in function whose arguments are all literals finds its function
// and argument values once; anything else is evaluated as Evaluate does.
// Gives what Evaluate gives, errors included.
class PreparedExpression {
 public:
  // `expr` and `run` must outlive the object.
  PreparedExpression(const Expression& expr, const Evaluation& run);

  Result<Value> Evaluate(const EvalContext& ctx) const;

 private:
  const Expression& expr_;
  const Function* function_ = nullptr;  // null: evaluated as it stands
  std::vector<Value> arguments_;
};

// The nodes of `left` then those of `right`, each id once, unsorted.
Result<NodeList> Union(Evaluation& run, Value left, Value right);
// The nodes of `left` whose id is in `right`, each id once, in left order.
Result<NodeList> Intersect(Evaluation& run, Value left, Value right);

}  // namespace morvix::selector

#endif  // MORVIX_SELECTOR_EVALUATOR_H_
