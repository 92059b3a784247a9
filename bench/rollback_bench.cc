// The host's rollbacks through the C interface against raw SQLite doing the
// same work in the same run: 100,000 rounds of BeginTransaction,
// SetNodeContent and RollbackTransaction on an in-memory document of 50
// lines, with the memory the process holds before and after them; cycles of
// a line added, written in a rolled-back transaction and deleted; and the
// first read through handles taken before the rounds. See README.md
// ("Rollbacks") for what each baseline does.
#include <malloc.h>

#include <chrono>
#include <fstream>
#include <utility>

#include "bench_support.h"

namespace bench {
namespace {

constexpr int kLines = 50;
constexpr int kRollbacks = 100'000;
// Handles of each line taken before the rollbacks, each read once after
// them.
constexpr int kHandlesPerLine = 20;

// The bytes in use in glibc's heap (small blocks and mapped ones), and the
// resident memory of the process.
struct Memory {
  double heap = 0;
  double resident = 0;
};

Memory MemoryNow() {
  const struct mallinfo2 info = mallinfo2();
  Memory m;
  m.heap = static_cast<double>(info.uordblks + info.hblkhd);
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) {
      m.resident = static_cast<double>(std::stoll(line.substr(6)) * 1024);
    }
  }
  return m;
}

void ReportMemory(benchmark::State& state, const Memory& before,
                  const Memory& after) {
  state.counters["heap_before"] = before.heap;
  state.counters["heap_after"] = after.heap;
  state.counters["rss_before"] = before.resident;
  state.counters["rss_after"] = after.resident;
  state.counters["heap_per_rollback"] =
      (after.heap - before.heap) / static_cast<double>(kRollbacks);
}

// An in-memory document of `kLines` lines under its root.
struct Lines {
  uint64_t doc = 0;
  std::vector<uint64_t> lines;
};

Lines MakeLines() {
  Lines made;
  made.doc = CreateDocument(nullptr);
  Check(made.doc != 0, "CreateDocument");
  const uint64_t root = GetDocumentContentNode(made.doc);
  for (int i = 0; i < kLines; ++i) {
    const std::string text = "line " + std::to_string(i);
    const uint64_t line = AddChildContent(root, "line", text.c_str(), -1);
    Check(line != 0, "AddChildContent");
    made.lines.push_back(line);
  }
  FreeHandle(root);
  return made;
}

void CloseLines(const Lines& made) {
  for (uint64_t line : made.lines) FreeHandle(line);
  CloseDocument(made.doc);
}

void RollBackWrites(const Lines& made) {
  for (int i = 0; i < kRollbacks; ++i) {
    Check(BeginTransaction(made.doc) == 1, "BeginTransaction");
    Check(SetNodeContent(made.lines[i % kLines], "rolled back") == 1,
          "SetNodeContent");
    Check(RollbackTransaction(made.doc) == 1, "RollbackTransaction");
  }
}

// The same rows in raw SQLite: the document's bytes in an in-memory
// database.
sqlite3* OpenLinesInMemory(const Lines& made) {
  int length = 0;
  void* data = GetDocumentBytes(made.doc, &length);
  Check(data != nullptr, "GetDocumentBytes");
  sqlite3* db = nullptr;
  CheckSqlite(
      sqlite3_open_v2(":memory:", &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr),
      db, "open");
  auto* buf = static_cast<unsigned char*>(sqlite3_malloc64(length));
  std::memcpy(buf, data, static_cast<size_t>(length));
  FreeBytes(data);
  CheckSqlite(sqlite3_deserialize(db, "main", buf, length, length,
                                  SQLITE_DESERIALIZE_FREEONCLOSE |
                                      SQLITE_DESERIALIZE_RESIZEABLE),
              db, "deserialize");
  Exec(db, "PRAGMA foreign_keys = ON");
  return db;
}

std::vector<int64_t> LineIds(const Lines& made) {
  std::vector<int64_t> ids;
  for (uint64_t line : made.lines) ids.push_back(GetNodeID(line));
  return ids;
}

