/*
 * Tests opening a document database: a new file gets the full schema and a record of the migration
 * steps, an earlier layout is brought up to date, and an unusable path or file fails with a known
 * error text. Constants hold the expected tables, indexes and steps, and helper queries turn a
 * database into sets or lists of strings, so two states compare with one equality. The file tests
 * work in a directory of their own and use raw connections to prepare or inspect files around
 * NewDatabase. The last tests cover copying a file's bytes, the migration registry, and the
 * splitter that cuts the schema script into statements.
 */
#include "db/database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "db/database_file.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "testing/db_fixture.h"
#include "testing/log_capture.h"
#include "testing/status_matchers.h"

namespace morvix::db {
namespace {

namespace fs = std::filesystem;
using morvix::testkit::LogCapture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The tables of the schema script. The version table mrvx_schema_migrations is not listed, so
// tests that look at a whole database add it: 31 here, 32 in an opened one.
const std::set<std::string> kTables = {"mrvx_content_node_types",
                                       "mrvx_content_nodes",
                                       "mrvx_rectangular_bounding_boxes",
                                       "mrvx_content_node_parts",
                                       "mrvx_content_node_tags",
                                       "mrvx_content_node_tag_links",
                                       "mrvx_content_node_feature_types",
                                       "mrvx_content_node_features",
                                       "mrvx_content_node_feature_links",
                                       "mrvx_metadata",
                                       "mrvx_taxonomies",
                                       "mrvx_data_objects",
                                       "mrvx_data_attributes",
                                       "mrvx_data_exceptions",
                                       "mrvx_content_exceptions",
                                       "mrvx_external_data",
                                       "mrvx_processing_steps",
                                       "mrvx_processing_step_relationships",
                                       "mrvx_knowledge_items",
                                       "mrvx_knowledge_features",
                                       "mrvx_processing_step_knowledge_items",
                                       "mrvx_document_taxon_validations",
                                       "mrvx_validations",
                                       "mrvx_document_knowledge_features",
                                       "mrvx_audit_revisions",
                                       "mrvx_data_object_audits",
                                       "mrvx_data_attribute_audits",
                                       "mrvx_tag_audits",
                                       "mrvx_data_exception_audits",
                                       "mrvx_native_documents",
                                       "mrvx_notes"};

// Only indexes created by name belong here. The ones SQLite makes itself for UNIQUE constraints
// have names starting with sqlite_ and are filtered out by Names.
const std::set<std::string> kIndexes = {
    "idx_content_nodes_node_type_id",
    "idx_content_nodes_parent_id_idx",
    "idx_content_node_parts_content_node_id",
    "idx_content_node_tag_name",
    "idx_content_node_tag_uuid",
    "idx_content_node_tag_tag_value",
    "idx_content_node_tag_group_uuid",
    "idx_content_node_tag_idx",
    "idx_content_node_tag_links_tag_id",
    "idx_content_node_features_feature_type_id",
    "idx_content_node_feature_links_feature_id",
    "idx_data_objects_parent_id",
    "idx_data_objects_path",
    "idx_data_objects_taxonomy_ref",
    "idx_data_attributes_data_object_id",
    "idx_data_attributes_tag_uuid",
    "idx_data_attributes_tag",
    "idx_data_attributes_path",
    "idx_data_attributes_data_object_id_path",
    "idx_data_attributes_data_object_id_tag",
    "idx_data_exceptions_data_object_id",
    "idx_data_exceptions_data_attribute_id",
    "idx_data_exceptions_open",
    "idx_data_exceptions_uuid",
    "idx_content_exceptions_node_uuid",
    "idx_content_exceptions_open",
    "idx_content_exceptions_uuid",
    "idx_content_exceptions_group_uuid",
    "idx_ps_relationships_parent",
    "idx_ps_relationships_child",
    "idx_knowledge_items_slug",
    "idx_knowledge_features_slug",
    "idx_pski_step_id",
    "idx_pski_knowledge_item_id",
    "idx_doc_taxon_validations_taxonomy_ref",
    "idx_doc_taxon_validations_taxon_path",
    "idx_audit_revisions_timestamp",
    "idx_data_object_audits_data_object_id",
    "idx_data_object_audits_revision_id",
    "idx_data_attribute_audits_attr_id",
    "idx_data_attribute_audits_revision_id",
    "idx_data_attribute_audits_data_object_id",
    "idx_tag_audits_tag_id",
    "idx_tag_audits_revision_id",
    "idx_tag_audits_group_uuid",
    "idx_data_exception_audits_exception_id",
    "idx_data_exception_audits_revision_id",
    "idx_notes_uuid",
    "idx_notes_data_object_id",
    "idx_notes_data_attribute_id"};

// The registry's rows as every file records them, in order: the one place
// the tests list the steps.
struct RecordedStep {
  Version version;
  std::string name;
  std::string description;
};
// Entries must stay in version order, because StepRows is compared element by element with rows
// sorted by version. Names and descriptions must match the stored text to the letter.
const std::vector<RecordedStep> kSteps = {
    {1, "add_parent_id_to_data_objects",
     "Add parent_id column to mrvx_data_objects for parent-child "
     "relationships"},
    {2, "add_virtual_to_content_nodes",
     "Add virtual column to mrvx_content_nodes for virtual node support"},
};
const int64_t kStepCount = static_cast<int64_t>(kSteps.size());

// kSteps as "version|name|description".
std::vector<std::string> StepRows() {
  // The first row begins "1|add_parent_id_to_data_objects|Add parent_id column", the same shape
  // that the SQL in RecordedStepRows builds, so the two lists compare directly.
  std::vector<std::string> rows;
  for (const RecordedStep& step : kSteps) {
    rows.push_back(
        fmt::format("{}|{}|{}", step.version, step.name, step.description));
  }
  return rows;
}

std::vector<std::string> RecordedStepRows(Connection& conn) {
  auto rows = conn.QueryManySql<std::string>(
      "SELECT version || '|' || name || '|' || description FROM "
      "mrvx_schema_migrations ORDER BY version");
  EXPECT_TRUE(rows) << rows.error().Text();
  // After a failed query the expectation above has already marked the test as failed, and the
  // empty list lets it run on without reading a value that is not there.
  return rows ? *rows : std::vector<std::string>{};
}

struct Named {
  std::string type;
  std::string name;
};
// Reads the columns by position, so a query that returns Named has to select type first and name
// second.
Status Scan(RowReader& r, Named& n) { return r(n.type, n.name); }

// Returns the names of one kind of schema object ("table", "index", "view" or "trigger") as a set,
// so creation order plays no part in comparisons. SQLite's own objects, such as sqlite_sequence,
// are left out.
std::set<std::string> Names(Connection& conn, const char* type) {
  auto rows = conn.QueryManySql<Named>(
      "SELECT type, name FROM sqlite_master WHERE type = ? AND name NOT LIKE "
      "'sqlite_%'",
      type);
  EXPECT_TRUE(rows) << rows.error().Text();
  std::set<std::string> names;
  for (const auto& r : *rows) names.insert(r.name);
  return names;
}

// Everything that tells one state of a file from another.
std::vector<std::string> Dump(Connection& conn) {
  std::vector<std::string> out;
  auto add = [&](const char* sql) {
    auto rows = conn.QueryManySql<std::string>(sql);
    EXPECT_TRUE(rows) << sql << ": " << rows.error().Text();
    if (rows) out.insert(out.end(), rows->begin(), rows->end());
  };
  // Indexes that SQLite makes for constraints have a NULL sql column, and joining NULL with ||
  // would turn the whole row into NULL, hence the coalesce.
  add("SELECT type || '|' || name || '|' || tbl_name || '|' || "
      "coalesce(sql, '') FROM sqlite_master ORDER BY type, name");
  // Including applied_at means that a step recorded a second time, at a later time, shows up as a
  // difference even when its name and version are unchanged.
  add("SELECT version || '|' || name || '|' || description || '|' || "
      "applied_at FROM mrvx_schema_migrations ORDER BY version");
  // SQLite creates sqlite_sequence together with the first AUTOINCREMENT table, so Dump works only
  // on a database that has one. The counters also reveal inserts whose rows were deleted again.
  add("SELECT name || '=' || seq FROM sqlite_sequence ORDER BY name");
  add("SELECT id || '|' || name FROM mrvx_content_node_types ORDER BY id");
  return out;
}

// The layout of a file written before `table` had `column`: the schema
// script without the column's lines in the CREATE TABLE (its definition and
// any constraint naming it) and without the table's indexes on it.
std::string LayoutWithout(std::string_view table, std::string_view column) {
  // An underscore counts as a word character, so \b keeps longer names apart: for parent_id,
  // neither idx_data_objects_parent_id nor parent_group_uuid matches, while "(parent_id)" does.
  const std::regex names_column("\\b" + std::string(column) + "\\b");
  const std::string head =
      fmt::format("CREATE TABLE IF NOT EXISTS {} (", table);
  // The opening parenthesis makes the table name match whole, so an index on a table whose name
  // merely starts the same way is kept.
  const std::string on_table = fmt::format(" ON {}(", table);
  std::string script;
  for (const std::string& statement : SplitSqlStatements(kSchemaSql)) {
    if (size_t on = statement.find(on_table); on != std::string::npos) {
      // The search begins at the ON clause, so the indexed columns decide and not the index's own
      // name. Leaving such an index in would make the script fail on a column that is not there.
      if (std::regex_search(statement.substr(on), names_column)) continue;
    }
    if (!statement.starts_with(head)) {
      script += statement + "\n";
      continue;
    }
    std::vector<std::string> lines;
    std::istringstream in(statement);
    for (std::string line; std::getline(in, line);) {
      // The first line is the CREATE TABLE header and is kept whatever it contains. Later lines go
      // when they name the column, which covers its definition as well as constraints written on
      // one line.
      if (lines.empty() || !std::regex_search(line, names_column)) {
        lines.push_back(line);
      }
    }
    // The line before the closing ");" ends the list: no comma.
    std::string& last = lines[lines.size() - 2];
    // When the dropped line was the last in the list, the one before it still ends in a comma: "a
    // TEXT," followed by ");" would be a syntax error, so it becomes "a TEXT". A line that ends
    // without a comma is left alone.
    if (last.ends_with(',')) last.pop_back();
    for (const std::string& line : lines) script += line + "\n";
  }
  return script;
}

// Every table's columns (sorted: a column added later comes last in its
// table) and every index, by name.
std::vector<std::string> Layout(Connection& conn) {
  // A nullable TEXT column v without default in table t reads "t.v TEXT 0 - 0": type, not-null
  // flag, default, primary key position. Foreign keys and UNIQUE constraints do not appear in this
  // result, so a difference in them alone goes unnoticed here.
  auto columns = conn.QueryManySql<std::string>(
      "SELECT m.name || '.' || p.name || ' ' || p.type || ' ' || p.\"notnull\" "
      "|| ' ' || coalesce(p.dflt_value, '-') || ' ' || p.pk FROM "
      "sqlite_master m, pragma_table_info(m.name) p WHERE m.type = 'table' "
      "AND m.name NOT LIKE 'sqlite_%' ORDER BY 1");
  EXPECT_TRUE(columns) << columns.error().Text();
  std::vector<std::string> layout =
      columns ? *columns : std::vector<std::string>{};
  // Indexes enter by name only; the columns they cover are not compared.
  for (const char* type : {"table", "index"}) {
    for (const std::string& name : Names(conn, type)) {
      layout.push_back(fmt::format("{} {}", type, name));
    }
  }
  return layout;
}

std::string ReadFile(const fs::path& p) {
  // Binary mode keeps the bytes as they are on every platform. A file that cannot be opened reads
  // as an empty string.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DatabaseFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory carries the running test's name, so tests of this fixture do not share files.
    // Removing it before creating it clears what an aborted earlier run may have left.
    dir_ =
        fs::path(::testing::TempDir()) /
        ("db_" +
         std::string(
             ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A raw connection for setting up and inspecting files.
  std::shared_ptr<Connection> Raw(const fs::path& p) {
    // After a failed open this returns null with the failure recorded. In calls such as
    // Raw(path)->ExecScript(...) the returned pointer is a temporary, so it is released at the end
    // of the statement, before the test opens the file through NewDatabase.
    auto c = Connection::Open(p.string());
    EXPECT_TRUE(c) << c.error().Text();
    return c ? *c : nullptr;
  }

  fs::path dir_;
};

TEST(ConfigTest, DefaultsAndOptionsInOrder) {
  auto db = NewDatabase(":memory:");
  ASSERT_TRUE(db);
  const Config& c = (*db)->config();
  EXPECT_FALSE(c.Verbose);
  EXPECT_TRUE(c.AutoMigrate);
  EXPECT_TRUE(c.MigrateOldSchema);
  EXPECT_TRUE(c.DeleteLegacyTables);

  // Options apply from left to right and the last one wins: Verbose goes true then false and ends
  // false, AutoMigrate goes false then true and ends true.
  auto db2 = NewDatabase(":memory:",
                         {WithVerbose(true), WithVerbose(false),
                          WithDeleteLegacyTables(false), WithAutoMigrate(false),
                          WithMigrateOldSchema(false), WithAutoMigrate(true)});
  ASSERT_TRUE(db2);
  const Config& c2 = (*db2)->config();
  EXPECT_FALSE(c2.Verbose);
  EXPECT_TRUE(c2.AutoMigrate);
  EXPECT_FALSE(c2.MigrateOldSchema);
  EXPECT_FALSE(c2.DeleteLegacyTables);
}

TEST(ConfigTest, MemoryNames) {
  struct Case {
    const char* name;
    bool memory;
  };
  // Containing ":memory:" is not enough to count as a memory name: the plain name and the
  // mode=memory parameter do, while "file::memory:?cache=shared" and "x:memory:y" do not.
  const Case cases[] = {
      {":memory:", true},
      {"file:doc?mode=memory&cache=shared", true},
      {"file::memory:?cache=shared", false},
      {"x:memory:y", false},
      {"/tmp/doc.mrvx", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsMemoryName(c.name), c.memory) << c.name;
  }
  auto db = NewDatabase(":memory:");
  ASSERT_TRUE(db);
  // A ":memory:" database belongs to the connection that opened it; a second connection would get
  // another, empty one, so the database has to stay on a single connection.
  EXPECT_TRUE((*db)->single_connection());
}

TEST(NewDatabaseTest, MemoryDatabasesAreIndependent) {
  auto a = NewDatabase(":memory:");
  auto b = NewDatabase(":memory:");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE((*a)->conn()->ExecSql(
      "INSERT INTO mrvx_content_node_types (name) VALUES ('root')"));
  for (auto* db : {&*a, &*b}) {
    Connection& conn = *(*db)->conn();
    EXPECT_EQ(Names(conn, "table").size(), 32u);  // with the version table
    EXPECT_EQ(*conn.QueryOneSql<int64_t>(
                  "SELECT COUNT(*) FROM mrvx_schema_migrations"),
              kStepCount);
  }
  // The row was inserted through the first database only, so a count other than 0 here would mean
  // the two share storage.
  EXPECT_EQ(*(*b)->conn()->QueryOneSql<int64_t>(
                "SELECT COUNT(*) FROM mrvx_content_node_types"),
            0);
}

TEST_F(DatabaseFileTest, NewFileGetsExactlyTheSchemaAndEveryStep) {
  // The capture has to exist before the open, since the messages checked below are written while
  // NewDatabase runs.
  LogCapture logs;
  fs::path path = dir_ / "new.mrvx";
  auto db = NewDatabase(path.string(), {WithVerbose(true)});
  ASSERT_TRUE(db) << db.error().Text();
  EXPECT_FALSE((*db)->single_connection());
  EXPECT_FALSE((*db)->has_old_schema());
  Connection& conn = *(*db)->conn();

  std::set<std::string> tables = Names(conn, "table");
  std::set<std::string> want = kTables;
  want.insert("mrvx_schema_migrations");
  EXPECT_EQ(tables, want);
  EXPECT_EQ(Names(conn, "index"), kIndexes);
  // A std::set silently drops duplicates, so a name entered twice or lost while editing the lists
  // would change these sizes.
  EXPECT_EQ(kTables.size(), 31u);
  EXPECT_EQ(kIndexes.size(), 50u);
  EXPECT_THAT(Names(conn, "view"), IsEmpty());
  EXPECT_THAT(Names(conn, "trigger"), IsEmpty());

  EXPECT_EQ(RecordedStepRows(conn), StepRows());
  // GLOB has to match the whole value, so only the form "2024-03-05 14:07:09" counts; a fraction
  // of a second or a zone suffix would lower the count.
  auto applied_at = conn.QueryOneSql<int64_t>(
      "SELECT COUNT(*) FROM mrvx_schema_migrations WHERE applied_at GLOB "
      "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] "
      "[0-9][0-9]:[0-9][0-9]:[0-9][0-9]'");
  EXPECT_EQ(*applied_at, kStepCount);

  EXPECT_EQ(logs.Count("Database connection established"), 1u);
  EXPECT_EQ(logs.With("Database connection established")[0]["path"],
            path.string());
  EXPECT_EQ(logs.Count("ApplyMigrations called"), 1u);
  // The steps run before the schema script. On a new file step 1 finds no table to alter and
  // leaves the column to the script, yet it is still recorded as applied, so a later open skips
  // it.
  EXPECT_EQ(
      logs.Count("Migration 1: Table doesn't exist, schema DDL will create it"),
      1u);
  EXPECT_EQ(logs.Count("Applied migration"), kSteps.size());
  ASSERT_EQ(logs.Count("Migrations complete"), 1u);
  EXPECT_EQ(logs.With("Migrations complete")[0]["applied"], kStepCount);
  EXPECT_EQ(logs.With("Migrations complete")[0]["total"], kStepCount);
  // The virtual column came with the CREATE TABLE, so the step had nothing to add.
  EXPECT_EQ(logs.Count("Added virtual column to mrvx_content_nodes table"), 0u);
}

TEST_F(DatabaseFileTest, ReopeningChangesNothing) {
  fs::path path = dir_ / "again.mrvx";
  {
    auto db = NewDatabase(path.string());
    ASSERT_TRUE(db) << db.error().Text();
    ASSERT_TRUE((*db)->conn()->ExecSql(
        "INSERT INTO mrvx_content_node_types (name) VALUES ('root')"));
  }
  // The block above has released the first database, so this snapshot shows what the file holds
  // after one complete open and one insert.
  std::vector<std::string> before = Dump(*Raw(path));
  LogCapture logs;
  auto db = NewDatabase(path.string());
  ASSERT_TRUE(db) << db.error().Text();
  EXPECT_EQ(Dump(*(*db)->conn()), before);
  ASSERT_EQ(logs.Count("Got applied versions"), 1u);
  EXPECT_EQ(logs.With("Got applied versions")[0]["count"], kStepCount);
  EXPECT_EQ(logs.Count("Migration already applied, skipping"), kSteps.size());
  // The summary message is written only when at least one step was applied, and here both are
  // skipped.
  EXPECT_EQ(logs.Count("Migrations complete"), 0u);
}

TEST_F(DatabaseFileTest, ReopeningRestoresAMissingIndexOrTable) {
  fs::path path = dir_ / "partial.mrvx";
  std::vector<std::string> full;
  {
    auto db = NewDatabase(path.string());
    ASSERT_TRUE(db) << db.error().Text();
    EXPECT_TRUE(SchemaIsComplete(*(*db)->conn()));
    full = Dump(*(*db)->conn());
  }
  // Both passes use the same file, so the second depends on the first having restored everything.
  for (const char* drop : {"DROP INDEX idx_content_nodes_parent_id_idx",
                           "DROP TABLE mrvx_notes"}) {
    SCOPED_TRACE(drop);
    {
      auto raw = Raw(path);
      ASSERT_TRUE(raw->ExecSql(drop));
      EXPECT_FALSE(SchemaIsComplete(*raw));
    }
    auto db = NewDatabase(path.string());
    ASSERT_TRUE(db) << db.error().Text();
    EXPECT_TRUE(SchemaIsComplete(*(*db)->conn()));
    // The dump includes the applied_at times, so equality also shows that restoring an index or
    // table does not record the steps again.
    EXPECT_EQ(Dump(*(*db)->conn()), full);
  }
}

TEST_F(DatabaseFileTest, MissingFileIsCreated) {
  fs::path path = dir_ / "fresh.mrvx";
  auto db = NewDatabase(path.string());
  ASSERT_TRUE(db) << db.error().Text();
  EXPECT_TRUE(fs::exists(path));
  ASSERT_TRUE((*db)->Close());
  // The connection object can still be reached after Close; using it returns ErrDatabaseClosed,
  // and Ping fails as well.
  auto after = (*db)->conn()->ExecSql("SELECT 1");
  ASSERT_FALSE(after);
  EXPECT_TRUE(Is(after.error(), ErrDatabaseClosed));
  EXPECT_FALSE((*db)->Ping());
}

TEST_F(DatabaseFileTest, BadPathsFailWithoutCreatingOrDamagingAnything) {
  // A directory.
  auto dir = NewDatabase(dir_.string());
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().Text(),
            "failed to ping database: unable to open database file");
  EXPECT_TRUE(fs::is_empty(dir_));

  // A file in a directory that does not exist.
  fs::path nowhere = dir_ / "no" / "such.mrvx";
  auto missing = NewDatabase(nowhere.string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(),
            "failed to ping database: unable to open database file");
  EXPECT_FALSE(fs::exists(dir_ / "no"));

  // A name SQLite would cut short.
  auto nul = NewDatabase(std::string_view("a\0b", 3));
  ASSERT_FALSE(nul);
  EXPECT_THAT(nul.error().Text(), HasSubstr("failed to open database: "));
  EXPECT_TRUE(fs::is_empty(dir_));

  // A file that is not a database.
  fs::path text = dir_ / "notes.txt";
  {
    std::ofstream out(text, std::ios::binary);
    // 64 lines of 35 bytes make 2240 bytes, well beyond SQLite's 100-byte file header, so the open
    // is decided by the content and not by a file that is too short.
    for (int i = 0; i < 64; ++i) out << "this is plain text, not a database\n";
  }
  std::string content = ReadFile(text);
  auto not_db = NewDatabase(text.string());
  ASSERT_FALSE(not_db);
  EXPECT_EQ(not_db.error().Text(),
            "failed to ping database: file is not a database");
  EXPECT_EQ(ReadFile(text), content);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) {
    left.insert(e.path().filename().string());
  }
  // The text file has to be the only entry left, so a journal or other side file from the failed
  // open would fail this.
  EXPECT_EQ(left, std::set<std::string>{"notes.txt"});
}

TEST_F(DatabaseFileTest, AutoMigrateOffLeavesTheDatabaseAsItIs) {
  fs::path path = dir_ / "bare.mrvx";
  auto db = NewDatabase(path.string(), {WithAutoMigrate(false)});
  ASSERT_TRUE(db) << db.error().Text();
  // With the option off, not even the version table is created.
  EXPECT_THAT(Names(*(*db)->conn(), "table"), IsEmpty());
}

TEST_F(DatabaseFileTest, FailingScriptStatementIsNamedAndEarlierTablesStay) {
  fs::path path = dir_ / "odd.mrvx";
  // The table already exists, so CREATE TABLE IF NOT EXISTS leaves it alone, and it has the
  // virtual column, so step 2 adds nothing. The first statement to need the absent parent_id is
  // the index in the error text below.
  ASSERT_TRUE(Raw(path)->ExecScript(
      "CREATE TABLE mrvx_content_nodes (id INTEGER PRIMARY KEY, "
      "content_node_type_id INTEGER, virtual INTEGER)"));
  auto db = NewDatabase(path.string());
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().Text(),
            "failed to create schema: failed to execute DDL statement: no such "
            "column: parent_id\nStatement: CREATE INDEX IF NOT EXISTS "
            "idx_content_nodes_parent_id_idx ON mrvx_content_nodes(parent_id, "
            "idx);");
  std::set<std::string> tables = Names(*Raw(path), "table");
  // Statements before the failing one keep their effect, so the node type table is there while
  // mrvx_notes, which comes later in the script, is not.
  EXPECT_TRUE(tables.contains("mrvx_content_node_types"));
  EXPECT_FALSE(tables.contains("mrvx_notes"));
}

TEST_F(DatabaseFileTest, RegistryBringsAnEarlierFileUpToDate) {
  fs::path path = dir_ / "earlier.mrvx";
  // Neither table has the column its step adds. Objects are linked through group uuids here, with
  // one NULL and one empty parent_group_uuid among them to cover objects that have no parent.
  ASSERT_TRUE(Raw(path)->ExecScript(R"(
      CREATE TABLE mrvx_data_objects (
          id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT UNIQUE,
          group_uuid TEXT, parent_group_uuid TEXT, path TEXT,
          taxonomy_ref TEXT);
      INSERT INTO mrvx_data_objects (uuid, group_uuid, parent_group_uuid)
          VALUES ('u1', 'g1', NULL), ('u2', 'g2', 'g1'), (NULL, 'g3', '');
      CREATE TABLE mrvx_content_nodes (
          id INTEGER PRIMARY KEY AUTOINCREMENT, parent_id INTEGER,
          content_node_type_id INTEGER NOT NULL, idx INTEGER,
          confidence_score REAL);
      INSERT INTO mrvx_content_nodes (content_node_type_id) VALUES (1);
  )"));
  LogCapture logs;
  auto db = NewDatabase(path.string());
  ASSERT_TRUE(db) << db.error().Text();
  Connection& conn = *(*db)->conn();
  auto objects = conn.QueryManySql<std::string>(
      "SELECT id || '|' || coalesce(uuid, '-') || '|' || "
      "coalesce(parent_id, '-') FROM mrvx_data_objects ORDER BY id");
  ASSERT_TRUE(objects);
  // Row 2 has parent_group_uuid 'g1', which is the group_uuid of row 1, so its parent_id becomes
  // 1. The NULL and the empty string link to nothing, so rows 1 and 3 stay roots.
  EXPECT_THAT(*objects, ElementsAre("1|g1|-", "2|g2|1", "3|-|-"));
  // The node was stored before the column existed and has to read 0, not NULL.
  EXPECT_EQ(
      *conn.QueryOneSql<int64_t>("SELECT virtual FROM mrvx_content_nodes"), 0);
  EXPECT_TRUE(Names(conn, "index").contains("idx_data_objects_parent_id"));
  EXPECT_EQ(logs.Count("Added parent_id column to mrvx_data_objects table"),
            1u);
  EXPECT_EQ(logs.Count("Migrated parent_group_uuid to parent_id"), 1u);
  EXPECT_EQ(logs.Count("Added virtual column to mrvx_content_nodes table"), 1u);
  EXPECT_EQ(RecordedStepRows(conn), StepRows());
}

TEST_F(DatabaseFileTest, FileLackingAnAddedColumnOpensWithTheNewLayout) {
  auto fresh = NewDatabase(":memory:");
  ASSERT_TRUE(fresh) << fresh.error().Text();
  const std::vector<std::string> want = Layout(*(*fresh)->conn());
  for (const Migration& step : Migrations()) {
    SCOPED_TRACE(step.name);
    const fs::path path = dir_ / fmt::format("before_{}.mrvx", step.version);
    {
      // A file that has had every other step.
      auto raw = Raw(path);
      ASSERT_TRUE(raw->ExecScript(LayoutWithout(step.table, step.column)));
      // Confirms that LayoutWithout really removed the column. Otherwise the open would reach the
      // expected layout without the step doing anything.
      auto has_column = raw->QueryOneSql<int64_t>(
          "SELECT COUNT(*) FROM pragma_table_info(?) WHERE name = ?",
          step.table, step.column);
      ASSERT_TRUE(has_column);
      ASSERT_EQ(*has_column, 0);
      NativeExecutor exec(*raw);
      // The schema script has no version table, so the applied versions are read once before the
      // first one is recorded.
      ASSERT_TRUE(GetAppliedVersions(exec));
      for (const Migration& other : Migrations()) {
        // With every other version recorded, the step under test is the only one that the open
        // still has to apply.
        if (other.version == step.version) continue;
        ASSERT_TRUE(RecordMigration(exec, other.version, other.name,
                                    other.description));
      }
    }
    auto db = NewDatabase(path.string());
    ASSERT_TRUE(db) << db.error().Text();
    // Layout sorts the columns, so one added at the end of its table still compares equal to the
    // same column in the middle of a new table.
    EXPECT_EQ(Layout(*(*db)->conn()), want);
    EXPECT_EQ(RecordedStepRows(*(*db)->conn()), StepRows());
  }
}

TEST_F(DatabaseFileTest, FailedColumnAdditionFailsTheOpenAndIsNotRecorded) {
  fs::path path = dir_ / "virtual.mrvx";
  // SQLite refuses ALTER TABLE ... ADD COLUMN on a virtual table, which makes step 2 fail
  // reliably.
  ASSERT_TRUE(Raw(path)->ExecScript(
      "CREATE VIRTUAL TABLE mrvx_content_nodes USING fts5(parent_id, idx)"));
  // The second attempt has to fail in the same way. Had step 2 been recorded the first time, it
  // would be skipped now and the error would be a different one or none.
  for (int attempt = 0; attempt < 2; ++attempt) {
    LogCapture logs;
    auto db = NewDatabase(path.string());
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().Text(),
              "failed to create schema: failed to apply migrations: failed to "
              "apply migration 2 (add_virtual_to_content_nodes): failed to add "
              "virtual column: virtual tables may not be altered");
    EXPECT_EQ(logs.Count("Failed to add virtual column"), 1u);
    auto recorded = Raw(path)->QueryManySql<int64_t>(
        "SELECT version FROM mrvx_schema_migrations ORDER BY version");
    ASSERT_TRUE(recorded);
    // Step 1 was recorded before step 2 failed, and that record stays in the file.
    EXPECT_THAT(*recorded, ElementsAre(1));
  }
}

// The copy is the source's bytes whatever the target held before (nothing,
// or more than the source).
TEST_F(DatabaseFileTest, CopyHoldsExactlyTheSourceBytes) {
  const fs::path source = dir_ / "source.mrvx";
  ASSERT_TRUE(Raw(source)->ExecScript(
      "CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('kept')"));
  const std::string bytes = ReadFile(source);
  // With three times the source's length in the target, a copy that overwrites without truncating
  // would leave trailing 'x' bytes behind.
  for (size_t held : {size_t{0}, bytes.size() * 3}) {
    SCOPED_TRACE(held);
    const fs::path target = dir_ / "target.mrvx";
    std::ofstream(target, std::ios::binary) << std::string(held, 'x');
    ASSERT_TRUE(CopyDatabaseFile(source.string(), target.string()));
    EXPECT_EQ(ReadFile(target), bytes);
  }
}

TEST(RegistryTest, RecordsTextsExactlyAndOnlyOnce) {
  auto db = testkit::NewTestDatabase();
  ASSERT_NE(db, nullptr);
  NativeExecutor exec(*db->conn());
  // The quotes and the semicolon would break or change the statement if the texts were pasted into
  // the SQL unescaped; they have to come back letter for letter.
  ASSERT_TRUE(RecordMigration(exec, 7, "it's \"quoted\"", "a'; DROP TABLE x"));
  // Recording a version that is already there succeeds but keeps the first name and description,
  // as the next query shows.
  ASSERT_TRUE(RecordMigration(exec, 7, "other", "other"));
  auto row = db->conn()->QueryOneSql<std::string>(
      "SELECT name || '/' || description FROM mrvx_schema_migrations WHERE "
      "version = 7");
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, "it's \"quoted\"/a'; DROP TABLE x");
  auto versions = GetAppliedVersions(exec);
  ASSERT_TRUE(versions);
  // The test database has already recorded its own steps, so the expected set is 1, 2 and 7.
  std::set<Version> want = {7};
  for (const RecordedStep& step : kSteps) want.insert(step.version);
  EXPECT_EQ(*versions, want);

