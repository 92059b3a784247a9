// A point in time together with the zone it is shown in: a zone of the
// time-zone database or a fixed offset from UTC. Instants reach from year 1
// to year 9999 to the nanosecond.
#ifndef MORVIX_COMMON_DATES_DATE_TIME_H_
#define MORVIX_COMMON_DATES_DATE_TIME_H_

#include <date/date.h>
#include <date/tz.h>

#include <chrono>
#include <compare>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/error.h"
#include "common/time_codec.h"

namespace morvix::dates {

// A wall-clock reading: a calendar day and the time since its midnight.
struct LocalTime {
  date::local_days day;
  std::chrono::nanoseconds time_of_day{0};  // 0 to under 24 hours

  // `since_midnight` may be negative or a day or more: the day moves.
  static LocalTime At(date::local_days day,
                      std::chrono::nanoseconds since_midnight);
  date::year_month_day Date() const { return date::year_month_day(day); }

  friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

class Zone {
 public:
  Zone();  // UTC

  static Zone Utc() { return Zone(); }
  // A fixed offset; `name` is its abbreviation, empty when it has none.
  static Zone Fixed(int offset_seconds, std::string name = "");
  // A zone of the time-zone database, such as "Europe/Paris".
  static Result<Zone> Named(std::string_view name);
  // The zone of the process (from TZ or the system), UTC when unknown.
  static Zone Local();

  struct Info {
    int offset_seconds;
    std::string abbreviation;  // empty when the zone has none
  };
  Info Lookup(date::sys_seconds at) const;
  // Whether both zones show every instant at the same offset: the same zone
  // of the database, or equal fixed offsets (names aside).
  bool HasSameRules(const Zone& other) const {
    return tz_ == other.tz_ && (tz_ != nullptr || offset_ == other.offset_);
  }
  // The instant (at offset 0) of a wall-clock time in this zone. An
  // ambiguous time takes the earlier instant; a time skipped by a transition
  // is moved forward by the length of the gap.
  Time ToInstant(const LocalTime& local) const;

 private:
  const date::time_zone* tz_ = nullptr;
  int offset_ = 0;
  std::string name_;
};

class DateTime {
 public:
  DateTime() = default;  // the Unix epoch in UTC
  // The offset of `instant` is ignored: `zone` says how it is shown. An
  // instant outside the years 0 to 10000 (UTC) is held at the nearest of
  // those edges, so that every reading of it stays defined; the parsers
  // never build one.
  DateTime(const Time& instant, Zone zone);
  DateTime(TimePoint instant, Zone zone)
      : DateTime(Time::FromTimePoint(instant), std::move(zone)) {}
  // The instant at which the wall clock of `zone` shows `local`.
  static DateTime FromLocal(const LocalTime& local, Zone zone);
  // `t` shown at its own offset (UTC when the offset is zero).
  static DateTime FromTime(const Time& t);

  // The instant, at offset 0.
  const Time& Instant() const { return instant_; }
  // The instant at the offset its zone has then.
  Time ToTime() const;
  const Zone& GetZone() const { return zone_; }
  Zone::Info ZoneInfo() const;
  // The wall-clock time in the value's own zone.
  LocalTime Local() const;
  date::year_month_day Date() const { return Local().Date(); }
  // The same instant shown in another zone.
  DateTime In(Zone zone) const { return DateTime(instant_, std::move(zone)); }
  // The instant `d` later (earlier when negative), in the same zone.
  DateTime After(std::chrono::nanoseconds d) const;

  // "2024-01-15 00:00:00 +0000 UTC": date, time (with up to nine fraction
  // digits when the second has a fraction), offset and abbreviation (the
  // offset again when the zone has none).
  std::string ToString() const;

  // Instants are compared, whatever the zones.
  bool operator==(const DateTime& other) const {
    return instant_.Equal(other.instant_);
  }
  std::strong_ordering operator<=>(const DateTime& other) const {
    return instant_.Compare(other.instant_);
  }

 private:
  LocalTime LocalAt(int offset_seconds) const;

  Time instant_ = Time::FromUnix(0, 0);
  Zone zone_;
};

// "+0530", "-0800", "+0000".
std::string FormatOffset(int offset_seconds);

inline constexpr int kMinYear = 1;
inline constexpr int kMaxYear = 9999;

// Whether the calendar date lies in the years 1 to 9999. Readers check the
// dates they build, and the dates that phrases and arithmetic move to, so
// that every date a formula meets has a four-digit year.
bool DateInRange(const date::year_month_day& ymd);

// Moves a calendar date by months (and years as twelve months), keeping the
// day of the month; a day the target month lacks rolls over into the next
// month (31 January + 1 month is 3 March, or 2 March in a leap year).
// The result must stay within what date::year holds (years ±32767), so
// callers bound |months| to 120000 for dates near the years 1 to 9999.
date::sys_days AddMonths(date::year_month_day ymd, int64_t months);

}  // namespace morvix::dates

#endif  // MORVIX_COMMON_DATES_DATE_TIME_H_
