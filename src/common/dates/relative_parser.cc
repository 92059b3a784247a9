/*
 * Turns a phrase into a date-time in three steps. Tokenize cuts the text into words, numbers and
 * single punctuation marks. Matcher walks the tokens once from left to right and gathers what the
 * phrases say in a Context, where relative moves add up and the later of two phrases naming the
 * same field wins. ParseRelative then applies the Context to the reference moment in a fixed
 * order: the shift of the instant, months, days, the named year, month and day, and last the hour
 * and minute.
 */
#include "common/dates/relative_parser.h"

#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "common/dates/names.h"

namespace morvix::dates {
namespace {

using std::chrono::nanoseconds;

struct Tok {
  // True for a run of digits. Words and punctuation marks are both false, so "." or "/" can be
  // tested with Word like any other word.
  bool num;
  std::string text;       // lower-cased
  bool capitals = false;  // a word written in capital letters only
};

// Letters and digits never share a token: "5pm" becomes "5" and "pm", and "5th" becomes "5" and
// "th". The phrase methods rely on this split. Spaces are dropped, and no token is empty.
std::vector<Tok> Tokenize(std::string_view s) {
  std::vector<Tok> out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t j = i + 1;
    if (std::isdigit(c)) {
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
        ++j;
      out.push_back({true, std::string(s.substr(i, j - i))});
    } else if (std::isalpha(c)) {
      while (j < s.size() && std::isalpha(static_cast<unsigned char>(s[j])))
        ++j;
      std::string w(s.substr(i, j - i));
      bool capitals = true;
      for (char& ch : w) {
        // Tested before the letter is lower-cased on the next line, as the case is lost
        // afterwards.
        capitals = capitals && std::isupper(static_cast<unsigned char>(ch));
        ch = static_cast<char>(std::tolower(ch));
      }
      out.push_back({false, w, capitals});
    } else if (!std::isspace(c)) {
      out.push_back({false, std::string(1, static_cast<char>(c))});
    }
    i = j;
  }
  return out;
}

// What the phrases read so far add up to. The duration moves the instant, while days and months
// move the calendar date, so they are kept apart until ParseRelative applies them. The optional
// fields hold parts named outright and replace those of the moved date.
struct Context {
  nanoseconds duration{0};
  int64_t days = 0;
  int64_t months = 0;
  std::optional<int> year, month, day, hour, minute;
  // Needed because "now" and "today" change no other field, yet count as a phrase.
  bool matched = false;
};

enum class Unit { kSecond, kMinute, kHour, kDay, kWeek, kMonth, kYear };

std::optional<Unit> UnitFromWord(std::string_view w) {
  // Drops one plural "s", so "hrs" reads as "hr". A lone "s" is kept and matches no unit.
  if (!w.empty() && w.back() == 's' && w.size() > 1) w.remove_suffix(1);
  if (w == "second" || w == "sec") return Unit::kSecond;
  if (w == "minute" || w == "min") return Unit::kMinute;
  if (w == "hour" || w == "hr") return Unit::kHour;
  if (w == "day") return Unit::kDay;
  if (w == "week") return Unit::kWeek;
  if (w == "month") return Unit::kMonth;
  if (w == "year") return Unit::kYear;
  return std::nullopt;
}

// Amounts in halves, so that "half" is 1.
std::optional<int64_t> HalvesFromWord(const Tok& t) {
  if (t.num) {
    // Six digits at most keep stoll and the later products in range: 999999 hours are 1999998
    // halves of 1800 seconds, about 3.6e18 nanoseconds, which still fits in 64 bits.
    if (t.text.size() > 6) return std::nullopt;
    return std::stoll(t.text) * 2;
  }
  static constexpr std::array<std::string_view, 13> kWords = {
      "zero",  "one",   "two",  "three", "four",   "five",  "six",
      "seven", "eight", "nine", "ten",   "eleven", "twelve"};
  for (size_t i = 0; i < kWords.size(); ++i) {
    if (t.text == kWords[i]) return static_cast<int64_t>(i) * 2;
  }
  if (t.text == "a" || t.text == "an") return 2;
  // Both words count as three, which is 6 halves.
  if (t.text == "few" || t.text == "several") return 6;
  if (t.text == "half") return 1;
  return std::nullopt;
}

// A zone abbreviation ("utc", "est"), which the phrases cannot honour. Short
// ones ("z", "ut") and the ordinary words "wet" and "west" are left as words.
bool IsZoneName(std::string_view word) {
  return word.size() >= 3 && word != "wet" && word != "west" &&
         ZoneAbbreviationOffset(word).has_value();
}

// A word where a zone stands: two to five capital letters right after a
// number or "am"/"pm" ("10:00 IST", "5pm XYZ"), known or not.
bool StandsForZone(const Tok& before, const Tok& word) {
  // Run asks this only about words that no phrase has taken, so the "PM" of "10:00 PM" does not
  // get here.
  return word.capitals && word.text.size() >= 2 && word.text.size() <= 5 &&
         (before.num || before.text == "am" || before.text == "pm");
}

class Matcher {
 public:
  // Keeps a view of the text and a reference to now, so both must outlive the matcher. The tokens
  // are copies.
  Matcher(std::string_view text, const DateTime& now)
      : text_(text), toks_(Tokenize(text)), now_(now) {}

