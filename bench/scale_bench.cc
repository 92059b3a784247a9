// How the main operations of the C interface grow with the document: each
// runs on a tree of about 100,000 nodes and on one of about 1,000,000 (pages
// of 20 lines of 48 words; lines and words have texts), with a raw SQLite
// baseline doing the same work on the same tree in the same run; the
// create_wide runs put as many nodes under one parent instead. The run
// ends with, per operation:
//   scale <name> <time per node at 1M / time per node at 100k>, from the
//                fastest repetition at each size
//   scale <name>_baseline ...   (the baseline's own growth, where it has one)
//   ratio <name>_100k, ratio <name>_1m <ours / baseline>
// and, at 1M, from fresh processes:
//   memory preload_over_file_1m   peak resident memory added by opening,
//                                 preloading and walking / the file size
//   memory json_over_file_1m      ... by exporting the opened document as
//                                 JSON and importing that text / file size
//   memory json_import_over_text_1m  ... by the import alone / JSON text
// MORVIX_BENCH_QUICK=1 (scripts/bench --quick) leaves out the 1M runs. See
// README.md ("Performance") for what each baseline does.
//
// Every run (one benchmark at one size: BM_Preload/1, BM_Preload_Sqlite/1,
// BM_Preload/0, ...) is made in a fresh process of its own
// (fresh_process.h), so that a figure at 1M does not move with what ran
// before it. The runs go in a fixed order: the operations as listed in
// kOperations, each at 100k then at 1M, ours before the baseline. This
// process builds the trees (and the bytes and JSON forms the JSON runs
// start from) once, in its directory, and hands that directory to each
// child, which copies what it works on; the repetitions of a run (5 at 100k,
// 3 at 1M) are made in its child. --benchmark_filter selects runs as usual.
#include <malloc.h>

#include <climits>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "bench_support.h"
#include "fresh_process.h"

