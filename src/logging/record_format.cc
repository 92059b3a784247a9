/*
 * Renders a record's time, level, message and key/value list as one line of JSON or of key=value
 * text. Both record functions write their fixed fields first, then let ForEachPair pair up the
 * arguments and pass each pair to the value writer of their form. The JSON writer keeps numbers
 * and nested values as JSON, while the text writer prints them flat and quotes where a reader
 * could not tell where a value ends. The functions share no mutable state; they append to a string
 * owned by the caller.
 */
#include "logging/record_format.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "common/json_writer.h"
#include "common/number_format.h"
#include "common/utf8.h"

namespace morvix::logging {
namespace {

using nlohmann::json;

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kBadKey = "!BADKEY";

template <typename T>
void AppendInteger(std::string& out, T v) {
  // The longest 64-bit integers take 20 characters, sign included, so the conversion cannot run
  // out of room.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof(buf), v);
  out.append(buf, static_cast<size_t>(res.ptr - buf));
}

// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool IsPrintable(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  const uint32_t mask = U_GET_GC_MASK(static_cast<UChar32>(r));
  return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK |
                  U_GC_S_MASK)) != 0;
}

// Walks key/value pairs the way the logging calls define them.
template <typename Fn>
void ForEachPair(std::span<const LogValue> args, Fn&& fn) {
  size_t i = 0;
  while (i < args.size()) {
    const LogValue& item = args[i];
    // A text counts as a key only if something follows it. The list "a", 1, 2, "b" gives a=1, then
    // 2 and "b" each under the bad key.
    if (item.kind() == LogValue::Kind::kString && i + 1 < args.size()) {
      const LogValue& value = args[i + 1];
      i += 2;
      // A pair with an empty key and no value is no attribute at all.
      if (item.AsString().empty() && value.kind() == LogValue::Kind::kNull)
        continue;
      fn(item.AsString(), value);
    } else {
      // Only the bad item is consumed, so pairing recovers at once: 5, "a", 1 still yields a=1
      // after the bad 5.
      ++i;
      fn(kBadKey, item);
    }
  }
}

// The generic printed form of a JSON value: maps as "map[k:v k:v]", lists as
// "[a b]", texts bare, null as "<nil>".
void AppendPrinted(std::string& out, const json& root) {
  // An open map or list and its next child. Keeping these on a vector instead of recursing means
  // deep nesting does not use up the call stack.
  struct Frame {
    const json* container;
    json::const_iterator it;
  };
  std::vector<Frame> stack;
  // Writes a scalar whole, but for a map or list only the opening; the loop below writes its
  // children and the closing bracket.
  auto start_value = [&](const json& v) {
    switch (v.type()) {
      case json::value_t::object:
        out.append("map[");
        stack.push_back({&v, v.cbegin()});
        break;
      case json::value_t::array:
        out.push_back('[');
        stack.push_back({&v, v.cbegin()});
        break;
      case json::value_t::string:
        out.append(v.get_ref<const std::string&>());
        break;
      case json::value_t::boolean:
        out.append(v.get<bool>() ? "true" : "false");
        break;
      case json::value_t::number_integer:
        AppendInteger(out, v.get<int64_t>());
        break;
      case json::value_t::number_unsigned:
        AppendInteger(out, v.get<uint64_t>());
        break;
      case json::value_t::number_float:
        out.append(FormatFloat(v.get<double>()));
        break;
      case json::value_t::binary: {
        out.push_back('[');
        const auto& bytes = v.get_binary();
        for (size_t i = 0; i < bytes.size(); ++i) {
          if (i > 0) out.push_back(' ');
          AppendInteger(out, static_cast<unsigned>(bytes[i]));
        }
        out.push_back(']');
        break;
      }
      case json::value_t::null:
      case json::value_t::discarded:
        out.append("<nil>");
        break;
    }
  };
  start_value(root);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.it == top.container->cend()) {
      stack.pop_back();
      // One bracket closes both kinds, since a map opens with "map[". So {"a":[1,2]} comes out as
      // "map[a:[1 2]]".
      out.push_back(']');
      continue;
    }
    if (top.it != top.container->cbegin()) out.push_back(' ');
    if (top.container->is_object()) {
      out.append(top.it.key());
      out.push_back(':');
    }
    const json& child = *top.it;
    // The iterator must move on before start_value, which may push a frame and reallocate the
    // vector that `top` points into.
    ++top.it;
    start_value(child);  // may grow the stack: `top` is stale now
  }
}

