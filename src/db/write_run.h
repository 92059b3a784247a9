// The mark of a write section of the library's own on a connection: from the
// document's write lock on (model::DocumentLock::WriteGuard) and inside the
// connection's write runners. What a write reads must come from the file,
// never from a labelling cache's snapshot of it, so a read of the snapshot
// asks whether one runs (storage::NativeAdapter::FromCache). Marked only
// where rules are checked (kCheckRules, common/rule_check.h); elsewhere a
// mark holds nothing, the thread keeps nothing for it and On() is false.
//
// Thread-local state: most hosts load the library at run time (dlopen,
// ctypes, FFIs), so a thread-local of the library keeps the compiler's
// default model and never asks for initial-exec. That model marks the
// library STATIC_TLS, and glibc then loads it after start-up only while its
// whole thread-local block fits in the few hundred bytes kept spare for such
// libraries. Each thread-local stays small (a pointer, a flag, a counter;
// anything larger goes on the heap at first use) and exists only in the
// builds that use it, as the marks here do. The install test checks the
// installed library (tests/capi/install).
#ifndef MORVIX_DB_WRITE_RUN_H_
#define MORVIX_DB_WRITE_RUN_H_

#include <utility>

#include "common/rule_check.h"

namespace morvix::db {

class Connection;
class WriteRun;

namespace internal {
// The calling thread's innermost mark: the marks are the WriteRun objects
// themselves, each linked to the one made before it. Defined only where
// rules are checked (db/write_run.cc); every use is in a branch of
// `if constexpr (kCheckRules)`.
extern thread_local constinit WriteRun* innermost_write_run;
}  // namespace internal

// Marks, for as long as it lives, that the calling thread runs a write of
// the library's own on `conn` (nothing for a null one). Marks nest; one
// moved from marks nothing.
class WriteRun {
 public:
  WriteRun() = default;
  explicit WriteRun(const Connection* conn) {
    if constexpr (kCheckRules) {
      if (conn == nullptr) return;
      conn_ = conn;
      outer_ = std::exchange(internal::innermost_write_run, this);
    }
  }
  WriteRun(WriteRun&& other) noexcept {
    if constexpr (kCheckRules) {
      if (other.conn_ == nullptr) return;
      *LinkTo(&other) = this;
      conn_ = std::exchange(other.conn_, nullptr);
      outer_ = other.outer_;
    }
  }
  WriteRun& operator=(WriteRun&&) = delete;
  ~WriteRun() {
    if constexpr (kCheckRules) {
      if (conn_ != nullptr) *LinkTo(this) = outer_;
    }
  }

  // Whether the calling thread runs a write of the library's own on `conn`.
  static bool On(const Connection* conn) {
    if constexpr (kCheckRules) {
      for (const WriteRun* run = internal::innermost_write_run; run != nullptr;
           run = run->outer_) {
        if (run->conn_ == conn) return true;
      }
    }
    return false;
  }

 private:
  // The link that points to `run`, a mark of the calling thread (defined
  // where rules are checked).
  static WriteRun** LinkTo(const WriteRun* run);

  const Connection* conn_ = nullptr;  // null: marks nothing
  WriteRun* outer_ = nullptr;
};

}  // namespace morvix::db

#endif  // MORVIX_DB_WRITE_RUN_H_
