#include "common/dates/tolerant_parser.h"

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
    } else if (std::string_view("-/.:,+()'").find(c) !=
               std::string_view::npos) {
      j = i + 1;
      out.push_back({Kind::kPunct, std::string(1, c), std::string(1, c)});
    } else {
      return std::nullopt;
    }
    i = j;
  }
  return out;
}

struct Fields {
  int year = -1;
  int month = -1;
  int day = 1;
  bool has_day = false;  // the day was written, not taken as the first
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
  // The text as written from token `from` up to the reader.
  std::string RawSince(size_t from) const {
    std::string out;
    for (size_t k = from; k < pos && k < toks_.size(); ++k) out += toks_[k].raw;
    return out;
  }
  void SkipOrdinal() {
    if (Word(0, "st") || Word(0, "nd") || Word(0, "rd") || Word(0, "th")) ++pos;
  }

 private:
  const std::vector<TolerantTok>& toks_;
};

// Reads a year of two or four digits at the reader, when it is not the
// start of a time; a two-digit year may follow an apostrophe ("'70").
bool ReadYear(Reader& r, Fields& f) {
  if (r.Punct(0, "'")) {
    if (!r.Num(1, 2, 2)) return false;
    f.year = TwoDigitYear(ToInt(r.At(1)->text));
    r.pos += 2;
    return true;
  }
  if ((r.Num(0, 4, 4) || r.Num(0, 2, 2)) && !r.Punct(1, ":")) {
    int v = ToInt(r.At()->text);
    f.year = r.At()->text.size() == 2 ? TwoDigitYear(v) : v;
    ++r.pos;
    return true;
  }
  return false;
}

// The six-digit date "yymmdd" before a time ("171113 14:14:20"), read only
// when the text cannot be a month-first "mmddyy" (or, day first, "ddmmyy")
// date as well.
bool ReadSixDigitDate(Reader& r, Fields& f, const ParseOptions& options) {
  if (!r.Num(0, 6, 6) || !r.Space(1) || !r.Num(2, 1, 2) || !r.Punct(3, ":")) {
    return false;
  }
  const std::string& d = r.At()->text;
  const int a = ToInt(d.substr(0, 2)), b = ToInt(d.substr(2, 2)),
            c = ToInt(d.substr(4, 2));
  const int month = options.day_first ? b : a, day = options.day_first ? a : b;
  const date::year_month_day other{date::year(TwoDigitYear(c)),
                                   date::month(static_cast<unsigned>(month)),
                                   date::day(static_cast<unsigned>(day))};
  if (other.ok()) return false;
  f.year = TwoDigitYear(a);
  f.month = b;
  f.day = c;
  f.has_day = true;
  ++r.pos;
  return true;
}

