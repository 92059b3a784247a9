#include "common/gmp_memory.h"

#include <gmp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

// GMP's own allocation functions: exported by libgmp, though not declared
// in gmp.h. Ours replace them only while they are the ones in place.
extern "C" {
void* __gmp_default_allocate(size_t) __attribute__((weak));
void* __gmp_default_reallocate(void*, size_t, size_t) __attribute__((weak));
void __gmp_default_free(void*, size_t) __attribute__((weak));
}

namespace morvix::gmp_memory {
namespace {

// The reserve in pages, each block a run of whole pages: the first page's
// entry holds the run's length, the others kContinuation, a free page 0.
// A first fit over a few thousand entries is cheap enough for memory that
// is only used once malloc has failed.
class Reserve {
 public:
  static constexpr size_t kPage = 4096;
  static constexpr size_t kPages = kReserveBytes / kPage;

  void* Allocate(size_t bytes) noexcept {
    const size_t pages = std::max<size_t>(1, (bytes + kPage - 1) / kPage);
    if (bytes > kReserveBytes) return nullptr;
    std::lock_guard lock(mu_);
    size_t free_run = 0;
    for (size_t i = 0; i < kPages;) {
      if (block_[i] != 0) {
        i += block_[i];
        free_run = 0;
        continue;
      }
      ++i;
      if (++free_run == pages) {
        const size_t start = i - pages;
        block_[start] = static_cast<uint32_t>(pages);
        for (size_t k = start + 1; k < i; ++k) block_[k] = kContinuation;
        in_use_ += pages * kPage;
        return memory_ + start * kPage;
      }
    }
    return nullptr;
  }

  void Free(void* p) noexcept {
    const size_t start =
        static_cast<size_t>(static_cast<unsigned char*>(p) - memory_) / kPage;
    std::lock_guard lock(mu_);
    const size_t pages = block_[start];
    std::fill(block_ + start, block_ + start + pages, 0);
    in_use_ -= pages * kPage;
  }

  bool Contains(const void* p) const {
    const auto* byte = static_cast<const unsigned char*>(p);
    return byte >= memory_ && byte < memory_ + kReserveBytes;
  }

  size_t InUse() {
    std::lock_guard lock(mu_);
    return in_use_;
  }

 private:
  static constexpr uint32_t kContinuation = UINT32_MAX;

  std::mutex mu_;
  uint32_t block_[kPages] = {};
  size_t in_use_ = 0;
  alignas(kPage) unsigned char memory_[kReserveBytes] = {};
};

constinit Reserve reserve;
thread_local bool shortage = false;

[[noreturn]] void OutOfMemory(size_t size) {
  // GMP's own words, where GMP's own functions would have ended too.
  std::fprintf(stderr, "GNU MP: Cannot allocate memory (size=%zu)\n", size);
  std::abort();
}

void* FromReserve(size_t size) {
  void* p = reserve.Allocate(size);
  if (p == nullptr) OutOfMemory(size);
  shortage = true;
  return p;
}

void* Allocate(size_t size) {
  if (void* p = std::malloc(size)) return p;
  return FromReserve(size);
}

void* Reallocate(void* old, size_t old_size, size_t new_size) {
  if (reserve.Contains(old)) {
    void* p = Allocate(new_size);
    std::memcpy(p, old, std::min(old_size, new_size));
    reserve.Free(old);
    return p;
  }
  if (void* p = std::realloc(old, new_size)) return p;
  void* p = FromReserve(new_size);
  std::memcpy(p, old, std::min(old_size, new_size));
  std::free(old);
  return p;
}

void Free(void* p, size_t) {
  if (reserve.Contains(p)) {
    reserve.Free(p);
  } else {
    std::free(p);
  }
}

}  // namespace

bool Install() {
  static const bool installed = [] {
    void* (*allocate)(size_t) = nullptr;
    void* (*reallocate)(void*, size_t, size_t) = nullptr;
    void (*free)(void*, size_t) = nullptr;
    mp_get_memory_functions(&allocate, &reallocate, &free);
    if (allocate == nullptr || allocate != &__gmp_default_allocate ||
        reallocate != &__gmp_default_reallocate ||
        free != &__gmp_default_free) {
      return allocate == &Allocate;
    }
    mp_set_memory_functions(&Allocate, &Reallocate, &Free);
    return true;
  }();
  return installed;
}

bool TakeShortage() noexcept {
  const bool noted = shortage;
  shortage = false;
  return noted;
}

void ThrowOnShortage() {
  if (TakeShortage()) throw std::bad_alloc();
}

size_t ReserveInUse() { return reserve.InUse(); }

}  // namespace morvix::gmp_memory
