/*
 * Turns a raw amount text into plain digits with an optional leading minus by taking the sign and
 * the separators apart in separate steps. Extract strips the negative markers and remembers them,
 * Separators settles which character is the decimal point, and the sign is put back last. Both
 * public extractors run this same path and differ in whether a number format replaces the guess.
 * ResolveNumberFormat supplies that format from an attribute's features.
 */
#include "service/convert/amount.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/utf8.h"
#include "formula/builtins.h"

namespace morvix::service::convert {
namespace {

constexpr std::string_view kMinusSign = "\u2212";
constexpr std::string_view kEnDash = "\u2013";
constexpr std::string_view kEmDash = "\u2014";

// Currency symbols that may stand before an opening parenthesis, with the
// blanks between.
constexpr std::string_view kLeaders[] = {"$",      "\u20ac", "\u00a3", "\u00a5",
                                         "\u20b9", "\u20bd", "\u20a9", "\u0e3f",
                                         " ",      "\t"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// `from` must not be empty, or the search would match at the same place without end. Skipping past
// `to` keeps inserted text from being searched again.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
}

// Works byte by byte, so `extra` may hold ASCII characters only; the bytes of currency signs and
// other multi-byte characters drop out.
std::string Keep(std::string_view s, std::string_view extra) {
  std::string out;
  for (char c : s) {
    if (IsDigit(c) || extra.find(c) != std::string_view::npos) out += c;
  }
  return out;
}

// Commas become the decimal point: every "." goes, every "," becomes ".".
void CommaIsDecimal(std::string& s) {
  std::erase(s, '.');
  std::replace(s.begin(), s.end(), ',', '.');
}

// Strips leaders in any order until none matches, so "$ (5)" passes while "USD (5)" does not,
// because letters are no leaders.
bool StartsWithParenAfterLeaders(std::string_view s) {
  bool moved = true;
  while (moved && !s.empty()) {
    moved = false;
    for (std::string_view l : kLeaders) {
      if (s.starts_with(l)) {
        s.remove_prefix(l.size());
        moved = true;
        break;
      }
    }
  }
  return s.starts_with('(');
}

std::string Separators(std::string s, std::optional<NumberFormat> format) {
  if (!format) {
    s = Keep(s, ".,-");
    std::erase(s, '-');
    size_t comma = s.rfind(',');
    // With both separators present the later one is the decimal point: "1.234,56" becomes
    // "1234.56" and "1,234.56" the same.
    size_t dot = s.rfind('.');
    if (comma == std::string::npos) return s;
    if (dot != std::string::npos) {
      if (dot > comma) {
        std::erase(s, ',');
      } else {
        CommaIsDecimal(s);
      }
      return s;
    }
    // A lone kind of comma is judged by the digits after the last one: "12,5" becomes "12.5",
    // while "1,234" becomes "1234".
    size_t after = s.size() - comma - 1;
    if (after == 1 || after == 2) {
      CommaIsDecimal(s);
    } else {
      std::erase(s, ',');
    }
    return s;
  }
  switch (*format) {
    case NumberFormat::kUS:
    case NumberFormat::kIN:
      return Keep(s, ".");
    case NumberFormat::kCH:
      s = Keep(s, ".'");
      std::erase(s, '\'');
      return s;
    case NumberFormat::kEU:
      s = Keep(s, ".,");
      CommaIsDecimal(s);
      return s;
    case NumberFormat::kSpace: {
      s = Keep(s, ".,");
      size_t comma = s.rfind(',');
      size_t dot = s.rfind('.');
      if (comma == std::string::npos) return s;
      // A comma without a dot is the decimal point here whatever follows it, so "1,234" becomes
      // "1.234", unlike in the guess above.
      if (dot == std::string::npos || dot < comma) {
        CommaIsDecimal(s);
      } else {
        std::erase(s, ',');
      }
      return s;
    }
  }
  return s;
}

std::optional<std::string> Extract(std::string_view text,
                                   std::optional<NumberFormat> format) {
  std::string s(TrimSpace(text));
  if (s.empty()) return std::nullopt;
  // A lone dash stands for zero; further down it would count as a sign and come out as "-0".
  if (s == "-" || s == kMinusSign || s == kEnDash || s == kEmDash) return "0";
  bool negative = false;
  std::string upper = formula::builtins::ToUpperUnicode(s);
  if (upper.find("CR") != std::string::npos) {
    negative = true;
    ReplaceAll(upper, "CR", "");
    s = formula::builtins::ToLowerUnicode(upper);
  }
  if (s.ends_with(')') && StartsWithParenAfterLeaders(s)) {
    negative = true;
    // The leaders contain no parenthesis, so the first "(" is the one just checked.
    s.erase(s.find('('), 1);
    s.pop_back();
  }
  size_t lt = s.find('<');
  size_t gt = s.rfind('>');
  if (lt != std::string::npos && gt != std::string::npos && lt < gt) {
    negative = true;
    // The later position goes first so that `lt` still points at its bracket.
    s.erase(gt, 1);
    s.erase(lt, 1);
  }
  if (s.ends_with('-')) {
    negative = true;
    s.pop_back();
  }
  for (std::string_view dash : {kMinusSign, kEnDash, kEmDash}) {
    ReplaceAll(s, dash, "-");
  }
  // Has to be noted before Separators runs, which drops the "-".
  bool dash = s.find('-') != std::string::npos;
  s = Keep(Separators(std::move(s), format), ".");
  if (s.empty() || s == ".") s = "0";
  // The markers share one flag, and a dash still in the text cancels it: "(5)" and "-5" give "-5",
  // but "(-5)" gives "5".
  if (negative != dash) s.insert(s.begin(), '-');
  return s;
}

}  // namespace

std::optional<NumberFormat> ParseNumberFormat(std::string_view name) {
  if (name == "US") return NumberFormat::kUS;
  if (name == "EU") return NumberFormat::kEU;
  if (name == "CH") return NumberFormat::kCH;
  if (name == "IN") return NumberFormat::kIN;
  if (name == "SPACE") return NumberFormat::kSpace;
  return std::nullopt;
}

std::optional<std::string> ExtractAmount(std::string_view text) {
  return Extract(text, std::nullopt);
}

std::optional<std::string> ExtractAmountWithFormat(std::string_view text,
                                                   NumberFormat format) {
  if (text.empty()) return std::nullopt;
  return Extract(text, format);
}

std::optional<NumberFormat> ResolveNumberFormat(
    const model::DataAttribute& attribute) {
  if (!attribute.DataFeatures) return std::nullopt;
  auto data = attribute.DataFeatures->find("data");
  if (data == attribute.DataFeatures->end() || !data->second.is_object()) {
    return std::nullopt;
  }
  auto format = data->second.find("number_format");
  if (format == data->second.end() || format->is_null()) return std::nullopt;
  // A value that is not a string is dumped as JSON, matches no format name and so leads to the
  // guess.
  std::string name =
      format->is_string() ? format->get<std::string>() : format->dump();
  return ParseNumberFormat(
      formula::builtins::ToUpperUnicode(std::string(TrimSpace(name))));
}

}  // namespace morvix::service::convert
