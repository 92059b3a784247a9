// The documents the feature benchmarks work on (made through the C
// interface once per run, and copied for each benchmark), and what the
// benchmarks and their raw SQLite baselines share to open and check them.
#ifndef MORVIX_BENCH_FEATURE_FIXTURES_H_
#define MORVIX_BENCH_FEATURE_FIXTURES_H_

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"

namespace bench {

// --- The documents ----------------------------------------------------------

// Each commit on a file syncs it: 200 calls keep a run of every row with
// its repetitions to a few minutes on a shared disk.
inline constexpr int kCalls = 200;
inline constexpr int kBoxedChildren = 10;

// Line `i` of a block, with its text and the box 8 wide and 4 high at
// (x, y), as a node of the JSON import.
inline std::string BoxedLineJson(int i, int x, int y) {
  return "{\"type\":\"line\",\"content\":\"line " + std::to_string(i) +
         "\",\"features\":[{\"featureType\":\"spatial\",\"name\":"
         "\"bbox\",\"value\":[[" +
         std::to_string(x) + "," + std::to_string(y) + "," +
         std::to_string(x + 8) + "," + std::to_string(y + 4) + "]]}]}";
}

// A block with the box [0,0,1,1] and the children `lines` (JSON nodes, comma
// separated).
inline std::string BoxedBlockJson(const std::string& lines) {
  return "{\"type\":\"block\",\"features\":[{\"featureType\":\"spatial\","
         "\"name\":\"bbox\",\"value\":[[0,0,1,1]]}],\"children\":[" +
         lines + "]}";
}

// The rows the benchmarks work on: under the root a block with the feature
// "t:k" = [0], then kCalls blocks with the box [0,0,1,1], each with 10 lines
// with boxes of their own. Made through the JSON import, so that a count of
// calls of the measured functions (callgrind) counts only the measured
// calls.
inline std::string FixtureJson() {
  std::string lines;
  for (int i = 0; i < kBoxedChildren; ++i) {
    if (i > 0) lines += ",";
    lines += BoxedLineJson(i, 10 * i, 5 * i);
  }
  const std::string boxed = BoxedBlockJson(lines);
  std::string json =
      "{\"content_node\":{\"type\":\"root\",\"children\":["
      "{\"type\":\"block\",\"features\":[{\"featureType\":\"t\","
      "\"name\":\"k\",\"value\":[0]}]}";
  for (int i = 0; i < kCalls; ++i) json += "," + boxed;
  return json + "]}}";
}

// The box the children make, as GetNodeBBox writes it.
inline constexpr char kUnitedBox[] =
    "{\"height\":49,\"width\":98,\"x\":0,\"y\":0}";

// The values appended, as the host's JSON texts: 1 to kCalls.
inline const std::vector<std::string>& Values() {
  static const std::vector<std::string> values = [] {
    std::vector<std::string> out;
    for (int i = 1; i <= kCalls; ++i) out.push_back(std::to_string(i));
    return out;
  }();
  return values;
}

// The feature's list after the appends: [0,1,...,kCalls].
inline std::string AppendedList() {
  std::string list = "[0";
  for (const std::string& value : Values()) list += "," + value;
  return list + "]";
}

inline uint64_t MakeFixtureDocument() {
  const uint64_t doc = CreateDocumentFromJSON(FixtureJson().c_str(), 0);
  Check(doc != 0, "CreateDocumentFromJSON");
  return doc;
}

// The fixture saved once for the run, as SaveDocument writes a file (in
// the rollback journal's delete mode).
inline const std::string& FeatureFile() {
  static const std::string path = [] {
    const std::string p = WorkDir() + "/fixture_features.mrvx";
    SaveAndClose(MakeFixtureDocument(), p);
    return p;
  }();
  return path;
}

// The third document: under the root kWideBlocks blocks with the box
// [0,0,1,1], each with kWideChildren lines with texts and boxes of their
// own, 50 boxes to a row.
inline constexpr int kWideBlocks = 10;
inline constexpr int kWideChildren = 1000;

inline const std::string& WideFile() {
  static const std::string path = [] {
    std::string lines;
    for (int i = 0; i < kWideChildren; ++i) {
      if (i > 0) lines += ",";
      lines += BoxedLineJson(i, 10 * (i % 50), 5 * (i / 50));
    }
    const std::string block = BoxedBlockJson(lines);
    std::string json = R"({"content_node":{"type":"root","children":[)";
    for (int i = 0; i < kWideBlocks; ++i) json += (i > 0 ? "," : "") + block;
    json += "]}}";
    const uint64_t doc = CreateDocumentFromJSON(json.c_str(), 0);
    Check(doc != 0, "CreateDocumentFromJSON");
    const std::string p = WorkDir() + "/fixture_wide.mrvx";
    SaveAndClose(doc, p);
    return p;
  }();
  return path;
}

// The box a wide block's children make, as GetNodeBBox writes it.
inline constexpr char kWideUnitedBox[] =
    "{\"height\":99,\"width\":498,\"x\":0,\"y\":0}";

// The features of each node of the second document, and its stored keys of
// external data.
inline constexpr int kNodeFeatures = 200;
inline constexpr int kStoredKeys = 420;

// Under the root kCalls blocks, each with the features "t:k0" = [0] to
// "t:k199" = [199]; the external data "k0" = {"v":0} to "k419".
inline const std::string& ManyFeaturesFile() {
  static const std::string path = [] {
    std::string features;
    for (int i = 0; i < kNodeFeatures; ++i) {
      if (i > 0) features += ",";
      features += R"({"featureType":"t","name":"k)" + std::to_string(i) +
                  R"(","value":[)" + std::to_string(i) + "]}";
    }
    const std::string block =
        R"({"type":"block","features":[)" + features + "]}";
    std::string json = R"({"content_node":{"type":"root","children":[)";
    for (int i = 0; i < kCalls; ++i) json += (i > 0 ? "," : "") + block;
    json += "]}}";
    const uint64_t doc = CreateDocumentFromJSON(json.c_str(), 0);
    Check(doc != 0, "CreateDocumentFromJSON");
    for (int i = 0; i < kStoredKeys; ++i) {
      const std::string key = "k" + std::to_string(i);
      const std::string value = R"({"v":)" + std::to_string(i) + "}";
      Check(SetExternalData(doc, key.c_str(), value.c_str()) == 1,
            "SetExternalData");
    }
    const std::string p = WorkDir() + "/fixture_many_features.mrvx";
    SaveAndClose(doc, p);
    return p;
  }();
  return path;
}

