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
  ExecutionPlan plan = BuildPlan(ast);
  if (!repos_ || !plan.CanOptimize()) {
    return ExecuteTraditional(start, ast, variables);
  }
  VariableMap storage;
  Evaluation run(cache_, limit_);
  Result<NodeList> nodes;
  {
    ChargedReads charged(repos_.get(), run);
    nodes = ExecutePlan(plan, *repos_, start,
                        MergeVariables(variables, storage), run);
  }
  if (nodes) {
    if (Status handed = ChargeResult(run, *nodes); !handed) {
      nodes = Fail(handed.error());
    }
  }
  last_work_ = run.Done();
  if (!nodes && run.Fatal()) {
    return Fail(Wrap("evaluation error", *run.Fatal()));
  }
  return nodes;
}

Result<NodeList> Engine::ExecuteTraditional(const NodePtr& start,
                                            const ExpressionPtr& ast,
                                            const VariableMap& variables) {
  VariableMap storage;
  Evaluation run(cache_, limit_);
  run.SetRepositories(repos_.get());
  const NodeList top{start};
  const EvalContext ctx{.CurrentNode = start,
                        .ContextNodes = &top,
                        .Position = 1,
                        .Size = 1,
                        .Variables = MergeVariables(variables, storage),
                        .Run = &run};
  Result<Value> value = [&] {
    ChargedReads charged(repos_.get(), run);
    return Evaluate(ctx, *ast);
  }();
  last_work_ = run.Done();
  if (!value) {
    return Fail(
        Wrap("evaluation error", run.Fatal() ? *run.Fatal() : value.error()));
  }
  NodeList nodes;
  if (auto* list = std::get_if<NodeList>(&*value)) {
    nodes = std::move(*list);
  } else if (auto* node = std::get_if<NodePtr>(&*value)) {
    nodes = NodeList{std::move(*node)};
  } else {
    return Fail("invalid result type: expected nodes, got " +
                TypeName(*value));
  }
  Status handed = ChargeResult(run, nodes);
  last_work_ = run.Done();
  if (!handed) return Fail(Wrap("evaluation error", handed.error()));
  return nodes;
}

}  // namespace morvix::selector
