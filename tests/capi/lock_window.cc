/*
 * Defines three pthread read-write lock functions over the system's own and keeps a per-thread
 * record of write locks held and last released. Arm starts the record, the wrappers update it and
 * run hooks, and Disarm reports the count and clears it.
 */
#include "lock_window.h"

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace host {
namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool kAvailable = false;
#else
constexpr bool kAvailable = true;
#endif

// The armed thread's state; other threads' is never touched.
struct Armed {
  bool on = false;
  // Both the count of hooks run and the index of the next one.
  size_t ran = 0;
  std::vector<std::function<void()>> hooks;
  // The locks this thread holds for writing, and the one it let go of last.
  std::vector<const void*> writing;
  const void* released = nullptr;
};
thread_local Armed armed;

template <typename Fn>
Fn Real(const char* name) {
  // RTLD_NEXT skips the definitions in this binary; finding those again would recurse without end.
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

bool LockWindow::Available() { return kAvailable; }

void LockWindow::Arm(std::vector<std::function<void()>> hooks) {
  armed = Armed{.on = true, .hooks = std::move(hooks)};
}

size_t LockWindow::Disarm() {
  const size_t ran = armed.ran;
  armed = Armed{};
  return ran;
}

}  // namespace host

#if !defined(__SANITIZE_THREAD__)
extern "C" {

[[gnu::visibility("default")]] int pthread_rwlock_wrlock(
    pthread_rwlock_t* lock) {
  using Fn = int (*)(pthread_rwlock_t*);
  static const Fn real = host::Real<Fn>("pthread_rwlock_wrlock");
  const int rc = real(lock);
  // Locks taken before Arm are not recorded, so releasing them opens no window.
  if (rc == 0 && host::armed.on) host::armed.writing.push_back(lock);
  return rc;
}

[[gnu::visibility("default")]] int pthread_rwlock_unlock(
    pthread_rwlock_t* lock) {
  using Fn = int (*)(pthread_rwlock_t*);
  static const Fn real = host::Real<Fn>("pthread_rwlock_unlock");
  if (host::armed.on) {
    std::vector<const void*>& writing = host::armed.writing;
    // Releasing a read lock finds no entry and leaves the last released write lock as it was.
    if (const auto held = std::find(writing.begin(), writing.end(), lock);
        held != writing.end()) {
      writing.erase(held);
      host::armed.released = lock;
    }
  }
  return real(lock);
}

[[gnu::visibility("default")]] int pthread_rwlock_rdlock(
    pthread_rwlock_t* lock) {
  using Fn = int (*)(pthread_rwlock_t*);
  static const Fn real = host::Real<Fn>("pthread_rwlock_rdlock");
  if (host::armed.on && host::armed.released == lock &&
      host::armed.ran < host::armed.hooks.size()) {
    // Cleared, and the counter advanced, before the hook runs, since the hook may take locks on
    // this thread itself.
    host::armed.released = nullptr;
    host::armed.hooks[host::armed.ran++]();
  }
  if (host::armed.on) host::armed.released = nullptr;
  return real(lock);
}

}  // extern "C"
#endif
