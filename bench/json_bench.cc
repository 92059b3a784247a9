// The document JSON form through the C interface against plain SQLite doing
// the same work, on a document of 100 pages of 999 lines (100,000 nodes
// below the root), each with a text.
//
// Export: GetDocumentJSON on the document loaded in memory, against one
// SELECT of every node with its type name and text, written in a plain loop
// as an indented JSON list of node objects ("content", "id", "index",
// "parent", "type"), strings escaped.
// Import: CreateDocumentFromJSON of the document's export text, against
// inserting the same node rows and text parts with two prepared statements
// in one transaction into an empty document database (the rows laid out
// before the clock starts; no JSON is read).
// The run ends with "ratio json_export <ours / baseline>" and
// "ratio json_import <ours / baseline>".
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using bench::Check;
using bench::CheckSqlite;

constexpr int kPages = 100;
constexpr int kLinesPerPage = 999;
static_assert(kPages * (kLinesPerPage + 1) == 100000);

std::vector<unsigned char> BytesOf(uint64_t doc) {
  int length = 0;
  void* data = GetDocumentBytes(doc, &length);
  Check(data != nullptr, "GetDocumentBytes");
  std::vector<unsigned char> out(static_cast<unsigned char*>(data),
                                 static_cast<unsigned char*>(data) + length);
  FreeBytes(data);
  return out;
}

// The bytes of the document, made once.
const std::vector<unsigned char>& DocumentBytes() {
  static const std::vector<unsigned char> bytes = [] {
    const uint64_t doc = CreateDocument(nullptr);
    Check(doc != 0, "CreateDocument");
    const uint64_t root = GetDocumentContentNode(doc);
    Check(BeginTransaction(doc) == 1, "BeginTransaction");
    for (int p = 0; p < kPages; ++p) {
      const std::string title = "page " + std::to_string(p);
      const uint64_t page = AddChildContent(root, "page", title.c_str(), -1);
      Check(page != 0, "AddChildContent page");
      for (int l = 0; l < kLinesPerPage; ++l) {
        const std::string text = "line \"" + std::to_string(l) + "\" of text";
        const uint64_t line = AddChildContent(page, "line", text.c_str(), -1);
        Check(line != 0, "AddChildContent line");
        FreeHandle(line);
      }
      FreeHandle(page);
    }
    Check(CommitTransaction(doc) == 1, "CommitTransaction");
    FreeHandle(root);
    std::vector<unsigned char> out = BytesOf(doc);
    CloseDocument(doc);
    return out;
  }();
  return bytes;
}

uint64_t OpenInMemory() {
  const auto& bytes = DocumentBytes();
  const uint64_t doc =
      OpenDocumentFromBytes(bytes.data(), static_cast<int>(bytes.size()), 1);
  Check(doc != 0, "OpenDocumentFromBytes");
  return doc;
}

// The export text of the document, made once.
const std::string& ExportText() {
  static const std::string text = [] {
    const uint64_t doc = OpenInMemory();
    char* json = GetDocumentJSON(doc);
    Check(json != nullptr, "GetDocumentJSON");
    std::string out = json;
    FreeString(json);
    CloseDocument(doc);
    return out;
  }();
  return text;
}

// --- Export ---------------------------------------------------------------

void BM_JsonExport_Capi(benchmark::State& state) {
  const uint64_t doc = OpenInMemory();
  size_t size = 0;
  for (auto _ : state) {
    char* json = GetDocumentJSON(doc);
    Check(json != nullptr, "GetDocumentJSON");
    size = std::strlen(json);
    FreeString(json);
  }
  CloseDocument(doc);
  state.counters["bytes"] = static_cast<double>(size);
}

void BM_JsonExport_Sqlite(benchmark::State& state) {
  sqlite3* db = bench::OpenMemoryCopy(DocumentBytes());
  size_t size = 0;
  for (auto _ : state) {
    size = bench::ExportThroughSqlite(db).size();
  }
  sqlite3_close(db);
  state.counters["bytes"] = static_cast<double>(size);
}

// --- Import ---------------------------------------------------------------

void BM_JsonImport_Capi(benchmark::State& state) {
  const std::string& text = ExportText();
  for (auto _ : state) {
    const uint64_t doc = CreateDocumentFromJSON(text.c_str(), 0);
    Check(doc != 0, "CreateDocumentFromJSON");
    state.PauseTiming();
    CloseDocument(doc);
    state.ResumeTiming();
  }
}

// One node row to insert: its type, its parent as a position in the list
// (-1 for none), its index and its text.
struct NodeRow {
  int type;
  int parent;
  int index;
  std::string content;
};