// The key removed from block i: every place in a node's list in turn, the
// middle on average.
inline std::string RemovedName(int i) {
  return "k" + std::to_string(i * 73 % kNodeFeatures);
}

// The keys read: not stored yet ("n0" to "n199"), or stored ("k0" to
// "k199").
inline std::vector<std::string> ExternalKeys(bool stored) {
  std::vector<std::string> keys;
  for (int i = 0; i < kCalls; ++i) {
    keys.push_back((stored ? "k" : "n") + std::to_string(i));
  }
  return keys;
}

// The answer of the read of key i.
inline std::string ExternalAnswer(bool stored, int i) {
  return stored ? R"({"v":)" + std::to_string(i) + "}" : "{}";
}

// --- Checks -----------------------------------------------------------------

inline void CheckText(char* text, const std::string& expected,
                      const char* what) {
  const bool same = text != nullptr && expected == text;
  FreeString(text);
  Check(same, what);
}

inline void CheckSame(const std::string& got, const std::string& expected,
                      const char* what) {
  if (got != expected) throw std::runtime_error(std::string(what) + ": " + got);
}

// --- Through the C interface ------------------------------------------------

// A document opened in place on a new copy of a fixture file, with the
// handles of its root and of the root's children.
struct OpenedBlocks {
  uint64_t doc = 0;
  uint64_t root = 0;
  std::vector<uint64_t> blocks;

