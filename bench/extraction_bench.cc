// Extraction through the C interface against plain SQLite storing the same
// results. The document holds 20 pages of 250 lines, each line two tagged
// words (an amount and a description of one invoice row, 10,000 tagged
// nodes) and one tagged invoice number; the taxonomy has the invoice group
// with its number and the rows group with amount (NUMBER) and description.
// Ours: CreateExtractionEngine and ProcessAndSaveExtraction on an in-memory
// copy of the document (reading the tags, grouping, converting, saving).
// The baseline, on its own in-memory copy, writes the same result rows in
// one BEGIN IMMEDIATE transaction: it deletes the three result tables, then
// inserts the 5,001 data objects one by one (each returning its id for its
// children) and the 10,001 attributes with one prepared single-row
// statement, all values made before the clock starts. The run ends with
// the line "ratio extraction <ours / baseline>".
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using bench::Check;
using bench::CheckSqlite;

// Measures extraction of a tagged document through the C interface against hand-written SQL that
// inserts matching rows. DocumentBytes builds the document once, and each iteration of either
// benchmark opens its own copy with the clock paused. One side runs the engine over kTaxonomies;
// the other passes the strings of MakeRows to SaveThroughSqlite. Amount, Description and the "INV"
// and "R<row>" group ids are used on both sides, so a change to one must be carried to the other.
constexpr int kPages = 20;
constexpr int kLinesPerPage = 250;
constexpr int kRows = kPages * kLinesPerPage;
// Two tagged words per row: 20 * 250 * 2 = 10,000. Changing the page or line count stops the build
// here until the stated sizes are revised.
static_assert(2 * kRows == 10000);

// The nested names form the paths used as tags below: "amount" inside "rows" inside "invoice" is
// "invoice/rows/amount". Renaming an entry means changing the tags and the baseline's paths as
// well.
constexpr char kTaxonomies[] = R"json([{"Ref": "bench", "Name": "Bench",
  "Taxons": [{"Name": "invoice", "Group": true, "Enabled": true,
    "Children": [
      {"Name": "number", "TaxonType": "STRING", "Enabled": true},
      {"Name": "rows", "Group": true, "Enabled": true, "Children": [
        {"Name": "amount", "TaxonType": "NUMBER", "Enabled": true},
        {"Name": "description", "TaxonType": "STRING", "Enabled": true}]}]}]}])json";

// A quarter is exact in binary, so text such as "7.25" converts to a double without rounding.
std::string Amount(int row) { return std::to_string(row) + ".25"; }
std::string Description(int row) { return "item " + std::to_string(row); }

// The parent need not be a line: the invoice number's word is put directly under the first page.
// The word's handle is freed here because no later step uses it.
void TagWord(uint64_t line, const std::string& text, const char* tag,
             const std::string& options) {
  const uint64_t word = AddChildContent(line, "word", text.c_str(), -1);
  Check(word != 0, "AddChildContent word");
  Check(TagNode(word, tag, options.c_str()) == 1, "TagNode");
  FreeHandle(word);
}

// The bytes of the tagged document, made once.
const std::vector<unsigned char>& DocumentBytes() {
  // A static local is initialized on the first call, whichever benchmark makes it. Both callers do
  // so while the clock is not running, so building the document is never timed.
  static const std::vector<unsigned char> bytes = [] {
    const uint64_t doc = CreateDocument(nullptr);
    Check(doc != 0, "CreateDocument");
    const uint64_t root = GetDocumentContentNode(doc);
    // All nodes and tags are written in one transaction, which has to be committed before the
    // bytes are taken.
    Check(BeginTransaction(doc) == 1, "BeginTransaction");
    int row = 0;
    for (int p = 0; p < kPages; ++p) {
      const uint64_t page = AddChildContent(root, "page", "", -1);
      Check(page != 0, "AddChildContent page");
      if (p == 0) {
        TagWord(page, "INV-1", "invoice/number", R"({"group_uuid":"INV"})");
      }
      for (int l = 0; l < kLinesPerPage; ++l, ++row) {
        const uint64_t line = AddChildContent(page, "line", "", -1);
        Check(line != 0, "AddChildContent line");
        // The R before the closing parenthesis belongs to the id, not to the raw string syntax.
        // Row 7 gives {"group_uuid":"R7","parent_group_uuid":"INV"}. Both words of a line share
        // these options, which puts them in the same row group under the invoice.
        const std::string options = R"({"group_uuid":"R)" +
                                    std::to_string(row) +
                                    R"(","parent_group_uuid":"INV"})";
        TagWord(line, Amount(row), "invoice/rows/amount", options);
        TagWord(line, Description(row), "invoice/rows/description", options);
        FreeHandle(line);
      }
      FreeHandle(page);
    }
    Check(CommitTransaction(doc) == 1, "CommitTransaction");
    FreeHandle(root);
    return bench::TakeDocumentBytes(doc);
  }();
  return bytes;
}

