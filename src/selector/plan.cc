/*
 * Turns a syntax tree into an ExecutionPlan without reading any node. BuildPlan starts from a plan
 * that says "walk" and leaves that route only when the tree's shape and predicates allow it: a
 * chain under "//" goes to PlanTypedPath, a single step to PlanBuilder. PlanBuilder takes the
 * step's predicates in order, and the shared plan's DataSource doubles as its state: while it is
 * kTreeWalk, a pushable predicate may still claim the lookup. Predicates have to pass
 * IsPlanSafePredicate before either route is chosen, since both routes build on that check.
 */
#include "selector/plan.h"

#include <array>
#include <initializer_list>
#include <vector>

#include "selector/functions.h"
#include "selector/value.h"

namespace morvix::selector {
namespace {

// A literal holding a non-empty text.
const std::string* NonEmptyText(const ExpressionPtr& e) {
  if (!e || e->Kind() != ExpressionKind::kLiteral) return nullptr;
  // The pointer returned aims into the literal itself, so it is good only while the tree lives. A
  // number or boolean literal gives null, as an empty text does.
  const auto* text =
      std::get_if<std::string>(&static_cast<const Literal&>(*e).Value);
  return text != nullptr && !text->empty() ? text : nullptr;
}

// Whether position() or last() is called anywhere in `root` (followed
// without recursion: a predicate may hold a chain of any length).
bool MentionsPosition(const Expression& root) {
  std::vector<const Expression*> pending{&root};
  auto push = [&](std::initializer_list<const ExpressionPtr*> parts) {
    for (const ExpressionPtr* p : parts) {
      // Missing operands are skipped here, so every pointer popped from the list can be
      // dereferenced.
      if (*p) pending.push_back(p->get());
    }
  };
  while (!pending.empty()) {
    const Expression& e = *pending.back();
    pending.pop_back();
    switch (e.Kind()) {
      case ExpressionKind::kFunctionCall: {
        const auto& call = static_cast<const FunctionCall&>(e);
        const BuiltinFunction* fn = call.Builtin();
        if (fn != nullptr &&
            (fn->reads == Reads::kPosition || fn->reads == Reads::kSize)) {
          return true;
        }
        // A call that is neither position() nor last(), builtin or not, may still hold one in its
        // arguments.
        for (const ExpressionPtr& a : call.Arguments) push({&a});
        break;
      }
      case ExpressionKind::kAbsolutePath:
        push({&static_cast<const AbsolutePath&>(e).Path});
        break;
      case ExpressionKind::kBinaryExpression: {
        const auto& b = static_cast<const BinaryExpression&>(e);
        push({&b.Left, &b.Right});
        break;
      }
      case ExpressionKind::kPipelineExpression: {
        const auto& p = static_cast<const PipelineExpression&>(e);
        push({&p.Left, &p.Right});
        break;
      }
      case ExpressionKind::kPositionalExpression: {
        const auto& p = static_cast<const PositionalExpression&>(e);
        push({&p.Expr, &p.Position});
        break;
      }
      case ExpressionKind::kPredicatedExpression: {
        const auto& p = static_cast<const PredicatedExpression&>(e);
        push({&p.Expr, &p.Predicate});
        break;
      }
      case ExpressionKind::kStep: {
        const auto& st = static_cast<const Step&>(e);
        // Predicates of inner steps count too: «a[b[position() = 1]]» is reported although the
        // position belongs to the inner list. The answer errs towards the walk.
        for (const ExpressionPtr& p : st.Predicates) push({&p});
        push({&st.NodeTest});
        break;
      }
      case ExpressionKind::kUnaryExpression:
        push({&static_cast<const UnaryExpression&>(e).Right});
        break;
      default:
        break;
    }
  }
  return false;
}

// Whether the value of `e` can never be a number (nor a text that spells
// one).
bool NeverNumber(const Expression& e) {
  switch (e.Kind()) {
    case ExpressionKind::kFunctionCall: {
      const BuiltinFunction* fn = static_cast<const FunctionCall&>(e).Builtin();
      // A call that resolves to no builtin has an unknown result, so it counts as a possible
      // number.
      return fn != nullptr && fn->result == ResultType::kBoolean;
    }
    case ExpressionKind::kBinaryExpression: {
      const auto& b = static_cast<const BinaryExpression&>(e);
      if (b.Operator == "+" || b.Operator == "-") return false;
      // "and" and "or" give a boolean or their right operand's value.
      if (b.Operator == "and" || b.Operator == "or") {
        // The left operand's value is never the result as such, so the right one decides: «1 and
        // hasTag()» can't be a number, «hasTag() and 1» can.
        return b.Right && NeverNumber(*b.Right);
      }
      return true;  // comparisons, paths, unions and intersections
    }
    case ExpressionKind::kLiteral: {
      const LiteralValue& v = static_cast<const Literal&>(e).Value;
      if (std::holds_alternative<bool>(v)) return true;
      if (const auto* text = std::get_if<std::string>(&v)) {
        // A text such as '12' converts to a decimal and might be taken for a position, so it is
        // refused; 'abc' does not convert and passes.
        return !ToDecimal(Value(*text)).has_value();
      }
      return false;
    }
    case ExpressionKind::kAbsolutePath:
    case ExpressionKind::kAbbreviatedStep:
    case ExpressionKind::kNameTest:
    case ExpressionKind::kPipelineExpression:
    case ExpressionKind::kPredicatedExpression:
    case ExpressionKind::kStep:
      return true;
    default:
      return false;  // variables, unary minus
  }
}

class PlanBuilder {
 public:
  explicit PlanBuilder(ExecutionPlan* plan) : plan_(plan) {}

