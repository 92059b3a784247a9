#include "common/number_format.h"

#include <charconv>
#include <cstdlib>

namespace morvix {
namespace {

struct Decimal10 {
  bool negative;
  std::string digits;  // significant digits, no leading zero unless zero
  int exponent;        // value = 0.d1d2... * 10^(exponent + 1)
};

template <typename T>
Decimal10 Shortest(T v) {
  char buf[64];
  const auto res =
      std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::scientific);
  Decimal10 d{false, {}, 0};
  const char* p = buf;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p != '.') d.digits.push_back(*p);
  }
  ++p;  // 'e'
  if (*p == '+') ++p;
  std::from_chars(p, res.ptr, d.exponent);
  return d;
}

std::string Fixed(const Decimal10& d) {
  std::string out;
  if (d.negative) out.push_back('-');
  const int n = static_cast<int>(d.digits.size());
  if (d.exponent >= 0) {
    const int whole = d.exponent + 1;
    if (n <= whole) {
      out.append(d.digits);
      out.append(static_cast<size_t>(whole - n), '0');
    } else {
      out.append(d.digits, 0, static_cast<size_t>(whole));
      out.push_back('.');
      out.append(d.digits, static_cast<size_t>(whole));
    }
  } else {
    out.append("0.");
    out.append(static_cast<size_t>(-d.exponent - 1), '0');
    out.append(d.digits);
  }
  return out;
}

std::string Exponent(const Decimal10& d, int min_exponent_digits) {
  std::string out;
  if (d.negative) out.push_back('-');
  out.push_back(d.digits[0]);
  if (d.digits.size() > 1) {
    out.push_back('.');
    out.append(d.digits, 1);
  }
  out.push_back('e');
  out.push_back(d.exponent < 0 ? '-' : '+');
  const std::string exp = std::to_string(std::abs(d.exponent));
  for (int i = static_cast<int>(exp.size()); i < min_exponent_digits; ++i)
    out.push_back('0');
  out.append(exp);
  return out;
}

}  // namespace

std::string FormatShortestFixed(double v) { return Fixed(Shortest(v)); }
std::string FormatShortestFixed(float v) { return Fixed(Shortest(v)); }

std::string FormatShortestExponent(double v, int min_exponent_digits) {
  return Exponent(Shortest(v), min_exponent_digits);
}
std::string FormatShortestExponent(float v, int min_exponent_digits) {
  return Exponent(Shortest(v), min_exponent_digits);
}

}  // namespace morvix
