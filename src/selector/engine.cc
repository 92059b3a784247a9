#include "selector/engine.h"

#include <any>

#include "selector/evaluator.h"
#include "selector/functions.h"
#include "selector/parser.h"
#include "selector/plan.h"

namespace morvix::selector {

Engine::Engine() : Engine(&cache::GetGlobalCacheService()) {}

Engine::Engine(cache::CacheService* cache) : cache_(cache) {
  RegisterBuiltinFunctions(functions_);
}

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
  Result<ExpressionPtr> ast = ParseCached(selector);
  if (!ast) return Fail(Wrap("parse error", ast.error()));
  return ExecuteAST(start, *ast, variables);
}

Result<NodeList> Engine::ExecuteAST(const NodePtr& start,
                                    const ExpressionPtr& ast,
                                    const VariableMap& variables) {
  if (!start) return Fail("evaluation error: no starting node");
  if (!ast) return Fail("parse error: no syntax tree");
  ExecutionPlan plan = BuildPlan(ast);
  if (!repos_ || !plan.CanOptimize()) {
    return ExecuteTraditional(start, ast, variables);
  }
  VariableMap storage;
  Evaluation run(&functions_, cache_, limit_, CountNodes());
  Result<NodeList> nodes = ExecutePlan(plan, *repos_, start,
                                       MergeVariables(variables, storage), run);
  if (!nodes && run.Fatal()) {
    return Fail(Wrap("evaluation error", *run.Fatal()));
  }
  return nodes;
}

NodeCounter Engine::CountNodes() const {
  if (fixed_limit_ || !repos_) return {};
  return [repos = repos_] { return repos->CountNodes(); };
}

Result<NodeList> Engine::ExecuteTraditional(const NodePtr& start,
                                            const ExpressionPtr& ast,
                                            const VariableMap& variables) {
  VariableMap storage;
  Evaluation run(&functions_, cache_, limit_, CountNodes());
  run.SetRepositories(repos_.get());
  const NodeList top{start};
  const EvalContext ctx{.CurrentNode = start,
                        .ContextNodes = &top,
                        .Position = 1,
                        .Size = 1,
                        .Variables = MergeVariables(variables, storage),
                        .Run = &run};
  Result<Value> value = Evaluate(ctx, *ast);
  if (!value) {
    return Fail(
        Wrap("evaluation error", run.Fatal() ? *run.Fatal() : value.error()));
  }
  if (auto* list = std::get_if<NodeList>(&*value)) return std::move(*list);
  if (auto* node = std::get_if<NodePtr>(&*value)) {
    return NodeList{std::move(*node)};
  }
  return Fail("invalid result type: expected nodes, got " + TypeName(*value));
}

}  // namespace morvix::selector
