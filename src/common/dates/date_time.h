// A point in time together with the zone it is shown in: a zone of the
// time-zone database or a fixed offset from UTC.
#ifndef MORVIX_COMMON_DATES_DATE_TIME_H_
#define MORVIX_COMMON_DATES_DATE_TIME_H_

#include <date/date.h>
#include <date/tz.h>

#include <chrono>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/error.h"

namespace morvix::dates {

using LocalTime = date::local_time<std::chrono::nanoseconds>;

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
  // The instant of a wall-clock time in this zone. An ambiguous time takes
  // the earlier instant; a time skipped by a transition is moved forward by
  // the length of the gap.
  TimePoint ToInstant(LocalTime local) const;

 private:
  const date::time_zone* tz_ = nullptr;
  int offset_ = 0;
  std::string name_;
};

class DateTime {
 public:
  DateTime() = default;  // the Unix epoch in UTC
  DateTime(TimePoint instant, Zone zone)
      : instant_(instant), zone_(std::move(zone)) {}
  // The instant at which the wall clock of `zone` shows `local`.
  static DateTime FromLocal(LocalTime local, Zone zone);

  TimePoint Instant() const { return instant_; }
  const Zone& GetZone() const { return zone_; }
  Zone::Info ZoneInfo() const;
  // The wall-clock time in the value's own zone.
  LocalTime Local() const;
  date::year_month_day Date() const;
  // The same instant shown in another zone.
  DateTime In(Zone zone) const { return DateTime(instant_, std::move(zone)); }

  // "2024-01-15 00:00:00 +0000 UTC": date, time (with up to nine fraction
  // digits when the second has a fraction), offset and abbreviation (the
  // offset again when the zone has none).
  std::string ToString() const;

  bool operator==(const DateTime& other) const {
    return instant_ == other.instant_;
  }

 private:
  TimePoint instant_{};
  Zone zone_;
};

// "+0530", "-0800", "+0000".
std::string FormatOffset(int offset_seconds);

// Whether every wall-clock time of `day`, in any zone, is an instant that a
// TimePoint can hold (the days from 1677-09-23 to 2262-04-09). Readers check
// this before they build a time, so that no date outside the range wraps
// around into a wrong one.
bool DayInRange(date::local_days day);
// Whether `t`'s UTC day is such a day, so that `t` can be shown in any zone.
bool InstantInRange(TimePoint t);

// Moves a calendar date by months (and years as twelve months), keeping the
// day of the month; a day the target month lacks rolls over into the next
// month (31 January + 1 month is 3 March, or 2 March in a leap year).
date::sys_days AddMonths(date::year_month_day ymd, int64_t months);

}  // namespace morvix::dates

#endif  // MORVIX_COMMON_DATES_DATE_TIME_H_