namespace bench {
namespace {

// --- The trees ------------------------------------------------------------

constexpr int kLinesPerPage = 20;
constexpr int kWordsPerLine = 48;
const char* const kWordTexts[] = {"alpha", "beta",  "gamma", "delta",
                                  "also",  "omega", "sigma", "kappa"};

struct Size {
  const char* name;
  int pages;
};
// Sizes by the benchmarks' argument.
const Size kSizes[] = {{"100k", 100}, {"1m", 1000}};

int64_t NodesOf(int size) {
  return 1 + int64_t{kSizes[size].pages} *
                 (1 + kLinesPerPage * (1 + kWordsPerLine));
}

std::string LineTextOf(int page, int line) {
  return "line " + std::to_string(line) + " of page " + std::to_string(page);
}

// Calls page(p), line(page, l, text) and word(line, w, text) for every node
// below the root, parents first, in document order.
template <typename Page, typename Line, typename Word>
void ForEachNode(int size, Page page, Line line, Word word) {
  int words = 0;
  for (int p = 0; p < kSizes[size].pages; ++p) {
    auto pg = page(p);
    for (int l = 0; l < kLinesPerPage; ++l) {
      auto ln = line(pg, l, LineTextOf(p, l));
      for (int w = 0; w < kWordsPerLine; ++w) {
        word(ln, w, kWordTexts[words++ % 8]);
      }
    }
  }
}

void AddScaleTree(uint64_t doc, int size) {
  const uint64_t root = GetDocumentContentNode(doc);
  Check(root != 0, "GetDocumentContentNode");
  Check(BeginTransaction(doc) == 1, "BeginTransaction");
  std::vector<uint64_t> handles;
  ForEachNode(
      size,
      [&](int) {
        const uint64_t page = AddChildContent(root, "page", "", -1);
        Check(page != 0, "AddChildContent page");
        handles.push_back(page);
        return page;
      },
      [&](uint64_t page, int, const std::string& text) {
        const uint64_t line = AddChildContent(page, "line", text.c_str(), -1);
        Check(line != 0, "AddChildContent line");
        handles.push_back(line);
        return line;
      },
      [&](uint64_t line, int, const char* text) {
        const uint64_t word = AddChildContent(line, "word", text, -1);
        Check(word != 0, "AddChildContent word");
        FreeHandle(word);
      });
  Check(CommitTransaction(doc) == 1, "CommitTransaction");
  for (uint64_t h : handles) FreeHandle(h);
  FreeHandle(root);
}

// --- The fixtures -----------------------------------------------------------

// In a child, the directory the parent built the fixtures in; empty in the
// parent, which builds them in its own.
std::string& ChildFixtures() {
  static std::string dir;
  return dir;
}

std::string FixturePath(int size, const char* kind) {
  const std::string& dir =
      ChildFixtures().empty() ? WorkDir() : ChildFixtures();
  return dir + "/fixture_scale_" + kSizes[size].name + kind;
}

// The tree of each size, saved once for the run.
const std::string& ScaleFile(int size) {
  static std::string paths[2];
  std::string& path = paths[size];
  if (path.empty()) {
    const std::string p = FixturePath(size, ".mrvx");
    if (ChildFixtures().empty()) {
      const uint64_t doc = CreateDocument(nullptr);
      Check(doc != 0, "CreateDocument");
      AddScaleTree(doc, size);
      SaveAndClose(doc, p);
    } else if (!fs::exists(p)) {
      throw std::runtime_error("no fixture " + p);
    }
    path = p;
  }
  return path;
}

std::string CopyOf(int size, const char* benchmark) {
  return InputCopy(ScaleFile(size),
                   std::string(benchmark) + "_" + kSizes[size].name);
}

// The bytes of an empty document: the same schema for the baselines.
const std::vector<unsigned char>& EmptyBytes() {
  static const std::vector<unsigned char> bytes =
      TakeDocumentBytes(CreateDocument(nullptr));
  return bytes;
}

// Reads the whole file `path` into `out`.
template <typename Buffer>
void ReadWhole(const std::string& path, Buffer& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("no fixture " + path);
  out.resize(static_cast<size_t>(FileSize(path)));
  in.read(reinterpret_cast<char*>(out.data()),
          static_cast<std::streamsize>(out.size()));
  if (!in) throw std::runtime_error("cannot read " + path);
}

void WriteWhole(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The bytes of the tree of each size (GetDocumentBytes of the opened file),
// made by the parent (MakeDerivedFixtures) and read in a child.
const std::vector<unsigned char>& ScaleBytes(int size) {
  static std::vector<unsigned char> bytes[2];
  if (bytes[size].empty()) ReadWhole(FixturePath(size, ".bytes"), bytes[size]);
  return bytes[size];
}

// The JSON form of the tree of each size, the same way.
const std::string& ScaleJson(int size) {
  static std::string texts[2];
  if (texts[size].empty()) ReadWhole(FixturePath(size, ".json"), texts[size]);
  return texts[size];
}

// In the parent: the bytes of the tree of `size` and, with `json`, its JSON
// form (exported from a document opened on those bytes), as files.
void MakeDerivedFixtures(int size, bool json) {
  const uint64_t doc = OpenDocument(ScaleFile(size).c_str(), 1, 0, 0);
  Check(doc != 0, "OpenDocument");
  const std::vector<unsigned char> bytes = TakeDocumentBytes(doc);
  WriteWhole(FixturePath(size, ".bytes"), bytes.data(), bytes.size());
  if (!json) return;
  const uint64_t from =
      OpenDocumentFromBytes(bytes.data(), static_cast<int>(bytes.size()), 1);
  Check(from != 0, "OpenDocumentFromBytes");
  char* text = GetDocumentJSON(from);
  Check(text != nullptr, "GetDocumentJSON");
  WriteWhole(FixturePath(size, ".json"), text, std::strlen(text));
  FreeString(text);
  CloseDocument(from);
}

// --- Raw SQLite helpers ---------------------------------------------------

int64_t TypeIdOf(sqlite3* db, const char* name) {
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

// Inserts node rows and their text parts with two prepared statements.
class RowInserter {
 public:
  explicit RowInserter(sqlite3* db) : db_(db) {
    node_ = Prepare(db,
                    "INSERT INTO mrvx_content_nodes(parent_id, "
                    "content_node_type_id, idx, confidence_score, virtual) "
                    "VALUES(?,?,?,NULL,0)");
    part_ = Prepare(db,
                    "INSERT INTO mrvx_content_node_parts(content_node_id, "
                    "pos, content, content_idx) VALUES(?,0,?,NULL)");
  }
  ~RowInserter() {
    sqlite3_finalize(node_);
    sqlite3_finalize(part_);
  }
  int64_t Insert(int64_t parent, int64_t type, int idx, const char* text,
                 size_t length) {
    if (parent == 0) {
      sqlite3_bind_null(node_, 1);
    } else {
      sqlite3_bind_int64(node_, 1, parent);
    }
    sqlite3_bind_int64(node_, 2, type);
    if (idx < 0) {
      sqlite3_bind_null(node_, 3);
    } else {
      sqlite3_bind_int(node_, 3, idx);
    }
    CheckSqlite(sqlite3_step(node_), db_, "insert node");
    sqlite3_reset(node_);
    const int64_t id = sqlite3_last_insert_rowid(db_);
    if (length > 0) {
      sqlite3_bind_int64(part_, 1, id);
      sqlite3_bind_text(part_, 2, text, static_cast<int>(length),
                        SQLITE_STATIC);
      CheckSqlite(sqlite3_step(part_), db_, "insert part");
      sqlite3_reset(part_);
    }
    return id;
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* node_;
  sqlite3_stmt* part_;
};

// The raw walk of capi_bench.cc over the library's children statement.
size_t RawWalk(sqlite3* db) {
  sqlite3_stmt* children = Prepare(db, kChildrenSql);
  const size_t bytes = WalkWithLibraryStatements(db, children);
  sqlite3_finalize(children);
  return bytes;
}

// Steps `sql` to the end, reading every column; returns the rows.
int64_t StepAll(sqlite3* db, const char* sql, const char* bind = nullptr) {
  sqlite3_stmt* st = Prepare(db, sql);
  if (bind != nullptr) sqlite3_bind_text(st, 1, bind, -1, SQLITE_STATIC);
  const int columns = sqlite3_column_count(st);
  int64_t rows = 0;
  size_t bytes = 0;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    ++rows;
    for (int c = 0; c < columns; ++c) {
      if (sqlite3_column_type(st, c) == SQLITE_TEXT) {
        bytes += static_cast<size_t>(sqlite3_column_bytes(st, c));
      } else {
        benchmark::DoNotOptimize(sqlite3_column_int64(st, c));
      }
    }
  }
  CheckSqlite(rc, db, sql);
  sqlite3_finalize(st);
  benchmark::DoNotOptimize(bytes);
  return rows;
}

// The read the preload runs.
constexpr const char* kTreeSql =
    "SELECT n.id, n.parent_id, n.content_node_type_id, n.idx, "
    "n.confidence_score, n.virtual, p.id, p.pos, p.content "
    "FROM mrvx_content_nodes n "
    "LEFT JOIN mrvx_content_node_parts p ON p.content_node_id = n.id "
    "ORDER BY n.parent_id, n.idx, n.id";

// The nodes of one type with their type names and texts, in document order
// (which is id order in these trees).
constexpr const char* kOfTypeSql =
    "SELECT n.id, n.parent_id, n.content_node_type_id, n.idx, "
    "n.confidence_score, n.virtual, t.name, p.content "
    "FROM mrvx_content_nodes n "
    "JOIN mrvx_content_node_types t ON t.id = n.content_node_type_id "
    "LEFT JOIN mrvx_content_node_parts p ON p.content_node_id = n.id "
    "WHERE t.name = ? ORDER BY n.id, p.pos";

// --- Creating -------------------------------------------------------------

// Whether this is the first repetition of benchmark `name` at `size` in
// this process.
bool FirstInProcess(const char* name, int size) {
  static std::set<std::pair<std::string, int>> seen;
  return seen.emplace(name, size).second;
}

// The creating runs make a new document (untimed), fill it (timed) and
// close it (untimed); the export runs use the same frame (Exporting). What
// a run frees stays in the process for the next (glibc would give most of
// it back to the system at every close), and the first run in a process is
// made untimed: every timed run then writes to memory that it has used
// before, as the repetitions at 100k did anyway, instead of paying this
// machine's page-fault cost (about 12 us per 4 KiB, and varying over
// minutes) for each page of a million nodes' database.
template <typename Open, typename Fill, typename Close>
void Creating(benchmark::State& state, const char* name, Open open, Fill fill,
              Close close) {
  const int size = static_cast<int>(state.range(0));
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // glibc's largest
  if (FirstInProcess(name, size)) {
    auto made = open();
    fill(made, size);
    close(made);
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto made = open();
    state.ResumeTiming();
    fill(made, size);
    state.PauseTiming();
    close(made);
    state.ResumeTiming();
  }
}

uint64_t NewDocument() {
  const uint64_t doc = CreateDocument(nullptr);
  Check(doc != 0, "CreateDocument");
  return doc;
}

sqlite3* NewDatabase() { return OpenMemoryCopy(EmptyBytes()); }

void BM_Create(benchmark::State& state) {
  Creating(state, "create", NewDocument, AddScaleTree, CloseDocument);
}

// The raw baselines of the creating runs: `fill` inserts the rows under the
// root of a new database, in one transaction.
template <typename Fill>
void CreatingRaw(benchmark::State& state, const char* name, Fill fill) {
  Creating(
      state, name, NewDatabase,
      [&](sqlite3* db, int size) {
        RowInserter insert(db);
        Exec(db, "BEGIN IMMEDIATE");
        fill(db, insert, RootId(db), size);
        Exec(db, "COMMIT");
      },
      sqlite3_close);
}

void BM_Create_Sqlite(benchmark::State& state) {
  CreatingRaw(state, "create_sqlite", [](sqlite3* db, RowInserter& insert,
                                         int64_t root, int size) {
    const int64_t page_t = TypeIdOf(db, "page");
    const int64_t line_t = TypeIdOf(db, "line");
    const int64_t word_t = TypeIdOf(db, "word");
    ForEachNode(
        size, [&](int p) { return insert.Insert(root, page_t, p, "", 0); },
        [&](int64_t page, int l, const std::string& text) {
          return insert.Insert(page, line_t, l, text.data(), text.size());
        },
        [&](int64_t line, int w, const char* text) {
          insert.Insert(line, word_t, w, text, std::strlen(text));
        });
  });
}

// --- A wide parent --------------------------------------------------------

// As many children as the tree of the size has nodes below its root, all
// under the root, each placed after the last: every other one by its index,
// the others without one (as hosts append). The texts are the words'.
void AddWideChildren(uint64_t doc, int size) {
  const uint64_t root = GetDocumentContentNode(doc);
  Check(root != 0, "GetDocumentContentNode");
  Check(BeginTransaction(doc) == 1, "BeginTransaction");
  const int64_t children = NodesOf(size) - 1;
  for (int64_t i = 0; i < children; ++i) {
    const int index = i % 2 == 0 ? -1 : static_cast<int>(i);
    const uint64_t child =
        AddChildContent(root, "word", kWordTexts[i % 8], index);
    Check(child != 0, "AddChildContent word");
    FreeHandle(child);
  }
  Check(CommitTransaction(doc) == 1, "CommitTransaction");
  FreeHandle(root);
}

void BM_CreateWide(benchmark::State& state) {
  Creating(state, "create_wide", NewDocument, AddWideChildren, CloseDocument);
}

// The same with the labelling cache loaded, which every child enters.
void BM_CreateWidePreloaded(benchmark::State& state) {
  Creating(
      state, "create_wide_preloaded",
      [] {
        const uint64_t doc = NewDocument();
        Check(PreloadForLabelling(doc) == 0, "PreloadForLabelling");
        return doc;
      },
      AddWideChildren, CloseDocument);
}

void BM_CreateWide_Sqlite(benchmark::State& state) {
  CreatingRaw(state, "create_wide_sqlite", [](sqlite3* db, RowInserter& insert,
                                               int64_t root, int size) {
    const int64_t word_t = TypeIdOf(db, "word");
    const int64_t children = NodesOf(size) - 1;
    for (int64_t i = 0; i < children; ++i) {
      const char* text = kWordTexts[i % 8];
      insert.Insert(root, word_t, static_cast<int>(i), text, std::strlen(text));
    }
  });
}

// --- Files: save, open, close -------------------------------------------

std::string RawCopyName() {
  static int n = 0;
  return WorkDir() + "/scale_raw_copy_" + std::to_string(n++) + ".mrvx";
}

// Copy, open and root read: a detached open in raw SQLite.
sqlite3* OpenRawCopy(const std::string& source, const std::string& copy) {
  CopyFile(source, copy);
  sqlite3* db = OpenPrivate(copy);
  StepAll(db,
          "SELECT n.id, n.parent_id, n.content_node_type_id, n.idx, "
          "n.confidence_score, n.virtual, t.name, p.content "
          "FROM mrvx_content_nodes n "
          "JOIN mrvx_content_node_types t ON t.id = n.content_node_type_id "
          "LEFT JOIN mrvx_content_node_parts p ON p.content_node_id = n.id "
          "WHERE n.parent_id IS NULL ORDER BY n.idx, n.id, p.pos LIMIT 1");
  return db;
}

void BM_Save(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const std::string path = CopyOf(size, "save");
  const std::string target = WorkDir() + "/scale_saved.mrvx";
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
  const int size = static_cast<int>(state.range(0));
  const std::string path = CopyOf(size, "save_sqlite");
  const std::string target = WorkDir() + "/scale_saved_sqlite.mrvx";
  for (auto _ : state) {
    state.PauseTiming();
    const std::string copy = RawCopyName();
    sqlite3* db = OpenRawCopy(path, copy);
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

void BM_Open(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const std::string path = CopyOf(size, "open");
  for (auto _ : state) {
    const uint64_t doc = OpenDocument(path.c_str(), 1, 0, 0);
    state.PauseTiming();
    Check(doc != 0, "OpenDocument");
    CloseDocument(doc);
    state.ResumeTiming();
  }
}

void BM_Open_Sqlite(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const std::string path = CopyOf(size, "open_sqlite");
  for (auto _ : state) {
    const std::string copy = RawCopyName();
    sqlite3* db = OpenRawCopy(path, copy);
    state.PauseTiming();
    sqlite3_close(db);
    ::unlink(copy.c_str());
    state.ResumeTiming();
  }
}

void BM_Close(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const std::string path = CopyOf(size, "close");
  for (auto _ : state) {
    state.PauseTiming();
    const uint64_t doc = OpenDocument(path.c_str(), 1, 0, 0);
    Check(doc != 0, "OpenDocument");
    state.ResumeTiming();
    Check(CloseDocument(doc) == 0, "CloseDocument");
  }
}

void BM_Close_Sqlite(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const std::string path = CopyOf(size, "close_sqlite");
  for (auto _ : state) {
    state.PauseTiming();
    const std::string copy = RawCopyName();
    sqlite3* db = OpenRawCopy(path, copy);
    state.ResumeTiming();
    sqlite3_close(db);
    ::unlink(copy.c_str());
  }
}

// --- Walking and preloading -----------------------------------------------

// Visits every node depth-first, reading its content and its children, as a
// host does; returns the nodes seen.
int64_t Walk(uint64_t doc) {
  int64_t nodes = 0;
  std::vector<uint64_t> stack{GetDocumentContentNode(doc)};
  while (!stack.empty()) {
    const uint64_t node = stack.back();
    stack.pop_back();
    ++nodes;
    char* content = GetNodeContent(node);
    benchmark::DoNotOptimize(std::strlen(content));
    FreeString(content);
    int count = 0;
    uint64_t* children = GetNodeChildren(node, &count);
    for (int i = count - 1; i >= 0; --i) stack.push_back(children[i]);
    FreeHandleArray(children);
    FreeHandle(node);
  }
  return nodes;
}

// An open document (untimed) for each iteration, preloaded or not.
// Benchmarks on an open document run their body once untimed first: the
// first run in a fresh process also pays for memory the library keeps for
// the runs after it (the handle table, node blocks, large lists), which its
// repetitions would otherwise measure unevenly. The baselines do the same.
template <typename Body>
void OnOpenDocument(benchmark::State& state, const char* name, bool preload,
                    Body body) {
  const int size = static_cast<int>(state.range(0));
  const std::string path = CopyOf(size, name);
  if (FirstInProcess(name, size)) {
    const uint64_t doc = OpenDocument(path.c_str(), 1, 0, 0);
    Check(doc != 0, "OpenDocument");
    if (preload) Check(PreloadForLabelling(doc) == 0, "PreloadForLabelling");
    body(doc, size);
    CloseDocument(doc);
  }
  for (auto _ : state) {
    state.PauseTiming();
    const uint64_t doc = OpenDocument(path.c_str(), 1, 0, 0);
    Check(doc != 0, "OpenDocument");
    if (preload) Check(PreloadForLabelling(doc) == 0, "PreloadForLabelling");
    state.ResumeTiming();
    body(doc, size);
    state.PauseTiming();
    CloseDocument(doc);
    state.ResumeTiming();
  }
}

template <typename Body>
void OnRawCopy(benchmark::State& state, const char* name, Body body) {
  const int size = static_cast<int>(state.range(0));
  const std::string path = CopyOf(size, name);
  if (FirstInProcess(name, size)) {
    sqlite3* db = OpenPrivate(path);
    body(db, size);
    sqlite3_close(db);
  }
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = OpenPrivate(path);
    state.ResumeTiming();
    body(db, size);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
}

void CheckWalk(int64_t nodes, int size) {
  Check(nodes == NodesOf(size), "the walk saw another tree");
}

void BM_WalkCold(benchmark::State& state) {
  OnOpenDocument(state, "walk_cold", false,
                 [](uint64_t doc, int size) { CheckWalk(Walk(doc), size); });
}

void BM_WalkCold_Sqlite(benchmark::State& state) {
  OnRawCopy(state, "walk_cold_sqlite",
            [](sqlite3* db, int) { benchmark::DoNotOptimize(RawWalk(db)); });
}

void BM_WalkPreloaded(benchmark::State& state) {
  OnOpenDocument(state, "walk_preloaded", true,
                 [](uint64_t doc, int size) { CheckWalk(Walk(doc), size); });
}

// One ordered SELECT of every node with its type and text.
void BM_WalkPreloaded_Sqlite(benchmark::State& state) {
  OnRawCopy(state, "walk_preloaded_sqlite", [](sqlite3* db, int size) {
    const int64_t rows = StepAll(
        db,
        "SELECT n.id, n.parent_id, n.idx, n.virtual, n.confidence_score, "
        "t.name, p.content "
        "FROM mrvx_content_nodes n "
        "JOIN mrvx_content_node_types t ON t.id = n.content_node_type_id "
        "LEFT JOIN mrvx_content_node_parts p ON p.content_node_id = n.id "
        "ORDER BY n.parent_id, n.idx, n.id, p.pos");
    Check(rows == NodesOf(size), "the select saw another tree");
  });
}

void BM_Preload(benchmark::State& state) {
  OnOpenDocument(state, "preload", false, [](uint64_t doc, int) {
    Check(PreloadForLabelling(doc) == 0, "PreloadForLabelling");
  });
}

void BM_Preload_Sqlite(benchmark::State& state) {
  OnRawCopy(state, "preload_sqlite", [](sqlite3* db, int size) {
    Check(StepAll(db, kTreeSql) == NodesOf(size), "the read saw another tree");
  });
}

// --- Selecting ------------------------------------------------------------

// DocumentSelect from the root, the handles freed as a host frees them.
void Select(uint64_t doc, const char* selector, int64_t expected) {
  int count = 0;
  uint64_t* nodes = DocumentSelect(doc, selector, nullptr, 0, &count);
  Check(count == expected, selector);
  for (int i = 0; i < count; ++i) FreeHandle(nodes[i]);
  FreeHandleArray(nodes);
}

int64_t WordsOf(int size) {
  return int64_t{kSizes[size].pages} * kLinesPerPage * kWordsPerLine;
}
int64_t LinesOf(int size) {
  return int64_t{kSizes[size].pages} * kLinesPerPage;
}

void BM_SelectWord(benchmark::State& state) {
  OnOpenDocument(state, "select_word", true, [](uint64_t doc, int size) {
    Select(doc, "//word", WordsOf(size));
  });
}
void BM_SelectLine(benchmark::State& state) {
  OnOpenDocument(state, "select_line", true, [](uint64_t doc, int size) {
    Select(doc, "//line", LinesOf(size));
  });
}
void BM_SelectWordCold(benchmark::State& state) {
  OnOpenDocument(state, "select_word_cold", false, [](uint64_t doc, int size) {
    Select(doc, "//word", WordsOf(size));
  });
}
void BM_SelectLineCold(benchmark::State& state) {
  OnOpenDocument(state, "select_line_cold", false, [](uint64_t doc, int size) {
    Select(doc, "//line", LinesOf(size));
  });
}
void BM_SelectWordCold_Sqlite(benchmark::State& state) {
  OnRawCopy(state, "select_word_sqlite", [](sqlite3* db, int size) {
    Check(StepAll(db, kOfTypeSql, "word") == WordsOf(size), "words");
  });
}
void BM_SelectLineCold_Sqlite(benchmark::State& state) {
  OnRawCopy(state, "select_line_sqlite", [](sqlite3* db, int size) {
    Check(StepAll(db, kOfTypeSql, "line") == LinesOf(size), "lines");
  });
}

// --- JSON -------------------------------------------------------------------

// The export runs open a copy of the document (untimed), export it (timed)
// and close it (untimed), keeping what a run frees as the creating runs do
// (Creating), and keeping blocks of any size in glibc's heap: the text of a
// million nodes (156 MB) is above glibc's largest mapping threshold, so it
// would be mapped anew by every run and written to fresh memory, while the
// text of 100k nodes goes to memory the run before freed. Every timed run
// at both sizes then writes its text to memory it has used before, and the
// scale compares the export's own work.
template <typename Open, typename Export, typename Close>
void Exporting(benchmark::State& state, const char* name, Open open,
               Export run, Close close) {
  mallopt(M_MMAP_MAX, 0);
  const int size = static_cast<int>(state.range(0));
  Creating(
      state, name, [&] { return open(size); },
      [&](auto opened, int) { run(opened); }, close);
}

void BM_JsonExport(benchmark::State& state) {
  Exporting(
      state, "json_export",
      [](int size) {
        const auto& bytes = ScaleBytes(size);
        const uint64_t doc = OpenDocumentFromBytes(
            bytes.data(), static_cast<int>(bytes.size()), 1);
        Check(doc != 0, "OpenDocumentFromBytes");
        return doc;
      },
      [](uint64_t doc) {
        char* json = GetDocumentJSON(doc);
        Check(json != nullptr, "GetDocumentJSON");
        FreeString(json);
      },
      CloseDocument);
}

// The raw baseline: ExportThroughSqlite on a copy of the document in memory.
void BM_JsonExport_Sqlite(benchmark::State& state) {
  Exporting(
      state, "json_export_sqlite",
      [](int size) { return OpenMemoryCopy(ScaleBytes(size)); },
      [](sqlite3* db) { benchmark::DoNotOptimize(ExportThroughSqlite(db)); },
      sqlite3_close);
}

void BM_JsonImport(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const std::string& text = ScaleJson(size);
  for (auto _ : state) {
    const uint64_t doc = CreateDocumentFromJSON(text.c_str(), 0);
    Check(doc != 0, "CreateDocumentFromJSON");
    state.PauseTiming();
    CloseDocument(doc);
    state.ResumeTiming();
  }
}

// One node row to insert: its type, its parent as a place in the list (-1
// for none), its index and its text.
struct NodeRow {
  int type;
  int parent;
  int index;
  std::string content;
};

std::vector<NodeRow> RowsOf(int size) {
  std::vector<NodeRow> rows;
  rows.reserve(static_cast<size_t>(NodesOf(size)));
  rows.push_back({0, -1, -1, ""});
  ForEachNode(
      size,
      [&](int p) {
        rows.push_back({1, 0, p, ""});
        return static_cast<int>(rows.size() - 1);
      },
      [&](int page, int l, const std::string& text) {
        rows.push_back({2, page, l, text});
        return static_cast<int>(rows.size() - 1);
      },
      [&](int line, int w, const char* text) {
        rows.push_back({3, line, w, text});
      });
  return rows;
}

// The same node and text rows inserted with prepared statements in one
// transaction into an empty document (the rows laid out before the clock
// starts; no JSON is read).
void BM_JsonImport_Sqlite(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const std::vector<NodeRow> rows = RowsOf(size);
  std::vector<int64_t> ids(rows.size());
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = OpenMemoryCopy(EmptyBytes());
    state.ResumeTiming();
    {
      RowInserter insert(db);
      Exec(db, "BEGIN IMMEDIATE");
      const int64_t types[] = {TypeIdOf(db, "root"), TypeIdOf(db, "page"),
                               TypeIdOf(db, "line"), TypeIdOf(db, "word")};
      for (size_t i = 0; i < rows.size(); ++i) {
        const NodeRow& row = rows[i];
        ids[i] = insert.Insert(
            row.parent < 0 ? 0 : ids[static_cast<size_t>(row.parent)],
            types[row.type], row.index, row.content.data(), row.content.size());
      }
      Exec(db, "COMMIT");
    }
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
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

// Sets the peak resident memory back to what is resident now (Linux).
void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.close();
  if (!clear) throw std::runtime_error("cannot reset the peak memory");
}

// In a fresh process: opens, preloads and walks the file; prints the peak
// resident memory that added.
int MeasurePreload(const char* path) {
  char* version = GetLibraryVersion();  // the library is started up
  FreeString(version);
  ResetPeak();
  const int64_t before = ResidentMemory().first;
  const uint64_t doc = OpenDocument(path, 1, 0, 0);
  Check(doc != 0, "OpenDocument");
  Check(PreloadForLabelling(doc) == 0, "PreloadForLabelling");
  benchmark::DoNotOptimize(Walk(doc));
  const int64_t peak = ResidentMemory().second;
  CloseDocument(doc);
  std::printf("%lld\n", static_cast<long long>(peak - before));
  return 0;
}

// In a fresh process: opens the file, exports the document as JSON and
// imports that text; prints the peak resident memory added by the two
// (from before the open), the peak added by the import alone (from after
// the export), and the size of the text.
int MeasureJson(const char* path) {
  char* version = GetLibraryVersion();
  FreeString(version);
  ResetPeak();
  const int64_t before = ResidentMemory().first;
  const uint64_t doc = OpenDocument(path, 1, 0, 0);
  Check(doc != 0, "OpenDocument");
  char* json = GetDocumentJSON(doc);
  Check(json != nullptr, "GetDocumentJSON");
  CloseDocument(doc);
  const int64_t export_peak = ResidentMemory().second;
  ResetPeak();
  const int64_t before_import = ResidentMemory().first;
  const uint64_t imported = CreateDocumentFromJSON(json, 0);
  Check(imported != 0, "CreateDocumentFromJSON");
  const int64_t import_peak = ResidentMemory().second;
  const size_t text = std::strlen(json);
  FreeString(json);
  CloseDocument(imported);
  std::printf(
      "%lld %lld %zu\n",
      static_cast<long long>(std::max(export_peak, import_peak) - before),
      static_cast<long long>(import_peak - before_import), text);
  return 0;
}

// Runs this program with `flag` and `path` in a fresh process (so that
// nothing freed earlier in this one is reused) and returns what it printed.
std::string RunChild(const char* self, const char* flag,
                     const std::string& path) {
  const std::string out = WorkDir() + "/memory.out";
  if (!SpawnAndWait({self, flag, path}, out))
    throw std::runtime_error(std::string("memory run failed: ") + flag);
  std::ifstream result(out);
  std::string text((std::istreambuf_iterator<char>(result)),
                   std::istreambuf_iterator<char>());
  return text;
}

void ReportMemory(const char* self) {
  const int size = 1;
  const std::string path = CopyOf(size, "memory");
  const double file = static_cast<double>(FileSize(path));
  const double preload = std::stod(RunChild(self, "--measure_preload", path));
  long long both = 0, import = 0, text = 0;
  const std::string json = RunChild(self, "--measure_json", path);
  if (std::sscanf(json.c_str(), "%lld %lld %lld", &both, &import, &text) != 3) {
    throw std::runtime_error("memory run printed " + json);
  }
  std::printf(
      "memory 1m: file %.1f MB; added peak resident: open+preload+walk "
      "%.1f MB, JSON export+import %.1f MB, import alone %.1f MB for %.1f MB "
      "of JSON\n",
      file / 1e6, preload / 1e6, static_cast<double>(both) / 1e6,
      static_cast<double>(import) / 1e6, static_cast<double>(text) / 1e6);
  std::printf("memory preload_over_file_1m %.2f\n", preload / file);
  std::printf("memory json_over_file_1m %.2f\n",
              static_cast<double>(both) / file);
  std::printf("memory json_import_over_text_1m %.2f\n",
              static_cast<double>(import) / static_cast<double>(text));
  std::fflush(stdout);
}

// --- Registration -----------------------------------------------------------

struct Operation {
  const char* name;
  void (*ours)(benchmark::State&);
  void (*baseline)(benchmark::State&);  // or null
  const char* ours_name;
  const char* baseline_name;
  int iterations_100k;  // at 1M a tenth, at least one
  // Whether the baseline does our work in SQLite (its growth is then
  // printed as "scale <name>_baseline").
  bool same_work = true;
};

#define MORVIX_OP(name, ours, baseline, iterations, ...) \
  {                                                      \
    name, ours, baseline, #ours, #baseline,              \
        iterations __VA_OPT__(, ) __VA_ARGS__            \
  }

const Operation kOperations[] = {
    MORVIX_OP("create", BM_Create, BM_Create_Sqlite, 3),
    MORVIX_OP("create_wide", BM_CreateWide, BM_CreateWide_Sqlite, 3),
    MORVIX_OP("create_wide_preloaded", BM_CreateWidePreloaded, nullptr, 3),
    MORVIX_OP("save", BM_Save, BM_Save_Sqlite, 5),
    MORVIX_OP("open", BM_Open, BM_Open_Sqlite, 20),
    MORVIX_OP("close", BM_Close, BM_Close_Sqlite, 20),
    MORVIX_OP("walk_cold", BM_WalkCold, BM_WalkCold_Sqlite, 3),
    MORVIX_OP("walk_preloaded", BM_WalkPreloaded, BM_WalkPreloaded_Sqlite, 5,
              false),
    MORVIX_OP("preload", BM_Preload, BM_Preload_Sqlite, 5),
    MORVIX_OP("select_word", BM_SelectWord, nullptr, 3),
    MORVIX_OP("select_line", BM_SelectLine, nullptr, 50),
    MORVIX_OP("select_word_cold", BM_SelectWordCold, BM_SelectWordCold_Sqlite,
              3),
    MORVIX_OP("select_line_cold", BM_SelectLineCold, BM_SelectLineCold_Sqlite,
              10),
    MORVIX_OP("json_export", BM_JsonExport, BM_JsonExport_Sqlite, 3),
    MORVIX_OP("json_import", BM_JsonImport, BM_JsonImport_Sqlite, 2),
};

#undef MORVIX_OP

std::string RunName(const char* function, int size) {
  return std::string(function) + "/" + std::to_string(size);
}

using Function = void (*)(benchmark::State&);

// What a benchmark starts from, built by the parent.
enum class Fixture { kNone, kFile, kBytes, kJson };

Fixture FixtureOf(Function fn) {
  if (fn == BM_Create || fn == BM_Create_Sqlite || fn == BM_CreateWide ||
      fn == BM_CreateWidePreloaded || fn == BM_CreateWide_Sqlite ||
      fn == BM_JsonImport_Sqlite) {
    return Fixture::kNone;
  }
  if (fn == BM_JsonExport || fn == BM_JsonExport_Sqlite) return Fixture::kBytes;
  if (fn == BM_JsonImport) return Fixture::kJson;
  return Fixture::kFile;
}

struct Registered {
  Function fn;
  int size;
};

// Registers every run; returns them by "<function>/<size>".
std::map<std::string, Registered> RegisterRuns(int sizes) {
  std::map<std::string, Registered> runs;
  for (const Operation& op : kOperations) {
    for (int size = 0; size < sizes; ++size) {
      const int iterations =
          size == 0 ? op.iterations_100k : std::max(1, op.iterations_100k / 10);
      const int repetitions = size == 0 ? 5 : 3;
      for (auto [name, fn] : {std::pair{op.ours_name, op.ours},
                              std::pair{op.baseline_name, op.baseline}}) {
        if (fn == nullptr) continue;
        benchmark::RegisterBenchmark(name, fn)
            ->Arg(size)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterations)
            ->Repetitions(repetitions)
            ->ComputeStatistics("min", Fastest);
        runs[RunName(name, size)] = {fn, size};
      }
    }
  }
  return runs;
}

// Builds what the selected runs start from, each once.
void MakeFixtures(const std::vector<std::string>& names,
                  const std::map<std::string, Registered>& runs) {
  Fixture need[2] = {Fixture::kNone, Fixture::kNone};
  for (const std::string& name : names) {
    // "<function>/<size>/iterations:..."
    const size_t slash = name.find('/');
    const auto it = runs.find(name.substr(0, name.find('/', slash + 1)));
    if (slash == std::string::npos || it == runs.end())
      throw std::runtime_error("unknown benchmark " + name);
    need[it->second.size] =
        std::max(need[it->second.size], FixtureOf(it->second.fn));
  }
  for (int size = 0; size < 2; ++size) {
    if (need[size] >= Fixture::kFile) ScaleFile(size);
    if (need[size] >= Fixture::kBytes)
      MakeDerivedFixtures(size, need[size] == Fixture::kJson);
  }
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  if (argc == 3 && std::strcmp(argv[1], "--measure_preload") == 0) {
    return MeasurePreload(argv[2]);
  }
  if (argc == 3 && std::strcmp(argv[1], "--measure_json") == 0) {
    return MeasureJson(argv[2]);
  }
  const char* quick_env = getenv("MORVIX_BENCH_QUICK");
  const bool quick = quick_env != nullptr && *quick_env != 0 &&
                     std::strcmp(quick_env, "0") != 0;
  const int sizes = quick ? 1 : 2;
  const std::map<std::string, Registered> runs = RegisterRuns(sizes);
  // A child: <program> --fresh_child <records> <fixtures> <arguments...>
  if (argc >= 4 && std::strcmp(argv[1], kFreshChildFlag) == 0) {
    ChildFixtures() = argv[3];
    std::vector<char*> args = {argv[0]};
    args.insert(args.end(), argv + 4, argv + argc);
    const int status = RunFreshChild(argv[2], args, 5);
    RemoveWorkDir();
    return status;
  }
  const FreshSelection selection = SelectFresh(argc, argv);
  if (!selection.ok) return 1;
  if (selection.list_only) {
    for (const std::string& name : selection.names)
      std::printf("%s\n", name.c_str());
    return 0;
  }
  try {
    MakeFixtures(selection.names, runs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "building the fixtures failed: %s\n", e.what());
    RemoveWorkDir();
    return 1;
  }
  int status = 0;
  if (!quick) {
    try {
      ReportMemory("/proc/self/exe");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "memory measurement failed: %s\n", e.what());
      status = 1;
    }
  }
  // What building the trees freed goes back to the system before the runs.
  malloc_trim(0);
  std::deque<std::string> names;  // kept in place for the comparisons
  std::vector<Comparison> comparisons;
  std::vector<ScaleComparison> scales;
  for (const Operation& op : kOperations) {
    for (int size = 0; size < sizes; ++size) {
      if (op.baseline == nullptr) continue;
      names.push_back(std::string(op.name) + "_" + kSizes[size].name);
      names.push_back(RunName(op.ours_name, size));
      names.push_back(RunName(op.baseline_name, size));
      const size_t at = names.size();
      comparisons.push_back({names[at - 3].c_str(), names[at - 2].c_str(),
                             names[at - 1].c_str()});
    }
  }
  if (!quick) {
    for (const Operation& op : kOperations) {
      scales.push_back({op.name, RunName(op.ours_name, 0),
                        RunName(op.ours_name, 1), NodesOf(0), NodesOf(1)});
      if (op.baseline != nullptr && op.same_work) {
        scales.push_back(
            {std::string(op.name) + "_baseline", RunName(op.baseline_name, 0),
             RunName(op.baseline_name, 1), NodesOf(0), NodesOf(1)});
      }
    }
  }
  MedianReporter reporter;
  if (!RunEachFresh(selection, {WorkDir()}, reporter)) status = 1;
  PrintFigures(reporter, comparisons, scales);
  benchmark::Shutdown();
  RemoveWorkDir();
  return status;
}