// BEGIN IMMEDIATE, the text part of one line rewritten, ROLLBACK.
void RollBackWritesThroughSqlite(sqlite3* db, const std::vector<int64_t>& ids) {
  sqlite3_stmt* begin = Prepare(db, "BEGIN IMMEDIATE");
  sqlite3_stmt* update =
      Prepare(db,
              "UPDATE mrvx_content_node_parts SET content = 'rolled back' "
              "WHERE content_node_id = ?");
  sqlite3_stmt* rollback = Prepare(db, "ROLLBACK");
  for (int i = 0; i < kRollbacks; ++i) {
    CheckSqlite(sqlite3_step(begin), db, "BEGIN");
    sqlite3_reset(begin);
    sqlite3_bind_int64(update, 1, ids[i % kLines]);
    CheckSqlite(sqlite3_step(update), db, "UPDATE");
    sqlite3_reset(update);
    CheckSqlite(sqlite3_step(rollback), db, "ROLLBACK");
    sqlite3_reset(rollback);
  }
  sqlite3_finalize(begin);
  sqlite3_finalize(update);
  sqlite3_finalize(rollback);
}

// --- 100,000 writing rollbacks ----------------------------------------------

void BM_WritingRollbacks_Capi(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const Lines made = MakeLines();
    const Memory before = MemoryNow();
    state.ResumeTiming();
    RollBackWrites(made);
    state.PauseTiming();
    ReportMemory(state, before, MemoryNow());
    CloseLines(made);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRollbacks);
}

void BM_WritingRollbacks_Sqlite(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const Lines made = MakeLines();
    sqlite3* db = OpenLinesInMemory(made);
    const std::vector<int64_t> ids = LineIds(made);
    CloseLines(made);
    const Memory before = MemoryNow();
    state.ResumeTiming();
    RollBackWritesThroughSqlite(db, ids);
    state.PauseTiming();
    ReportMemory(state, before, MemoryNow());
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRollbacks);
}

// --- Cycles of a node written, rolled back and deleted ----------------------

// 100,000 cycles, timed in blocks of 20,000: a line added under the root,
// its text rewritten inside a transaction that is rolled back, then the
// line deleted (its handle with it). A document holds at most one such line
// at a time, so the memory in use and the time a block takes stay where
// they are, however many cycles came before.
constexpr int kCycles = 100'000;
constexpr int kCycleBlock = 20'000;

// Runs `cycle` kCycles times, reporting the memory in use before and after
// and the time of the first and the last block.
template <typename Cycle>
void RunCycles(benchmark::State& state, Cycle&& cycle) {
  const Memory before = MemoryNow();
  double first_block = 0;
  double last_block = 0;
  for (int block = 0; block < kCycles / kCycleBlock; ++block) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCycleBlock; ++i) cycle();
    const double ms = std::chrono::duration<double, std::milli>(
                          std::chrono::steady_clock::now() - start)
                          .count();
    if (block == 0) first_block = ms;
    last_block = ms;
  }
  state.PauseTiming();
  const Memory after = MemoryNow();
  state.counters["heap_per_cycle"] =
      (after.heap - before.heap) / static_cast<double>(kCycles);
  state.counters["first_block_ms"] = first_block;
  state.counters["last_block_ms"] = last_block;
  state.ResumeTiming();
}

void BM_RollbackDeleteCycles_Capi(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const Lines made = MakeLines();
    const uint64_t root = GetDocumentContentNode(made.doc);
    state.ResumeTiming();
    RunCycles(state, [&] {
      const uint64_t line = AddChildContent(root, "line", "cycled", -1);
      Check(line != 0, "AddChildContent");
      Check(BeginTransaction(made.doc) == 1, "BeginTransaction");
      Check(SetNodeContent(line, "rolled back") == 1, "SetNodeContent");
      Check(RollbackTransaction(made.doc) == 1, "RollbackTransaction");
      Check(DeleteContentNode(line) == 1, "DeleteContentNode");
    });
    state.PauseTiming();
    FreeHandle(root);
    CloseLines(made);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCycles);
}

