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

Status CopyTablesIntoMemory(Connection& mem) {
  std::vector<std::string> tables;
  std::optional<Error> scan_error;
  Status listed = mem.QueryEachSql(
      "SELECT name FROM source.sqlite_master WHERE type='table' AND name NOT "
      "LIKE 'sqlite_%'",
      [&](RowReader& r) -> Status {
        std::string name;
        if (auto read = r.Read(name); !read) {
          scan_error = Wrap("failed to scan table name", read.error());
          return Fail(*scan_error);
        }
        tables.push_back(std::move(name));
        return {};
      });
  if (scan_error) return Fail(*scan_error);
  if (!listed) return Fail(Wrap("failed to list tables", listed.error()));
  for (const std::string& table : tables) {
    auto sql = mem.QueryOneSql<std::string>(
        "SELECT sql FROM source.sqlite_master WHERE type='table' AND name=?",
        table);
    if (!sql) {
      return Fail(Wrap(fmt::format("failed to get schema for table {}", table),
                       sql.error()));
    }
    (void)mem.ExecSql("DROP TABLE IF EXISTS main." + QuoteIdentifier(table));
    Status created = CheckStoredDefinition(*sql, "TABLE");
    if (created) {
      if (auto run = mem.ExecSql(*sql); !run) created = Fail(run.error());
    }
    if (!created) {
      return Fail(Wrap(fmt::format("failed to create table {}", table),
                       created.error()));
    }
    auto copied = mem.ExecSql("INSERT INTO main." + QuoteIdentifier(table) +
                              " SELECT * FROM source." + QuoteIdentifier(table));
    if (!copied) {
      return Fail(Wrap(fmt::format("failed to copy data for table {}", table),
                       copied.error()));
    }
  }
  // Indexes: as many as can be made; a failure is no reason to give up.
  std::vector<std::string> indexes;
  (void)mem.QueryEachSql(
      "SELECT name, sql FROM source.sqlite_master WHERE type='index' AND sql "
      "IS NOT NULL",
      [&](RowReader& r) -> Status {
        std::optional<std::string> name, sql;
        if (r(name, sql) && sql.has_value() && !sql->empty()) {
          indexes.push_back(std::move(*sql));
        }
        return {};
      });
  for (const std::string& sql : indexes) {
    if (CheckStoredDefinition(sql, "INDEX")) (void)mem.ExecSql(sql);
  }
  return {};
}

Status CopyTablesToAttached(Connection& conn) {
  std::vector<std::string> tables = MORVIX_TRY(conn.QueryManySql<std::string>(
      "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE "
      "'sqlite_%'"));
  for (const std::string& table : tables) {
    std::string sql = MORVIX_TRY(conn.QueryOneSql<std::string>(
        "SELECT sql FROM sqlite_master WHERE type='table' AND name=?", table));
    auto qualified = QualifyDefinition(sql, "TABLE", "dest");
    Result<ExecResult> created =
        qualified ? conn.ExecSql(*qualified) : Fail(qualified.error());
    if (!created) {
      return Fail(Wrap(fmt::format("failed to create table {}", table),
                       created.error()));
    }
    auto copied = conn.ExecSql("INSERT INTO dest." + QuoteIdentifier(table) +
                               " SELECT * FROM main." + QuoteIdentifier(table));
    if (!copied) {
      return Fail(Wrap(fmt::format("failed to copy data for table {}", table),
                       copied.error()));
    }
  }
  std::vector<std::string> indexes;
  MORVIX_TRY(conn.QueryEachSql(
      "SELECT name, sql FROM sqlite_master WHERE type='index' AND sql IS NOT "
      "NULL",
      [&](RowReader& r) -> Status {
        std::optional<std::string> name, sql;
        if (r(name, sql) && sql.has_value()) indexes.push_back(*sql);
        return {};
      }));
  for (const std::string& sql : indexes) {
    auto qualified = QualifyDefinition(sql, "INDEX", "dest");
    if (qualified) (void)conn.ExecSql(*qualified);
  }
  return {};
}

// Runs `copy` in one transaction whose foreign keys are checked at its end,
// so the catalogue order of the tables does not matter.
template <typename Fn>
Status InCopyTransaction(Connection& conn, Fn&& copy) {
  Status copied = conn.ExecScript("BEGIN; PRAGMA defer_foreign_keys = ON;");
  if (copied) {
    copied = copy();
    if (copied) {
      copied = conn.ExecScript("COMMIT");
      if (!copied) copied = Fail(Wrap("failed to commit copy", copied.error()));
    }
    if (!copied) (void)conn.ExecScript("ROLLBACK");
  }
  return copied;
}

}  // namespace

Status CopyFileIntoMemory(Connection& mem, const std::string& path) {
  auto lock = mem.Lock();
  auto attached =
      mem.ExecSql("ATTACH DATABASE ? AS source", HostPathForSqlite(path));
  if (!attached) {
    return Fail(Wrap("failed to attach source database", attached.error()));
  }
  Status copied = InCopyTransaction(mem, [&] { return CopyTablesIntoMemory(mem); });
  (void)mem.ExecScript("DETACH DATABASE source");
  return copied;
}

Status CopyDatabaseByAttach(Connection& conn, const std::string& fresh_path) {
  auto lock = conn.Lock();
  auto attached = conn.ExecSql("ATTACH DATABASE ? AS dest",
                               HostPathForSqlite(fresh_path));
  if (!attached) {
    return Fail(
        Wrap("failed to attach destination database", attached.error()));
  }
  Status copied =
      InCopyTransaction(conn, [&] { return CopyTablesToAttached(conn); });
  (void)conn.ExecScript("DETACH DATABASE dest");
  MORVIX_TRY(copied);
  MORVIX_TRY_WRAP(fileops::SyncFile(fresh_path), "failed to sync backup file");
  return {};
}

Status WriteDatabaseCopy(Connection& conn, const std::string& fresh_path) {
  auto vacuumed = conn.ExecSql("VACUUM INTO ?", HostPathForSqlite(fresh_path));
  if (vacuumed) {
    auto st = fileops::Stat(fresh_path);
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
