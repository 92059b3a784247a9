/*
 * Follows a database from the detection of the older layout to the decision whether anything must
 * be converted. HasOldSchemaRaw looks at the tables as they are before the current ones are
 * created, and its answer is broad: even an empty database counts as old. The narrower check comes
 * later, in MigrateOldSchema, which does nothing when there is no legacy data to convert and
 * otherwise refuses with ErrConversionUnsupported. The first tests call these functions directly;
 * the later ones go through NewDatabase with the legacy hooks, in memory and on files.
 */
#include "legacy/old_schema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/log_capture.h"
#include "db/database.h"

namespace morvix::legacy {
namespace {

namespace fs = std::filesystem;
using morvix::testing::LogCapture;

constexpr std::string_view kNotNeeded =
    "Migration not needed - old schema not found or new schema already has "
    "data";

std::shared_ptr<db::Connection> Memory() {
  auto c = db::Connection::Open(":memory:");
  EXPECT_TRUE(c) << c.error().Text();
  return *c;
}

// Binary mode keeps the bytes as they are on disk, so that two reads can be compared exactly.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HasOldSchemaRawTest, Detection) {
  struct Case {
    const char* name;
    const char* setup;
    bool old;
  };
  // A database counts as old when it has no current table, or when a legacy table stands beside
  // the current ones. That is why an empty database and one with just a "notes" table give true. A
  // view named cn does not count as the legacy table.
  const Case cases[] = {
      {"empty database", "", true},
      {"current layout", "CREATE TABLE mrvx_content_nodes (id INTEGER)", false},
      {"other tables only", "CREATE TABLE notes (id INTEGER)", true},
      {"legacy beside current",
       "CREATE TABLE mrvx_metadata (id INTEGER); CREATE TABLE cn (id INTEGER)",
       true},
      {"legacy view is not a table",
       "CREATE TABLE mrvx_metadata (id INTEGER); CREATE VIEW cn AS SELECT 1",
       false},
  };
  for (const Case& c : cases) {
    auto conn = Memory();
    if (*c.setup != '\0') {
      ASSERT_TRUE(conn->ExecScript(c.setup)) << c.name;
    }
    LogCapture logs;
    EXPECT_EQ(HasOldSchemaRaw(*conn), c.old) << c.name;
    EXPECT_EQ(logs.Count("Old schema detection"), 1u) << c.name;
  }
  // A closed connection answers nothing: no current table is found.
  auto closed = Memory();
  ASSERT_TRUE(closed->Close());
  EXPECT_TRUE(HasOldSchemaRaw(*closed));
}

TEST(MigrateOldSchemaTest, NothingToConvertSucceedsWithoutWriting) {
  struct Case {
    const char* name;
    const char* setup;
  };
  // The second case still has its legacy cn table, but the row in mrvx_metadata shows that the
  // current layout is already in use, so nothing may be converted again.
  const Case cases[] = {
      {"no legacy table", "CREATE TABLE mrvx_content_nodes (id INTEGER)"},
      {"already converted",
       "CREATE TABLE cn (id INTEGER); CREATE TABLE mrvx_metadata (id INTEGER, "
       "metadata TEXT); INSERT INTO mrvx_metadata VALUES (1, '{}')"},
  };
  for (const Case& c : cases) {
    auto conn = Memory();
    ASSERT_TRUE(conn->ExecScript(c.setup)) << c.name;
    // SQLite raises schema_version on a change of the schema, and total_changes() counts the rows
    // this connection has inserted, updated or deleted. If both stay the same, the call wrote
    // neither tables nor rows. The count belongs to one connection, so both readings must use the
    // same one.
    const char* kState =
        "SELECT (SELECT schema_version FROM pragma_schema_version) || '/' || "
        "total_changes()";
    auto before = conn->QueryOneSql<std::string>(kState);
    LogCapture logs;
    EXPECT_FALSE(NeedsConversion(*conn)) << c.name;
    EXPECT_TRUE(MigrateOldSchema(*conn, true)) << c.name;
    EXPECT_EQ(logs.Count(kNotNeeded), 1u) << c.name;
    EXPECT_EQ(*conn->QueryOneSql<std::string>(kState), *before) << c.name;
  }
  auto legacy = Memory();
  ASSERT_TRUE(legacy->ExecScript("CREATE TABLE n_type (id INTEGER)"));
  auto refused = MigrateOldSchema(*legacy, false);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(Is(refused.error(), ErrConversionUnsupported));
}

TEST(OpeningTest, EmptyDatabaseCountsAsOldAndNeedsNothing) {
  LogCapture logs;
  // The empty database is reported as old, the current tables are created, and only then does the
  // migration hook run and find nothing to do. has_old_schema() is false at the end even though
  // the first check said yes.
  auto db = db::NewDatabase(
      ":memory:",
      {db::WithLegacyLayout(LegacyLayoutHooks()), db::WithVerbose(true)});
  ASSERT_TRUE(db) << db.error().Text();
  EXPECT_FALSE((*db)->has_old_schema());
  EXPECT_EQ(
      logs.Count("Old schema detected, will migrate after creating new tables"),
      1u);
  EXPECT_EQ(logs.Count("Running old schema migration"), 1u);
  EXPECT_EQ(logs.Count(kNotNeeded), 1u);
}

class LegacyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file is named after the running test, so tests do not share a file, and one left by an
    // earlier run is removed before use.
    path_ =
        fs::path(::testing::TempDir()) /
        ("legacy_" +
         std::string(
             ::testing::UnitTest::GetInstance()->current_test_info()->name()) +
         ".mrvx");
    fs::remove(path_);
  }
  void TearDown() override { fs::remove(path_); }

  void Write(const char* script) {
    // The connection is local to this function and is released on return, before the test opens
    // the same file through NewDatabase.
    auto c = db::Connection::Open(path_.string());
    ASSERT_TRUE(c) << c.error().Text();
    ASSERT_TRUE((*c)->ExecScript(script));
  }

  fs::path path_;
};

