#include "db/connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "db/database.h"
#include "testing/status_matchers.h"

namespace morvix::db {
namespace {

using morvix::testkit::IsOkAndHolds;

using morvix::testkit::IsOk;

using morvix::testkit::HasErrorText;

using ::testing::Not;

using ::testing::ElementsAre;

using ::testing::HasSubstr;

using ::testing::Matcher;

inline constexpr Statement kInsertValue{
    "INSERT INTO t (i, s, b) VALUES (?, ?, ?) RETURNING id"};
inline constexpr Statement kSelectById{"SELECT i, s, b FROM t WHERE id = ?"};
inline constexpr Statement kSelectIds{"SELECT id FROM t ORDER BY id"};

struct Row {
  std::optional<int64_t> i;
  std::optional<std::string> s;
  std::optional<Bytes> b;
};
Status Scan(RowReader& r, Row& row) { return r(row.i, row.s, row.b); }

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Connection::Open(":memory:");
    ASSERT_TRUE(c) << c.error().Text();
    conn_ = *c;
    ASSERT_TRUE(conn_->ExecScript(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, i INTEGER, s TEXT, b BLOB)"));
  }

  Result<int64_t> Insert(std::optional<int64_t> i, std::optional<std::string> s,
                         std::optional<Bytes> b) {
    return conn_->QueryOne<int64_t>(kInsertValue, i, s, b);
  }

  std::shared_ptr<Connection> conn_;
};

TEST_F(ConnectionTest, EmptyTextAndBlobAreStoredEmptyNotNull) {
  auto empty = Insert(0, std::string(), Bytes{});
  auto absent = Insert(std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(empty && absent);

  auto types = conn_->QueryOneSql<std::string>(
      "SELECT typeof(s) || ',' || typeof(b) || ',' || length(b) FROM t "
      "WHERE id = ?",
      *empty);
  ASSERT_TRUE(types);
  EXPECT_EQ(*types, "text,blob,0");

  auto row = conn_->QueryOne<Row>(kSelectById, *empty);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->s, std::optional<std::string>(""));
  EXPECT_EQ(row->b, std::optional<Bytes>(Bytes{}));

  auto null_row = conn_->QueryOne<Row>(kSelectById, *absent);
  ASSERT_TRUE(null_row);
  EXPECT_FALSE(null_row->i || null_row->s || null_row->b);

  // A non-optional string view of nothing binds '' too.
  auto view =
      conn_->QueryOneSql<std::string>("SELECT typeof(?)", std::string_view());
  EXPECT_EQ(*view, "text");
}

TEST_F(ConnectionTest, NullIntoNonOptionalFieldIsAConversionError) {
  auto read_int = [&](const char* sql) {
    return conn_->QueryOneSql<int64_t>(sql);
  };
  auto read_text = [&](const char* sql) {
    return conn_->QueryOneSql<std::string>(sql);
  };
  auto i = read_int("SELECT NULL AS v");
  ASSERT_FALSE(i);
  EXPECT_EQ(i.error().Text(),
            "sql: Scan error on column index 0, name \"v\": converting NULL "
            "to int64 is unsupported");
  auto s = read_text("SELECT NULL AS name");
  ASSERT_FALSE(s);
  EXPECT_THAT(s.error().Text(),
              HasSubstr("converting NULL to string is unsupported"));
  auto d = conn_->QueryOneSql<double>("SELECT NULL");
  ASSERT_FALSE(d);
  EXPECT_THAT(d.error().Text(),
              HasSubstr("converting NULL to float64 is unsupported"));
}

TEST_F(ConnectionTest, ReadsConvertBetweenNumbersOnlyWhenExact) {
  EXPECT_EQ(*conn_->QueryOneSql<double>("SELECT 3"), 3.0);
  EXPECT_EQ(*conn_->QueryOneSql<int64_t>("SELECT 4.0"), 4);
  EXPECT_FALSE(conn_->QueryOneSql<int64_t>("SELECT 4.5"));
  EXPECT_FALSE(conn_->QueryOneSql<int64_t>("SELECT 1e300"));
  EXPECT_FALSE(conn_->QueryOneSql<int64_t>("SELECT 'x'"));
}

TEST_F(ConnectionTest, TimesRoundTripThroughTheirTextForm) {
  struct TimeRow {
    Time t;
    std::optional<Time> missing;
  };
  Time t = Time::FromUnix(1709647629, 123456789, 3600);
  auto text = conn_->QueryOneSql<std::string>("SELECT ?", t);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "2024-03-05 15:07:09.123456789+01:00");
  auto back = conn_->QueryEachSql(
      "SELECT ?, NULL",
      [&](RowReader& r) -> Status {
        TimeRow row;
        MORVIX_TRY(r(row.t, row.missing));
        EXPECT_TRUE(row.t.Equal(t));
        EXPECT_EQ(row.t.OffsetSeconds(), 3600);
        EXPECT_FALSE(row.missing.has_value());
        return {};
      },
      t);
  EXPECT_TRUE(back);
  // Stored texts that are no time read as the zero time; integers count
  // seconds (or, beyond 10^12, milliseconds) since 1970.
  Time bad = Time::FromUnix(5, 0), secs, millis;
  ASSERT_TRUE(conn_->QueryEachSql(
      "SELECT 'not a time', 42, 1700000000123",
      [&](RowReader& r) { return r(bad, secs, millis); }));
  EXPECT_TRUE(bad.IsZero());
  EXPECT_TRUE(secs.Equal(Time::FromUnix(42, 0)));
  EXPECT_TRUE(millis.Equal(Time::FromUnix(1700000000, 123000000)));
}

