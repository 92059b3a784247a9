// Files of the older, untyped layout, written by the host with SQLite and
// hand-encoded MessagePack, opened with OpenDocument.
#include <dirent.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "host.h"
#include "testing/legacy_fixture.h"

namespace {

using host::Take;

class LegacyDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
    setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    std::system(("rm -rf '" + dir_ + "'").c_str());
    ClearError();
  }

  void Write(const std::string& script) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &err);
    const std::string message = err != nullptr ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
  }

  // The one value a query on the file gives, as text. (Opened for writing,
  // so that closing removes the log and index of a file in WAL mode.)
  std::string Query(const std::string& sql) { return QueryFile(path_, sql); }
  std::string QueryFile(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out = "<no row>";
    EXPECT_EQ(
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr),
        SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    if (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(stmt, 0);
      out = text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
  }

  std::string FileBytes() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The entries of the test's directory (which is also TMPDIR) besides the
  // fixture: temporary files left behind.
  int OtherFiles() const {
    int n = 0;
    DIR* d = opendir(dir_.c_str());
    if (d == nullptr) return -1;
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != ".." && name != "legacy.mrvx") ++n;
    }
    closedir(d);
    return n;
  }

  // Loads the older-layout file into memory without a copy, checks that
  // the file was converted to what was loaded, and opens it again.
  void LoadIntoMemoryAndReopen();

  std::string dir_;
  std::string old_tmpdir_;
  std::string path_;
};

std::string DocumentTree(uint64_t doc) {
  const uint64_t root = GetDocumentContentNode(doc);
  EXPECT_NE(root, 0u) << host::Last().message;
  return host::NodeTree(root);
}

TEST_F(LegacyDocumentTest, OpenDocumentConvertsOnce) {
  Write(morvix::testkit::LegacyDocumentScript());
  const std::string original = FileBytes();

  // Detached and in memory: the host's file is not touched.
  for (int in_memory : {0, 1}) {
    const uint64_t doc = OpenDocument(path_.c_str(), 1, in_memory, 0);
    ASSERT_NE(doc, 0u) << host::Last().message;
    EXPECT_EQ(DocumentTree(doc), "root:(page:(line:Hello@0.87,line:World))");
    EXPECT_EQ(CloseDocument(doc), 0);
  }
  EXPECT_EQ(FileBytes(), original);
  EXPECT_EQ(OtherFiles(), 0);

  // In place: the file itself is converted.
  uint64_t doc = OpenDocument(path_.c_str(), 0, 0, 0);
  ASSERT_NE(doc, 0u) << host::Last().message;
  EXPECT_EQ(CloseDocument(doc), 0);
  EXPECT_EQ(Query("SELECT group_concat(name || '=' || content, ',') FROM "
                  "mrvx_content_node_parts p JOIN mrvx_content_nodes n ON "
                  "n.id = p.content_node_id JOIN mrvx_content_node_types t "
                  "ON t.id = n.content_node_type_id"),
            "line=Hello,line=World");
  EXPECT_EQ(Query("SELECT x1 || ',' || y1 || ',' || x2 || ',' || y2 FROM "
                  "mrvx_rectangular_bounding_boxes WHERE content_node_id = 3"),
            "0.1,0.2,0.3,0.4");
  EXPECT_EQ(Query("SELECT confidence_score FROM mrvx_content_nodes WHERE id = "
                  "3"),
            "0.87");
  EXPECT_EQ(Query("SELECT t.name || ':' || f.data || '@' || l.content_node_id "
                  "FROM mrvx_content_node_features f JOIN "
                  "mrvx_content_node_feature_types t ON t.id = "
                  "f.feature_type_id JOIN mrvx_content_node_feature_links l "
                  "ON l.feature_id = f.id"),
            "layout:kind:[\"heading\"]@2");
  EXPECT_EQ(Query("SELECT t.name || '=' || t.tag_value || '@' || "
                  "group_concat(l.content_node_id) FROM "
                  "mrvx_content_node_tags t JOIN mrvx_content_node_tag_links "
                  "l ON l.tag_id = t.id GROUP BY t.id"),
            "person=Ada@3,4");
  EXPECT_EQ(Query("SELECT metadata FROM mrvx_metadata"),
            R"({"labels":["invoice"],"uuid":"legacy-doc","version":"4.0.0"})");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM ft"), "6");
  const std::string exception =
      Query("SELECT uuid FROM mrvx_content_exceptions");

  // Opened again: nothing is converted a second time.
  doc = OpenDocument(path_.c_str(), 0, 0, 0);
  ASSERT_NE(doc, 0u) << host::Last().message;
  EXPECT_EQ(DocumentTree(doc), "root:(page:(line:Hello@0.87,line:World))");
  EXPECT_EQ(CloseDocument(doc), 0);
  EXPECT_EQ(Query("SELECT uuid FROM mrvx_content_exceptions"), exception);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM mrvx_content_node_tag_links"), "2");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM mrvx_content_node_features"), "1");
}

