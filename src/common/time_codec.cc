/*
 * Converts Time values to and from text, time points and Unix seconds. A Time keeps UTC seconds,
 * nanoseconds within the second and an offset that affects only how it is shown. Formatting adds
 * the offset to the seconds, splits the sum into civil fields and appends them; parsing reads
 * Fields through a Reader, and Build then checks their ranges and subtracts the offset. Parsed
 * times and time points both pass through Time::FromUnix, which brings the nanoseconds into 0 to
 * 999,999,999.
 */
#include "common/time_codec.h"

#include <date/date.h>
#include <time.h>

#include <limits>

namespace morvix {
namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kSecondsPerDay = 86'400;

// Rounds down where C++ division rounds towards zero: -1 / 86,400 is 0 with remainder -1, so the
// result becomes -1. Times before 1970 need this to land on the right day.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

struct Civil {
  int year;
  unsigned month, day, hour, minute, second;
};

Civil ToCivil(int64_t local_seconds) {
  const int64_t days = FloorDiv(local_seconds, kSecondsPerDay);
  // The floored day count keeps this within 0 to 86,399: for -1 second, days is -1 and sod is
  // 86,399, which is 23:59:59 on 1969-12-31.
  const int64_t sod = local_seconds - days * kSecondsPerDay;
  const date::year_month_day ymd{
      date::sys_days{date::days{static_cast<int>(days)}}};
  return Civil{
      static_cast<int>(ymd.year()),         static_cast<unsigned>(ymd.month()),
      static_cast<unsigned>(ymd.day()),     static_cast<unsigned>(sod / 3600),
      static_cast<unsigned>(sod / 60 % 60), static_cast<unsigned>(sod % 60)};
}

// The width counts digits without the sign, so -5 at width 4 gives -0005. A longer number is
// written in full.
void AppendDigits(std::string& out, int64_t value, int width) {
  char buf[24];
  int n = 0;
  // Negating as unsigned gives the right magnitude even for the smallest int64_t, whose signed
  // negation would overflow.
  uint64_t v = value < 0 ? 0 - static_cast<uint64_t>(value) : value;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (value < 0) out.push_back('-');
  for (int i = n; i < width; ++i) out.push_back('0');
  while (n > 0) out.push_back(buf[--n]);
}

// "2006-01-02" + sep + "15:04:05".
void AppendDateTime(std::string& out, const Civil& c, char sep) {
  AppendDigits(out, c.year, 4);
  out.push_back('-');
  AppendDigits(out, c.month, 2);
  out.push_back('-');
  AppendDigits(out, c.day, 2);
  out.push_back(sep);
  AppendDigits(out, c.hour, 2);
  out.push_back(':');
  AppendDigits(out, c.minute, 2);
  out.push_back(':');
  AppendDigits(out, c.second, 2);
}

// "." and up to nine digits without trailing zeros; nothing for zero.
void AppendTrimmedFraction(std::string& out, int32_t nanos) {
  // Zero has to leave here, as the loop below would never end on it.
  if (nanos == 0) return;
  int digits = 9;
  // Each zero dropped narrows the width too, so leading zeros survive: 5,000,000 becomes 5 with
  // width 3, written as .005.
  while (nanos % 10 == 0) {
    nanos /= 10;
    --digits;
  }
  out.push_back('.');
  AppendDigits(out, nanos, digits);
}

void AppendOffset(std::string& out, int offset, bool z_for_utc) {
  if (offset == 0 && z_for_utc) {
    out.push_back('Z');
    return;
  }
  out.push_back(offset < 0 ? '-' : '+');
  // Works on the magnitude, as the sign is already written: -19,800 gives 330 minutes, so -05:30.
  const int minutes = (offset < 0 ? -offset : offset) / 60;
  AppendDigits(out, minutes / 60, 2);
  out.push_back(':');
  AppendDigits(out, minutes % 60, 2);
}

// A cursor over a time text.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  bool AtEnd() const { return pos_ >= s_.size(); }
  char Peek() const { return AtEnd() ? '\0' : s_[pos_]; }
  bool Accept(char c) {
    // Peek gives '\0' at the end, so the AtEnd test keeps a '\0' argument from matching there.
    if (Peek() != c || AtEnd()) return false;
    ++pos_;
    return true;
  }
  // Exactly `n` decimal digits.
  bool Digits(int n, int* value) {
    // pos_ never passes the size, so the subtraction cannot wrap. On failure neither pos_ nor the
    // value changes.
    if (s_.size() - pos_ < static_cast<size_t>(n)) return false;
    int v = 0;
    for (int i = 0; i < n; ++i) {
      const char c = s_[pos_ + i];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    pos_ += n;
    *value = v;
    return true;
  }
  // One or more digits after '.' (or ','), of which the first nine count;
  // `max_digits` bounds how many are accepted.
  bool Fraction(int max_digits, int32_t* nanos) {
    int count = 0;
    int64_t v = 0;
    while (!AtEnd() && s_[pos_] >= '0' && s_[pos_] <= '9') {
      // Digits after the ninth are consumed but dropped, not rounded, which also keeps v below one
      // billion.
      if (count < 9) v = v * 10 + (s_[pos_] - '0');
      ++count;
      ++pos_;
    }
    if (count == 0 || count > max_digits) return false;
    // Scales a short fraction to nanoseconds: for .5, v is 5 and eight steps make it 500,000,000.
    for (int i = count; i < 9; ++i) v *= 10;
    *nanos = static_cast<int32_t>(v);
    return true;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

// The defaults stand for whatever a text leaves out, so a date alone means midnight UTC.
struct Fields {
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int32_t nanos = 0;
  int offset = 0;
};

bool ReadDate(Reader& r, Fields& f) {
  return r.Digits(4, &f.year) && r.Accept('-') && r.Digits(2, &f.month) &&
         r.Accept('-') && r.Digits(2, &f.day);
}

bool ReadOffset(Reader& r, Fields& f) {
  const char sign = r.Peek();
  if (sign != '+' && sign != '-') return false;
  r.Accept(sign);
  int hh = 0, mm = 0;
  if (!r.Digits(2, &hh) || !r.Accept(':') || !r.Digits(2, &mm)) return false;
  if (hh >= 24 || mm >= 60) return false;
  // For -05:30 this is (18,000 + 1,800) * -1 = -19,800.
  f.offset = (hh * 3600 + mm * 60) * (sign == '-' ? -1 : 1);
  return true;
}

Result<Time> Build(const Fields& f, std::string_view text) {
  const date::year_month_day ymd{date::year{f.year},
                                 date::month{static_cast<unsigned>(f.month)},
                                 date::day{static_cast<unsigned>(f.day)}};
  // ok() refuses dates such as February 30. A second of 60 is refused as well, so leap seconds do
  // not parse.
  if (!ymd.ok() || f.hour >= 24 || f.minute >= 60 || f.second >= 60) {
    return Fail(Errorf("time out of range: \"{}\"", text));
  }
  const int64_t days = date::sys_days{ymd}.time_since_epoch().count();
  const int64_t local =
      days * kSecondsPerDay + f.hour * 3600 + f.minute * 60 + f.second;
  // 01:00 at +02:00 is 3,600 - 7,200 = -3,600 seconds from that day's start in UTC, so 23:00 the
  // day before.
  return Time::FromUnix(local - f.offset, f.nanos, f.offset);
}

Error CannotParse(std::string_view text, std::string_view form) {
  return Errorf("cannot parse \"{}\" as {}", text, form);
}

}  // namespace

Time Time::FromUnix(int64_t seconds, int64_t nanos, int offset_seconds) {
  Time t;
  // Whole seconds in nanos carry over, downwards if negative: 0 seconds and -1 nanos become -1
  // second and 999,999,999 nanos.
  t.seconds_ = seconds + FloorDiv(nanos, kNanosPerSecond);
  t.nanos_ = static_cast<int32_t>(nanos - FloorDiv(nanos, kNanosPerSecond) *
                                              kNanosPerSecond);
  t.offset_ = offset_seconds;
  return t;
}

Time Time::FromTimePoint(TimePoint tp, int offset_seconds) {
  // The whole count goes in as nanoseconds, and FromUnix splits it into seconds and remainder.
  return FromUnix(0, tp.time_since_epoch().count(), offset_seconds);
}

Time Time::Now(const Clock& clock) { return FromTimePoint(clock.Now()); }

std::optional<TimePoint> Time::ToTimePoint() const {
  // One second below the limit, so that adding nanos_ to the product cannot overflow. Times beyond
  // it, about 292 years either side of 1970, give nullopt.
  constexpr int64_t kMax =
      std::numeric_limits<int64_t>::max() / kNanosPerSecond - 1;
  if (seconds_ > kMax || seconds_ < -kMax) return std::nullopt;
  return TimePoint{
      std::chrono::nanoseconds{seconds_ * kNanosPerSecond + nanos_}};
}

// The instant stays the same; only the offset it is shown with changes.
Time Time::WithOffset(int offset_seconds) const {
  Time t = *this;
  t.offset_ = offset_seconds;
  return t;
}

Time Time::Local() const { return WithOffset(LocalOffsetSeconds(seconds_)); }

// The offset in force at that instant, so daylight saving time counts. A time that cannot be
// converted gets 0, as UTC.
int LocalOffsetSeconds(int64_t unix_seconds) {
  const time_t ts = static_cast<time_t>(unix_seconds);
  struct tm tm;
  if (localtime_r(&ts, &tm) == nullptr) return 0;
  return static_cast<int>(tm.tm_gmtoff);
}

std::string FormatRfc3339(const Time& t) {
  std::string out;
  out.reserve(35);
  AppendDateTime(out, ToCivil(t.UnixSeconds() + t.OffsetSeconds()), 'T');
  AppendTrimmedFraction(out, t.Nanosecond());
  AppendOffset(out, t.OffsetSeconds(), /*z_for_utc=*/true);
  return out;
}

std::string FormatRfc3339Seconds(const Time& t) {
  // With no nanoseconds, the fraction is left out altogether.
  return FormatRfc3339(Time::FromUnix(t.UnixSeconds(), 0, t.OffsetSeconds()));
}

std::string FormatRfc3339Millis(const Time& t) {
  std::string out;
  out.reserve(29);
  AppendDateTime(out, ToCivil(t.UnixSeconds() + t.OffsetSeconds()), 'T');
  out.push_back('.');
  // Cuts rather than rounds: 1,999,999 nanoseconds give .001.
  AppendDigits(out, t.Nanosecond() / 1'000'000, 3);
  AppendOffset(out, t.OffsetSeconds(), /*z_for_utc=*/true);
  return out;
}

std::string FormatDbTime(const Time& t) {
  std::string out;
  out.reserve(35);
  AppendDateTime(out, ToCivil(t.UnixSeconds() + t.OffsetSeconds()), ' ');
  AppendTrimmedFraction(out, t.Nanosecond());
  // UTC is written as +00:00 here, not as Z.
  AppendOffset(out, t.OffsetSeconds(), /*z_for_utc=*/false);
  return out;
}

Result<Time> ParseRfc3339(std::string_view text) {
  Reader r(text);
  Fields f;
  if (!ReadDate(r, f) || !r.Accept('T') || !r.Digits(2, &f.hour) ||
      !r.Accept(':') || !r.Digits(2, &f.minute) || !r.Accept(':') ||
      !r.Digits(2, &f.second)) {
    return Fail(CannotParse(text, "RFC 3339 time"));
  }
  // Any number of fraction digits passes, though only nine count; a point without digits fails.
  if (r.Accept('.') && !r.Fraction(std::numeric_limits<int>::max(), &f.nanos)) {
    return Fail(CannotParse(text, "RFC 3339 time"));
  }
  if (!r.Accept('Z') && !ReadOffset(r, f)) {
    return Fail(CannotParse(text, "RFC 3339 time"));
  }
  if (!r.AtEnd()) return Fail(CannotParse(text, "RFC 3339 time"));
  return Build(f, text);
}

Result<Time> ParseDbTime(std::string_view text) {
  std::string_view s = text;
  // With the Z gone and no other offset read, the offset keeps its default of 0. Messages still
  // quote the whole text.
  if (!s.empty() && s.back() == 'Z') s.remove_suffix(1);
  Reader r(s);
  Fields f;
  if (!ReadDate(r, f)) return Fail(CannotParse(text, "time"));
  if (!r.AtEnd()) {
    if (!r.Accept(' ') && !r.Accept('T'))
      return Fail(CannotParse(text, "time"));
    if (!r.Digits(2, &f.hour) || !r.Accept(':') || !r.Digits(2, &f.minute)) {
      return Fail(CannotParse(text, "time"));
    }
    // Seconds are optional, and a fraction is looked for only after them. Unlike in ParseRfc3339,
    // it may start with a comma, and more than nine digits fail.
    if (r.Accept(':')) {
      if (!r.Digits(2, &f.second)) return Fail(CannotParse(text, "time"));
      if ((r.Accept('.') || r.Accept(',')) && !r.Fraction(9, &f.nanos)) {
        return Fail(CannotParse(text, "time"));
      }
    }
    // A time without an offset is taken as UTC.
    if (!r.AtEnd() && !ReadOffset(r, f)) return Fail(CannotParse(text, "time"));
    if (!r.AtEnd()) return Fail(CannotParse(text, "time"));
  }
  return Build(f, text);
}

}  // namespace morvix