TEST_F(ConnectionTest, StatementsAreReusedAndReenterable) {
  ASSERT_TRUE(Insert(1, "a", std::nullopt));
  ASSERT_TRUE(Insert(2, "b", std::nullopt));
  for (int round = 0; round < 3; ++round) {
    EXPECT_THAT(conn_->QueryMany<int64_t>(kSelectIds),
                IsOkAndHolds(ElementsAre(1, 2)));
  }
  // A read of the same statement inside a running read gets its own copy;
  // both finish and the cached one stays usable.
  std::vector<int64_t> outer;
  Status each = conn_->QueryEach(kSelectIds, [&](RowReader& r) -> Status {
    int64_t id = 0;
    MORVIX_TRY(r.Read(id));
    outer.push_back(id);
    auto inner = conn_->QueryMany<int64_t>(kSelectIds);
    if (!inner || inner->size() != 2) return Fail("inner read failed");
    return {};
  });
  EXPECT_THAT(each, IsOk());
  EXPECT_THAT(outer, ElementsAre(1, 2));
  EXPECT_EQ(*conn_->QueryOneSql<int64_t>("SELECT COUNT(*) FROM t"), 2);
}

TEST_F(ConnectionTest, ClosedConnectionAnswersEveryCallWithAnError) {
  ASSERT_TRUE(conn_->Close());
  EXPECT_TRUE(conn_->IsClosed());
  EXPECT_TRUE(conn_->Close());  // twice is harmless
  EXPECT_FALSE(conn_->InTransaction());

  auto expect_closed = [](const auto& result, const char* what) {
    ASSERT_FALSE(result) << what;
    EXPECT_TRUE(Is(result.error(), ErrDatabaseClosed)) << what;
    EXPECT_EQ(result.error().Text(), "sql: database is closed") << what;
  };
  expect_closed(Insert(1, "a", std::nullopt), "QueryOne");
  expect_closed(conn_->QueryMany<int64_t>(kSelectIds), "QueryMany");
  expect_closed(conn_->Exec(kSelectIds), "Exec");
  expect_closed(conn_->ExecSql("SELECT 1"), "ExecSql");
  expect_closed(conn_->QueryOneSql<int64_t>("SELECT 1"), "QueryOneSql");
  expect_closed(
      conn_->QueryEach(kSelectIds, [](RowReader&) { return Status(); }),
      "QueryEach");
  expect_closed(conn_->ExecScript("SELECT 1"), "ExecScript");
  expect_closed(conn_->Prepare(kSelectIds), "Prepare");
  expect_closed(conn_->InWriteTransaction([] { return Status(); }),
                "InWriteTransaction");
  expect_closed(conn_->BeginImmediate(), "BeginImmediate");
  expect_closed(conn_->Commit(), "Commit");
  expect_closed(conn_->Rollback(), "Rollback");
}