void AppendJsonValue(std::string& out, const LogValue& v) {
  auto append_error = [&](const ::morvix::Error& err) {
    AppendJsonString(out, "!ERROR:" + err.Text());
  };
  switch (v.kind()) {
    case LogValue::Kind::kNull:
      out.append("null");
      return;
    case LogValue::Kind::kBool:
      out.append(v.AsBool() ? "true" : "false");
      return;
    case LogValue::Kind::kInt:
    // A duration is a plain count of nanoseconds here, so 1.5 ms is written as 1500000; only the
    // text form adds units.
    case LogValue::Kind::kDuration:
      AppendInteger(out, v.AsInt());
      return;
    case LogValue::Kind::kUint:
      AppendInteger(out, v.AsUint());
      return;
    case LogValue::Kind::kDouble: {
      // The number is built aside so that a failed conversion leaves no partial text in the
      // record; an "!ERROR:" string takes its place and the line stays valid JSON.
      std::string number;
      if (auto st = AppendJsonDouble(number, v.AsDouble()); !st) {
        append_error(st.error());
      } else {
        out.append(number);
      }
      return;
    }
    case LogValue::Kind::kString:
      AppendJsonString(out, v.AsString());
      return;
    case LogValue::Kind::kError:
      AppendJsonString(out, v.AsError().Text());
      return;
    case LogValue::Kind::kJson: {
      std::string text;
      if (auto st = AppendJson(text, v.AsJson()); !st) {
        append_error(st.error());
      } else {
        out.append(text);
      }
      return;
    }
    case LogValue::Kind::kTime:
      AppendJsonString(out, FormatRfc3339(v.AsTime()));
      return;
  }
}

void AppendTextString(std::string& out, std::string_view s) {
  if (NeedsQuoting(s)) {
    out.append(Quote(s));
  } else {
    out.append(s);
  }
}

void AppendTextValue(std::string& out, const LogValue& v) {
  switch (v.kind()) {
    case LogValue::Kind::kNull:
      out.append("<nil>");
      return;
    case LogValue::Kind::kBool:
      out.append(v.AsBool() ? "true" : "false");
      return;
    case LogValue::Kind::kInt:
      AppendInteger(out, v.AsInt());
      return;
    case LogValue::Kind::kUint:
      AppendInteger(out, v.AsUint());
      return;
    case LogValue::Kind::kDouble:
      out.append(FormatFloat(v.AsDouble()));
      return;
    case LogValue::Kind::kDuration:
      out.append(FormatDuration(v.AsInt()));
      return;
    case LogValue::Kind::kString:
      AppendTextString(out, v.AsString());
      return;
    case LogValue::Kind::kError:
      AppendTextString(out, v.AsError().Text());
      return;
    case LogValue::Kind::kJson: {
      // Printed aside first because quoting depends on the whole text: "map[a:1 b:2]" holds a
      // blank and so gets quotes.
      std::string printed;
      AppendPrinted(printed, v.AsJson());
      AppendTextString(out, printed);
      return;
    }
    case LogValue::Kind::kTime:
      // Needs no quoting check, as an RFC 3339 time holds no blank, '=' or quote.
      out.append(FormatRfc3339Millis(v.AsTime()));
      return;
  }
}

// Writes the fraction of v / 10^prec (".125"), without trailing zeros and
// without the point when it is zero, and returns v / 10^prec.
uint64_t AppendFraction(std::string& out, uint64_t v, int prec) {
  // Digits come out lowest first and are written back in reverse. `prec` must not exceed the 16
  // places here; the callers pass at most 9.
  char digits[16];
  int n = 0;
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    const int digit = static_cast<int>(v % 10);
    // Once a non-zero digit is seen, later zeros count: 1050 with prec 3 drops the last 0, keeps 5
    // and 0, writes ".05" and returns 1.
    print = print || digit != 0;
    if (print) digits[n++] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (n > 0) {
    out.push_back('.');
    while (n > 0) out.push_back(digits[--n]);
  }
  return v;
}

}  // namespace

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::kDebug:
      return "DEBUG";
    case Level::kInfo:
      return "INFO";
    case Level::kWarn:
      return "WARN";
    case Level::kError:
      return "ERROR";
  }
  // Reached when a Level was cast from a number other than the four named ones.
  return "INFO";
}

std::string FormatJsonRecord(const Time& time, Level level,
                             std::string_view msg,
                             std::span<const LogValue> args) {
  std::string out;
  out.reserve(96 + msg.size() + args.size() * 24);
  out.append("{\"time\":");
  AppendJsonString(out, FormatRfc3339(time));
  out.append(",\"level\":\"");
  out.append(LevelName(level));
  out.append("\",\"msg\":");
  AppendJsonString(out, msg);
  ForEachPair(args, [&](std::string_view key, const LogValue& value) {
    out.push_back(',');
    AppendJsonString(out, key);
    out.push_back(':');
    AppendJsonValue(out, value);
  });
  out.append("}\n");
  return out;
}

std::string FormatTextRecord(const Time& time, Level level,
                             std::string_view msg,
                             std::span<const LogValue> args) {
  std::string out;
  out.reserve(80 + msg.size() + args.size() * 24);
  out.append("time=");
  out.append(FormatRfc3339Millis(time));
  out.append(" level=");
  out.append(LevelName(level));
  out.append(" msg=");
  AppendTextString(out, msg);
  ForEachPair(args, [&](std::string_view key, const LogValue& value) {
    out.push_back(' ');
    AppendTextString(out, key);
    out.push_back('=');
    AppendTextValue(out, value);
  });
  out.push_back('\n');
  return out;
}

