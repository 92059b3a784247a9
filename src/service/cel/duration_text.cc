/*
 * Parses a duration text into seconds and nanoseconds. Each round of the loop takes one number
 * with its unit off the front and adds it to a 128-bit count of nanoseconds, which is split only
 * at the end. For example, "1h30m" adds 3600 and 1800 seconds, giving 5400 seconds and 0
 * nanoseconds.
 */
#include "service/cel/duration_text.h"

namespace morvix::service::cel {
namespace {

constexpr __int128 kNanosPerSecond = 1000000000;
// More digits than this in one number cannot stay within the range.
constexpr size_t kMaxDigits = 24;

struct Unit {
  std::string_view name;
  __int128 nanos;
};

// The micro sign (U+00B5) and the Greek letter mu (U+03BC) look alike but differ in bytes, so both
// are listed.
constexpr Unit kUnits[] = {
    {"ns", 1},
    {"us", 1000},
    {"\u00b5s", 1000},
    {"\u03bcs", 1000},
    {"ms", 1000000},
    {"s", kNanosPerSecond},
    {"m", 60 * kNanosPerSecond},
    {"h", 3600 * kNanosPerSecond},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Result<Duration> ParseDurationText(std::string_view text) {
  auto invalid = [&] { return Fail("invalid duration: " + std::string(text)); };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Zero is the one number accepted without a unit, with or without a sign.
  if (s == "0") return Duration{};
  if (s.empty()) return invalid();
  __int128 total = 0;
  const __int128 limit = __int128{Duration::kMaxSeconds + 1} * kNanosPerSecond;
  while (!s.empty()) {
    size_t i = 0;
    while (i < s.size() && IsDigit(s[i])) ++i;
    std::string_view whole = s.substr(0, i);
    std::string_view frac;
    if (i < s.size() && s[i] == '.') {
      size_t j = i + 1;
      while (j < s.size() && IsDigit(s[j])) ++j;
      frac = s.substr(i + 1, j - i - 1);
      i = j;
    }
    if (whole.empty() && frac.empty()) return invalid();
    // Bounds the value before it is built: 24 digits times the nanoseconds of an hour stay below
    // 3.6e36, which fits in 128 bits.
    if (whole.size() > kMaxDigits) return Fail("duration out of range");
    // The unit runs to the next digit or dot, so "ms" is matched whole and never as "m".
    size_t u = i;
    while (u < s.size() && !IsDigit(s[u]) && s[u] != '.') ++u;
    std::string_view unit_name = s.substr(i, u - i);
    const Unit* unit = nullptr;
    for (const Unit& candidate : kUnits) {
      if (candidate.name == unit_name) unit = &candidate;
    }
    if (unit == nullptr) return invalid();
    __int128 w = 0;
    for (char c : whole) w = w * 10 + (c - '0');
    __int128 part = w * unit->nanos;
    __int128 scale = 1;
    __int128 f = 0;
    for (char c : frac.substr(0, 18)) {
      f = f * 10 + (c - '0');
      scale *= 10;
    }
    // For "1.5s", f is 5 and scale 10, which adds 500000000. The division truncates, so "0.5ns"
    // adds 0.
    part += f * unit->nanos / scale;
    total += part;
    if (total >= limit) return Fail("duration out of range");
    s.remove_prefix(u);
  }
  if (negative) total = -total;
  // Division truncates toward zero, so both parts carry the same sign: "-1.5s" gives -1 and
  // -500000000.
  return Duration::Make(static_cast<int64_t>(total / kNanosPerSecond),
                        static_cast<int64_t>(total % kNanosPerSecond));
}

}  // namespace morvix::service::cel
