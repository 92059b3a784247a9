// What one evaluation step sees (EvalContext), and the state that all steps
// of one selection share (Evaluation): the cache of compiled patterns, the work done against the run's limit and the error
// that ended the run for good (a cycle in the tree, the limit passed).
#ifndef MORVIX_SELECTOR_EVAL_CONTEXT_H_
#define MORVIX_SELECTOR_EVAL_CONTEXT_H_

#include <algorithm>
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
#include "selector/work.h"

namespace re2 {
class RE2;
}

namespace morvix::selector {

class Expression;
struct EvalContext;

struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const {
    return std::hash<std::string_view>()(s);
  }
};
class Evaluation {
 public:
  // Work costs `costs` units of each kind, and the run stops once it has
  // done more than `limit` units.
  explicit Evaluation(cache::CacheService* cache,
                      int64_t limit = kEvaluationLimit,
                      const WorkCosts& costs = kWorkCosts)
      : cache_(cache), limit_(limit), costs_(costs) {}
  Evaluation(const Evaluation&) = delete;
  Evaluation& operator=(const Evaluation&) = delete;

  // The cache service for compiled patterns, or null.
  cache::CacheService* Cache() const { return cache_; }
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

  // Counts `count` pieces of work of kind `kind`. Fails with "selector
  // evaluation limit exceeded" once the limit is passed.
  Status Charge(Work kind, size_t count = 1) {
    const size_t k = static_cast<size_t>(kind);
    done_.count[k] += static_cast<int64_t>(count);
    done_.units += static_cast<int64_t>(count) * costs_[k];
    if (done_.units <= limit_) [[likely]]
      return {};
    return Exceeded();
  }
  // The work counted so far.
  const WorkDone& Done() const { return done_; }
  // Fails as Charge does once a list would hold more than kMaxListNodes
  // nodes with `more` added to its `size`.
  Status Hold(size_t size, size_t more) {
    if (more <= kMaxListNodes - std::min(size, kMaxListNodes)) [[likely]]
      return {};
    return Exceeded();
  }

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

  cache::CacheService* cache_;
  int64_t limit_;
  const WorkCosts costs_;
  WorkDone done_;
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
