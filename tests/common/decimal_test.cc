/*
 * Checks decimal arithmetic, rounding and conversions by comparing results as text, which shows
 * every digit exactly. Most tests walk a table whose inputs pass through D, which parses them and
 * records a failure if it can't. Operations that can fail return a result that must hold a value
 * before it is read, and the limits of the exponent are tested through that failure path.
 * Conversions from double are held against the shortest digits that read back as the same double,
 * first on chosen values and then on random ones.
 */
#include "common/decimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "common/number_format.h"

namespace morvix {
namespace {

// ASSERT macros need a function returning void, so this uses EXPECT and falls back to a default
// value; the test goes on, with the bad text named in its failure.
Decimal D(std::string_view text) {
  auto d = Decimal::FromString(text);
  EXPECT_TRUE(d.has_value()) << text;
  return d.value_or(Decimal());
}

// The output is one plain form per value: no exponent, no plus sign, no needless zeros at either
// end, and no sign on zero. So "1.5E-3" becomes "0.0015" and "5." becomes "5".
TEST(DecimalTest, ReadsAndWritesPlainText) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"0", "0"},
      {"-0", "0"},
      {"2.50", "2.5"},
      {"+7", "7"},
      {".5", "0.5"},
      {"5.", "5"},
      {"-0.001", "-0.001"},
      {"1e3", "1000"},
      {"1.5E-3", "0.0015"},
      {"12e+2", "1200"},
      {"000123.4500", "123.45"},
      {"-123456789012345678901234567890.5",
       "-123456789012345678901234567890.5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(D(c.in).ToString(), c.out) << c.in;
  }
}

TEST(DecimalTest, RejectsJunk) {
  for (std::string_view bad :
       {"", " 1", "1 ", "abc", ".", "+", "1e", "1e+", "1.2.3", "1,000", "$5",
        "0x10", "1e5.5", "--1"}) {
    auto d = Decimal::FromString(bad);
    ASSERT_FALSE(d.has_value()) << bad;
    EXPECT_EQ(d.error().Text(),
              "can't convert " + std::string(bad) + " to decimal");
  }
}

