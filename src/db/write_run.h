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

#include "common/rule_check.h"

namespace morvix::db {

class Connection;

// Marks, for as long as it lives, that the calling thread runs a write of
// the library's own on `conn` (nothing for a null one). Marks nest; one
// moved from marks nothing. The thread's marks are these objects, each
// linked to the one made before it; the thread keeps the innermost
// (db/write_run.cc, where rules are checked).
class WriteRun {
 public:
  WriteRun() = default;
  explicit WriteRun(const Connection* conn) {
    if constexpr (kCheckRules) {
      if (conn != nullptr) Mark(conn);
    }
  }
  WriteRun(WriteRun&& other) noexcept {
    if constexpr (kCheckRules) {
      if (other.conn_ != nullptr) TakePlaceOf(other);
    }
  }
  WriteRun& operator=(WriteRun&&) = delete;
  ~WriteRun() {
    if constexpr (kCheckRules) {
      if (conn_ != nullptr) Unmark();
    }
  }

  // Whether the calling thread runs a write of the library's own on `conn`.
  static bool On(const Connection* conn) {
    if constexpr (kCheckRules) return Marked(conn);
    return false;
  }

 private:
  // Defined only where rules are checked, and called only there.
  void Mark(const Connection* conn) noexcept;
  void TakePlaceOf(WriteRun& other) noexcept;
  void Unmark() noexcept;
  static bool Marked(const Connection* conn) noexcept;
  static WriteRun** LinkTo(const WriteRun* run) noexcept;

  const Connection* conn_ = nullptr;  // null: marks nothing
  WriteRun* outer_ = nullptr;
};

}  // namespace morvix::db

#endif  // MORVIX_DB_WRITE_RUN_H_