TEST_F(LegacyDocumentTest, LoadingIntoMemoryWithoutACopyConvertsTheFile) {
  for (const char* journal : {"DELETE", "WAL"}) {
    SCOPED_TRACE(journal);
    std::remove(path_.c_str());
    Write(std::string("PRAGMA journal_mode = ") + journal + ";" +
          morvix::testkit::LegacyDocumentScript());
    LoadIntoMemoryAndReopen();
  }
}

// The bytes of a document file, as a text to search.
std::string DocumentBytes(uint64_t doc) {
  int length = 0;
  void* data = GetDocumentBytes(doc, &length);
  EXPECT_NE(data, nullptr) << host::Last().message;
  std::string out(static_cast<const char*>(data), data ? length : 0);
  FreeBytes(data);
  return out;
}

void LegacyDocumentTest::LoadIntoMemoryAndReopen() {
  uint64_t doc = OpenDocument(path_.c_str(), 0, 1, 0);
  ASSERT_NE(doc, 0u) << host::Last().message;
  EXPECT_EQ(DocumentTree(doc), "root:(page:(line:Hello@0.87,line:World))");
  std::string loaded = DocumentBytes(doc);
  EXPECT_EQ(CloseDocument(doc), 0);
  // The host's file is converted, with exactly the rows the document was
  // loaded from (the random uuid of its converted exception among them).
  EXPECT_EQ(Query("SELECT group_concat(id) FROM mrvx_content_nodes"),
            "1,2,3,4");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM mrvx_content_node_tag_links"), "2");
  const std::string uuid = Query("SELECT uuid FROM mrvx_content_exceptions");
  ASSERT_EQ(uuid.size(), 36u) << uuid;
  EXPECT_NE(loaded.find(uuid), std::string::npos);
  EXPECT_EQ(OtherFiles(), 0);

  // Loaded again, and opened in place: nothing is converted a second time.
  const std::string converted = FileBytes();
  doc = OpenDocument(path_.c_str(), 0, 1, 0);
  ASSERT_NE(doc, 0u) << host::Last().message;
  loaded = DocumentBytes(doc);
  EXPECT_EQ(CloseDocument(doc), 0);
  EXPECT_NE(loaded.find(uuid), std::string::npos);
  EXPECT_EQ(FileBytes(), converted);
  doc = OpenDocument(path_.c_str(), 0, 0, 0);
  ASSERT_NE(doc, 0u) << host::Last().message;
  EXPECT_EQ(DocumentTree(doc), "root:(page:(line:Hello@0.87,line:World))");
  EXPECT_EQ(CloseDocument(doc), 0);
  EXPECT_EQ(Query("SELECT uuid FROM mrvx_content_exceptions"), uuid);
  EXPECT_EQ(OtherFiles(), 0);
}

TEST_F(LegacyDocumentTest, BoxesAndConfidencesAreStoredAsPercentFWritesThem) {
  namespace mp = morvix::testkit::mp;
  // Line 4 gets a box and a confidence, the page a confidence.
  const mp::Bytes box = mp::Array({mp::Array(
      {mp::Float32(123.45f), mp::Float64(0.1234565), mp::Float32(1234.5677f),
       mp::Float64(2.0000025)})});
  Write(morvix::testkit::LegacyDocumentScript() + "INSERT INTO ft VALUES (7, 4, 1, " +
        mp::SqlBlob(box) + ", 1, NULL), (8, 4, 2, " +
        mp::SqlBlob(mp::Array({mp::Float32(0.9f)})) + ", 1, NULL), (9, 2, 2, " +
        mp::SqlBlob(mp::Array({mp::Float64(0.1234567)})) + ", 1, NULL);");
  const uint64_t doc = OpenDocument(path_.c_str(), 0, 0, 0);
  ASSERT_NE(doc, 0u) << host::Last().message;
  EXPECT_EQ(CloseDocument(doc), 0);
  // A 32-bit value widened exactly, then printed with six decimals.
  EXPECT_EQ(Query("SELECT x1 || ',' || y1 || ',' || x2 || ',' || y2 FROM "
                  "mrvx_rectangular_bounding_boxes WHERE content_node_id = 4"),
            "123.449997,0.123456,1234.567749,2.000002");
  EXPECT_EQ(Query("SELECT group_concat(id || '=' || confidence_score) FROM "
                  "mrvx_content_nodes WHERE confidence_score IS NOT NULL"),
            "2=0.123457,3=0.87,4=0.9");
}