TEST_F(ConnectionTest, ClosingDuringAReadEndsItCleanly) {
  ASSERT_TRUE(Insert(1, "a", std::nullopt));
  ASSERT_TRUE(Insert(2, "b", std::nullopt));
  int calls = 0;
  Status read = conn_->QueryEach(kSelectIds, [&](RowReader&) -> Status {
    ++calls;
    EXPECT_TRUE(conn_->Close());
    return {};
  });
  ASSERT_FALSE(read);
  EXPECT_TRUE(Is(read.error(), ErrDatabaseClosed));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(conn_->QueryMany<int64_t>(kSelectIds));
}

TEST_F(ConnectionTest, PerConnectionSettings) {
  struct Case {
    const char* pragma;
    std::string want;
  };
  const Case cases[] = {
      {"PRAGMA busy_timeout", "5000"}, {"PRAGMA synchronous", "1"},
      {"PRAGMA foreign_keys", "1"},    {"PRAGMA locking_mode", "normal"},
      {"PRAGMA trusted_schema", "0"},
  };
  for (const Case& c : cases) {
    auto got = conn_->QueryOneSql<std::string>(c.pragma);
    ASSERT_TRUE(got) << c.pragma << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.pragma;
  }
  // Defensive mode: the catalogue cannot be written even when asked to.
  EXPECT_THAT(conn_->ExecScript("PRAGMA writable_schema = ON; "
                                "UPDATE sqlite_master SET sql = sql"),
              Not(IsOk()));
  auto load = conn_->QueryOneSql<int64_t>("SELECT load_extension('x')");
  ASSERT_FALSE(load);
  EXPECT_THAT(load.error().Text(), HasSubstr("not authorized"));
}

// The file's triggers and views never run; the test's own TEMP ones (failure
// injection) still do.
TEST_F(ConnectionTest, TriggersAndViewsOfTheFileAreOff) {
  ASSERT_TRUE(
      conn_->ExecScript("CREATE TABLE log (x); "
                        "CREATE TRIGGER planted AFTER INSERT ON t BEGIN "
                        "INSERT INTO log VALUES (1); END; "
                        "CREATE VIEW planted_view AS SELECT * FROM t"));
  ASSERT_TRUE(Insert(1, "a", std::nullopt));
  EXPECT_THAT(conn_->QueryOneSql<int64_t>("SELECT count(*) FROM log"),
              IsOkAndHolds(0));
  auto viewed =
      conn_->QueryOneSql<int64_t>("SELECT count(*) FROM planted_view");
  ASSERT_FALSE(viewed);
  EXPECT_THAT(viewed.error().Text(), HasSubstr("planted_view"));

  ASSERT_TRUE(
      conn_->ExecScript("CREATE TEMP TRIGGER injected BEFORE INSERT ON t BEGIN "
                        "SELECT RAISE(ABORT, 'refused'); END"));
  auto refused = Insert(2, "b", std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Text(), HasSubstr("refused"));
}

TEST_F(ConnectionTest, DeadlineStopsARunawayStatement) {
  constexpr const char* kRunaway =
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
      "SELECT count(*) FROM r";
  conn_->SetDeadline(std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(20));
  auto stopped = conn_->QueryOneSql<int64_t>(kRunaway);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().Text(), "sql: stopped at the time limit");
  EXPECT_THAT(conn_->ExecScript(kRunaway),
              testkit::HasErrorText("sql: stopped at the time limit"));
  conn_->SetDeadline(std::nullopt);
  EXPECT_THAT(conn_->QueryOneSql<int64_t>(
                  "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 "
                  "FROM r WHERE n < 100000) SELECT count(*) FROM r"),
              IsOkAndHolds(100000));
}