  // The first pushable predicate becomes the lookup and the rest are tested in memory. For
  // «[hasTag('a')][hasTag('b')]» the first sets DataSource to kTag with TagName "a"; the second
  // then finds DataSource no longer kTreeWalk and joins InMemoryPredicates.
  void AnalyzePredicate(const ExpressionPtr& predicate) {
    PredicateClassification c = ClassifyPredicate(*predicate);
    if (c.Classification == PredicateType::kCompound) {
      AnalyzeCompound(predicate);
    } else if (c.IsPushable() &&
               plan_->DataSource == DataSourceType::kTreeWalk) {
      Push(c);
    } else {
      plan_->InMemoryPredicates.push_back(predicate);
    }
  }

 private:
  void Push(const PredicateClassification& c) {
    switch (c.Classification) {
      case PredicateType::kAnyTag:
        plan_->DataSource = DataSourceType::kAllTagged;
        break;
      case PredicateType::kTagName:
        plan_->DataSource = DataSourceType::kTag;
        plan_->TagName = c.TagName;
        break;
      // Reached for kFeature alone, because AnalyzePredicate calls Push for pushable
      // classifications only.
      default:
        plan_->DataSource = DataSourceType::kFeature;
        plan_->FeatureType = c.FeatureType;
        plan_->FeatureName = c.FeatureName;
        break;
    }
  }

  // "or" is tested whole; of an "and", a pushable operand may be looked up
  // and the other one tested. Nested "and" and "or" are not split.
  void AnalyzeCompound(const ExpressionPtr& predicate) {
    const auto& b = static_cast<const BinaryExpression&>(*predicate);
    // Looking up one side of an "or" would lose the nodes that satisfy just the other side.
    if (b.Operator != "and") {
      plan_->InMemoryPredicates.push_back(predicate);
      return;
    }
    const bool left = ClassifyPredicate(*b.Left).IsPushable();
    const bool right = ClassifyPredicate(*b.Right).IsPushable();
    // The left operand goes first so that it claims the lookup when both are pushable; the right
    // one then falls to memory. If an earlier predicate already holds the lookup, both end up in
    // memory, so neither condition is dropped.
    if (left) {
      AnalyzePredicate(b.Left);
      AnalyzePredicate(b.Right);
    } else if (right) {
      AnalyzePredicate(b.Right);
      plan_->InMemoryPredicates.push_back(b.Left);
    } else {
      plan_->InMemoryPredicates.push_back(predicate);
    }
  }

