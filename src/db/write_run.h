// The mark of a write section of the library's own on a connection: from the
// document's write lock on (model::DocumentLock::WriteGuard) and inside the
// connection's write runners. What a write reads must come from the file,
// never from a labelling cache's snapshot of it, so a read of the snapshot
// asks whether one runs (storage::NativeAdapter::FromCache). Marked only
// where rules are checked (kCheckRules, common/rule_check.h); elsewhere a
// mark is one flag that is never set and On() is false.
#ifndef MORVIX_DB_WRITE_RUN_H_
#define MORVIX_DB_WRITE_RUN_H_

#include <cstddef>
#include <utility>

#include "common/rule_check.h"

namespace morvix::db {

class Connection;

namespace internal {
// The thread's marks: a stack of connections (marks live on the stack, so
// they end in the order opposite to their making).
struct WriteRunMarks {
  static constexpr size_t kMaxDepth = 64;
  const Connection* conn[kMaxDepth];
  size_t depth = 0;
};
inline thread_local WriteRunMarks write_run_marks;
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
      internal::WriteRunMarks& marks = internal::write_run_marks;
      if (marks.depth == marks.kMaxDepth) {
        RuleBroken("write sections nested too deep");
      }
      marks.conn[marks.depth++] = conn;
      marked_ = true;
    }
  }
  WriteRun(WriteRun&& other) noexcept
      : marked_(std::exchange(other.marked_, false)) {}
  WriteRun& operator=(WriteRun&&) = delete;
  ~WriteRun() {
    if (marked_) --internal::write_run_marks.depth;
  }

  // Whether the calling thread runs a write of the library's own on `conn`.
  static bool On(const Connection* conn) {
    if constexpr (kCheckRules) {
      const internal::WriteRunMarks& marks = internal::write_run_marks;
      for (size_t i = 0; i < marks.depth; ++i) {
        if (marks.conn[i] == conn) return true;
      }
    }
    return false;
  }

 private:
  bool marked_ = false;
};

}  // namespace morvix::db

#endif  // MORVIX_DB_WRITE_RUN_H_