  // One column for each SQLite storage class: integer arrives as int64_t, real as double, text as
  // std::string, blob as Bytes and NULL as std::monostate.
  auto rows = exec.Query(
      "SELECT 1 AS i, 2.5 AS d, 'x' AS s, x'00ff' AS b, "
      "NULL AS n");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  const ValueRow& r = rows->front();
  EXPECT_EQ(std::get<int64_t>(r.at("i")), 1);
  EXPECT_EQ(std::get<double>(r.at("d")), 2.5);
  EXPECT_EQ(std::get<std::string>(r.at("s")), "x");
  EXPECT_EQ(std::get<Bytes>(r.at("b")), (Bytes{0x00, 0xff}));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(r.at("n")));
  EXPECT_FALSE(exec.Query("SELECT * FROM no_such_table"));
}

TEST(SplitTest, StatementsEndAtLinesEndingInSemicolon) {
  struct Case {
    const char* script;
    std::vector<std::string> want;
  };
  // Only a line whose last character is a semicolon ends a statement, so "SELECT 1; SELECT 2;"
  // stays whole, and a trailing comment after the semicolon joins the next line to the statement.
  // Lines that are only a comment are dropped, even inside a statement, while comments after code
  // are kept. Text left over at the end counts as a statement without any semicolon.
  const Case cases[] = {
      {"", {}},
      {"  \n-- only a comment\n\n", {}},
      {"SELECT 1;\nSELECT 2;", {"SELECT 1;", "SELECT 2;"}},
      {"CREATE TABLE a (\n  x INTEGER -- note\n);\n",
       {"CREATE TABLE a (\n  x INTEGER -- note\n);"}},
      {"SELECT 1; -- trailing comment\nSELECT 2;",
       {"SELECT 1; -- trailing comment\nSELECT 2;"}},
      {"SELECT 1; SELECT 2;\n", {"SELECT 1; SELECT 2;"}},
      {"SELECT ';'\n;\n", {"SELECT ';'\n;"}},
      {"  -- lead\n  SELECT 1\n  -- inner comment\n  ;", {"SELECT 1\n  ;"}},
      {"SELECT 1", {"SELECT 1"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitSqlStatements(c.script), c.want) << c.script;
  }
  std::vector<std::string> schema = SplitSqlStatements(kSchemaSql);
  // The 31 tables and 50 indexes listed above add up to 81 statements.
  EXPECT_EQ(schema.size(), 81u);
  for (const std::string& s : schema) {
    // IF NOT EXISTS lets the script run again on a file that already has these objects; without
    // it, restoring one lost index would fail on the first table that is still there.
    EXPECT_TRUE(s.starts_with("CREATE TABLE IF NOT EXISTS ") ||
                s.starts_with("CREATE INDEX IF NOT EXISTS "))
        << s;
  }
}

}  // namespace
}  // namespace morvix::db
