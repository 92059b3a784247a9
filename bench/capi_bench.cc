// The C interface against plain SQLite on the same rows: creating a
// 100,000-node tree, walking it, and saving and opening its file. Each of our
// measurements has its raw baseline measured in the same run, and the run
// ends with one line "ratio <name> <ours / baseline>" per comparison.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "morvix/morvix.h"

namespace {

namespace fs = std::filesystem;

// 100 pages of 9 paragraphs of 110 lines: 100,000 nodes under the root.
constexpr int kPages = 100;
constexpr int kParasPerPage = 9;
constexpr int kLinesPerPara = 110;
constexpr int kNodes =
    kPages + kPages * kParasPerPage + kPages * kParasPerPage * kLinesPerPara;
static_assert(kNodes == 100000);

std::string LineText(int page, int para, int line) {
  return "page " + std::to_string(page) + " paragraph " + std::to_string(para) +
         " line " + std::to_string(line);
}

void Check(bool ok, const char* what) {
  if (ok) return;
  char* msg = MorvixGetLastErrorMessage();
  std::string text = std::string(what) + ": " + (msg ? msg : "");
  FreeString(msg);
  throw std::runtime_error(text);
}

void CheckSqlite(int rc, sqlite3* db, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
  throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// A directory for the run's files, removed at exit.
const std::string& WorkDir() {
  static const std::string dir = [] {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr && *base ? base : "/tmp") +
                       "/capi_benchXXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed");
    return tmpl;
  }();
  return dir;
}

// --- Building the tree ----------------------------------------------------

// Adds the whole tree under the root of a new document; returns the handle.
uint64_t BuildThroughCapi() {
  const uint64_t doc = CreateDocument(nullptr);
  Check(doc != 0, "CreateDocument");
  const uint64_t root = GetDocumentContentNode(doc);
  Check(BeginTransaction(doc) == 1, "BeginTransaction");
  for (int p = 0; p < kPages; ++p) {
    const uint64_t page = AddChildContent(root, "page", "", -1);
    Check(page != 0, "AddChildContent page");
    for (int q = 0; q < kParasPerPage; ++q) {
      const uint64_t para = AddChildContent(page, "paragraph", "", -1);
      Check(para != 0, "AddChildContent paragraph");
      for (int l = 0; l < kLinesPerPara; ++l) {
        const uint64_t line =
            AddChildContent(para, "line", LineText(p, q, l).c_str(), -1);
        Check(line != 0, "AddChildContent line");
        FreeHandle(line);
      }
      FreeHandle(para);
    }
    FreeHandle(page);
  }
  Check(CommitTransaction(doc) == 1, "CommitTransaction");
  FreeHandle(root);
  return doc;
}

// The bytes of an empty document: the same schema for the baseline.
const std::vector<unsigned char>& EmptyDocumentBytes() {
  static const std::vector<unsigned char> bytes = [] {
    const uint64_t doc = CreateDocument(nullptr);
    int length = 0;
    void* data = GetDocumentBytes(doc, &length);
    Check(data != nullptr, "GetDocumentBytes");
    std::vector<unsigned char> out(static_cast<unsigned char*>(data),
                                   static_cast<unsigned char*>(data) + length);
    FreeBytes(data);
    CloseDocument(doc);
    return out;
  }();
  return bytes;
}

// An in-memory database holding a copy of the empty document.
sqlite3* OpenEmptyCopy() {
  const auto& bytes = EmptyDocumentBytes();
  sqlite3* db = nullptr;
  CheckSqlite(sqlite3_open(":memory:", &db), db, "open");
  auto* buf = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
  std::memcpy(buf, bytes.data(), bytes.size());
  CheckSqlite(sqlite3_deserialize(db, "main", buf, bytes.size(), bytes.size(),
                                  SQLITE_DESERIALIZE_FREEONCLOSE |
                                      SQLITE_DESERIALIZE_RESIZEABLE),
              db, "deserialize");
  CheckSqlite(
      sqlite3_exec(db, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr), db,
      "pragma");
  return db;
}

