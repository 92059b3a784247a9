/*
 * Puts wrappers around the C allocation functions that consult a per-thread tally and then forward
 * to glibc's `__libc_` entry points. Arming sets a target and zeroes the tally; while armed, each
 * counted request raises it, and the request that lands on the target gets a failure instead of
 * memory. The state is thread local, so other threads neither advance the tally nor fail.
 */
#include "alloc_fault.h"

#include <errno.h>
#include <stddef.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MORVIX_ALLOC_FAULT_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MORVIX_ALLOC_FAULT_OFF 1
#endif
#endif

namespace fault {
namespace {

// Initial-exec thread locals of the executable: reading them never allocates.
thread_local int64_t armed_at = 0;  // 0: disarmed
thread_local int64_t counted = 0;
thread_local bool failed = false;

}  // namespace

#ifdef MORVIX_ALLOC_FAULT_OFF
bool AllocationFaultsAvailable() { return false; }
#else
bool AllocationFaultsAvailable() { return true; }
#endif

void FailNthAllocation(int64_t n) {
  counted = 0;
  failed = false;
  armed_at = n;
}

bool Disarm() {
  // Only the target is cleared: the tally and the outcome stay readable until the next arming.
  armed_at = 0;
  return failed;
}

int64_t AllocationsSinceArmed() { return counted; }

// True when this allocation is the one to fail.
static bool ShouldFail() {
  if (armed_at == 0) return false;
  // Equality makes the failure happen once: armed at 2, the tally passes 1, fails 2 and passes 3.
  // A negative target is never met, so it counts without failing.
  if (++counted != armed_at) return false;
  failed = true;
  return true;
}

}  // namespace fault

#ifndef MORVIX_ALLOC_FAULT_OFF
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t size) {
  if (fault::ShouldFail()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  if (fault::ShouldFail()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_calloc(count, size);
}

void* realloc(void* ptr, size_t size) {
  if (size != 0 && fault::ShouldFail()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_realloc(ptr, size);
}

void free(void* ptr) { __libc_free(ptr); }

void* memalign(size_t alignment, size_t size) {
  if (fault::ShouldFail()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  // Counted once, inside the replaced memalign.
  return memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) {
    return EINVAL;
  }
  void* p = memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
}  // extern "C"
#endif
