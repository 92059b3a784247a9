/*
 * Exercises the database layer the converters run on: MapRow's typed getters, NativeDB's queries
 * and transactions, and the batch insert built on top of them. Parameters are bound on the way in,
 * and rows come back as maps from column name to value. Code inside a transaction works through
 * the MigrationDB handed to its callback, and the Status it returns decides between commit and
 * rollback. The tests check the error returned and also what is left in the table afterwards.
 */
#include "legacy/migration_db.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <new>

#include "converter_fixture.h"
#include "legacy/batch_insert.h"
#include "testing/status_matchers.h"

namespace morvix::legacy {
namespace {

using morvix::testkit::ErrorIs;
using morvix::testkit::HasErrorText;
using morvix::testkit::IsOk;
using morvix::testkit::IsOkAndHolds;
using ::testing::ElementsAre;

std::vector<uint8_t> BytesOf(std::string_view s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(MapRowTest, GettersReadEveryKindOfValue) {
  const MapRow row({{"i", int64_t{42}},
                    {"f", 2.9},
                    {"neg", -2.9},
                    {"huge", 1e300},
                    {"t", std::string("12")},
                    {"b", Blob{BytesOf("raw")}},
                    {"b64", std::string("base64:aGk=")},
                    {"bad64", std::string("base64:*not*")},
                    {"null", std::monostate()}});
  // Floats are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. A float beyond the 64-bit range
  // gives 0, and so does text, even text that looks like a number.
  EXPECT_EQ(row.GetInt64("i"), 42);
  EXPECT_EQ(row.GetInt64("f"), 2);
  EXPECT_EQ(row.GetInt64("neg"), -2);
  EXPECT_EQ(row.GetInt64("huge"), 0);
  EXPECT_EQ(row.GetInt64("t"), 0);
  EXPECT_EQ(row.GetInt64("missing"), 0);
  EXPECT_EQ(row.GetString("b"), "raw");
  EXPECT_EQ(row.GetString("i"), "");
  EXPECT_EQ(row.GetBytes("b64"), BytesOf("hi"));
  // Text with the base64 prefix that does not decode comes back as it is, prefix included.
  EXPECT_EQ(row.GetBytes("bad64"), BytesOf("base64:*not*"));
  EXPECT_EQ(row.GetBytes("t"), BytesOf("12"));
  EXPECT_TRUE(row.GetBytes("i").empty());
  EXPECT_TRUE(row.IsNull("null"));
  EXPECT_TRUE(row.IsNull("missing"));
  EXPECT_EQ(row.GetNullableInt64("null"), std::nullopt);
  // The nullable getters keep null apart from a value of the wrong kind: null gives nullopt, a
  // wrong kind gives the same 0 or empty string as the plain getter.
  EXPECT_EQ(row.GetNullableInt64("t"), 0);
  EXPECT_EQ(row.GetNullableString("null"), std::nullopt);
  EXPECT_EQ(row.GetNullableString("i"), "");
  EXPECT_EQ(row.GetNullableString("t"), "12");
}

class NativeDBTest : public ConverterTest {};

TEST_F(NativeDBTest, QueriesBindParametersAndReadMapRows) {
  Exec("CREATE TABLE t (a, b)");
  // The text is bound as a value, so the SQL inside it is stored like any other string and the
  // table is still there for the queries below.
  const Params values = {int64_t{1}, std::string("x'); DROP TABLE t; --")};
  EXPECT_THAT(native().Insert("INSERT INTO t (a, b) VALUES (?, ?)", values),
              IsOkAndHolds(1));
  EXPECT_THAT(native().ExecParams("UPDATE t SET a = a + 1", {}),
              IsOkAndHolds(1));
  auto rows = native().Query("SELECT a, b, b AS a FROM t");
  ASSERT_THAT(rows, IsOk());
  ASSERT_EQ(rows->size(), 1u);
  // A later column of the same name wins.
  EXPECT_EQ((*rows)[0].GetString("a"), "x'); DROP TABLE t; --");
  EXPECT_THAT(native().QueryRow("SELECT a FROM t WHERE a > 5"),
              IsOkAndHolds(std::nullopt));
  EXPECT_THAT(native().Query("SELECT nope FROM t"),
              HasErrorText("no such column: nope"));
  EXPECT_THAT(TableExists(native(), "t"), IsOkAndHolds(true));
  Exec("CREATE VIEW v AS SELECT 1");
  EXPECT_THAT(TableExists(native(), "v"), IsOkAndHolds(false));
  EXPECT_THAT(ColumnExists(native(), "t", "b"), IsOkAndHolds(true));
  // The lookup compares column names exactly, although SQLite itself ignores their case.
  EXPECT_THAT(ColumnExists(native(), "t", "B"), IsOkAndHolds(false));
  EXPECT_THAT(CountRows(native(), "t"), IsOkAndHolds(1));
  // A missing table counts as zero rows and is not an error, so a caller need not check for the
  // table first.
  EXPECT_THAT(CountRows(native(), "missing"), IsOkAndHolds(0));
}

TEST_F(NativeDBTest, TransactionsCommitRollBackAndNest) {
  Exec("CREATE TABLE t (a)");
  auto insert = [](MigrationDB& db, int64_t v) {
    const Params p = {v};
    return db.ExecParams("INSERT INTO t VALUES (?)", p);
  };
  // The inner call joins the outer transaction, and both rows are committed together when the
  // outer callback succeeds.
  EXPECT_THAT(native().InTransaction([&](MigrationDB& tx) -> Status {
    MORVIX_TRY(insert(tx, 1));
    // Inside a transaction no new one begins.
    return tx.InTransaction([&](MigrationDB& inner) -> Status {
      MORVIX_TRY(insert(inner, 2));
      return {};
    });
  }),
              IsOk());
  EXPECT_THAT(native().InTransaction([&](MigrationDB& tx) -> Status {
    MORVIX_TRY(insert(tx, 3));
    return Fail(Error("step failed"));
  }),
              HasErrorText("step failed"));
  // Running out of memory in our own code rolls back as well.
  EXPECT_THROW((void)native().InTransaction([&](MigrationDB& tx) -> Status {
    MORVIX_TRY(insert(tx, 4));
    throw std::bad_alloc();
  }),
               std::bad_alloc);
  // Rows 3 and 4 were inserted before their callbacks failed, one by an error and one by an
  // exception, and both are gone.
  EXPECT_EQ(Dump("SELECT a FROM t ORDER BY a"), "1; 2");
  EXPECT_FALSE(conn_->InTransaction());
}

TEST_F(NativeDBTest, ALostTransactionStopsEveryWrite) {
  Exec("CREATE TABLE t (a)");
  Status done = native().InTransaction([&](MigrationDB& tx) -> Status {
    // SQLite rolls a transaction back by itself on some I/O failures.
    EXPECT_THAT(db::Discard(conn_->ExecSql("ROLLBACK")), IsOk());
    const Params p = {int64_t{1}};
    EXPECT_THAT(tx.ExecParams("INSERT INTO t VALUES (?)", p),
                ErrorIs(ErrTransactionLost));
    return {};
  });
  // The callback reported success, but the commit finds no transaction, so the caller still gets
  // an error.
  EXPECT_THAT(done, HasErrorText("cannot commit - no transaction is active"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM t"), 0);

  Status failed = native().InTransaction([&](MigrationDB&) -> Status {
    EXPECT_THAT(db::Discard(conn_->ExecSql("ROLLBACK")), IsOk());
    return Fail(Error("step failed"));
  });
  // When the rollback fails too, the message carries both errors, with the step's own error first.
  EXPECT_THAT(failed,
              HasErrorText("transaction failed: step failed, rollback failed: "
                           "cannot rollback - no transaction is active"));
}

TEST_F(NativeDBTest, OneBadRowCostsOnlyItself) {
  Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL)");
  constexpr std::string_view kColumns[] = {"id", "v"};
  const BatchTarget target{"t", kColumns};
  EXPECT_EQ(InsertStatement(target, 2),
            "INSERT INTO t (id, v) VALUES (?, ?), (?, ?)");
  // The second row has a null for a NOT NULL column, which makes a statement holding all three
  // rows fail. The rows are then inserted one at a time, and the other two survive.
  const std::vector<Params> rows = {
      {int64_t{1}, std::string("a")},
      {int64_t{2}, std::monostate()},
      {int64_t{3}, std::string("it's")},
  };
  std::vector<size_t> failed;
  auto stored =
      InsertRows(native(), target, rows, "batch failed",
                 [&](size_t row, const Error&) { failed.push_back(row); });
  // The result has one flag for each input row, in input order. The callback gets the index in
  // that list, 1, and not the row's id, 2.
  EXPECT_THAT(stored, IsOkAndHolds(ElementsAre(true, false, true)));
  EXPECT_THAT(failed, ElementsAre(1u));
  EXPECT_EQ(logs_.Count("batch failed"), 1u);
  EXPECT_EQ(Dump("SELECT id, v FROM t ORDER BY id"), "1|a; 3|it's");
}

}  // namespace
}  // namespace morvix::legacy
