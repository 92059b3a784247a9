#include "db/database_file.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/file_ops.h"
#include "db/connection.h"
#include "db/database.h"
#include "db/sqlite_safety.h"

namespace morvix::db {
namespace {

// A SQLite handle for the file-level work below, closed when it goes. It
// runs no statement of the document layout: only pragmas, a page copy and a
// transaction that writes nothing.
class FileHandle {
 public:
  FileHandle() = default;
  ~FileHandle() { sqlite3_close_v2(db_); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Opens an existing file; a host path is always a path (never a URI, never
  // an in-memory database).
  Status Open(const std::string& path) {
    const std::string name = HostPathForSqlite(path);
    int rc =
        sqlite3_open_v2(name.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) return Fail(Failure(rc));
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, Connection::kBusyTimeoutMs);
    return ApplySafetySettings(db_);
  }
  sqlite3* get() const { return db_; }
  sqlite3* Release() { return std::exchange(db_, nullptr); }
  void Close() { sqlite3_close_v2(Release()); }

  // Runs statements without rows of interest; the primary result code of a
  // failure goes to `*code`.
  Status Exec(const char* sql, int* code = nullptr) {
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (code != nullptr) *code = rc & 0xff;
    if (rc != SQLITE_OK) return Fail(Failure(rc));
    return {};
  }
  // The first column of the first row as text.
  Result<std::string> Text(const char* sql, int* code) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
    std::string text;
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(st);
      if (rc == SQLITE_ROW) {
        const unsigned char* value = sqlite3_column_text(st, 0);
        if (value != nullptr) text = reinterpret_cast<const char*>(value);
        rc = SQLITE_OK;
      }
    }
    sqlite3_finalize(st);
    *code = rc & 0xff;
    if (rc != SQLITE_OK && rc != SQLITE_DONE) return Fail(Failure(rc));
    return text;
  }
  Error Failure(int rc) const {
    return Error(db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
  }

 private:
  sqlite3* db_ = nullptr;
};

// Removes the journal, log and shared-memory files a database at `path`
// would meet when opened. A name too long for a sidecar has none.
Status RemoveSidecars(const std::string& path) {
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    const std::string sidecar = path + suffix;
    if (::unlink(sidecar.c_str()) != 0 && errno != ENOENT &&
        errno != ENAMETOOLONG) {
      return Fail(fileops::SystemError("remove", sidecar, errno));
    }
  }
  return {};
}

// Copies the bytes of `source` over `target` in the kernel.
Status CopyFileBytes(const std::string& source, const std::string& target) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail(fileops::SystemError("open", source, errno));
  // No O_TRUNC: truncating an empty new file makes ext4 start writing it
  // back when it is closed, and deleting it later waits for that write.
  const int out = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return Fail(fileops::SystemError("open", target, err));
  }
  Status status;
  struct stat st {};
  if (::fstat(out, &st) != 0) {
    status = Fail(fileops::SystemError("stat", target, errno));
  } else if (st.st_size > 0 && ::ftruncate(out, 0) != 0) {
    status = Fail(fileops::SystemError("truncate", target, errno));
  }
  while (status) {
    const ssize_t n =
        ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
    if (n > 0) continue;
    if (n == 0) break;
    if (errno == EINTR) continue;
    // Filesystems without the call: plain reads and writes.
    if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP ||
        errno == EINVAL) {
      char buffer[1 << 16];
      for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
          status = Fail(fileops::SystemError("read", source, errno));
          break;
        }
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
          const ssize_t put = ::write(out, buffer + done, got - done);
          if (put < 0 && errno == EINTR) continue;
          if (put < 0) {
            status = Fail(fileops::SystemError("write", target, errno));
            break;
          }
          done += put;
        }
        if (!status) break;
      }
      break;
    }
    status = Fail(fileops::SystemError("copy", target, errno));
    break;
  }
  ::close(in);
  ::close(out);
  return status;
}

// Whether SQLite reads the database at `path` through a write-ahead log:
// its header asks for one (file format version 2), or a log lies beside it,
// which SQLite applies whatever the header says. Asked while a read
// transaction holds the file, so that the header is the recovered one.
Result<bool> ReadsThroughLog(const std::string& path) {
  constexpr size_t kWriteVersion = 18, kReadVersion = 19;
  const std::string header =
      MORVIX_TRY(fileops::ReadRegularFilePrefix(path, kReadVersion + 1));
  if (header.size() > kReadVersion &&
      (header[kWriteVersion] == 2 || header[kReadVersion] == 2)) {
    return true;
  }
  struct stat st {};
  const std::string log = path + "-wal";
  if (::stat(log.c_str(), &st) == 0) return true;
  if (errno != ENOENT && errno != ENAMETOOLONG) {
    return Fail(fileops::SystemError("stat", log, errno));
  }
  return false;
}

// Whether a file is at `path` (a name too long for one means none).
Result<bool> FileExists(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENAMETOOLONG) return false;
  return Fail(fileops::SystemError("stat", path, errno));
}

bool NotADatabase(int code) {
  return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

bool Busy(int code) { return code == SQLITE_BUSY || code == SQLITE_LOCKED; }

}  // namespace

Status CheckDatabaseFile(const std::string& path) {
  std::string prefix =
      MORVIX_TRY(fileops::ReadRegularFilePrefix(path, kSqliteHeader.size()));
  if (!prefix.empty() && prefix != kSqliteHeader) {
    return Fail(Errorf("not a document file: {}", path));
  }
  return {};
}

