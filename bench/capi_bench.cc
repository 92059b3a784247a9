// The content tree through the C interface against raw SQLite doing the same
// work in the same run: building a 100,000-node tree, walking it (without
// and with the labelling preload), reading the descendants of its root from
// the file opened in place, and stepping across 8,000 siblings; and
// the resident memory that opening, preloading and walking the tree adds,
// against the size of its file. See README.md ("Performance") for what each
// baseline does.
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <utility>

#include "bench_support.h"

extern char** environ;

namespace bench {
namespace {

// --- Building the tree ----------------------------------------------------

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

// An in-memory database holding a copy of the empty document, as a new
// document of the library is.
sqlite3* OpenEmptyInMemory() {
  const auto& bytes = EmptyDocumentBytes();
  sqlite3* db = nullptr;
  CheckSqlite(
      sqlite3_open_v2(":memory:", &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr),
      db, "open");
  auto* buf = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
  std::memcpy(buf, bytes.data(), bytes.size());
  CheckSqlite(sqlite3_deserialize(db, "main", buf, bytes.size(), bytes.size(),
                                  SQLITE_DESERIALIZE_FREEONCLOSE |
                                      SQLITE_DESERIALIZE_RESIZEABLE),
              db, "deserialize");
  Exec(db, "PRAGMA foreign_keys = ON");
  return db;
}

int64_t TypeId(sqlite3* db, const char* name) {
  sqlite3_stmt* st = Prepare(
      db,
      "INSERT INTO mrvx_content_node_types(name) VALUES(?) "
      "ON CONFLICT(name) DO UPDATE SET name=excluded.name RETURNING id");
  sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
  CheckSqlite(sqlite3_step(st), db, "type");
  const int64_t id = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return id;
}

// The same rows with two prepared statements in one transaction.
void BuildThroughSqlite(sqlite3* db) {
  sqlite3_stmt* node =
      Prepare(db,
              "INSERT INTO mrvx_content_nodes(parent_id, content_node_type_id, "
              "idx, confidence_score, virtual) VALUES(?,?,?,NULL,0)");
  sqlite3_stmt* part =
      Prepare(db,
              "INSERT INTO mrvx_content_node_parts(content_node_id, pos, "
              "content, content_idx) VALUES(?,0,?,NULL)");
  Exec(db, "BEGIN IMMEDIATE");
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
                        SQLITE_TRANSIENT);
      CheckSqlite(sqlite3_step(part), db, "insert part");
      sqlite3_reset(part);
    }
    return id;
  };
  const int64_t root = RootId(db);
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
  Exec(db, "COMMIT");
  sqlite3_finalize(node);
  sqlite3_finalize(part);
}

void BM_CreateNodes_Capi(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const uint64_t doc = CreateDocument(nullptr);
    Check(doc != 0, "CreateDocument");
    state.ResumeTiming();
    AddTreeThroughCapi(doc);
    state.PauseTiming();
    CloseDocument(doc);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTreeNodes);
}

void BM_CreateNodes_Sqlite(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = OpenEmptyInMemory();
    state.ResumeTiming();
    BuildThroughSqlite(db);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTreeNodes);
}

// --- Walking the tree -----------------------------------------------------

// Visits every node depth-first, reading its content and its children, as a
// host does; returns the bytes of content seen.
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
  const std::string path =
      InputCopy(TreeFile(), preload ? "walk_preloaded" : "walk");
  size_t expected = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const uint64_t doc = OpenDocument(path.c_str(), 1, 0, 0);
    Check(doc != 0, "OpenDocument");
    state.ResumeTiming();
    if (preload) Check(PreloadForLabelling(doc) == 0, "PreloadForLabelling");
    const size_t bytes = WalkThroughCapi(doc);
    state.PauseTiming();
    if (expected == 0) expected = bytes;
    Check(bytes == expected && bytes > 0, "walk saw another tree");
    CloseDocument(doc);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTreeNodes);
}

