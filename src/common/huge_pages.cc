#include "common/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace morvix {
namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
// Below this the advice is not worth its system call.
constexpr size_t kMinSize = size_t{2} << 20;

}  // namespace

void* MapHugePages(size_t size) {
  // 2 MiB more than asked, then the unaligned ends given back.
  void* raw = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto begin = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (begin + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > begin) munmap(raw, aligned - begin);
  const uintptr_t end = begin + size + kHugePage;
  if (end > aligned + size) {
    munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  }
#ifdef MADV_HUGEPAGE
  // Only advice: without transparent huge pages the memory works the same.
  (void)madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

void UnmapHugePages(void* data, size_t size) { munmap(data, size); }

void PreferHugePages(void* data, size_t size) {
#ifdef MADV_HUGEPAGE
  if (data == nullptr || size < kMinSize) return;
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t last = (begin + size) & ~(kHugePage - 1);
  if (last <= first) return;
  // Only advice: a kernel without transparent huge pages refuses it, and
  // the memory works the same.
  (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace morvix
