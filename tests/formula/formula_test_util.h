// Helpers that parse and evaluate formula texts with the built-in functions
// and a fixed clock.
#ifndef MORVIX_TESTS_FORMULA_FORMULA_TEST_UTIL_H_
#define MORVIX_TESTS_FORMULA_FORMULA_TEST_UTIL_H_

#include <string>
#include <string_view>

#include "common/clock.h"
#include "formula/expression.h"
#include "formula/functions.h"
#include "formula/parse_cache.h"

namespace morvix::formula::testkit {

class Evaluator {
 public:
  Evaluator() {
    RegisterBuiltinFunctions(registry_);
    ctx_.function_registry = &registry_;
    ctx_.date_reference.clock = &clock_;
    ctx_.date_reference.zone = dates::Zone::Utc();
    // Wednesday 6 March 2024, 10:15:30 UTC.
    clock_.Set(TimePoint(std::chrono::seconds(1709720130)));
  }

  Result<Value> Eval(std::string_view text) const {
    ExpressionPtr tree = MORVIX_TRY(Parse(text));
    return tree->Evaluate(ctx_);
  }

  // The value's default text form, or "error: <text>".
  std::string Text(std::string_view text) const {
    Result<Value> v = Eval(text);
    if (!v) return "error: " + v.error().Text();
    return v->String();
  }

  EvaluationContext& Context() { return ctx_; }
  ManualClock& Clock() { return clock_; }

 private:
  StandardFunctionRegistry registry_;
  ManualClock clock_;
  EvaluationContext ctx_;
};

struct TextCase {
  std::string_view formula;
  std::string_view expected;
};

}  // namespace morvix::formula::testkit

#endif  // MORVIX_TESTS_FORMULA_FORMULA_TEST_UTIL_H_