  // Words between the phrases are passed over, but a text in which digits
  // (a date, a time, an offset) or a zone remain unread is refused: a
  // phrase read from part of it would name another moment than the text.
  Result<Context> Run() {
    size_t i = 0;
    while (i < toks_.size()) {
      size_t used = MORVIX_TRY(TryAt(i));
      if (used > 0) {
        ctx_.matched = true;
        i += used;
        continue;
      }
      if (toks_[i].num || IsZoneName(toks_[i].text) ||
          (i > 0 && StandsForZone(toks_[i - 1], toks_[i]))) {
        return Fail(Errorf("cannot read {} in {}", toks_[i].text, text_));
      }
      ++i;
    }
    return ctx_;
  }

 private:
  // False past the last token, so the phrase methods can look ahead without checking the length
  // first.
  bool Word(size_t i, std::string_view w) const {
    return i < toks_.size() && !toks_[i].num && toks_[i].text == w;
  }
  bool Num(size_t i, size_t max_len) const {
    return i < toks_.size() && toks_[i].num && toks_[i].text.size() <= max_len;
  }
  // Call only after Num has accepted the token: its limit of two or four digits keeps stoi within
  // int.
  int NumAt(size_t i) const { return std::stoi(toks_[i].text); }

  // Tokens used by a phrase at i, 0 when none starts there.
  Result<size_t> TryAt(size_t i) {
    if (size_t n = Casual(i)) return n;
    if (size_t n = Weekday(i)) return n;
    if (size_t n = Relative(i)) return n;
    if (size_t n = MORVIX_TRY(Amount(i))) return n;
    if (size_t n = MORVIX_TRY(Clock(i))) return n;
    if (size_t n = MORVIX_TRY(MonthDate(i))) return n;
    if (size_t n = MORVIX_TRY(SlashDate(i))) return n;
    return size_t{0};
  }

  size_t Casual(size_t i) {
    if (Word(i, "now") || Word(i, "today")) return 1;
    if (Word(i, "tonight")) {
      SetHour(23);
      return 1;
    }
    if (Word(i, "last") && Word(i + 1, "night")) {
      ctx_.days -= 1;
      SetHour(23);
      return 2;
    }
    // All three words are consumed together, so "tomorrow" is not read again as a further day.
    if (Word(i, "day") && Word(i + 1, "after") && Word(i + 2, "tomorrow")) {
      ctx_.days += 2;
      return 3;
    }
    if (Word(i, "day") && Word(i + 1, "before") && Word(i + 2, "yesterday")) {
      ctx_.days -= 2;
      return 3;
    }
    if (Word(i, "tomorrow") || Word(i, "tmr")) {
      ctx_.days += 1;
      return 1;
    }
    if (Word(i, "yesterday")) {
      ctx_.days -= 1;
      return 1;
    }
    static constexpr std::array<std::pair<std::string_view, int>, 6> kTimes = {
        {{"morning", 8},
         {"noon", 12},
         {"midday", 12},
         {"afternoon", 15},
         {"evening", 18},
         {"midnight", 0}}};
    for (const auto& [word, hour] : kTimes) {
      if (Word(i, word)) {
        SetHour(hour);
        return 1;
      }
    }
    return 0;
  }

  static bool IsModifier(const Tok& t) {
    return !t.num && (t.text == "this" || t.text == "last" ||
                      t.text == "past" || t.text == "next");
  }

