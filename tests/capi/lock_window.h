// A delegating wrapper of the read-write lock calls the library makes (they
// go through the dynamic linker, so the definitions in lock_window.cc, in
// the test binary, take their place): on the armed thread, once it has let
// go of a lock it held for writing and takes that lock for reading again,
// the next of its hooks runs first. That is the moment where a writer on
// another thread may get the lock; a hook makes it come, so that tests of
// what happens then do not depend on timing.
//
// Not in ThreadSanitizer builds, whose runtime wraps these calls itself:
// Available() is false there.
#ifndef MORVIX_TESTS_CAPI_LOCK_WINDOW_H_
#define MORVIX_TESTS_CAPI_LOCK_WINDOW_H_

#include <cstddef>
#include <functional>
#include <vector>

namespace host {

struct LockWindow {
  static bool Available();
  // Arms the calling thread: at each such moment the next of `hooks` runs
  // (once all have run, nothing more).
  static void Arm(std::vector<std::function<void()>> hooks);
  // How many of the hooks ran since Arm; disarms.
  static size_t Disarm();
};

}  // namespace host

#endif  // MORVIX_TESTS_CAPI_LOCK_WINDOW_H_
