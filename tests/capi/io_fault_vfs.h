// A delegating SQLite VFS that fails one chosen call on the files of a
// database: the n-th write, sync, truncate or open of the database file, of
// its rollback journal or of its write-ahead log, with the error SQLite's
// own VFS gives for a failing disk (an I/O error) or a full one; or a disk
// that is full from the n-th write of one of them on. Counting runs only
// while armed.
#ifndef MORVIX_TESTS_CAPI_IO_FAULT_VFS_H_
#define MORVIX_TESTS_CAPI_IO_FAULT_VFS_H_

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <mutex>

#include "delegating_vfs.h"

namespace host {

enum class IoCall { kWrite, kSync, kTruncate, kOpen };
enum class IoFile { kDatabase, kJournal, kWal };

struct IoFault {
  IoCall call;
  IoFile file;
  // The call to fail, counted from arming over calls of this kind on files
  // of this kind (1 is the first).
  int n;
  // What the failing call answers.
  int rc;
  // From the n-th write on, every write of a database, journal or log
  // file that would make its file longer fails (with `rc`), as on a disk
  // that has filled up.
  bool stays = false;
};

// Install() makes it the default VFS until Uninstall().
struct IoFaultVfs {
  static inline sqlite3_vfs* real = nullptr;
  static inline sqlite3_vfs vfs{};
  static inline sqlite3_io_methods methods{};
  static inline std::mutex mu;
  static inline bool armed = false;
  static inline IoFault fault{};
  static inline int seen = 0;
  // The disk has filled up.
  static inline bool full = false;

  struct File {
    DelegatingFile head;
    IoFile kind;
    bool counted;
  };

  // Counts a call of `call` on `file` (when it is of a counted kind) and
  // answers the error it fails with, or SQLITE_OK; `extends()` says whether
  // a write makes its file longer.
  template <typename Extends>
  static int Failure(IoCall call, const File& file, Extends extends) {
    std::lock_guard lock(mu);
    if (!armed || !file.counted) return SQLITE_OK;
    if (call == fault.call && file.kind == fault.file && ++seen == fault.n) {
      if (!fault.stays) return fault.rc;
      full = true;
    }
    return full && call == IoCall::kWrite && extends() ? fault.rc : SQLITE_OK;
  }
  static int Failure(IoCall call, sqlite3_file* f) {
    return Failure(call, *reinterpret_cast<File*>(f), [] { return false; });
  }

  static void Arm(const IoFault& f) {
    std::lock_guard lock(mu);
    fault = f;
    seen = 0;
    full = false;
    armed = true;
  }
  // Disarms; answers whether the chosen call was reached.
  static bool Disarm() {
    std::lock_guard lock(mu);
    armed = false;
    return seen >= fault.n;
  }

  static int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags,
                  int* out_flags) {
    File* file = reinterpret_cast<File*>(f);
    file->counted = true;
    if ((flags & SQLITE_OPEN_MAIN_DB) != 0) {
      file->kind = IoFile::kDatabase;
    } else if ((flags & SQLITE_OPEN_MAIN_JOURNAL) != 0) {
      file->kind = IoFile::kJournal;
    } else if ((flags & SQLITE_OPEN_WAL) != 0) {
      file->kind = IoFile::kWal;
    } else {
      file->counted = false;
    }
    if (const int rc = Failure(IoCall::kOpen, f); rc != SQLITE_OK) {
      file->head.base.pMethods = nullptr;
      return rc;
    }
    return OpenDelegated(real, name, file, flags, out_flags, &methods);
  }

  static void Install() {
    real = sqlite3_vfs_find(nullptr);
    MakeDelegatingVfs<File>(vfs, real, "io-fault", Open, methods);
    methods.xWrite = [](sqlite3_file* f, const void* p, int n,
                        sqlite3_int64 o) {
      const int rc = Failure(IoCall::kWrite, *reinterpret_cast<File*>(f), [&] {
        sqlite3_int64 size = 0;
        return RealFile(f)->pMethods->xFileSize(RealFile(f), &size) !=
                   SQLITE_OK ||
               o + n > size;
      });
      if (rc != SQLITE_OK) return rc;
      return RealFile(f)->pMethods->xWrite(RealFile(f), p, n, o);
    };
    methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
      if (const int rc = Failure(IoCall::kTruncate, f); rc != SQLITE_OK) {
        return rc;
      }
      return RealFile(f)->pMethods->xTruncate(RealFile(f), size);
    };
    methods.xSync = [](sqlite3_file* f, int flags) {
      if (const int rc = Failure(IoCall::kSync, f); rc != SQLITE_OK) return rc;
      return RealFile(f)->pMethods->xSync(RealFile(f), flags);
    };
    ASSERT_EQ(sqlite3_vfs_register(&vfs, 1), SQLITE_OK);
  }
  static void Uninstall() {
    Disarm();
    sqlite3_vfs_unregister(&vfs);
    sqlite3_vfs_register(real, 1);
  }
};

}  // namespace host

#endif  // MORVIX_TESTS_CAPI_IO_FAULT_VFS_H_