TEST_F(LegacyDocumentTest, AFileThatCannotBeConvertedIsRefused) {
  Write(morvix::testkit::BrokenLegacyScript());
  const std::string original = FileBytes();
  const std::string chain =
      "failed to open document: failed to open document: database connection "
      "error: failed to create database: failed to migrate old schema: "
      "failed to migrate old schema: migration failed: failed to migrate "
      "content node parts: failed to migrate content node parts: NOT NULL "
      "constraint failed: mrvx_content_node_parts.pos";
  EXPECT_EQ(OpenDocument(path_.c_str(), 1, 0, 0), 0u);
  EXPECT_LAST_ERROR(100, chain);
  EXPECT_EQ(FileBytes(), original);
  EXPECT_EQ(OtherFiles(), 0);

  // In place and in memory: the file is exactly as it was, not even the
  // current tables are left in it.
  for (int in_memory : {0, 1}) {
    EXPECT_EQ(OpenDocument(path_.c_str(), 0, in_memory, 0), 0u);
    const std::string message = host::Last().message;
    EXPECT_TRUE(message.ends_with(chain.substr(chain.find("failed to create"))))
        << message;
    EXPECT_EQ(FileBytes(), original) << in_memory;
    EXPECT_EQ(OtherFiles(), 0);
  }
}

// The ways of opening a file: detached, in place, in memory from the file.
struct Opening {
  int detached;
  int in_memory;
};
constexpr Opening kOpenings[] = {{1, 0}, {0, 0}, {0, 1}};

TEST_F(LegacyDocumentTest, AnUnreadableMetadataRowCostsNoOtherRow) {
  namespace mp = morvix::testkit::mp;
  const mp::Bytes unreadable[] = {
      mp::Str("hello"),
      mp::Array({mp::Str("a")}),
      mp::FixInt(7),
      mp::Bytes{0x82, 0xa1, 'a', 0x01},  // a map of two entries, cut short
  };
  for (const mp::Bytes& blob : unreadable) {
    for (const Opening& o : kOpenings) {
      std::remove(path_.c_str());
      // Read before the document's own metadata row.
      Write(morvix::testkit::LegacyDocumentScript() +
            "INSERT INTO metadata VALUES (0, " + mp::SqlBlob(blob) + ");");
      const std::string where = mp::SqlBlob(blob) + " detached " +
                                std::to_string(o.detached) + " in memory " +
                                std::to_string(o.in_memory);
      uint64_t doc = OpenDocument(path_.c_str(), o.detached, o.in_memory, 0);
      ASSERT_NE(doc, 0u) << where << ": " << host::Last().message;
      EXPECT_EQ(DocumentTree(doc), "root:(page:(line:Hello@0.87,line:World))")
          << where;
      EXPECT_EQ(Take(GetDocumentUUID(doc)), "legacy-doc") << where;
      EXPECT_EQ(CloseDocument(doc), 0);
      // Opened again every way (and so converted in place once), the file
      // gives the same document.
      for (const Opening& again : kOpenings) {
        doc = OpenDocument(path_.c_str(), again.detached, again.in_memory, 0);
        ASSERT_NE(doc, 0u) << where << ": " << host::Last().message;
        EXPECT_EQ(Take(GetDocumentUUID(doc)), "legacy-doc") << where;
        EXPECT_EQ(CloseDocument(doc), 0);
      }
      EXPECT_EQ(Query("SELECT COUNT(*) FROM mrvx_metadata"), "1") << where;
      EXPECT_EQ(OtherFiles(), 0);
    }
  }
}

