/*
 * Turns values into text by switching on their kind, with lists and maps calling `DefaultText`
 * again for their elements. Map entries are first put in a fixed order by kind group and then by
 * value, so the text does not depend on how the map was built. Durations have two forms, one split
 * into units and one in plain seconds, and both work on a magnitude with the sign put in front.
 * They rely on the seconds and nanoseconds of a duration not having opposite signs.
 */
#include "service/cel/text_form.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "common/dates/date_time.h"
#include "formula/value.h"

namespace morvix::service::cel {
namespace {

// Fraction digits of `nanos` (0 to 999999999) scaled to `digits` places,
// without trailing zeros, after a "."; empty when they are all zero.
std::string Fraction(int64_t value, int digits) {
  // Without this return, stripping the zeros would leave a lone ".".
  if (value == 0) return "";
  // Padding keeps the leading zeros that give the digits their place: 5000000 at 9 digits becomes
  // "005000000" and then ".005". `value` must be below 10 to the power `digits`.
  std::string s = fmt::format("{:0{}}", value, digits);
  s.erase(s.find_last_not_of('0') + 1);
  return "." + s;
}

// Groups keys of mixed kinds: booleans first, then numbers of all three kinds together, then the
// rest.
int KeyRank(const Value& v) {
  switch (v.kind()) {
    case Kind::kBool:
      return 0;
    case Kind::kInt:
    case Kind::kUint:
    case Kind::kDouble:
      return 1;
    default:
      return 2;
  }
}

// The rank is compared first because `Compare` has no answer for, say, a boolean and a string.
// Keys it cannot order count as equal, and the stable sort then leaves them in entry order.
bool KeyLess(const Value& a, const Value& b) {
  int ra = KeyRank(a), rb = KeyRank(b);
  if (ra != rb) return ra < rb;
  auto c = Compare(a, b);
  return c && *c == std::partial_ordering::less;
}

}  // namespace

std::string FormatDurationText(const Duration& d) {
  bool negative = d.seconds < 0 || d.nanos < 0;
  // Negating in unsigned arithmetic is defined even for the lowest int64, whose positive
  // counterpart does not fit in int64.
  uint64_t secs = negative ? 0 - static_cast<uint64_t>(d.seconds)
                           : static_cast<uint64_t>(d.seconds);
  int64_t nanos = std::abs(static_cast<int64_t>(d.nanos));
  std::string out = negative ? "-" : "";
  // Below one second a single smaller unit is used: 1500000 ns gives 1 and a rest of 500000, hence
  // "1.5ms".
  if (secs == 0) {
    if (nanos == 0) return "0s";
    if (nanos < 1000) return out + std::to_string(nanos) + "ns";
    if (nanos < 1000000) {
      return out + std::to_string(nanos / 1000) + Fraction(nanos % 1000, 3) +
             "\u00b5s";
    }
    return out + std::to_string(nanos / 1000000) +
           Fraction(nanos % 1000000, 6) + "ms";
  }
  uint64_t hours = secs / 3600, minutes = secs / 60 % 60;
  if (hours > 0) out += std::to_string(hours) + "h";
  // Minutes also appear as zero once there are hours, so 3605 seconds read "1h0m5s".
  if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
  out += std::to_string(secs % 60) + Fraction(nanos, 9) + "s";
  return out;
}

// Never splits into larger units: 3723.5 seconds stay "3723.5s", where `FormatDurationText` gives
// "1h2m3.5s".
std::string FormatDurationSeconds(const Duration& d) {
  bool negative = d.seconds < 0 || d.nanos < 0;
  uint64_t secs = negative ? 0 - static_cast<uint64_t>(d.seconds)
                           : static_cast<uint64_t>(d.seconds);
  int64_t nanos = std::abs(static_cast<int64_t>(d.nanos));
  return (negative ? "-" : "") + std::to_string(secs) + Fraction(nanos, 9) +
         "s";
}

std::string FormatTimestamp(const Time& t) { return FormatRfc3339(t); }

std::string DefaultText(const Value& v) {
  switch (v.kind()) {
    case Kind::kNull:
      return "<nil>";
    case Kind::kBool:
      return v.bool_value() ? "true" : "false";
    case Kind::kInt:
      return std::to_string(v.int_value());
    case Kind::kUint:
      return std::to_string(v.uint_value());
    case Kind::kDouble:
      return formula::FormatDouble(v.double_value());
    case Kind::kString:
    case Kind::kError:
      return v.text();
    case Kind::kBytes: {
      std::string out = "[";
      for (size_t i = 0; i < v.text().size(); ++i) {
        if (i > 0) out += ' ';
        // Where plain char is signed, byte 255 would print as -1 without the cast.
        out += std::to_string(static_cast<unsigned char>(v.text()[i]));
      }
      return out + "]";
    }
    case Kind::kList: {
      std::string out = "[";
      const auto& items = v.items();
      for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ' ';
        out += DefaultText(items[i]);
      }
      return out + "]";
    }
    case Kind::kMap: {
      // Sorting pointers leaves the map's own entries in place and avoids copying them.
      std::vector<const MapValue::Entry*> entries;
      for (const auto& e : v.map().entries()) entries.push_back(&e);
      std::stable_sort(entries.begin(), entries.end(),
                       [](const MapValue::Entry* a, const MapValue::Entry* b) {
                         return KeyLess(a->key, b->key);
                       });
      std::string out = "map[";
      for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += ' ';
        out += DefaultText(entries[i]->key);
        out += ':';
        out += DefaultText(entries[i]->value);
      }
      return out + "]";
    }
    case Kind::kTimestamp: {
      Time t = v.timestamp();
      dates::Zone zone = t.OffsetSeconds() == 0
                             ? dates::Zone::Utc()
                             : dates::Zone::Fixed(t.OffsetSeconds());
      return dates::DateTime(t, zone).ToString();
    }
    case Kind::kDuration:
      return FormatDurationText(v.duration());
    case Kind::kType:
      return std::string(v.type_name());
    case Kind::kOpaque:
      return v.object()->Text();
  }
  return "";
}

}  // namespace morvix::service::cel
