// Work on a document's database as a whole: saving it as a file, handing it
// out as bytes, closing it, and transactions.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/temp_file.h"
#include "db/database.h"
#include "model/database_copy.h"
#include "model/document.h"
#include "model/errors.h"
#include "model/file_ops.h"
#include "model/sql_text.h"

namespace morvix::model {
namespace {

constexpr std::string_view kMemory = ":memory:";
constexpr unsigned char kSqliteHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e',
                                             ' ', 'f', 'o', 'r', 'm', 'a',
                                             't', ' ', '3', '\0'};

bool NamesFile(const std::string& path) {
  return !path.empty() && path != kMemory;
}

Error ConnectionError(const Error& cause) {
  return DeriveDomainError(ErrDatabaseConnection, cause);
}

// The permission bits a new saved file gets: those of the file it replaces,
// else the usual 0644.
mode_t TargetMode(const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    return st.st_mode & 07777;
  }
  return 0644;
}

}  // namespace

Status CopyDatabaseByAttach(db::Connection& conn, const std::string& fresh_path) {
  auto lock = conn.Lock();
  auto attached = conn.ExecSql("ATTACH DATABASE ? AS dest",
                               db::HostPathForSqlite(fresh_path));
  if (!attached) {
    return Fail(ConnectionError(
        Wrap("failed to attach destination database", attached.error())));
  }
  auto copy = [&]() -> Status {
    std::vector<std::string> tables = MORVIX_TRY(conn.QueryManySql<std::string>(
        "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE "
        "'sqlite_%'"));
    for (const std::string& table : tables) {
      std::string sql = MORVIX_TRY(conn.QueryOneSql<std::string>(
          "SELECT sql FROM sqlite_master WHERE type='table' AND name=?", table));
      auto qualified = QualifyDefinition(sql, "TABLE", "dest");
      Result<db::ExecResult> created =
          qualified ? conn.ExecSql(*qualified) : Fail(qualified.error());
      if (!created) {
        return Fail(Wrap(fmt::format("failed to create table {}", table),
                         created.error()));
      }
      auto copied = conn.ExecSql("INSERT INTO dest." + QuoteIdentifier(table) +
                                 " SELECT * FROM main." +
                                 QuoteIdentifier(table));
      if (!copied) {
        return Fail(Wrap(fmt::format("failed to copy data for table {}", table),
                         copied.error()));
      }
    }
    std::vector<std::string> indexes;
    MORVIX_TRY(conn.QueryEachSql(
        "SELECT name, sql FROM sqlite_master WHERE type='index' AND sql IS NOT "
        "NULL",
        [&](db::RowReader& r) -> Status {
          std::optional<std::string> name, sql;
          if (r(name, sql) && sql.has_value()) indexes.push_back(*sql);
          return {};
        }));
    for (const std::string& sql : indexes) {
      auto qualified = QualifyDefinition(sql, "INDEX", "dest");
      if (qualified) (void)conn.ExecSql(*qualified);
    }
    return {};
  };
  // One transaction for the whole copy; foreign keys are checked at its end,
  // so the catalogue order of the tables does not matter.
  Status copied = conn.ExecScript("BEGIN; PRAGMA defer_foreign_keys = ON;");
  if (copied) {
    copied = copy();
    if (copied) copied = conn.ExecScript("COMMIT");
    if (!copied) (void)conn.ExecScript("ROLLBACK");
  }
  (void)conn.ExecScript("DETACH DATABASE dest");
  if (!copied) return Fail(ConnectionError(copied.error()));
  if (Status synced = fileops::SyncFile(fresh_path); !synced) {
    return Fail(
        ConnectionError(Wrap("failed to sync backup file", synced.error())));
  }
  return {};
}


Status Document::WriteCopyLocked(const std::string& fresh_path) {
  if (db_ == nullptr) return Fail(ConnectionError(Error("no database connection")));
  auto vacuumed =
      db_->ExecSql("VACUUM INTO ?", db::HostPathForSqlite(fresh_path));
  if (vacuumed) {
    auto st = fileops::Stat(fresh_path);
    if (st && st->st_size > 0) {
      if (Status synced = fileops::SyncFile(fresh_path); !synced) {
        return Fail(ConnectionError(
            Wrap("failed to sync backup file", synced.error())));
      }
      return {};
    }
  }
  // The fallback starts from an empty file again.
  if (Status emptied = fileops::WriteAll(fresh_path, {}); !emptied) {
    return Fail(ConnectionError(emptied.error()));
  }
  return CopyDatabaseByAttach(*db_, fresh_path);
}

