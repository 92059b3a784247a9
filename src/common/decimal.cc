/*
 * Carries out decimal arithmetic on GMP integers, pairing a coefficient with a power of ten.
 * Operands with different exponents are first brought to the lower one, so sums and comparisons
 * become plain integer work. Parsed numbers and arithmetic results pass through Make, which looks
 * at coefficient size and moves an exponent back into range where the value allows it. Values are
 * not normalized: 2.50 may be held as 250 and -2 beside 25 and -1, so comparison and text output
 * have to cope with trailing zeros. Operations that compute run inside Checked, which turns a GMP
 * memory shortage into an exception once the work is over.
 */
#include "common/decimal.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>

#include "common/gmp_memory.h"
#include "common/number_format.h"

namespace morvix {
namespace {

// 10^0 to 10^19, the powers of ten an unsigned long holds.
constexpr auto kSmallPow10 = [] {
  std::array<unsigned long, 20> powers{};
  unsigned long p = 1;
  for (unsigned long& e : powers) {
    e = p;
    // The step after the last entry overflows, which is harmless: unsigned arithmetic wraps and
    // that value is not stored.
    p *= 10;
  }
  return powers;
}();

// The count is unsigned, so callers must make sure a difference of exponents is not negative
// before casting it.
mpz_class Pow10(uint64_t n) {
  if (n < kSmallPow10.size()) return mpz_class(kSmallPow10[n]);
  mpz_class r;
  mpz_ui_pow_ui(r.get_mpz_t(), 10, n);
  return r;
}

// r = x * 10^n; r may be x.
void MulPow10(mpz_class& r, const mpz_class& x, uint64_t n) {
  // A count of 0 multiplies by 1, which makes this a plain copy. GMP lets the output be one of the
  // inputs, so scaling in place works.
  if (n < kSmallPow10.size()) {
    mpz_mul_ui(r.get_mpz_t(), x.get_mpz_t(), kSmallPow10[n]);
  } else {
    mpz_mul(r.get_mpz_t(), x.get_mpz_t(), Pow10(n).get_mpz_t());
  }
}

// -1, 0 or 1: how twice a remainder's magnitude compares with its divisor,
// that is, whether the part cut off is below, at or above one half.
int CompareWithHalf(mpz_class& remainder, const mpz_class& divisor) {
  // The doubling overwrites the remainder, so a caller that needs to know whether it was zero must
  // test that first. A remainder of -7 with divisor 10 compares 14 with 10 and gives 1; a
  // remainder of 5 compares 10 with 10 and gives 0.
  mpz_mul_2exp(remainder.get_mpz_t(), remainder.get_mpz_t(), 1);
  const int c = mpz_cmpabs(remainder.get_mpz_t(), divisor.get_mpz_t());
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Number of decimal digits of |v| (exact; 1 for zero).
int64_t DigitCount(const mpz_class& v) {
  if (v == 0) return 1;
  // If the estimate for 999 came out as 4, the comparison with 10^3 below would bring it back to
  // 3.
  int64_t n = static_cast<int64_t>(mpz_sizeinbase(v.get_mpz_t(), 10));
  // mpz_sizeinbase may be one too large.
  if (n > 1 && mpz_cmpabs(v.get_mpz_t(), Pow10(n - 1).get_mpz_t()) < 0) --n;
  return n;
}

// An upper bound of the digit count, cheap to compute.
int64_t DigitBound(const mpz_class& v) {
  // The bound exceeds the true count by at most one, and callers leave room for that one digit.
  return static_cast<int64_t>(mpz_sizeinbase(v.get_mpz_t(), 10));
}

// Keeps an error message short however long the refused input is.
std::string Clip(std::string_view text) {
  if (text.size() <= 64) return std::string(text);
  return std::string(text.substr(0, 64)) + "...";
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The result of `compute`, or std::bad_alloc when GMP had to take memory
// from its reserve meanwhile (see common/gmp_memory.h): the numbers that
// hold it are dropped on the way out.
template <typename Compute>
auto Checked(Compute&& compute) -> decltype(compute()) {
  // The check has to follow the computation: by then the temporaries inside `compute` are gone and
  // only the result is left to drop.
  auto result = compute();
  gmp_memory::ThrowOnShortage();
  return result;
}

// The decimal n / 10^k of at most 15 significant digits (n below 10^15, k
// at most 15) that reads back as `v`, found without writing `v` out (1.5,
// 0.25, 2.567, 1e6); nothing when no such decimal shows up. Decimals of at
// most 15 significant digits lie further apart than the span of decimals
// that read back as one double, so there is at most one, and it is the
// double's shortest decimal.
std::optional<Decimal> ShortDecimal(double v) {
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3, 1e4,  1e5,
                                      1e6,  1e7,  1e8,  1e9, 1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15};
  // Tries growing powers until the product is whole. For 0.25 the products are 0.25, 2.5 and 25,
  // so k = 2 gives 25 with exponent -2. Minus zero matches at k = 0 and becomes plain zero.
  for (int k = 0; k < 16; ++k) {
    const double scaled = v * kPow10[k];
    // Products only grow with k, so no later step could come back under the limit. The limit also
    // keeps the cast to long below in range.
    if (std::fabs(scaled) >= 1e15) return std::nullopt;
    // A whole product is not yet proof, since the multiplication may have rounded; the division
    // below confirms the candidate.
    if (scaled != std::trunc(scaled)) continue;
    const auto n = static_cast<long>(scaled);
    // n and 10^k are exact doubles, and division rounds correctly: this is
    // how the decimal reads.
    if (static_cast<double>(n) / kPow10[k] == v) {
      return Decimal(mpz_class(n), -k);
    }
  }
  // Reached by values such as 1e-20, whose products stay fractional up to 10^15.
  return std::nullopt;
}

}  // namespace

// Does not check digits or exponent against the limits; code that cannot vouch for them goes
// through Make.
Decimal::Decimal(mpz_class coefficient, int32_t exponent)
    : coefficient_(std::move(coefficient)), exponent_(exponent) {
  gmp_memory::ThrowOnShortage();
}

Decimal::Decimal(const Decimal& other)
    : coefficient_(other.coefficient_), exponent_(other.exponent_) {
  gmp_memory::ThrowOnShortage();
}

// Both fields are already replaced when a shortage is reported, so the target does not keep its
// old value in that case.
Decimal& Decimal::operator=(const Decimal& other) {
  coefficient_ = other.coefficient_;
  exponent_ = other.exponent_;
  gmp_memory::ThrowOnShortage();
  return *this;
}

Result<Decimal> Decimal::Make(mpz_class coefficient, int64_t exponent) {
  if (coefficient == 0) {
    // Zero is the same amount at any exponent, so one out of range is simply reset instead of
    // failing.
    if (exponent > kMaxExponent || exponent < -kMaxExponent) exponent = 0;
    return Decimal(std::move(coefficient), static_cast<int32_t>(exponent));
  }
  // The cheap bound is tested first so that the exact count, which may build a large power of ten,
  // is rarely needed.
  if (DigitBound(coefficient) > kMaxDigits + 1 &&
      DigitCount(coefficient) > kMaxDigits) {
    return Fail(Errorf("decimal value has more than {} digits", kMaxDigits));
  }
  if (exponent > kMaxExponent) {
    // The surplus moves into the coefficient: 5 with exponent 100002 becomes 500 with exponent
    // 100000. The digit test comes before the multiplication, so a huge exponent fails without
    // building a huge number.
    int64_t shift = exponent - kMaxExponent;
    if (DigitCount(coefficient) + shift > kMaxDigits) {
      return Fail("decimal exponent out of range");
    }
    coefficient *= Pow10(static_cast<uint64_t>(shift));
    exponent = kMaxExponent;
  } else if (exponent < -kMaxExponent) {
    // An exponent that is too low can be raised only by dividing out trailing zeros: 1200 with
    // exponent -100002 becomes 12 with exponent -100000.
    int64_t need = -kMaxExponent - exponent;
    // A nonzero coefficient has fewer trailing zeros than digits, so this refuses hopeless cases
    // before a large power is built.
    if (need > DigitBound(coefficient)) {
      return Fail("decimal exponent out of range");
    }
    mpz_class p = Pow10(static_cast<uint64_t>(need));
    if (!mpz_divisible_p(coefficient.get_mpz_t(), p.get_mpz_t())) {
      return Fail("decimal exponent out of range");
    }
    // mpz_divexact gives a correct result only for an exact division, which the test above has
    // established.
    mpz_divexact(coefficient.get_mpz_t(), coefficient.get_mpz_t(),
                 p.get_mpz_t());
    exponent = -kMaxExponent;
  }
  return Decimal(std::move(coefficient), static_cast<int32_t>(exponent));
}

Decimal Decimal::FromInt(int64_t v) {
  mpz_class c;
  if (v >= std::numeric_limits<long>::min() &&
      v <= std::numeric_limits<long>::max()) {
    c = static_cast<long>(v);
  } else {
    // Reached only where long is narrower than 64 bits; the text form then carries the value into
    // GMP.
    c = std::to_string(v);
  }
  return Decimal(std::move(c), 0);
}

// Collects the digits without the point and lets the exponent account for it: "-12.50e3" yields
// the digits 1250 with two fraction digits, so the exponent is 3 - 2 = 1 and the value -1250 *
// 10^1.
Result<Decimal> Decimal::FromString(std::string_view text) {
  return Checked([&]() -> Result<Decimal> {
    auto bad = [&] {
      return Fail(Errorf("can't convert {} to decimal", Clip(text)));
    };
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      negative = text[i] == '-';
      ++i;
    }
    std::string digits;
    size_t int_digits = 0, frac_digits = 0;
    while (i < text.size() && IsDigit(text[i])) {
      digits.push_back(text[i++]);
      ++int_digits;
    }
    if (i < text.size() && text[i] == '.') {
      ++i;
      while (i < text.size() && IsDigit(text[i])) {
        digits.push_back(text[i++]);
        ++frac_digits;
      }
    }
    // Refuses an empty text, a lone sign and a lone point, while "5." and ".5" pass.
    if (int_digits + frac_digits == 0) return bad();
    int64_t exp = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
      ++i;
      bool exp_negative = false;
      if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        exp_negative = text[i] == '-';
        ++i;
      }
      if (i >= text.size() || !IsDigit(text[i])) return bad();
      while (i < text.size() && IsDigit(text[i])) {
        // Further digits are read but ignored once the exponent reaches 10^12. It therefore stays
        // below 10^13 and cannot overflow, yet is still far beyond what Make accepts for ordinary
        // coefficients.
        if (exp < 1000000000000LL) exp = exp * 10 + (text[i] - '0');
        ++i;
      }
      if (exp_negative) exp = -exp;
    }
    if (i != text.size()) return bad();
    size_t first = digits.find_first_not_of('0');
    // Any spelling of zero becomes plain zero, dropping its sign, scale and exponent.
    if (first == std::string::npos) return Decimal(mpz_class(0), 0);
    // Leading zeros do not count toward the limit. Testing here spares the costly text conversion
    // for overlong input.
    if (static_cast<int64_t>(digits.size() - first) > kMaxDigits) {
      return Fail(Errorf("decimal value has more than {} digits", kMaxDigits));
    }
    mpz_class c;
    // Eighteen digits stay below 10^18 and fit a 64-bit long, so short numbers skip GMP's text
    // parser.
    if (digits.size() - first <= 18) {
      long small = 0;
      for (size_t k = first; k < digits.size(); ++k)
        small = small * 10 + (digits[k] - '0');
      c = negative ? -small : small;
    } else {
      c.set_str(digits.substr(first), 10);
      if (negative) c = -c;
    }
    exp -= static_cast<int64_t>(frac_digits);
    return Make(std::move(c), exp);
  });
}

