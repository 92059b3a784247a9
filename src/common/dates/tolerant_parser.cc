#include "common/dates/tolerant_parser.h"

#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "common/dates/names.h"

namespace morvix::dates {
namespace {

enum class Kind { kNum, kWord, kPunct, kSpace };

struct TolerantTok {
  Kind kind;
  std::string text;  // words lower-cased
  std::string raw;   // as written
};

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::vector<TolerantTok>> TokenizeTolerant(std::string_view s) {
  std::vector<TolerantTok> out;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    size_t j = i;
    if (IsAsciiDigit(c)) {
      while (j < s.size() && IsAsciiDigit(s[j])) ++j;
      out.push_back({Kind::kNum, std::string(s.substr(i, j - i)),
                     std::string(s.substr(i, j - i))});
    } else if (IsAsciiLetter(c)) {
      while (j < s.size() && IsAsciiLetter(s[j])) ++j;
      std::string raw(s.substr(i, j - i)), lower = raw;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(ch));
      out.push_back({Kind::kWord, lower, raw});
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      while (j < s.size() &&
             (s[j] == ' ' || s[j] == '\t' || s[j] == '\n' || s[j] == '\r')) {
        ++j;
      }
      out.push_back({Kind::kSpace, " ", " "});
    } else if (std::string_view("-/.:,+()").find(c) != std::string_view::npos) {
      j = i + 1;
      out.push_back({Kind::kPunct, std::string(1, c), std::string(1, c)});
    } else {
      return std::nullopt;
    }
    i = j;
  }
  return out;
}

struct Abbreviation {
  std::string_view name;
  int offset_minutes;
};
constexpr std::array<Abbreviation, 28> kAbbreviations = {{
    {"utc", 0},    {"gmt", 0},    {"ut", 0},      {"z", 0},       {"est", -300},
    {"edt", -240}, {"cst", -360}, {"cdt", -300},  {"mst", -420},  {"mdt", -360},
    {"pst", -480}, {"pdt", -420}, {"akst", -540}, {"akdt", -480}, {"hst", -600},
    {"cet", 60},   {"cest", 120}, {"eet", 120},   {"eest", 180},  {"wet", 0},
    {"west", 60},  {"bst", 60},   {"msk", 180},   {"jst", 540},   {"kst", 540},
    {"aest", 600}, {"aedt", 660}, {"nzst", 720},
}};

struct Fields {
  int year = -1;
  int month = -1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int64_t nanos = 0;
  std::optional<Zone> zone;
};

int TwoDigitYear(int yy) { return yy < 69 ? 2000 + yy : 1900 + yy; }

