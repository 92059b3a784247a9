// Feature and box calls through the C interface against raw SQLite doing the
// same work in the same run: 200 appends to one feature of a node, 200
// replacements of it, and the boxes of 200 blocks made from their
// children's boxes, each call on a document file opened in place (one write
// transaction of the file, as a host sees it), and the appends once more on
// a document in memory; the boxes of 10 blocks of 1,000 children each, the
// file opened in place with its labelling cache loaded; then, on a second
// document, 200 removals of one
// feature each from nodes of 200 features, the file opened in place with its
// labelling cache loaded, and 200 reads of external data among 420 stored
// keys, of keys not stored yet (each then stored) and of stored ones. See
// README.md ("Features and boxes") for what each baseline does.
#include <algorithm>
#include <string>
#include <vector>

#include "bench_support.h"
#include "feature_fixtures.h"

namespace bench {
namespace {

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

// Sets the box of each block of `blocks` from its children, then checks
// that it is `united`.
void UniteBoxesThroughCapi(benchmark::State& state,
                           const std::vector<uint64_t>& blocks,
                           const char* united) {
  state.ResumeTiming();
  for (uint64_t block : blocks) {
    Check(SetBboxFromChildren(block) == 1, "SetBboxFromChildren");
  }
  state.PauseTiming();
  for (uint64_t block : blocks) {
    CheckText(GetNodeBBox(block), united, "united box");
  }
}

void BM_BboxFromChildren_Capi(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const Opened opened = OpenCopyInPlace("bbox_from_children");
    UniteBoxesThroughCapi(state, opened.boxed, kUnitedBox);
    Close(opened);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

// The blocks of 1,000 children, on a copy of their file opened in place
// with the labelling cache loaded.
void BM_BboxFromChildren1000_Capi(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const OpenedBlocks opened = OpenBlocksInPlace(
        WideFile(), "bbox_from_children_1000", kWideBlocks, /*preload=*/true);
    UniteBoxesThroughCapi(state, opened.blocks, kWideUnitedBox);
    opened.Close();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kWideBlocks);
}

// --- Raw SQLite -------------------------------------------------------------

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

// Appends through raw SQLite to the database `open` gives each time, in
// a transaction of their own or not.
template <typename Open>
void AppendSqlite(benchmark::State& state, Open open, bool in_transaction) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = open();
    const int64_t node = BlockIds(db, kCalls + 1).front();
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
    const int64_t node = BlockIds(db, kCalls + 1).front();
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

// The boxes of the blocks after the root's first `skipped` children, on a
// copy of `source`, each made from its `children_each` children; each must
// come out as `united` ("x1,y1,x2,y2" as SQLite writes them).
void UniteBoxesSqlite(benchmark::State& state, const char* name,
                      const std::string& source, size_t skipped,
                      size_t blocks_count, int children_each,
                      const char* united) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = OpenRawCopyInPlace(name, source);
    std::vector<int64_t> blocks = BlockIds(db, skipped + blocks_count);
    blocks.erase(blocks.begin(), blocks.begin() + skipped);
    state.ResumeTiming();
    UniteBoxesThroughSqlite(db, blocks, children_each);
    state.PauseTiming();
    sqlite3_stmt* stored = Prepare(
        db,
        "SELECT x1 || ',' || y1 || ',' || x2 || ',' || y2 "
        "FROM mrvx_rectangular_bounding_boxes WHERE content_node_id = ?");
    for (const int64_t block : blocks) {
      sqlite3_bind_int64(stored, 1, block);
      CheckSqlite(sqlite3_step(stored), db, "SELECT box");
      CheckSame(reinterpret_cast<const char*>(sqlite3_column_text(stored, 0)),
                united, "united box");
      sqlite3_reset(stored);
    }
    sqlite3_finalize(stored);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<int64_t>(blocks_count));
}

void BM_BboxFromChildren_Sqlite(benchmark::State& state) {
  UniteBoxesSqlite(state, "bbox_from_children_sqlite", FeatureFile(), 1, kCalls,
                   kBoxedChildren, "0.0,0.0,98.0,49.0");
}

void BM_BboxFromChildren1000_Sqlite(benchmark::State& state) {
  UniteBoxesSqlite(state, "bbox_from_children_1000_sqlite", WideFile(), 0,
                   kWideBlocks, kWideChildren, "0.0,0.0,498.0,99.0");
}

// --- Removals and external data ---------------------------------------------

