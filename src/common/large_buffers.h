// Large, short-lived buffers (a list of a million results) as whole
// mappings aligned to and advised for 2 MiB pages, kept for reuse for a while
// after they are freed. From the general heap, a buffer that large goes back
// to the system when freed (the heap trims its top, or the allocator maps it
// alone), and the next such buffer pays a page fault for every 4 KiB written
// again: several microseconds each under some virtual machines, more than
// the work done on the buffer. Freed buffers are kept for kLargeBufferDecay (as
// general allocators decay their free pages) and reused by the next buffer
// of the same size in 2 MiB pages (a selection repeated, another document of
// the same size); older ones go back to the system whenever a large buffer
// is taken or freed. Thread-safe. Under AddressSanitizer they
// are plain allocations, so overruns stay visible.
#ifndef MORVIX_COMMON_LARGE_BUFFERS_H_
#define MORVIX_COMMON_LARGE_BUFFERS_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

namespace morvix {

// Buffers from this size up are large.
inline constexpr size_t kLargeBufferMin = size_t{1} << 20;
// How long a freed large buffer is kept.
inline constexpr std::chrono::seconds kLargeBufferDecay{10};

// A buffer of at least `bytes` (kLargeBufferMin or more) aligned to 2 MiB;
// throws std::bad_alloc.
void* AllocateLarge(size_t bytes);
// Gives back a buffer of AllocateLarge(bytes).
void FreeLarge(void* data, size_t bytes) noexcept;
// Mapped bytes kept for reuse, and a release of all of them (for tests).
size_t LargeBuffersKeptForTesting();
void ReleaseLargeBuffersForTesting();

// A standard allocator taking large arrays from AllocateLarge and smaller
// ones from the general heap.
template <typename T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}  // NOLINT: rebinding
  T* allocate(size_t n) {
    if (n * sizeof(T) < kLargeBufferMin) return std::allocator<T>().allocate(n);
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(AllocateLarge(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n * sizeof(T) < kLargeBufferMin) {
      std::allocator<T>().deallocate(p, n);
    } else {
      FreeLarge(p, n * sizeof(T));
    }
  }
  template <typename U>
  bool operator==(const LargeAllocator<U>&) const noexcept {
    return true;
  }
};

// A vector whose large buffers come from AllocateLarge.
template <typename T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

}  // namespace morvix

#endif  // MORVIX_COMMON_LARGE_BUFFERS_H_
