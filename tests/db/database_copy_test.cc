/*
 * Checks that copying a document database carries the rows over as they are stored, including rows
 * whose references point nowhere. The fixture writes such a file for each test, and the tests copy
 * it from file to memory, from a live connection to memory, and from memory to a new file. Results
 * are compared through one string that renders the node rows. After a copy, whether it worked or
 * failed, the connection must enforce foreign keys again and hold no open transaction.
 */
#include "db/database_copy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/database.h"
#include "testing/db_fixture.h"
#include "testing/status_matchers.h"
#include "testing/temp_dir.h"

namespace morvix::db {
namespace {

using ::testing::HasSubstr;
using testkit::HasErrorText;
using testkit::IsOk;

// The nodes as stored, "id:type:parent" in id order.
constexpr std::string_view kNodeRows =
    "SELECT group_concat(id || ':' || content_node_type_id || ':' || "
    "ifnull(parent_id, '-'), ' ') FROM (SELECT * FROM mrvx_content_nodes "
    "ORDER BY id)";

// A document file whose nodes point at a node type and a parent it lacks.
class DatabaseCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto file = NewDatabase(path_);
    ASSERT_TRUE(file) << file.error().Text();
    ASSERT_THAT(
        (*file)->conn()->ExecScript(
            "PRAGMA foreign_keys = OFF;"
            "INSERT INTO mrvx_content_node_types (id, name) VALUES (1, "
            "'root');"
            "INSERT INTO mrvx_content_nodes (id, parent_id, "
            "content_node_type_id, idx) VALUES (1, NULL, 1, 0), (2, 1, 99, 0), "
            "(3, 999, 1, 0);"),
        IsOk());
    ASSERT_THAT((*file)->Close(), IsOk());
  }

  static std::string Rows(Connection& conn) {
    // A failed query yields its error text, so the caller's comparison fails with a readable
    // message.
    auto rows = conn.QueryOneSql<std::string>(kNodeRows);
    return rows ? *rows : rows.error().Text();
  }

  // Foreign keys are on again, and no transaction is left open.
  static void ExpectForeignKeysOn(Connection& conn) {
    EXPECT_EQ(conn.QueryOneSql<int64_t>("PRAGMA foreign_keys").value_or(-1), 1);
    EXPECT_FALSE(conn.InTransaction());
  }

  testkit::TempDir dir_;
  // Members initialize in declaration order, so dir_ has to stay above path_.
  const std::string path_ = dir_.Path("doc.mrvx");
};

TEST_F(DatabaseCopyTest, EveryCopyTakesTheRowsAsTheSourceHoldsThem) {
  constexpr std::string_view kStored = "1:1:- 2:99:1 3:1:999";
  auto mem = testkit::NewTestDatabase();
  ASSERT_NE(mem, nullptr);
  ASSERT_THAT(CopyFileIntoMemory(*mem->conn(), path_), IsOk());
  EXPECT_EQ(Rows(*mem->conn()), kStored);
  ExpectForeignKeysOn(*mem->conn());

  // From a connection on the file, with what its open transaction wrote.
  auto source = NewDatabase(path_);
  ASSERT_TRUE(source) << source.error().Text();
  ASSERT_THAT((*source)->conn()->ExecScript(
                  "PRAGMA foreign_keys = OFF; BEGIN;"
                  "INSERT INTO mrvx_content_nodes (id, parent_id, "
                  "content_node_type_id, idx) VALUES (4, 1, 98, 1);"),
              IsOk());
  auto from_conn = testkit::NewTestDatabase();
  ASSERT_NE(from_conn, nullptr);
  ASSERT_THAT(CopyDatabaseIntoMemory(*from_conn->conn(), *(*source)->conn()),
              IsOk());
  EXPECT_EQ(Rows(*from_conn->conn()), std::string(kStored) + " 4:98:1");
  ExpectForeignKeysOn(*from_conn->conn());
  ASSERT_THAT((*source)->conn()->ExecScript("ROLLBACK"), IsOk());

  // Into a new file, table by table.
  const std::string copy = dir_.Path("copy.mrvx");
  // Leaves an empty file as the target, which SQLite treats as an empty database.
  std::ofstream(copy).close();
  ASSERT_THAT(CopyDatabaseByAttach(*mem->conn(), copy), IsOk());
  ExpectForeignKeysOn(*mem->conn());
  auto copied = Connection::Open(copy);
  ASSERT_TRUE(copied) << copied.error().Text();
  EXPECT_EQ(Rows(**copied), kStored);
}

// A table the copy refuses (a virtual one) fails it, named, with nothing
// copied and foreign keys on again.
TEST_F(DatabaseCopyTest, AFailedCopyNamesTheTableAndLeavesForeignKeysOn) {
  {
    auto file = Connection::Open(path_);
    ASSERT_TRUE(file) << file.error().Text();
    ASSERT_THAT(
        (*file)->ExecScript("CREATE VIRTUAL TABLE r USING rtree(id, x0, x1)"),
        IsOk());
  }
  auto mem = testkit::NewTestDatabase();
  ASSERT_NE(mem, nullptr);
  EXPECT_THAT(CopyFileIntoMemory(*mem->conn(), path_),
              HasErrorText(HasSubstr("failed to create table r: refusing "
                                     "stored definition that is not a CREATE "
                                     "TABLE")));
  ExpectForeignKeysOn(*mem->conn());
  // A count of 0 means the table is there but empty; a query that fails would give -1 instead.
  EXPECT_EQ(
      mem->conn()
          ->QueryOneSql<int64_t>("SELECT count(*) FROM mrvx_content_nodes")
          .value_or(-1),
      0);

  auto source = Connection::Open(path_);
  ASSERT_TRUE(source) << source.error().Text();
  const std::string copy = dir_.Path("copy.mrvx");
  std::ofstream(copy).close();
  EXPECT_THAT(CopyDatabaseByAttach(**source, copy),
              HasErrorText(HasSubstr("failed to create table r: ")));
  ExpectForeignKeysOn(**source);
}

}  // namespace
}  // namespace morvix::db
