#include "common/uuid.h"

#include <openssl/rand.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

namespace morvix {
namespace {

constexpr char kUuidHexDigits[] = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Random bytes are drawn from the secure source a block at a time, one
// block per thread, since each draw costs far more than copying 16 bytes.
// A forked child drops the block it inherited, so that parent and child
// never hand out the same bytes.
std::atomic<uint64_t> uuid_fork_generation{0};

void NoteUuidFork() {
  uuid_fork_generation.fetch_add(1, std::memory_order_relaxed);
}

struct UuidRandomBlock {
  std::array<uint8_t, 1024> bytes{};
  size_t used = bytes.size();
  uint64_t generation = 0;
};

bool TakeRandomBytes(uint8_t* out, size_t n) {
  static std::once_flag registered;
  std::call_once(registered,
                 [] { pthread_atfork(nullptr, nullptr, NoteUuidFork); });
  // On the heap, made by the first draw of each thread: the library keeps
  // its thread-local state small, since a host may load it with dlopen.
  thread_local std::unique_ptr<UuidRandomBlock> held;
  if (held == nullptr) held = std::make_unique<UuidRandomBlock>();
  UuidRandomBlock& block = *held;
  const uint64_t generation =
      uuid_fork_generation.load(std::memory_order_relaxed);
  if (block.generation != generation) {
    block.used = block.bytes.size();
    block.generation = generation;
  }
  if (block.bytes.size() - block.used < n) {
    if (RAND_bytes(block.bytes.data(), static_cast<int>(block.bytes.size())) !=
        1) {
      return false;
    }
    block.used = 0;
  }
  std::memcpy(out, block.bytes.data() + block.used, n);
  std::memset(block.bytes.data() + block.used, 0, n);
  block.used += n;
  return true;
}

}  // namespace

Result<std::string> NewUuidV4() {
  UuidBytes b;
  if (!TakeRandomBytes(b.data(), b.size())) {
    return Fail("failed to read random bytes for a uuid");
  }
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  return FormatUuid(b);
}

std::string FormatUuid(const UuidBytes& bytes) {
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kUuidHexDigits[bytes[i] >> 4]);
    out.push_back(kUuidHexDigits[bytes[i] & 0x0F]);
  }
  return out;
}

Result<std::string> UuidFromBytes(std::span<const uint8_t> bytes) {
  if (bytes.size() != 16) {
    return Fail(Errorf("invalid UUID (got {} bytes)", bytes.size()));
  }
  UuidBytes b;
  std::copy(bytes.begin(), bytes.end(), b.begin());
  return FormatUuid(b);
}

Result<UuidBytes> ParseUuid(std::string_view text) {
  std::string_view s = text;
  if (s.size() == 36 + 9 && s.substr(0, 9) == "urn:uuid:") {
    s.remove_prefix(9);
  } else if (s.size() == 38 && s.front() == '{' && s.back() == '}') {
    s = s.substr(1, 36);
  }
  const bool hyphenated = s.size() == 36;
  if (!hyphenated && s.size() != 32) {
    return Fail(Errorf("invalid UUID length: {}", text.size()));
  }
  if (hyphenated &&
      (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')) {
    return Fail("invalid UUID format");
  }
  UuidBytes b;
  size_t pos = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    if (hyphenated && (pos == 8 || pos == 13 || pos == 18 || pos == 23)) ++pos;
    const int hi = HexValue(s[pos]);
    const int lo = HexValue(s[pos + 1]);
    if (hi < 0 || lo < 0) return Fail("invalid UUID format");
    b[i] = static_cast<uint8_t>((hi << 4) | lo);
    pos += 2;
  }
  return b;
}

}  // namespace morvix
