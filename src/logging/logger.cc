#include "logging/logger.h"

#include <errno.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace morvix::logging {

namespace internal {
std::atomic<int> g_min_level{static_cast<int>(Level::kInfo)};
}  // namespace internal

namespace {

std::atomic<bool> g_text_form{false};
std::atomic<const Clock*> g_clock{nullptr};

// Serialises writes so that records of different threads never interleave.
std::mutex& WriteMutex() {
  static auto* mu = new std::mutex();
  return *mu;
}

// Guarded by WriteMutex().
std::function<void(std::string_view)>& Sink() {
  static auto* sink = new std::function<void(std::string_view)>();
  return *sink;
}

// ParseLevel and the format test compare against ASCII words, which no
// non-ASCII character lower-cases into, so ASCII lower-casing decides the
// same as full Unicode lower-casing.
std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void WriteAll(std::string_view line) {
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a failing standard error is ignored
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

ParsedLevel ParseLevel(std::string_view name) {
  const std::string lower = AsciiLower(name);
  if (lower == "debug") return {Level::kDebug, true};
  if (lower == "info") return {Level::kInfo, true};
  if (lower == "warn" || lower == "warning") return {Level::kWarn, true};
  if (lower == "error") return {Level::kError, true};
  return {Level::kInfo, false};
}

void Configure(std::string_view level_text, std::string_view format_text) {
  internal::g_min_level.store(static_cast<int>(ParseLevel(level_text).level));
  g_text_form.store(AsciiLower(format_text) == "text");
}

void Init() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* level = std::getenv("LOG_LEVEL");
    const char* format = std::getenv("LOG_FORMAT");
    Configure(level == nullptr ? "" : level, format == nullptr ? "" : format);
  });
}

Level MinimumLevel() {
  return static_cast<Level>(internal::g_min_level.load());
}

Format OutputFormat() {
  return g_text_form.load() ? Format::kText : Format::kJson;
}

void internal::Write(Level level, std::string_view msg,
                     std::span<const LogValue> args) {
  const Clock* clock = g_clock.load();
  const Time now = Time::Now(clock == nullptr ? SystemClock() : *clock).Local();
  const std::string line = g_text_form.load()
                               ? FormatTextRecord(now, level, msg, args)
                               : FormatJsonRecord(now, level, msg, args);
  std::lock_guard<std::mutex> lock(WriteMutex());
  if (const auto& sink = Sink(); sink) {
    sink(line);
    return;
  }
  WriteAll(line);
}

void SetOutputForTesting(std::function<void(std::string_view)> sink) {
  std::lock_guard<std::mutex> lock(WriteMutex());
  Sink() = std::move(sink);
}

void SetClockForTesting(const Clock* clock) { g_clock.store(clock); }

}  // namespace morvix::logging
