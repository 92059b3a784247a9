// Opening, closing and saving a 100,000-node document through the C
// interface against raw SQLite doing the same work in the same run. See
// README.md ("Performance") for what each baseline does.
#include "bench_support.h"

namespace bench {
namespace {

// A new name for a working copy of a baseline, as the library makes one.
std::string CopyName(int n) {
  return WorkDir() + "/raw_copy_" + std::to_string(n) + ".mrvx";
}

// The root node with its type and text, as the library reads it at open.
void ReadRoot(sqlite3* db) {
  sqlite3_stmt* st = Prepare(
      db,
      "SELECT n.id, n.parent_id, n.content_node_type_id, n.idx, "
      "n.confidence_score, n.virtual, t.name, p.content "
      "FROM mrvx_content_nodes n "
      "JOIN mrvx_content_node_types t ON t.id = n.content_node_type_id "
      "LEFT JOIN mrvx_content_node_parts p ON p.content_node_id = n.id "
      "WHERE n.parent_id IS NULL ORDER BY n.idx, n.id, p.pos LIMIT 1");
  CheckSqlite(sqlite3_step(st), db, "root");
  benchmark::DoNotOptimize(sqlite3_column_int64(st, 0));
  sqlite3_finalize(st);
}

// Copy, open and root read: a detached open in raw SQLite.
sqlite3* OpenCopy(const std::string& source, const std::string& copy) {
  CopyFile(source, copy);
  sqlite3* db = OpenPrivate(copy);
  ReadRoot(db);
  return db;
}

void BM_Open_Capi(benchmark::State& state) {
  const std::string path = InputCopy(TreeFile(), "open");
  for (auto _ : state) {
    const uint64_t doc = OpenDocument(path.c_str(), 1, 0, 0);
    state.PauseTiming();
    Check(doc != 0, "OpenDocument");
    CloseDocument(doc);
    state.ResumeTiming();
  }
}

void BM_Open_Sqlite(benchmark::State& state) {
  const std::string path = InputCopy(TreeFile(), "open_sqlite");
  int n = 0;
  for (auto _ : state) {
    const std::string copy = CopyName(n++);
    sqlite3* db = OpenCopy(path, copy);
    state.PauseTiming();
    sqlite3_close(db);
    ::unlink(copy.c_str());
    state.ResumeTiming();
  }
}

void BM_Close_Capi(benchmark::State& state) {
  const std::string path = InputCopy(TreeFile(), "close");
  for (auto _ : state) {
    state.PauseTiming();
    const uint64_t doc = OpenDocument(path.c_str(), 1, 0, 0);
    Check(doc != 0, "OpenDocument");
    state.ResumeTiming();
    Check(CloseDocument(doc) == 0, "CloseDocument");
  }
}

void BM_Close_Sqlite(benchmark::State& state) {
  const std::string path = InputCopy(TreeFile(), "close_sqlite");
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string copy = CopyName(n++);
    sqlite3* db = OpenCopy(path, copy);
    state.ResumeTiming();
    sqlite3_close(db);
    ::unlink(copy.c_str());
  }
}

void BM_Save_Capi(benchmark::State& state) {
  const std::string path = InputCopy(TreeFile(), "save");
  const std::string target = WorkDir() + "/saved.mrvx";
  for (auto _ : state) {
    state.PauseTiming();
    const uint64_t doc = OpenDocument(path.c_str(), 1, 0, 0);
    Check(doc != 0, "OpenDocument");
    fs::remove(target);
    state.ResumeTiming();
    Check(SaveDocument(doc, target.c_str()) == 0, "SaveDocument");
    state.PauseTiming();
    CloseDocument(doc);
    state.ResumeTiming();
  }
}

// VACUUM INTO a new file, then fsync of that file.
void BM_Save_Sqlite(benchmark::State& state) {
  const std::string path = InputCopy(TreeFile(), "save_sqlite");
  const std::string target = WorkDir() + "/saved_sqlite.mrvx";
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string copy = CopyName(n++);
    sqlite3* db = OpenCopy(path, copy);
    fs::remove(target);
    sqlite3_stmt* vacuum = Prepare(db, "VACUUM INTO ?");
    sqlite3_bind_text(vacuum, 1, target.c_str(), -1, SQLITE_STATIC);
    state.ResumeTiming();
    CheckSqlite(sqlite3_step(vacuum), db, "VACUUM INTO");
    sqlite3_finalize(vacuum);
    FsyncFile(target);
    state.PauseTiming();
    sqlite3_close(db);
    ::unlink(copy.c_str());
    state.ResumeTiming();
  }
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  // Fixed iteration counts: most of each iteration is untimed set-up.
  BENCHMARK(BM_Open_Capi)->Unit(benchmark::kMillisecond)->Iterations(40);
  BENCHMARK(BM_Open_Sqlite)->Unit(benchmark::kMillisecond)->Iterations(40);
  BENCHMARK(BM_Close_Capi)->Unit(benchmark::kMillisecond)->Iterations(40);
  BENCHMARK(BM_Close_Sqlite)->Unit(benchmark::kMillisecond)->Iterations(40);
  BENCHMARK(BM_Save_Capi)->Unit(benchmark::kMillisecond)->Iterations(10);
  BENCHMARK(BM_Save_Sqlite)->Unit(benchmark::kMillisecond)->Iterations(10);
  const int status = RunAndCompare(
      argc, argv, 7,
      {
          {"open", "BM_Open_Capi", "BM_Open_Sqlite"},
          {"close", "BM_Close_Capi", "BM_Close_Sqlite"},
          {"save", "BM_Save_Capi", "BM_Save_Sqlite"},
      });
  RemoveWorkDir();
  return status;
}