std::vector<NodeRow> Rows() {
  std::vector<NodeRow> rows;
  rows.push_back({0, -1, -1, ""});
  for (int p = 0; p < kPages; ++p) {
    const int page = static_cast<int>(rows.size());
    rows.push_back({1, 0, p, "page " + std::to_string(p)});
    for (int l = 0; l < kLinesPerPage; ++l) {
      rows.push_back(
          {2, page, l, "line \"" + std::to_string(l) + "\" of text"});
    }
  }
  return rows;
}

void ImportThroughSqlite(sqlite3* db, const std::vector<NodeRow>& rows) {
  sqlite3_stmt* type = nullptr;
  sqlite3_stmt* node = nullptr;
  sqlite3_stmt* part = nullptr;
  CheckSqlite(sqlite3_prepare_v2(db,
                                 "INSERT INTO mrvx_content_node_types (name) "
                                 "VALUES (?) ON CONFLICT(name) DO UPDATE SET "
                                 "name = excluded.name RETURNING id",
                                 -1, &type, nullptr),
              db, "prepare type");
  CheckSqlite(sqlite3_prepare_v2(
                  db,
                  "INSERT INTO mrvx_content_nodes (parent_id, "
                  "content_node_type_id, idx, confidence_score, virtual) "
                  "VALUES (?, ?, ?, NULL, 0)",
                  -1, &node, nullptr),
              db, "prepare node");
  CheckSqlite(sqlite3_prepare_v2(db,
                                 "INSERT INTO mrvx_content_node_parts "
                                 "(content_node_id, pos, content, "
                                 "content_idx) VALUES (?, 0, ?, NULL)",
                                 -1, &part, nullptr),
              db, "prepare part");
  CheckSqlite(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
              db, "begin");
  int64_t type_ids[3];
  const char* names[3] = {"root", "page", "line"};
  for (int i = 0; i < 3; ++i) {
    sqlite3_bind_text(type, 1, names[i], -1, SQLITE_STATIC);
    CheckSqlite(sqlite3_step(type), db, "insert type");
    type_ids[i] = sqlite3_column_int64(type, 0);
    sqlite3_reset(type);
  }
  std::vector<int64_t> ids(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const NodeRow& row = rows[i];
    if (row.parent < 0) {
      sqlite3_bind_null(node, 1);
    } else {
      sqlite3_bind_int64(node, 1, ids[static_cast<size_t>(row.parent)]);
    }
    sqlite3_bind_int64(node, 2, type_ids[row.type]);
    if (row.index < 0) {
      sqlite3_bind_null(node, 3);
    } else {
      sqlite3_bind_int64(node, 3, row.index);
    }
    CheckSqlite(sqlite3_step(node), db, "insert node");
    sqlite3_reset(node);
    ids[i] = sqlite3_last_insert_rowid(db);
    if (row.content.empty()) continue;
    sqlite3_bind_int64(part, 1, ids[i]);
    sqlite3_bind_text(part, 2, row.content.data(),
                      static_cast<int>(row.content.size()), SQLITE_STATIC);
    CheckSqlite(sqlite3_step(part), db, "insert part");
    sqlite3_reset(part);
  }
  CheckSqlite(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db,
              "commit");
  sqlite3_finalize(type);
  sqlite3_finalize(node);
  sqlite3_finalize(part);
}

// The bytes of a new empty document.
const std::vector<unsigned char>& EmptyDocumentBytes() {
  static const std::vector<unsigned char> bytes = [] {
    const uint64_t doc = CreateDocument(nullptr);
    Check(doc != 0, "CreateDocument");
    std::vector<unsigned char> out = BytesOf(doc);
    CloseDocument(doc);
    return out;
  }();
  return bytes;
}

void BM_JsonImport_Sqlite(benchmark::State& state) {
  const std::vector<NodeRow> rows = Rows();
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = bench::OpenMemoryCopy(EmptyDocumentBytes());
    state.ResumeTiming();
    ImportThroughSqlite(db, rows);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
}

}  // namespace

int main(int argc, char** argv) {
  BENCHMARK(BM_JsonExport_Capi)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_JsonExport_Sqlite)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_JsonImport_Capi)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_JsonImport_Sqlite)->Unit(benchmark::kMillisecond);
  return bench::RunAndCompare(
      argc, argv, 3,
      {{"json_export", "BM_JsonExport_Capi", "BM_JsonExport_Sqlite"},
       {"json_import", "BM_JsonImport_Capi", "BM_JsonImport_Sqlite"}});
}