int ToInt(std::string_view digits) {
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

class Reader {
 public:
  explicit Reader(const std::vector<TolerantTok>& toks) : toks_(toks) {}

  size_t pos = 0;

  const TolerantTok* At(size_t k = 0) const {
    return pos + k < toks_.size() ? &toks_[pos + k] : nullptr;
  }
  bool AtEnd() const { return pos >= toks_.size(); }
  bool Num(size_t k, size_t min_len, size_t max_len) const {
    const TolerantTok* t = At(k);
    return t && t->kind == Kind::kNum && t->text.size() >= min_len &&
           t->text.size() <= max_len;
  }
  bool Punct(size_t k, std::string_view chars) const {
    const TolerantTok* t = At(k);
    return t && t->kind == Kind::kPunct &&
           chars.find(t->text[0]) != std::string_view::npos;
  }
  bool Word(size_t k, std::string_view w) const {
    const TolerantTok* t = At(k);
    return t && t->kind == Kind::kWord && t->text == w;
  }
  int Month(size_t k) const {
    const TolerantTok* t = At(k);
    return t && t->kind == Kind::kWord ? MonthFromName(t->text) : 0;
  }
  bool Space(size_t k) const {
    const TolerantTok* t = At(k);
    return t && t->kind == Kind::kSpace;
  }
  void SkipSpace() {
    while (Space(0)) ++pos;
  }
  // Skips spaces and any of the punctuation in `chars`.
  void SkipFiller(std::string_view chars) {
    while (Space(0) || Punct(0, chars)) ++pos;
  }
  void SkipOrdinal() {
    if (Word(0, "st") || Word(0, "nd") || Word(0, "rd") || Word(0, "th")) ++pos;
  }

 private:
  const std::vector<TolerantTok>& toks_;
};

// Reads a year of two or four digits at the reader, when it is not the
// start of a time.
bool ReadYear(Reader& r, Fields& f) {
  if ((r.Num(0, 4, 4) || r.Num(0, 2, 2)) && !r.Punct(1, ":")) {
    int v = ToInt(r.At()->text);
    f.year = r.At()->text.size() == 2 ? TwoDigitYear(v) : v;
    ++r.pos;
    return true;
  }
  return false;
}

// The date part. Sets `year_later` when the year follows the time (as in
// "Mon Jan 2 15:04:05 2006").
bool ReadDate(Reader& r, Fields& f, const ParseOptions& options,
              bool& year_later) {
  // Compact digit forms.
  if (r.Num(0, 8, 8) || r.Num(0, 12, 12) || r.Num(0, 14, 14)) {
    const std::string& d = r.At()->text;
    f.year = ToInt(d.substr(0, 4));
    f.month = ToInt(d.substr(4, 2));
    f.day = ToInt(d.substr(6, 2));
    if (d.size() >= 12) {
      f.hour = ToInt(d.substr(8, 2));
      f.minute = ToInt(d.substr(10, 2));
    }
    if (d.size() == 14) f.second = ToInt(d.substr(12, 2));
    ++r.pos;
    return true;
  }
  // Year first: 2024-03-05, 2024/3/5, 2024.03.05, 2024-03, 2024-Mar-05.
  if (r.Num(0, 4, 4) && r.Punct(1, "-/.")) {
    char sep = r.At(1)->text[0];
    f.year = ToInt(r.At()->text);
    if (r.Num(2, 1, 2) || r.Month(2) != 0) {
      f.month = r.Month(2) != 0 ? r.Month(2) : ToInt(r.At(2)->text);
      bool two_digit_month = r.Num(2, 2, 2);
      if (r.Punct(3, std::string_view(&sep, 1)) && r.Num(4, 1, 2)) {
        f.day = ToInt(r.At(4)->text);
        r.pos += 5;
        return true;
      }
      if (sep != '.' && two_digit_month) {
        r.pos += 3;
        return true;
      }
    }
    return false;
  }
  // A bare year.
  if (r.Num(0, 4, 4) && r.At(1) == nullptr) {
    f.year = ToInt(r.At()->text);
    f.month = 1;
    ++r.pos;
    return true;
  }
  // Numeric with the year last: 03/05/2024, 3-5-24, 3.5.2024.
  if (r.Num(0, 1, 2) && r.Punct(1, "-/.") && r.Num(2, 1, 2) &&
      r.Punct(3, std::string_view(&r.At(1)->text[0], 1)) &&
      (r.Num(4, 4, 4) || r.Num(4, 2, 2))) {
    int a = ToInt(r.At()->text), b = ToInt(r.At(2)->text);
    f.month = options.day_first ? b : a;
    f.day = options.day_first ? a : b;
    int y = ToInt(r.At(4)->text);
    f.year = r.At(4)->text.size() == 2 ? TwoDigitYear(y) : y;
    r.pos += 5;
    return true;
  }
  // Day first with a month name: 5 March 2024, 05-Mar-2024, 05/Mar/2024,
  // 2nd of May 24.
  if (r.Num(0, 1, 2)) {
    size_t save = r.pos;
    f.day = ToInt(r.At()->text);
    ++r.pos;
    r.SkipOrdinal();
    r.SkipFiller("-/");
    if (r.Word(0, "of")) {
      ++r.pos;
      r.SkipSpace();
    }
    if (int m = r.Month(0); m != 0) {
      f.month = m;
      ++r.pos;
      r.SkipFiller("-/,.");
      if (ReadYear(r, f)) return true;
    }
    r.pos = save;
    return false;
  }
  // Month name first: March 5, 2024; Mar 5 2024; Mar/05/2024;
  // Jan 2 15:04:05 2006; March 2024.
  if (int m = r.Month(0); m != 0) {
    f.month = m;
    ++r.pos;
    r.SkipFiller(".-/");
    if (r.Num(0, 4, 4) && !r.Punct(1, ":")) {
      f.year = ToInt(r.At()->text);
      ++r.pos;
      return true;
    }
    if (!r.Num(0, 1, 2)) return false;
    f.day = ToInt(r.At()->text);
    ++r.pos;
    r.SkipOrdinal();
    size_t save = r.pos;
    r.SkipFiller(",-/");
    if (ReadYear(r, f)) return true;
    r.pos = save;
    year_later = true;
    return true;
  }
  return false;
}

bool ReadAmPm(Reader& r, Fields& f) {
  size_t save = r.pos;
  r.SkipSpace();
  bool pm;
  if (r.Word(0, "am") || r.Word(0, "pm")) {
    pm = r.Word(0, "pm");
    ++r.pos;
  } else if ((r.Word(0, "a") || r.Word(0, "p")) && r.Punct(1, ".") &&
             r.Word(2, "m")) {
    pm = r.Word(0, "p");
    r.pos += 3;
    if (r.Punct(0, ".")) ++r.pos;
  } else {
    r.pos = save;
    return true;
  }
  if (f.hour < 1 || f.hour > 12) return false;
  if (f.hour == 12) f.hour = 0;
  if (pm) f.hour += 12;
  return true;
}

// Reads a time when one starts at the reader; false on a malformed one.
bool ReadTime(Reader& r, Fields& f, bool& found) {
  found = false;
  if (!r.Num(0, 1, 2)) return true;
  bool am_pm_only = !r.Punct(1, ":");
  if (am_pm_only) {
    size_t k = r.Space(1) ? 2 : 1;
    if (!(r.Word(k, "am") || r.Word(k, "pm") ||
          ((r.Word(k, "a") || r.Word(k, "p")) && r.Punct(k + 1, ".")))) {
      return true;
    }
    f.hour = ToInt(r.At()->text);
    ++r.pos;
    found = true;
    return ReadAmPm(r, f);
  }
  if (!r.Num(2, 2, 2)) return false;
  found = true;
  f.hour = ToInt(r.At()->text);
  f.minute = ToInt(r.At(2)->text);
  r.pos += 3;
  if (r.Punct(0, ":") && r.Num(1, 2, 2)) {
    f.second = ToInt(r.At(1)->text);
    r.pos += 2;
    if (r.Punct(0, ".,") && r.Num(1, 1, 1000)) {
      std::string digits = r.At(1)->text.substr(0, 9);
      digits.resize(9, '0');
      f.nanos = std::stoll(digits);
      r.pos += 2;
    }
  }
  return ReadAmPm(r, f);
}

// Reads "+05:30", "-0800", "+05" as seconds east of UTC.
bool ReadOffset(Reader& r, int& seconds) {
  if (!r.Punct(0, "+-")) return false;
  int sign = r.At()->text == "-" ? -1 : 1;
  int hours, minutes = 0;
  size_t used;
  if (r.Num(1, 4, 4)) {
    hours = ToInt(r.At(1)->text.substr(0, 2));
    minutes = ToInt(r.At(1)->text.substr(2, 2));
    used = 2;
  } else if (r.Num(1, 1, 2) && r.Punct(2, ":") && r.Num(3, 2, 2)) {
    hours = ToInt(r.At(1)->text);
    minutes = ToInt(r.At(3)->text);
    used = 4;
  } else if (r.Num(1, 1, 2)) {
    hours = ToInt(r.At(1)->text);
    used = 2;
  } else {
    return false;
  }
  if (hours > 23 || minutes > 59) return false;
  seconds = sign * (hours * 3600 + minutes * 60);
  r.pos += used;
  return true;
}

Zone ZoneFor(int offset_seconds, std::string name) {
  if (offset_seconds == 0 && (name.empty() || name == "UTC")) {
    return Zone::Utc();
  }
  if (name == FormatOffset(offset_seconds)) name.clear();
  return Zone::Fixed(offset_seconds, std::move(name));
}

// An optional zone; false when something zone-like is malformed.
bool ReadZone(Reader& r, Fields& f) {
  size_t save = r.pos;
  r.SkipSpace();
  if (r.AtEnd()) {
    r.pos = save;
    return true;
  }
  int offset = 0;
  if (r.Punct(0, "+-")) {
    if (!ReadOffset(r, offset)) return false;
    // The abbreviation that may follow an offset: "UTC", "(CET)", "+0530".
    std::string name;
    size_t after = r.pos;
    r.SkipSpace();
    bool paren = r.Punct(0, "(");
    if (paren) ++r.pos;
    const TolerantTok* t = r.At();
    if (t && t->kind == Kind::kWord && t->text.size() >= 2 &&
        t->text.size() <= 5 && t->text != "am" && t->text != "pm") {
      name = t->raw;
      ++r.pos;
    } else if (!paren && r.Punct(0, "+-") && r.Num(1, 2, 4)) {
      name = r.At()->raw + r.At(1)->raw;
      r.pos += 2;
    } else {
      paren = false;
      r.pos = after;
    }
    if (paren) {
      if (!r.Punct(0, ")")) return false;
      ++r.pos;
    }
    f.zone = ZoneFor(offset, name);
    return true;
  }
  const TolerantTok* t = r.At();
  if (t == nullptr || t->kind != Kind::kWord) {
    r.pos = save;
    return true;
  }
  for (const Abbreviation& a : kAbbreviations) {
    if (t->text != a.name) continue;
    ++r.pos;
    offset = a.offset_minutes * 60;
    std::string name = t->text == "z" ? "UTC" : t->raw;
    if ((a.name == "utc" || a.name == "gmt") && r.Punct(0, "+-")) {
      if (!ReadOffset(r, offset)) return false;
      name.clear();
    }
    for (char& c : name) c = static_cast<char>(std::toupper(c));
    f.zone = offset == 0 ? Zone::Utc() : ZoneFor(offset, name);
    return true;
  }
  r.pos = save;
  return true;
}

Result<DateTime> Build(const Fields& f, const ParseOptions& options) {
  if (f.month < 1 || f.month > 12) return Fail("month out of range");
  if (f.year < 0 || f.year > 9999) return Fail("year out of range");
  date::year_month_day ymd{date::year(f.year),
                           date::month(static_cast<unsigned>(f.month)),
                           date::day(static_cast<unsigned>(f.day))};
  if (f.day < 1 || !ymd.ok()) return Fail("day out of range");
  if (!DateInRange(ymd)) return Fail("date out of range");
  if (f.hour > 23 || f.minute > 59 || f.second > 59) {
    return Fail("time out of range");
  }
  std::chrono::nanoseconds time_of_day =
      std::chrono::hours(f.hour) + std::chrono::minutes(f.minute) +
      std::chrono::seconds(f.second) + std::chrono::nanoseconds(f.nanos);
  return DateTime::FromLocal(LocalTime{date::local_days(ymd), time_of_day},
                             f.zone ? *f.zone : options.default_zone);
}

}  // namespace