  // Counts days from the weekday of now_, not from a date other phrases have moved. On a Wednesday
  // (3), "friday" (5) gives a diff of 2: plain or "next" adds 2, "last" adds 2 - 7 = -5. When the
  // day is today, "next" gives 7, "last" gives -7 and "this" gives 0, so the first two never stay
  // on today.
  size_t Weekday(size_t i) {
    size_t k = i;
    std::string norm;
    if (k < toks_.size() && IsModifier(toks_[k])) norm = toks_[k++].text;
    if (k >= toks_.size() || toks_[k].num) return 0;
    int day = WeekdayFromName(toks_[k].text);
    if (day < 0) return 0;
    ++k;
    // The trailing modifier and "week" are consumed with the day; otherwise Relative would read
    // them as a phrase of their own and move the date by another seven days.
    if (norm.empty() && k + 1 < toks_.size() && IsModifier(toks_[k]) &&
        Word(k + 1, "week")) {
      norm = toks_[k].text;
      k += 2;
    }
    if (norm.empty()) norm = "next";
    unsigned today = date::weekday(now_.Local().day).c_encoding();
    int diff = day - static_cast<int>(today);
    if (norm == "last" || norm == "past") {
      ctx_.days += diff < 0 ? diff : diff - 7;
    } else if (norm == "next") {
      ctx_.days += diff > 0 ? diff : diff + 7;
    } else {
      ctx_.days += diff;
    }
    return k - i;
  }

  // "next week", "last month", "this year".
  size_t Relative(size_t i) {
    if (i >= toks_.size() || !IsModifier(toks_[i]) || i + 1 >= toks_.size() ||
        toks_[i + 1].num) {
      return 0;
    }
    std::optional<Unit> unit = UnitFromWord(toks_[i + 1].text);
    // UnitFromWord also accepts plurals, but "last weeks" gives no count, so it is not taken as
    // one week.
    if (!unit || toks_[i + 1].text.back() == 's') return 0;
    const std::string& m = toks_[i].text;
    int sign = m == "next" ? 1 : (m == "this" ? 0 : -1);
    switch (*unit) {
      case Unit::kDay:
        ctx_.days += sign;
        break;
      case Unit::kWeek:
        ctx_.days += 7 * sign;
        break;
      case Unit::kMonth:
        ctx_.months += sign;
        break;
      case Unit::kYear:
        ctx_.months += 12 * sign;
        break;
      case Unit::kHour:
        // Added without the limit check in Shift: each phrase adds an hour at most, and the text
        // length capped in ParseRelative keeps the number of phrases small.
        ctx_.duration += std::chrono::hours(sign);
        break;
      case Unit::kMinute:
        ctx_.duration += std::chrono::minutes(sign);
        break;
      case Unit::kSecond:
        ctx_.duration += std::chrono::seconds(sign);
        break;
    }
    return 2;
  }

  // "in 3 days", "within a week", "2 hours from now", "5 minutes ago".
  Result<size_t> Amount(size_t i) {
    size_t k = i;
    int sign = 0;
    if (Word(k, "in") || Word(k, "within")) {
      sign = 1;
      ++k;
    }
    if (k >= toks_.size()) return size_t{0};
    std::optional<int64_t> halves = HalvesFromWord(toks_[k]);
    if (!halves) return size_t{0};
    bool half = toks_[k].text == "half";
    ++k;
    if (half && (Word(k, "a") || Word(k, "an"))) ++k;
    if (k >= toks_.size() || toks_[k].num) return size_t{0};
    std::optional<Unit> unit = UnitFromWord(toks_[k].text);
    if (!unit) return size_t{0};
    ++k;
    if (sign == 0) {
      if (Word(k, "ago")) {
        sign = -1;
        ++k;
      } else if (Word(k, "from") && Word(k + 1, "now")) {
        sign = 1;
        k += 2;
      } else if (Word(k, "later") || Word(k, "hence")) {
        sign = 1;
        ++k;
      } else {
        // An amount without a direction is no phrase. In "3 days" the 3 then stays unread and Run
        // refuses the text.
        return size_t{0};
      }
    }
    int64_t h = *halves * sign;
    using std::chrono::seconds;
    switch (*unit) {
      case Unit::kSecond:
        MORVIX_TRY(Shift(std::chrono::milliseconds(h * 500)));
        break;
      case Unit::kMinute:
        MORVIX_TRY(Shift(seconds(h * 30)));
        break;
      case Unit::kHour:
        MORVIX_TRY(Shift(seconds(h * 1800)));
        break;
      case Unit::kDay:
        // An odd count comes only from "half". Half a day moves the instant by 12 hours, while
        // whole days move the calendar date and keep the wall-clock time.
        if (h % 2 != 0) {
          MORVIX_TRY(Shift(std::chrono::hours(h * 12)));
        } else {
          ctx_.days += h / 2;
        }
        break;
      case Unit::kWeek:
        if (h % 2 != 0) {
          // Half a week is 84 hours, that is three and a half days.
          MORVIX_TRY(Shift(std::chrono::hours(h * 84)));
        } else {
          ctx_.days += h / 2 * 7;
        }
        break;
      case Unit::kMonth:
      case Unit::kYear:
        if (h % 2 != 0) return size_t{0};
        ctx_.months += (*unit == Unit::kYear ? 12 : 1) * h / 2;
        break;
    }
    return k - i;
  }