Result<Decimal> Decimal::FromDouble(double v) {
  return Checked([&]() -> Result<Decimal> {
    if (!std::isfinite(v)) {
      return Fail(Errorf("cannot convert {} to decimal", v));
    }
    if (std::optional<Decimal> d = ShortDecimal(v)) return *std::move(d);
    // The shortest digits, never the double's exact expansion: 2^63 reads as
    // 9223372036854776000. A double needs at most 17 of them.
    const ShortestDigits shortest = ShortestDecimalDigits(v);
    long c = 0;
    for (char digit : shortest.Digits()) c = c * 10 + (digit - '0');
    if (shortest.negative) c = -c;
    // The exponent belongs to the first digit, while the coefficient needs that of the last. For
    // 2^63 the 16 digits 9223372036854776 with exponent 18 give 18 - 15 = 3.
    return Make(mpz_class(c),
                int64_t{shortest.exponent} - (shortest.length - 1));
  });
}

bool Decimal::IsInteger() const {
  return Checked([&]() -> bool {
    if (exponent_ >= 0 || coefficient_ == 0) return true;
    // With a negative exponent the value is whole when the coefficient holds enough factors of
    // ten: 250 with exponent -1 is 25, but 25 with exponent -1 is 2.5.
    mpz_class p = Pow10(static_cast<uint64_t>(-exponent_));
    return mpz_divisible_p(coefficient_.get_mpz_t(), p.get_mpz_t()) != 0;
  });
}

