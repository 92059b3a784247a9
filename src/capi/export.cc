#include "capi/export.h"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "common/utf8.h"

namespace morvix::capi {

void RecordError(const Error& err) noexcept {
  try {
    GetRuntime().errors.Set(CurrentThreadId(), err);
  } catch (...) {
    // Out of memory while recording: the failure value still tells.
  }
}

void RecordCurrentException() noexcept {
  try {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      RecordError(ErrOutOfMemory);
    } catch (const std::exception& e) {
      RecordError(Error(fmt::format("internal error: {}", e.what())));
    } catch (...) {
      RecordError(Error("internal error"));
    }
  } catch (...) {
  }
}

char* NewHostString(std::string_view raw) {
  // Hosts are promised UTF-8, whatever a file holds: each bad byte becomes
  // U+FFFD, as in the JSON results.
  std::string repaired;
  std::string_view text = raw;
  if (!IsValidUtf8(raw)) {
    repaired = SanitizeUtf8(raw);
    text = repaired;
  }
  auto* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out == nullptr) throw std::bad_alloc();
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

void* NewHostBytes(const void* data, size_t size) {
  // malloc(0) may give NULL; an empty buffer still gets a real allocation.
  void* out = std::malloc(size == 0 ? 1 : size);
  if (out != nullptr && size > 0) std::memcpy(out, data, size);
  return out;
}

char* NewHostByteString(const void* data, size_t size) {
  auto* out = static_cast<char*>(std::malloc(size + 1));
  if (out == nullptr) throw std::bad_alloc();
  if (size > 0) std::memcpy(out, data, size);
  out[size] = '\0';
  return out;
}

}  // namespace morvix::capi
