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
    sqlite3_file base;
    sqlite3_file* real;
    IoFile kind;
    bool counted;
  };
  static sqlite3_file* Real(sqlite3_file* f) {
    return reinterpret_cast<File*>(f)->real;
  }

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
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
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
      file->base.pMethods = nullptr;
      return rc;
    }
    const int rc = real->xOpen(real, name, file->real, flags, out_flags);
    file->base.pMethods = file->real->pMethods != nullptr ? &methods : nullptr;
    return rc;
  }

  static void Install() {
    real = sqlite3_vfs_find(nullptr);
    vfs = *real;
    vfs.zName = "io-fault";
    vfs.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
    vfs.xOpen = Open;
    methods.iVersion = 3;
    methods.xClose = [](sqlite3_file* f) {
      return Real(f)->pMethods->xClose(Real(f));
    };
    methods.xRead = [](sqlite3_file* f, void* p, int n, sqlite3_int64 o) {
      return Real(f)->pMethods->xRead(Real(f), p, n, o);
    };
    methods.xWrite = [](sqlite3_file* f, const void* p, int n,
                        sqlite3_int64 o) {
      const int rc = Failure(IoCall::kWrite, *reinterpret_cast<File*>(f), [&] {
        sqlite3_int64 size = 0;
        return Real(f)->pMethods->xFileSize(Real(f), &size) != SQLITE_OK ||
               o + n > size;
      });
      if (rc != SQLITE_OK) return rc;
      return Real(f)->pMethods->xWrite(Real(f), p, n, o);
    };
    methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
      if (const int rc = Failure(IoCall::kTruncate, f); rc != SQLITE_OK) {
        return rc;
      }
      return Real(f)->pMethods->xTruncate(Real(f), size);
    };
    methods.xSync = [](sqlite3_file* f, int flags) {
      if (const int rc = Failure(IoCall::kSync, f); rc != SQLITE_OK) return rc;
      return Real(f)->pMethods->xSync(Real(f), flags);
    };
    methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
      return Real(f)->pMethods->xFileSize(Real(f), size);
    };
    methods.xLock = [](sqlite3_file* f, int level) {
      return Real(f)->pMethods->xLock(Real(f), level);
    };
    methods.xUnlock = [](sqlite3_file* f, int level) {
      return Real(f)->pMethods->xUnlock(Real(f), level);
    };
    methods.xCheckReservedLock = [](sqlite3_file* f, int* out) {
      return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
    };
    methods.xFileControl = [](sqlite3_file* f, int op, void* arg) {
      return Real(f)->pMethods->xFileControl(Real(f), op, arg);
    };
    methods.xSectorSize = [](sqlite3_file* f) {
      return Real(f)->pMethods->xSectorSize(Real(f));
    };
    methods.xDeviceCharacteristics = [](sqlite3_file* f) {
      return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
    };
    methods.xShmMap = [](sqlite3_file* f, int region, int size, int extend,
                         void volatile** out) {
      return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
    };
    methods.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
      return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
    };
    methods.xShmBarrier = [](sqlite3_file* f) {
      Real(f)->pMethods->xShmBarrier(Real(f));
    };
    methods.xShmUnmap = [](sqlite3_file* f, int del) {
      return Real(f)->pMethods->xShmUnmap(Real(f), del);
    };
    methods.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
      return Real(f)->pMethods->xFetch(Real(f), o, n, p);
    };
    methods.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) {
      return Real(f)->pMethods->xUnfetch(Real(f), o, p);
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
