// A delegating SQLite VFS that calls a hook whenever a connection of one
// thread lets go of a read of a database file, and a thread that runs
// another connection's work when asked and is waited for: together they
// put another connection's commit at each place where a call lets go of
// the file, so that tests of what one call reads and stores do not depend
// on timing.
#ifndef MORVIX_TESTS_CAPI_READ_END_HOOK_H_
#define MORVIX_TESTS_CAPI_READ_END_HOOK_H_

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "delegating_vfs.h"

namespace host {

// A VFS over the default one that calls `hook` once a connection on the
// thread `armed` has let go of a read of a database: its shared lock (a
// rollback journal) or its read mark in the write-ahead log's index.
struct ReadEndHook {
  static inline sqlite3_vfs* real = nullptr;
  static inline sqlite3_vfs vfs{};
  static inline sqlite3_io_methods methods{};
  static inline std::thread::id armed;
  static inline std::function<void()> hook;

  struct File {
    DelegatingFile head;
    bool main_db;
  };
  static void Ended(sqlite3_file* f) {
    if (reinterpret_cast<File*>(f)->main_db &&
        std::this_thread::get_id() == armed && hook) {
      hook();
    }
  }

  static int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags,
                  int* out_flags) {
    File* file = reinterpret_cast<File*>(f);
    file->main_db = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    return OpenDelegated(real, name, file, flags, out_flags, &methods);
  }

  static void Install() {
    real = sqlite3_vfs_find(nullptr);
    MakeDelegatingVfs<File>(vfs, real, "read-end-hook", Open, methods);
    methods.xUnlock = [](sqlite3_file* f, int level) {
      const int rc = RealFile(f)->pMethods->xUnlock(RealFile(f), level);
      if (rc == SQLITE_OK && level == SQLITE_LOCK_NONE) Ended(f);
      return rc;
    };
    methods.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
      const int rc =
          RealFile(f)->pMethods->xShmLock(RealFile(f), offset, n, flags);
      // The read marks are the locks from 3 on (a write's lock is 0).
      if (rc == SQLITE_OK && flags == (SQLITE_SHM_UNLOCK | SQLITE_SHM_SHARED) &&
          offset >= 3) {
        Ended(f);
      }
      return rc;
    };
    ASSERT_EQ(sqlite3_vfs_register(&vfs, 1), SQLITE_OK);
  }
  static void Uninstall() {
    hook = nullptr;
    sqlite3_vfs_unregister(&vfs);
    sqlite3_vfs_register(real, 1);
  }
};

// Runs `commit` on a thread of its own whenever Next() asks, and waits for
// it: the extracting thread holds its own connection meanwhile.
class Committer {
 public:
  explicit Committer(std::function<void(int)> commit)
      : thread_([this, commit] {
          std::unique_lock lock(mu_);
          for (;;) {
            cv_.wait(lock, [&] { return stop_ || asked_ > done_; });
            if (stop_) return;
            lock.unlock();
            commit(done_ + 1);
            lock.lock();
            ++done_;
            cv_.notify_all();
          }
        }) {}
  ~Committer() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void Next() {
    std::unique_lock lock(mu_);
    ++asked_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return done_ == asked_; });
  }
  int done() {
    std::lock_guard lock(mu_);
    return done_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int asked_ = 0;
  int done_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace host

#endif  // MORVIX_TESTS_CAPI_READ_END_HOOK_H_
