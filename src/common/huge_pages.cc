#include "common/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace morvix {
namespace {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
// Below this the advice is not worth its system call.
constexpr size_t kMinSize = size_t{2} << 20;

}  // namespace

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