void BM_Walk_Capi(benchmark::State& state) { WalkBenchmark(state, false); }
void BM_WalkPreloaded_Capi(benchmark::State& state) {
  WalkBenchmark(state, true);
}

// One ordered SELECT of every node with its type and its text.
void BM_Walk_Sqlite(benchmark::State& state) {
  const std::string path = InputCopy(TreeFile(), "walk_sqlite");
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = OpenPrivate(path);
    state.ResumeTiming();
    sqlite3_stmt* st = Prepare(
        db,
        "SELECT n.id, n.parent_id, n.idx, n.virtual, n.confidence_score, "
        "t.name, p.content "
        "FROM mrvx_content_nodes n "
        "JOIN mrvx_content_node_types t ON t.id = n.content_node_type_id "
        "LEFT JOIN mrvx_content_node_parts p ON p.content_node_id = n.id "
        "ORDER BY n.parent_id, n.idx, n.id, p.pos");
    size_t bytes = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_int64(st, 0));
      benchmark::DoNotOptimize(sqlite3_column_int64(st, 1));
      benchmark::DoNotOptimize(sqlite3_column_int64(st, 2));
      benchmark::DoNotOptimize(sqlite3_column_int64(st, 3));
      benchmark::DoNotOptimize(sqlite3_column_double(st, 4));
      bytes += static_cast<size_t>(sqlite3_column_bytes(st, 5));
      bytes += static_cast<size_t>(sqlite3_column_bytes(st, 6));
    }
    CheckSqlite(rc, db, "walk");
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(bytes);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTreeNodes);
}

void BM_WalkSameWork_Sqlite(benchmark::State& state) {
  const std::string path = InputCopy(TreeFile(), "walk_same_work");
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = OpenPrivate(path);
    state.ResumeTiming();
    sqlite3_stmt* children = Prepare(db, kChildrenSql);
    benchmark::DoNotOptimize(WalkWithLibraryStatements(db, children));
    sqlite3_finalize(children);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTreeNodes);
}

// --- Descendants of a file opened in place -------------------------------

// GetNodeDescendants of the root of the tree file opened in place (not
// copied): the walk reads the file itself, as other connections to it do,
// one statement per node inside one read transaction.
void BM_DescendantsInPlace_Capi(benchmark::State& state) {
  const std::string path = InputCopy(TreeFile(), "descendants_in_place");
  const uint64_t doc = OpenDocument(path.c_str(), 0, 0, 0);
  Check(doc != 0, "OpenDocument");
  const uint64_t root = GetDocumentContentNode(doc);
  Check(root != 0, "GetDocumentContentNode");
  for (auto _ : state) {
    int count = 0;
    uint64_t* nodes = GetNodeDescendants(root, &count);
    Check(nodes != nullptr && count == kTreeNodes, "GetNodeDescendants");
    for (int i = 0; i < count; ++i) FreeHandle(nodes[i]);
    FreeHandleArray(nodes);
  }
  FreeHandle(root);
  CloseDocument(doc);
  state.SetItemsProcessed(state.iterations() * kTreeNodes);
}

// The library's children statement for every node, depth first, inside one
// read transaction, on a connection as the library opens a file in place
// (normal locking, the file's journal).
void BM_DescendantsInPlace_Sqlite(benchmark::State& state) {
  sqlite3* db =
      OpenInPlace(InputCopy(TreeFile(), "descendants_in_place_sqlite"));
  sqlite3_stmt* children = Prepare(db, kChildrenSql);
  for (auto _ : state) {
    Exec(db, "BEGIN");
    benchmark::DoNotOptimize(
        WalkWithLibraryStatements(db, children, /*every_node=*/true));
    Exec(db, "COMMIT");
  }
  sqlite3_finalize(children);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kTreeNodes);
}

// --- Siblings -------------------------------------------------------------

