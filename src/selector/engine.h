// The selector engine: parses a selector (through the process-wide cache of
// parsed selectors), plans it and answers it by the route the planner chose
// (a repository lookup, a typed path or the tree walk, see plan.h) from a
// starting node, within the limit of work (see work.h).
#ifndef MORVIX_SELECTOR_ENGINE_H_
#define MORVIX_SELECTOR_ENGINE_H_

#include <cstdint>
#include <memory>
#include <string_view>

#include "cache/cache_service.h"
#include "common/error.h"
#include "selector/ast.h"
#include "selector/eval_context.h"
#include "selector/selector_node.h"
#include "selector/value.h"

namespace morvix::selector {

// The named cache of parsed selectors, keyed by the exact selector text.
inline constexpr std::string_view kSelectorAstCache = "selector-ast";

// One engine serves one selection on one thread.
class Engine {
 public:
  // With the process-wide cache service.
  Engine();
  // With `cache` for parsed selectors and compiled patterns; none when null.
  explicit Engine(cache::CacheService* cache);

  // From now on selectors are answered by the route the planner chooses;
  // without repositories every selector is walked.
  void SetRepositories(std::shared_ptr<RepositoryManager> repos) {
    repos_ = std::move(repos);
  }
  // Sets the limit of work to `limit` units (for tests).
  void SetEvaluationLimit(int64_t limit) { limit_ = limit; }
  // The work of the last run, counted as it went (up to the point where it
  // failed, when it did).
  const WorkDone& LastWork() const { return last_work_; }

  // The selected nodes in the order evaluation produced them, repetitions
  // included. Fails with "parse error: %w", "evaluation error: %w",
  // "invalid result type: expected nodes, got %T", or on the plan path
  // "data source query error: %w", "descendant filter error: %w",
  // "predicate evaluation error: %w". A cycle in the tree and the limit of
  // work passed fail as "evaluation error: %w" on either path.
  Result<NodeList> Execute(const NodePtr& start, std::string_view selector,
                           const VariableMap& variables);
  Result<NodeList> ExecuteAST(const NodePtr& start, const ExpressionPtr& ast,
                              const VariableMap& variables);

 private:
  Result<ExpressionPtr> ParseCached(std::string_view selector) const;
  // The walk route (the tree walk, executeTraditional): the whole syntax
  // tree evaluated from `start`.
  Result<NodeList> ExecuteTraditional(const NodePtr& start,
                                      const ExpressionPtr& ast,
                                      const VariableMap* variables,
                                      Evaluation& run);
  // The engine's own variables overlaid with the caller's.
  const VariableMap* MergeVariables(const VariableMap& caller,
                                    VariableMap& storage) const;

  VariableMap variables_;
  cache::CacheService* cache_;
  std::shared_ptr<RepositoryManager> repos_;
  int64_t limit_ = kEvaluationLimit;
  WorkDone last_work_;
};

}  // namespace morvix::selector

#endif  // MORVIX_SELECTOR_ENGINE_H_