int64_t Decimal::FractionDigits() const {
  return Checked([&]() -> int64_t {
    if (exponent_ >= 0 || coefficient_ == 0) return 0;
    mpz_class rest;
    // Only the number of removed tens matters, not the remaining `rest`. 2500 with exponent -3
    // loses two zeros, leaving 3 - 2 = 1 fraction digit; 1000 with exponent -2 would give -1,
    // hence the floor at 0.
    int64_t zeros = static_cast<int64_t>(mpz_remove(
        rest.get_mpz_t(), coefficient_.get_mpz_t(), mpz_class(10).get_mpz_t()));
    int64_t digits = -static_cast<int64_t>(exponent_) - zeros;
    return digits > 0 ? digits : 0;
  });
}

Result<Decimal> Decimal::Add(const Decimal& other) const {
  return Combine(other, false);
}

Result<Decimal> Decimal::Sub(const Decimal& other) const {
  return Combine(other, true);
}

Result<Decimal> Decimal::Combine(const Decimal& other, bool subtract) const {
  return Checked([&]() -> Result<Decimal> {
    auto combine = [subtract](mpz_class& r, const mpz_class& a,
                              const mpz_class& b) {
      if (subtract) {
        mpz_sub(r.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
      } else {
        mpz_add(r.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
      }
    };
    // The result takes the lower exponent: 2.5 + 0.25 becomes 250 + 25 = 275 with exponent -2. The
    // operand order is kept in both scaled branches because subtraction depends on it.
    mpz_class r;
    if (exponent_ == other.exponent_) {
      combine(r, coefficient_, other.coefficient_);
      return Make(std::move(r), exponent_);
    }
    if (exponent_ < other.exponent_) {
      MulPow10(r, other.coefficient_,
               static_cast<uint64_t>(int64_t{other.exponent_} - exponent_));
      combine(r, coefficient_, r);
      return Make(std::move(r), exponent_);
    }
    MulPow10(r, coefficient_,
             static_cast<uint64_t>(int64_t{exponent_} - other.exponent_));
    combine(r, r, other.coefficient_);
    return Make(std::move(r), other.exponent_);
  });
}

Result<Decimal> Decimal::Mul(const Decimal& other) const {
  return Checked([&]() -> Result<Decimal> {
    // Operands built by Make cannot exceed this sum; it stops oversized coefficients given
    // directly to the constructor before they are multiplied. The size of the product itself is
    // left to Make.
    if (DigitBound(coefficient_) + DigitBound(other.coefficient_) >
        2 * kMaxDigits + 2) {
      return Fail(Errorf("decimal value has more than {} digits", kMaxDigits));
    }
    mpz_class r;
    mpz_mul(r.get_mpz_t(), coefficient_.get_mpz_t(),
            other.coefficient_.get_mpz_t());
    return Make(std::move(r),
                static_cast<int64_t>(exponent_) + other.exponent_);
  });
}

Result<Decimal> Decimal::Div(const Decimal& other, int32_t places) const {
  return Checked([&]() -> Result<Decimal> {
    if (other.IsZero()) return Fail("division by zero");
    if (places > kMaxExponent || places < -kMaxExponent) {
      return Fail("decimal places out of range");
    }
    // The quotient of num / den has `places` fraction digits.
    const int64_t k =
        static_cast<int64_t>(exponent_) - other.exponent_ + places;
    // Scaling one side by 10^|k| makes the integer quotient land on the wanted digit; the pointers
    // avoid copying the other side. For 2 / 3 with two places, 200 / 3 is 66 remainder 2, and
    // since 4 >= 3 it becomes 67, that is 0.67.
    const mpz_class* num = &coefficient_;
    const mpz_class* den = &other.coefficient_;
    mpz_class scaled;
    if (k > 0) {
      MulPow10(scaled, coefficient_, static_cast<uint64_t>(k));
      num = &scaled;
    } else if (k < 0) {
      MulPow10(scaled, other.coefficient_, static_cast<uint64_t>(-k));
      den = &scaled;
    }
    mpz_class q, r;
    mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), num->get_mpz_t(),
                den->get_mpz_t());
    if (r != 0 && CompareWithHalf(r, *den) >= 0) {
      // The direction comes from the operands because the truncated quotient may be 0 and carry no
      // sign: -1 / 2 with no places must become -1.
      if (sgn(*num) * sgn(*den) > 0) {
        mpz_add_ui(q.get_mpz_t(), q.get_mpz_t(), 1);
      } else {
        mpz_sub_ui(q.get_mpz_t(), q.get_mpz_t(), 1);
      }
    }
    return Make(std::move(q), -static_cast<int64_t>(places));
  });
}