  ExecutionPlan* plan_;
};

// Whether `e` is a child step naming a type other than "*", with
// plan-safe predicates: the step a lookup by type can answer.
const Step* TypedStep(const ExpressionPtr& e) {
  if (!e || e->Kind() != ExpressionKind::kStep) return nullptr;
  const auto& step = static_cast<const Step&>(*e);
  if (step.Axis != Axis::kChild || !step.NodeTest ||
      step.NodeTest->Kind() != ExpressionKind::kNameTest) {
    return nullptr;
  }
  const std::string& name = static_cast<const NameTest&>(*step.NodeTest).Name;
  if (name.empty() || name == "*") return nullptr;
  for (const ExpressionPtr& p : step.Predicates) {
    if (!p || !IsPlanSafePredicate(*p)) return nullptr;
  }
  return &step;
}

// The typed path route for «//path» when `path` is a chain of "/" and "//"
// whose first step is a TypedStep.
void PlanTypedPath(const BinaryExpression& path, ExecutionPlan& plan) {
  // Follows the left operands down to the first step. For a tree ((a / b) // c), link starts at
  // "//", moves to "/", and stops there because its left operand, the step a, is not binary.
  const BinaryExpression* link = &path;
  while (true) {
    // Any other operator on the way down, a union for instance, leaves the plan as the walk.
    if ((link->Operator != "/" && link->Operator != "//") || !link->Right) {
      return;
    }
    const Expression* left = link->Left.get();
    if (left == nullptr) return;
    if (left->Kind() != ExpressionKind::kBinaryExpression) break;
    link = static_cast<const BinaryExpression*>(left);
  }
  const Step* first = TypedStep(link->Left);
  if (first == nullptr) return;
  // Written only after the whole chain has passed, so an early return leaves the plan untouched.
  // DataSource stays kTreeWalk, which keeps CanOptimize() false on this route. Path and FirstStep
  // point into the tree that OriginalAST keeps alive.
  plan.route = Route::kTypedPath;
  plan.Path = &path;
  plan.FirstStep = first;
  plan.TypeName = static_cast<const NameTest&>(*first->NodeTest).Name;
}

}  // namespace

std::string_view DataSourceName(DataSourceType type) {
  switch (type) {
    case DataSourceType::kTreeWalk:
      return "tree-walk";
    case DataSourceType::kNodeType:
      return "node-type";
    case DataSourceType::kAllTagged:
      return "all-tagged";
    case DataSourceType::kTag:
      return "tag";
    case DataSourceType::kFeature:
      return "feature";
  }
  // Reached only by a value outside the enumerators.
  return "unknown";
}

PredicateClassification ClassifyPredicate(const Expression& predicate) {
  PredicateClassification c;
  if (predicate.Kind() == ExpressionKind::kFunctionCall) {
    const auto& call = static_cast<const FunctionCall&>(predicate);
    const BuiltinFunction* fn = call.Builtin();
    const Lookup lookup = fn != nullptr ? fn->lookup : Lookup::kNone;
    if (lookup == Lookup::kTag) {
      if (call.Arguments.empty()) {
        c.Classification = PredicateType::kAnyTag;
      } else if (call.Arguments.size() == 1) {
        // An argument that is not a non-empty literal has no name to look up while planning, so
        // the call stays kInMemory.
        if (const std::string* name = NonEmptyText(call.Arguments[0])) {
          c.Classification = PredicateType::kTagName;
          c.TagName = *name;
        }
      }
    } else if (lookup == Lookup::kFeature && call.Arguments.size() == 2) {
      const std::string* type = NonEmptyText(call.Arguments[0]);
      const std::string* name = NonEmptyText(call.Arguments[1]);
      if (type != nullptr && name != nullptr &&
          !(*type == "spatial" && *name == "bbox")) {
        c.Classification = PredicateType::kFeature;
        c.FeatureType = *type;
        c.FeatureName = *name;
      }
    }
  } else if (predicate.Kind() == ExpressionKind::kBinaryExpression) {
    const std::string& op =
        static_cast<const BinaryExpression&>(predicate).Operator;
    // A comparison is tested as it stands, whatever its operands.
    if (op == "and" || op == "or") c.Classification = PredicateType::kCompound;
  }
  return c;
}

bool IsPlanSafePredicate(const Expression& predicate) {
  // Both conditions matter because a looked-up list is numbered differently from the walk's
  // sibling lists: «[2]» or «[position() = 2]» would pick other nodes.
  return !MentionsPosition(predicate) && NeverNumber(predicate);
}

ExecutionPlan BuildPlan(const ExpressionPtr& ast) {
  ExecutionPlan plan;
  plan.OriginalAST = ast;
  // This and the later early returns hand back the default route, kWalk, with the tree recorded.
  if (!ast || ast->Kind() != ExpressionKind::kAbsolutePath) return plan;
  const auto& abs = static_cast<const AbsolutePath&>(*ast);
  if (abs.Operator != "//" || !abs.Path) return plan;
  if (abs.Path->Kind() == ExpressionKind::kBinaryExpression) {
    PlanTypedPath(static_cast<const BinaryExpression&>(*abs.Path), plan);
    return plan;
  }
  if (abs.Path->Kind() != ExpressionKind::kStep) return plan;
  const auto& step = static_cast<const Step&>(*abs.Path);
  if (!(step.Axis == Axis::kChild || step.Axis == Axis::kDescendantOrSelf) ||
      !step.NodeTest || step.NodeTest->Kind() != ExpressionKind::kNameTest) {
    return plan;
  }
  // All predicates are checked before the builder writes anything; otherwise an unsafe later one
  // would return a plan with a DataSource set but the route still kWalk.
  for (const ExpressionPtr& p : step.Predicates) {
    if (!p || !IsPlanSafePredicate(*p)) return plan;
  }
  const std::string& name = static_cast<const NameTest&>(*step.NodeTest).Name;
  PlanBuilder builder(&plan);
  for (const ExpressionPtr& p : step.Predicates) builder.AnalyzePredicate(p);
  // No predicate claimed the lookup, so the type name has to serve. With "*" there is nothing to
  // look up: the collected predicates are cleared, as the walk evaluates them from the tree.
  if (plan.DataSource == DataSourceType::kTreeWalk) {
    if (name.empty() || name == "*") {
      plan.InMemoryPredicates.clear();
      return plan;
    }
    plan.DataSource = DataSourceType::kNodeType;
    plan.TypeName = name;
  }
  plan.route = Route::kLookup;
  // Needed even when a predicate gave the lookup: «//name[hasTag('t')]» fetches by tag, and nodes
  // of other types are then dropped by this name.
  plan.TargetType = name;
  return plan;
}

}  // namespace morvix::selector
