/*
 * Compares the library's count of registered handles at the start and end of a scope, taking it
 * from the JSON text of GetMemoryStats.
 */
#include "handle_check.h"

#include <morvix/morvix.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace morvix::fuzz {
namespace {

uint64_t ActiveHandles() {
  char* stats = GetMemoryStats();
  constexpr char kKey[] = "\"activeHandles\":";
  const char* at = stats == nullptr ? nullptr : std::strstr(stats, kKey);
  if (at == nullptr) {
    std::fprintf(stderr, "no handle count in memory stats: %s\n",
                 stats == nullptr ? "(null)" : stats);
    std::abort();
  }
  // Taking 1 off sizeof leaves out the terminating zero, so parsing starts right behind the colon
  // and stops at the first non-digit.
  const uint64_t count = std::strtoull(at + sizeof(kKey) - 1, nullptr, 10);
  FreeString(stats);
  return count;
}

}  // namespace

HandleCheck::HandleCheck() : before_(ActiveHandles()) {}

HandleCheck::~HandleCheck() {
  const uint64_t after = ActiveHandles();
  if (after > before_) {
    std::fprintf(stderr, "the input left %llu handles registered\n",
                 static_cast<unsigned long long>(after - before_));
    std::abort();
  }
}

}  // namespace morvix::fuzz