// The same rows: the node and its text part inserted, the part rewritten
// inside BEGIN IMMEDIATE ... ROLLBACK, the node deleted with its part by the
// schema's cascade; each statement prepared once.
void BM_RollbackDeleteCycles_Sqlite(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const Lines made = MakeLines();
    sqlite3* db = OpenLinesInMemory(made);
    const uint64_t root = GetDocumentContentNode(made.doc);
    const int64_t root_id = GetNodeID(root);
    FreeHandle(root);
    CloseLines(made);
    int64_t type_id = 0;
    {
      sqlite3_stmt* type = Prepare(
          db, "SELECT id FROM mrvx_content_node_types WHERE name = 'line'");
      CheckSqlite(sqlite3_step(type), db, "type");
      type_id = sqlite3_column_int64(type, 0);
      sqlite3_finalize(type);
    }
    sqlite3_stmt* node = Prepare(
        db,
        "INSERT INTO mrvx_content_nodes (parent_id, content_node_type_id, "
        "idx, virtual) VALUES (?, ?, (SELECT COALESCE(MAX(idx) + 1, 0) FROM "
        "mrvx_content_nodes WHERE parent_id = ?1), 0)");
    sqlite3_stmt* part = Prepare(
        db,
        "INSERT INTO mrvx_content_node_parts (content_node_id, pos, content) "
        "VALUES (?, 0, 'cycled')");
    sqlite3_stmt* begin = Prepare(db, "BEGIN IMMEDIATE");
    sqlite3_stmt* update =
        Prepare(db,
                "UPDATE mrvx_content_node_parts SET content = 'rolled back' "
                "WHERE content_node_id = ?");
    sqlite3_stmt* rollback = Prepare(db, "ROLLBACK");
    sqlite3_stmt* remove =
        Prepare(db, "DELETE FROM mrvx_content_nodes WHERE id = ?");
    auto run = [&](sqlite3_stmt* st, const char* what) {
      CheckSqlite(sqlite3_step(st), db, what);
      sqlite3_reset(st);
    };
    state.ResumeTiming();
    RunCycles(state, [&] {
      sqlite3_bind_int64(node, 1, root_id);
      sqlite3_bind_int64(node, 2, type_id);
      run(node, "INSERT node");
      const int64_t id = sqlite3_last_insert_rowid(db);
      sqlite3_bind_int64(part, 1, id);
      run(part, "INSERT part");
      run(begin, "BEGIN");
      sqlite3_bind_int64(update, 1, id);
      run(update, "UPDATE");
      run(rollback, "ROLLBACK");
      sqlite3_bind_int64(remove, 1, id);
      run(remove, "DELETE");
    });
    state.PauseTiming();
    for (sqlite3_stmt* st : {node, part, begin, update, rollback, remove}) {
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCycles);
}

// --- The first read through an older handle after them ----------------------

// The ids read after the rollbacks, `kHandlesPerLine` times each: the lines
// (each written by 2,000 of the rolled-back transactions), or the root
// (written by none).
std::vector<int64_t> ReadIds(const Lines& made, bool written) {
  std::vector<int64_t> ids;
  const uint64_t root = GetDocumentContentNode(made.doc);
  for (int k = 0; k < kHandlesPerLine; ++k) {
    if (written) {
      for (uint64_t line : made.lines) ids.push_back(GetNodeID(line));
    } else {
      ids.insert(ids.end(), kLines, GetNodeID(root));
    }
  }
  FreeHandle(root);
  return ids;
}