TEST_F(LegacyFileTest, FileNeedingConversionIsRefusedUntouched) {
  Write(
      "CREATE TABLE cn (id INTEGER PRIMARY KEY, data BLOB);"
      "INSERT INTO cn VALUES (1, x'81a161a162');"
      "CREATE TABLE n_type (id INTEGER PRIMARY KEY, data BLOB);");
  // Taken after the setup script and before the opening. The comparison at the end shows that a
  // refused opening leaves no trace in the file, not even the current tables that are created
  // before the conversion is tried.
  std::string before = ReadFile(path_);
  auto db = db::NewDatabase(path_.string(),
                            {db::WithLegacyLayout(LegacyLayoutHooks()),
                             db::WithDeleteLegacyTables(false)});
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().Text(),
            "failed to migrate old schema: failed to migrate old schema: "
            "conversion of the older document layout is not supported");
  // The error has been wrapped with more text on its way up, and callers can still recognize its
  // cause without comparing messages.
  EXPECT_TRUE(Is(db.error(), ErrConversionUnsupported));
  EXPECT_EQ(ReadFile(path_), before);
}

TEST_F(LegacyFileTest, ConvertedFileWithKeptLegacyTablesOpens) {
  Write(
      "CREATE TABLE cn (id INTEGER PRIMARY KEY, data BLOB);"
      "CREATE TABLE mrvx_content_node_types (id INTEGER PRIMARY KEY "
      "AUTOINCREMENT, name TEXT NOT NULL UNIQUE);"
      "INSERT INTO mrvx_content_node_types (name) VALUES ('root');");
  // The first opening meets the file as written above, the second the file as the first one left
  // it. Since cn is kept, the migration runs both times and must find nothing to do both times.
  for (int opening = 0; opening < 2; ++opening) {
    LogCapture logs;
    auto db = db::NewDatabase(path_.string(),
                              {db::WithLegacyLayout(LegacyLayoutHooks())});
    ASSERT_TRUE(db) << db.error().Text();
    EXPECT_FALSE((*db)->has_old_schema());
    EXPECT_EQ(logs.Count("Running old schema migration"), 1u);
    EXPECT_EQ(logs.Count(kNotNeeded), 1u);
    EXPECT_EQ(*(*db)->conn()->QueryOneSql<int64_t>(
                  "SELECT COUNT(*) FROM sqlite_master WHERE name = 'cn'"),
              1);
  }
}

TEST_F(LegacyFileTest, ConversionOffOpensBesideTheLegacyTables) {
  Write("CREATE TABLE cn (id INTEGER PRIMARY KEY, data BLOB);");
  auto db = db::NewDatabase(path_.string(),
                            {db::WithLegacyLayout(LegacyLayoutHooks()),
                             db::WithMigrateOldSchema(false)});
  ASSERT_TRUE(db) << db.error().Text();
  // With the conversion turned off the legacy table does not block the opening, and the flag stays
  // true to tell the caller that the old layout is still there.
  EXPECT_TRUE((*db)->has_old_schema());
}

}  // namespace
}  // namespace morvix::legacy
