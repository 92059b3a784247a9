/*
 * Opens the in-memory database and runs SQL on it for tests, turning a failed call into a test
 * failure that shows the error text.
 */
#include "testing/db_fixture.h"

#include <fmt/format.h>

namespace morvix::testkit {

std::unique_ptr<db::Database> NewTestDatabase() {
  auto db = db::NewDatabase(":memory:");
  if (!db) {
    // Not an ASSERT, since those need a function returning void.
    ADD_FAILURE() << "opening an in-memory database: " << db.error().Text();
    return nullptr;
  }
  return std::move(*db);
}

void FailWrites(db::Connection& conn, std::string_view event,
                std::string_view table, std::string_view message) {
  // ABORT undoes the failing statement but keeps an open transaction open. The trigger name is
  // fixed by event and table, so a second call for the same pair fails until AllowWrites drops the
  // first.
  const std::string sql = fmt::format(
      "CREATE TEMP TRIGGER fail_{0}_{1} BEFORE {0} ON {1} BEGIN SELECT "
      "RAISE(ABORT, '{2}'); END",
      event, table, message);
  Status made = conn.ExecScript(sql);
  ASSERT_TRUE(made.has_value()) << made.error().Text() << "\n" << sql;
}

void AllowWrites(db::Connection& conn, std::string_view event,
                 std::string_view table) {
  // IF EXISTS lets this succeed when no such trigger was made.
  Status dropped = conn.ExecScript(
      fmt::format("DROP TRIGGER IF EXISTS temp.fail_{}_{}", event, table));
  ASSERT_TRUE(dropped.has_value()) << dropped.error().Text();
}

void DbTest::SetUp() {
  db_ = NewTestDatabase();
  ASSERT_NE(db_, nullptr);
  conn_ = db_->conn();
}

void DbTest::Exec(std::string_view sql) {
  Status st = conn_->ExecScript(sql);
  ASSERT_TRUE(st.has_value()) << st.error().Text() << "\n" << sql;
}

int64_t DbTest::Count(std::string_view sql) {
  Result<int64_t> n = conn_->QueryOneSql<int64_t>(sql);
  EXPECT_TRUE(n.has_value()) << n.error().Text() << "\n" << sql;
  return n.value_or(-1);
}

}  // namespace morvix::testkit