  // Reads "am", "pm", "a.m." or "p.m." at k; returns tokens used.
  size_t AmPm(size_t k, bool& pm) const {
    if (Word(k, "am") || Word(k, "pm")) {
      pm = Word(k, "pm");
      return 1;
    }
    if ((Word(k, "a") || Word(k, "p")) && Word(k + 1, ".") &&
        Word(k + 2, "m")) {
      pm = Word(k, "p");
      // The last "." is optional but is consumed when present: "p.m." uses four tokens, "p.m"
      // three.
      return Word(k + 3, ".") ? 4 : 3;
    }
    return 0;
  }

  // "5pm", "at 11 a.m.", "17:30", "5:30 pm".
  Result<size_t> Clock(size_t i) {
    size_t k = i;
    if (Word(k, "at")) ++k;
    if (!Num(k, 2)) return size_t{0};
    int hour = NumAt(k), minute = 0;
    ++k;
    bool has_minute = false;
    // Minutes need exactly two digits, so "5:3" is not read as a time.
    if (Word(k, ":") && Num(k + 1, 2) && toks_[k + 1].text.size() == 2) {
      minute = NumAt(k + 1);
      has_minute = true;
      k += 2;
    }
    bool pm = false;
    size_t ampm = AmPm(k, pm);
    // A bare number is not an hour. "at 5" returns 0 here, and Run then refuses the 5 unless
    // another phrase takes it.
    if (!has_minute && ampm == 0) return size_t{0};
    k += ampm;
    if (ampm > 0) {
      if (hour < 1 || hour > 12) return Fail("hour out of range");
      // The remainder turns 12 into 0 before the afternoon is added: 12 am is 0, 12 pm is 12 and 5
      // pm is 17.
      hour = hour % 12 + (pm ? 12 : 0);
    }
    if (hour > 23 || minute > 59) return Fail("time out of range");
    SetHour(hour);
    // Must follow SetHour, which clears the minute.
    ctx_.minute = minute;
    return k - i;
  }

  // "march 5", "5th of march", "march 5th, 2025".
  Result<size_t> MonthDate(size_t i) {
    size_t k = i;
    int day = 0, month = 0;
    std::optional<int> year;
    auto ordinal = [&] {
      if (Word(k, "st") || Word(k, "nd") || Word(k, "rd") || Word(k, "th")) ++k;
    };
    if (Num(k, 2)) {
      day = NumAt(k++);
      ordinal();
      if (Word(k, "of")) ++k;
      if (k >= toks_.size() || toks_[k].num) return size_t{0};
      month = MonthFromName(toks_[k].text);
      if (month == 0) return size_t{0};
      ++k;
    } else {
      if (k >= toks_.size() || toks_[k].num) return size_t{0};
      month = MonthFromName(toks_[k].text);
      // The month needs a day of one or two digits after it. "march 2025" is therefore no phrase,
      // and its unread number makes Run fail.
      if (month == 0 || !Num(k + 1, 2)) return size_t{0};
      ++k;
      day = NumAt(k++);
      ordinal();
    }
    // Marks the end of the day, so that a comma is given back when no four-digit year follows. In
    // "march 5, 10:30" the "10" is no year and is left for Clock.
    size_t save = k;
    if (Word(k, ",")) ++k;
    if (Num(k, 4) && toks_[k].text.size() == 4) {
      year = NumAt(k++);
    } else {
      k = save;
    }
    MORVIX_TRY(SetDate(year, month, day));
    return k - i;
  }

  // "15/03" and "15/03/2025", day first.
  Result<size_t> SlashDate(size_t i) {
    if (!(Num(i, 2) && Word(i + 1, "/") && Num(i + 2, 2))) return size_t{0};
    int day = NumAt(i), month = NumAt(i + 2);
    size_t k = i + 3;
    std::optional<int> year;
    if (Word(k, "/") && Num(k + 1, 4) &&
        (toks_[k + 1].text.size() == 4 || toks_[k + 1].text.size() == 2)) {
      int y = NumAt(k + 1);
      // Two digits always mean this century: "15/03/25" is 2025 and "15/03/99" is 2099.
      year = toks_[k + 1].text.size() == 2 ? 2000 + y : y;
      k += 2;
    }
    MORVIX_TRY(SetDate(year, month, day));
    return k - i;
  }

