// Evaluation of taxon expressions: CEL texts and the SpEL-style older form
// (CelExpressionEvaluator, for expression, post and fallback attributes) and
// the Groovy-style older form of external data (ExpressionEvaluator).
// Environments are cached by the set of variable names, compiled programs by
// the converted text, both in the process-wide cache service.
#ifndef MORVIX_SERVICE_CEL_EXPRESSION_EVALUATOR_H_
#define MORVIX_SERVICE_CEL_EXPRESSION_EVALUATOR_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cache/cache_service.h"
#include "common/error.h"
#include "model/document.h"
#include "service/cel/env.h"
#include "service/cel/program.h"
#include "service/cel/records.h"
#include "service/cel/value.h"

namespace morvix::service::cel {

inline constexpr std::string_view kCelEnvCache = "cel-env";
inline constexpr std::string_view kCelProgramCache = "cel-program";

// The variables every environment declares, as dyn.
inline constexpr std::string_view kStandardVariables[] = {
    "dataObject", "attribute", "document", "metadata", "family",    "value",
    "data",       "element",   "context",  "helper",   "confidence"};

// The names sorted by byte value and joined with ","; "" for none.
std::string EnvCacheKey(std::vector<std::string> names);

// An environment declaring the standard variables, `extra_names` (all dyn)
// and the system's functions.
Result<std::shared_ptr<const Environment>> BuildEnvironment(
    const std::vector<std::string>& extra_names);

class CelExpressionEvaluator {
 public:
  explicit CelExpressionEvaluator(
      model::Document* document = nullptr,
      const model::DocumentFamily* family = nullptr,
      cache::CacheService& cache = cache::GetGlobalCacheService())
      : document_(document), family_(family), cache_(&cache) {}

  // The expression's value as a plain value (null for none). A leading "#"
  // is dropped and the SpEL-style form rewritten first. Fails with
  // "failed to create CEL environment: ...", "failed to compile expression
  // '<converted>' (converted from '<text>'): failed to compile expression
  // '<converted>': <issues>" or "failed to evaluate expression: ...".
  Result<Value> EvaluateExpression(std::string_view text,
                                   const Variables& vars) const;

  model::Document* document() const { return document_; }
  const model::DocumentFamily* family() const { return family_; }

  // Evaluation limits for every evaluation of this evaluator.
  void set_limits(const EvalLimits& limits) { limits_ = limits; }

 private:
  Result<std::shared_ptr<const cel::Environment>> EnvironmentFor(
      const Variables& vars) const;
  Result<std::shared_ptr<const Program>> ProgramFor(
      const std::string& converted, const cel::Environment& env) const;

  model::Document* document_;
  const model::DocumentFamily* family_;
  cache::CacheService* cache_;
  EvalLimits limits_;
};

class ExpressionEvaluator {
 public:
  explicit ExpressionEvaluator(
      model::Document* document = nullptr,
      const model::DocumentFamily* family = nullptr,
      cache::CacheService& cache = cache::GetGlobalCacheService())
      : document_(document), family_(family), cache_(&cache) {}

  // An empty text gives null without error. Otherwise the Groovy-style text
  // is rewritten ("failed to convert Groovy to CEL: ...") and evaluated as
  // CelExpressionEvaluator does ("error evaluating CEL expression: ...").
  Result<Value> EvaluateGroovyExpression(std::string_view text,
                                         const Variables& vars) const;

 private:
  model::Document* document_;
  const model::DocumentFamily* family_;
  cache::CacheService* cache_;
};

}  // namespace morvix::service::cel

#endif  // MORVIX_SERVICE_CEL_EXPRESSION_EVALUATOR_H_