void BM_Extraction_Capi(benchmark::State& state) {
  const auto& bytes = DocumentBytes();
  for (auto _ : state) {
    state.PauseTiming();
    const uint64_t doc =
        OpenDocumentFromBytes(bytes.data(), static_cast<int>(bytes.size()), 1);
    Check(doc != 0, "OpenDocumentFromBytes");
    state.ResumeTiming();
    // Creating the engine is timed along with the processing; opening and closing the document are
    // not.
    const uint64_t engine = CreateExtractionEngine(doc, kTaxonomies);
    Check(engine != 0, "CreateExtractionEngine");
    Check(ProcessAndSaveExtraction(engine) == 1, "ProcessAndSaveExtraction");
    state.PauseTiming();
    FreeExtractionEngine(engine);
    CloseDocument(doc);
    state.ResumeTiming();
  }
  // Counts the 10,000 row attributes per iteration, leaving out the invoice number and the data
  // objects. The baseline counts the same way, so the item rates compare.
  state.SetItemsProcessed(state.iterations() * 2 * kRows);
}

// --- The baseline ---------------------------------------------------------

struct ResultRows {
  // One entry per row, equal to the group ids in the document's tags.
  std::vector<std::string> row_uuids;
  // Taken in insertion order: the invoice number's first, then two for each row.
  std::vector<std::string> attribute_uuids;
  // One JSON text per row, shared by its amount and its description.
  std::vector<std::string> features;
};

ResultRows MakeRows() {
  ResultRows rows;
  for (int r = 0; r < kRows; ++r) {
    rows.row_uuids.push_back("R" + std::to_string(r));
    const int page = r / kLinesPerPage;
    const int line = r % kLinesPerPage;
    // The first page's lines follow the invoice number's word.
    const int index = page == 0 ? line + 1 : line;
    // Indexes count from 0 and numbers from 1. Row 0 has line_index 1, line_number 1 and
    // page_number 1; row 250, the first of the second page, has 0, 1 and 2.
    rows.features.push_back("{\"line_index\":" + std::to_string(index) +
                            ",\"line_number\":" + std::to_string(line + 1) +
                            ",\"page_number\":" + std::to_string(page + 1) +
                            "}");
  }
  // Room for the 36 characters of a UUID and the terminating null.
  char text[37];
  for (int i = 0; i < 2 * kRows + 1; ++i) {
    // The counter fills the first and last groups in hex, so each id is distinct: 255 gives
    // 000000ff-0000-4000-8000-0000000000ff.
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", i, i);
    rows.attribute_uuids.emplace_back(text);
  }
  return rows;
}

// A fixed text for both timestamps, so the baseline spends no time reading or formatting a clock.
constexpr char kNow[] = "2026-01-01 00:00:00.123456789+00:00";

