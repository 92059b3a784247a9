/*
 * Turns an expression text and a set of variables into a value. The older forms are first
 * rewritten to CEL; then an environment and a program are taken from the cache or built and
 * stored, the variables are converted, and the program runs within the limits. The Groovy entry
 * point only adds its own rewriting and then hands over to CelExpressionEvaluator, so both forms
 * share the same caches.
 */
#include "service/cel/expression_evaluator.h"

#include <algorithm>
#include <any>
#include <nlohmann/json.hpp>

#include "logging/logger.h"
#include "service/cel/custom_functions.h"
#include "service/cel/legacy_forms.h"
#include "service/cel/text_form.h"

namespace morvix::service::cel {

std::string EnvCacheKey(std::vector<std::string> names) {
  // Sorting makes the key independent of the order of the names: {"b", "a"} and {"a", "b"} both
  // give "a,b".
  std::sort(names.begin(), names.end());
  std::string key;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) key += ',';
    key += names[i];
  }
  return key;
}

Result<std::shared_ptr<const Environment>> BuildEnvironment(
    const std::vector<std::string>& extra_names) {
  auto env = std::make_shared<Environment>();
  for (std::string_view name : kStandardVariables) {
    env->DeclareVariable(std::string(name));
  }
  // An extra name that repeats a standard variable merely declares it as dyn again.
  for (const std::string& name : extra_names) env->DeclareVariable(name);
  MORVIX_TRY(DeclareCustomFunctions(*env));
  return std::shared_ptr<const Environment>(std::move(env));
}

Result<std::shared_ptr<const Environment>>
CelExpressionEvaluator::EnvironmentFor(const Variables& vars) const {
  std::vector<std::string> names;
  names.reserve(vars.size());
  for (const auto& [name, value] : vars) names.push_back(name);
  std::string key = EnvCacheKey(names);
  if (auto cached = cache_->Get(kCelEnvCache, key)) {
    // The cast matches only the exact stored type and gives null for any other, in which case the
    // environment is built anew.
    if (auto* env =
            std::any_cast<std::shared_ptr<const Environment>>(&*cached)) {
      return *env;
    }
  }
  // The pointer to const in this type matters: the value goes into the cache as declared here, and
  // the cast above looks for exactly that.
  std::shared_ptr<const Environment> env = MORVIX_TRY_WRAP(
      BuildEnvironment(names), "failed to create CEL environment");
  cache_->Set(kCelEnvCache, key, env);
  return env;
}

Result<std::shared_ptr<const Program>> CelExpressionEvaluator::ProgramFor(
    const std::string& converted, const cel::Environment& env) const {
  if (auto cached = cache_->Get(kCelProgramCache, converted)) {
    if (auto* p = std::any_cast<std::shared_ptr<const Program>>(&*cached)) {
      return *p;
    }
  }
  std::shared_ptr<const Program> program =
      MORVIX_TRY_WRAP(Compile(env, converted),
                      "failed to compile expression '" + converted + "'");
  // Reached only after a successful compile, so a failing text is compiled again on each call.
  cache_->Set(kCelProgramCache, converted, program);
  return program;
}

Result<Value> CelExpressionEvaluator::EvaluateExpression(
    std::string_view text, const Variables& vars) const {
  // Drops one "#" only; a second would stay in the text.
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  std::string converted = ConvertSpelToCel(text);
  std::shared_ptr<const cel::Environment> env =
      MORVIX_TRY(EnvironmentFor(vars));
  std::shared_ptr<const Program> program =
      MORVIX_TRY_WRAP(ProgramFor(converted, *env),
                      "failed to compile expression '" + converted +
                          "' (converted from '" + std::string(text) + "')");
  // One converter, given the evaluator's limits, serves all variables of this call.
  RecordConverter converter(limits_);
  Activation activation;
  // Every variable is converted, whether the expression uses it or not, so one that cannot be
  // converted fails the whole evaluation.
  for (const auto& [name, value] : vars) {
    activation.emplace(name, MORVIX_TRY_WRAP(converter.Convert(value),
                                             "failed to evaluate expression"));
  }
  return WrapError(program->Evaluate(activation, limits_),
                   "failed to evaluate expression");
}

Result<Value> ExpressionEvaluator::EvaluateGroovyExpression(
    std::string_view text, const Variables& vars) const {
  if (text.empty()) return Value::Null();
  logging::Debug("Evaluating Groovy expression", "expression", text);
  const std::string converted = MORVIX_TRY_WRAP(
      ConvertGroovyToCel(text), "failed to convert Groovy to CEL");
  logging::Debug("Converted to CEL expression", "celExpression", converted);
  // Built afresh for each call, so it runs with the default limits.
  CelExpressionEvaluator evaluator(document_, family_, *cache_);
  Value result =
      MORVIX_TRY_WRAP(evaluator.EvaluateExpression(converted, Variables(vars)),
                      "error evaluating CEL expression");
  logging::Debug("Expression result", "result", DefaultText(result));
  return result;
}

}  // namespace morvix::service::cel