void BM_Siblings_Capi(benchmark::State& state) {
  const std::string path = InputCopy(SiblingsFile(), "siblings");
  for (auto _ : state) {
    state.PauseTiming();
    const uint64_t doc = OpenDocument(path.c_str(), 1, 0, 0);
    Check(doc != 0, "OpenDocument");
    const uint64_t root = GetDocumentContentNode(doc);
    uint64_t node = GetNodeChild(root, 0);
    Check(node != 0, "GetNodeChild");
    state.ResumeTiming();
    int steps = 0;
    for (;;) {
      const uint64_t next = GetNextNode(node, "", 0, 1, 0);
      FreeHandle(node);
      if (next == 0) break;
      node = next;
      ++steps;
    }
    state.PauseTiming();
    Check(steps == kSiblings - 1, "GetNextNode stopped early");
    FreeHandle(root);
    CloseDocument(doc);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * (kSiblings - 1));
}

// One keyset query per step: the sibling after (idx, id), with its type and
// text.
void BM_Siblings_Sqlite(benchmark::State& state) {
  const std::string path = InputCopy(SiblingsFile(), "siblings_sqlite");
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = OpenPrivate(path);
    const int64_t root = RootId(db);
    state.ResumeTiming();
    sqlite3_stmt* next = Prepare(
        db,
        "SELECT n.id, n.idx, n.virtual, t.name, p.content "
        "FROM mrvx_content_nodes n "
        "JOIN mrvx_content_node_types t ON t.id = n.content_node_type_id "
        "LEFT JOIN mrvx_content_node_parts p ON p.content_node_id = n.id "
        "WHERE n.parent_id = ?1 AND (n.idx, n.id) > (?2, ?3) "
        "ORDER BY n.idx, n.id LIMIT 1");
    int64_t idx = -1;
    int64_t id = 0;
    int steps = -1;
    for (;;) {
      sqlite3_bind_int64(next, 1, root);
      sqlite3_bind_int64(next, 2, idx);
      sqlite3_bind_int64(next, 3, id);
      const int rc = sqlite3_step(next);
      if (rc != SQLITE_ROW) {
        CheckSqlite(rc, db, "next");
        sqlite3_reset(next);
        break;
      }
      id = sqlite3_column_int64(next, 0);
      idx = sqlite3_column_int64(next, 1);
      benchmark::DoNotOptimize(sqlite3_column_int64(next, 2));
      benchmark::DoNotOptimize(std::string(
          reinterpret_cast<const char*>(sqlite3_column_text(next, 3))));
      benchmark::DoNotOptimize(std::string(
          reinterpret_cast<const char*>(sqlite3_column_text(next, 4))));
      sqlite3_reset(next);
      ++steps;
    }
    sqlite3_finalize(next);
    state.PauseTiming();
    Check(steps == kSiblings - 1, "keyset walk stopped early");
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * (kSiblings - 1));
}

// --- Reads around a node of a file opened in place, preloaded ------------

// The lines of the first page of the tree file opened in place (not
// copied) and preloaded for labelling: the labelling cache answers the
// reads around them, so they run no statement.
struct PreloadedLines {
  uint64_t doc = 0;
  std::vector<uint64_t> lines;
};

PreloadedLines OpenPreloadedInPlace(const char* name) {
  PreloadedLines out;
  const std::string path = InputCopy(TreeFile(), name);
  out.doc = OpenDocument(path.c_str(), 0, 0, 0);
  Check(out.doc != 0, "OpenDocument");
  Check(PreloadForLabelling(out.doc) == 0, "PreloadForLabelling");
  const uint64_t root = GetDocumentContentNode(out.doc);
  const uint64_t page = GetNodeChild(root, 0);
  int count = 0;
  uint64_t* paragraphs = GetNodeChildren(page, &count);
  for (int p = 0; p < count; ++p) {
    int lines = 0;
    uint64_t* children = GetNodeChildren(paragraphs[p], &lines);
    out.lines.insert(out.lines.end(), children, children + lines);
    FreeHandleArray(children);
    FreeHandle(paragraphs[p]);
  }
  FreeHandleArray(paragraphs);
  FreeHandle(page);
  FreeHandle(root);
  Check(out.lines.size() == kParasPerPage * kLinesPerPara, "lines");
  return out;
}

