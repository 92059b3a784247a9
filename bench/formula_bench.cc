// Time per evaluation of parsed formulas, against the same arithmetic done
// directly with Decimal in the same run. Prints "ratio formula_eval <x>":
// the arithmetic formula's time over the direct Decimal time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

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

void EvaluateFormula(benchmark::State& state, const char* text) {
  Fixture f;
  ExpressionPtr tree = *Parse(text);
  for (auto _ : state) {
    Result<Value> v = tree->Evaluate(f.ctx);
    benchmark::DoNotOptimize(v);
  }
}

void BM_FormulaArithmetic(benchmark::State& state) {
  EvaluateFormula(state, kArithmetic);
}
BENCHMARK(BM_FormulaArithmetic);

void BM_FormulaFunctions(benchmark::State& state) {
  EvaluateFormula(state, kFunctions);
}
BENCHMARK(BM_FormulaFunctions);

// The arithmetic formula computed directly on decimals.
void BM_DecimalArithmetic(benchmark::State& state) {
  Decimal a = *Decimal::FromString("1.25"), b = *Decimal::FromString("2.5"),
          c = Decimal::FromInt(3), d = Decimal::FromInt(4),
          e = Decimal::FromInt(8), g = *Decimal::FromString("10.75"),
          h = Decimal::FromInt(2);
  for (auto _ : state) {
    Decimal r = *a.Add(b);
    r = *r.Mul(c);
    r = *r.Sub(*d.Div(e, kDivisionPlaces));
    r = *r.Add(*g.Mul(h));
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DecimalArithmetic);

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Time(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace
}  // namespace morvix::formula

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  morvix::formula::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  double ours = reporter.Time("BM_FormulaArithmetic");
  double base = reporter.Time("BM_DecimalArithmetic");
  if (ours > 0 && base > 0)
    std::printf("ratio formula_eval %.2f\n", ours / base);
  return 0;
}
