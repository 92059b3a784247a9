// The process-wide structured logger. Records go to standard error, one per
// line, as JSON objects (the default) or key=value text, as set from
// LOG_LEVEL and LOG_FORMAT when the library is loaded:
//
//   logging::Info("Database connection established", "path", path);
//   logging::Warn("Failed to re-enable foreign keys", "error", err);
//
// After the message come alternating keys (texts) and values (see LogValue).
// A record below the minimum level costs one atomic load.
#ifndef MORVIX_LOGGING_LOGGER_H_
#define MORVIX_LOGGING_LOGGER_H_

#include <array>
#include <atomic>
#include <functional>
#include <span>
#include <string_view>

#include "common/clock.h"
#include "logging/log_value.h"
#include "logging/record_format.h"

namespace morvix::logging {

struct ParsedLevel {
  Level level;
  bool recognised;
};

// "debug", "info", "warn"/"warning" and "error" in any case; anything else
// (blanks included) gives info, not recognised.
ParsedLevel ParseLevel(std::string_view name);

enum class Format { kJson, kText };

// Sets the logger up from LOG_LEVEL and LOG_FORMAT, once per process; later
// calls do nothing.
void Init();

// The set-up step itself: the minimum level is ParseLevel(level_text)'s level
// whether recognised or not; the form is text exactly when format_text is
// "text" in any case.
void Configure(std::string_view level_text, std::string_view format_text);

Level MinimumLevel();
Format OutputFormat();

namespace internal {
extern std::atomic<int> g_min_level;
void Write(Level level, std::string_view msg, std::span<const LogValue> args);

template <typename... Args>
void Log(Level level, std::string_view msg, const Args&... args) {
  if (static_cast<int>(level) < g_min_level.load(std::memory_order_relaxed)) {
    return;
  }
  const std::array<LogValue, sizeof...(Args)> values{LogValue(args)...};
  Write(level, msg, values);
}
}  // namespace internal

inline bool Enabled(Level level) {
  return static_cast<int>(level) >=
         internal::g_min_level.load(std::memory_order_relaxed);
}

template <typename... Args>
void Debug(std::string_view msg, const Args&... args) {
  internal::Log(Level::kDebug, msg, args...);
}
template <typename... Args>
void Info(std::string_view msg, const Args&... args) {
  internal::Log(Level::kInfo, msg, args...);
}
template <typename... Args>
void Warn(std::string_view msg, const Args&... args) {
  internal::Log(Level::kWarn, msg, args...);
}
template <typename... Args>
void Error(std::string_view msg, const Args&... args) {
  internal::Log(Level::kError, msg, args...);
}

// Test hooks: records go to `sink` instead of standard error (an empty
// function restores standard error), and their times come from `clock`
// (null restores the system clock).
void SetOutputForTesting(std::function<void(std::string_view)> sink);
void SetClockForTesting(const Clock* clock);

}  // namespace morvix::logging

#endif  // MORVIX_LOGGING_LOGGER_H_
