/*
 * Gives a string's heap block to the caller by making the string's own deallocation skip that one
 * block.
 */
#include "common/malloc_text.h"

#include <cstring>

namespace morvix {
namespace {

// Per thread, so a release here doesn't affect frees on other threads; null outside a release.
thread_local void* handed_over = nullptr;

}  // namespace

void malloc_text_internal::FreeBlock(void* block) {
  if (block != handed_over) std::free(block);
}

char* ReleaseMallocText(MallocText& text) {
  static const size_t kLocalCapacity = MallocText().capacity();
  const size_t size = text.size();
  const size_t capacity = text.capacity();
  // Text within this capacity sits inside the string object, so there is no block to give.
  if (capacity <= kLocalCapacity) {
    auto* copy = static_cast<char*>(std::malloc(size + 1));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), size + 1);
    text.clear();
    return copy;
  }
  char* block = text.data();
  handed_over = block;
  MallocText().swap(text);  // the block leaves with the temporary, unfreed
  handed_over = nullptr;
  // Give back room reserved and never written.
  if (capacity - size > size / 8 + 4096) {
    // If realloc fails, the old block remains valid and is returned unshrunk.
    if (void* smaller = std::realloc(block, size + 1)) {
      block = static_cast<char*>(smaller);
    }
  }
  return block;
}

}  // namespace morvix
