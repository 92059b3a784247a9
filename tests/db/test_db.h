// Test helpers: a fresh in-memory document database with the full schema.
#ifndef MORVIX_TESTS_DB_TEST_DB_H_
#define MORVIX_TESTS_DB_TEST_DB_H_

#include <gtest/gtest.h>

#include <memory>

#include "db/connection.h"
#include "db/database.h"

namespace morvix::db::testing {

// Opens ":memory:" through NewDatabase (registry and schema script applied).
// Fails the current test and returns null when that fails.
inline std::unique_ptr<Database> NewTestDatabase() {
  auto db = NewDatabase(":memory:");
  if (!db) {
    ADD_FAILURE() << "opening an in-memory database: " << db.error().Text();
    return nullptr;
  }
  return std::move(*db);
}

// A fixture holding one such database: `db_` and its connection `conn_`.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = NewTestDatabase();
    ASSERT_NE(db_, nullptr);
    conn_ = db_->conn();
  }

  std::unique_ptr<Database> db_;
  std::shared_ptr<Connection> conn_;
};

}  // namespace morvix::db::testing

#endif  // MORVIX_TESTS_DB_TEST_DB_H_