void BM_FeatureRemovePreloaded_Capi(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const OpenedBlocks opened = OpenBlocksInPlace(
        ManyFeaturesFile(), "feature_remove", kCalls, /*preload=*/true);
    const std::vector<uint64_t>& blocks = opened.blocks;
    std::vector<std::string> names;
    for (int i = 0; i < kCalls; ++i) names.push_back(RemovedName(i));
    state.ResumeTiming();
    for (int i = 0; i < kCalls; ++i) {
      Check(RemoveNodeFeature(blocks[i], "t", names[i].c_str()) == 1,
            "RemoveNodeFeature");
    }
    state.PauseTiming();
    Check(ClearLabellingCache(opened.doc) == 0, "ClearLabellingCache");
    for (int i = 0; i < kCalls; ++i) {
      Check(HasNodeFeature(blocks[i], "t", names[i].c_str()) == 0,
            "feature removed");
      Check(HasNodeFeature(blocks[i], "t", RemovedName(i + 1).c_str()) == 1,
            "other feature kept");
    }
    opened.Close();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void ReadExternalCapi(benchmark::State& state, bool stored) {
  const std::vector<std::string> keys = ExternalKeys(stored);
  std::vector<char*> answers(keys.size());
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path =
        InputCopy(ManyFeaturesFile(), stored ? "external_stored" : "external");
    const uint64_t doc = OpenDocument(path.c_str(), 0, 0, 0);
    Check(doc != 0, "OpenDocument");
    state.ResumeTiming();
    for (size_t i = 0; i < keys.size(); ++i) {
      answers[i] = GetExternalData(doc, keys[i].c_str());
    }
    state.PauseTiming();
    for (size_t i = 0; i < keys.size(); ++i) {
      CheckText(answers[i], ExternalAnswer(stored, static_cast<int>(i)),
                "external data");
    }
    char* all = GetExternalDataKeys(doc);
    const std::string listed = all != nullptr ? all : "";
    FreeString(all);
    Check(std::count(listed.begin(), listed.end(), ',') + 1 ==
              kStoredKeys + (stored ? 0 : kCalls),
          "stored keys");
    Check(CloseDocument(doc) == 0, "CloseDocument");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_ExternalDataNew_Capi(benchmark::State& state) {
  ReadExternalCapi(state, false);
}

void BM_ExternalDataStored_Capi(benchmark::State& state) {
  ReadExternalCapi(state, true);
}

// Per call: BEGIN IMMEDIATE; the node's feature of the key (the library's
// statement: the node's links in feature order, each feature read by its id
// and its type compared with the key's); the DELETE of its link; COMMIT.
[[gnu::noinline]] void RemoveThroughSqlite(
    sqlite3* db, const std::vector<int64_t>& blocks,
    const std::vector<std::string>& keys) {
  sqlite3_stmt* begin = Prepare(db, "BEGIN IMMEDIATE");
  sqlite3_stmt* commit = Prepare(db, "COMMIT");
  sqlite3_stmt* select = Prepare(
      db,
      "SELECT f.id, f.feature_type_id, f.data, ft.name "
      "FROM mrvx_content_node_feature_links l "
      "CROSS JOIN mrvx_content_node_features f "
      "CROSS JOIN mrvx_content_node_feature_types ft "
      "WHERE l.content_node_id = ?1 AND f.id = l.feature_id "
      "AND f.feature_type_id = "
      "(SELECT id FROM mrvx_content_node_feature_types WHERE name = ?2) "
      "AND ft.id = f.feature_type_id ORDER BY l.feature_id LIMIT 1");
  sqlite3_stmt* unlink =
      Prepare(db,
              "DELETE FROM mrvx_content_node_feature_links "
              "WHERE content_node_id = ? AND feature_id = ?");
  for (size_t i = 0; i < blocks.size(); ++i) {
    Step(db, begin, "BEGIN");
    sqlite3_bind_int64(select, 1, blocks[i]);
    sqlite3_bind_text(select, 2, keys[i].data(),
                      static_cast<int>(keys[i].size()), SQLITE_STATIC);
    if (sqlite3_step(select) != SQLITE_ROW) {
      CheckSqlite(sqlite3_errcode(db), db, "SELECT feature");
      throw std::runtime_error("no feature row");
    }
    const int64_t feature = sqlite3_column_int64(select, 0);
    sqlite3_reset(select);
    sqlite3_bind_int64(unlink, 1, blocks[i]);
    sqlite3_bind_int64(unlink, 2, feature);
    Step(db, unlink, "DELETE link");
    Step(db, commit, "COMMIT");
  }
  for (sqlite3_stmt* st : {begin, commit, select, unlink}) {
    sqlite3_finalize(st);
  }
}

void BM_FeatureRemovePreloaded_Sqlite(benchmark::State& state) {
  std::vector<std::string> keys;
  for (int i = 0; i < kCalls; ++i) keys.push_back("t:" + RemovedName(i));
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db =
        OpenRawCopyInPlace("feature_remove_sqlite", ManyFeaturesFile());
    const std::vector<int64_t> blocks = BlockIds(db, kCalls);
    state.ResumeTiming();
    RemoveThroughSqlite(db, blocks, keys);
    state.PauseTiming();
    sqlite3_stmt* links =
        Prepare(db, "SELECT count(*) FROM mrvx_content_node_feature_links");
    CheckSqlite(sqlite3_step(links), db, "links");
    CheckSame(std::to_string(sqlite3_column_int64(links, 0)),
              std::to_string(kCalls * (kNodeFeatures - 1)), "links");
    sqlite3_finalize(links);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

// Per call for a stored key: the SELECT of the key's record (a scan of the
// table, which has no index on the key), its data copied out as the host
// receives it. For a key not stored: BEGIN IMMEDIATE; that SELECT; the
// INSERT of the key with "{}"; COMMIT.
[[gnu::noinline]] std::vector<std::string> ReadExternalThroughSqlite(
    sqlite3* db, const std::vector<std::string>& keys, bool stored) {
  sqlite3_stmt* begin = Prepare(db, "BEGIN IMMEDIATE");
  sqlite3_stmt* commit = Prepare(db, "COMMIT");
  sqlite3_stmt* select =
      Prepare(db, "SELECT data FROM mrvx_external_data WHERE key = ?");
  sqlite3_stmt* insert = Prepare(
      db, "INSERT INTO mrvx_external_data (key, data) VALUES (?, '{}')");
  std::vector<std::string> answers;
  answers.reserve(keys.size());
  for (const std::string& key : keys) {
    if (!stored) Step(db, begin, "BEGIN");
    sqlite3_bind_text(select, 1, key.data(), static_cast<int>(key.size()),
                      SQLITE_STATIC);
    const int rc = sqlite3_step(select);
    CheckSqlite(rc, db, "SELECT external data");
    if (rc == SQLITE_ROW) {
      answers.emplace_back(
          reinterpret_cast<const char*>(sqlite3_column_text(select, 0)),
          static_cast<size_t>(sqlite3_column_bytes(select, 0)));
    }
    sqlite3_reset(select);
    if (stored) continue;
    if (rc == SQLITE_ROW) throw std::runtime_error("key stored before");
    sqlite3_bind_text(insert, 1, key.data(), static_cast<int>(key.size()),
                      SQLITE_STATIC);
    Step(db, insert, "INSERT external data");
    Step(db, commit, "COMMIT");
    answers.emplace_back("{}");
  }
  for (sqlite3_stmt* st : {begin, commit, select, insert}) {
    sqlite3_finalize(st);
  }
  return answers;
}

void ReadExternalSqlite(benchmark::State& state, bool stored) {
  const std::vector<std::string> keys = ExternalKeys(stored);
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = OpenRawCopyInPlace(
        stored ? "external_stored_sqlite" : "external_sqlite",
        ManyFeaturesFile());
    state.ResumeTiming();
    const std::vector<std::string> answers =
        ReadExternalThroughSqlite(db, keys, stored);
    state.PauseTiming();
    for (size_t i = 0; i < keys.size(); ++i) {
      CheckSame(answers[i], ExternalAnswer(stored, static_cast<int>(i)),
                "external data");
    }
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_ExternalDataNew_Sqlite(benchmark::State& state) {
  ReadExternalSqlite(state, false);
}

void BM_ExternalDataStored_Sqlite(benchmark::State& state) {
  ReadExternalSqlite(state, true);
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
  BENCHMARK(BM_BboxFromChildren1000_Capi)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  BENCHMARK(BM_BboxFromChildren1000_Sqlite)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  BENCHMARK(BM_FeatureRemovePreloaded_Capi)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  BENCHMARK(BM_FeatureRemovePreloaded_Sqlite)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  BENCHMARK(BM_ExternalDataNew_Capi)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  BENCHMARK(BM_ExternalDataNew_Sqlite)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  BENCHMARK(BM_ExternalDataStored_Capi)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  BENCHMARK(BM_ExternalDataStored_Sqlite)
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
          {"bbox_from_children_1000", "BM_BboxFromChildren1000_Capi",
           "BM_BboxFromChildren1000_Sqlite"},
          {"feature_remove_preloaded", "BM_FeatureRemovePreloaded_Capi",
           "BM_FeatureRemovePreloaded_Sqlite"},
          {"external_data_new", "BM_ExternalDataNew_Capi",
           "BM_ExternalDataNew_Sqlite"},
          {"external_data_stored", "BM_ExternalDataStored_Capi",
           "BM_ExternalDataStored_Sqlite"},
      });
  RemoveWorkDir();
  return run;
}