// Changing the sign alters neither digit count nor exponent, so this and Abs need no pass through
// Make.
Decimal Decimal::Neg() const { return Decimal(-coefficient_, exponent_); }

Decimal Decimal::Abs() const { return Decimal(abs(coefficient_), exponent_); }

Result<Decimal> Decimal::Round(int32_t places, RoundingMode mode) const {
  return Checked([&]() -> Result<Decimal> {
    int64_t target = -static_cast<int64_t>(places);
    // There are no digits below the wanted position, so nothing can be dropped.
    if (exponent_ >= target) return *this;
    int64_t shift = target - exponent_;
    int sign = Sign();
    mpz_class q;
    bool inexact;
    int half;  // comparison of the dropped part with one half
    // The power of ten is so much longer than the coefficient that the dropped part is surely
    // below one half. This avoids building a huge power just to get a zero quotient.
    if (shift > DigitBound(coefficient_) + 1) {
      q = 0;
      inexact = sign != 0;
      half = -1;
    } else {
      mpz_class p = Pow10(static_cast<uint64_t>(shift)), r;
      mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), coefficient_.get_mpz_t(),
                  p.get_mpz_t());
      // Must be read before CompareWithHalf, which doubles r.
      inexact = r != 0;
      half = CompareWithHalf(r, p);
    }
    // An exact quotient stays put in all modes; otherwise kUp would turn 2.0 into 3.
    if (inexact) {
      bool away = false;
      switch (mode) {
        case RoundingMode::kUp:
          away = true;
          break;
        case RoundingMode::kDown:
          break;
        case RoundingMode::kCeiling:
          away = sign > 0;
          break;
        case RoundingMode::kFloor:
          away = sign < 0;
          break;
        case RoundingMode::kHalfUp:
          away = half >= 0;
          break;
        case RoundingMode::kHalfDown:
          away = half > 0;
          break;
        case RoundingMode::kHalfEven:
          // 2.5 has quotient 2, already even, and stays 2; 3.5 has quotient 3 and moves to 4.
          away = half > 0 || (half == 0 && mpz_odd_p(q.get_mpz_t()));
          break;
      }
      // Uses the sign of the original value, since q may be 0: -0.6 rounded half up becomes -1.
      if (away) q += sign;
    }
    return Make(std::move(q), target);
  });
}

