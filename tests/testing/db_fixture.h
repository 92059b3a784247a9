// A fresh in-memory document database with the full schema, as a function and
// as a fixture, and failure injection by SQLite trigger on that database.
#ifndef MORVIX_TESTS_TESTING_DB_FIXTURE_H_
#define MORVIX_TESTS_TESTING_DB_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/database.h"

namespace morvix::testkit {

// Opens ":memory:" through NewDatabase (registry and schema script applied).
// Fails the current test and returns null when that fails.
std::unique_ptr<db::Database> NewTestDatabase();

// Makes every `event` ("INSERT", "UPDATE" or "DELETE") on `table` fail with
// `message` from now on (a trigger named "fail_<event>_<table>"), until
// AllowWrites removes it. Triggers run on the real database, so a failure
// meets the code exactly where a full disk or a constraint would.
void FailWrites(db::Connection& conn, std::string_view event,
                std::string_view table, std::string_view message = "injected");
void AllowWrites(db::Connection& conn, std::string_view event,
                 std::string_view table);

// A fixture holding one such database: `db_` and its connection `conn_`.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Runs a script, failing the test when it fails.
  void Exec(std::string_view sql);
  // The one integer a query gives (-1 after failing the test).
  int64_t Count(std::string_view sql);

  std::unique_ptr<db::Database> db_;
  std::shared_ptr<db::Connection> conn_;
};

}  // namespace morvix::testkit

#endif  // MORVIX_TESTS_TESTING_DB_FIXTURE_H_
