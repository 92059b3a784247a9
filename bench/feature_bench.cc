// Feature and box calls through the C interface against raw SQLite doing the
// same work in the same run: 200 appends to one feature of a node, 200
// replacements of it, and the boxes of 200 blocks made from their
// children's boxes, each call on a document file opened in place (one write
// transaction of the file, as a host sees it), and the appends once more on
// a document in memory. See README.md ("Features and boxes") for what each
// baseline does.
#include <algorithm>
#include <string>
#include <vector>

#include "bench_support.h"

namespace bench {
namespace {

// Each commit on a file syncs it: 200 calls keep a run of every row with
// its repetitions to a few minutes on a shared disk.
constexpr int kCalls = 200;
constexpr int kBoxedChildren = 10;

// The rows the benchmarks work on: under the root a block with the feature
// "t:k" = [0], then kCalls blocks with the box [0,0,1,1], each with 10 lines
// with boxes of their own. Made through the JSON import, so that a count of
// calls of the measured functions (callgrind) counts only the measured
// calls.
std::string FixtureJson() {
  std::string lines;
  for (int i = 0; i < kBoxedChildren; ++i) {
    if (i > 0) lines += ",";
    const int x = 10 * i;
    const int y = 5 * i;
    lines += "{\"type\":\"line\",\"content\":\"line " + std::to_string(i) +
             "\",\"features\":[{\"featureType\":\"spatial\",\"name\":"
             "\"bbox\",\"value\":[[" +
             std::to_string(x) + "," + std::to_string(y) + "," +
             std::to_string(x + 8) + "," + std::to_string(y + 4) + "]]}]}";
  }
  const std::string boxed =
      "{\"type\":\"block\",\"features\":[{\"featureType\":\"spatial\","
      "\"name\":\"bbox\",\"value\":[[0,0,1,1]]}],\"children\":[" +
      lines + "]}";
  std::string json =
      "{\"content_node\":{\"type\":\"root\",\"children\":["
      "{\"type\":\"block\",\"features\":[{\"featureType\":\"t\","
      "\"name\":\"k\",\"value\":[0]}]}";
  for (int i = 0; i < kCalls; ++i) json += "," + boxed;
  return json + "]}}";
}

// The box the children make, as GetNodeBBox writes it.
constexpr char kUnitedBox[] = "{\"height\":49,\"width\":98,\"x\":0,\"y\":0}";

// The values appended, as the host's JSON texts: 1 to kCalls.
const std::vector<std::string>& Values() {
  static const std::vector<std::string> values = [] {
    std::vector<std::string> out;
    for (int i = 1; i <= kCalls; ++i) out.push_back(std::to_string(i));
    return out;
  }();
  return values;
}

// The feature's list after the appends: [0,1,...,kCalls].
std::string AppendedList() {
  std::string list = "[0";
  for (const std::string& value : Values()) list += "," + value;
  return list + "]";
}

uint64_t MakeFixtureDocument() {
  const uint64_t doc = CreateDocumentFromJSON(FixtureJson().c_str(), 0);
  Check(doc != 0, "CreateDocumentFromJSON");
  return doc;
}

// The fixture saved once for the run, as SaveDocument writes a file (in
// the rollback journal's delete mode).
const std::string& FeatureFile() {
  static const std::string path = [] {
    const std::string p = WorkDir() + "/fixture_features.mrvx";
    SaveAndClose(MakeFixtureDocument(), p);
    return p;
  }();
  return path;
}

// --- Through the C interface ------------------------------------------------

struct Opened {
  uint64_t doc = 0;
  uint64_t featured = 0;        // the block with the feature
  std::vector<uint64_t> boxed;  // the blocks with boxed lines
};

Opened NodesOf(uint64_t doc) {
  Opened out{.doc = doc};
  const uint64_t root = GetDocumentContentNode(doc);
  Check(root != 0, "GetDocumentContentNode");
  int count = 0;
  uint64_t* children = GetNodeChildren(root, &count);
  Check(children != nullptr && count == kCalls + 1, "GetNodeChildren");
  out.featured = children[0];
  out.boxed.assign(children + 1, children + count);
  FreeHandleArray(children);
  FreeHandle(root);
  return out;
}

// A new copy of the fixture file, opened in place (not detached): each
// write is a transaction of the file itself.
Opened OpenCopyInPlace(const char* name) {
  const std::string path = InputCopy(FeatureFile(), name);
  const uint64_t doc = OpenDocument(path.c_str(), 0, 0, 0);
  Check(doc != 0, "OpenDocument");
  return NodesOf(doc);
}

void CheckText(char* text, const std::string& expected, const char* what) {
  const bool same = text != nullptr && expected == text;
  FreeString(text);
  Check(same, what);
}

void Close(const Opened& opened) {
  FreeHandle(opened.featured);
  for (uint64_t block : opened.boxed) FreeHandle(block);
  Check(CloseDocument(opened.doc) == 0, "CloseDocument");
}

void AppendThroughCapi(const Opened& opened) {
  for (const std::string& value : Values()) {
    char* feature = AddNodeFeature(opened.featured, "t", "k", value.c_str(),
                                   /*single=*/1, /*asGiven=*/0);
    Check(feature != nullptr, "AddNodeFeature");
    FreeString(feature);
  }
}

void CheckAppended(const Opened& opened) {
  CheckText(GetNodeFeatureValue(opened.featured, "t", "k"), AppendedList(),
            "appended list");
}

// Appends through the interface to the document `open` gives each time.
template <typename Open>
void AppendCapi(benchmark::State& state, Open open) {
  for (auto _ : state) {
    state.PauseTiming();
    const Opened opened = open();
    state.ResumeTiming();
    AppendThroughCapi(opened);
    state.PauseTiming();
    CheckAppended(opened);
    Close(opened);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_FeatureAppend_Capi(benchmark::State& state) {
  AppendCapi(state, [] { return OpenCopyInPlace("feature_append"); });
}

void BM_FeatureAppendMemory_Capi(benchmark::State& state) {
  AppendCapi(state, [] { return NodesOf(MakeFixtureDocument()); });
}

void BM_FeatureSet_Capi(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const Opened opened = OpenCopyInPlace("feature_set");
    state.ResumeTiming();
    for (const std::string& value : Values()) {
      Check(SetNodeFeature(opened.featured, "t", "k", value.c_str()) == 1,
            "SetNodeFeature");
    }
    state.PauseTiming();
    CheckText(GetNodeFeatureValue(opened.featured, "t", "k"),
              "[" + Values().back() + "]", "replaced list");
    Close(opened);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_BboxFromChildren_Capi(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const Opened opened = OpenCopyInPlace("bbox_from_children");
    state.ResumeTiming();
    for (uint64_t block : opened.boxed) {
      Check(SetBboxFromChildren(block) == 1, "SetBboxFromChildren");
    }
    state.PauseTiming();
    for (uint64_t block : opened.boxed) {
      CheckText(GetNodeBBox(block), kUnitedBox, "united box");
    }
    Close(opened);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

// --- Raw SQLite -------------------------------------------------------------

// A connection to a new copy of the fixture file with the settings the
// library gives a file opened in place: normal locking, synchronous=NORMAL,
// the file's own journal mode, foreign keys, a 5 s busy timeout.
sqlite3* OpenRawCopyInPlace(const char* name) {
  const std::string path = InputCopy(FeatureFile(), name);
  sqlite3* db = nullptr;
  CheckSqlite(
      sqlite3_open_v2(path.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr),
      db, "open");
  sqlite3_busy_timeout(db, 5000);
  Exec(db,
       "PRAGMA synchronous = NORMAL; PRAGMA locking_mode = NORMAL; "
       "PRAGMA foreign_keys = ON");
  return db;
}

// An in-memory database holding the rows of a new in-memory fixture
// document, as the library's connection to it does.
sqlite3* OpenRawMemory() {
  return bench::OpenMemoryCopy(TakeDocumentBytes(MakeFixtureDocument()));
}

// The ids of the blocks: the root's children in order.
std::vector<int64_t> BlockIds(sqlite3* db) {
  sqlite3_stmt* st = Prepare(
      db, "SELECT id FROM mrvx_content_nodes WHERE parent_id = ? ORDER BY idx");
  sqlite3_bind_int64(st, 1, RootId(db));
  std::vector<int64_t> ids;
  while (sqlite3_step(st) == SQLITE_ROW) {
    ids.push_back(sqlite3_column_int64(st, 0));
  }
  sqlite3_finalize(st);
  if (ids.size() != kCalls + 1) throw std::runtime_error("fixture blocks");
  return ids;
}

// Runs a prepared statement without rows, then resets it.
void Step(sqlite3* db, sqlite3_stmt* st, const char* what) {
  CheckSqlite(sqlite3_step(st), db, what);
  sqlite3_reset(st);
}

// The node's feature of one key, with the key's name matched in SQL.
#define NODE_FEATURE_OF_KEY                                               \
  "FROM mrvx_content_node_feature_links l "                               \
  "JOIN mrvx_content_node_features f ON f.id = l.feature_id "             \
  "JOIN mrvx_content_node_feature_types ft ON ft.id = f.feature_type_id " \
  "WHERE l.content_node_id = ?1 AND ft.name = 't:k'"

// The timed work of each baseline is a function kept out of line, so that
// callgrind can count its instructions alone
// (--toggle-collect='*AppendThroughSqlite*' and so on).

// Per call (in a transaction of its own when `transaction`): the SELECT of
// the node's feature row, its list with the value appended (SQLite's JSON
// reads and writes the list), the UPDATE of the row; the new list is copied
// out as the host receives it. Returns the last list.
[[gnu::noinline]] std::string AppendThroughSqlite(sqlite3* db, int64_t node,
                                                  bool transaction) {
  sqlite3_stmt* begin = Prepare(db, "BEGIN IMMEDIATE");
  sqlite3_stmt* commit = Prepare(db, "COMMIT");
  sqlite3_stmt* select = Prepare(db,
                                 "SELECT f.id, json_insert(f.data, '$[#]', "
                                 "json(?2)) " NODE_FEATURE_OF_KEY);
  sqlite3_stmt* update = Prepare(
      db, "UPDATE mrvx_content_node_features SET data = ? WHERE id = ?");
  std::string list;
  for (const std::string& value : Values()) {
    if (transaction) Step(db, begin, "BEGIN");
    sqlite3_bind_int64(select, 1, node);
    sqlite3_bind_text(select, 2, value.data(), static_cast<int>(value.size()),
                      SQLITE_STATIC);
    if (sqlite3_step(select) != SQLITE_ROW) {
      CheckSqlite(sqlite3_errcode(db), db, "SELECT feature");
      throw std::runtime_error("no feature row");
    }
    const int64_t id = sqlite3_column_int64(select, 0);
    list.assign(reinterpret_cast<const char*>(sqlite3_column_text(select, 1)),
                static_cast<size_t>(sqlite3_column_bytes(select, 1)));
    sqlite3_reset(select);
    sqlite3_bind_text(update, 1, list.data(), static_cast<int>(list.size()),
                      SQLITE_STATIC);
    sqlite3_bind_int64(update, 2, id);
    Step(db, update, "UPDATE feature");
    if (transaction) Step(db, commit, "COMMIT");
    benchmark::DoNotOptimize(list.data());
  }
  for (sqlite3_stmt* st : {begin, commit, select, update}) sqlite3_finalize(st);
  return list;
}

void CheckSame(const std::string& got, const std::string& expected,
               const char* what) {
  if (got != expected) throw std::runtime_error(std::string(what) + ": " + got);
}

// Appends through raw SQLite to the database `open` gives each time, in
// a transaction of their own or not.
template <typename Open>
void AppendSqlite(benchmark::State& state, Open open, bool in_transaction) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = open();
    const int64_t node = BlockIds(db).front();
    state.ResumeTiming();
    const std::string list = AppendThroughSqlite(db, node, in_transaction);
    state.PauseTiming();
    CheckSame(list, AppendedList(), "appended list");
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_FeatureAppend_Sqlite(benchmark::State& state) {
  AppendSqlite(
      state, [] { return OpenRawCopyInPlace("feature_append_sqlite"); }, true);
}

// In memory the library begins no transaction around the call (no other
// connection can write there): each statement is its own.
void BM_FeatureAppendMemory_Sqlite(benchmark::State& state) {
  AppendSqlite(state, OpenRawMemory, false);
}

// Per call: BEGIN IMMEDIATE; the id of the node's feature of the key; the
// link deleted (the feature row stays, as the library keeps it); a new
// feature row [value] of the key's type; its link to the node; COMMIT.
[[gnu::noinline]] void ReplaceThroughSqlite(sqlite3* db, int64_t node) {
  sqlite3_stmt* begin = Prepare(db, "BEGIN IMMEDIATE");
  sqlite3_stmt* commit = Prepare(db, "COMMIT");
  sqlite3_stmt* select = Prepare(db, "SELECT f.id " NODE_FEATURE_OF_KEY);
  sqlite3_stmt* unlink =
      Prepare(db,
              "DELETE FROM mrvx_content_node_feature_links "
              "WHERE content_node_id = ? AND feature_id = ?");
  sqlite3_stmt* insert =
      Prepare(db,
              "INSERT INTO mrvx_content_node_features (feature_type_id, data) "
              "SELECT id, json_array(json(?)) "
              "FROM mrvx_content_node_feature_types WHERE name = 't:k'");
  sqlite3_stmt* link = Prepare(db,
                               "INSERT INTO mrvx_content_node_feature_links "
                               "(content_node_id, feature_id) VALUES (?, ?)");
  for (const std::string& value : Values()) {
    Step(db, begin, "BEGIN");
    sqlite3_bind_int64(select, 1, node);
    if (sqlite3_step(select) != SQLITE_ROW) {
      CheckSqlite(sqlite3_errcode(db), db, "SELECT feature");
      throw std::runtime_error("no feature row");
    }
    const int64_t old = sqlite3_column_int64(select, 0);
    sqlite3_reset(select);
    sqlite3_bind_int64(unlink, 1, node);
    sqlite3_bind_int64(unlink, 2, old);
    Step(db, unlink, "DELETE link");
    sqlite3_bind_text(insert, 1, value.data(), static_cast<int>(value.size()),
                      SQLITE_STATIC);
    Step(db, insert, "INSERT feature");
    sqlite3_bind_int64(link, 1, node);
    sqlite3_bind_int64(link, 2, sqlite3_last_insert_rowid(db));
    Step(db, link, "INSERT link");
    Step(db, commit, "COMMIT");
  }
  for (sqlite3_stmt* st : {begin, commit, select, unlink, insert, link}) {
    sqlite3_finalize(st);
  }
}

void BM_FeatureSet_Sqlite(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = OpenRawCopyInPlace("feature_set_sqlite");
    const int64_t node = BlockIds(db).front();
    state.ResumeTiming();
    ReplaceThroughSqlite(db, node);
    state.PauseTiming();
    sqlite3_stmt* data =
        Prepare(db, "SELECT f.data, count(*) OVER () " NODE_FEATURE_OF_KEY);
    sqlite3_bind_int64(data, 1, node);
    CheckSqlite(sqlite3_step(data), db, "SELECT data");
    CheckSame(reinterpret_cast<const char*>(sqlite3_column_text(data, 0)),
              "[" + Values().back() + "]", "replaced list");
    CheckSame(std::to_string(sqlite3_column_int64(data, 1)), "1", "links");
    sqlite3_finalize(data);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

// Per call, for each block in turn: BEGIN IMMEDIATE; the children's boxes
// in one SELECT; the box around them; the block's box upserted; COMMIT.
[[gnu::noinline]] void UniteBoxesThroughSqlite(
    sqlite3* db, const std::vector<int64_t>& blocks) {
  sqlite3_stmt* begin = Prepare(db, "BEGIN IMMEDIATE");
  sqlite3_stmt* commit = Prepare(db, "COMMIT");
  sqlite3_stmt* children =
      Prepare(db,
              "SELECT b.x1, b.y1, b.x2, b.y2 FROM mrvx_content_nodes n "
              "JOIN mrvx_rectangular_bounding_boxes b "
              "ON b.content_node_id = n.id WHERE n.parent_id = ?");
  sqlite3_stmt* upsert =
      Prepare(db,
              "INSERT INTO mrvx_rectangular_bounding_boxes "
              "(content_node_id, x1, y1, x2, y2) VALUES (?, ?, ?, ?, ?) "
              "ON CONFLICT (content_node_id) DO UPDATE SET x1 = excluded.x1, "
              "y1 = excluded.y1, x2 = excluded.x2, y2 = excluded.y2");
  for (const int64_t block : blocks) {
    Step(db, begin, "BEGIN");
    sqlite3_bind_int64(children, 1, block);
    double box[4] = {0, 0, 0, 0};
    int count = 0;
    int rc;
    while ((rc = sqlite3_step(children)) == SQLITE_ROW) {
      for (int c = 0; c < 4; ++c) {
        const double v = sqlite3_column_double(children, c);
        if (count == 0) {
          box[c] = v;
        } else {
          box[c] = c < 2 ? std::min(box[c], v) : std::max(box[c], v);
        }
      }
      ++count;
    }
    CheckSqlite(rc, db, "SELECT boxes");
    sqlite3_reset(children);
    if (count != kBoxedChildren) throw std::runtime_error("child boxes");
    sqlite3_bind_int64(upsert, 1, block);
    for (int c = 0; c < 4; ++c) sqlite3_bind_double(upsert, c + 2, box[c]);
    Step(db, upsert, "UPSERT box");
    Step(db, commit, "COMMIT");
  }
  for (sqlite3_stmt* st : {begin, commit, children, upsert}) {
    sqlite3_finalize(st);
  }
}

void BM_BboxFromChildren_Sqlite(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = OpenRawCopyInPlace("bbox_from_children_sqlite");
    std::vector<int64_t> blocks = BlockIds(db);
    blocks.erase(blocks.begin());
    state.ResumeTiming();
    UniteBoxesThroughSqlite(db, blocks);
    state.PauseTiming();
    sqlite3_stmt* stored = Prepare(
        db,
        "SELECT x1 || ',' || y1 || ',' || x2 || ',' || y2 "
        "FROM mrvx_rectangular_bounding_boxes WHERE content_node_id = ?");
    for (const int64_t block : blocks) {
      sqlite3_bind_int64(stored, 1, block);
      CheckSqlite(sqlite3_step(stored), db, "SELECT box");
      CheckSame(reinterpret_cast<const char*>(sqlite3_column_text(stored, 0)),
                "0.0,0.0,98.0,49.0", "united box");
      sqlite3_reset(stored);
    }
    sqlite3_finalize(stored);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

#undef NODE_FEATURE_OF_KEY

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  BENCHMARK(BM_FeatureAppend_Capi)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  BENCHMARK(BM_FeatureAppend_Sqlite)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  BENCHMARK(BM_FeatureAppendMemory_Capi)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  BENCHMARK(BM_FeatureAppendMemory_Sqlite)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  BENCHMARK(BM_FeatureSet_Capi)->Unit(benchmark::kMillisecond)->Iterations(1);
  BENCHMARK(BM_FeatureSet_Sqlite)->Unit(benchmark::kMillisecond)->Iterations(1);
  BENCHMARK(BM_BboxFromChildren_Capi)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  BENCHMARK(BM_BboxFromChildren_Sqlite)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  const int run = RunAndCompare(
      argc, argv, 5,
      {
          {"feature_append", "BM_FeatureAppend_Capi",
           "BM_FeatureAppend_Sqlite"},
          {"feature_append_memory", "BM_FeatureAppendMemory_Capi",
           "BM_FeatureAppendMemory_Sqlite"},
          {"feature_set", "BM_FeatureSet_Capi", "BM_FeatureSet_Sqlite"},
          {"bbox_from_children", "BM_BboxFromChildren_Capi",
           "BM_BboxFromChildren_Sqlite"},
      });
  RemoveWorkDir();
  return run;
}
