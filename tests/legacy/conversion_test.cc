/*
 * Tests the conversion of a legacy database from the inside out: detection and the cases with
 * nothing to do on in-memory connections, a failing conversion on the fixture's database, then
 * whole openings of a file through db::NewDatabase with the conversion's hooks. The file tests
 * write a script on one connection, open the file, and read the outcome on another connection, so
 * they see what was really committed. Log messages show which path was taken, so a LogCapture has
 * to exist before the call it observes.
 */
#include "legacy/conversion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "converter_fixture.h"
#include "db/database.h"
#include "legacy/old_schema.h"
#include "testing/legacy_fixture.h"
#include "testing/log_capture.h"
#include "testing/status_matchers.h"
#include "testing/temp_dir.h"

namespace morvix::legacy {
namespace {

using morvix::testkit::HasErrorText;
using morvix::testkit::IsOk;
using morvix::testkit::IsOkAndHolds;
using morvix::testkit::LogCapture;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Logged when the conversion declines to run. Counting it tells a skipped conversion from one that
// ran and found no rows.
constexpr std::string_view kNotNeeded =
    "Migration not needed - old schema not found or new schema already has "
    "data";

// An in-memory SQLite database belongs to its connection, so each call gives a new, empty one and
// the cases cannot affect each other.
std::shared_ptr<db::Connection> Memory() {
  auto c = db::Connection::Open(":memory:");
  EXPECT_TRUE(c) << c.error().Text();
  return *c;
}

// In these cases a database is old if it has a table named cn or has no table whose name starts
// with mrvx_. An empty database is therefore old. The prefix matches in capitals too (MRVX_NOTES),
// but the legacy name does not: CN beside a current table gives false. A table named just mrvx
// lacks the underscore and does not count as current, and a view named cn is ignored.
TEST(HasOldSchemaRawTest, Detection) {
  struct DetectionCase {
    const char* name;
    const char* setup;
    bool old;
  };
  const DetectionCase cases[] = {
      {"empty database", "", true},
      {"current layout", "CREATE TABLE mrvx_content_nodes (id INTEGER)", false},
      {"other tables only", "CREATE TABLE notes (id INTEGER)", true},
      {"legacy beside current",
       "CREATE TABLE mrvx_metadata (id INTEGER); CREATE TABLE cn (id INTEGER)",
       true},
      {"legacy view is not a table",
       "CREATE TABLE mrvx_metadata (id INTEGER); CREATE VIEW cn AS SELECT 1",
       false},
      {"current name in capitals", "CREATE TABLE MRVX_NOTES (id INTEGER)",
       false},
      {"the prefix alone", "CREATE TABLE mrvx (id INTEGER)", true},
      {"legacy name in capitals",
       "CREATE TABLE mrvx_metadata (id INTEGER); CREATE TABLE CN (id INTEGER)",
       false},
  };
  for (const DetectionCase& c : cases) {
    auto conn = Memory();
    if (*c.setup != '\0') {
      ASSERT_TRUE(conn->ExecScript(c.setup)) << c.name;
    }
    LogCapture logs;
    EXPECT_EQ(HasOldSchemaRaw(*conn), c.old) << c.name;
    // The detection logs one line for each call, whether the answer is yes or no.
    EXPECT_EQ(logs.Count("Old schema detection"), 1u) << c.name;
  }
  // A closed connection answers nothing: no current table is found.
  auto closed = Memory();
  ASSERT_TRUE(closed->Close());
  EXPECT_TRUE(HasOldSchemaRaw(*closed));
}

TEST(MigrateOldSchemaTest, NothingToConvertSucceedsWithoutWriting) {
  struct NothingCase {
    const char* name;
    const char* setup;
  };
  // The two ways to have nothing to do: no legacy table at all, or a legacy table beside a current
  // table that already holds a row.
  const NothingCase cases[] = {
      {"no legacy table", "CREATE TABLE mrvx_content_nodes (id INTEGER)"},
      {"already converted",
       "CREATE TABLE cn (id INTEGER); CREATE TABLE mrvx_metadata (id INTEGER, "
       "metadata TEXT); INSERT INTO mrvx_metadata VALUES (1, '{}')"},
  };
  for (const NothingCase& c : cases) {
    auto conn = Memory();
    ASSERT_TRUE(conn->ExecScript(c.setup)) << c.name;
    // SQLite raises schema_version when the schema changes, and total_changes() counts the rows
    // this connection has written. If the pair is the same afterwards, neither tables nor rows
    // were touched. Both readings must use the same connection, because the second number is kept
    // per connection.
    const char* kState =
        "SELECT (SELECT schema_version FROM pragma_schema_version) || '/' || "
        "total_changes()";
    auto before = conn->QueryOneSql<std::string>(kState);
    LogCapture logs;
    EXPECT_THAT(NeedsConversion(*conn), IsOkAndHolds(false)) << c.name;
    EXPECT_TRUE(MigrateOldSchema(*conn, true)) << c.name;
    EXPECT_EQ(logs.Count(kNotNeeded), 1u) << c.name;
    EXPECT_EQ(*conn->QueryOneSql<std::string>(kState), *before) << c.name;
  }
}

TEST(OpeningTest, EmptyDatabaseCountsAsOldAndNeedsNothing) {
  LogCapture logs;
  auto db = db::NewDatabase(
      ":memory:",
      {db::WithLegacyLayout(LegacyLayoutHooks()), db::WithVerbose(true)});
  ASSERT_TRUE(db) << db.error().Text();
  // The empty file has no current table when it is examined, so the opening announces a migration.
  // The conversion runs after the new tables are made, finds nothing to convert, and the database
  // no longer reports an old schema.
  EXPECT_FALSE((*db)->has_old_schema());
  EXPECT_EQ(
      logs.Count("Old schema detected, will migrate after creating new tables"),
      1u);
  EXPECT_EQ(logs.Count("Running old schema migration"), 1u);
  EXPECT_EQ(logs.Count(kNotNeeded), 1u);
}

class ConvertOldSchemaTest : public ConverterTest {};

TEST_F(ConvertOldSchemaTest,
       AFailedStepUndoesEverythingAndRestoresForeignKeys) {
  // The two node types share the name 'root', which the current table requires to be unique, so
  // the conversion fails at that step.
  Exec(
      "CREATE TABLE metadata (id INTEGER PRIMARY KEY, metadata BLOB);"
      "INSERT INTO metadata VALUES (1, X'80');"
      "CREATE TABLE n_type (id INTEGER PRIMARY KEY, name TEXT);"
      "INSERT INTO n_type VALUES (1, 'root'), (2, 'root');");
  EXPECT_THAT(ConvertOldSchema(native(), false),
              HasErrorText("migration failed: failed to migrate node types: "
                           "failed to migrate node types: UNIQUE constraint "
                           "failed: mrvx_content_node_types.name"));
  EXPECT_EQ(Count("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_metadata"), 0);
  EXPECT_FALSE(conn_->InTransaction());
}

// A file written with SQL, opened through the database opener with the
// conversion's hooks.
class LegacyFileTest : public ::testing::Test {
 protected:
  void Write(const std::string& script) {
    auto c = db::Connection::Open(path_);
    ASSERT_TRUE(c) << c.error().Text();
    ASSERT_THAT((*c)->ExecScript(script), IsOk());
  }