TEST_F(LegacyDocumentTest, AnOpeningThatFailsAfterTheConversionChangesNothing) {
  // Converts, but the root then cannot be read: its index is a text.
  Write(morvix::testkit::LegacyDocumentScript() +
        "UPDATE cn SET idx = 'first' WHERE id = 1;");
  const std::string original = FileBytes();
  for (const Opening& o : kOpenings) {
    // Delete-on-close does not make a failed opening remove the host's file.
    for (int delete_on_close = 0; delete_on_close < 2; ++delete_on_close) {
      const std::string where =
          "detached " + std::to_string(o.detached) + " in memory " +
          std::to_string(o.in_memory) + " delete on close " +
          std::to_string(delete_on_close);
      for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(OpenDocument(path_.c_str(), o.detached, o.in_memory,
                               delete_on_close),
                  0u);
        EXPECT_NE(host::Last().message.find("converting string to int64"),
                  std::string::npos)
            << host::Last().message;
        EXPECT_EQ(FileBytes(), original) << where;
        EXPECT_EQ(OtherFiles(), 0);
      }
    }
  }
}

// Rows that point at rows the file lacks are taken as they are, by every
// way of opening: loaded into memory, the copy holds the rows as the file
// does, and so do its bytes, which open again every way.
class DanglingRowsTest : public LegacyDocumentTest {
 protected:
  // Opens the file `o`'s way and checks the document's nodes as stored.
  void OpenAndCheck(const Opening& o, const std::string& rows) {
    const std::string where = "detached " + std::to_string(o.detached) +
                              " in memory " + std::to_string(o.in_memory);
    const uint64_t doc =
        OpenDocument(path_.c_str(), o.detached, o.in_memory, 0);
    ASSERT_NE(doc, 0u) << where << ": " << host::Last().message;
    const std::string bytes = DocumentBytes(doc);
    EXPECT_EQ(CloseDocument(doc), 0);
    const std::string copy = dir_ + "/copy.mrvx";
    std::ofstream(copy, std::ios::binary) << bytes;
    EXPECT_EQ(QueryFile(copy, kNodeRows), rows) << where;
    std::remove(copy.c_str());
    for (int in_memory : {1, 0}) {
      const uint64_t again = OpenDocumentFromBytes(
          bytes.data(), static_cast<int>(bytes.size()), in_memory);
      ASSERT_NE(again, 0u) << where << " from bytes, in memory " << in_memory
                           << ": " << host::Last().message;
      EXPECT_EQ(CloseDocument(again), 0);
    }
    EXPECT_EQ(OtherFiles(), 0) << where;
  }

  static constexpr const char* kNodeRows =
      "SELECT group_concat(id || ':' || content_node_type_id || ':' || "
      "ifnull(parent_id, '-'), ' ') FROM (SELECT * FROM mrvx_content_nodes "
      "ORDER BY id)";
};

TEST_F(DanglingRowsTest, AConvertedFileOpensEveryWay) {
  // Node 2 names node type 99, which the file lacks.
  Write(
      "CREATE TABLE n_type (id INTEGER PRIMARY KEY, name TEXT);"
      "INSERT INTO n_type VALUES (1, 'root');"
      "CREATE TABLE cn (id INTEGER PRIMARY KEY, nt INTEGER, pid INTEGER, "
      "idx INTEGER);"
      "INSERT INTO cn VALUES (1, 1, NULL, 0), (2, 99, 1, 0);");
  // Loaded from a converted copy, then from the host's file as it is
  // converted, and from the converted file.
  const Opening openings[] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}, {0, 1}, {1, 1}};
  for (const Opening& o : openings) OpenAndCheck(o, "1:1:- 2:99:1");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM cn"), "2");
}

TEST_F(DanglingRowsTest, AFileOfTheCurrentLayoutOpensEveryWay) {
  const uint64_t made = CreateDocument(nullptr);
  ASSERT_NE(made, 0u) << host::Last().message;
  ASSERT_EQ(SaveDocument(made, path_.c_str()), 0) << host::Last().message;
  EXPECT_EQ(CloseDocument(made), 0);
  // A node of a missing type under the root, one under a missing parent;
  // and a view, which the bytes of the file's own document leave out (they
  // are then copied table by table).
  Write(
      "INSERT INTO mrvx_content_nodes (id, parent_id, content_node_type_id, "
      "idx) VALUES (50, 1, 99, 0), (51, 999, 1, 0);"
      "CREATE VIEW v AS SELECT 1;");
  for (const Opening& o : kOpenings) {
    OpenAndCheck(o, "1:1:- 50:99:1 51:1:999");
  }
  OpenAndCheck({1, 1}, "1:1:- 50:99:1 51:1:999");
}

}  // namespace
