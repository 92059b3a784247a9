#include "db/write_run.h"

namespace morvix::db {

// Builds without the checks keep no marks, and no thread-local for them.
#ifdef MORVIX_CHECKS
namespace {

thread_local constinit WriteRun* innermost = nullptr;

}  // namespace

void WriteRun::Mark(const Connection* conn) noexcept {
  conn_ = conn;
  outer_ = innermost;
  innermost = this;
}

// The link to `run` among the calling thread's marks.
WriteRun** WriteRun::LinkTo(const WriteRun* run) noexcept {
  WriteRun** link = &innermost;
  while (*link != run) {
    if (*link == nullptr) RuleBroken("a write section left its thread");
    link = &(*link)->outer_;
  }
  return link;
}

void WriteRun::TakePlaceOf(WriteRun& other) noexcept {
  *LinkTo(&other) = this;
  conn_ = other.conn_;
  outer_ = other.outer_;
  other.conn_ = nullptr;
}

void WriteRun::Unmark() noexcept { *LinkTo(this) = outer_; }

bool WriteRun::Marked(const Connection* conn) noexcept {
  for (const WriteRun* run = innermost; run != nullptr; run = run->outer_) {
    if (run->conn_ == conn) return true;
  }
  return false;
}
#endif

}  // namespace morvix::db