  // The conversion happens inside this call. A test that passes the result straight to an
  // assertion drops the database at the end of that statement, before it reads the file again.
  Result<std::unique_ptr<db::Database>> Open(bool delete_legacy_tables) {
    return db::NewDatabase(path_,
                           {db::WithLegacyLayout(LegacyLayoutHooks()),
                            db::WithDeleteLegacyTables(delete_legacy_tables)});
  }

  // Comparing the whole file is stricter than comparing rows: it also notices a changed header or
  // leftover pages.
  std::string Bytes() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The rows of a query on a connection of its own.
  std::string Dump(std::string_view sql) {
    auto c = db::Connection::Open(path_);
    EXPECT_TRUE(c) << c.error().Text();
    // The expectation above does not end the function, so a failed opening returns a marker that
    // matches none of the expected rows.
    return c ? DumpRows(**c, sql) : "<not opened>";
  }

  // Must stay declared before path_, because members are initialised in order of declaration and
  // path_ is built from it.
  morvix::testkit::TempDir dir_;
  const std::string path_ = dir_.Path("legacy.mrvx");
};

TEST_F(LegacyFileTest, ConvertsInPlaceOnceKeepingTheLegacyTables) {
  Write(morvix::testkit::LegacyDocumentScript());
  {
    // The block ends the database and the capture together, so the second opening below starts
    // with fresh counts.
    LogCapture logs;
    auto db = Open(false);
    ASSERT_THAT(db, IsOk());
    // False although the legacy tables are still in the file: after a conversion the answer no
    // longer depends on whether they remain.
    EXPECT_FALSE((*db)->has_old_schema());
    const auto started = logs.With("Starting migration");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0]["oldTableCounts"]["ft"], 6);
    EXPECT_EQ(started[0]["oldTableCounts"]["cn"], 4);
    EXPECT_EQ(logs.Count("Migration completed successfully"), 1u);
    EXPECT_EQ(logs.Count("Migration verification: table has no records"), 0u);
    EXPECT_EQ(logs.Count("Running VACUUM to compact database"), 0u);
    EXPECT_EQ(*(*db)->conn()->QueryOneSql<int64_t>("PRAGMA foreign_keys"), 1);
  }
  EXPECT_EQ(Dump("SELECT id, parent_id, content_node_type_id, idx, "
                 "confidence_score FROM mrvx_content_nodes ORDER BY id"),
            "1|NULL|1|0|NULL; 2|1|2|0|NULL; 3|2|3|0|0.87; 4|2|3|1|NULL");
  EXPECT_EQ(Dump("SELECT content_node_id, content FROM "
                 "mrvx_content_node_parts ORDER BY id"),
            "3|Hello; 4|World");
  EXPECT_EQ(Dump("SELECT * FROM mrvx_rectangular_bounding_boxes"),
            "3|0.1|0.2|0.3|0.4");
  EXPECT_EQ(Dump("SELECT f.id, t.name, f.data, l.content_node_id FROM "
                 "mrvx_content_node_features f JOIN "
                 "mrvx_content_node_feature_types t ON t.id = "
                 "f.feature_type_id JOIN mrvx_content_node_feature_links l ON "
                 "l.feature_id = f.id"),
            R"(4|layout:kind|["heading"]|2)");
  // Of the five rows in f_type one is left, the type of the feature above.
  EXPECT_EQ(Dump("SELECT name FROM mrvx_content_node_feature_types"),
            "layout:kind");
  // A tag that covers two nodes becomes one row with two links, so group_concat gives "3,4" and
  // not two tags.
  EXPECT_EQ(Dump("SELECT t.id, t.name, t.tag_value, t.uuid, t.confidence, "
                 "t.start_pos, t.end_pos, group_concat(l.content_node_id) "
                 "FROM mrvx_content_node_tags t JOIN "
                 "mrvx_content_node_tag_links l ON l.tag_id = t.id GROUP BY "
                 "t.id"),
            "1|person|Ada|t-1|0.5|0|5|3,4");
  EXPECT_EQ(
      Dump("SELECT id, metadata FROM mrvx_metadata"),
      R"(1|{"labels":["invoice"],"uuid":"legacy-doc","version":"4.0.0"})");
  EXPECT_EQ(Dump("SELECT id, node_uuid, message, open FROM "
                 "mrvx_content_exceptions"),
            "7|3|check me|1");
  EXPECT_EQ(Dump("SELECT uuid, name FROM mrvx_processing_steps"), "step-1|ocr");
  // The legacy tables stay; the working table of the tag conversion does not.
  EXPECT_EQ(Dump("SELECT group_concat(name) FROM (SELECT name FROM "
                 "sqlite_master WHERE type = 'table' AND name NOT LIKE "
                 "'mrvx_%' AND name NOT LIKE 'sqlite_%' ORDER BY name)"),
            "cn,cnp,content_exceptions,f_type,ft,metadata,n_type,steps");