Status CopyDatabaseFile(const std::string& source,
                        const std::string& fresh_path) {
  // The copy leaves beside the host's file what it found there. A file in
  // WAL mode gets its log and its shared-memory index made when it is read,
  // and both stay after the close unless the closing connection checkpoints.
  const bool had_log = MORVIX_TRY_WRAP(FileExists(source + "-wal"),
                                       "failed to read source database");
  const bool had_index = MORVIX_TRY_WRAP(FileExists(source + "-shm"),
                                         "failed to read source database");
  FileHandle from;
  MORVIX_TRY_WRAP(from.Open(source), "failed to open source database");
  if (had_log) {
    // Closing must not move the source's log into the source file: the copy
    // reads the log, it does not change the host's file.
    sqlite3_db_config(from.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1,
                      nullptr);
  }
  // Without a log it found, the closing connection checkpoints the empty log
  // it made (the host's file is not written) and deletes it. Holding the
  // file alone keeps the index of the log in the connection's memory, so no
  // "-shm" file is made where none was; where both are there (perhaps a
  // writer at work), the copy joins them as any reader does.
  if (!had_log || !had_index) {
    MORVIX_TRY_WRAP(from.Exec("PRAGMA locking_mode = EXCLUSIVE"),
                    "failed to read source database");
  }
  // A read transaction shows the file as SQLite sees it: beginning it rolls
  // back a hot journal left by a crashed writer. Without a write-ahead log the
  // main file then holds exactly that, and while the transaction holds its
  // shared lock no writer can change it, so its bytes are the copy. A file in
  // WAL mode has committed pages in its log: the page copy below reads them.
  // Reading a header field begins the transaction without reading the
  // file's schema.
  MORVIX_TRY_WRAP(from.Exec("BEGIN; PRAGMA user_version"),
                  "failed to read source database");
  const bool wal = MORVIX_TRY_WRAP(ReadsThroughLog(source),
                                   "failed to read source database");
  if (!wal) {
    MORVIX_TRY_WRAP(CopyFileBytes(source, fresh_path),
                    "failed to copy database");
    return {};
  }
  FileHandle to;
  MORVIX_TRY_WRAP(to.Open(fresh_path), "failed to open copy");
  // A private new file: a crash leaves nothing worth a journal or a sync.
  MORVIX_TRY(to.Exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF"));
  sqlite3_backup* backup =
      sqlite3_backup_init(to.get(), "main", from.get(), "main");
  if (backup == nullptr) {
    return Fail(Wrap("failed to copy database", to.Failure(SQLITE_ERROR)));
  }
  int rc = sqlite3_backup_step(backup, -1);
  const int finished = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE || finished != SQLITE_OK) {
    // The copy reports its failure on the destination's handle.
    const int code = finished != SQLITE_OK ? finished : rc;
    return Fail(
        Wrap("failed to copy database", sqlite3_errcode(to.get()) != SQLITE_OK
                                            ? to.Failure(code)
                                            : Error(sqlite3_errstr(code))));
  }
  return {};
}

SaveTargetClaim::SaveTargetClaim(SaveTargetClaim&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)) {}

SaveTargetClaim& SaveTargetClaim::operator=(SaveTargetClaim&& other) noexcept {
  if (this != &other) {
    SaveTargetClaim gone(std::move(*this));
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

SaveTargetClaim::~SaveTargetClaim() {
  if (db_ == nullptr) return;
  // The transaction wrote nothing; ending it only drops the lock.
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db_);
}

Result<SaveTargetClaim> ClaimSaveTarget(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return Fail(fileops::SystemError("stat", path, errno));
    MORVIX_TRY(RemoveSidecars(path));
    return SaveTargetClaim();
  }
  if (!S_ISREG(st.st_mode)) return Fail(Errorf("not a regular file: {}", path));
  if (!CheckDatabaseFile(path)) {
    // No database: nothing of SQLite's can be using it.
    MORVIX_TRY(RemoveSidecars(path));
    return SaveTargetClaim();
  }
  auto in_use = [&](const Error& cause) {
    return Fail(
        Wrap(fmt::format("{} is in use by another connection", path), cause));
  };
  FileHandle target;
  MORVIX_TRY(target.Open(path));
  // Reading the journal mode recovers the file as every reader would (a hot
  // journal is rolled back); leaving write-ahead-log mode needs every other
  // connection gone and moves the log into the file.
  int code = SQLITE_OK;
  Result<std::string> mode = target.Text("PRAGMA journal_mode", &code);
  if (mode.has_value() && *mode == "wal") {
    mode = target.Text("PRAGMA journal_mode = DELETE", &code);
    if (mode.has_value() && *mode == "wal") {
      return in_use(Error("database is locked"));
    }
  }
  if (!mode.has_value()) {
    if (Busy(code)) return in_use(mode.error());
    if (!NotADatabase(code)) return Fail(mode.error());
    // A damaged file is replaced like any other that holds no database.
    target.Close();
    MORVIX_TRY(RemoveSidecars(path));
    return SaveTargetClaim();
  }
  if (Status locked = target.Exec("BEGIN EXCLUSIVE", &code); !locked) {
    if (Busy(code)) return in_use(locked.error());
    return Fail(locked.error());
  }
  // Whatever journal or log is still there, no connection is using it.
  if (Status removed = RemoveSidecars(path); !removed) {
    (void)target.Exec("ROLLBACK");
    return Fail(removed.error());
  }
  return SaveTargetClaim(target.Release());
}

}  // namespace morvix::db
