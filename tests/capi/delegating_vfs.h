// The common part of the tests' delegating SQLite VFSes: a VFS over the
// default one whose files pass every call on to the default VFS's file,
// except the calls a test replaces.
#ifndef MORVIX_TESTS_CAPI_DELEGATING_VFS_H_
#define MORVIX_TESTS_CAPI_DELEGATING_VFS_H_

#include <sqlite3.h>

#include <cstddef>

namespace host {

// The head of every file of a delegating VFS. The default VFS's file
// follows the delegating VFS's own file struct in the space SQLite gives.
struct DelegatingFile {
  sqlite3_file base;
  sqlite3_file* real;
};

inline sqlite3_file* RealFile(sqlite3_file* f) {
  return reinterpret_cast<DelegatingFile*>(f)->real;
}

// `vfs` as a copy of `real` named `name`, whose files are `File` (starting
// with a DelegatingFile) followed by the default VFS's file, opened by
// `open`; `methods` passing every call on.
template <typename File>
void MakeDelegatingVfs(sqlite3_vfs& vfs, sqlite3_vfs* real, const char* name,
                       decltype(sqlite3_vfs::xOpen) open,
                       sqlite3_io_methods& methods) {
  vfs = *real;
  vfs.zName = name;
  vfs.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
  vfs.xOpen = open;
  methods.iVersion = 3;
  methods.xClose = [](sqlite3_file* f) {
    return RealFile(f)->pMethods->xClose(RealFile(f));
  };
  methods.xRead = [](sqlite3_file* f, void* p, int n, sqlite3_int64 o) {
    return RealFile(f)->pMethods->xRead(RealFile(f), p, n, o);
  };
  methods.xWrite = [](sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
    return RealFile(f)->pMethods->xWrite(RealFile(f), p, n, o);
  };
  methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
    return RealFile(f)->pMethods->xTruncate(RealFile(f), size);
  };
  methods.xSync = [](sqlite3_file* f, int flags) {
    return RealFile(f)->pMethods->xSync(RealFile(f), flags);
  };
  methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
    return RealFile(f)->pMethods->xFileSize(RealFile(f), size);
  };
  methods.xLock = [](sqlite3_file* f, int level) {
    return RealFile(f)->pMethods->xLock(RealFile(f), level);
  };
  methods.xUnlock = [](sqlite3_file* f, int level) {
    return RealFile(f)->pMethods->xUnlock(RealFile(f), level);
  };
  methods.xCheckReservedLock = [](sqlite3_file* f, int* out) {
    return RealFile(f)->pMethods->xCheckReservedLock(RealFile(f), out);
  };
  methods.xFileControl = [](sqlite3_file* f, int op, void* arg) {
    return RealFile(f)->pMethods->xFileControl(RealFile(f), op, arg);
  };
  methods.xSectorSize = [](sqlite3_file* f) {
    return RealFile(f)->pMethods->xSectorSize(RealFile(f));
  };
  methods.xDeviceCharacteristics = [](sqlite3_file* f) {
    return RealFile(f)->pMethods->xDeviceCharacteristics(RealFile(f));
  };
  methods.xShmMap = [](sqlite3_file* f, int region, int size, int extend,
                       void volatile** out) {
    return RealFile(f)->pMethods->xShmMap(RealFile(f), region, size, extend,
                                          out);
  };
  methods.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
    return RealFile(f)->pMethods->xShmLock(RealFile(f), offset, n, flags);
  };
  methods.xShmBarrier = [](sqlite3_file* f) {
    RealFile(f)->pMethods->xShmBarrier(RealFile(f));
  };
  methods.xShmUnmap = [](sqlite3_file* f, int del) {
    return RealFile(f)->pMethods->xShmUnmap(RealFile(f), del);
  };
  methods.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
    return RealFile(f)->pMethods->xFetch(RealFile(f), o, n, p);
  };
  methods.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) {
    return RealFile(f)->pMethods->xUnfetch(RealFile(f), o, p);
  };
}

// Opens the default VFS's file behind `file` (a `File`); the delegating
// file answers through `methods` once the default one opened.
template <typename File>
int OpenDelegated(sqlite3_vfs* real, const char* name, File* file, int flags,
                  int* out_flags, const sqlite3_io_methods* methods) {
  DelegatingFile& head = file->head;
  head.real = reinterpret_cast<sqlite3_file*>(file + 1);
  const int rc = real->xOpen(real, name, head.real, flags, out_flags);
  head.base.pMethods = head.real->pMethods != nullptr ? methods : nullptr;
  return rc;
}

}  // namespace host

#endif  // MORVIX_TESTS_CAPI_DELEGATING_VFS_H_
