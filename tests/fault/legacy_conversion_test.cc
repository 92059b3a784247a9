// Opening a file of the older layout while allocations fail: the opening
// either fails, with a last error, and leaves the host's file byte for byte
// as it was, or it succeeds with every row converted. Never a document
// missing a table's rows, never a file that counts as converted without
// them.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "alloc_fault.h"
#include "capi/host.h"
#include "testing/legacy_fixture.h"
#include "testing/temp_dir.h"

namespace {

using host::Take;

// The ways of opening a file: on a copy, in place, and loaded into memory
// straight from the file.
struct Opening {
  const char* name;
  int detached;
  int in_memory;
  // Whether a successful opening converts the host's file.
  bool converts_host_file;
};
constexpr Opening kOpenings[] = {
    {"on a copy", 1, 0, false},
    {"in place", 0, 0, true},
    {"into memory from the file", 0, 1, true},
};

// The converted document, as the host reads it.
constexpr char kTree[] = "root:(page:(line:Hello@0.87,line:World))";

// The converted rows of the current tables, as stored: the fixture's
// document, and the same in the f layout with every other legacy table.
constexpr char kConvertedRows[] =
    "nodes 4, parts 2, types 3, features 1, feature links 1, boxes 1, "
    "confidences 1, tags 1, tag links 2, metadata 1, exceptions 1, steps 1, "
    "step links 0, feature types 1, external data 0, validations 0, "
    "knowledge features 0, knowledge items 0";
constexpr char kEveryTableRows[] =
    "nodes 4, parts 2, types 3, features 1, feature links 1, boxes 1, "
    "confidences 1, tags 1, tag links 2, metadata 1, exceptions 1, steps 3, "
    "step links 2, feature types 1, external data 1, validations 1, "
    "knowledge features 1, knowledge items 2";

// The fixture's document with its features in the f layout (f and f_value,
// which the tags are converted through a working table from), external
// data, validations, knowledge and a step with a child and an internal
// step; and two rows of its own data that are skipped: a second box for
// line 3 (its batch is written again row by row) and a knowledge blob that
// cannot be decoded.
std::string EveryTableScript() {
  namespace mp = morvix::testkit::mp;
  const mp::Bytes items = mp::Array(
      {mp::Map({{"uuid", mp::Str("k-1")},
                {"knowledgeFeatureRef", mp::Str("ref")},
                {"properties", mp::Map({{"p", mp::FixInt(1)}})}}),
       mp::Map({{"id", mp::Str("k-2")}, {"title", mp::Str("second")}})});
  const mp::Bytes knowledge_feature = mp::Array({mp::Map(
      {{"knowledgeFeatureRef", mp::Str("ref")}, {"properties", mp::Map({})}})});
  const mp::Bytes step = mp::Array({mp::Map(
      {{"id", mp::Str("step-2")},
       {"name", mp::Str("classify")},
       {"children", mp::Array({mp::Map({{"id", mp::Str("step-3")},
                                        {"name", mp::Str("child")}})})},
       {"internalSteps",
        mp::Array({mp::Map(
            {{"id", mp::Str("step-4")}, {"name", mp::Str("internal")}})})}})});
  return morvix::testkit::LegacyDocumentScript() +
         "CREATE TABLE f (id INTEGER PRIMARY KEY, cn_id INTEGER, f_type "
         "INTEGER, fvalue_id INTEGER, single INTEGER);"
         "CREATE TABLE f_value (id INTEGER PRIMARY KEY, binary_value BLOB, "
         "single INTEGER);"
         "INSERT INTO f SELECT id, cn_id, f_type, id, single FROM ft;"
         "INSERT INTO f_value SELECT id, binary_value, single FROM ft;"
         "DROP TABLE ft;"
         "INSERT INTO f VALUES (7, 3, 1, 7, 1);"
         "INSERT INTO f_value VALUES (7, " +
         mp::SqlBlob(mp::Array({mp::Doubles({0.5, 0.6, 0.7, 0.8})})) +
         ", 1);"
         "DELETE FROM steps;"
         "INSERT INTO steps VALUES (" +
         mp::SqlBlob(step) +
         ");" +
         morvix::testkit::OtherLegacyTablesScript(
             knowledge_feature, "(" + mp::SqlBlob(items) + "), (x'c1')");
}

class LegacyConversionFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fault::AllocationFaultsAvailable()) {
      GTEST_SKIP()
          << "allocation failure injection is off under the sanitizers";
    }
    dir_.emplace();
    tmpdir_.emplace(dir_->path());
    path_ = dir_->Path("legacy.mrvx");
    ClearError();
  }
  void TearDown() override {
    tmpdir_.reset();
    dir_.reset();
    ClearError();
  }

  void WriteLegacyFile() {
    std::remove(path_.c_str());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, script_.c_str(), nullptr, nullptr, &err);
    const std::string message = err != nullptr ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
  }

  std::string FileBytes() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Removes the entries of the test's directory (also TMPDIR) besides the
  // fixture: temporary files are not what this test is about, and one left
  // by a failed run must not fail the runs after it.
  void RemoveOtherFiles() const {
    DIR* d = opendir(dir_->path().c_str());
    if (d == nullptr) return;
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != ".." && name != "legacy.mrvx") {
        std::remove(dir_->Path(name).c_str());
      }
    }
    closedir(d);
  }

  // The row counts of kConvertedRows in the host's file.
  std::string ConvertedRows() const {
    sqlite3* db = nullptr;
    std::string out = "<unreadable>";
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      const char* sql =
          "SELECT 'nodes ' || (SELECT COUNT(*) FROM mrvx_content_nodes) || "
          "', parts ' || (SELECT COUNT(*) FROM mrvx_content_node_parts) || "
          "', types ' || (SELECT COUNT(*) FROM mrvx_content_node_types) || "
          "', features ' || (SELECT COUNT(*) FROM mrvx_content_node_features) "
          "|| ', feature links ' || (SELECT COUNT(*) FROM "
          "mrvx_content_node_feature_links) || ', boxes ' || (SELECT "
          "COUNT(*) FROM mrvx_rectangular_bounding_boxes) || ', confidences "
          "' || (SELECT COUNT(*) FROM mrvx_content_nodes WHERE "
          "confidence_score IS NOT NULL) || ', tags ' || (SELECT COUNT(*) "
          "FROM mrvx_content_node_tags) || ', tag links ' || (SELECT "
          "COUNT(*) FROM mrvx_content_node_tag_links) || ', metadata ' || "
          "(SELECT COUNT(*) FROM mrvx_metadata) || ', exceptions ' || "
          "(SELECT COUNT(*) FROM mrvx_content_exceptions) || ', steps ' || "
          "(SELECT COUNT(*) FROM mrvx_processing_steps) || ', step links ' || "
          "(SELECT COUNT(*) FROM mrvx_processing_step_relationships) || ', "
          "feature types ' || (SELECT COUNT(*) FROM "
          "mrvx_content_node_feature_types) || ', external data ' || (SELECT "
          "COUNT(*) FROM mrvx_external_data) || ', validations ' || (SELECT "
          "COUNT(*) FROM mrvx_validations) || ', knowledge features ' || "
          "(SELECT COUNT(*) FROM mrvx_document_knowledge_features) || ', "
          "knowledge items ' || (SELECT COUNT(*) FROM mrvx_knowledge_items)";
      if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
          sqlite3_step(stmt) == SQLITE_ROW) {
        out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      } else {
        out = sqlite3_errmsg(db);
      }
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
  }

  // Opens the file of `script_` in each of `openings` with allocations
  // failing one at a time, about `runs` of them spread over the opening's
  // allocations: the opening fails and leaves the host's file as it was,
  // or it reads `tree` and (where it converts the host's file) stores
  // `rows`.
  void SweepOpenings(std::span<const Opening> openings, std::string_view tree,
                     std::string_view rows, int64_t runs);

  std::string script_ = morvix::testkit::LegacyDocumentScript();
  std::optional<morvix::testkit::TempDir> dir_;
  std::optional<morvix::testkit::ScopedTmpdir> tmpdir_;
  std::string path_;
};

