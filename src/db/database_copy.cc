/*
 * Moves whole databases through a second database attached to one connection, creating each table
 * from its stored definition and filling it with INSERT ... SELECT across the two schema names.
 * Rows go from source to main when the target is in memory, and from main to dest when the target
 * is a file. The attaching entry points follow one order: lock the connection, attach, copy inside
 * InCopyTransaction, detach. Tables are all or nothing, while an index that cannot be made is left
 * out. Writing a file tries VACUUM INTO first and attaches only when that does not serve.
 */
#include "db/database_copy.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "common/file_ops.h"
#include "db/connection.h"
#include "db/database.h"
#include "db/sql_text.h"

namespace morvix::db {
namespace {

// SQLite reserves names beginning sqlite_ and refuses CREATE TABLE for them, so listing its own
// tables would fail the copy.
constexpr Statement kListSourceTables{
    R"sql(SELECT name FROM source.sqlite_master
WHERE type = 'table' AND name NOT LIKE 'sqlite_%')sql"};

constexpr Statement kGetSourceTableSql{
    R"sql(SELECT sql FROM source.sqlite_master
WHERE type = 'table' AND name = ?)sql"};

// Indexes that SQLite makes itself for PRIMARY KEY and UNIQUE have a NULL sql; they come with the
// CREATE TABLE.
constexpr Statement kListSourceIndexes{
    R"sql(SELECT name, sql FROM source.sqlite_master
WHERE type = 'index' AND sql IS NOT NULL)sql"};

constexpr Statement kListTables{R"sql(SELECT name FROM sqlite_master
WHERE type = 'table' AND name NOT LIKE 'sqlite_%')sql"};

constexpr Statement kGetTableSql{R"sql(SELECT sql FROM sqlite_master
WHERE type = 'table' AND name = ?)sql"};

constexpr Statement kListIndexes{R"sql(SELECT name, sql FROM sqlite_master
WHERE type = 'index' AND sql IS NOT NULL)sql"};

constexpr Statement kAttachSource{R"sql(ATTACH DATABASE ? AS source)sql"};

// Gives LoadAttachedFrom an empty schema to fill under the same name as an attached file, so one
// set of source queries serves both.
constexpr Statement kAttachEmptySource{
    R"sql(ATTACH DATABASE ':memory:' AS source)sql"};

constexpr Statement kDetachSource{R"sql(DETACH DATABASE source)sql"};

constexpr Statement kAttachDest{R"sql(ATTACH DATABASE ? AS dest)sql"};

constexpr Statement kDetachDest{R"sql(DETACH DATABASE dest)sql"};

constexpr Statement kBeginCopy{R"sql(BEGIN)sql"};

constexpr Statement kCopyWithoutForeignKeys{
    R"sql(PRAGMA foreign_keys = OFF)sql"};

constexpr Statement kCommitCopy{R"sql(COMMIT)sql"};

constexpr Statement kRollbackCopy{R"sql(ROLLBACK)sql"};

constexpr Statement kVacuumInto{R"sql(VACUUM INTO ?)sql"};

constexpr Statement kCountTriggersAndViews{
    R"sql(SELECT count(*) FROM sqlite_master
WHERE type IN ('trigger', 'view'))sql"};

// Expects the schema source to be attached and the caller's transaction to be open.
Status CopyTablesIntoMemory(Connection& mem) {
  std::vector<std::string> tables;
  std::optional<Error> scan_error;
  Status listed = mem.QueryEach(kListSourceTables, [&](RowReader& r) -> Status {
    std::string name;
    // The read error is kept aside and tested before the listing's status, so it is reported as a
    // scan failure and not as a failure to list.
    if (auto read = r.Read(name); !read) {
      scan_error = Wrap("failed to scan table name", read.error());
      return Fail(*scan_error);
    }
    tables.push_back(std::move(name));
    return {};
  });
  if (scan_error) return Fail(*scan_error);
  MORVIX_TRY_WRAP(std::move(listed), "failed to list tables");
  for (const std::string& table : tables) {
    const std::string sql = MORVIX_TRY_WRAP(
        mem.QueryOne<std::string>(kGetSourceTableSql, table),
        fmt::format("failed to get schema for table {}", table));
    (void)mem.ExecSql("DROP TABLE IF EXISTS main." + QuoteIdentifier(table));
    // The stored text names no schema, so running it unchanged creates the table in main, not in
    // source.
    Status created = CheckStoredDefinition(sql, "TABLE");
    if (created) {
      if (auto run = mem.ExecSql(sql); !run) created = Fail(run.error());
    }
    MORVIX_TRY_WRAP(std::move(created),
                    fmt::format("failed to create table {}", table));
    // Both tables come from the same definition, so SELECT * matches the columns by position.
    MORVIX_TRY_WRAP(
        mem.ExecSql("INSERT INTO main." + QuoteIdentifier(table) +
                    " SELECT * FROM source." + QuoteIdentifier(table)),
        fmt::format("failed to copy data for table {}", table));
  }
  // Indexes: as many as can be made; a failure is no reason to give up.
  std::vector<std::string> indexes;
  (void)mem.QueryEach(kListSourceIndexes, [&](RowReader& r) -> Status {
    std::optional<std::string> name, sql;
    if (r(name, sql) && sql.has_value() && !sql->empty()) {
      indexes.push_back(std::move(*sql));
    }
    return {};
  });
  // Indexes are built once the rows are in; a unique index whose rows clash fails alone and its
  // table stays.
  for (const std::string& sql : indexes) {
    if (CheckStoredDefinition(sql, "INDEX")) (void)mem.ExecSql(sql);
  }
  return {};
}

// Expects an empty dest: nothing is dropped here, so a table name already there fails the copy.
Status CopyTablesToAttached(Connection& conn) {
  std::vector<std::string> tables =
      MORVIX_TRY(conn.QueryMany<std::string>(kListTables));
  for (const std::string& table : tables) {
    std::string sql =
        MORVIX_TRY(conn.QueryOne<std::string>(kGetTableSql, table));
    // An unqualified CREATE TABLE would go to main, where that table already exists.
    auto qualified = QualifyDefinition(sql, "TABLE", "dest");
    MORVIX_TRY_WRAP(
        qualified ? conn.ExecSql(*qualified) : Fail(qualified.error()),
        fmt::format("failed to create table {}", table));
    MORVIX_TRY_WRAP(
        conn.ExecSql("INSERT INTO dest." + QuoteIdentifier(table) +
                     " SELECT * FROM main." + QuoteIdentifier(table)),
        fmt::format("failed to copy data for table {}", table));
  }
  std::vector<std::string> indexes;
  // A failed listing ends the copy here, unlike a failure to create one of the indexes.
  MORVIX_TRY(conn.QueryEach(kListIndexes, [&](RowReader& r) -> Status {
    std::optional<std::string> name, sql;
    if (r(name, sql) && sql.has_value()) indexes.push_back(*sql);
    return {};
  }));
  for (const std::string& sql : indexes) {
    // SQLite takes the schema on the index name and looks up the table after ON in that same
    // schema.
    auto qualified = QualifyDefinition(sql, "INDEX", "dest");
    if (qualified) (void)conn.ExecSql(*qualified);
  }
  return {};
}

// Runs `copy` in one transaction with the foreign-key checks of `conn` off,
// so that the copy takes the rows as the source holds them (a file may hold
// rows that point at rows it lacks), in any catalogue order of the tables.
// The checks are switched off before the transaction and on after it (the
// switch takes only outside one), on every way out.
template <typename Fn>
Status InCopyTransaction(Connection& conn, Fn&& copy) {
  MORVIX_TRY(Discard(conn.Exec(kCopyWithoutForeignKeys)));
  // A transaction of someone else's is never ended here.
  Status copied = Discard(conn.Exec(kBeginCopy));
  // BEGIN fails when a transaction is already open, and then neither the copy nor the ROLLBACK
  // runs.
  if (copied) {
    copied = copy();
    if (copied) {
      copied =
          WrapError(Discard(conn.Exec(kCommitCopy)), "failed to commit copy");
    }
    // Covers a failed COMMIT too, which can leave the transaction open.
    if (!copied) (void)conn.Exec(kRollbackCopy);
  }
  // The copy's own error is returned before one from this switch, but a finished copy still fails
  // if the checks stay off.
  Status enabled = EnableForeignKeys(conn);
  MORVIX_TRY(std::move(copied));
  return enabled;
}

}  // namespace

Status CopyFileIntoMemory(Connection& mem, const std::string& path) {
  auto lock = mem.Lock();
  // A file called file:a.db is attached as ./file:a.db and so is not read as a URI.
  MORVIX_TRY_WRAP(mem.Exec(kAttachSource, HostPathForSqlite(path)),
                  "failed to attach source database");
  Status copied =
      InCopyTransaction(mem, [&] { return CopyTablesIntoMemory(mem); });
  (void)mem.Exec(kDetachSource);
  return copied;
}

Status CopyDatabaseIntoMemory(Connection& mem, Connection& source) {
  auto lock = mem.Lock();
  MORVIX_TRY_WRAP(mem.Exec(kAttachEmptySource),
                  "failed to attach source database");
  Status copied = WrapError(mem.LoadAttachedFrom("source", source),
                            "failed to attach source database");
  // When loading fails the copy is skipped, but the empty source is still detached.
  if (copied) {
    copied = InCopyTransaction(mem, [&] { return CopyTablesIntoMemory(mem); });
  }
  (void)mem.Exec(kDetachSource);
  return copied;
}

Status CopyDatabaseByAttach(Connection& conn, const std::string& fresh_path) {
  auto lock = conn.Lock();
  MORVIX_TRY_WRAP(conn.Exec(kAttachDest, HostPathForSqlite(fresh_path)),
                  "failed to attach destination database");
  Status copied =
      InCopyTransaction(conn, [&] { return CopyTablesToAttached(conn); });
  (void)conn.Exec(kDetachDest);
  MORVIX_TRY(copied);
  // Reached only after a successful copy, with dest already detached.
  MORVIX_TRY_WRAP(fileops::SyncFile(fresh_path), "failed to sync backup file");
  return {};
}

// Needs a connection with no open transaction: SQLite refuses VACUUM inside one, and the
// fallback's BEGIN fails there too.
Status WriteDatabaseCopy(Connection& conn, const std::string& fresh_path) {
  // The layout has no triggers and no views: one planted in the file is not
  // passed on. VACUUM INTO would copy them; the table-by-table copy takes
  // tables and indexes only.
  Result<int64_t> planted = conn.QueryOne<int64_t>(kCountTriggersAndViews);
  if (!planted) return Fail(planted.error());
  if (*planted > 0) return CopyDatabaseByAttach(conn, fresh_path);
  auto vacuumed = conn.Exec(kVacuumInto, HostPathForSqlite(fresh_path));
  if (vacuumed) {
    auto st = fileops::Stat(fresh_path);
    // An empty file or a failed stat counts as a failed VACUUM and leads to the fallback; the
    // VACUUM error itself is not reported.
    if (st && st->st_size > 0) {
      MORVIX_TRY_WRAP(fileops::SyncFile(fresh_path),
                      "failed to sync backup file");
      return {};
    }
  }
  // The fallback starts from an empty file again.
  MORVIX_TRY(fileops::WriteAll(fresh_path, {}));
  return CopyDatabaseByAttach(conn, fresh_path);
}

}  // namespace morvix::db