  // The uuid is left out of the row compared above. It is read before and after the second opening
  // instead, where a repeated conversion would show as a changed or an additional value.
  const std::string exceptions =
      Dump("SELECT uuid FROM mrvx_content_exceptions");
  LogCapture logs;
  // The cn table is still there, so the second opening again takes the file for an old one and
  // calls the migration. That finds data in the current tables and stops before it starts, leaving
  // one tag and the same exception.
  ASSERT_THAT(Open(false), IsOk());
  EXPECT_EQ(logs.Count("Running old schema migration"), 1u);
  EXPECT_EQ(logs.Count(kNotNeeded), 1u);
  EXPECT_EQ(logs.Count("Starting migration"), 0u);
  EXPECT_EQ(Dump("SELECT uuid FROM mrvx_content_exceptions"), exceptions);
  EXPECT_EQ(Dump("SELECT COUNT(*) FROM mrvx_content_node_tags"), "1");
}

TEST_F(LegacyFileTest, DroppingTheLegacyTablesCompactsTheFile) {
  Write(morvix::testkit::LegacyDocumentScript());
  LogCapture logs;
  ASSERT_THAT(Open(true), IsOk());
  EXPECT_EQ(Dump("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
                 "name NOT LIKE 'mrvx_%' AND name NOT LIKE 'sqlite_%'"),
            "0");
  // Eight is the number of legacy tables the script creates, the same ones that stay in the file
  // when dropping is off.
  EXPECT_EQ(logs.Count("Dropping old table"), 8u);
  EXPECT_EQ(logs.Count("Running VACUUM to compact database"), 1u);
  // SQLite refuses VACUUM inside a transaction, so it can only succeed once the conversion has
  // been committed.
  EXPECT_EQ(logs.Count("Failed to vacuum database"), 0u);
  EXPECT_EQ(Dump("SELECT COUNT(*) FROM mrvx_content_nodes"), "4");
}