bool NeedsQuoting(std::string_view s) {
  if (s.empty()) return true;
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      // The first comparison covers the blank and the control characters below it. A backslash
      // alone does not call for quotes.
      if (b <= ' ' || b == '=' || b == '"') return true;
      ++i;
      continue;
    }
    const DecodedRune r = DecodeRune(s, i);
    // A genuine U+FFFD in the text also decodes to the replacement character, so it forces quotes
    // just as a bad byte does.
    if (r.rune == kReplacementChar || IsUnicodeSpace(r.rune) ||
        !IsPrintable(r.rune)) {
      return true;
    }
    i += r.size;
  }
  return false;
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    const DecodedRune r = DecodeRune(s, i);
    // The size tells a bad byte from a real U+FFFD, which takes three bytes in UTF-8 and is copied
    // as it stands below.
    if (r.size == 1 && r.rune == kReplacementChar) {
      const auto b = static_cast<unsigned char>(s[i]);
      out.append("\\x");
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
      ++i;
      continue;
    }
    const char32_t c = r.rune;
    // Must come before the printable test, which both characters would pass and so go out
    // unescaped.
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (IsPrintable(c)) {
      out.append(s.substr(i, r.size));
    } else {
      switch (c) {
        case '\a':
          out.append("\\a");
          break;
        case '\b':
          out.append("\\b");
          break;
        case '\f':
          out.append("\\f");
          break;
        case '\n':
          out.append("\\n");
          break;
        case '\r':
          out.append("\\r");
          break;
        case '\t':
          out.append("\\t");
          break;
        case '\v':
          out.append("\\v");
          break;
        default:
          // Values here are at most 0x7F, so two hex digits are enough and both table lookups stay
          // in range.
          if (c < ' ' || c == 0x7F) {
            out.append("\\x");
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
          } else {
            const bool wide = c >= 0x10000;
            out.append(wide ? "\\U" : "\\u");
            // Takes four bits at a time from the top: eight digits above U+FFFF, otherwise four.
            // U+2028 uses shifts 12, 8, 4 and 0 and gives 2, 0, 2, 8.
            for (int shift = wide ? 28 : 12; shift >= 0; shift -= 4) {
              out.push_back(kHex[(c >> shift) & 0xF]);
            }
          }
      }
    }
    i += r.size;
  }
  out.push_back('"');
  return out;
}

std::string FormatFloat(double v) {
  // NaN and infinities must leave early, because their to_chars text has no 'e' for the search
  // below to find.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  // The scientific form is written only to learn the decimal exponent. 123456 becomes
  // "1.23456e+05", so its exponent 5 selects the fixed form, while 1000000 has exponent 6 and
  // selects the exponent form.
  const auto res =
      std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::scientific);
  const char* e =
      static_cast<const char*>(std::memchr(buf, 'e', res.ptr - buf));
  int exponent = 0;
  // from_chars accepts a minus sign but not a plus, so the plus is skipped by hand.
  std::from_chars(e[1] == '+' ? e + 2 : e + 1, res.ptr, exponent);
  if (exponent < -4 || exponent >= 6) return FormatShortestExponent(v, 2);
  return FormatShortestFixed(v);
}

std::string FormatDuration(int64_t nanos) {
  if (nanos == 0) return "0s";
  std::string out;
  if (nanos < 0) out.push_back('-');
  // Negating as unsigned also covers the lowest int64_t, whose positive value does not fit in the
  // signed type.
  uint64_t u = nanos < 0 ? 0 - static_cast<uint64_t>(nanos)
                         : static_cast<uint64_t>(nanos);
  constexpr uint64_t kSecond = 1'000'000'000;
  if (u < kSecond) {
    // Below a second: one unit with a fraction.
    int prec = 0;
    std::string_view unit = "ns";
    if (u >= 1'000'000) {
      prec = 6;
      unit = "ms";
    } else if (u >= 1'000) {
      prec = 3;
      unit = "\u00B5s";
    }
    std::string fraction;
    // With 250000 ns, prec is 3, the fraction is zero and stays empty, and the whole part 250
    // gives "250µs".
    const uint64_t whole = AppendFraction(fraction, u, prec);
    AppendInteger(out, whole);
    out.append(fraction);
    out.append(unit);
    return out;
  }
  std::string fraction;
  // Splits off nine decimal places. 3723500000000 ns leaves ".5" and 3723 seconds, which become 1
  // hour, 2 minutes and 3 seconds: "1h2m3.5s".
  uint64_t secs = AppendFraction(fraction, u, 9);
  const uint64_t hours = secs / 3600;
  const uint64_t minutes = secs / 60 % 60;
  secs %= 60;
  if (hours > 0) {
    AppendInteger(out, hours);
    out.push_back('h');
  }
  // Zero minutes are still written after hours, so exactly one hour reads "1h0m0s".
  if (hours > 0 || minutes > 0) {
    AppendInteger(out, minutes);
    out.push_back('m');
  }
  AppendInteger(out, secs);
  out.append(fraction);
  out.push_back('s');
  return out;
}

}  // namespace morvix::logging