  // Checks only the plain limits, as the year may not be known yet. "february 30" passes here and
  // fails in ParseRelative once the full date is put together. A missing year leaves one named
  // earlier in place.
  Status SetDate(std::optional<int> year, int month, int day) {
    if (month < 1 || month > 12) return Fail("month out of range");
    if (day < 1 || day > 31) return Fail("day out of range");
    if (year) ctx_.year = *year;
    ctx_.month = month;
    ctx_.day = day;
    return {};
  }

  // Adds to the shift of the instant; a total beyond two centuries either
  // way fails before the sum can overflow.
  Status Shift(nanoseconds d) {
    constexpr nanoseconds kMax = std::chrono::hours(24 * 366 * 200);
    // The sum is compared by subtracting d from the limit, so nothing overflows. The limit is
    // 1756800 hours: "in 999999 hours" passes once, but a second one would make 1999998 and fails.
    if (d > kMax || d < -kMax ||
        (d > nanoseconds::zero() ? ctx_.duration > kMax - d
                                 : ctx_.duration < -kMax - d)) {
      return Fail("date out of range");
    }
    ctx_.duration += d;
    return {};
  }

  void SetHour(int hour) {
    ctx_.hour = hour;
    // Keeps the minutes of an earlier time from joining a later hour: "17:30" followed by
    // "midnight" gives 0:00, not 0:30.
    ctx_.minute.reset();
  }

  std::string_view text_;
  std::vector<Tok> toks_;
  const DateTime& now_;
  Context ctx_;
};

}  // namespace

Result<DateTime> ParseRelative(std::string_view text, const DateTime& now) {
  if (text.size() > 1024)
    return Fail(Errorf("no date phrase in {}", text.substr(0, 64)));
  Matcher matcher(text, now);
  Context ctx = MORVIX_TRY(matcher.Run());
  if (!ctx.matched) return Fail(Errorf("no date phrase in {}", text));
  // The limits are 10000 years, as 366-day years and as months. They are checked before any
  // calendar arithmetic so that it works on small numbers only.
  if (ctx.days > 3660000 || ctx.days < -3660000 || ctx.months > 120000 ||
      ctx.months < -120000) {
    return Fail("date out of range");
  }
  // Hours, minutes and seconds move the instant first; a phrase whose shift
  // alone leaves the years 1 to 9999 names no date.
  const LocalTime base = now.After(ctx.duration).Local();
  if (!DateInRange(base.Date())) return Fail("date out of range");
  nanoseconds tod = base.time_of_day;
  // Months go before days, and the order changes the result: 28 January 2023 plus one month and
  // four days is 4 March, while days first would give 1 March.
  date::year_month_day ymd(AddMonths(base.Date(), ctx.months) +
                           date::days(ctx.days));
  // Parts that were not named come from the moved date. In 2024, "march 5 next year" first moves
  // to 2025 and then takes month 3 and day 5, which gives 5 March 2025.
  if (ctx.year || ctx.month || ctx.day) {
    int y = ctx.year.value_or(static_cast<int>(ymd.year()));
    unsigned m = static_cast<unsigned>(ctx.month.value_or(
        static_cast<int>(static_cast<unsigned>(ymd.month()))));
    unsigned d = static_cast<unsigned>(
        ctx.day.value_or(static_cast<int>(static_cast<unsigned>(ymd.day()))));
    ymd = date::year_month_day{date::year(y), date::month(m), date::day(d)};
    // Catches days the month does not have, such as 29 February outside a leap year.
    if (!ymd.ok()) return Fail("day out of range");
  }
  if (!DateInRange(ymd)) return Fail("date out of range");
  // A named hour replaces the whole time of day, including seconds and fractions. Without one, the
  // time of the shifted instant stays, so "tomorrow" keeps the current time.
  if (ctx.hour) {
    tod = std::chrono::hours(*ctx.hour) +
          std::chrono::minutes(ctx.minute.value_or(0));
  } else if (ctx.minute) {
    tod = std::chrono::duration_cast<std::chrono::hours>(tod) +
          std::chrono::minutes(*ctx.minute);
  }
  return DateTime::FromLocal(LocalTime{date::local_days(ymd), tod},
                             now.GetZone());
}

}  // namespace morvix::dates