TEST_F(LegacyFileTest, AFailedStepLeavesTheFileAsItWas) {
  Write(morvix::testkit::BrokenLegacyScript());
  const std::string original = Bytes();
  // The second round shows that a failed opening can be repeated: the file is still taken for a
  // legacy one, the conversion starts again and gives the same error, and the bytes are still the
  // original ones.
  for (int opening = 0; opening < 2; ++opening) {
    LogCapture logs;
    auto db = Open(false);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().Text(),
              "failed to migrate old schema: failed to migrate old schema: "
              "migration failed: failed to migrate content node parts: failed "
              "to migrate content node parts: NOT NULL constraint failed: "
              "mrvx_content_node_parts.pos");
    EXPECT_EQ(logs.Count("Starting migration"), 1u);
    EXPECT_EQ(logs.Count("Failed to re-enable foreign keys"), 0u);
    // Everything written before the failing step was rolled back, the
    // current tables made for the conversion included.
    EXPECT_EQ(Bytes(), original);
    EXPECT_EQ(Dump("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE "
                   "'mrvx_%'"),
              "0");
  }
}

TEST_F(LegacyFileTest, AHeldConversionIsCommittedOnlyWhenTheOpeningFinishes) {
  Write(morvix::testkit::LegacyDocumentScript());
  const std::string original = Bytes();
  // With the held option the converted rows stay uncommitted when the opening returns.
  // FinishOpening then commits them, while closing without it gives them up. The two halves of
  // this test take one path each.
  auto open = [this] {
    return db::NewDatabase(path_, {db::WithLegacyLayout(LegacyLayoutHooks()),
                                   db::WithDeleteLegacyTables(false),
                                   db::WithHeldConversion(true)});
  };
  {
    LogCapture logs;
    auto db = open();
    ASSERT_THAT(db, IsOk());
    EXPECT_TRUE((*db)->conversion_held());
    EXPECT_TRUE((*db)->converted());
    // The converted rows are there for the opening to read, and only there.
    EXPECT_EQ(*(*db)->conn()->QueryOneSql<int64_t>(
                  "SELECT COUNT(*) FROM mrvx_content_nodes"),
              4);
    // The completion message goes with the commit, not with the converting: it is absent while the
    // conversion is held and appears once after FinishOpening.
    EXPECT_EQ(logs.Count("Migration completed successfully"), 0u);
    ASSERT_THAT((*db)->Close(), IsOk());
  }
  // Closing without FinishOpening has to leave no trace, not even the new tables.
  EXPECT_EQ(Bytes(), original);

  LogCapture logs;
  auto db = open();
  ASSERT_THAT(db, IsOk());
  ASSERT_THAT((*db)->FinishOpening(), IsOk());
  EXPECT_FALSE((*db)->conversion_held());
  EXPECT_EQ(logs.Count("Migration completed successfully"), 1u);
  // Foreign keys must be enforced again once the opening is finished, just as after a conversion
  // that was not held.
  EXPECT_EQ(*(*db)->conn()->QueryOneSql<int64_t>("PRAGMA foreign_keys"), 1);
  ASSERT_THAT((*db)->Close(), IsOk());
  EXPECT_EQ(Dump("SELECT COUNT(*) FROM mrvx_content_nodes"), "4");
}