// Runs entirely on the clock, including preparing and finalizing the two statements. The strings
// in rows are bound without copying, so they must stay unchanged until it returns.
void SaveThroughSqlite(sqlite3* db, const ResultRows& rows) {
  sqlite3_stmt* object = nullptr;
  sqlite3_stmt* attribute = nullptr;
  CheckSqlite(sqlite3_prepare_v2(
                  db,
                  "INSERT INTO mrvx_data_objects (uuid, change_sequence, "
                  "created_on, updated_on, store_id, store_ref, "
                  "document_family_id, document_family_ref, taxonomy_ref, "
                  "path, parent_id, source_ordering) VALUES (?, NULL, ?, ?, "
                  "NULL, NULL, NULL, NULL, ?, ?, ?, NULL) RETURNING id",
                  -1, &object, nullptr),
              db, "prepare object");
  // Only the question marks are numbered, not the literal values between them: decimal_value is
  // the 13th column but parameter 9. Adding or removing a question mark shifts the bind numbers
  // after it.
  CheckSqlite(
      sqlite3_prepare_v2(
          db,
          "INSERT INTO mrvx_data_attributes (uuid, change_sequence, "
          "created_on, updated_on, data_object_id, value, truncated, tag, "
          "tag_uuid, owner_uri, path, date_value, decimal_value, "
          "boolean_value, string_value, type_at_creation, confidence, "
          "data_features) VALUES (?, 0, ?, ?, ?, ?, 0, ?, ?, NULL, ?, NULL, "
          "?, NULL, ?, ?, NULL, ?)",
          -1, &attribute, nullptr),
      db, "prepare attribute");
  // Returns the new row's id for use as a parent or owner. A parent of 0 stands for none and is
  // stored as NULL.
  auto insert_object = [&](const std::string& uuid, const char* path,
                           int64_t parent) {
    sqlite3_bind_text(object, 1, uuid.data(), static_cast<int>(uuid.size()),
                      SQLITE_STATIC);
    sqlite3_bind_text(object, 2, kNow, -1, SQLITE_STATIC);
    sqlite3_bind_text(object, 3, kNow, -1, SQLITE_STATIC);
    sqlite3_bind_text(object, 4, "bench", -1, SQLITE_STATIC);
    sqlite3_bind_text(object, 5, path, -1, SQLITE_STATIC);
    if (parent == 0) {
      sqlite3_bind_null(object, 6);
    } else {
      sqlite3_bind_int64(object, 6, parent);
    }
    CheckSqlite(sqlite3_step(object), db, "insert object");
    // The id has to be read before the reset, which discards the returned row. The insert itself
    // was completed by the first step, so stopping after one row loses nothing.
    const int64_t id = sqlite3_column_int64(object, 0);
    sqlite3_reset(object);
    return id;
  };
  // Advances by one per attribute: 1 + 2 * 5,000 uses exactly the 10,001 ids that MakeRows
  // prepared.
  size_t next_uuid = 0;
  auto insert_attribute = [&](int64_t object_id, const std::string& value,
                              const char* tag, const char* path,
                              const char* type, const std::string& features,
                              bool number) {
    const std::string& uuid = rows.attribute_uuids[next_uuid++];
    sqlite3_bind_text(attribute, 1, uuid.data(), 36, SQLITE_STATIC);
    sqlite3_bind_text(attribute, 2, kNow, -1, SQLITE_STATIC);
    sqlite3_bind_text(attribute, 3, kNow, -1, SQLITE_STATIC);
    sqlite3_bind_int64(attribute, 4, object_id);
    sqlite3_bind_text(attribute, 5, value.data(),
                      static_cast<int>(value.size()), SQLITE_STATIC);
    sqlite3_bind_text(attribute, 6, tag, -1, SQLITE_STATIC);
    // The attribute's own id serves as its tag_uuid too.
    sqlite3_bind_text(attribute, 7, uuid.data(), 36, SQLITE_STATIC);
    sqlite3_bind_text(attribute, 8, path, -1, SQLITE_STATIC);
    // Only NUMBER attributes get a decimal_value, "7.25" becoming 7.25. The NULL must be bound
    // explicitly, since a reset would leave the previous row's number in place.
    if (number) {
      sqlite3_bind_double(attribute, 9, std::stod(value));
    } else {
      sqlite3_bind_null(attribute, 9);
    }
    // The text goes into string_value as well as value, for numbers too.
    sqlite3_bind_text(attribute, 10, value.data(),
                      static_cast<int>(value.size()), SQLITE_STATIC);
    sqlite3_bind_text(attribute, 11, type, -1, SQLITE_STATIC);
    sqlite3_bind_text(attribute, 12, features.data(),
                      static_cast<int>(features.size()), SQLITE_STATIC);
    CheckSqlite(sqlite3_step(attribute), db, "insert attribute");
    sqlite3_reset(attribute);
  };
  // Attributes are deleted before the objects that their data_object_id refers to.
  CheckSqlite(sqlite3_exec(db,
                           "BEGIN IMMEDIATE; DELETE FROM mrvx_data_exceptions; "
                           "DELETE FROM mrvx_data_attributes; DELETE FROM "
                           "mrvx_data_objects;",
                           nullptr, nullptr, nullptr),
              db, "begin");
  // The invoice goes first because each row object needs its id as parent.
  const int64_t invoice = insert_object("INV", "invoice", 0);
  insert_attribute(invoice, "INV-1", "number", "invoice/number", "STRING",
                   "{\"page_number\":1}", false);
  for (int r = 0; r < kRows; ++r) {
    const int64_t row =
        insert_object(rows.row_uuids[r], "invoice/rows", invoice);
    // The temporary string from Amount lives until this call returns. By then the insert has been
    // stepped, and the next call binds new text before stepping again.
    insert_attribute(row, Amount(r), "amount", "invoice/rows/amount", "NUMBER",
                     rows.features[r], true);
    insert_attribute(row, Description(r), "description",
                     "invoice/rows/description", "STRING", rows.features[r],
                     false);
  }
  CheckSqlite(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db,
              "commit");
  // Both statements must be finalized before the caller closes the connection.
  sqlite3_finalize(object);
  sqlite3_finalize(attribute);
}

void BM_Extraction_Sqlite(benchmark::State& state) {
  // Made once, ahead of the loop, and reused by every iteration.
  const ResultRows rows = MakeRows();
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = bench::OpenMemoryCopy(DocumentBytes());
    state.ResumeTiming();
    SaveThroughSqlite(db, rows);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 2 * kRows);
}

BENCHMARK(BM_Extraction_Capi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Extraction_Sqlite)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The entry holds the ratio's label and the names of the two benchmarks registered above, so
  // renaming either function means changing it here.
  return bench::RunAndCompare(
      argc, argv, 5,
      {{"extraction", "BM_Extraction_Capi", "BM_Extraction_Sqlite"}});
}
