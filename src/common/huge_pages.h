// Backing large arrays with huge pages. A fresh block of memory costs one
// page fault for every 4 KiB written first (several microseconds each under
// some virtual machines), and each 4 KiB page read afterwards takes a slot
// of the TLB; arrays that grow with the document (a node per element) pay
// both once per node. With transparent huge pages in "madvise" mode (the
// usual setting) the kernel backs an advised range in 2 MiB pages instead.
#ifndef MORVIX_COMMON_HUGE_PAGES_H_
#define MORVIX_COMMON_HUGE_PAGES_H_

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace morvix {

// Advises huge pages for the whole 2 MiB pages inside [data, data + size),
// for (part of) a large block just allocated and not yet written; nothing
// for a smaller one, or where the advice is not known.
void PreferHugePages(void* data, size_t size);

// A block of `size` bytes (a multiple of 2 MiB) aligned to 2 MiB and advised
// for huge pages, straight from the system; null when it has none.
// UnmapHugePages gives it back.
void* MapHugePages(size_t size);
void UnmapHugePages(void* data, size_t size);

// Whether this build hands out plain heap allocations where the library
// would keep memory of its own (address sanitizer builds, so that overruns
// stay visible).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPlainAllocations = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kPlainAllocations = true;
#else
inline constexpr bool kPlainAllocations = false;
#endif
#else
inline constexpr bool kPlainAllocations = false;
#endif

// Reserves room for `count` elements, advising huge pages for it when the
// vector was empty.
template <typename T>
void ReserveLarge(std::vector<T>& v, size_t count) {
  const bool fresh = v.capacity() == 0;
  v.reserve(count);
  if (fresh) PreferHugePages(v.data(), v.capacity() * sizeof(T));
}

// A standard allocator that maps arrays of 2 MiB and more on their own, in
// huge pages (MapHugePages), and gives them straight back when freed; the
// rest comes from the general heap. For large arrays built once and
// dropped, where a heap block of that size would be mapped fresh in 4 KiB
// pages anyway. Plain heap blocks under the address sanitizer.
template <typename T>
struct HugePageAllocator {
  using value_type = T;
  static constexpr size_t kMapped = size_t{2} << 20;
  HugePageAllocator() = default;
  template <typename U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}  // NOLINT
  T* allocate(size_t n) {
    if (kPlainAllocations || n * sizeof(T) < kMapped) {
      return std::allocator<T>().allocate(n);
    }
    if (n > (static_cast<size_t>(-1) - kMapped) / sizeof(T)) {
      throw std::bad_alloc();
    }
    void* data = MapHugePages(Rounded(n));
    if (data == nullptr) throw std::bad_alloc();
    return static_cast<T*>(data);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (kPlainAllocations || n * sizeof(T) < kMapped) {
      std::allocator<T>().deallocate(p, n);
    } else {
      UnmapHugePages(p, Rounded(n));
    }
  }
  template <typename U>
  bool operator==(const HugePageAllocator<U>&) const noexcept {
    return true;
  }

 private:
  static size_t Rounded(size_t n) {
    return (n * sizeof(T) + kMapped - 1) / kMapped * kMapped;
  }
};

template <typename T>
using HugePageVector = std::vector<T, HugePageAllocator<T>>;

}  // namespace morvix

#endif  // MORVIX_COMMON_HUGE_PAGES_H_