TEST_F(LegacyFileTest, EmptyLegacyTablesConvertToNothingEachTime) {
  Write(
      "CREATE TABLE cn (id INTEGER PRIMARY KEY, nt INTEGER, pid INTEGER, "
      "idx INTEGER); CREATE TABLE metadata (id INTEGER, metadata BLOB)");
  // No rows are converted, so nothing in the current tables marks the file as done. Each opening
  // therefore converts again and reports completion, where a file with converted data would log
  // that no migration is needed.
  for (int opening = 0; opening < 2; ++opening) {
    LogCapture logs;
    ASSERT_THAT(Open(false), IsOk());
    EXPECT_EQ(logs.Count("Migration completed successfully"), 1u);
  }
  EXPECT_EQ(Dump("SELECT COUNT(*) FROM mrvx_content_nodes"), "0");
}

TEST_F(LegacyFileTest, ConversionOffOpensBesideTheLegacyTables) {
  Write("CREATE TABLE cn (id INTEGER PRIMARY KEY, data BLOB);");
  auto db = db::NewDatabase(path_, {db::WithLegacyLayout(LegacyLayoutHooks()),
                                    db::WithMigrateOldSchema(false)});
  ASSERT_THAT(db, IsOk());
  // Stays true because no conversion ran, so a caller can tell that the legacy data was left
  // unconverted.
  EXPECT_TRUE((*db)->has_old_schema());
}

TEST_F(LegacyFileTest, LegacyStatisticsCountTheTablesThatExist) {
  Write(morvix::testkit::LegacyDocumentScript());
  auto conn = db::Connection::Open(path_);
  ASSERT_TRUE(conn);
  NativeDB native(**conn);
  const Result<LegacyStats> stats = GetOldTableStats(native);
  ASSERT_THAT(stats, IsOk());
  std::string listed;
  // The entries are joined in the order they come back, so the expected text fixes the order of
  // the tables as well as their counts. Only tables present in this file are listed.
  for (const auto& [table, count] : *stats) {
    listed += table + "=" + std::to_string(count) + " ";
  }
  EXPECT_EQ(listed,
            "content_exceptions=1 metadata=1 steps=1 n_type=3 f_type=5 cn=4 "
            "cnp=2 ft=6 ");
}

}  // namespace
}  // namespace morvix::legacy