void ClosePreloaded(PreloadedLines& lines) {
  for (uint64_t line : lines.lines) FreeHandle(line);
  CloseDocument(lines.doc);
}

// The raw baseline's connection to its copy of the tree file, as the
// library opens a file in place (normal locking, the file's journal), and
// the ids of the same lines with their places.
struct RawLines {
  sqlite3* db = nullptr;
  struct Line {
    int64_t id, parent, idx;
  };
  std::vector<Line> lines;
};

RawLines OpenRawInPlace(const char* name) {
  RawLines out;
  out.db = OpenInPlace(InputCopy(TreeFile(), name));
  sqlite3_stmt* st =
      Prepare(out.db,
              "SELECT l.id, l.parent_id, l.idx FROM mrvx_content_nodes pg "
              "JOIN mrvx_content_nodes pa ON pa.parent_id = pg.id "
              "JOIN mrvx_content_nodes l ON l.parent_id = pa.id "
              "WHERE pg.parent_id = ?1 AND pg.idx = 0 ORDER BY pa.idx, l.idx");
  sqlite3_bind_int64(st, 1, RootId(out.db));
  while (sqlite3_step(st) == SQLITE_ROW) {
    out.lines.push_back({sqlite3_column_int64(st, 0),
                         sqlite3_column_int64(st, 1),
                         sqlite3_column_int64(st, 2)});
  }
  sqlite3_finalize(st);
  Check(out.lines.size() == kParasPerPage * kLinesPerPara, "raw lines");
  return out;
}

// Steps through `st` (bound already) to its end, copying out what a host
// receives of each row: the text columns from `first_text` on.
void StepCopying(sqlite3* db, sqlite3_stmt* st, int first_text) {
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    benchmark::DoNotOptimize(sqlite3_column_int64(st, 0));
    for (int c = first_text; c < sqlite3_column_count(st); ++c) {
      const auto* text = sqlite3_column_text(st, c);
      benchmark::DoNotOptimize(std::string(
          text != nullptr ? reinterpret_cast<const char*>(text) : ""));
    }
  }
  CheckSqlite(rc, db, "step");
  sqlite3_reset(st);
}

// GetNextNode and GetPreviousNode of each line.
void BM_NextPreviousInPlace_Capi(benchmark::State& state) {
  PreloadedLines lines = OpenPreloadedInPlace("next_previous_in_place");
  for (auto _ : state) {
    for (uint64_t line : lines.lines) {
      FreeHandle(GetNextNode(line, "", 0, 1, 0));
      FreeHandle(GetPreviousNode(line, "", 0, 1, 0));
    }
  }
  ClosePreloaded(lines);
  state.SetItemsProcessed(state.iterations() * kParasPerPage * kLinesPerPara);
}

// The sibling after and the one before each line, with type and text, one
// keyset statement each.
void BM_NextPreviousInPlace_Sqlite(benchmark::State& state) {
  RawLines raw = OpenRawInPlace("next_previous_in_place_sqlite");
  const char* select =
      "SELECT n.id, n.idx, n.virtual, t.name, p.content "
      "FROM mrvx_content_nodes n "
      "JOIN mrvx_content_node_types t ON t.id = n.content_node_type_id "
      "LEFT JOIN mrvx_content_node_parts p ON p.content_node_id = n.id "
      "WHERE n.parent_id = ?1 AND (n.idx, n.id) ";
  sqlite3_stmt* next = Prepare(
      raw.db, (std::string(select) + "> (?2, ?3) ORDER BY n.idx, n.id LIMIT 1")
                  .c_str());
  sqlite3_stmt* previous =
      Prepare(raw.db, (std::string(select) +
                       "< (?2, ?3) ORDER BY n.idx DESC, n.id DESC LIMIT 1")
                          .c_str());
  for (auto _ : state) {
    for (const RawLines::Line& line : raw.lines) {
      for (sqlite3_stmt* st : {next, previous}) {
        sqlite3_bind_int64(st, 1, line.parent);
        sqlite3_bind_int64(st, 2, line.idx);
        sqlite3_bind_int64(st, 3, line.id);
        StepCopying(raw.db, st, 3);
      }
    }
  }
  sqlite3_finalize(next);
  sqlite3_finalize(previous);
  sqlite3_close(raw.db);
  state.SetItemsProcessed(state.iterations() * kParasPerPage * kLinesPerPara);
}

