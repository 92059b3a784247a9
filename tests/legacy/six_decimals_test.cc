/*
 * Holds SixDecimals to the number that "%f" would write for its argument. One test passes plain
 * doubles and the other passes MessagePack values of float and integer kinds, both walking a table
 * of inputs and results. The comparison is EXPECT_EQ on doubles, so a result that is merely close
 * fails.
 */
#include "legacy/six_decimals.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "legacy/msgpack.h"

namespace morvix::legacy {
namespace {

using msgpack::Value;

TEST(SixDecimalsTest, IsTheStoredNumberAsPercentFWritesIt) {
  struct DoubleCase {
    double in;
    double out;
  };
  const DoubleCase doubles[] = {
      {0.1234567, 0.123457},
      {0.123456, 0.123456},
      {0.1234564, 0.123456},
      // Rounded on the binary value, which lies below the half: 0.1234565
      // is 0.12345649999..., 2.0000025 is 2.00000249999...
      {0.1234565, 0.123456},
      {-0.1234565, -0.123456},
      {2.0000025, 2.000002},
      // An exact half goes to the even digit, as printf rounds.
      {0.0078125, 0.007812},
      {0.8999999761581421, 0.9},
      {0.9999995, 1},            // 0.99999950000...
      {-9.9999995, -9.999999},  // -9.99999949999...
      {99.9999999, 100},
      {123456789.123, 123456789.123},
      {1e20, 1e20},
      {2.5, 2.5},
      {0, 0},
      {4.9e-7, 0},
      {5.1e-7, 0.000001},
      {5e-324, 0},
  };
  for (const DoubleCase& c : doubles) {
    // EXPECT_EQ takes -0.0 and 0.0 as equal, so the sign of a rounded-away negative needs the
    // signbit check after the loop.
    EXPECT_EQ(SixDecimals(c.in), c.out) << c.in;
  }
  // A value that rounds to zero is +0.
  EXPECT_FALSE(std::signbit(SixDecimals(-1e-7)));

  // NaN is unequal to itself, so it cannot be a row of the table.
  EXPECT_TRUE(std::isnan(SixDecimals(std::nan(""))));
  EXPECT_EQ(SixDecimals(std::numeric_limits<double>::infinity()),
            std::numeric_limits<double>::infinity());
  // With "%f" this value has 309 digits before the point, so a short text buffer would not do.
  EXPECT_EQ(SixDecimals(-std::numeric_limits<double>::max()),
            -std::numeric_limits<double>::max());
}

TEST(SixDecimalsTest, AThirtyTwoBitFloatIsWidenedExactlyFirst) {
  struct ValueCase {
    Value in;
    double out;
  };
  // The Float64 row built from 1234.5677f holds the same number as the Float32 row above it, and
  // both give 1234.567749: the stored width makes no difference once the number is the same.
  const ValueCase values[] = {
      // 123.45f is 123.449996948..., 1234.5677f is 1234.567749023...
      {Value::Float32(123.45f), 123.449997},
      {Value::Float32(1234.5677f), 1234.567749},
      {Value::Float64(static_cast<double>(1234.5677f)), 1234.567749},
      // 0.9f is 0.899999976..., "0.900000".
      {Value::Float32(0.9f), 0.9},
      {Value::Float32(0.1f), 0.1},
      {Value::Float32(0.12345678f), 0.123457},
      {Value::Float32(-0.5f), -0.5},
      {Value::Float32(16777216.0f), 16777216},
      {Value::Float64(0.1234567), 0.123457},
      {Value::Float64(0.1234565), 0.123456},
      {Value::Float64(2.0000025), 2.000002},
      {Value::Int(Value::Kind::kInt64, -3), -3},
      {Value::Uint(Value::Kind::kUint8, 255), 255},
  };
  for (const ValueCase& c : values) {
    EXPECT_EQ(SixDecimals(c.in), c.out) << msgpack::KindName(c.in.kind());
  }
}

}  // namespace
}  // namespace morvix::legacy
