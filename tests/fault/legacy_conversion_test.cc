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
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "capi/host.h"
#include "testing/legacy_fixture.h"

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

// The converted rows of every current table the fixture fills, as stored.
constexpr char kConvertedRows[] =
    "nodes 4, parts 2, types 3, features 1, feature links 1, boxes 1, "
    "confidences 1, tags 1, tag links 2, metadata 1, exceptions 1, steps 1";

class LegacyConversionFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fault::AllocationFaultsAvailable()) {
      GTEST_SKIP() << "allocation failure injection is off under the sanitizers";
    }
    const char* base = std::getenv("TMPDIR");
    std::string tmpl =
        std::string(base != nullptr && *base ? base : "/tmp") + "/legacyXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    old_tmpdir_ = base != nullptr ? base : "";
    setenv("TMPDIR", dir_.c_str(), 1);
    path_ = dir_ + "/legacy.mrvx";
    ClearError();
  }
  void TearDown() override {
    if (dir_.empty()) return;
    setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    std::system(("rm -rf '" + dir_ + "'").c_str());
    ClearError();
  }

  void WriteLegacyFile() {
    std::remove(path_.c_str());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    const int rc =
        sqlite3_exec(db, morvix::testkit::LegacyDocumentScript().c_str(),
                     nullptr, nullptr, &err);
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
    DIR* d = opendir(dir_.c_str());
    if (d == nullptr) return;
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != ".." && name != "legacy.mrvx") {
        std::remove((dir_ + "/" + name).c_str());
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
          "(SELECT COUNT(*) FROM mrvx_processing_steps)";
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

  std::string dir_;
  std::string old_tmpdir_;
  std::string path_;
};

// "type:content" of each node below `node`, with its confidence, depth
// first; the node handles are freed.
std::string Tree(uint64_t node) {
  std::string out = Take(GetNodeType(node)) + ":" + Take(GetNodeContent(node));
  if (HasNodeConfidence(node) == 1) {
    out += "@" + std::to_string(GetNodeConfidence(node)).substr(0, 4);
  }
  int count = 0;
  uint64_t* children = GetNodeChildren(node, &count);
  const std::vector<uint64_t> list = host::TakeArray(children, count);
  if (!list.empty()) {
    out += "(";
    for (size_t i = 0; i < list.size(); ++i) {
      out += (i > 0 ? "," : "") + Tree(list[i]);
    }
    out += ")";
  }
  FreeHandle(node);
  return out;
}

// The document's tree (with its confidences) and its uuid, as one text.
std::string Document(uint64_t doc) {
  const uint64_t root = GetDocumentContentNode(doc);
  if (root == 0) return "<no root>";
  std::string out = Tree(root);
  out += " uuid " + Take(GetDocumentUUID(doc));
  return out;
}

TEST_F(LegacyConversionFaultTest, AnOpeningConvertsEverythingOrNothing) {
  WriteLegacyFile();
  const std::string original = FileBytes();
  const std::string expected = std::string(kTree) + " uuid legacy-doc";
  for (const Opening& o : kOpenings) {
    SCOPED_TRACE(o.name);
    // Each opening's allocations are swept with a stride that keeps the
    // number of runs near a hundred.
    WriteLegacyFile();
    fault::FailNthAllocation(1 << 30);
    uint64_t doc = OpenDocument(path_.c_str(), o.detached, o.in_memory, 0);
    const int64_t allocations = fault::AllocationsSinceArmed();
    fault::Disarm();
    ASSERT_NE(doc, 0u) << host::Last().message;
    EXPECT_EQ(Document(doc), expected);
    EXPECT_EQ(CloseDocument(doc), 0);
    const int64_t stride = allocations / 100 + 1;

    WriteLegacyFile();
    int failures = 0;
    uint64_t opened = 0;
    const int runs = fault::Sweep(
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
            EXPECT_EQ(ConvertedRows(), kConvertedRows);
            // The next run starts from the older layout again.
            WriteLegacyFile();
          } else {
            EXPECT_EQ(FileBytes(), original);
          }
          RemoveOtherFiles();
        },
        stride, 1000);
    EXPECT_GT(runs, 0);
    EXPECT_GT(failures, 0);

    // The file is as it was after them all, and an opening without a
    // failure converts it fully.
    ASSERT_EQ(FileBytes(), original);
    doc = OpenDocument(path_.c_str(), o.detached, o.in_memory, 0);
    ASSERT_NE(doc, 0u) << host::Last().message;
    EXPECT_EQ(Document(doc), expected);
    EXPECT_EQ(CloseDocument(doc), 0);
    if (o.converts_host_file) {
      EXPECT_EQ(ConvertedRows(), kConvertedRows);
    }
  }
}

}  // namespace

