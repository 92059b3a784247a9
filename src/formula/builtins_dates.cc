// Date built-ins: calendar arithmetic, comparisons, differences, checks and
// formatting with Java-style patterns.
#include <fmt/format.h>

#include <array>
#include <cmath>

#include "common/dates/names.h"
#include "formula/builtins.h"
#include "formula/functions.h"

namespace morvix::formula::builtins {
namespace {

using dates::DateTime;

// The calendar date as "yyyy-MM-dd"; a date outside the years 1 to 9999
// could not be read back, and fails.
Result<std::string> IsoDate(const date::year_month_day& ymd) {
  if (!dates::DateInRange(ymd)) return Fail("date out of range");
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

// Amounts beyond these move every date of the years 1 to 9999 out of them;
// refusing them keeps the arithmetic within what date::year holds.
constexpr int64_t kMaxDays = 3660000;
// 120000 months are 10000 years of 12 months.
constexpr int64_t kMaxMonths = 120000;

// Turns the unit into either days or months, never both. A unit that is not days, weeks or months
// is taken as years, so the caller must have checked the name.
Result<date::sys_days> MoveDate(const date::year_month_day& ymd,
                                std::string_view unit, int64_t amount) {
  int64_t days = 0, months = 0;
  if (unit == "days") {
    days = amount;
  } else if (unit == "weeks") {
    // Multiplies only amounts already within the limit, so a saturated int64 cannot overflow. A
    // larger amount passes through unchanged and the check below refuses it; 600000 weeks do get
    // multiplied, to 4200000 days, and are refused there too.
    days = amount > kMaxDays || amount < -kMaxDays ? amount : amount * 7;
  } else if (unit == "months") {
    months = amount;
  } else {
    months = amount > kMaxMonths || amount < -kMaxMonths ? amount : amount * 12;
  }
  if (days > kMaxDays || days < -kMaxDays || months > kMaxMonths ||
      months < -kMaxMonths) {
    return Fail("date out of range");
  }
  if (months != 0) return dates::AddMonths(ymd, months);
  // The sum can still leave the supported years, as one day after 9999-12-31 does; IsoDate catches
  // that when the result is written.
  return date::sys_days(ymd) + date::days(days);
}

// Midnight of the value's calendar date in its own zone.
Time Midnight(const DateTime& t) {
  // Only the day is set in the local time, which drops the clock time before converting back to an
  // instant.
  return DateTime::FromLocal(dates::LocalTime{t.Local().day}, t.GetZone())
      .Instant();
}

// Counts from the first date to the second: positive when the second is later, negative when it is
// earlier. Clock times within the days do not matter on either path.
Result<int64_t> DaysBetweenValues(const EvaluationContext& ctx,
                                  const Args& args) {
  if (args.size() < 2) return Fail("daysBetween requires 2 arguments");
  DateTime a = MORVIX_TRY(ParseDate(args[0], ctx.date_reference));
  DateTime b = MORVIX_TRY(ParseDate(args[1], ctx.date_reference));
  // Within one zone every calendar day counts as one, also the 23 and 25
  // hours long days on which clocks change.
  if (a.GetZone().HasSameRules(b.GetZone())) {
    return int64_t{(b.Local().day - a.Local().day).count()};
  }
  // With different zones the two midnights are compared as instants. From March 1 at offset +00:00
  // to March 2 at +05:00 only 19 hours pass, so the result is 0 although the calendar days differ
  // by one.
  const Time from = Midnight(a), to = Midnight(b);
  // Both lie within the years 0 to 10000: the difference fits in a double
  // exactly to the second.
  double hours = (static_cast<double>(to.UnixSeconds() - from.UnixSeconds()) +
                  (to.Nanosecond() - from.Nanosecond()) * 1e-9) /
                 3600;
  // Rounds toward zero, so a part of a day is dropped in both directions.
  return static_cast<int64_t>(std::trunc(hours / 24));
}

// Gives -1, 0 or 1 as the first date is before, on or after the second. `name` only serves the
// error text.
Result<int> CompareDates(const EvaluationContext& ctx, const Args& args,
                         std::string_view name) {
  if (args.size() < 2) return Fail(Errorf("{} requires 2 arguments", name));
  DateTime a = MORVIX_TRY(ParseDate(args[0], ctx.date_reference));
  DateTime b = MORVIX_TRY(ParseDate(args[1], ctx.date_reference));
  // Reducing both to whole days makes two times on the same date compare equal.
  date::sys_days da(a.Date()), db(b.Date());
  return da < db ? -1 : (da > db ? 1 : 0);
}

}  // namespace

Result<Value> DateMath(const EvaluationContext& ctx, const Args& args) {
  // A single argument is only normalised: the parsed date comes back as yyyy-MM-dd. Two arguments
  // are an error like none at all.
  if (args.size() == 1) {
    DateTime t = MORVIX_TRY(ParseDate(args[0], ctx.date_reference));
    return Value::Text(MORVIX_TRY(IsoDate(t.Date())));
  }
  if (args.size() < 3)
    return Fail("dateMath requires 3 arguments: date, unit, amount");
  const DateTime t = MORVIX_TRY_WRAP(ParseDate(args[0], ctx.date_reference),
                                     "invalid date format");
  std::string unit = ToText(args[1]);
  // Must come before MoveDate, which would read an unknown unit as years. The match is exact, so
  // "Days" or "day" is refused.
  if (unit != "days" && unit != "weeks" && unit != "months" &&
      unit != "years") {
    return Fail(Errorf(
        "invalid temporal unit: {} (must be days, weeks, months, or years)",
        unit));
  }
  // A fractional amount loses its fraction: 2.9 weeks move the date by 14 days.
  date::sys_days moved =
      MORVIX_TRY(MoveDate(t.Date(), unit, TruncatedInt(args[2])));
  return Value::Text(MORVIX_TRY(IsoDate(date::year_month_day(moved))));
}

Result<Value> IsDate(const EvaluationContext& ctx, const Args& args) {
  // An unreadable date is an answer here, not an error.
  if (args.empty() || !ParseDate(args[0], ctx.date_reference)) {
    return Value::Bool(false);
  }
  // Finds an offset such as +05:30 in the text. The hyphens of a plain 2024-03-05 do not match,
  // since a colon must follow the two digits.
  Result<std::shared_ptr<const RE2>> re =
      GetCompiledPattern(R"([+-](\d{2}):(\d{2}))");
  if (!re) return Value::Bool(false);
  int hours = 0, minutes = 0;
  // The numbers are looked at only after a match, so a date without an offset passes. An offset of
  // +25:00 or +05:75 makes the answer false even though the date was parsed.
  if (RE2::PartialMatch(ToText(args[0]), **re, &hours, &minutes) &&
      (hours > 23 || minutes > 59)) {
    return Value::Bool(false);
  }
  return Value::Bool(true);
}

Result<Value> IsBeforeDate(const EvaluationContext& ctx, const Args& args) {
  int c = MORVIX_TRY(CompareDates(ctx, args, "isbeforedate"));
  return Value::Bool(c < 0);
}

Result<Value> IsAfterDate(const EvaluationContext& ctx, const Args& args) {
  int c = MORVIX_TRY(CompareDates(ctx, args, "isafterdate"));
  return Value::Bool(c > 0);
}

Result<Value> DaysBetween(const EvaluationContext& ctx, const Args& args) {
  return Value::Int(MORVIX_TRY(DaysBetweenValues(ctx, args)));
}

Result<Value> WeeksBetween(const EvaluationContext& ctx, const Args& args) {
  // Integer division rounds toward zero: 13 days are 1 week and -13 days are -1.
  return Value::Int(MORVIX_TRY(DaysBetweenValues(ctx, args)) / 7);
}

Result<Value> MonthsBetween(const EvaluationContext& ctx, const Args& args) {
  if (args.size() < 2) return Fail("monthsBetween requires 2 arguments");
  date::year_month_day a =
      MORVIX_TRY(ParseDate(args[0], ctx.date_reference)).Date();
  date::year_month_day b =
      MORVIX_TRY(ParseDate(args[1], ctx.date_reference)).Date();
  // Counts month boundaries and ignores the day: January 31 to February 1 is 1. November 2023 to
  // February 2024 gives 12 * 1 + (2 - 11) = 3. The month is widened to a signed type first,
  // because an unsigned 2 - 11 would wrap.
  int64_t months = 12 * (static_cast<int64_t>(static_cast<int>(b.year())) -
                         static_cast<int>(a.year())) +
                   (static_cast<int64_t>(static_cast<unsigned>(b.month())) -
                    static_cast<unsigned>(a.month()));
  return Value::Int(months);
}

Result<Value> ValidateDate(const EvaluationContext& ctx, const Args& args) {
  if (args.empty()) return Value::Bool(false);
  // Asks only whether the value parses, without the extra offset check of IsDate.
  return Value::Bool(ParseDate(args[0], ctx.date_reference).has_value());
}

Result<Value> FormatDate(const EvaluationContext& ctx, const Args& args) {
  if (args.size() < 2)
    return Fail("formatdate requires a date and a format string");
  const DateTime t = MORVIX_TRY_WRAP(ParseDate(args[0], ctx.date_reference),
                                     "formatdate: invalid date");
  return Value::Text(FormatJavaDatePattern(t, ToText(args[1])));
}

// Works in two phases: first the pattern is cut into literal and field pieces, then the pieces are
// written in order. Values are not inserted while cutting, or the "a" and "h" of "March" would be
// taken for pattern letters by a later pass.
std::string FormatJavaDatePattern(const DateTime& t, std::string_view pattern) {
  enum Field { kLiteral = -1 };
  // Longer sequences must precede their shorter forms, or "yyyy" would be read as "yy" twice. The
  // position in this table is the case number in the switch below, so both must change together.
  static constexpr std::array<std::string_view, 19> kLetters = {
      "yyyy", "yy", "MMMM", "MMM", "MM", "M", "dd", "d", "HH", "H",
      "hh",   "h",  "mm",   "m",   "ss", "s", "a",  "Z", "z"};
  // Pieces of the pattern: literal text, or the index of a letter sequence
  // that replaced it. Later sequences only look into literal pieces.
  struct Piece {
    int field;
    std::string text;
  };
  // For "dd/MM" the pass for "MM" leaves the literal "dd/" and field 4; the pass for "dd" then
  // gives field 6, "/" and field 4.
  std::vector<Piece> pieces = {{kLiteral, std::string(pattern)}};
  for (size_t f = 0; f < kLetters.size(); ++f) {
    std::vector<Piece> next;
    for (Piece& p : pieces) {
      if (p.field != kLiteral) {
        next.push_back(std::move(p));
        continue;
      }
      size_t pos = 0;
      while (true) {
        size_t hit = p.text.find(kLetters[f], pos);
        if (hit == std::string::npos) break;
        if (hit > pos)
          next.push_back({kLiteral, p.text.substr(pos, hit - pos)});
        next.push_back({static_cast<int>(f), ""});
        pos = hit + kLetters[f].size();
      }
      // Keeps what follows the last hit, or the whole piece when there was none. Letters no
      // sequence covers stay as text, so "yyy" becomes the two-digit year followed by "y".
      if (pos < p.text.size()) next.push_back({kLiteral, p.text.substr(pos)});
    }
    pieces = std::move(next);
  }
  dates::Zone::Info zone = t.ZoneInfo();
  dates::LocalTime local = t.Local();
  date::year_month_day ymd = local.Date();
  date::hh_mm_ss<std::chrono::nanoseconds> tod(local.time_of_day);
  int year = static_cast<int>(ymd.year());
  unsigned month = static_cast<unsigned>(ymd.month());
  unsigned mday = static_cast<unsigned>(ymd.day());
  int hour = static_cast<int>(tod.hours().count());
  // Hours 0 and 12 both show as 12, and 13 shows as 1.
  int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  int minute = static_cast<int>(tod.minutes().count());
  int second = static_cast<int>(tod.seconds().count());
  std::string offset = dates::FormatOffset(zone.offset_seconds);
  std::string out;
  for (const Piece& p : pieces) {
    switch (p.field) {
      case kLiteral:
        out += p.text;
        break;
      case 0:
        out += fmt::format("{:04}", year);
        break;
      case 1:
        // The second remainder keeps a negative year from printing a minus sign: -1 gives 99.
        out += fmt::format("{:02}", ((year % 100) + 100) % 100);
        break;
      case 2:
        out += dates::MonthName(month);
        break;
      case 3:
        out += dates::MonthName(month).substr(0, 3);
        break;
      case 4:
        out += fmt::format("{:02}", month);
        break;
      case 5:
        out += std::to_string(month);
        break;
      case 6:
        out += fmt::format("{:02}", mday);
        break;
      case 7:
        out += std::to_string(mday);
        break;
      case 8:
      case 9:
        out += fmt::format("{:02}", hour);
        break;
      case 10:
        out += fmt::format("{:02}", hour12);
        break;
      case 11:
        out += std::to_string(hour12);
        break;
      case 12:
        out += fmt::format("{:02}", minute);
        break;
      case 13:
        out += std::to_string(minute);
        break;
      case 14:
        out += fmt::format("{:02}", second);
        break;
      case 15:
        out += std::to_string(second);
        break;
      case 16:
        out += hour < 12 ? "AM" : "PM";
        break;
      case 17:
        out += offset;
        break;
      case 18:
        // Falls back to the numeric offset for a zone that has no abbreviation.
        out += zone.abbreviation.empty() ? offset : zone.abbreviation;
        break;
    }
  }
  return out;
}

}  // namespace morvix::formula::builtins
