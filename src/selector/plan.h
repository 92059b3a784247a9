// The execution planner: decides whether one repository lookup (nodes of a
// type, with a tag, with any tag, with a feature) can answer a selector,
// and runs such a plan. The plan path gives the nodes the tree walk gives
// (from the root; from another node, those of them at or below it), so it
// only takes selectors of the form «//name[p]...» whose predicates are
// neither positional nor numeric, and «//descendant-or-self::name[p]...»,
// which it answers with each node once.
#ifndef MORVIX_SELECTOR_PLAN_H_
#define MORVIX_SELECTOR_PLAN_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "selector/ast.h"
#include "selector/eval_context.h"
#include "selector/selector_node.h"

namespace morvix::selector {

// Where a plan's nodes come from.
enum class DataSourceType : int {
  kTreeWalk = 0,   // none: the syntax tree is evaluated
  kNodeType = 1,   // FindByNodeTypeName(TypeName)
  kAllTagged = 2,  // GetAllTaggedNodes()
  kTag = 3,        // SelectNodesByTag(TagName)
  kFeature = 4,    // SelectNodesByFeature(FeatureType, FeatureName)
};

// "tree-walk", "node-type", "all-tagged", "tag", "feature".
std::string_view DataSourceName(DataSourceType type);

enum class PredicateType : int {
  kInMemory = 0,  // tested on each looked-up node
  kAnyTag = 1,    // «hasTag()»
  kTagName = 2,   // «hasTag('name')»
  kFeature = 3,   // «hasFeature('type', 'name')», except spatial:bbox
  kCompound = 4,  // "and" or "or"
};

struct PredicateClassification {
  PredicateType Classification = PredicateType::kInMemory;
  std::string TagName;
  std::string FeatureType;
  std::string FeatureName;

  bool IsPushable() const {
    return Classification == PredicateType::kAnyTag ||
           Classification == PredicateType::kTagName ||
           Classification == PredicateType::kFeature;
  }
};

struct ExecutionPlan {
  DataSourceType DataSource = DataSourceType::kTreeWalk;
  // The lookup's arguments.
  std::string TypeName;
  std::string TagName;
  std::string FeatureType;
  std::string FeatureName;
  // Predicates to test on each looked-up node, in the order met.
  std::vector<ExpressionPtr> InMemoryPredicates;
  ExpressionPtr OriginalAST;
  // The step's name test: looked-up nodes of another type are dropped
  // ("*" keeps all).
  std::string TargetType;

  bool CanOptimize() const { return DataSource != DataSourceType::kTreeWalk; }
  bool HasInMemoryPredicates() const { return !InMemoryPredicates.empty(); }
};

// The plan for a syntax tree; never fails.
ExecutionPlan BuildPlan(const ExpressionPtr& ast);

PredicateClassification ClassifyPredicate(const Expression& predicate);

// Whether a predicate keeps the same nodes on the plan path as in the walk:
// it calls position() and last() nowhere, and its value is never a number
// (a number would be compared with the node's position in the walk).
bool IsPlanSafePredicate(const Expression& predicate);

// Runs a plan that CanOptimize(): the lookup, then the nodes at or below
// `start` (ancestors climbed through GetParent), of the target type, passing
// the in-memory predicates; in the lookup's order, each node once. Fails
// with "data source query error: %w", "descendant filter error: %w" or
// "predicate evaluation error: %w".
Result<NodeList> ExecutePlan(const ExecutionPlan& plan,
                             RepositoryManager& repos, const NodePtr& start,
                             const VariableMap* variables, Evaluation& run);

}  // namespace morvix::selector

#endif  // MORVIX_SELECTOR_PLAN_H_