  // Frees the handles of the root and of the blocks (those `freed` has not
  // freed already), and closes the document.
  void Close(bool freed = false) const {
    if (!freed) {
      for (uint64_t block : blocks) FreeHandle(block);
    }
    FreeHandle(root);
    Check(CloseDocument(doc) == 0, "CloseDocument");
  }
};

// Opens a copy of `source` named after the benchmark `name` in place (each
// write one transaction of the file), with its labelling cache loaded when
// `preload`; the root must have `count` children.
inline OpenedBlocks OpenBlocksInPlace(const std::string& source,
                                      const char* name, int count,
                                      bool preload) {
  const std::string path = InputCopy(source, name);
  OpenedBlocks opened;
  opened.doc = OpenDocument(path.c_str(), 0, 0, 0);
  Check(opened.doc != 0, "OpenDocument");
  if (preload) {
    Check(PreloadForLabelling(opened.doc) == 0, "PreloadForLabelling");
  }
  opened.root = GetDocumentContentNode(opened.doc);
  int found = 0;
  uint64_t* children = GetNodeChildren(opened.root, &found);
  Check(children != nullptr && found == count, "GetNodeChildren");
  opened.blocks.assign(children, children + found);
  FreeHandleArray(children);
  return opened;
}

// --- Raw SQLite -------------------------------------------------------------

// A connection to a new copy of the fixture file (or of the file `source`) with
// the settings the library gives a file opened in place: normal locking,
// synchronous=NORMAL, the file's own journal mode, foreign keys, a 5 s busy
// timeout.
inline sqlite3* OpenRawCopyInPlace(const char* name,
                                   const std::string& source = FeatureFile()) {
  return OpenInPlace(InputCopy(source, name));
}

// An in-memory database holding the rows of a new in-memory fixture
// document, as the library's connection to it does.
inline sqlite3* OpenRawMemory() {
  return bench::OpenMemoryCopy(TakeDocumentBytes(MakeFixtureDocument()));
}

// The ids of the blocks: the root's `count` children in order.
inline std::vector<int64_t> BlockIds(sqlite3* db, size_t count) {
  sqlite3_stmt* st = Prepare(
      db, "SELECT id FROM mrvx_content_nodes WHERE parent_id = ? ORDER BY idx");
  sqlite3_bind_int64(st, 1, RootId(db));
  std::vector<int64_t> ids;
  while (sqlite3_step(st) == SQLITE_ROW) {
    ids.push_back(sqlite3_column_int64(st, 0));
  }
  sqlite3_finalize(st);
  if (ids.size() != count) throw std::runtime_error("fixture blocks");
  return ids;
}

// Runs a prepared statement without rows, then resets it.
inline void Step(sqlite3* db, sqlite3_stmt* st, const char* what) {
  CheckSqlite(sqlite3_step(st), db, what);
  sqlite3_reset(st);
}

// Per call, for each block in turn: BEGIN IMMEDIATE; the children's boxes
// in one SELECT (`children_each` of them); the box around them; the block's
// box upserted; COMMIT. Kept out of line, so that callgrind can count its
// instructions alone (--toggle-collect='*UniteBoxesThroughSqlite*').
[[gnu::noinline]] inline void UniteBoxesThroughSqlite(
    sqlite3* db, const std::vector<int64_t>& blocks, int children_each) {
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
    if (count != children_each) throw std::runtime_error("child boxes");
    sqlite3_bind_int64(upsert, 1, block);
    for (int c = 0; c < 4; ++c) sqlite3_bind_double(upsert, c + 2, box[c]);
    Step(db, upsert, "UPSERT box");
    Step(db, commit, "COMMIT");
  }
  for (sqlite3_stmt* st : {begin, commit, children, upsert}) {
    sqlite3_finalize(st);
  }
}

}  // namespace bench

#endif  // MORVIX_BENCH_FEATURE_FIXTURES_H_