// The ids of the ancestors of node ?1 as the table `up`, the parent at depth
// 1.
constexpr char kAncestorIdsSql[] =
    "WITH RECURSIVE up(id, depth) AS ("
    "  SELECT parent_id, 1 FROM mrvx_content_nodes WHERE id = ?1"
    "  UNION ALL SELECT n.parent_id, up.depth + 1 FROM up"
    "  JOIN mrvx_content_nodes n ON n.id = up.id"
    "  WHERE n.parent_id IS NOT NULL) ";

// GetNodeAncestors of each line (the root, its page and its paragraph).
void BM_AncestorsInPlace_Capi(benchmark::State& state) {
  PreloadedLines lines = OpenPreloadedInPlace("ancestors_in_place");
  for (auto _ : state) {
    for (uint64_t line : lines.lines) {
      int count = 0;
      uint64_t* ancestors = GetNodeAncestors(line, &count);
      for (int i = 0; i < count; ++i) FreeHandle(ancestors[i]);
      FreeHandleArray(ancestors);
    }
  }
  ClosePreloaded(lines);
  state.SetItemsProcessed(state.iterations() * kParasPerPage * kLinesPerPara);
}

// Runs `tail` after the ancestor query (kAncestorIdsSql) for each line of
// the raw copy `name`, copying out the text columns from `first_text` on.
void AncestorStatementPerLine(benchmark::State& state, const char* name,
                              const char* tail, int first_text) {
  RawLines raw = OpenRawInPlace(name);
  sqlite3_stmt* st =
      Prepare(raw.db, (std::string(kAncestorIdsSql) + tail).c_str());
  for (auto _ : state) {
    for (const RawLines::Line& line : raw.lines) {
      sqlite3_bind_int64(st, 1, line.id);
      StepCopying(raw.db, st, first_text);
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(raw.db);
  state.SetItemsProcessed(state.iterations() * kParasPerPage * kLinesPerPara);
}

// The ancestors of each line with their types and texts, in one recursive
// statement.
void BM_AncestorsInPlace_Sqlite(benchmark::State& state) {
  AncestorStatementPerLine(
      state, "ancestors_in_place_sqlite",
      "SELECT n.id, n.idx, t.name, p.content FROM up "
      "JOIN mrvx_content_nodes n ON n.id = up.id "
      "JOIN mrvx_content_node_types t ON t.id = n.content_node_type_id "
      "LEFT JOIN mrvx_content_node_parts p ON p.content_node_id = n.id "
      "ORDER BY up.depth DESC",
      2);
}

// GetNodePage of each line.
void BM_PageInPlace_Capi(benchmark::State& state) {
  PreloadedLines lines = OpenPreloadedInPlace("page_in_place");
  for (auto _ : state) {
    for (uint64_t line : lines.lines) {
      benchmark::DoNotOptimize(GetNodePage(line));
    }
  }
  ClosePreloaded(lines);
  state.SetItemsProcessed(state.iterations() * kParasPerPage * kLinesPerPara);
}

// The index of each line's nearest "page" ancestor, in one recursive
// statement.
void BM_PageInPlace_Sqlite(benchmark::State& state) {
  AncestorStatementPerLine(
      state, "page_in_place_sqlite",
      "SELECT n.idx FROM up JOIN mrvx_content_nodes n ON n.id = up.id "
      "JOIN mrvx_content_node_types t ON t.id = n.content_node_type_id "
      "WHERE t.name = 'page' ORDER BY up.depth DESC LIMIT 1",
      1);
}

// --- Memory ---------------------------------------------------------------

// Resident and peak resident memory of this process, in bytes.
std::pair<int64_t, int64_t> ResidentMemory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  int64_t rss = 0;
  int64_t peak = 0;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) rss = std::stoll(line.substr(6)) * 1024;
    if (line.starts_with("VmHWM:")) peak = std::stoll(line.substr(6)) * 1024;
  }
  return {rss, peak};
}

