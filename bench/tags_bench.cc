// Tagging through the C interface against plain SQLite storing the same
// rows: 100,000 nodes each get one tag with a value (TagNode), in one
// transaction, on an in-memory copy of the same document. The baseline
// inserts the same tag rows (name, value, uuid, group uuid, dirty flag) and
// their node links with two prepared statements in one transaction, with
// the uuids made before the clock starts. The run ends with the line
// "ratio tag_nodes <ours / baseline>".
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using bench::Check;
using bench::CheckSqlite;

// 100 pages of 1,000 lines: the lines are the 100,000 nodes tagged.
constexpr int kPages = 100;
constexpr int kLinesPerPage = 1000;
constexpr int kTagged = kPages * kLinesPerPage;
static_assert(kTagged == 100000);

// Both sides take their tag values from here, so the same position stores the same text: 7 gives
// "value 7". The result holds only letters, digits and a space, which lets TagThroughCapi paste it
// into JSON without escaping.
std::string ValueOf(int i) { return "value " + std::to_string(i); }

// The bytes of a document holding the pages and lines, made once.
const std::vector<unsigned char>& DocumentBytes() {
  // Built on the first call and reused afterwards. Both benchmarks make that call while their
  // timing is paused, so the building is not measured.
  static const std::vector<unsigned char> bytes = [] {
    const uint64_t doc = CreateDocument(nullptr);
    Check(doc != 0, "CreateDocument");
    const uint64_t root = GetDocumentContentNode(doc);
    Check(BeginTransaction(doc) == 1, "BeginTransaction");
    for (int p = 0; p < kPages; ++p) {
      const uint64_t page = AddChildContent(root, "page", "", -1);
      Check(page != 0, "AddChildContent page");
      for (int l = 0; l < kLinesPerPage; ++l) {
        const std::string text = "line " + std::to_string(l);
        const uint64_t line = AddChildContent(page, "line", text.c_str(), -1);
        Check(line != 0, "AddChildContent line");
        FreeHandle(line);
      }
      // The page handle has to last through the inner loop, since each line is added through it,
      // while a line's handle is done with at once.
      FreeHandle(page);
    }
    Check(CommitTransaction(doc) == 1, "CommitTransaction");
    FreeHandle(root);
    int length = 0;
    void* data = GetDocumentBytes(doc, &length);
    Check(data != nullptr, "GetDocumentBytes");
    // The bytes are copied out before FreeBytes releases the buffer they came in.
    std::vector<unsigned char> out(static_cast<unsigned char*>(data),
                                   static_cast<unsigned char*>(data) + length);
    FreeBytes(data);
    CloseDocument(doc);
    return out;
  }();
  return bytes;
}

// The document in memory and handles of its lines.
struct OpenedDocument {
  uint64_t doc = 0;
  // Whoever receives the struct owns these handles; BM_TagNodes_Capi frees them before it closes
  // the document.
  std::vector<uint64_t> lines;
};

// Walks all 100,100 descendants of the root and keeps the handles of the 100,000 lines, freeing
// those of the 100 pages on the way.
OpenedDocument OpenThroughCapi() {
  const auto& bytes = DocumentBytes();
  OpenedDocument opened;
  opened.doc =
      OpenDocumentFromBytes(bytes.data(), static_cast<int>(bytes.size()), 1);
  Check(opened.doc != 0, "OpenDocumentFromBytes");
  const uint64_t root = GetDocumentContentNode(opened.doc);
  int count = 0;
  uint64_t* all = GetNodeDescendants(root, &count);
  Check(all != nullptr, "GetNodeDescendants");
  for (int i = 0; i < count; ++i) {
    char* type = GetNodeType(all[i]);
    if (std::strcmp(type, "line") == 0) {
      opened.lines.push_back(all[i]);
    } else {
      FreeHandle(all[i]);
    }
    FreeString(type);
  }
  // Releases only the array; the line handles copied out of it stay in use.
  FreeHandleArray(all);
  FreeHandle(root);
  Check(opened.lines.size() == kTagged, "line count");
  return opened;
}

// The measured work of this side. Begin and commit lie inside it, as they do in TagThroughSqlite,
// so both sides pay for their transaction.
void TagThroughCapi(const OpenedDocument& opened) {
  Check(BeginTransaction(opened.doc) == 1, "BeginTransaction");
  for (size_t i = 0; i < opened.lines.size(); ++i) {
    // For i = 7 this gives {"value":"value 7"}.
    const std::string options =
        "{\"value\":\"" + ValueOf(static_cast<int>(i)) + "\"}";
    Check(TagNode(opened.lines[i], "field", options.c_str()) == 1, "TagNode");
  }
  Check(CommitTransaction(opened.doc) == 1, "CommitTransaction");
}

void BM_TagNodes_Capi(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration opens a new copy, so tagging starts from untagged lines every time.
    OpenedDocument opened = OpenThroughCapi();
    state.ResumeTiming();
    TagThroughCapi(opened);
    state.PauseTiming();
    for (uint64_t line : opened.lines) FreeHandle(line);
    CloseDocument(opened.doc);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTagged);
}

// --- The baseline ---------------------------------------------------------