TEST(ConnectionFileTest, JournalModeStaysAsTheFileHasIt) {
  std::string path = ::testing::TempDir() + "/wal_file.mrvx";
  std::remove(path.c_str());
  {
    auto c = Connection::Open(path);
    ASSERT_TRUE(c);
    ASSERT_TRUE(
        (*c)->ExecScript("PRAGMA journal_mode = WAL; "
                         "CREATE TABLE x (a)"));
  }
  auto c = Connection::Open(path);
  ASSERT_TRUE(c);
  EXPECT_EQ(*(*c)->QueryOneSql<std::string>("PRAGMA journal_mode"), "wal");
  ASSERT_TRUE((*c)->Close());
  std::remove(path.c_str());
  std::remove((path + "-wal").c_str());
  std::remove((path + "-shm").c_str());
}

// Opens two connections to a new file at `path`: `a` makes a table t in it;
// `b` never waits for a lock, so that its writes tell whether the file's
// write lock is free.
void OpenTwo(const std::string& path, std::shared_ptr<Connection>& a,
             std::shared_ptr<Connection>& b) {
  std::remove(path.c_str());
  auto first = Connection::Open(path);
  auto second = Connection::Open(path);
  ASSERT_TRUE(first && second);
  a = *first;
  b = *second;
  ASSERT_TRUE(a->ExecScript("CREATE TABLE t (x INTEGER)"));
  ASSERT_TRUE(b->ExecScript("PRAGMA busy_timeout = 0"));
}

// A write begun with no transaction open holds the file's write lock from
// its start: another connection cannot write between what it reads and what
// it writes. A failed one stores nothing and leaves no transaction open.
TEST(ConnectionFileTest, WriteTransactionHoldsTheWriteLockFromItsStart) {
  const std::string path = ::testing::TempDir() + "/write_lock.mrvx";
  std::shared_ptr<Connection> writer, other;
  ASSERT_NO_FATAL_FAILURE(OpenTwo(path, writer, other));
  Connection& a = *writer;
  Connection& b = *other;
  for (bool fail : {false, true}) {
    Status done = a.InWriteTransaction([&]() -> Status {
      const int64_t count =
          MORVIX_TRY(a.QueryOneSql<int64_t>("SELECT count(*) FROM t"));
      Status begun = b.ExecScript("BEGIN IMMEDIATE");
      EXPECT_THAT(begun, HasErrorText(HasSubstr("database is locked")));
      if (begun) (void)b.ExecScript("ROLLBACK");
      MORVIX_TRY(Discard(a.ExecSql("INSERT INTO t VALUES (?)", count)));
      if (fail) return Fail(Error("give up"));
      return {};
    });
    EXPECT_EQ(done.has_value(), !fail);
    EXPECT_FALSE(a.InTransaction());
  }
  EXPECT_THAT(b.QueryManySql<int64_t>("SELECT x FROM t"),
              IsOkAndHolds(ElementsAre(0)));
  ASSERT_TRUE(a.Close());
  ASSERT_TRUE(b.Close());
  std::remove(path.c_str());
}