// The document's tree (with its confidences) and its uuid, as one text.
std::string Document(uint64_t doc) {
  const uint64_t root = GetDocumentContentNode(doc);
  if (root == 0) return "<no root>";
  std::string out = host::NodeTree(root);
  out += " uuid " + Take(GetDocumentUUID(doc));
  return out;
}

void LegacyConversionFaultTest::SweepOpenings(std::span<const Opening> openings,
                                              std::string_view tree,
                                              std::string_view rows,
                                              int64_t runs) {
  WriteLegacyFile();
  const std::string original = FileBytes();
  const std::string expected = std::string(tree) + " uuid legacy-doc";
  for (const Opening& o : openings) {
    SCOPED_TRACE(o.name);
    WriteLegacyFile();
    fault::FailNthAllocation(1 << 30);
    uint64_t doc = OpenDocument(path_.c_str(), o.detached, o.in_memory, 0);
    const int64_t allocations = fault::AllocationsSinceArmed();
    fault::Disarm();
    ASSERT_NE(doc, 0u) << host::Last().message;
    EXPECT_EQ(Document(doc), expected);
    EXPECT_EQ(CloseDocument(doc), 0);
    if (o.converts_host_file) {
      EXPECT_EQ(ConvertedRows(), rows);
    }
    const int64_t stride = allocations / runs + 1;

    WriteLegacyFile();
    int failures = 0;
    uint64_t opened = 0;
    const int swept = fault::Sweep(
        [&](int64_t) {
          opened = OpenDocument(path_.c_str(), o.detached, o.in_memory, 0);
        },
        [&](int64_t n, bool failed) {
          SCOPED_TRACE("allocation " + std::to_string(n) + " of " +
                       std::to_string(allocations));
          if (opened == 0) {
            ++failures;
            EXPECT_TRUE(failed);
            const host::LastError e = host::Last();
            EXPECT_NE(e.code, 0);
            EXPECT_FALSE(e.message.empty());
            ClearError();
            ASSERT_EQ(FileBytes(), original) << e.message;
            RemoveOtherFiles();
            return;
          }
          EXPECT_EQ(Document(opened), expected);
          EXPECT_EQ(CloseDocument(opened), 0);
          ClearError();
          if (o.converts_host_file) {
            EXPECT_EQ(ConvertedRows(), rows);
            // The next run starts from the older layout again.
            WriteLegacyFile();
          } else {
            EXPECT_EQ(FileBytes(), original);
          }
          RemoveOtherFiles();
        },
        stride, static_cast<int>(runs) * 10);
    EXPECT_GT(swept, 0);
    EXPECT_GT(failures, 0);

    // The file is as it was after them all, and an opening without a
    // failure converts it fully.
    ASSERT_EQ(FileBytes(), original);
    doc = OpenDocument(path_.c_str(), o.detached, o.in_memory, 0);
    ASSERT_NE(doc, 0u) << host::Last().message;
    EXPECT_EQ(Document(doc), expected);
    EXPECT_EQ(CloseDocument(doc), 0);
    if (o.converts_host_file) {
      EXPECT_EQ(ConvertedRows(), rows);
    }
  }
}

// Each opening's allocations are swept with a stride that keeps the number
// of runs near a hundred.
TEST_F(LegacyConversionFaultTest, AnOpeningConvertsEverythingOrNothing) {
  SweepOpenings(kOpenings, kTree, kConvertedRows, 100);
}

// Every converter, the f layout's working table included, in one opening.
TEST_F(LegacyConversionFaultTest, EveryLegacyTableConvertsWhollyOrNotAtAll) {
  script_ = EveryTableScript();
  SweepOpenings(std::span(kOpenings).subspan(1, 1), kTree, kEveryTableRows,
                100);
}

}  // namespace
