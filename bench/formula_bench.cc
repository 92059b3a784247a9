// Time per evaluation of a parsed formula, against the same arithmetic done
// directly with Decimal in the same run.
//
// Both sides start from numbers already read: the formula is parsed once,
// as the parse cache would hand it to every evaluation, and the baseline
// reads its decimals once. Each iteration then does the same six correctly
// rounded operations, and both results are checked to be equal before any
// timing. Every benchmark runs several repetitions, interleaved in random
// order; the ratio is taken from the medians of wall time:
// "ratio formula_eval <ours / baseline>". A formula of built-in functions
// is timed as well, without a baseline.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/decimal.h"
#include "formula/functions.h"
#include "formula/parse_cache.h"

namespace morvix::formula {
namespace {

constexpr const char* kArithmetic = "(1.25 + 2.5) * 3 - 4 / 8 + 10.75 * 2";
constexpr const char* kFunctions =
    "round(sum(1.5, 2.25, 3) * 2) + max(1, 2, 3) + "
    "length(concat(\"ab\", \"cd\")) + decimalPlaces(2.567, 2, \"HALF_UP\") + "
    "if(contains(\"Invoice 42\", \"42\"), 1, 0)";

struct Fixture {
  Fixture() {
    RegisterBuiltinFunctions(registry);
    ctx.function_registry = &registry;
  }
  StandardFunctionRegistry registry;
  EvaluationContext ctx;
};

// The literals of kArithmetic, read once.
struct Operands {
  Decimal a = *Decimal::FromString("1.25");
  Decimal b = *Decimal::FromString("2.5");
  Decimal c = Decimal::FromInt(3);
  Decimal d = Decimal::FromInt(4);
  Decimal e = Decimal::FromInt(8);
  Decimal g = *Decimal::FromString("10.75");
  Decimal h = Decimal::FromInt(2);
};

// kArithmetic computed on decimals, each step checked as the evaluator
// checks its own.
Result<Decimal> ArithmeticOnDecimals(const Operands& o) {
  Decimal sum = MORVIX_TRY(o.a.Add(o.b));
  Decimal product = MORVIX_TRY(sum.Mul(o.c));
  Decimal quotient = MORVIX_TRY(o.d.Div(o.e, kDivisionPlaces));
  Decimal difference = MORVIX_TRY(product.Sub(quotient));
  Decimal second = MORVIX_TRY(o.g.Mul(o.h));
  return difference.Add(second);
}

void EvaluateFormula(benchmark::State& state, const char* text) {
  Fixture f;
  Result<ExpressionPtr> tree = Parse(text);
  if (!tree) {
    state.SkipWithError(tree.error().Text().c_str());
    return;
  }
  for (auto _ : state) {
    Result<Value> v = (*tree)->Evaluate(f.ctx);
    benchmark::DoNotOptimize(v);
  }
}

void BM_FormulaArithmetic(benchmark::State& state) {
  EvaluateFormula(state, kArithmetic);
}

void BM_DecimalArithmetic(benchmark::State& state) {
  Operands o;
  for (auto _ : state) {
    Result<Decimal> r = ArithmeticOnDecimals(o);
    benchmark::DoNotOptimize(r);
  }
}

void BM_FormulaFunctions(benchmark::State& state) {
  EvaluateFormula(state, kFunctions);
}

// Both sides must compute the same number, or the ratio means nothing.
bool SameResults() {
  Fixture f;
  Result<Value> ours = (*Parse(kArithmetic))->Evaluate(f.ctx);
  Result<Decimal> base = ArithmeticOnDecimals(Operands());
  if (!ours || !base || ours->Kind() != ValueKind::kDecimal ||
      ours->AsDecimal().ToString() != base->ToString()) {
    std::fprintf(stderr, "formula and baseline disagree: %s / %s\n",
                 ours ? ours->String().c_str() : ours.error().Text().c_str(),
                 base ? base->ToString().c_str() : base.error().Text().c_str());
    return false;
  }
  return true;
}

// Keeps the median wall time per iteration of each benchmark.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians_[run.run_name.str()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Median(const std::string& name) const {
    auto it = medians_.find(name);
    return it == medians_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace
}  // namespace morvix::formula

int main(int argc, char** argv) {
  namespace f = morvix::formula;
  if (!f::SameResults()) return 1;
  // Defaults that the command line may override.
  std::vector<char*> args = {argv[0]};
  char repetitions[] = "--benchmark_repetitions=10";
  char interleaving[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  args.insert(args.end(), {repetitions, interleaving, aggregates});
  args.insert(args.end(), argv + 1, argv + argc);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RegisterBenchmark("BM_FormulaArithmetic", f::BM_FormulaArithmetic);
  benchmark::RegisterBenchmark("BM_DecimalArithmetic", f::BM_DecimalArithmetic);
  benchmark::RegisterBenchmark("BM_FormulaFunctions", f::BM_FormulaFunctions);
  f::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  double ours = reporter.Median("BM_FormulaArithmetic");
  double base = reporter.Median("BM_DecimalArithmetic");
  if (ours > 0 && base > 0)
    std::printf("ratio formula_eval %.2f\n", ours / base);
  return 0;
}
