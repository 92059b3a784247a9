// The accessors of timestamps (in UTC or in a given zone) and durations.
#include <date/date.h>

#include "common/dates/date_time.h"
#include "service/cel/stdlib_internal.h"

namespace morvix::service::cel::stdlib {
namespace {

using T = CheckType;
using Args = std::span<const Value>;

// `Getter` uses the enumerator's value as an index into its `kNames`, so the order here and the
// order there must change together.
enum class Field {
  kFullYear,
  kMonth,
  kDate,
  kDayOfMonth,
  kDayOfWeek,
  kDayOfYear,
  kHours,
  kMinutes,
  kSeconds,
  kMilliseconds,
};

// Division that rounds down, where C++ rounds toward zero. For -1 / 86400 the quotient is 0 with a
// remainder and differing signs, so it is lowered to -1. Instants before 1970 depend on this to
// land on the right day.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if (a % b != 0 && (a < 0) != (b < 0)) --q;
  return q;
}

// The offset in seconds of the zone named by `tz` at instant `t`: a name of
// the time-zone database, or an offset "+05:30", "-02:00", "02:00".
Result<int> ZoneOffset(std::string_view tz, const Time& t) {
  // The first character alone decides the form. A name starting with a sign or digit is read as an
  // offset, and if malformed it fails here without a database lookup.
  if (!tz.empty() && (tz.front() == '+' || tz.front() == '-' ||
                      (tz.front() >= '0' && tz.front() <= '9'))) {
    int sign = 1;
    std::string_view s = tz;
    if (s.front() == '+' || s.front() == '-') {
      sign = s.front() == '-' ? -1 : 1;
      s.remove_prefix(1);
    }
    // Gives -1 for anything but exactly two digits, which the range checks on `h` and `m` then
    // reject.
    auto two = [](std::string_view d) {
      return d.size() == 2 && d[0] >= '0' && d[0] <= '9' && d[1] >= '0' &&
                     d[1] <= '9'
                 ? (d[0] - '0') * 10 + (d[1] - '0')
                 : -1;
    };
    // With the sign removed, "+05:30" leaves "05:30", so h = 5, m = 30 and the result is 19800;
    // "-02:00" gives -7200. Both fields need two digits, so "5:30" is refused.
    if (s.size() == 5 && s[2] == ':') {
      int h = two(s.substr(0, 2)), m = two(s.substr(3, 2));
      if (h >= 0 && h < 24 && m >= 0 && m < 60)
        return sign * (h * 3600 + m * 60);
    }
    return Fail("invalid time zone: " + std::string(tz));
  }
  Result<dates::Zone> zone = dates::Zone::Named(tz);
  if (!zone) return Fail("invalid time zone: " + std::string(tz));
  // A named zone can change its offset over the year, so it is looked up for this very instant.
  return zone->Lookup(date::sys_seconds(std::chrono::seconds(t.UnixSeconds())))
      .offset_seconds;
}

// Adds the offset to the instant and then splits the sum as if it were UTC. For -1 second and
// offset 0, `days` is -1 and `secs_of_day` is 86399, which reads as 23:59:59 on 31 December 1969.
Value TimestampField(const Time& t, int offset, Field field) {
  int64_t local = t.UnixSeconds() + offset;
  int64_t days = FloorDiv(local, 86400);
  int64_t secs_of_day = local - days * 86400;
  date::sys_days day{date::days(days)};
  date::year_month_day ymd(day);
  switch (field) {
    case Field::kFullYear:
      return Value::Int(static_cast<int>(ymd.year()));
    case Field::kMonth:
      // Months count from 0, so January is 0. `kDayOfMonth` and `kDayOfYear` also start at 0,
      // while `kDate` starts at 1.
      return Value::Int(static_cast<unsigned>(ymd.month()) - 1);
    case Field::kDate:
      return Value::Int(static_cast<unsigned>(ymd.day()));
    case Field::kDayOfMonth:
      return Value::Int(static_cast<unsigned>(ymd.day()) - 1);
    case Field::kDayOfWeek:
      // Days of the week run from 0 for Sunday to 6 for Saturday.
      return Value::Int(date::weekday(day).c_encoding());
    case Field::kDayOfYear: {
      date::sys_days first{ymd.year() / date::January / 1};
      return Value::Int((day - first).count());
    }
    case Field::kHours:
      return Value::Int(secs_of_day / 3600);
    case Field::kMinutes:
      return Value::Int(secs_of_day / 60 % 60);
    case Field::kSeconds:
      return Value::Int(secs_of_day % 60);
    case Field::kMilliseconds:
      // Taken from the instant itself, because an offset in whole seconds cannot change the
      // fraction.
      return Value::Int(t.Nanosecond() / 1000000);
  }
  return Value::Null();
}

// Hours, minutes and seconds are each the whole duration in that unit, not a clock part: 3661
// seconds give 1, 61 and 3661. Milliseconds come from the fraction alone, so 1.5 seconds give 500.
// Null tells `Getter` that durations lack the field.
Value DurationField(const Duration& d, Field field) {
  switch (field) {
    case Field::kHours:
      return Value::Int(d.seconds / 3600);
    case Field::kMinutes:
      return Value::Int(d.seconds / 60);
    case Field::kSeconds:
      return Value::Int(d.seconds);
    case Field::kMilliseconds:
      return Value::Int(d.nanos / 1000000);
    default:
      return Value::Null();
  }
}

// Fixing the field at compile time gives each accessor its own function with the plain signature
// that `Add` is given for the other functions.
template <Field F>
Value Getter(Args a, EvalState&) {
  static constexpr const char* kNames[] = {
      "getFullYear",  "getMonth",       "getDate",  "getDayOfMonth",
      "getDayOfWeek", "getDayOfYear",   "getHours", "getMinutes",
      "getSeconds",   "getMilliseconds"};
  const char* name = kNames[static_cast<int>(F)];
  const Value& x = a[0];
  if (x.kind() == Kind::kTimestamp) {
    int offset = 0;
    if (a.size() == 2) {
      if (a[1].kind() != Kind::kString) return NoMatchingOverload(name, a);
      Result<int> o = ZoneOffset(a[1].text(), x.timestamp());
      // An unknown zone is reported as an error value with its own message, while a zone argument
      // of the wrong kind counts as a missing overload.
      if (!o) return ErrorValue(o.error());
      offset = *o;
    } else if (a.size() != 1) {
      return NoMatchingOverload(name, a);
    }
    return TimestampField(x.timestamp(), offset, F);
  }
  if (x.kind() == Kind::kDuration && a.size() == 1) {
    Value v = DurationField(x.duration(), F);
    // A null result falls through to the overload error below, as with `getMonth` on a duration.
    if (!v.IsNull()) return v;
  }
  return NoMatchingOverload(name, a);
}

// Builds the ids from one suffix: "hours" gives "timestamp_to_hours", "timestamp_to_hours_with_tz"
// and, if `duration` is set, "duration_to_hours".
template <Field F>
void AddGetter(Table& t, const char* name, const char* id, bool duration) {
  std::string base = id;
  Add(t, name, Getter<F>, "timestamp_to_" + base, {T::kTimestamp}, T::kInt,
      true);
  Add(t, name, Getter<F>, "timestamp_to_" + base + "_with_tz",
      {T::kTimestamp, T::kString}, T::kInt, true);
  if (duration) {
    Add(t, name, Getter<F>, "duration_to_" + base, {T::kDuration}, T::kInt,
        true);
  }
}

}  // namespace

// The last argument must agree with `DurationField`: it is true just for the four fields that
// function answers with a number.
void AddTimeFunctions(Table& t) {
  AddGetter<Field::kFullYear>(t, "getFullYear", "year", false);
  AddGetter<Field::kMonth>(t, "getMonth", "month", false);
  AddGetter<Field::kDate>(t, "getDate", "day_of_month_1_based", false);
  AddGetter<Field::kDayOfMonth>(t, "getDayOfMonth", "day_of_month", false);
  AddGetter<Field::kDayOfWeek>(t, "getDayOfWeek", "day_of_week", false);
  AddGetter<Field::kDayOfYear>(t, "getDayOfYear", "day_of_year", false);
  AddGetter<Field::kHours>(t, "getHours", "hours", true);
  AddGetter<Field::kMinutes>(t, "getMinutes", "minutes", true);
  AddGetter<Field::kSeconds>(t, "getSeconds", "seconds", true);
  AddGetter<Field::kMilliseconds>(t, "getMilliseconds", "milliseconds", true);
}

}  // namespace morvix::service::cel::stdlib
