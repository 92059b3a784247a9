// Time values and their text forms: RFC 3339 (as in JSON and log records),
// the database text form, and the time texts SQLite columns hold.
#ifndef MORVIX_COMMON_TIME_CODEC_H_
#define MORVIX_COMMON_TIME_CODEC_H_

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/error.h"

namespace morvix {

// An instant, to the nanosecond, from year 1 to year 9999, together with the
// zone offset it is shown in. The default value is the zero time,
// 0001-01-01T00:00:00Z, which stands for "no time".
class Time {
 public:
  static constexpr int64_t kZeroUnixSeconds = -62135596800;

  constexpr Time() = default;

  // `nanos` is normalised into the seconds, so any value is accepted.
  static Time FromUnix(int64_t seconds, int64_t nanos, int offset_seconds = 0);
  static Time FromTimePoint(TimePoint t, int offset_seconds = 0);
  // The clock's current instant, shown in UTC.
  static Time Now(const Clock& clock = SystemClock());

  bool IsZero() const { return seconds_ == kZeroUnixSeconds && nanos_ == 0; }
  int64_t UnixSeconds() const { return seconds_; }
  int32_t Nanosecond() const { return nanos_; }
  int OffsetSeconds() const { return offset_; }
  // Nothing when the instant lies outside what TimePoint can hold
  // (about the years 1678 to 2262).
  std::optional<TimePoint> ToTimePoint() const;

  // The same instant shown at another offset.
  Time WithOffset(int offset_seconds) const;
  Time Utc() const { return WithOffset(0); }
  // The same instant shown in the process's local zone.
  Time Local() const;

  // Comparisons of instants, whatever the offsets.
  bool Equal(const Time& other) const {
    return seconds_ == other.seconds_ && nanos_ == other.nanos_;
  }
  std::strong_ordering Compare(const Time& other) const {
    if (auto c = seconds_ <=> other.seconds_; c != 0) return c;
    return nanos_ <=> other.nanos_;
  }
  // Same instant and same offset.
  friend bool operator==(const Time&, const Time&) = default;

 private:
  int64_t seconds_ = kZeroUnixSeconds;
  int32_t nanos_ = 0;
  int32_t offset_ = 0;
};

// The local zone's offset from UTC at the given instant (0 when the local
// zone cannot be determined).
int LocalOffsetSeconds(int64_t unix_seconds);

// "2006-01-02T15:04:05.999999999Z07:00": up to nine fraction digits without
// trailing zeros, "Z" for a zero offset.
std::string FormatRfc3339(const Time& t);
// "2006-01-02T15:04:05Z07:00": the fraction of the second dropped.
std::string FormatRfc3339Seconds(const Time& t);
// "2006-01-02T15:04:05.000Z07:00": exactly three fraction digits
// (truncated).
std::string FormatRfc3339Millis(const Time& t);
// "2006-01-02 15:04:05.999999999-07:00": the form written to the database,
// always with a numeric offset.
std::string FormatDbTime(const Time& t);

// Reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm)".
Result<Time> ParseRfc3339(std::string_view text);

// Reads the time texts found in database columns: "YYYY-MM-DD", optionally
// followed by ' ' or 'T' and "HH:MM[:SS[.fraction]]", optionally followed by
// "+hh:mm" or "-hh:mm"; a final "Z" is ignored. Texts without an offset are
// UTC (as SQLite's datetime('now') writes them).
Result<Time> ParseDbTime(std::string_view text);

}  // namespace morvix

#endif  // MORVIX_COMMON_TIME_CODEC_H_
