/*
 * Turns instants into wall-clock readings and back. A DateTime holds a UTC instant and a Zone;
 * each reading looks up the zone's offset at that instant and splits the shifted seconds into a
 * day and a time of day. The other way, a LocalTime goes through Zone::ToInstant, and the DateTime
 * constructor then clamps the result, which keeps the later arithmetic within range. Failures of
 * the time-zone library are caught here and do not leave as exceptions.
 */
#include "common/dates/date_time.h"

#include <fmt/format.h>

#include <cstdlib>
#include <exception>

namespace morvix::dates {

using std::chrono::nanoseconds;
using std::chrono::seconds;

namespace {

constexpr int64_t kSecondsPerDay = 86'400;
constexpr int64_t kNanosPerSecond = 1'000'000'000;

constexpr int64_t DaySeconds(date::year_month_day ymd) {
  return int64_t{date::sys_days(ymd).time_since_epoch().count()} *
         kSecondsPerDay;
}

// The instants a DateTime holds: the years 0 to 10000 in UTC, a year more
// than dates have on each side, so that any zone can show them.
constexpr int64_t kMinSeconds = DaySeconds(date::year(0) / 1 / 1);
constexpr int64_t kMaxSeconds =
    DaySeconds(date::year(10000) / 12 / 31) + kSecondsPerDay - 1;

// Plain division rounds toward zero, which would put times before 1970 in the wrong day: -1 second
// must fall in day -1, not day 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if (a % b != 0 && (a < 0) != (b < 0)) --q;
  return q;
}

}  // namespace

Zone::Zone() : name_("UTC") {}

Zone Zone::Fixed(int offset_seconds, std::string name) {
  Zone z;
  z.offset_ = offset_seconds;
  z.name_ = std::move(name);
  return z;
}

Result<Zone> Zone::Named(std::string_view name) {
  try {
    Zone z;
    z.tz_ = date::locate_zone(name);
    z.name_ = std::string(name);
    return z;
  } catch (const std::exception& e) {
    return Fail(Errorf("unknown time zone {}", name));
  }
}

Zone Zone::Local() {
  // Worked out once, on the first call; later changes to TZ have no effect. A TZ name the database
  // lacks falls through to the system's zone, and UTC is the last resort.
  static const Zone* local = [] {
    const char* tz = std::getenv("TZ");
    if (tz != nullptr && *tz != '\0') {
      std::string_view name = tz;
      if (name.front() == ':') name.remove_prefix(1);
      if (auto z = Named(name); z.has_value()) return new Zone(*z);
    }
    try {
      Zone z;
      z.tz_ = date::current_zone();
      z.name_ = std::string(z.tz_->name());
      return new Zone(z);
    } catch (const std::exception&) {
      return new Zone();
    }
  }();
  return *local;
}

Zone::Info Zone::Lookup(date::sys_seconds at) const {
  if (tz_ == nullptr) return Info{offset_, name_};
  try {
    date::sys_info info = tz_->get_info(at);
    return Info{static_cast<int>(info.offset.count()), info.abbrev};
  } catch (const std::exception&) {
    return Info{0, "UTC"};
  }
}

// Example of a skipped time: where clocks jump from 02:00 (+1) to 03:00 (+2), 02:30 is read with
// +1, giving 01:30 UTC, which then shows as 03:30.
Time Zone::ToInstant(const LocalTime& local) const {
  // Brings the time of day into 0 to under 24 hours first, so that the day used for the offset
  // lookup is the right one.
  const LocalTime l = LocalTime::At(local.day, local.time_of_day);
  const auto secs = date::floor<seconds>(l.time_of_day);
  const int64_t local_seconds =
      int64_t{l.day.time_since_epoch().count()} * kSecondsPerDay + secs.count();
  const int64_t nanos = (l.time_of_day - secs).count();
  if (tz_ == nullptr) return Time::FromUnix(local_seconds - offset_, nanos);
  try {
    date::local_info li = tz_->get_info(l.day + secs);
    // For an ambiguous time `first` is the earlier reading; for a skipped
    // one it is the offset before the gap, which lands past the transition.
    return Time::FromUnix(local_seconds - li.first.offset.count(), nanos);
  } catch (const std::exception&) {
    return Time::FromUnix(local_seconds, nanos);
  }
}

LocalTime LocalTime::At(date::local_days day, nanoseconds since_midnight) {
  // Floor, not truncation, keeps the remainder non-negative: minus one hour becomes 23:00 on the
  // day before.
  const auto whole_days = date::floor<date::days>(since_midnight);
  return LocalTime{day + whole_days, since_midnight - whole_days};
}