TEST(DecimalTest, ExactArithmetic) {
  EXPECT_EQ(D("0.1").Add(D("0.2"))->ToString(), "0.3");
  EXPECT_EQ(D("1").Sub(D("0.999"))->ToString(), "0.001");
  EXPECT_EQ(D("1.5").Mul(D("-2.25"))->ToString(), "-3.375");
  // The operand is already above the unsigned 64-bit maximum of about 1.8e19, so the digits must
  // not be held to one machine word.
  EXPECT_EQ(D("99999999999999999999").Add(D("1"))->ToString(),
            "100000000000000000000");
  EXPECT_EQ(D("-3.5").Neg().ToString(), "3.5");
  EXPECT_EQ(D("-3.5").Abs().ToString(), "3.5");
  // Operands whose exponents lie far apart, either way round: one scaled
  // by a small power of ten, or by one beyond 10^19.
  struct Case {
    std::string_view a, b, sum, difference;
  } cases[] = {
      {"1.5", "2e3", "2001.5", "-1998.5"},
      {"2e3", "1.5", "2001.5", "1998.5"},
      {"-1e25", "3e-5", "-9999999999999999999999999.99997",
       "-10000000000000000000000000.00003"},
      {"3e-5", "-1e25", "-9999999999999999999999999.99997",
       "10000000000000000000000000.00003"},
      {"123", "-123.000", "0", "246"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(D(c.a).Add(D(c.b))->ToString(), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(D(c.a).Sub(D(c.b))->ToString(), c.difference)
        << c.a << " - " << c.b;
  }
  // The quotient is 0.00000333..., and eight places keep three of its digits. The next line gives
  // -3.5e20, a whole number, so zero places lose nothing.
  EXPECT_EQ(D("1e-25").Div(D("3e-20"), 8)->ToString(), "0.00000333");
  EXPECT_EQ(D("-7e30").Div(D("2e10"), 0)->ToString(), "-350000000000000000000");
  EXPECT_EQ(D("1.000000000000000000000001").Compare(D("1")), 1);
  EXPECT_EQ(D("1e21").Compare(D("999999999999999999999.9")), 1);
}

// Places are counted after the decimal point, and a negative count rounds to its left: 12345 with
// -2 gives 12300. The tie 0.125 becomes 0.13 and -0.125 becomes -0.13, whichever operand carries
// the sign.
TEST(DecimalTest, DivisionRoundsHalfAwayFromZero) {
  struct Case {
    std::string_view a, b;
    int places;
    std::string_view out;
  } cases[] = {
      {"2", "3", 16, "0.6666666666666667"},
      {"-2", "3", 16, "-0.6666666666666667"},
      {"1", "3", 16, "0.3333333333333333"},
      {"10", "4", 16, "2.5"},
      {"1", "8", 2, "0.13"},
      {"-1", "8", 2, "-0.13"},
      {"1", "-8", 2, "-0.13"},
      {"5", "2", 0, "3"},
      {"1e-5", "3", 3, "0"},
      {"12345", "1", -2, "12300"},
  };
  for (const Case& c : cases) {
    auto q = D(c.a).Div(D(c.b), c.places);
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(q->ToString(), c.out) << c.a << "/" << c.b;
  }
  // The divisor is zero however many decimals it is written with, and that is reported as an error
  // value.
  EXPECT_EQ(D("1").Div(D("0.00"), 2).error().Text(), "division by zero");
}

// kUp and kDown go away from and toward zero, while kCeiling and kFloor follow the number line, so
// they swap roles for negatives. The half modes differ only on exact ties: 2.565 gives 2.57 with
// kHalfUp but 2.56 with kHalfDown and kHalfEven, and 2.575 gives 2.58 with kHalfEven because 8 is
// even.
TEST(DecimalTest, RoundingModes) {
  struct Case {
    std::string_view in;
    int places;
    RoundingMode mode;
    std::string_view out;
  } cases[] = {
      {"2.561", 2, RoundingMode::kUp, "2.57"},
      {"-2.561", 2, RoundingMode::kUp, "-2.57"},
      {"2.569", 2, RoundingMode::kDown, "2.56"},
      {"-2.569", 2, RoundingMode::kDown, "-2.56"},
      {"2.561", 2, RoundingMode::kCeiling, "2.57"},
      {"-2.569", 2, RoundingMode::kCeiling, "-2.56"},
      {"2.567", 2, RoundingMode::kFloor, "2.56"},
      {"-2.561", 2, RoundingMode::kFloor, "-2.57"},
      {"2.565", 2, RoundingMode::kHalfUp, "2.57"},
      {"-2.565", 2, RoundingMode::kHalfUp, "-2.57"},
      {"2.565", 2, RoundingMode::kHalfDown, "2.56"},
      {"2.566", 2, RoundingMode::kHalfDown, "2.57"},
      {"2.565", 2, RoundingMode::kHalfEven, "2.56"},
      {"2.575", 2, RoundingMode::kHalfEven, "2.58"},
      {"2.5", 2, RoundingMode::kUp, "2.5"},
      {"1234.5", -2, RoundingMode::kHalfUp, "1200"},
      {"1250", -2, RoundingMode::kHalfEven, "1200"},
      {"0.001", -3, RoundingMode::kUp, "1000"},
      {"0.001", -3, RoundingMode::kHalfUp, "0"},
  };
  for (const Case& c : cases) {
    // With -3 places the unit is 1000. For 0.001, kUp steps to 1000 because something nonzero is
    // cut off, while kHalfUp gives 0 because it is far below 500.
    auto r = D(c.in).Round(c.places, c.mode);
    ASSERT_TRUE(r.has_value()) << c.in;
    EXPECT_EQ(r->ToString(), c.out) << c.in << " places " << c.places;
  }
  EXPECT_EQ(D("-2.569").Truncate(1)->ToString(), "-2.5");
  EXPECT_EQ(D("2.79").Truncate(1)->ToString(), "2.7");
  EXPECT_EQ(D("2.79").Truncate(5)->ToString(), "2.79");
  // A negative count cuts nothing (it does not cut to tens).
  EXPECT_EQ(D("1234.56").Truncate(-2)->ToString(), "1234.56");
}

TEST(DecimalTest, HugePlacesAndExponentsFailCleanly) {
  // Rounding to more places than a value has changes nothing and costs
  // nothing, whatever the count.
  EXPECT_EQ(
      D("2.5")
          .Round(std::numeric_limits<int32_t>::max(), RoundingMode::kHalfEven)
          ->ToString(),
      "2.5");
  // The smallest int32_t has no positive counterpart in 32 bits, so its sign can't simply be
  // flipped. The rounding unit is 10^2147483648: 2.5 is far below half of it and gives 0, but kUp
  // would have to return the unit itself, which is out of range.
  EXPECT_EQ(
      D("2.5")
          .Round(std::numeric_limits<int32_t>::min(), RoundingMode::kHalfUp)
          ->ToString(),
      "0");
  EXPECT_FALSE(
      D("2.5")
          .Round(std::numeric_limits<int32_t>::min(), RoundingMode::kUp)
          .has_value());
  EXPECT_FALSE(Decimal::FromString("1e999999999999").has_value());
  EXPECT_FALSE(Decimal::FromString("1e-200000").has_value());
  // The first product has exponent 200000 and is accepted; squaring it asks for 400000 and fails.
  // The limit thus holds for results of arithmetic too, not just for parsed text.
  auto big = D("1e100000").Mul(D("1e100000"));
  ASSERT_TRUE(big.has_value());
  auto bigger = big->Mul(*big);
  ASSERT_FALSE(bigger.has_value());
  EXPECT_EQ(bigger.error().Text(), "decimal exponent out of range");
  EXPECT_FALSE(D("1").Div(D("3"), 2000000).has_value());
  // The exact sum spans 200001 digits, and it must still succeed.
  EXPECT_TRUE(D("1e100000").Add(D("1e-100000")).has_value());
}

TEST(DecimalTest, Comparison) {
  EXPECT_EQ(D("2.50"), D("2.5"));
  EXPECT_LT(D("-3"), D("2"));
  EXPECT_LT(D("0.09"), D("0.1"));
  EXPECT_GT(D("1e3"), D("999.999"));
  // For negatives the larger magnitude is the smaller number, so -1000 sorts below -999.999.
  EXPECT_LT(D("-1e3"), D("-999.999"));
  EXPECT_EQ(D("0").Compare(D("-0.000")), 0);
}

TEST(DecimalTest, DoubleConversions) {
  EXPECT_EQ(Decimal::FromDouble(2.565)->ToString(), "2.565");
  EXPECT_EQ(Decimal::FromDouble(0.1)->ToString(), "0.1");
  EXPECT_EQ(Decimal::FromDouble(1e21)->ToString(), "1000000000000000000000");
  EXPECT_EQ(Decimal::FromDouble(-1.5e-7)->ToString(), "-0.00000015");
  // The float is widened to double first, so the digits are those of the double nearest to what
  // 0.9f holds, not "0.9".
  EXPECT_EQ(Decimal::FromDouble(0.9f)->ToString(), "0.8999999761581421");
  // Shortest digits at every magnitude, never the double's exact expansion.
  struct Case {
    double in;
    std::string out;
  } cases[] = {
      {9223372036854775808.0, "9223372036854776000"},
      {-9223372036854775808.0, "-9223372036854776000"},
      {12345678901234567890.0, "12345678901234567000"},
      {123456789012345678.0, "123456789012345680"},
      {9007199254740993.0, "9007199254740992"},
      {1e15, "1000000000000000"},
      {0.0, "0"},
      {-0.0, "0"},
      {5e-324, "0." + std::string(323, '0') + "5"},
  };
  // 2^63 is exactly 9223372036854775808, but 9223372036854776000 already names the same double, so
  // that is the text wanted. The literal 9007199254740993 is 2^53 + 1, which a double can't hold,
  // and is 9007199254740992 before the conversion begins.
  for (const Case& c : cases) {
    EXPECT_EQ(Decimal::FromDouble(c.in)->ToString(), c.out) << c.in;
  }
  // The 17 digits and 292 zeros make the 309 digits of the largest finite double.
  EXPECT_EQ(Decimal::FromDouble(1.7976931348623157e308)->ToString(),
            "17976931348623157" + std::string(292, '0'));
  EXPECT_FALSE(Decimal::FromDouble(std::nan("")).has_value());
  EXPECT_FALSE(
      Decimal::FromDouble(std::numeric_limits<double>::infinity()).has_value());
  EXPECT_EQ(D("0.1").ToDouble(), 0.1);
  EXPECT_EQ(D("-123.456").ToDouble(), -123.456);
  // A value too large for a double becomes infinity, not an error.
  EXPECT_TRUE(std::isinf(D("1e400").ToDouble()));
  // Small and large coefficients and exponents read as strtod reads them.
  for (std::string_view text :
       {"9007199254740991", "9007199254740993", "-9007199254740991e22", "1e22",
        "1e23", "123456789e-22", "123456789e-23", "0.3", "2.567", "-0",
        "17976931348623157e292", "5e-324"}) {
    // EXPECT_EQ compares doubles without tolerance, so being off by the last bit fails. The texts
    // sit at the edges of exactness: 9007199254740993 is halfway between two doubles, and 1e22 is
    // the last power of ten a double holds exactly.
    EXPECT_EQ(D(text).ToDouble(),
              std::strtod(std::string(text).c_str(), nullptr))
        << text;
  }
}

TEST(DecimalTest, DoublesReadAsTheirShortestDigits) {
  // Whatever way a double is read, its decimal is the one its shortest
  // round-trip text names: short fractions and integers, their neighbours,
  // and doubles of any bit pattern.
  std::mt19937_64 random(20240311);
  // Random bit patterns include NaN and infinities, which have no decimal, so they are skipped;
  // zero is checked after the loop. The ASSERT leaves only this lambda, so later values are still
  // tried, and hexfloat prints the failing double exactly.
  auto check = [](double v) {
    if (!std::isfinite(v) || v == 0) return;
    ASSERT_EQ(Decimal::FromDouble(v)->ToString(), FormatShortestFixed(v))
        << std::hexfloat << v;
  };
  for (int i = 0; i < 50000; ++i) {
    const int digits = static_cast<int>(random() % 17) + 1;
    int64_t n = static_cast<int64_t>(random() % 100000000000000000ULL);
    // Cuts the 17-digit draw down to the chosen length: with digits = 3 it divides 14 times and
    // leaves at most 999.
    for (int d = digits; d < 17; ++d) n /= 10;
    if (random() % 2 == 0) n = -n;
    const double v = static_cast<double>(n) / std::pow(10.0, random() % 20);
    check(v);
    // The nearest doubles beside a short fraction usually need 16 or 17 digits, so a reading that
    // settles for the short neighbour is caught here.
    check(std::nextafter(v, 0.0));
    check(std::nextafter(v, 1e300));
    check(static_cast<double>(n) * std::pow(10.0, random() % 20));
    check(std::bit_cast<double>(random()));
  }
  EXPECT_EQ(Decimal::FromDouble(0.0)->ToString(), "0");
  EXPECT_EQ(Decimal::FromDouble(0.3)->ToString(), "0.3");
  EXPECT_EQ(Decimal::FromDouble(2.567)->ToString(), "2.567");
}

TEST(DecimalTest, IntegerConversions) {
  // The magnitude of this value is one more than int64_t can hold, so the sign can't be dropped
  // within 64 bits.
  EXPECT_EQ(Decimal::FromInt(std::numeric_limits<int64_t>::min()).ToString(),
            "-9223372036854775808");
  // The fraction is cut toward zero, so -12.9 gives -12 and not -13. Values outside int64_t fail
  // instead of wrapping.
  EXPECT_EQ(*D("-12.9").ToInt64(), -12);
  EXPECT_EQ(*D("9223372036854775807").ToInt64(),
            std::numeric_limits<int64_t>::max());
  EXPECT_FALSE(D("9223372036854775808").ToInt64().has_value());
  EXPECT_FALSE(D("1e30").ToInt64().has_value());
  EXPECT_TRUE(D("12.000").IsInteger());
  EXPECT_FALSE(D("12.001").IsInteger());
  // Trailing zeros don't count as fraction digits, just as 12.000 counts as an integer above.
  EXPECT_EQ(D("12.3400").FractionDigits(), 2);
  // Unlike ToString, ToFixed pads with zeros to the number of places asked for, and it rounds when
  // there are more digits.
  EXPECT_EQ(*D("2.5").ToFixed(3), "2.500");
  EXPECT_EQ(*D("2.555").ToFixed(2), "2.56");
}

}  // namespace
}  // namespace morvix