// The date part. Sets `year_later` when the year follows the time (as in
// "Mon Jan 2 15:04:05 2006"), and `time_next` when a time must follow at
// once (the date's ":" is read).
bool ReadDate(Reader& r, Fields& f, const ParseOptions& options,
              bool& year_later, bool& time_next) {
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
    f.has_day = true;
    ++r.pos;
    return true;
  }
  if (ReadSixDigitDate(r, f, options)) return true;
  // Year first: 2024-03-05, 2024/3/5, 2024.03.05, 2024-03, 2024-Mar-05;
  // year and month alone also as "2024.05" when nothing follows.
  if (r.Num(0, 4, 4) && r.Punct(1, "-/.")) {
    char sep = r.At(1)->text[0];
    f.year = ToInt(r.At()->text);
    if (r.Num(2, 1, 2) || r.Month(2) != 0) {
      f.month = r.Month(2) != 0 ? r.Month(2) : ToInt(r.At(2)->text);
      bool two_digit_month = r.Num(2, 2, 2);
      if (r.Punct(3, std::string_view(&sep, 1)) && r.Num(4, 1, 2)) {
        f.day = ToInt(r.At(4)->text);
        f.has_day = true;
        r.pos += 5;
        return true;
      }
      if (two_digit_month && (sep != '.' || r.At(3) == nullptr)) {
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
    f.has_day = true;
    r.pos += 5;
    return true;
  }
  // Day first with a month name: 5 March 2024, 05-Mar-2024, 05/Mar/2024,
  // 2nd of May 24, and the common log form 06/May/2008:08:11:17.
  if (r.Num(0, 1, 2)) {
    size_t save = r.pos;
    f.day = ToInt(r.At()->text);
    f.has_day = true;
    if (r.Punct(1, "/") && r.Month(2) != 0 && r.Punct(3, "/") &&
        r.Num(4, 4, 4) && r.Punct(5, ":") && r.Num(6, 1, 2)) {
      f.month = r.Month(2);
      f.year = ToInt(r.At(4)->text);
      r.pos += 6;
      time_next = true;
      return true;
    }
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
    f.has_day = true;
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
  if (!r.Num(2, 1, 2)) return false;
  found = true;
  f.hour = ToInt(r.At()->text);
  f.minute = ToInt(r.At(2)->text);
  r.pos += 3;
  if (r.Punct(0, ":") && r.Num(1, 1, 2)) {
    f.second = ToInt(r.At(1)->text);
    r.pos += 2;
    // A fraction after "." or ",", or milliseconds after a colon.
    if ((r.Punct(0, ".,") && r.Num(1, 1, 1000)) ||
        (r.Punct(0, ":") && r.Num(1, 3, 3))) {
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

// Whether the token can name a zone after an offset ("UTC", "CEST").
bool IsZoneName(const TolerantTok* t) {
  return t && t->kind == Kind::kWord && t->text.size() >= 2 &&
         t->text.size() <= 5 && t->text != "am" && t->text != "pm";
}

// The comment in brackets that may follow a zone: a name of one or more
// words ("(CEST)", "(GMT Daylight Time)"), or the offset again, alone or
// after UTC or GMT ("(GMT+08:00)"), which must agree. A one-word name
// names the zone when nothing else did.
bool ReadZoneComment(Reader& r, int offset, std::string& name) {
  size_t after = r.pos;
  r.SkipSpace();
  if (!r.Punct(0, "(")) {
    r.pos = after;
    return true;
  }
  ++r.pos;
  if ((r.Word(0, "utc") || r.Word(0, "gmt")) && r.Punct(1, "+-")) ++r.pos;
  if (r.Punct(0, "+-")) {
    int again;
    if (!ReadOffset(r, again) || again != offset) return false;
  } else {
    const TolerantTok* first = r.At();
    int words = 0;
    while (r.At() && r.At()->kind == Kind::kWord) {
      ++words;
      ++r.pos;
      if (!r.Space(0) || !r.At(1) || r.At(1)->kind != Kind::kWord) break;
      ++r.pos;
    }
    if (words == 0) return false;
    if (words == 1 && name.empty() && IsZoneName(first)) name = first->raw;
  }
  if (!r.Punct(0, ")")) return false;
  ++r.pos;
  return true;
}

// An optional zone; false when something zone-like is malformed. An
// offset joined to an abbreviation ("CEST+0200", "PST-08") is the offset
// that counts.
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
    // The abbreviation that may follow an offset: "UTC", or the offset
    // again as zones without a name write it ("+0300 +03").
    std::string name;
    size_t after = r.pos;
    r.SkipSpace();
    if (IsZoneName(r.At())) {
      name = r.At()->raw;
      ++r.pos;
    } else if (r.Punct(0, "+-") && r.Num(1, 2, 4)) {
      size_t from = r.pos;
      int again;
      if (!ReadOffset(r, again) || again != offset) return false;
      name = r.RawSince(from);
    } else {
      r.pos = after;
    }
    if (!ReadZoneComment(r, offset, name)) return false;
    f.zone = ZoneFor(offset, name);
    return true;
  }
  const TolerantTok* t = r.At();
  if (t == nullptr || t->kind != Kind::kWord) {
    r.pos = save;
    return true;
  }
  if (std::optional<int> minutes = ZoneAbbreviationOffset(t->text)) {
    ++r.pos;
    offset = *minutes * 60;
    std::string name = t->text == "z" ? "UTC" : t->raw;
    if (r.Punct(0, "+-")) {
      int joined;
      if (!ReadOffset(r, joined)) return false;
      if (joined != offset) name.clear();
      offset = joined;
    }
    for (char& c : name) c = static_cast<char>(std::toupper(c));
    if (!ReadZoneComment(r, offset, name)) return false;
    f.zone = offset == 0 ? Zone::Utc() : ZoneFor(offset, name);
    return true;
  }
  r.pos = save;
  return true;
}

// An offset joined to a date without a time ("2020-07-20+08:00"); it must
// give minutes, so that nothing else reads as one.
bool ReadDateOffset(Reader& r, Fields& f) {
  if (!f.has_day || !r.Punct(0, "+-") ||
      !(r.Num(1, 4, 4) || (r.Num(1, 1, 2) && r.Punct(2, ":")))) {
    return true;
  }
  int offset;
  if (!ReadOffset(r, offset)) return false;
  f.zone = ZoneFor(offset, "");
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
  bool year_later = false, time_next = false;
  if (!ReadDate(r, f, options, year_later, time_next)) return fail();
  bool found = false;
  if (r.Word(0, "t") || time_next) {
    if (!time_next) ++r.pos;
    if (!ReadTime(r, f, found) || !found) return fail();
  } else {
    size_t save = r.pos;
    r.SkipFiller(",");
    if (r.Word(0, "at")) {
      ++r.pos;
      r.SkipSpace();
    }
    if (!ReadTime(r, f, found)) return fail();
    if (!found) {
      r.pos = save;
      if (!ReadDateOffset(r, f)) return fail();
    }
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
