// Shortest round-trip text of floating-point numbers: the fewest significant
// digits that read back as the same value, laid out with or without an
// exponent.
#ifndef MORVIX_COMMON_NUMBER_FORMAT_H_
#define MORVIX_COMMON_NUMBER_FORMAT_H_

#include <string>
#include <string_view>

namespace morvix {

// The fewest significant digits that read back as a finite value, and the
// decimal exponent of the first of them: 1234.5 has the digits "12345" and
// the exponent 3, 0.05 the digits "5" and the exponent -2, zero the digit
// "0" and the exponent 0.
struct ShortestDigits {
  bool negative = false;
  int exponent = 0;
  char digits[24] = {};
  int length = 0;

  std::string_view Digits() const {
    return std::string_view(digits, static_cast<size_t>(length));
  }
};
ShortestDigits ShortestDecimalDigits(double v);
ShortestDigits ShortestDecimalDigits(float v);

// Without an exponent; the digits beyond the shortest ones are zeros
// (1e20 -> "100000000000000000000", 12345678901234567890.0 ->
// "12345678901234567000", 1e-6 -> "0.000001"). Finite values only.
std::string FormatShortestFixed(double v);
std::string FormatShortestFixed(float v);

// With an exponent of at least `min_exponent_digits` digits and always a
// sign: "1e-7", "1.5e+21" (1 digit), "1e-07" (2 digits). Finite values only.
std::string FormatShortestExponent(double v, int min_exponent_digits);
std::string FormatShortestExponent(float v, int min_exponent_digits);

}  // namespace morvix

#endif  // MORVIX_COMMON_NUMBER_FORMAT_H_