Status Document::SaveAs(std::string_view target_view) {
  std::unique_lock lock(mu_);
  if (IsClosed()) return Fail(ErrDocumentClosed);
  const std::string target(target_view);
  if (target == kMemory) {
    if (mrvx_path_ == kMemory) {
      return Fail(NewValidationError("cannot save in-memory document as in-memory"));
    }
    // Copying into a transient in-memory database would report success with
    // nothing saved.
    return Fail(NewValidationError("cannot save document as in-memory"));
  }
  const bool file_backed = NamesFile(mrvx_path_);
  if (file_backed &&
      (target == mrvx_path_ || fileops::SameFile(target, mrvx_path_))) {
    MORVIX_TRY(SaveMetadataLocked());
    (void)db_->ExecScript("PRAGMA wal_checkpoint(TRUNCATE)");
    return {};
  }
  MORVIX_TRY(SaveMetadataLocked());
  if (file_backed) (void)db_->ExecScript("PRAGMA wal_checkpoint(TRUNCATE)");

  const std::string dir = fileops::DirName(target);
  if (Status made = fileops::MakeDirectories(dir); !made) {
    return Fail(ConnectionError(made.error()));
  }
  // Written beside the target and renamed over it only when complete, so a
  // failed save never destroys the previous file.
  auto fresh = CreateTempFile("." + fileops::BaseName(target) + ".", ".tmp", dir);
  if (!fresh) return Fail(ConnectionError(fresh.error()));
  TempFileRemover remover(*fresh);
  MORVIX_TRY(WriteCopyLocked(*fresh));
  ::chmod(fresh->c_str(), TargetMode(target));
  if (std::rename(fresh->c_str(), target.c_str()) != 0) {
    return Fail(ConnectionError(fileops::SystemError("rename", target, errno)));
  }
  remover.Release();
  fileops::SyncDirectory(dir);
  return {};
}

Result<std::vector<uint8_t>> Document::ToMRVXBytes() {
  auto created = CreateTempFile("mrvx_export_", ".mrvx");
  if (!created) {
    return Fail(ConnectionError(Wrap("failed to create temp file", created.error())));
  }
  // The private empty file made above is written into directly and removed
  // once read; its name is never given up, so nobody else can take it.
  TempFileRemover remover(*created);
  {
    std::unique_lock lock(mu_);
    if (IsClosed()) return Fail(ErrDocumentClosed);
    MORVIX_TRY(SaveMetadataLocked());
    if (NamesFile(mrvx_path_)) {
      (void)db_->ExecScript("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    MORVIX_TRY(WriteCopyLocked(*created));
  }
  auto bytes = fileops::ReadAll(*created);
  if (!bytes) {
    return Fail(ConnectionError(Wrap("failed to read temp file", bytes.error())));
  }
  if (bytes->size() < sizeof(kSqliteHeader)) {
    return Fail(ConnectionError(
        Errorf("backup file too small: {} bytes", bytes->size())));
  }
  if (std::memcmp(bytes->data(), kSqliteHeader, sizeof(kSqliteHeader)) != 0) {
    return Fail(ConnectionError(Error("backup file is not a valid SQLite database")));
  }
  return bytes;
}

Status Document::Close() {
  std::unique_lock lock(mu_);
  if (IsClosed()) return {};
  closed_.store(true, std::memory_order_release);
  if (repos_ != nullptr) {
    if (auto nodes = repos_->ContentNode()) nodes->ClearCache();
    if (auto boxes = repos_->RectangularBoundingBox()) boxes->ClearCache();
    if (auto tags = repos_->Tag()) tags->ClearCache();
    if (auto features = repos_->Feature()) features->ClearCache();
  }
  if (db_ != nullptr) (void)db_->ExecScript("PRAGMA optimize");
  if (closer_) {
    (void)closer_();
  } else if (db_ != nullptr) {
    (void)db_->Close();
  }
  if (delete_on_close_ && NamesFile(mrvx_path_)) {
    fileops::RemoveQuietly(mrvx_path_);
  }
  return {};
}

Status Document::RunTransactionStatement(std::string_view sql) {
  std::unique_lock lock(mu_);
  if (IsClosed()) return Fail(ErrDocumentClosed);
  if (db_ == nullptr) return Fail(ErrDatabaseConnection);
  return db_->ExecScript(sql);
}

Status Document::BeginTransaction() {
  return RunTransactionStatement("BEGIN IMMEDIATE");
}
Status Document::CommitTransaction() { return RunTransactionStatement("COMMIT"); }
Status Document::RollbackTransaction() {
  return RunTransactionStatement("ROLLBACK");
}

}  // namespace morvix::model