// Run in a fresh process: opens the document, preloads and walks it, and
// prints the peak resident memory this added.
int MeasureMemory(const char* path) {
  char* version = GetLibraryVersion();  // the library is started up
  FreeString(version);
  const int64_t before = ResidentMemory().first;
  const uint64_t doc = OpenDocument(path, 1, 0, 0);
  Check(doc != 0, "OpenDocument");
  Check(PreloadForLabelling(doc) == 0, "PreloadForLabelling");
  benchmark::DoNotOptimize(WalkThroughCapi(doc));
  const int64_t peak = ResidentMemory().second;
  CloseDocument(doc);
  std::printf("%lld\n", static_cast<long long>(peak - before));
  return 0;
}

// The peak memory added by opening, preloading and walking the tree, from a
// fresh process (so that nothing freed earlier in this one is reused).
void ReportMemory(const char* self) {
  const std::string path = InputCopy(TreeFile(), "memory");
  const std::string out = WorkDir() + "/memory.out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string flag = "--measure_memory";
  std::vector<char*> args = {const_cast<char*>(self), flag.data(),
                             const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  int status = 0;
  if (posix_spawn(&pid, self, &actions, nullptr, args.data(), environ) != 0 ||
      waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    throw std::runtime_error("memory measurement failed");
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream result(out);
  long long added = 0;
  result >> added;
  const double file = static_cast<double>(FileSize(path));
  std::printf("memory file %.1f MB, added peak resident %.1f MB\n", file / 1e6,
              static_cast<double>(added) / 1e6);
  std::printf("memory preload_over_file %.2f\n",
              static_cast<double>(added) / file);
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  if (argc == 3 && std::strcmp(argv[1], "--measure_memory") == 0) {
    return MeasureMemory(argv[2]);
  }
  BENCHMARK(BM_CreateNodes_Capi)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_CreateNodes_Sqlite)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_Walk_Capi)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_WalkSameWork_Sqlite)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_WalkPreloaded_Capi)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_Walk_Sqlite)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_DescendantsInPlace_Capi)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_DescendantsInPlace_Sqlite)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_Siblings_Capi)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_Siblings_Sqlite)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_NextPreviousInPlace_Capi)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_NextPreviousInPlace_Sqlite)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_AncestorsInPlace_Capi)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_AncestorsInPlace_Sqlite)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_PageInPlace_Capi)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_PageInPlace_Sqlite)->Unit(benchmark::kMillisecond);
  int status = 0;
  try {
    ReportMemory("/proc/self/exe");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "memory measurement failed: %s\n", e.what());
    status = 1;
  }
  const int run = RunAndCompare(
      argc, argv, 5,
      {
          {"create_nodes", "BM_CreateNodes_Capi", "BM_CreateNodes_Sqlite"},
          {"walk", "BM_Walk_Capi", "BM_Walk_Sqlite"},
          {"walk_same_work", "BM_Walk_Capi", "BM_WalkSameWork_Sqlite"},
          {"walk_preloaded", "BM_WalkPreloaded_Capi", "BM_Walk_Sqlite"},
          {"descendants_in_place", "BM_DescendantsInPlace_Capi",
           "BM_DescendantsInPlace_Sqlite"},
          {"siblings", "BM_Siblings_Capi", "BM_Siblings_Sqlite"},
          {"next_previous_in_place", "BM_NextPreviousInPlace_Capi",
           "BM_NextPreviousInPlace_Sqlite"},
          {"ancestors_in_place", "BM_AncestorsInPlace_Capi",
           "BM_AncestorsInPlace_Sqlite"},
          {"page_in_place", "BM_PageInPlace_Capi", "BM_PageInPlace_Sqlite"},
      });
  RemoveWorkDir();
  return status != 0 ? status : run;
}
