/*
 * Builds each record that passed the header's level check into one line and sends it to the
 * installed sink or to standard error. Configure sets the minimum level and the form, which later
 * calls read from atomics without a lock. The write mutex guards only the sink and the output, so
 * formatting is done before it is taken. Until Configure runs, the info level and the JSON form
 * hold.
 */
#include "logging/logger.h"

#include <errno.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "common/utf8.h"

namespace morvix::logging {

namespace internal {
std::atomic<int> g_min_level{static_cast<int>(Level::kInfo)};
}  // namespace internal

namespace {

std::atomic<bool> g_text_form{false};
std::atomic<const Clock*> g_clock{nullptr};

// Serialises writes so that records of different threads never interleave.
std::mutex& WriteMutex() {
  // Allocated once and never deleted, so code that logs while static objects are being destroyed
  // still finds a live mutex.
  static auto* mu = new std::mutex();
  return *mu;
}

// Guarded by WriteMutex().
std::function<void(std::string_view)>& Sink() {
  static auto* sink = new std::function<void(std::string_view)>();
  return *sink;
}

// Simple Unicode lower-casing, code point by code point. Two non-ASCII
// letters lower-case into ASCII ones (U+0130 into "i", U+212A into "k"), so
// "WARN" U+0130 "NG" names the warn level. Bad bytes become U+FFFD.
std::string UnicodeLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a')
                                         : static_cast<char>(b));
      ++i;
      continue;
    }
    const DecodedRune r = DecodeRune(s, i);
    const UChar32 lower = u_tolower(static_cast<UChar32>(r.rune));
    AppendRune(out, static_cast<char32_t>(lower));
    // The step is the length of the source sequence, not of the lower-cased one, which may differ.
    i += static_cast<size_t>(r.size);
  }
  return out;
}

void WriteAll(std::string_view line) {
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    // The system may take only part of the line: if 60 of 100 bytes go out, the next round writes
    // the last 40.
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
  const std::string lower = UnicodeLower(name);
  if (lower == "debug") return {Level::kDebug, true};
  if (lower == "info") return {Level::kInfo, true};
  if (lower == "warn" || lower == "warning") return {Level::kWarn, true};
  if (lower == "error") return {Level::kError, true};
  return {Level::kInfo, false};
}

void Configure(std::string_view level_text, std::string_view format_text) {
  internal::g_min_level.store(static_cast<int>(ParseLevel(level_text).level));
  g_text_form.store(UnicodeLower(format_text) == "text");
}

void Init() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* level = std::getenv("LOG_LEVEL");
    const char* format = std::getenv("LOG_FORMAT");
    // An unset variable counts as empty text, which gives the info level and the JSON form.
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
  // The pointer is not owned, so a test clock must outlive its last use here.
  const Clock* clock = g_clock.load();
  const Time now = Time::Now(clock == nullptr ? SystemClock() : *clock).Local();
  const std::string line = g_text_form.load()
                               ? FormatTextRecord(now, level, msg, args)
                               : FormatJsonRecord(now, level, msg, args);
  std::lock_guard<std::mutex> lock(WriteMutex());
  if (const auto& sink = Sink(); sink) {
    // The sink runs with the mutex held, so it must not log an enabled record or replace itself.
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