std::vector<int64_t> LineIds(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  // A node row holds only the id of its type, hence the join to select by type name. The ordering
  // fixes which line gets which value.
  CheckSqlite(sqlite3_prepare_v2(
                  db,
                  "SELECT n.id FROM mrvx_content_nodes n JOIN "
                  "mrvx_content_node_types t ON t.id = n.content_node_type_id "
                  "WHERE t.name = 'line' ORDER BY n.id",
                  -1, &st, nullptr),
              db, "prepare ids");
  std::vector<int64_t> ids;
  // Any result other than a row ends the loop, an error included; the caller's check of the count
  // would then notice the missing ids.
  while (sqlite3_step(st) == SQLITE_ROW)
    ids.push_back(sqlite3_column_int64(st, 0));
  sqlite3_finalize(st);
  return ids;
}

// Random version-4 uuid texts.
std::vector<std::string> Uuids(size_t n) {
  // The fixed seed gives the same uuids on every run.
  std::mt19937_64 rng(42);
  std::vector<std::string> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const uint64_t hi = rng(), lo = rng();
    // 32 hex digits, 4 hyphens and the terminating zero.
    char text[37];
    // The literal 4 is the version digit, followed by the low 12 bits of hi. The fourth group
    // keeps 14 random bits under 0x8000, so it ranges from 8000 to bfff, as the uuid variant
    // requires. The last group is the low 48 bits of lo.
    std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%012llx",
                  static_cast<unsigned>(hi >> 32),
                  static_cast<unsigned>((hi >> 16) & 0xffff),
                  static_cast<unsigned>(hi & 0xfff),
                  static_cast<unsigned>(0x8000 | (lo >> 48 & 0x3fff)),
                  static_cast<unsigned long long>(lo & 0xffffffffffffULL));
    out.emplace_back(text);
  }
  return out;
}

// Needs at least two uuids for each id: entry 2 * i is the tag's own and 2 * i + 1 its group's, so
// i = 3 uses 6 and 7.
void TagThroughSqlite(sqlite3* db, const std::vector<int64_t>& ids,
                      const std::vector<std::string>& uuids) {
  sqlite3_stmt* tag = nullptr;
  sqlite3_stmt* link = nullptr;
  CheckSqlite(
      sqlite3_prepare_v2(
          db,
          "INSERT INTO mrvx_content_node_tags (name, tag_value, start_pos, "
          "end_pos, uuid, data, confidence, group_uuid, parent_group_uuid, "
          "cell_index, idx, note, status, owner_uri, is_dirty) VALUES (?, ?, "
          "NULL, NULL, ?, NULL, NULL, ?, NULL, NULL, NULL, NULL, NULL, NULL, "
          "0) RETURNING id",
          -1, &tag, nullptr),
      db, "prepare tag");
  CheckSqlite(sqlite3_prepare_v2(db,
                                 "INSERT INTO mrvx_content_node_tag_links "
                                 "(content_node_id, tag_id) VALUES (?, ?)",
                                 -1, &link, nullptr),
              db, "prepare link");
  // IMMEDIATE takes the write lock here instead of at the first insert.
  CheckSqlite(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
              db, "begin");
  for (size_t i = 0; i < ids.size(); ++i) {
    const std::string value = ValueOf(static_cast<int>(i));
    sqlite3_bind_text(tag, 1, "field", -1, SQLITE_STATIC);
    // SQLITE_STATIC makes SQLite keep the pointer without copying, so value must live until the
    // step below. The next round binds a new one before stepping again.
    sqlite3_bind_text(tag, 2, value.data(), static_cast<int>(value.size()),
                      SQLITE_STATIC);
    sqlite3_bind_text(tag, 3, uuids[2 * i].data(), 36, SQLITE_STATIC);
    sqlite3_bind_text(tag, 4, uuids[2 * i + 1].data(), 36, SQLITE_STATIC);
    CheckSqlite(sqlite3_step(tag), db, "insert tag");
    // RETURNING hands the new id back as a row, which must be read before the reset. SQLite has
    // finished the insert by the time it returns that row, so no further step is needed.
    const int64_t tag_id = sqlite3_column_int64(tag, 0);
    sqlite3_reset(tag);
    sqlite3_bind_int64(link, 1, ids[i]);
    sqlite3_bind_int64(link, 2, tag_id);
    CheckSqlite(sqlite3_step(link), db, "insert link");
    sqlite3_reset(link);
  }
  CheckSqlite(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db,
              "commit");
  // Both statements must be finalized before the caller's sqlite3_close, which refuses to close a
  // connection that still has open ones.
  sqlite3_finalize(tag);
  sqlite3_finalize(link);
}

void BM_TagNodes_Sqlite(benchmark::State& state) {
  // 200,000 uuids, made once outside the loop, so generating them does not count against the
  // baseline.
  const std::vector<std::string> uuids = Uuids(2 * kTagged);
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = bench::OpenMemoryCopy(DocumentBytes());
    const std::vector<int64_t> ids = LineIds(db);
    Check(ids.size() == kTagged, "line ids");
    state.ResumeTiming();
    TagThroughSqlite(db, ids, uuids);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kTagged);
}

}  // namespace

int main(int argc, char** argv) {
  BENCHMARK(BM_TagNodes_Capi)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_TagNodes_Sqlite)->Unit(benchmark::kMillisecond);
  // The last two names must match the functions registered above.
  return bench::RunAndCompare(
      argc, argv, 5, {{"tag_nodes", "BM_TagNodes_Capi", "BM_TagNodes_Sqlite"}});
}
