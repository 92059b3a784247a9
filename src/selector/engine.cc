#include "selector/engine.h"

#include <any>

#include "selector/evaluator.h"
#include "selector/parser.h"
#include "selector/plan.h"

namespace morvix::selector {
namespace {

// Has the node source count its reads of storage against a run for as long
// as the run lasts.
class ChargedReads {
 public:
  ChargedReads(RepositoryManager* repos, Evaluation& run) : repos_(repos) {
    if (repos_ != nullptr) repos_->ChargeReadsTo(&run);
  }
  ~ChargedReads() {
    if (repos_ != nullptr) repos_->ChargeReadsTo(nullptr);
  }
  ChargedReads(const ChargedReads&) = delete;
  ChargedReads& operator=(const ChargedReads&) = delete;

 private:
  RepositoryManager* repos_;
};

// The error of a walk that failed with `error`: "evaluation error: %w",
// around the error that ended the run for good if there is one.
Error WalkError(const Evaluation& run, const Error& error) {
  return Wrap("evaluation error", run.Fatal() ? *run.Fatal() : error);
}

// Counts handing the result's nodes to the caller, who puts them in
// document order and makes its own nodes of them: a selection of millions of
// nodes takes seconds after the engine is done.
Status ChargeResult(Evaluation& run, const NodeList& nodes) {
  return run.Charge(Work::kResultNode, nodes.size());
}

}  // namespace

Engine::Engine() : Engine(&cache::GetGlobalCacheService()) {}

Engine::Engine(cache::CacheService* cache) : cache_(cache) {}

Result<ExpressionPtr> Engine::ParseCached(std::string_view selector) const {
  if (cache_ != nullptr) {
    if (std::optional<std::any> hit =
            cache_->Get(kSelectorAstCache, selector)) {
      if (const auto* tree = std::any_cast<ExpressionPtr>(&*hit);
          tree != nullptr && *tree) {
        return *tree;
      }
    }
  }
  ExpressionPtr tree = MORVIX_TRY(Parse(selector));
  if (cache_ != nullptr)
    cache_->Set(kSelectorAstCache, selector, std::any(tree));
  return tree;
}

const VariableMap* Engine::MergeVariables(const VariableMap& caller,
                                          VariableMap& storage) const {
  if (variables_.empty()) return &caller;
  storage = variables_;
  for (const auto& [name, value] : caller) storage[name] = value;
  return &storage;
}

Result<NodeList> Engine::Execute(const NodePtr& start,
                                 std::string_view selector,
                                 const VariableMap& variables) {
  last_work_ = {};
  Result<ExpressionPtr> ast = ParseCached(selector);
  if (!ast) return Fail(Wrap("parse error", ast.error()));
  return ExecuteAST(start, *ast, variables);
}

Result<NodeList> Engine::ExecuteAST(const NodePtr& start,
                                    const ExpressionPtr& ast,
                                    const VariableMap& variables) {
  if (!start) return Fail("evaluation error: no starting node");
  if (!ast) return Fail("parse error: no syntax tree");
  last_work_ = {};
  const ExecutionPlan plan = BuildPlan(ast);
  VariableMap storage;
  const VariableMap* merged = MergeVariables(variables, storage);
  Evaluation run(cache_, limit_);
  Result<NodeList> nodes = [&]() -> Result<NodeList> {
    ChargedReads charged(repos_.get(), run);
    // The route: see plan.h.
    switch (repos_ ? plan.route : Route::kWalk) {
      case Route::kLookup: {
        Result<NodeList> found =
            ExecuteWithPlan(plan, *repos_, start, merged, run);
        if (!found && run.Fatal()) {
          return Fail(Wrap("evaluation error", *run.Fatal()));
        }
        return found;
      }
      case Route::kTypedPath: {
        Result<std::optional<NodeList>> found =
            ExecuteTypedPath(plan, *repos_, start, merged, run);
        if (!found) return Fail(WalkError(run, found.error()));
        if (found->has_value()) return std::move(**found);
        break;  // no numbered tree: walked
      }
      case Route::kWalk:
        break;
    }
    return ExecuteTraditional(start, ast, merged, run);
  }();
  if (nodes) {
    if (Status handed = ChargeResult(run, *nodes); !handed) {
      nodes = Fail(Wrap("evaluation error", handed.error()));
    }
  }
  last_work_ = run.Done();
  return nodes;
}

Result<NodeList> Engine::ExecuteTraditional(const NodePtr& start,
                                            const ExpressionPtr& ast,
                                            const VariableMap* variables,
                                            Evaluation& run) {
  const NodeList top{start};
  const EvalContext ctx{.CurrentNode = start,
                        .ContextNodes = &top,
                        .Position = 1,
                        .Size = 1,
                        .Variables = variables,
                        .Run = &run};
  Result<Value> value = Evaluate(ctx, *ast);
  if (!value) return Fail(WalkError(run, value.error()));
  if (auto* list = std::get_if<NodeList>(&*value)) return std::move(*list);
  if (auto* node = std::get_if<NodePtr>(&*value)) {
    return NodeList{std::move(*node)};
  }
  return Fail("invalid result type: expected nodes, got " + TypeName(*value));
}

}  // namespace morvix::selector
