#include "db/write_run.h"

namespace morvix::db {

// Builds without the checks keep no marks, and no thread-local for them.
#ifdef MORVIX_CHECKS
thread_local constinit WriteRun* internal::innermost_write_run = nullptr;

WriteRun** WriteRun::LinkTo(const WriteRun* run) {
  WriteRun** link = &internal::innermost_write_run;
  while (*link != run) {
    if (*link == nullptr) RuleBroken("a write section left its thread");
    link = &(*link)->outer_;
  }
  return link;
}
#endif

}  // namespace morvix::db