// The host's transaction, with its statements prepared once: a begin holds
// the file's write lock until the commit or the rollback, which leave no lock
// behind, round after round; SQLite's refusals come back as they are.
TEST(ConnectionFileTest, HostTransactionHoldsTheWriteLockUntilItEnds) {
  const std::string path = ::testing::TempDir() + "/host_transaction.mrvx";
  std::shared_ptr<Connection> writer, other;
  ASSERT_NO_FATAL_FAILURE(OpenTwo(path, writer, other));
  Connection& a = *writer;
  Connection& b = *other;
  auto b_can_write = [&] {
    const bool begun = b.ExecScript("BEGIN IMMEDIATE").has_value();
    if (begun) {
      EXPECT_TRUE(b.ExecScript("ROLLBACK"));
    }
    return begun;
  };
  for (int round = 0; round < 2; ++round) {
    for (bool commit : {true, false}) {
      ASSERT_THAT(a.BeginImmediate(), IsOk());
      EXPECT_FALSE(b_can_write());
      EXPECT_THAT(a.BeginImmediate(),
                  HasErrorText("cannot start a transaction within a "
                               "transaction"));
      ASSERT_TRUE(a.ExecSql("INSERT INTO t VALUES (?)", commit ? 1 : 0));
      EXPECT_THAT(commit ? a.Commit() : a.Rollback(), IsOk());
      EXPECT_FALSE(a.InTransaction());
      EXPECT_TRUE(b_can_write());
    }
  }
  EXPECT_THAT(a.Commit(),
              HasErrorText("cannot commit - no transaction is active"));
  EXPECT_THAT(a.Rollback(),
              HasErrorText("cannot rollback - no transaction is active"));
  EXPECT_THAT(b.QueryManySql<int64_t>("SELECT x FROM t"),
              IsOkAndHolds(ElementsAre(1, 1)));
  ASSERT_TRUE(a.Close());
  ASSERT_TRUE(b.Close());
  std::remove(path.c_str());
}

// A write from a read takes the file's write lock at its first write: a run
// that only reads goes on while another connection holds the lock; one whose
// first write finds the file written since its reads began (possible with a
// write-ahead log, where a reader does not hold writers off) runs again, and
// stores from what it reads then.
TEST(ConnectionFileTest, WriteFromReadTakesTheWriteLockAtItsFirstWrite) {
  for (const char* mode : {"wal", "delete"}) {
    SCOPED_TRACE(mode);
    const std::string path = ::testing::TempDir() + "/write_from_read.mrvx";
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::remove((path + suffix).c_str());
    }
    auto writer = Connection::Open(path);
    auto other = Connection::Open(path);
    ASSERT_TRUE(writer && other);
    Connection& a = **writer;
    Connection& b = **other;
    ASSERT_TRUE(a.ExecScript(std::string("PRAGMA journal_mode = ") + mode +
                             "; CREATE TABLE t (x INTEGER)"));
    // Stores the number of rows it reads, unless `store` is false.
    int runs = 0;
    auto count_then_store = [&](bool store,
                                const std::function<void()>& between) {
      return a.InWriteStepsFromRead([&]() -> Result<int64_t> {
        ++runs;
        const int64_t count =
            MORVIX_TRY(a.QueryOneSql<int64_t>("SELECT count(*) FROM t"));
        between();
        if (store)
          MORVIX_TRY(Discard(a.ExecSql("INSERT INTO t VALUES (?)", count)));
        return count;
      });
    };

    ASSERT_TRUE(b.ExecScript("BEGIN IMMEDIATE; INSERT INTO t VALUES (-1)"));
    EXPECT_THAT(count_then_store(false, [] {}), IsOkAndHolds(0));
    ASSERT_TRUE(b.ExecScript("ROLLBACK"));
    EXPECT_FALSE(a.InTransaction());

    if (std::string(mode) == "wal") {
      runs = 0;
      EXPECT_THAT(count_then_store(true,
                                   [&] {
                                     if (runs == 1) {
                                       ASSERT_TRUE(b.ExecScript(
                                           "INSERT INTO t VALUES (-1)"));
                                     }
                                   }),
                  IsOkAndHolds(1));
      EXPECT_EQ(runs, 2);
      EXPECT_THAT(b.QueryManySql<int64_t>("SELECT x FROM t ORDER BY rowid"),
                  IsOkAndHolds(ElementsAre(-1, 1)));
    }
    ASSERT_TRUE(a.Close());
    ASSERT_TRUE(b.Close());
  }
}

