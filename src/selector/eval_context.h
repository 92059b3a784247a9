// What one evaluation step sees (EvalContext), and the state that all steps
// of one selection share (Evaluation): the built-in functions, the cache of
// compiled patterns, the budget of visited nodes and the error that ended
// the run for good (a cycle in the tree, the budget spent).
#ifndef MORVIX_SELECTOR_EVAL_CONTEXT_H_
#define MORVIX_SELECTOR_EVAL_CONTEXT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cache/cache_service.h"
#include "common/error.h"
#include "selector/value.h"

namespace re2 {
class RE2;
}

namespace morvix::selector {

struct EvalContext;

// A built-in function: the caller's context and the argument values, in
// the order written, to a value or an error.
using Function =
    std::function<Result<Value>(const EvalContext&, const std::vector<Value>&)>;

struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const {
    return std::hash<std::string_view>()(s);
  }
};
using FunctionTable =
    std::unordered_map<std::string, Function, NameHash, std::equal_to<>>;

// Visited nodes and result entries one selection may count before it stops.
inline constexpr int64_t kEvaluationLimit = 50'000'000;

class Evaluation {
 public:
  Evaluation(const FunctionTable* functions, cache::CacheService* cache,
             int64_t limit = kEvaluationLimit)
      : functions_(functions), cache_(cache), limit_(limit) {}
  Evaluation(const Evaluation&) = delete;
  Evaluation& operator=(const Evaluation&) = delete;

  // The function registered under `name`, or null.
  const Function* FindFunction(std::string_view name) const;
  // The cache service for compiled patterns, or null.
  cache::CacheService* Cache() const { return cache_; }
  // Patterns already compiled in this run, by their text.
  std::unordered_map<std::string, std::shared_ptr<const re2::RE2>, NameHash,
                     std::equal_to<>>&
  Patterns() {
    return patterns_;
  }

  // Counts `count` visited nodes or result entries. Fails with "selector
  // evaluation limit exceeded" once the limit is passed.
  Status Charge(size_t count);
  // "cycle in content tree at node <id>", recorded as the run's end.
  Error CycleAt(uint64_t id);
  // The error that ends the run whatever path it took, if any.
  const std::optional<Error>& Fatal() const { return fatal_; }

 private:
  const FunctionTable* functions_;
  cache::CacheService* cache_;
  int64_t limit_;
  int64_t used_ = 0;
  std::optional<Error> fatal_;
  std::unordered_map<std::string, std::shared_ptr<const re2::RE2>, NameHash,
                     std::equal_to<>>
      patterns_;
};

// One evaluation step. Contexts are made for a step and never changed.
struct EvalContext {
  // The node against which the expression is evaluated.
  NodePtr CurrentNode;
  // The list the current node belongs to; null for the current node alone.
  const NodeList* ContextNodes = nullptr;
  // 1-based place in the list where a step sets it, else 0.
  int64_t Position = 0;
  // Length of the list Position counts in, else 0.
  int64_t Size = 0;
  const VariableMap* Variables = nullptr;
  Evaluation* Run = nullptr;

  // A context for another node, with the same variables and run.
  EvalContext With(NodePtr node, const NodeList* list = nullptr,
                   int64_t position = 0, int64_t size = 0) const {
    return EvalContext{std::move(node), list, position, size, Variables, Run};
  }
};

}  // namespace morvix::selector

#endif  // MORVIX_SELECTOR_EVAL_CONTEXT_H_