int64_t TypeId(sqlite3* db, const char* name) {
  sqlite3_stmt* st = nullptr;
  CheckSqlite(
      sqlite3_prepare_v2(
          db,
          "INSERT INTO mrvx_content_node_types(name) VALUES(?) "
          "ON CONFLICT(name) DO UPDATE SET name=excluded.name RETURNING id",
          -1, &st, nullptr),
      db, "prepare type");
  sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
  CheckSqlite(sqlite3_step(st), db, "type");
  const int64_t id = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return id;
}

// The same rows with two prepared statements in one transaction.
void BuildThroughSqlite(sqlite3* db) {
  sqlite3_stmt* node = nullptr;
  sqlite3_stmt* part = nullptr;
  CheckSqlite(
      sqlite3_prepare_v2(
          db,
          "INSERT INTO mrvx_content_nodes(parent_id, content_node_type_id, "
          "idx, confidence_score, virtual) VALUES(?,?,?,NULL,0)",
          -1, &node, nullptr),
      db, "prepare node");
  CheckSqlite(sqlite3_prepare_v2(
                  db,
                  "INSERT INTO mrvx_content_node_parts(content_node_id, pos, "
                  "content, content_idx) VALUES(?,0,?,NULL)",
                  -1, &part, nullptr),
              db, "prepare part");
  CheckSqlite(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
              db, "begin");
  const int64_t page_t = TypeId(db, "page");
  const int64_t para_t = TypeId(db, "paragraph");
  const int64_t line_t = TypeId(db, "line");
  auto insert = [&](int64_t parent, int64_t type, int idx,
                    const std::string* text) {
    sqlite3_bind_int64(node, 1, parent);
    sqlite3_bind_int64(node, 2, type);
    sqlite3_bind_int(node, 3, idx);
    CheckSqlite(sqlite3_step(node), db, "insert node");
    sqlite3_reset(node);
    const int64_t id = sqlite3_last_insert_rowid(db);
    if (text != nullptr) {
      sqlite3_bind_int64(part, 1, id);
      sqlite3_bind_text(part, 2, text->data(), static_cast<int>(text->size()),
                        SQLITE_STATIC);
      CheckSqlite(sqlite3_step(part), db, "insert part");
      sqlite3_reset(part);
    }
    return id;
  };
  const int64_t root = 1;
  for (int p = 0; p < kPages; ++p) {
    const int64_t page = insert(root, page_t, p, nullptr);
    for (int q = 0; q < kParasPerPage; ++q) {
      const int64_t para = insert(page, para_t, q, nullptr);
      for (int l = 0; l < kLinesPerPara; ++l) {
        const std::string text = LineText(p, q, l);
        insert(para, line_t, l, &text);
      }
    }
  }
  CheckSqlite(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db,
              "commit");
  sqlite3_finalize(node);
  sqlite3_finalize(part);
}

