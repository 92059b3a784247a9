// Parts of the tree walk shared between its files: the path forms (steps,
// abbreviated steps, absolute paths, "/" and "//"), list building, and the
// left chains that the walk follows in loops.
#ifndef MORVIX_SELECTOR_EVALUATOR_INTERNAL_H_
#define MORVIX_SELECTOR_EVALUATOR_INTERNAL_H_

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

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
// "/" and "//" between two parts of a relative path, the left part's value
// given.
Result<Value> EvaluatePathOperator(const EvalContext& ctx,
                                   const BinaryExpression& expr, Value left);

// Keeps the nodes of `list` that pass one predicate of a step: a literal
// number picks by place, any other predicate is tested on each node with its
// position.
Result<NodeList> ApplyStepPredicate(const EvalContext& ctx,
                                    const Expression& predicate,
                                    const NodeList& list);
// The nodes of `list` that pass `predicate`, tested on each node with its
// position among them and the list's size; with `by_position` a value that
// is a number must equal the position, otherwise the value must be true.
Result<NodeList> KeepPassing(const EvalContext& ctx,
                             const Expression& predicate, const NodeList& list,
                             bool by_position);
// The place a predicate picks when it is a literal number: an integer as it
// is and, with `floats`, a floating number truncated toward zero (0, no
// place, beyond the integers). Nothing for any other predicate.
std::optional<int64_t> LiteralPlace(const Expression& predicate, bool floats);

// Keeps `node` at the end of `out`, counted; fails once a list would hold
// more than kMaxListNodes nodes.
Status Keep(Evaluation& run, NodeList& out, NodePtr node);
// Counts the nodes appended to `out` since it held `before`, as Keep does.
Status CountAppended(Evaluation& run, const NodeList& out, size_t before);

// Appends the nodes of `v` (a node list's nodes, or a single node) to `out`;
// values of other kinds add nothing.
Status AppendNodes(Evaluation& run, Value v, NodeList& out);

// The n-th node (1-based) of `list` alone, or nothing when out of range.
NodeList NthNode(const NodeList& list, int64_t n);

// Counts the work of copying or writing out `v`: its nodes, and its text or
// digits.
Status ChargeValue(Evaluation& run, const Value& v);

// The nodes of a chain nested to the left through nodes of T's kind, from
// `top` down (see Expression::Nesting). The chain ends above a node that is
// evaluated on its own because its value is kept (Expression::Reused).
template <typename T>
class LeftChain {
 public:
  LeftChain(const T& top, const ExpressionPtr T::*left) {
    const T* n = &top;
    while (true) {
      if (size_ < kInline) {
        inline_[size_] = n;
      } else {
        more_.push_back(n);
      }
      ++size_;
      const Expression* next = (n->*left).get();
      if (next == nullptr || next->Kind() != top.Kind() || next->Reused()) {
        break;
      }
      n = static_cast<const T*>(next);
    }
  }
  LeftChain(const LeftChain&) = delete;
  LeftChain& operator=(const LeftChain&) = delete;

  size_t size() const { return size_; }
  // The i-th node from the top.
  const T& operator[](size_t i) const {
    return i < kInline ? *inline_[i] : *more_[i - kInline];
  }

 private:
  static constexpr size_t kInline = 16;
  std::array<const T*, kInline> inline_{};
  std::vector<const T*> more_;
  size_t size_ = 0;
};

}  // namespace morvix::selector::internal

#endif  // MORVIX_SELECTOR_EVALUATOR_INTERNAL_H_
