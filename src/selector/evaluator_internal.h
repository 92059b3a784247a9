// Parts of the tree walk shared between its files: the path forms (steps,
// abbreviated steps, absolute paths, "/" and "//") and list building.
#ifndef MORVIX_SELECTOR_EVALUATOR_INTERNAL_H_
#define MORVIX_SELECTOR_EVALUATOR_INTERNAL_H_

#include "common/error.h"
#include "selector/ast.h"
#include "selector/eval_context.h"
#include "selector/value.h"

namespace morvix::selector::internal {

Result<Value> EvaluateStep(const EvalContext& ctx, const Step& step);
Result<Value> EvaluateAbbreviatedStep(const EvalContext& ctx,
                                      const AbbreviatedStep& step);
Result<Value> EvaluateAbsolutePath(const EvalContext& ctx,
                                   const AbsolutePath& path);
// "/" and "//" between two parts of a relative path.
Result<Value> EvaluatePathOperator(const EvalContext& ctx,
                                   const BinaryExpression& expr);

// Appends the nodes of `v` (a node list's nodes, or a single node) to `out`;
// values of other kinds add nothing.
Status AppendNodes(Evaluation& run, Value v, NodeList& out);

// The n-th node (1-based) of `list` alone, or nothing when out of range.
NodeList NthNode(const NodeList& list, int64_t n);

}  // namespace morvix::selector::internal

#endif  // MORVIX_SELECTOR_EVALUATOR_INTERNAL_H_
