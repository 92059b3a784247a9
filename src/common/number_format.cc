/*
 * Splits a finite number into sign, shortest digits and decimal exponent, then lays these out with
 * or without an exponent. Both layouts work on the digits alone, so float and double differ only
 * in the digit search.
 */
#include "common/number_format.h"

#include <charconv>
#include <cstdlib>

namespace morvix {
namespace {

template <typename T>
ShortestDigits Shortest(T v) {
  char buf[64];
  // Without a precision argument, to_chars writes the fewest digits that read back exactly: 1234.5
  // gives "1.2345e+03", stored as "12345" and 3.
  const auto res =
      std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::scientific);
  ShortestDigits d;
  const char* p = buf;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.length++] = *p;
  }
  ++p;  // 'e'
  // from_chars accepts a minus sign but not a plus.
  if (*p == '+') ++p;
  std::from_chars(p, res.ptr, d.exponent);
  return d;
}

std::string Fixed(const ShortestDigits& d) {
  std::string out;
  if (d.negative) out.push_back('-');
  const std::string_view digits = d.Digits();
  const int n = d.length;
  if (d.exponent >= 0) {
    // Digits before the point: 1234.5 has exponent 3, so 4 of its 5 digits precede it. For 1e20
    // that is 21, and 20 zeros follow the "1".
    const int whole = d.exponent + 1;
    if (n <= whole) {
      out.append(digits);
      out.append(static_cast<size_t>(whole - n), '0');
    } else {
      out.append(digits.substr(0, static_cast<size_t>(whole)));
      out.push_back('.');
      out.append(digits.substr(static_cast<size_t>(whole)));
    }
  } else {
    out.append("0.");
    // For 0.05 the exponent is -2, so one zero comes before the "5".
    out.append(static_cast<size_t>(-d.exponent - 1), '0');
    out.append(digits);
  }
  return out;
}

std::string Exponent(const ShortestDigits& d, int min_exponent_digits) {
  std::string out;
  if (d.negative) out.push_back('-');
  out.push_back(d.digits[0]);
  if (d.length > 1) {
    out.push_back('.');
    out.append(d.Digits().substr(1));
  }
  out.push_back('e');
  out.push_back(d.exponent < 0 ? '-' : '+');
  const std::string exp = std::to_string(std::abs(d.exponent));
  // Pads on the left: exponent 7 with a minimum of 2 becomes "07"; longer exponents are never cut.
  for (int i = static_cast<int>(exp.size()); i < min_exponent_digits; ++i)
    out.push_back('0');
  out.append(exp);
  return out;
}

}  // namespace

ShortestDigits ShortestDecimalDigits(double v) { return Shortest(v); }
ShortestDigits ShortestDecimalDigits(float v) { return Shortest(v); }

std::string FormatShortestFixed(double v) { return Fixed(Shortest(v)); }
std::string FormatShortestFixed(float v) { return Fixed(Shortest(v)); }

std::string FormatShortestExponent(double v, int min_exponent_digits) {
  return Exponent(Shortest(v), min_exponent_digits);
}
std::string FormatShortestExponent(float v, int min_exponent_digits) {
  return Exponent(Shortest(v), min_exponent_digits);
}

}  // namespace morvix
