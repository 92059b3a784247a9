// Nanoseconds per evaluation of compiled CEL programs against the same
// expressions evaluated by SQLite from prepared statements with bound
// parameters (the raw baseline, measured in the same run): a comparison, an
// arithmetic expression over variables, a string function, and a macro over
// a 100-element list (against a count over a 100-row in-memory table). The
// run ends with "ratio cel_<name> <ours / baseline>" for each.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "service/cel/expression_evaluator.h"
#include "service/cel/program.h"

namespace morvix::service::cel {
namespace {

// Times compiled CEL programs against prepared SQLite statements that compute the same thing, in
// four pairs. EvaluateCel compiles one of these texts and evaluates it over Variables, while an
// Sqlite object holds a database and one prepared statement that Run steps. Setup on both sides
// stays outside the timed loop. RecordingReporter keeps each measured time by benchmark name, and
// main reads those times after the run to print the ratios.
constexpr const char* kComparison = "value > 100";
constexpr const char* kArithmetic = "price * qty * (1.0 + rate) - discount";
constexpr const char* kString =
    "name.startsWith('INV') && name.contains('-42')";
constexpr const char* kMacro = "list.filter(x, x % 2 == 0).size()";

// The values here are the same ones the SQLite benchmarks bind, so both sides compute equal
// results. Arithmetic gives 19.99 * 3 * 1.2 - 5 = 66.964, and the macro keeps 50 of the numbers 0
// to 99. The string test is false: the name starts with INV but holds "-0042", not "-42", so both
// halves of the && are needed to decide it.
Activation Variables() {
  Activation vars;
  vars["value"] = Value::Int(250);
  vars["price"] = Value::Double(19.99);
  vars["qty"] = Value::Double(3);
  vars["rate"] = Value::Double(0.2);
  vars["discount"] = Value::Double(5);
  vars["name"] = Value::String("INV-2024-0042");
  std::vector<Value> list;
  for (int i = 0; i < 100; ++i) list.push_back(Value::Int(i));
  vars["list"] = Value::List(std::move(list));
  return vars;
}

void EvaluateCel(benchmark::State& state, const char* text) {
  auto env =
      *BuildEnvironment({"price", "qty", "rate", "discount", "name", "list"});
  // Compiled once before the loop, so parsing is not part of the measured time; a text that does
  // not compile ends the run with its error.
  auto program = Compile(*env, text);
  if (!program) throw std::runtime_error(program.error().Text());
  Activation vars = Variables();
  for (auto _ : state) {
    Result<Value> v = (*program)->Evaluate(vars);
    benchmark::DoNotOptimize(v);
  }
}

// A statement of an in-memory SQLite database, stepped once per iteration.
class Sqlite {
 public:
  Sqlite() {
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK) {
      throw std::runtime_error("cannot open SQLite");
    }
    Exec("CREATE TABLE t(v INTEGER)");
    Exec("BEGIN");
    for (int i = 0; i < 100; ++i) {
      Exec("INSERT INTO t VALUES (" + std::to_string(i) + ")");
    }
    Exec("COMMIT");
  }
  ~Sqlite() {
    // The statement must go first: sqlite3_close refuses to close a connection that still has
    // unfinalized statements. Finalizing null does nothing, so an object that never prepared is
    // fine too.
    sqlite3_finalize(stmt_);
    sqlite3_close(db_);
  }

  // The object owns the returned statement and has room for one, so call this once per object.
  // Callers use the pointer just to bind parameters.
  sqlite3_stmt* Prepare(const char* sql) {
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_,
                           nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db_));
    }
    return stmt_;
  }

  // Steps the statement to its one row, reads the result and resets it.
  void Run() {
    if (sqlite3_step(stmt_) != SQLITE_ROW) throw std::runtime_error("no row");
    benchmark::DoNotOptimize(sqlite3_column_int64(stmt_, 0));
    // Reset makes the statement ready to step again but keeps its bindings, which is why callers
    // bind once before the loop.
    sqlite3_reset(stmt_);
  }

 private:
  void Exec(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db_));
    }
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

void BM_CelComparison(benchmark::State& state) {
  EvaluateCel(state, kComparison);
}
void BM_SqliteComparison(benchmark::State& state) {
  Sqlite db;
  sqlite3_stmt* s = db.Prepare("SELECT ?1 > 100");
  sqlite3_bind_int64(s, 1, 250);
  for (auto _ : state) db.Run();
}

void BM_CelArithmetic(benchmark::State& state) {
  EvaluateCel(state, kArithmetic);
}
void BM_SqliteArithmetic(benchmark::State& state) {
  Sqlite db;
  sqlite3_stmt* s = db.Prepare("SELECT ?1 * ?2 * (1.0 + ?3) - ?4");
  sqlite3_bind_double(s, 1, 19.99);
  sqlite3_bind_double(s, 2, 3);
  sqlite3_bind_double(s, 3, 0.2);
  sqlite3_bind_double(s, 4, 5);
  for (auto _ : state) db.Run();
}

void BM_CelString(benchmark::State& state) { EvaluateCel(state, kString); }
void BM_SqliteString(benchmark::State& state) {
  Sqlite db;
  sqlite3_stmt* s =
      db.Prepare("SELECT substr(?1, 1, 3) = 'INV' AND instr(?1, '-42') > 0");
  // SQLITE_STATIC lets SQLite read the literal in place, as it lives as long as the program.
  sqlite3_bind_text(s, 1, "INV-2024-0042", -1, SQLITE_STATIC);
  for (auto _ : state) db.Run();
}

void BM_CelMacro(benchmark::State& state) { EvaluateCel(state, kMacro); }
void BM_SqliteMacro(benchmark::State& state) {
  Sqlite db;
  db.Prepare("SELECT count(*) FROM t WHERE v % 2 = 0");
  for (auto _ : state) db.Run();
}

BENCHMARK(BM_CelComparison);
BENCHMARK(BM_SqliteComparison);
BENCHMARK(BM_CelArithmetic);
BENCHMARK(BM_SqliteArithmetic);
BENCHMARK(BM_CelString);
BENCHMARK(BM_SqliteString);
BENCHMARK(BM_CelMacro);
BENCHMARK(BM_SqliteMacro);

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Aggregate rows such as mean or median are left out. With repetitions, a later run
      // overwrites the earlier time under the same name.
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Time(const std::string& name) const {
    auto it = times_.find(name);
    // Zero means not measured, for example when a filter left the benchmark out; main then prints
    // no ratio for that pair.
    return it == times_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace
}  // namespace morvix::service::cel

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  morvix::service::cel::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const char* name : {"Comparison", "Arithmetic", "String", "Macro"}) {
    // The names are rebuilt from the function names registered above, so a renamed benchmark loses
    // its ratio line. Times of 150 and 100 print 1.50; below 1 means CEL was faster.
    double ours = reporter.Time(std::string("BM_Cel") + name);
    double base = reporter.Time(std::string("BM_Sqlite") + name);
    if (ours > 0 && base > 0) {
      std::printf("ratio cel_%s %.2f\n", name, ours / base);
    }
  }
  return 0;
}