Result<DateTime> ParseAny(std::string_view text, const ParseOptions& options) {
  auto fail = [&] { return Fail(Errorf("cannot read date from {}", text)); };
  if (text.size() > 256) return fail();
  std::optional<std::vector<TolerantTok>> toks = TokenizeTolerant(text);
  if (!toks) return fail();
  Reader r(*toks);
  Fields f;
  r.SkipSpace();
  // A leading weekday is skipped: "Tue, 05 Mar 2024", "Monday March 4".
  if (const TolerantTok* t = r.At(); t && t->kind == Kind::kWord &&
                             WeekdayFromName(t->text) >= 0 &&
                             MonthFromName(t->text) == 0) {
    ++r.pos;
    r.SkipFiller(",");
  }
  bool year_later = false;
  if (!ReadDate(r, f, options, year_later)) return fail();
  bool found = false;
  if (r.Word(0, "t")) {
    ++r.pos;
    if (!ReadTime(r, f, found) || !found) return fail();
  } else {
    size_t save = r.pos;
    r.SkipFiller(",");
    if (r.Word(0, "at")) {
      ++r.pos;
      r.SkipSpace();
    }
    if (!ReadTime(r, f, found)) return fail();
    if (!found) r.pos = save;
  }
  if (found && !ReadZone(r, f)) return fail();
  if (year_later) {
    r.SkipSpace();
    if (!r.Num(0, 4, 4)) return fail();
    f.year = ToInt(r.At()->text);
    ++r.pos;
  }
  r.SkipSpace();
  if (!r.AtEnd()) return fail();
  return Build(f, options);
}

}  // namespace morvix::dates
