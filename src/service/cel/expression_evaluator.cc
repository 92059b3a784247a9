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
    if (auto* env =
            std::any_cast<std::shared_ptr<const Environment>>(&*cached)) {
      return *env;
    }
  }
  auto env = BuildEnvironment(names);
  if (!env) return Fail(Wrap("failed to create CEL environment", env.error()));
  cache_->Set(kCelEnvCache, key, *env);
  return env;
}

Result<std::shared_ptr<const Program>> CelExpressionEvaluator::ProgramFor(
    const std::string& converted, const cel::Environment& env) const {
  if (auto cached = cache_->Get(kCelProgramCache, converted)) {
    if (auto* p = std::any_cast<std::shared_ptr<const Program>>(&*cached)) {
      return *p;
    }
  }
  auto program = Compile(env, converted);
  if (!program) {
    return Fail(Wrap("failed to compile expression '" + converted + "'",
                     program.error()));
  }
  cache_->Set(kCelProgramCache, converted, *program);
  return program;
}

Result<Value> CelExpressionEvaluator::EvaluateExpression(
    std::string_view text, const Variables& vars) const {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  std::string converted = ConvertSpelToCel(text);
  std::shared_ptr<const cel::Environment> env =
      MORVIX_TRY(EnvironmentFor(vars));
  auto program = ProgramFor(converted, *env);
  if (!program) {
    return Fail(Wrap("failed to compile expression '" + converted +
                         "' (converted from '" + std::string(text) + "')",
                     program.error()));
  }
  RecordConverter converter(limits_);
  Activation activation;
  for (const auto& [name, value] : vars) {
    auto converted_value = converter.Convert(value);
    if (!converted_value) {
      return Fail(
          Wrap("failed to evaluate expression", converted_value.error()));
    }
    activation.emplace(name, std::move(*converted_value));
  }
  auto result = (*program)->Evaluate(activation, limits_);
  if (!result)
    return Fail(Wrap("failed to evaluate expression", result.error()));
  return result;
}

Result<Value> ExpressionEvaluator::EvaluateGroovyExpression(
    std::string_view text, const Variables& vars) const {
  if (text.empty()) return Value::Null();
  logging::Debug("Evaluating Groovy expression", "expression", text);
  auto converted = ConvertGroovyToCel(text);
  if (!converted) {
    return Fail(Wrap("failed to convert Groovy to CEL", converted.error()));
  }
  logging::Debug("Converted to CEL expression", "celExpression", *converted);
  CelExpressionEvaluator evaluator(document_, family_, *cache_);
  auto result = evaluator.EvaluateExpression(*converted, Variables(vars));
  if (!result) {
    return Fail(Wrap("error evaluating CEL expression", result.error()));
  }
  logging::Debug("Expression result", "result", DefaultText(*result));
  return result;
}

}  // namespace morvix::service::cel
