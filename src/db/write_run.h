// The mark of a write of the library's own running on a connection: a call
// that writes from what it reads (the write runners of db::Connection, and
// the repositories' runs of them). What such a write reads must come from
// the file, never from a labelling cache's snapshot of it, so a read of the
// snapshot asks whether one runs (storage::NativeAdapter::FromCache).
// Marked only where rules are checked (common/rule_check.h); elsewhere the
// mark is empty and On() is false.
#ifndef MORVIX_DB_WRITE_RUN_H_
#define MORVIX_DB_WRITE_RUN_H_

namespace morvix::db {

class Connection;

// Marks, for as long as it lives, that the calling thread runs a write of
// the library's own on `conn`. Marks nest.
class WriteRun {
 public:
#ifdef MORVIX_CHECKS
  explicit WriteRun(const Connection* conn) : conn_(conn), outer_(innermost_) {
    innermost_ = this;
  }
  ~WriteRun() { innermost_ = outer_; }
#else
  explicit WriteRun(const Connection*) {}
#endif
  WriteRun(const WriteRun&) = delete;
  WriteRun& operator=(const WriteRun&) = delete;

  // Whether the calling thread runs a write of the library's own on `conn`.
  static bool On(const Connection* conn) {
#ifdef MORVIX_CHECKS
    for (const WriteRun* run = innermost_; run != nullptr; run = run->outer_) {
      if (run->conn_ == conn) return true;
    }
#else
    (void)conn;
#endif
    return false;
  }

#ifdef MORVIX_CHECKS
 private:
  static inline thread_local const WriteRun* innermost_ = nullptr;
  const Connection* conn_;
  const WriteRun* outer_;
#endif
};

}  // namespace morvix::db

#endif  // MORVIX_DB_WRITE_RUN_H_
