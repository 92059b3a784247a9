// Exact decimal numbers: an arbitrary-precision integer coefficient times a
// power of ten. Addition, subtraction and multiplication are exact; division
// and rounding take an explicit number of fraction digits and a rounding
// mode. Exponents and coefficient sizes are bounded so that no input can make
// an operation allocate without limit: operations that would leave the bounds
// fail with an error instead.
#ifndef MORVIX_COMMON_DECIMAL_H_
#define MORVIX_COMMON_DECIMAL_H_

#include <gmpxx.h>

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

namespace morvix {

enum class RoundingMode {
  kUp,        // away from zero
  kDown,      // toward zero (truncation)
  kCeiling,   // toward positive infinity
  kFloor,     // toward negative infinity
  kHalfUp,    // to nearest, a half away from zero
  kHalfDown,  // to nearest, a half toward zero
  kHalfEven,  // to nearest, a half to the even neighbour
};

class Decimal {
 public:
  // Largest magnitude of the exponent (and of a number of places).
  static constexpr int32_t kMaxExponent = 100000;
  // Largest number of decimal digits of the coefficient.
  static constexpr int64_t kMaxDigits = 250000;

  Decimal() = default;  // zero
  // These and every operation below fail with std::bad_alloc when GMP
  // finds no memory (see common/gmp_memory.h). Moving needs none.
  Decimal(mpz_class coefficient, int32_t exponent);
  Decimal(const Decimal& other);
  Decimal& operator=(const Decimal& other);
  Decimal(Decimal&&) noexcept = default;
  Decimal& operator=(Decimal&&) noexcept = default;

  static Decimal FromInt(int64_t v);
  // Reads an optional sign, digits with at most one "." (digits on at least
  // one side) and an optional exponent ("e" or "E", optionally signed). No
  // white space, grouping or other characters are accepted.
  static Result<Decimal> FromString(std::string_view text);
  // The shortest decimal that reads back as `v`; NaN and infinities fail.
  static Result<Decimal> FromDouble(double v);

  const mpz_class& Coefficient() const { return coefficient_; }
  int32_t Exponent() const { return exponent_; }

  int Sign() const { return sgn(coefficient_); }
  bool IsZero() const { return Sign() == 0; }
  bool IsInteger() const;
  // Digits after the decimal point in the plain text form (trailing zeros
  // not counted).
  int64_t FractionDigits() const;

  Result<Decimal> Add(const Decimal& other) const;
  Result<Decimal> Sub(const Decimal& other) const;
  Result<Decimal> Mul(const Decimal& other) const;
  // The quotient rounded to `places` fraction digits, a half away from zero.
  // Fails with "division by zero".
  Result<Decimal> Div(const Decimal& other, int32_t places) const;
  Decimal Neg() const;
  Decimal Abs() const;

  // Rounds to `places` fraction digits (a negative count rounds to tens,
  // hundreds, ...). A value with no more fraction digits than asked is
  // returned unchanged.
  Result<Decimal> Round(int32_t places, RoundingMode mode) const;
  // Cuts off fraction digits beyond `places` (toward zero, no rounding); a
  // negative count changes nothing.
  Result<Decimal> Truncate(int32_t places) const {
    if (places < 0) return *this;
    return Round(places, RoundingMode::kDown);
  }

  // -1, 0 or 1. Values compare by amount: 2.50 equals 2.5.
  int Compare(const Decimal& other) const;
  bool operator==(const Decimal& other) const { return Compare(other) == 0; }
  std::strong_ordering operator<=>(const Decimal& other) const {
    return Compare(other) <=> 0;
  }

  // The nearest double (±infinity beyond its range).
  double ToDouble() const;
  // The integer part (toward zero); fails outside the int64 range.
  Result<int64_t> ToInt64() const;
  // Plain notation, never an exponent; trailing fraction zeros removed
  // ("2.5", "0", "-1000").
  std::string ToString() const;
  // Plain notation with exactly `places` fraction digits (rounded half away
  // from zero when digits are dropped); fails when places is out of range.
  Result<std::string> ToFixed(int32_t places) const;

 private:
  // Builds a value from a coefficient and a wide exponent, failing when
  // it leaves the bounds.
  static Result<Decimal> Make(mpz_class coefficient, int64_t exponent);
  // this + other, or this - other when `subtract`.
  Result<Decimal> Combine(const Decimal& other, bool subtract) const;

  mpz_class coefficient_;
  int32_t exponent_ = 0;
};

}  // namespace morvix

#endif  // MORVIX_COMMON_DECIMAL_H_
