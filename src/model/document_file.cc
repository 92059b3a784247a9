// Work on a document's database as a whole: saving it as a file, handing it
// out as bytes, closing it, and transactions.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/file_ops.h"
#include "common/temp_file.h"
#include "db/connection.h"
#include "db/database_copy.h"
#include "model/document.h"
#include "model/document_lock.h"
#include "model/errors.h"
#include "model/node_repositories.h"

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
  return ErrDatabaseConnection.DeriveNewIdentity(cause);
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

Status Document::WriteCopyLocked(const std::string& fresh_path) {
  Status written = db::WriteDatabaseCopy(*db_, fresh_path);
  if (!written) return Fail(ConnectionError(written.error()));
  return {};
}

Status Document::SaveAs(std::string_view target_view) {
  auto guard = lock_->Write();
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

Result<std::vector<uint8_t>> Document::ToMrvxBytes() {
  auto created = CreateTempFile("mrvx_export_", ".mrvx");
  if (!created) {
    return Fail(ConnectionError(Wrap("failed to create temp file", created.error())));
  }
  // The private empty file made above is written into directly and removed
  // once read; its name is never given up, so nobody else can take it.
  TempFileRemover remover(*created);
  {
    auto guard = lock_->Write();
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
  auto guard = lock_->Write();
  if (IsClosed()) return {};
  closed_.store(true, std::memory_order_release);
  ClearLabellingCachesLocked();
  // A working copy deleted on close (or a database in memory) keeps no
  // statistics; a file kept gets them refreshed within a bounded amount of
  // work, so that closing a large document stays cheap.
  if (NamesFile(mrvx_path_) && !delete_on_close_) {
    (void)db_->ExecScript("PRAGMA analysis_limit = 400; PRAGMA optimize");
  }
  if (closer_) {
    (void)closer_();
  } else {
    (void)db_->Close();
  }
  if (delete_on_close_ && NamesFile(mrvx_path_)) {
    fileops::RemoveQuietly(mrvx_path_);
  }
  return {};
}

Status Document::RunTransactionStatement(std::string_view sql) {
  auto guard = lock_->Write();
  if (IsClosed()) return Fail(ErrDocumentClosed);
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