// A statement that fails with an error which ends SQLite's transaction (a
// full disk here: the file may not grow past its page limit) takes the
// whole write away; nothing after it is written in statements of their
// own, whoever owns the transaction, until the owner ends it.
TEST(ConnectionFileTest, NoWriteGoesOnAfterAnErrorEndedTheTransaction) {
  const std::string path = ::testing::TempDir() + "/ended.mrvx";
  std::remove(path.c_str());
  auto opened = Connection::Open(path);
  ASSERT_TRUE(opened) << opened.error().Text();
  Connection& c = **opened;
  ASSERT_TRUE(c.ExecScript("CREATE TABLE t (x BLOB)"));
  const int64_t pages = *c.QueryOneSql<int64_t>("PRAGMA page_count");
  const std::string limit =
      "PRAGMA max_page_count = " + std::to_string(pages + 2);
  ASSERT_TRUE(c.ExecScript(limit));
  // A small row, a row too large for the file, then the writes a careless
  // caller would go on with after a failure it only logged.
  auto steps = [&]() -> Status {
    MORVIX_TRY(Discard(c.ExecSql("INSERT INTO t VALUES (x'01')")));
    Status full = Discard(c.ExecSql("INSERT INTO t VALUES (zeroblob(100000))"));
    EXPECT_THAT(full, HasErrorText(HasSubstr("full")));
    EXPECT_TRUE(c.EndedBy().has_value());
    EXPECT_THAT(Discard(c.ExecSql("INSERT INTO t VALUES (x'02')")),
                HasErrorText(HasSubstr(
                    "the transaction was rolled back by an earlier error")));
    // A write of its own, nested: refused, not begun apart.
    EXPECT_THAT(c.InWriteTransaction([&]() -> Status {
      return Discard(c.ExecSql("INSERT INTO t VALUES (x'03')"));
    }),
                Not(IsOk()));
    // Reads go on.
    EXPECT_THAT(c.QueryOneSql<int64_t>("SELECT count(*) FROM t"),
                IsOkAndHolds(0));
    return {};
  };
  struct Case {
    const char* owner;
    std::function<Status()> run;
  };
  const Case cases[] = {
      {"a write of its own", [&] { return c.InWriteTransaction(steps); }},
      {"a write of its own that fails",
       [&] {
         return c.InWriteTransaction([&]() -> Status {
           MORVIX_TRY(steps());
           return Fail(Error("failed"));
         });
       }},
      {"a write in steps", [&] { return c.InWriteSteps(steps); }},
      {"the host's transaction, committed",
       [&]() -> Status {
         MORVIX_TRY(c.BeginImmediate());
         MORVIX_TRY(steps());
         return c.Commit();
       }},
      {"the host's transaction, rolled back",
       [&]() -> Status {
         MORVIX_TRY(c.BeginImmediate());
         MORVIX_TRY(steps());
         // What it wrote is gone already: the rollback succeeds.
         EXPECT_THAT(c.Rollback(), IsOk());
         return Fail(Error("rolled back"));
       }},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.owner);
    EXPECT_THAT(each.run(), Not(IsOk()));
    EXPECT_FALSE(c.EndedBy().has_value());
    EXPECT_FALSE(c.InTransaction());
    EXPECT_THAT(c.QueryOneSql<int64_t>("SELECT count(*) FROM t"),
                IsOkAndHolds(0));
    // Once the owner ended it, writes work again.
    EXPECT_THAT(c.InWriteTransaction([&] {
      return Discard(c.ExecSql("INSERT INTO t VALUES (x'04')"));
    }),
                IsOk());
    ASSERT_TRUE(c.ExecScript("DELETE FROM t"));
  }
  // The owner's commit names the error.
  ASSERT_TRUE(c.BeginImmediate());
  (void)c.ExecSql("INSERT INTO t VALUES (zeroblob(100000))");
  EXPECT_THAT(c.Commit(),
              HasErrorText(HasSubstr(
                  "the transaction was rolled back by an earlier error")));
  ASSERT_TRUE(c.Close());
  std::remove(path.c_str());
}

