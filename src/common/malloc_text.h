// Text kept in memory from malloc, for results handed to C callers that
// release them with free(): a finished text is given away without a copy.
#ifndef MORVIX_COMMON_MALLOC_TEXT_H_
#define MORVIX_COMMON_MALLOC_TEXT_H_

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

namespace morvix {

namespace malloc_text_internal {
// free(), except for the block a release is handing over.
void FreeBlock(void* block);
}  // namespace malloc_text_internal

template <typename T>
struct MallocAllocator {
  using value_type = T;

  MallocAllocator() = default;
  template <typename U>
  MallocAllocator(const MallocAllocator<U>&) {}

  T* allocate(size_t n) {
    void* block = std::malloc(n * sizeof(T));
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, size_t) { malloc_text_internal::FreeBlock(block); }

  friend bool operator==(const MallocAllocator&, const MallocAllocator&) {
    return true;
  }
};

using MallocText =
    std::basic_string<char, std::char_traits<char>, MallocAllocator<char>>;

// The text as a NUL-terminated block from malloc for the caller to free(),
// its own memory when it has any (a short text is copied); `text` is left
// empty. NULL when no memory is given.
char* ReleaseMallocText(MallocText& text);

}  // namespace morvix

#endif  // MORVIX_COMMON_MALLOC_TEXT_H_
