// Saving a document as a file and handing it out as the bytes of one: both
// copy the document's database as a whole under the document's exclusive
// lock. Every file made on the way is removed again when a step fails.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "common/file_ops.h"
#include "common/temp_file.h"
#include "db/connection.h"
#include "db/database_copy.h"
#include "db/database_file.h"
#include "model/errors.h"
#include "service/document_files.h"
#include "service/document_service.h"

namespace morvix::service {
namespace {

constexpr db::Statement kCheckpoint{R"sql(PRAGMA wal_checkpoint(TRUNCATE))sql"};

bool NamesFile(const std::string& path) {
  return !path.empty() && path != kMemoryDatabase;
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

// Writes the metadata row, then (for a document on a file) moves the
// write-ahead log into the file, so that a copy taken now is complete.
Status PrepareForCopy(const model::Document::ExclusiveAccess& access) {
  MORVIX_TRY(access.SaveMetadata());
  if (NamesFile(access.mrvx_path())) {
    (void)access.connection().Exec(kCheckpoint);
  }
  return {};
}

// A copy taken inside the host's open transaction would hold what the
// host may still roll back. One that an error ended is refused as every
// write is until the host ends it, before the save writes anything.
Status RefuseOpenTransaction(const model::Document::ExclusiveAccess& access) {
  if (access.connection().InTransaction()) {
    return Fail(model::NewValidationError(
        "commit or roll back the transaction before saving"));
  }
  if (std::optional<Error> ended = access.connection().EndedWriteError()) {
    return Fail(std::move(*ended));
  }
  return {};
}

Status WriteCopy(db::Connection& conn, const std::string& fresh_path) {
  Status written = db::WriteDatabaseCopy(conn, fresh_path);
  if (!written) return Fail(ConnectionError(written.error()));
  return {};
}

}  // namespace

Status DocumentService::SaveDocument(model::Document& doc,
                                     std::string_view target_view) const {
  if (target_view.empty()) {
    return Fail(model::NewValidationError("path is empty"));
  }
  const std::string target(target_view);
  return doc.WithExclusiveAccess([&](const auto& access) -> Status {
    const std::string& mrvx_path = access.mrvx_path();
    MORVIX_TRY(RefuseOpenTransaction(access));
    if (target == kMemoryDatabase) {
      if (mrvx_path == kMemoryDatabase) {
        return Fail(model::NewValidationError(
            "cannot save in-memory document as in-memory"));
      }
      // Copying into a transient in-memory database would report success
      // with nothing saved.
      return Fail(
          model::NewValidationError("cannot save document as in-memory"));
    }
    if (NamesFile(mrvx_path) &&
        (target == mrvx_path || fileops::SameFile(target, mrvx_path))) {
      return PrepareForCopy(access);
    }
    MORVIX_TRY(PrepareForCopy(access));
    const std::string dir = fileops::DirName(target);
    if (Status made = fileops::MakeDirectories(dir); !made) {
      return Fail(ConnectionError(made.error()));
    }
    // Written beside the target and renamed over it only when complete, so
    // a failed save never destroys the previous file. The name is short, so
    // that any name the target may have fits.
    auto fresh = CreateTempFile(".mrvx-", ".tmp", dir);
    if (!fresh) return Fail(ConnectionError(fresh.error()));
    TempFileRemover remover(std::move(*fresh));
    const std::string& fresh_path = remover.path();
    MORVIX_TRY(WriteCopy(access.connection(), fresh_path));
    ::chmod(fresh_path.c_str(), TargetMode(target));
    // Held until the new file is in place: no connection uses the old one,
    // and no journal or log of it is left for the new one to meet.
    db::SaveTargetClaim claim = MORVIX_TRY(db::ClaimSaveTarget(target));
    if (std::rename(fresh_path.c_str(), target.c_str()) != 0) {
      return Fail(
          ConnectionError(fileops::SystemError("rename", target, errno)));
    }
    remover.Release();
    fileops::SyncDirectory(dir);
    return {};
  });
}

Result<std::vector<uint8_t>> DocumentService::GetDocumentBytes(
    model::Document& doc) const {
  auto bytes = [&]() -> Result<std::vector<uint8_t>> {
    auto created = CreateTempFile("mrvx_export_", ".mrvx");
    if (!created) {
      return Fail(
          ConnectionError(Wrap("failed to create temp file", created.error())));
    }
    // The private empty file made above is written into directly and
    // removed once read; its name is never given up, so nobody else can
    // take it.
    TempFileRemover remover(std::move(*created));
    MORVIX_TRY(doc.WithExclusiveAccess([&](const auto& access) -> Status {
      MORVIX_TRY(RefuseOpenTransaction(access));
      MORVIX_TRY(PrepareForCopy(access));
      return WriteCopy(access.connection(), remover.path());
    }));
    auto read = fileops::ReadAll(remover.path());
    if (!read) {
      return Fail(
          ConnectionError(Wrap("failed to read temp file", read.error())));
    }
    if (read->size() < db::kSqliteHeader.size()) {
      return Fail(ConnectionError(
          Errorf("backup file too small: {} bytes", read->size())));
    }
    if (std::memcmp(read->data(), db::kSqliteHeader.data(),
                    db::kSqliteHeader.size()) != 0) {
      return Fail(
          ConnectionError(Error("backup file is not a valid SQLite database")));
    }
    return read;
  };
  return WrapError(bytes(), "failed to get document bytes");
}

}  // namespace morvix::service
