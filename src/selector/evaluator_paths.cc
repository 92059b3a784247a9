// Steps, abbreviated steps, absolute paths and the "/" and "//" operators of
// the tree walk.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "selector/evaluator.h"
#include "selector/evaluator_internal.h"
#include "selector/functions.h"
#include "selector/node_walk.h"

namespace morvix::selector::internal {
namespace {

// Whether `candidate` passes the step's node test, tested with the
// candidate as current node and `list` as its context.
Result<bool> PassesNodeTest(const EvalContext& ctx, const Expression& test,
                            const NodePtr& candidate, const NodeList* list) {
  if (test.Kind() == ExpressionKind::kNameTest) {
    const std::string& name = static_cast<const NameTest&>(test).Name;
    return name == "*" || candidate->GetNodeType() == name;
  }
  Value v = MORVIX_TRY(Evaluate(ctx.With(candidate, list), test));
  return IsTrue(v);
}

Result<NodeList> AxisCandidates(const EvalContext& ctx, const Step& step) {
  Evaluation& run = *ctx.Run;
  const NodePtr& node = ctx.CurrentNode;
  switch (step.Axis) {
    case Axis::kChild:
      return ReadChildren(run, *node);
    case Axis::kSelf:
      return NodeList{node};
    case Axis::kDescendant:
      return Descendants(run, node);
    case Axis::kDescendantOrSelf: {
      NodeList below = MORVIX_TRY(Descendants(run, node));
      NodeList out;
      out.reserve(below.size() + 1);
      out.push_back(node);
      for (NodePtr& n : below) out.push_back(std::move(n));
      return out;
    }
    case Axis::kParent: {
      // The nearest ancestor that passes the node test is the only
      // candidate.
      NodePtr found = MORVIX_TRY(
          FindAncestor(run, node, [&](const NodePtr& a) -> Result<bool> {
            return PassesNodeTest(ctx, *step.NodeTest, a, nullptr);
          }));
      if (!found) return NodeList();
      return NodeList{std::move(found)};
    }
    case Axis::kAncestor:
    case Axis::kAttribute:
    case Axis::kFollowingSibling:
    case Axis::kPrecedingSibling:
    case Axis::kAncestorOrSelf:
    case Axis::kFollowing:
    case Axis::kNamespace:
    case Axis::kPreceding:
      break;
  }
  return Fail("unsupported axis: " + std::string(AxisName(step.Axis)));
}

Result<NodeList> NodesOf(Value v, std::string_view op) {
  if (auto* list = std::get_if<NodeList>(&v)) return std::move(*list);
  if (auto* node = std::get_if<NodePtr>(&v)) return NodeList{std::move(*node)};
  return Fail("invalid left operand for " + std::string(op) + ": " +
              TypeName(v));
}

// The candidates of a step that pass its node test (unless `tested`
// already) and then its predicates, in order.
Result<NodeList> SelectFromCandidates(const EvalContext& ctx, const Step& step,
                                      NodeList candidates, bool tested) {
  NodeList kept;
  if (tested) {
    kept = std::move(candidates);
  } else {
    for (const NodePtr& c : candidates) {
      if (MORVIX_TRY(PassesNodeTest(ctx, *step.NodeTest, c, &candidates))) {
        kept.push_back(c);
      }
    }
  }
  for (const ExpressionPtr& predicate : step.Predicates) {
    kept = MORVIX_TRY(ApplyStepPredicate(ctx, *predicate, kept));
  }
  return kept;
}

}  // namespace

Result<NodeList> ApplyStepPredicate(const EvalContext& ctx,
                                    const Expression& predicate,
                                    const NodeList& list) {
  if (const std::optional<int64_t> n = LiteralPlace(predicate, true)) {
    return NthNode(list, *n);
  }
  return KeepPassing(ctx, predicate, list, true);
}

Result<NodeList> KeepPassing(const EvalContext& ctx,
                             const Expression& predicate, const NodeList& list,
                             bool by_position) {
  if (list.empty()) return NodeList();
  PreparedExpression prepared(predicate);
  NodeList out;
  const int64_t size = static_cast<int64_t>(list.size());
  for (int64_t i = 0; i < size; ++i) {
    if (MORVIX_TRY(prepared.Test(ctx.With(list[i], &list, i + 1, size),
                                 by_position))) {
      MORVIX_TRY(Keep(*ctx.Run, out, list[i]));
    }
  }
  return out;
}

std::optional<int64_t> LiteralPlace(const Expression& predicate, bool floats) {
  if (predicate.Kind() != ExpressionKind::kLiteral) return std::nullopt;
  const LiteralValue& lit = static_cast<const Literal&>(predicate).Value;
  if (const int64_t* n = std::get_if<int64_t>(&lit)) return *n;
  if (const double* d = std::get_if<double>(&lit); d != nullptr && floats) {
    // Truncated toward zero; beyond the integers no place.
    const double t = std::trunc(*d);
    return std::fabs(t) < 9.2e18 ? static_cast<int64_t>(t) : 0;
  }
  return std::nullopt;
}

Status Keep(Evaluation& run, NodeList& out, NodePtr node) {
  MORVIX_TRY(run.Hold(out.size(), 1));
  MORVIX_TRY(run.Charge(Work::kNode));
  out.push_back(std::move(node));
  return {};
}

Status CountAppended(Evaluation& run, const NodeList& out, size_t before) {
  MORVIX_TRY(run.Hold(before, out.size() - before));
  return run.Charge(Work::kNode, out.size() - before);
}

NodeList NthNode(const NodeList& list, int64_t n) {
  if (n < 1 || n > static_cast<int64_t>(list.size())) return {};
  return NodeList{list[static_cast<size_t>(n - 1)]};
}

Status AppendNodes(Evaluation& run, Value v, NodeList& out) {
  if (auto* list = std::get_if<NodeList>(&v)) {
    const size_t before = out.size();
    for (NodePtr& n : *list) out.push_back(std::move(n));
    return CountAppended(run, out, before);
  }
  if (auto* node = std::get_if<NodePtr>(&v)) {
    return Keep(run, out, std::move(*node));
  }
  return {};
}

namespace {

// The place a step's first predicate asks for when it only picks by place:
// a whole number from 1 (as a literal), or last(); 0 when it does not.
int64_t PickedPosition(const Expression& predicate) {
  if (const std::optional<int64_t> n = LiteralPlace(predicate, true)) {
    return *n >= 1 ? *n : 0;
  }
  if (predicate.Kind() == ExpressionKind::kFunctionCall) {
    // last(): the size of the list.
    const auto& call = static_cast<const FunctionCall&>(predicate);
    const BuiltinFunction* fn = call.Builtin();
    if (fn != nullptr && fn->callable && fn->reads == Reads::kSize &&
        call.Arguments.empty()) {
      return ChildSelection::kLast;
    }
  }
  return 0;
}

// A child step with a name test: the children of that type, read as one
// read of the children, and only the one a first positional predicate
// picks, appended to `out`.
Status SelectChildStep(const EvalContext& ctx, const Step& step,
                       NodeList& out) {
  ChildSelection which{
      .type = static_cast<const NameTest&>(*step.NodeTest).Name};
  size_t first = 0;  // the first predicate still to apply
  if (!step.Predicates.empty()) {
    which.position = PickedPosition(*step.Predicates[0]);
    if (which.position != 0) first = 1;
  }
  const bool direct = first == step.Predicates.size();
  NodeList kept;
  MORVIX_TRY(ReadSelectedChildren(*ctx.Run, *ctx.CurrentNode, which,
                                  direct ? out : kept));
  if (direct) return {};
  for (size_t i = first; i < step.Predicates.size(); ++i) {
    kept = MORVIX_TRY(ApplyStepPredicate(ctx, *step.Predicates[i], kept));
  }
  for (NodePtr& n : kept) out.push_back(std::move(n));
  return {};
}

// Whether `e` is a child step with a name test (SelectChildStep).
bool IsChildNameStep(const Expression& e) {
  if (e.Kind() != ExpressionKind::kStep) return false;
  const auto& step = static_cast<const Step&>(e);
  return step.Axis == Axis::kChild && step.NodeTest &&
         step.NodeTest->Kind() == ExpressionKind::kNameTest;
}

}  // namespace

Result<Value> EvaluateStep(const EvalContext& ctx, const Step& step) {
  if (IsChildNameStep(step)) {
    NodeList out;
    MORVIX_TRY(SelectChildStep(ctx, step, out));
    return Value(std::move(out));
  }
  NodeList candidates = MORVIX_TRY(AxisCandidates(ctx, step));
  // The parent axis tested its candidate while climbing.
  return Value(MORVIX_TRY(SelectFromCandidates(ctx, step, std::move(candidates),
                                               step.Axis == Axis::kParent)));
}

Result<Value> EvaluateAbbreviatedStep(const EvalContext& ctx,
                                      const AbbreviatedStep& step) {
  if (step.Value == ".") return Value(ctx.CurrentNode);
  if (step.Value == "..") {
    NodePtr parent = MORVIX_TRY(ReadParent(*ctx.Run, *ctx.CurrentNode));
    if (!parent) return Value(NodeList());
    return Value(std::move(parent));
  }
  return Fail("invalid abbreviated step: " + step.Value);
}

Result<Value> EvaluateAbsolutePath(const EvalContext& ctx,
                                   const AbsolutePath& path) {
  Evaluation& run = *ctx.Run;
  NodePtr root = MORVIX_TRY(FindRoot(run, ctx.CurrentNode));
  const EvalContext root_ctx = ctx.With(root);
  if (!path.Path) return Value(NodeList{root});
  if (path.Operator == "/") return Evaluate(root_ctx, *path.Path);
  if (path.Operator != "//") {
    return Fail("unsupported absolute path operator: " + path.Operator);
  }
  NodeList out;
  if (path.Path->Kind() == ExpressionKind::kStep) {
    const auto& step = static_cast<const Step&>(*path.Path);
    if (step.Axis == Axis::kChild && step.NodeTest &&
        !step.Predicates.empty()) {
      // The root is selected as «//x» selects it: the step's test and
      // predicates applied to the root alone. Every node then selects its
      // children as below.
      NodeList selected = MORVIX_TRY(
          SelectFromCandidates(root_ctx, step, NodeList{root}, false));
      MORVIX_TRY(AppendNodes(run, Value(std::move(selected)), out));
    }
    if (step.Axis == Axis::kChild && step.NodeTest &&
        step.Predicates.empty()) {
      // Every node of the tree, the root included, that passes the test.
      MORVIX_TRY(
          VisitPreOrder(run, root, true, [&](const NodePtr& n) -> Status {
            if (MORVIX_TRY(PassesNodeTest(ctx, *step.NodeTest, n, nullptr))) {
              MORVIX_TRY(Keep(run, out, n));
            }
            return {};
          }));
      return Value(std::move(out));
    }
  }
  MORVIX_TRY(VisitPreOrder(run, root, true, [&](const NodePtr& n) -> Status {
    Value v = MORVIX_TRY(Evaluate(ctx.With(n), *path.Path));
    return AppendNodes(run, std::move(v), out);
  }));
  return Value(std::move(out));
}

Result<Value> EvaluatePathOperator(const EvalContext& ctx,
                                   const BinaryExpression& expr,
                                   Value left_value) {
  Evaluation& run = *ctx.Run;
  NodeList left = MORVIX_TRY(NodesOf(std::move(left_value), expr.Operator));
  NodeList out;
  if (expr.Operator == "/" && !expr.Right->Reused() &&
      IsChildNameStep(*expr.Right)) {
    // Each node's children appended in place, with the work of evaluating
    // the step for the node and of appending what it gives.
    const auto& step = static_cast<const Step&>(*expr.Right);
    for (const NodePtr& node : left) {
      MORVIX_TRY(run.Charge(Work::kEvaluation));
      const size_t before = out.size();
      MORVIX_TRY(SelectChildStep(ctx.With(node), step, out));
      MORVIX_TRY(CountAppended(run, out, before));
    }
    return Value(std::move(out));
  }
  for (const NodePtr& node : left) {
    if (expr.Operator == "/") {
      Value v = MORVIX_TRY(Evaluate(ctx.With(node), *expr.Right));
      MORVIX_TRY(AppendNodes(run, std::move(v), out));
      continue;
    }
    MORVIX_TRY(VisitPreOrder(run, node, false, [&](const NodePtr& d) -> Status {
      Value v = MORVIX_TRY(Evaluate(ctx.With(d), *expr.Right));
      return AppendNodes(run, std::move(v), out);
    }));
  }
  return Value(std::move(out));
}

}  // namespace morvix::selector::internal