DateTime::DateTime(const Time& instant, Zone zone) : zone_(std::move(zone)) {
  if (instant.UnixSeconds() < kMinSeconds) {
    instant_ = Time::FromUnix(kMinSeconds, 0);
  } else if (instant.UnixSeconds() > kMaxSeconds) {
    instant_ = Time::FromUnix(kMaxSeconds, kNanosPerSecond - 1);
  } else {
    instant_ = instant.Utc();
  }
}

DateTime DateTime::FromLocal(const LocalTime& local, Zone zone) {
  // Done as its own step because `zone` is moved from in the next line, and argument evaluation
  // order is not fixed.
  Time instant = zone.ToInstant(local);
  return DateTime(instant, std::move(zone));
}

DateTime DateTime::FromTime(const Time& t) {
  const int offset = t.OffsetSeconds();
  return DateTime(t, offset == 0 ? Zone::Utc() : Zone::Fixed(offset));
}

Time DateTime::ToTime() const {
  return instant_.WithOffset(ZoneInfo().offset_seconds);
}

Zone::Info DateTime::ZoneInfo() const {
  return zone_.Lookup(date::sys_seconds(seconds(instant_.UnixSeconds())));
}

LocalTime DateTime::LocalAt(int offset_seconds) const {
  // The instant is held within the years 0 to 10000, so neither the sum nor
  // the day count can overflow.
  const int64_t local = instant_.UnixSeconds() + offset_seconds;
  // With offset -3600 at the epoch, local is -3600, the day is -1 and the remainder 82800 seconds,
  // or 23:00.
  const int64_t day = FloorDiv(local, kSecondsPerDay);
  return LocalTime{date::local_days(date::days(static_cast<int>(day))),
                   seconds(local - day * kSecondsPerDay) +
                       nanoseconds(instant_.Nanosecond())};
}

LocalTime DateTime::Local() const { return LocalAt(ZoneInfo().offset_seconds); }

DateTime DateTime::After(nanoseconds d) const {
  // Whole seconds and the rest are added separately. The rest has the sign of `d`, so the
  // nanosecond sum may be negative or exceed a second; FromUnix has to carry it.
  const auto secs = std::chrono::duration_cast<seconds>(d);
  return DateTime(
      Time::FromUnix(instant_.UnixSeconds() + secs.count(),
                     int64_t{instant_.Nanosecond()} + (d - secs).count()),
      zone_);
}

std::string FormatOffset(int offset_seconds) {
  // The sign is taken apart from the magnitude, since -1800 has zero whole hours and must still
  // give "-0030". Odd seconds of an offset are dropped.
  char sign = offset_seconds < 0 ? '-' : '+';
  int64_t abs_off = std::abs(int64_t{offset_seconds});
  return fmt::format("{}{:02}{:02}", sign, abs_off / 3600, (abs_off / 60) % 60);
}

std::string DateTime::ToString() const {
  Zone::Info info = ZoneInfo();
  LocalTime local = LocalAt(info.offset_seconds);
  date::year_month_day ymd = local.Date();
  date::hh_mm_ss<nanoseconds> tod(local.time_of_day);
  std::string out = fmt::format(
      "{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
      static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
      tod.hours().count(), tod.minutes().count(), tod.seconds().count());
  int64_t frac = tod.subseconds().count();
  if (frac != 0) {
    std::string digits = fmt::format("{:09}", frac);
    // Trims trailing zeros: 500000000 becomes ".5". A nonzero fraction has a digit to stop at.
    digits.erase(digits.find_last_not_of('0') + 1);
    out += '.';
    out += digits;
  }
  std::string offset = FormatOffset(info.offset_seconds);
  out += ' ';
  out += offset;
  out += ' ';
  out += info.abbreviation.empty() ? offset : info.abbreviation;
  return out;
}

bool DateInRange(const date::year_month_day& ymd) {
  return ymd.year() >= date::year(kMinYear) &&
         ymd.year() <= date::year(kMaxYear);
}

date::sys_days AddMonths(date::year_month_day ymd, int64_t months) {
  int64_t total = static_cast<int64_t>(static_cast<int>(ymd.year())) * 12 +
                  (static_cast<unsigned>(ymd.month()) - 1) + months;
  // Months are counted from January of year 0, and the division rounds down for negative totals:
  // -1 gives year -1, month 12.
  int64_t year = total >= 0 ? total / 12 : (total - 11) / 12;
  unsigned month = static_cast<unsigned>(total - year * 12) + 1;
  date::year_month_day first{date::year(static_cast<int>(year)),
                             date::month(month), date::day(1)};
  // Counting days from the first of the month makes the rollover: 31 January 2023 plus one month
  // is 1 February plus 30 days, 3 March.
  return date::sys_days(first) +
         date::days(static_cast<unsigned>(ymd.day()) - 1);
}

}  // namespace morvix::dates