void BM_CreateNodes_Capi(benchmark::State& state) {
  for (auto _ : state) {
    const uint64_t doc = BuildThroughCapi();
    state.PauseTiming();
    CloseDocument(doc);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}

void BM_CreateNodes_Sqlite(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = OpenEmptyCopy();
    state.ResumeTiming();
    BuildThroughSqlite(db);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}

// --- Walking the saved tree -----------------------------------------------

// The 100,000-node document saved once for the run.
const std::string& SavedDocument() {
  static const std::string path = [] {
    const std::string p = WorkDir() + "/tree.mrvx";
    const uint64_t doc = BuildThroughCapi();
    Check(SaveDocument(doc, p.c_str()) == 0, "SaveDocument");
    CloseDocument(doc);
    return p;
  }();
  return path;
}

// Visits every node below the root, reading its children and content.
size_t WalkThroughCapi(uint64_t doc) {
  size_t bytes = 0;
  std::vector<uint64_t> stack{GetDocumentContentNode(doc)};
  while (!stack.empty()) {
    const uint64_t node = stack.back();
    stack.pop_back();
    char* content = GetNodeContent(node);
    bytes += std::strlen(content);
    FreeString(content);
    int count = 0;
    uint64_t* children = GetNodeChildren(node, &count);
    for (int i = count - 1; i >= 0; --i) stack.push_back(children[i]);
    FreeHandleArray(children);
    FreeHandle(node);
  }
  return bytes;
}

void WalkBenchmark(benchmark::State& state, bool preload) {
  const std::string& path = SavedDocument();
  for (auto _ : state) {
    state.PauseTiming();
    const uint64_t doc = OpenDocument(path.c_str(), 0, 0, 0);
    Check(doc != 0, "OpenDocument");
    state.ResumeTiming();
    if (preload) Check(PreloadForLabelling(doc) == 0, "PreloadForLabelling");
    benchmark::DoNotOptimize(WalkThroughCapi(doc));
    state.PauseTiming();
    CloseDocument(doc);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}

void BM_Walk_Capi(benchmark::State& state) { WalkBenchmark(state, false); }
void BM_WalkPreloaded_Capi(benchmark::State& state) {
  WalkBenchmark(state, true);
}

void BM_Walk_Sqlite(benchmark::State& state) {
  const std::string& path = SavedDocument();
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = nullptr;
    CheckSqlite(
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db,
        "open");
    state.ResumeTiming();
    sqlite3_stmt* st = nullptr;
    CheckSqlite(
        sqlite3_prepare_v2(
            db,
            "SELECT n.id, n.parent_id, n.idx, t.name, p.content "
            "FROM mrvx_content_nodes n "
            "JOIN mrvx_content_node_types t ON t.id = n.content_node_type_id "
            "LEFT JOIN mrvx_content_node_parts p ON p.content_node_id = n.id "
            "ORDER BY n.parent_id, n.idx, p.pos",
            -1, &st, nullptr),
        db, "prepare");
    size_t bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_int64(st, 0));
      benchmark::DoNotOptimize(sqlite3_column_int64(st, 1));
      benchmark::DoNotOptimize(sqlite3_column_int64(st, 2));
      bytes += static_cast<size_t>(sqlite3_column_bytes(st, 3));
      bytes += static_cast<size_t>(sqlite3_column_bytes(st, 4));
    }
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(bytes);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}

// --- Saving and opening ---------------------------------------------------

void BM_Save_Capi(benchmark::State& state) {
  const std::string target = WorkDir() + "/saved.mrvx";
  for (auto _ : state) {
    state.PauseTiming();
    const uint64_t doc = OpenDocument(SavedDocument().c_str(), 1, 0, 0);
    Check(doc != 0, "OpenDocument");
    fs::remove(target);
    state.ResumeTiming();
    Check(SaveDocument(doc, target.c_str()) == 0, "SaveDocument");
    state.PauseTiming();
    CloseDocument(doc);
    state.ResumeTiming();
  }
}

void BM_Open_Capi(benchmark::State& state) {
  for (auto _ : state) {
    const uint64_t doc = OpenDocument(SavedDocument().c_str(), 1, 0, 0);
    Check(doc != 0, "OpenDocument");
    state.PauseTiming();
    CloseDocument(doc);
    state.ResumeTiming();
  }
}

void BM_CopyFile(benchmark::State& state) {
  const std::string target = WorkDir() + "/copy.mrvx";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(target);
    state.ResumeTiming();
    fs::copy_file(SavedDocument(), target);
  }
}

BENCHMARK(BM_CreateNodes_Capi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateNodes_Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk_Capi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkPreloaded_Capi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk_Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save_Capi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open_Capi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyFile)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration)
        times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  int status = 0;
  try {
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    status = 1;
  }
  struct Ratio {
    const char* name;
    const char* ours;
    const char* baseline;
  };
  const Ratio ratios[] = {
      {"create_nodes", "BM_CreateNodes_Capi", "BM_CreateNodes_Sqlite"},
      {"walk", "BM_Walk_Capi", "BM_Walk_Sqlite"},
      {"walk_preloaded", "BM_WalkPreloaded_Capi", "BM_Walk_Sqlite"},
      {"save", "BM_Save_Capi", "BM_CopyFile"},
      {"open", "BM_Open_Capi", "BM_CopyFile"},
  };
  for (const auto& r : ratios) {
    auto ours = reporter.times.find(r.ours);
    auto base = reporter.times.find(r.baseline);
    if (ours == reporter.times.end() || base == reporter.times.end() ||
        base->second <= 0)
      continue;
    std::printf("ratio %s %.3f\n", r.name, ours->second / base->second);
  }
  std::error_code ec;
  fs::remove_all(WorkDir(), ec);
  benchmark::Shutdown();
  return status;
}