// What begins after an error ended the owner's transaction (a read
// transaction, a read frame's, a plain BEGIN such as a copy's) can only
// read, and its own COMMIT or ROLLBACK ends it alone: writes stay refused
// until the owner ends its transaction, and work again from then on.
TEST(ConnectionFileTest, OnlyTheOwnersEndClearsAnEndedTransaction) {
  const std::string path = ::testing::TempDir() + "/owners_end.mrvx";
  std::remove(path.c_str());
  auto opened = Connection::Open(path);
  ASSERT_TRUE(opened) << opened.error().Text();
  Connection& c = **opened;
  ASSERT_TRUE(
      c.ExecScript("CREATE TABLE t (x BLOB); INSERT INTO t VALUES (0)"));
  const int64_t pages = *c.QueryOneSql<int64_t>("PRAGMA page_count");
  ASSERT_TRUE(
      c.ExecScript("PRAGMA max_page_count = " + std::to_string(pages + 2)));
  auto count = [&] { return c.QueryOneSql<int64_t>("SELECT count(*) FROM t"); };
  auto insert = [&] { return Discard(c.ExecSql("INSERT INTO t VALUES (1)")); };
  const Matcher<Status> refused = HasErrorText(
      HasSubstr("the transaction was rolled back by an earlier error"));
  struct Read {
    const char* name;
    std::function<void()> run;
  };
  const Read reads[] = {
      {"a read transaction",
       [&] {
         Result<ReadTransaction> read = c.BeginRead();
         ASSERT_TRUE(read && read->began());
         EXPECT_THAT(count(), IsOkAndHolds(1));
         EXPECT_THAT(insert(), refused);
       }},
      {"a read frame",
       [&] {
         const ReadFrame frame;
         EXPECT_THAT(count(), IsOkAndHolds(1));
         EXPECT_FALSE(c.InTransaction());
       }},
      {"a plain BEGIN, committed",
       [&] {
         ASSERT_THAT(Discard(c.ExecSql("BEGIN")), IsOk());
         EXPECT_THAT(count(), IsOkAndHolds(1));
         EXPECT_THAT(insert(), refused);
         EXPECT_THAT(Discard(c.ExecSql("COMMIT")), IsOk());
       }},
      {"a plain BEGIN, rolled back",
       [&] {
         ASSERT_THAT(Discard(c.ExecSql("BEGIN")), IsOk());
         EXPECT_THAT(count(), IsOkAndHolds(1));
         EXPECT_THAT(c.ExecScript("ROLLBACK"), IsOk());
       }},
  };
  for (const Read& read : reads) {
    SCOPED_TRACE(read.name);
    ASSERT_THAT(c.BeginImmediate(), IsOk());
    ASSERT_THAT(insert(), IsOk());
    ASSERT_THAT(Discard(c.ExecSql("INSERT INTO t VALUES (zeroblob(100000))")),
                Not(IsOk()));
    ASSERT_TRUE(c.EndedBy().has_value());
    read.run();
    EXPECT_TRUE(c.EndedBy().has_value());
    EXPECT_FALSE(c.InTransaction());
    EXPECT_THAT(insert(), refused);
    EXPECT_THAT(c.InWriteTransaction(insert), refused);
    EXPECT_THAT(c.BeginImmediate(), refused);
    EXPECT_THAT(count(), IsOkAndHolds(1));
    // The owner's rollback ends it.
    EXPECT_THAT(c.Rollback(), IsOk());
    EXPECT_FALSE(c.EndedBy().has_value());
    EXPECT_THAT(c.InWriteTransaction(insert), IsOk());
    EXPECT_THAT(count(), IsOkAndHolds(2));
    ASSERT_TRUE(c.ExecScript("DELETE FROM t WHERE x = 1"));
  }
  ASSERT_TRUE(c.Close());
  std::remove(path.c_str());
}

TEST(HostPathTest, OnlyTheLibraryAsksForMemory) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {":memory:", "./:memory:"},
      {"file::memory:?cache=shared", "./file::memory:?cache=shared"},
      {"file:doc.mrvx?mode=memory", "./file:doc.mrvx?mode=memory"},
      {"/tmp/doc.mrvx", "/tmp/doc.mrvx"},
      {"doc:memory:.mrvx", "doc:memory:.mrvx"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HostPathForSqlite(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace morvix::db