// GetNodeContent through handles taken before the rollbacks, each read
// once: each learns then whether a rollback undid a write of its row, and
// reads the row again if one did.
void OlderHandleRead(benchmark::State& state, bool written) {
  for (auto _ : state) {
    state.PauseTiming();
    const Lines made = MakeLines();
    std::vector<uint64_t> older;
    for (const int64_t id : ReadIds(made, written)) {
      older.push_back(GetNodeByNumericID(made.doc, id));
    }
    RollBackWrites(made);
    state.ResumeTiming();
    for (uint64_t node : older) {
      char* text = GetNodeContent(node);
      benchmark::DoNotOptimize(text);
      FreeString(text);
    }
    state.PauseTiming();
    for (uint64_t node : older) FreeHandle(node);
    CloseLines(made);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLines * kHandlesPerLine);
}

// One SELECT of the node's row with its type name and text, by id, for each
// read, after the same rollbacks.
void OlderHandleReadThroughSqlite(benchmark::State& state, bool written) {
  for (auto _ : state) {
    state.PauseTiming();
    const Lines made = MakeLines();
    sqlite3* db = OpenLinesInMemory(made);
    const std::vector<int64_t> ids = ReadIds(made, written);
    RollBackWritesThroughSqlite(db, LineIds(made));
    CloseLines(made);
    sqlite3_stmt* read = Prepare(
        db,
        "SELECT n.id, n.parent_id, n.idx, n.confidence_score, n.virtual, "
        "t.name, p.content FROM mrvx_content_nodes n "
        "JOIN mrvx_content_node_types t ON t.id = n.content_node_type_id "
        "LEFT JOIN mrvx_content_node_parts p ON p.content_node_id = n.id "
        "WHERE n.id = ?");
    state.ResumeTiming();
    for (const int64_t id : ids) {
      sqlite3_bind_int64(read, 1, id);
      CheckSqlite(sqlite3_step(read), db, "SELECT");
      const auto* text = sqlite3_column_text(read, 6);
      std::string copy(text != nullptr ? reinterpret_cast<const char*>(text)
                                       : "");
      benchmark::DoNotOptimize(copy);
      sqlite3_reset(read);
    }
    state.PauseTiming();
    sqlite3_finalize(read);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLines * kHandlesPerLine);
}

void BM_OlderHandleRead_Capi(benchmark::State& state) {
  OlderHandleRead(state, true);
}
void BM_OlderHandleRead_Sqlite(benchmark::State& state) {
  OlderHandleReadThroughSqlite(state, true);
}
void BM_OlderHandleReadUnwritten_Capi(benchmark::State& state) {
  OlderHandleRead(state, false);
}
void BM_OlderHandleReadUnwritten_Sqlite(benchmark::State& state) {
  OlderHandleReadThroughSqlite(state, false);
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  BENCHMARK(BM_WritingRollbacks_Capi)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  BENCHMARK(BM_WritingRollbacks_Sqlite)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  BENCHMARK(BM_RollbackDeleteCycles_Capi)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  BENCHMARK(BM_RollbackDeleteCycles_Sqlite)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  BENCHMARK(BM_OlderHandleRead_Capi)
      ->Unit(benchmark::kMicrosecond)
      ->Iterations(1);
  BENCHMARK(BM_OlderHandleRead_Sqlite)
      ->Unit(benchmark::kMicrosecond)
      ->Iterations(1);
  BENCHMARK(BM_OlderHandleReadUnwritten_Capi)
      ->Unit(benchmark::kMicrosecond)
      ->Iterations(1);
  BENCHMARK(BM_OlderHandleReadUnwritten_Sqlite)
      ->Unit(benchmark::kMicrosecond)
      ->Iterations(1);
  const int run = RunAndCompare(
      argc, argv, 5,
      {
          {"writing_rollbacks", "BM_WritingRollbacks_Capi",
           "BM_WritingRollbacks_Sqlite"},
          {"rollback_delete_cycles", "BM_RollbackDeleteCycles_Capi",
           "BM_RollbackDeleteCycles_Sqlite"},
          {"older_handle_read", "BM_OlderHandleRead_Capi",
           "BM_OlderHandleRead_Sqlite"},
          {"older_handle_read_unwritten", "BM_OlderHandleReadUnwritten_Capi",
           "BM_OlderHandleReadUnwritten_Sqlite"},
      });
  RemoveWorkDir();
  return run;
}