int Decimal::Compare(const Decimal& other) const {
  return Checked([&]() -> int {
    int sa = Sign(), sb = other.Sign();
    if (sa != sb) return sa < sb ? -1 : 1;
    if (sa == 0) return 0;
    if (exponent_ == other.exponent_) {
      int c = cmp(coefficient_, other.coefficient_);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // Magnitudes that differ by more than one digit position decide at once.
    int64_t ma = DigitBound(coefficient_) + exponent_;
    int64_t mb = DigitBound(other.coefficient_) + other.exponent_;
    // The margin of one covers a digit bound that is one too large. Among negative numbers the
    // longer one is the smaller, hence the sign as the result. 5 * 10^1000 against 7 is settled
    // here, without scaling.
    if (ma > mb + 1) return sa;
    if (mb > ma + 1) return -sa;
    mpz_class scaled;
    int c;
    if (exponent_ < other.exponent_) {
      MulPow10(scaled, other.coefficient_,
               static_cast<uint64_t>(int64_t{other.exponent_} - exponent_));
      c = cmp(coefficient_, scaled);
    } else {
      MulPow10(scaled, coefficient_,
               static_cast<uint64_t>(int64_t{exponent_} - other.exponent_));
      c = cmp(scaled, other.coefficient_);
    }
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  });
}

double Decimal::ToDouble() const {
  return Checked([&]() -> double {
    // A coefficient below 2^53 and a power of ten up to 10^22 are exact
    // doubles, and one multiplication or division rounds correctly.
    static constexpr double kExactPow10[] = {
        1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (coefficient_.fits_slong_p() && exponent_ >= -22 && exponent_ <= 22) {
      const long c = coefficient_.get_si();
      if (c > -(1L << 53) && c < (1L << 53)) {
        const double d = static_cast<double>(c);
        return exponent_ >= 0 ? d * kExactPow10[exponent_]
                              : d / kExactPow10[-exponent_];
      }
    }
    // Hands strtod a text such as "123e-40". It has no decimal point, so the locale's point
    // character plays no part, and overflow yields infinity.
    std::string s = coefficient_.get_str();
    s += 'e';
    s += std::to_string(exponent_);
    return std::strtod(s.c_str(), nullptr);
  });
}

Result<int64_t> Decimal::ToInt64() const {
  return Checked([&]() -> Result<int64_t> {
    mpz_class whole;
    if (exponent_ >= 0) {
      // A nonzero value at 10^20 or above cannot fit, so the power is not built; an exponent of 19
      // or less is left to the range test below.
      if (coefficient_ != 0 && exponent_ > 19) {
        return Fail(
            Errorf("{} is out of the 64-bit integer range", ToString()));
      }
      whole = coefficient_ * Pow10(static_cast<uint64_t>(exponent_));
    } else if (-static_cast<int64_t>(exponent_) > DigitBound(coefficient_)) {
      // More fraction places than digits means a magnitude below 1, as in 5 with exponent -3.
      whole = 0;
    } else {
      mpz_class p = Pow10(static_cast<uint64_t>(-exponent_));
      mpz_tdiv_q(whole.get_mpz_t(), coefficient_.get_mpz_t(), p.get_mpz_t());
    }
    if (!whole.fits_slong_p()) {
      return Fail(Errorf("{} is out of the 64-bit integer range", ToString()));
    }
    return static_cast<int64_t>(whole.get_si());
  });
}

std::string Decimal::ToString() const {
  return Checked([&]() -> std::string {
    if (coefficient_ == 0) return "0";
    std::string digits = mpz_class(abs(coefficient_)).get_str();
    std::string out = coefficient_ < 0 ? "-" : "";
    if (exponent_ >= 0) {
      out += digits;
      out.append(static_cast<size_t>(exponent_), '0');
      return out;
    }
    size_t frac = static_cast<size_t>(-static_cast<int64_t>(exponent_));
    // Pads so that at least one digit stands before the point: 5 with exponent -3 becomes "0005",
    // split into "0" and "005".
    if (digits.size() <= frac) digits.insert(0, frac - digits.size() + 1, '0');
    std::string int_part = digits.substr(0, digits.size() - frac);
    std::string frac_part = digits.substr(digits.size() - frac);
    size_t last = frac_part.find_last_not_of('0');
    out += int_part;
    // A fraction of zeros alone leaves out the point too: 200 with exponent -2 prints as "2".
    if (last != std::string::npos) {
      out += '.';
      out += frac_part.substr(0, last + 1);
    }
    return out;
  });
}

Result<std::string> Decimal::ToFixed(int32_t places) const {
  Decimal r = MORVIX_TRY(Round(places, RoundingMode::kHalfUp));
  std::string s = r.ToString();
  if (places <= 0) return s;
  size_t dot = s.find('.');
  // ToString drops trailing zeros, so they are put back here: 2.5 with three places has one digit
  // and gets two zeros, "2.500". After rounding, `have` cannot exceed `places`, so the subtraction
  // does not wrap.
  size_t have = dot == std::string::npos ? 0 : s.size() - dot - 1;
  if (dot == std::string::npos) s += '.';
  s.append(static_cast<size_t>(places) - have, '0');
  return s;
}

}  // namespace morvix
