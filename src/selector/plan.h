// The planner: chooses the route by which a selector is answered, from its
// syntax tree alone (BuildPlan), and runs the two routes other than the
// walk. The routes, tried in this order:
//
//  lookup      «//name[p]...» and «//descendant-or-self::name[p]...», one
//              step under "//" whose predicates are plan-safe (neither
//              positional nor numeric, IsPlanSafePredicate): one repository
//              lookup (the nodes of the type, or the first predicate
//              «hasTag()», «hasTag('t')» or «hasFeature('type', 'name')»
//              looked up instead), then, in memory, the nodes at or below
//              the start, of the type, passing the other predicates; in the
//              lookup's order, each node once (ExecuteWithPlan). The walk
//              gives the same nodes (from the root; from another node, those
//              of them at or below it).
//  typed path  «//name[p].../rest»: a chain of "/" and "//" under "//"
//              whose first step is a child step naming a type other than "*"
//              with plan-safe predicates: the nodes of the type looked up,
//              and the rest of the path followed from their parents alone,
//              in the walk's order; the same nodes in the same order as the
//              walk, from any starting node (ExecuteTypedPath). It needs a
//              tree that its node source numbers (a preloaded document);
//              without one the selector is walked.
//  walk        everything else: the syntax tree evaluated from the starting
//              node through the node operations (the tree walk,
//              executeTraditional, see evaluator.h).
//
// Without repositories every selector is walked. How the routes read nodes
// (from the database or the loaded labelling cache) is the node source's
// own business, chosen once per selection by the document model.
#ifndef MORVIX_SELECTOR_PLAN_H_
#define MORVIX_SELECTOR_PLAN_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "selector/ast.h"
#include "selector/eval_context.h"
#include "selector/selector_node.h"

namespace morvix::selector {

// How a selector is answered (see above).
enum class Route : int {
  kLookup,
  kTypedPath,
  kWalk,
};

// Where the lookup route's nodes come from.
enum class DataSourceType : int {
  kTreeWalk = 0,   // no lookup: another route (DataSourceTreeWalk)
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
  Route route = Route::kWalk;
  // The lookup route's lookup; kTreeWalk on the other routes.
  DataSourceType DataSource = DataSourceType::kTreeWalk;
  // The lookup's arguments; TypeName is the typed path's type as well.
  std::string TypeName;
  std::string TagName;
  std::string FeatureType;
  std::string FeatureName;
  // The lookup route's predicates to test on each looked-up node, in the
  // order met.
  std::vector<ExpressionPtr> InMemoryPredicates;
  // The whole tree, which holds the parts the plan points to.
  ExpressionPtr OriginalAST;
  // The lookup route's name test: looked-up nodes of another type are
  // dropped ("*" keeps all).
  std::string TargetType;
  // The typed path's chain of "/" and "//" (within OriginalAST) and its
  // first step.
  const BinaryExpression* Path = nullptr;
  const Step* FirstStep = nullptr;

  // Whether the lookup route answers (a data source other than the walk).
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

// The lookup route (executeWithPlan): the lookup, then the nodes at or
// below `start` (ancestors climbed through GetParent), of the target type,
// passing the in-memory predicates; in the lookup's order, each node once.
// Fails with "data source query error: %w", "descendant filter error: %w"
// or "predicate evaluation error: %w".
Result<NodeList> ExecuteWithPlan(const ExecutionPlan& plan,
                                 RepositoryManager& repos,
                                 const NodePtr& start,
                                 const VariableMap* variables,
                                 Evaluation& run);

// The typed path route from `start`: the nodes the walk gives, in its
// order, or nothing when the node source has no numbered tree or cannot
// place the nodes of the type (the walk then answers). Fails as the walk
// fails (the caller wraps the error as the walk's).
Result<std::optional<NodeList>> ExecuteTypedPath(const ExecutionPlan& plan,
                                                 RepositoryManager& repos,
                                                 const NodePtr& start,
                                                 const VariableMap* variables,
                                                 Evaluation& run);

}  // namespace morvix::selector

#endif  // MORVIX_SELECTOR_PLAN_H_
