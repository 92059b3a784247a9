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

class Expression;
class RepositoryManager;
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

// The work one selection may do before it stops, in units of about the
// cost of evaluating one expression for one node in memory. A read of the
// tree (a node's children, parent, tags or features) may go to the
// database: it costs kReadCost units, and kReadItemCost more for each node,
// tag or feature it returns. Handling a node (listing, testing, copying it)
// costs one unit; texts and decimals cost one unit per kTextUnit bytes or
// digits. The limit is kEvaluationLimit or kEvaluationLimitPerNode units
// for each node of the document, whichever is more: a selection may read
// the whole tree a few times over at any size, and every selection on a
// tree of 100,000 nodes ends within seconds, whether the tree is read from
// the database or preloaded. The node count is read only when the fixed
// part runs out.
inline constexpr int64_t kReadCost = 8;
inline constexpr int64_t kReadItemCost = 8;
inline constexpr int64_t kTextUnit = 64;
inline constexpr int64_t kEvaluationLimit = 25'000'000;
inline constexpr int64_t kEvaluationLimitPerNode = 100;

// The number of nodes a selection's document holds, asked for when the
// fixed part of the limit runs out; nothing when it cannot tell.
using NodeCounter = std::function<std::optional<int64_t>()>;

class Evaluation {
 public:
  // With `count_nodes`, the limit grows to kEvaluationLimitPerNode units
  // per node when `limit` runs out (see kEvaluationLimitPerNode).
  Evaluation(const FunctionTable* functions, cache::CacheService* cache,
             int64_t limit = kEvaluationLimit, NodeCounter count_nodes = {})
      : functions_(functions),
        cache_(cache),
        limit_(limit),
        count_nodes_(std::move(count_nodes)) {}
  Evaluation(const Evaluation&) = delete;
  Evaluation& operator=(const Evaluation&) = delete;

  // The function registered under `name`, or null.
  const Function* FindFunction(std::string_view name) const;
  // The cache service for compiled patterns, or null.
  cache::CacheService* Cache() const { return cache_; }
  // The document's lookups, for paths that the walk may answer from them
  // instead of visiting every node; null when there are none.
  RepositoryManager* Repositories() const { return repos_; }
  void SetRepositories(RepositoryManager* repos) { repos_ = repos; }
  // Patterns already compiled in this run, by their text.
  std::unordered_map<std::string, std::shared_ptr<const re2::RE2>, NameHash,
                     std::equal_to<>>&
  Patterns() {
    return patterns_;
  }

  // The pattern last found or compiled in this run when its text is
  // `pattern`, else null.
  const re2::RE2* LastPattern(std::string_view pattern) const {
    return last_pattern_ != nullptr && pattern == last_pattern_text_
               ? last_pattern_
               : nullptr;
  }
  // `text` must stay valid as long as the pattern is kept (a key of
  // Patterns()).
  void SetLastPattern(std::string_view text, const re2::RE2* re) {
    last_pattern_text_ = text;
    last_pattern_ = re;
  }

  // Counts `count` units of work. Fails with "selector evaluation limit
  // exceeded" once the limit is passed.
  Status Charge(size_t count) {
    used_ += static_cast<int64_t>(count);
    if (used_ <= limit_) [[likely]]
      return {};
    return Exceeded();
  }
  // Counts one read of the tree, before it is made.
  Status ChargeRead() { return Charge(kReadCost); }
  // Counts the nodes, tags or features a read returned.
  Status ChargeItems(size_t items) { return Charge(items * kReadItemCost); }
  // Counts reading `bytes` bytes of text.
  Status ChargeText(size_t bytes) { return Charge(bytes / kTextUnit); }
  // The work counted so far.
  int64_t Used() const { return used_; }

  // The value of a context-free expression kept for the rest of the run,
  // or null. Handing it out again costs its size in nodes.
  const Value* Kept(const Expression* expression) const;
  // Keeps `value` as the value of `expression` for the rest of the run.
  void Keep(const Expression* expression, const Value& value);
  // "cycle in content tree at node <id>", recorded as the run's end.
  Error CycleAt(uint64_t id);
  // The error that ends the run whatever path it took, if any.
  const std::optional<Error>& Fatal() const { return fatal_; }

 private:
  Status Exceeded();

  const FunctionTable* functions_;
  cache::CacheService* cache_;
  RepositoryManager* repos_ = nullptr;
  int64_t limit_;
  // Cleared once asked.
  NodeCounter count_nodes_;
  int64_t used_ = 0;
  std::optional<Error> fatal_;
  std::unordered_map<std::string, std::shared_ptr<const re2::RE2>, NameHash,
                     std::equal_to<>>
      patterns_;
  std::string_view last_pattern_text_;
  const re2::RE2* last_pattern_ = nullptr;
  std::unordered_map<const Expression*, Value> kept_;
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
