#include "common/dates/date_time.h"

#include <fmt/format.h>

#include <cstdlib>
#include <exception>

namespace morvix::dates {

using std::chrono::nanoseconds;
using std::chrono::seconds;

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

TimePoint Zone::ToInstant(LocalTime local) const {
  if (tz_ == nullptr) {
    return TimePoint(local.time_since_epoch() - seconds(offset_));
  }
  try {
    auto secs = date::floor<seconds>(local);
    date::local_info li = tz_->get_info(secs);
    // For an ambiguous time `first` is the earlier reading; for a skipped
    // one it is the offset before the gap, which lands past the transition.
    return TimePoint(local.time_since_epoch() - li.first.offset);
  } catch (const std::exception&) {
    return TimePoint(local.time_since_epoch());
  }
}

DateTime DateTime::FromLocal(LocalTime local, Zone zone) {
  TimePoint instant = zone.ToInstant(local);
  return DateTime(instant, std::move(zone));
}

Zone::Info DateTime::ZoneInfo() const {
  return zone_.Lookup(date::floor<seconds>(instant_));
}

LocalTime DateTime::Local() const {
  return LocalTime(instant_.time_since_epoch() +
                   seconds(ZoneInfo().offset_seconds));
}

date::year_month_day DateTime::Date() const {
  return date::year_month_day(date::floor<date::days>(Local()));
}

std::string FormatOffset(int offset_seconds) {
  char sign = offset_seconds < 0 ? '-' : '+';
  int abs_off = std::abs(offset_seconds);
  return fmt::format("{}{:02}{:02}", sign, abs_off / 3600, (abs_off / 60) % 60);
}

std::string DateTime::ToString() const {
  Zone::Info info = ZoneInfo();
  LocalTime local(instant_.time_since_epoch() + seconds(info.offset_seconds));
  auto day = date::floor<date::days>(local);
  date::year_month_day ymd(day);
  date::hh_mm_ss<nanoseconds> tod(local - day);
  std::string out = fmt::format(
      "{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
      static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
      tod.hours().count(), tod.minutes().count(), tod.seconds().count());
  int64_t frac = tod.subseconds().count();
  if (frac != 0) {
    std::string digits = fmt::format("{:09}", frac);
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

bool DayInRange(date::local_days day) {
  constexpr date::local_days kFirst{date::year(1677) / 9 / 23};
  constexpr date::local_days kLast{date::year(2262) / 4 / 9};
  return day >= kFirst && day <= kLast;
}

bool InstantInRange(TimePoint t) {
  return DayInRange(
      date::local_days(date::floor<date::days>(t).time_since_epoch()));
}

date::sys_days AddMonths(date::year_month_day ymd, int64_t months) {
  int64_t total = static_cast<int64_t>(static_cast<int>(ymd.year())) * 12 +
                  (static_cast<unsigned>(ymd.month()) - 1) + months;
  int64_t year = total >= 0 ? total / 12 : (total - 11) / 12;
  unsigned month = static_cast<unsigned>(total - year * 12) + 1;
  date::year_month_day first{date::year(static_cast<int>(year)),
                             date::month(month), date::day(1)};
  return date::sys_days(first) +
         date::days(static_cast<unsigned>(ymd.day()) - 1);
}

}  // namespace morvix::dates
