// The frame every exported function runs in: wait for start-up, run the body,
// turn a failed Result (or any exception) into the calling thread's last
// error and the export's failure value. Nothing thrown inside ever reaches
// the host.
#ifndef MORVIX_CAPI_EXPORT_H_
#define MORVIX_CAPI_EXPORT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capi/runtime.h"
#include "common/error.h"

namespace morvix::capi {

// Records `err` as the calling thread's last error.
void RecordError(const Error& err) noexcept;
// Records the exception being handled (call from a catch block only).
void RecordCurrentException() noexcept;

// Runs `body` (returning Result<T>); its value on success, `failure` after
// recording the error otherwise, as `name(error)` gives it.
template <typename T, typename Body, typename Name>
T RunNamingErrors(T failure, Body&& body, Name&& name) noexcept {
  EnsureStarted();
  try {
    Result<T> result = std::forward<Body>(body)();
    if (result.has_value()) [[likely]]
      return std::move(*result);
    RecordError(std::forward<Name>(name)(result.error()));
  } catch (...) {
    RecordCurrentException();
  }
  return failure;
}

// RunNamingErrors recording the body's error as it is.
template <typename T, typename Body>
T Run(T failure, Body&& body) noexcept {
  return RunNamingErrors<T>(
      std::move(failure), std::forward<Body>(body),
      [](const Error& err) -> const Error& { return err; });
}

// As Run, for exports without a result: `body` returns Status.
template <typename Body>
void RunVoid(Body&& body) noexcept {
  EnsureStarted();
  try {
    Status status = std::forward<Body>(body)();
    if (!status.has_value()) RecordError(status.error());
  } catch (...) {
    RecordCurrentException();
  }
}

// For the silent exports, which answer `failure` and record nothing when
// anything goes wrong: `body` returns std::optional<T>.
template <typename T, typename Body>
T RunSilent(T failure, Body&& body) noexcept {
  EnsureStarted();
  try {
    std::optional<T> result = std::forward<Body>(body)();
    if (result.has_value()) return *result;
  } catch (...) {
  }
  return failure;
}

// Host texts: NULL reads as "".
inline std::string HostText(const char* text) {
  return text == nullptr ? std::string() : std::string(text);
}

// Host memory. Each is a new allocation of the C allocator that the host
// frees with FreeString, FreeBytes or FreeHandleArray. A failed allocation
// throws std::bad_alloc (recorded by the frame).
//
// A text is handed over as valid UTF-8: each byte that is not part of a
// well-formed sequence becomes U+FFFD.
char* NewHostString(std::string_view text);
// NULL (with the error recorded by the caller) when no memory is given.
void* NewHostBytes(const void* data, size_t size);
// Bytes handed over as they are (never mended), followed by one zero byte
// at [size] that is not counted, for the exports that give bytes as char*.
char* NewHostByteString(const void* data, size_t size);

}  // namespace morvix::capi

#endif  // MORVIX_CAPI_EXPORT_H_
