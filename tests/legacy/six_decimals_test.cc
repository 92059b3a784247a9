#include "legacy/six_decimals.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "legacy/msgpack.h"

namespace morvix::legacy {
namespace {

using msgpack::Value;

TEST(SixDecimalsTest, RoundsTheShortestTextHalfAwayFromZero) {
  struct DoubleCase {
    double in;
    double out;
  };
  const DoubleCase doubles[] = {
      {0.1234567, 0.123457},
      {0.123456, 0.123456},
      {0.1234564, 0.123456},
      // Half on the text, whatever the binary value below it.
      {0.1234565, 0.123457},
      {-0.1234565, -0.123457},
      {0.8999999761581421, 0.9},
      {0.9999995, 1},
      {-9.9999995, -10},
      {99.9999999, 100},
      {123456789.123, 123456789.123},
      {1e20, 1e20},
      {2.5, 2.5},
      {0, 0},
      {4.9e-7, 0},
      {5e-7, 0.000001},
      {5e-324, 0},
  };
  for (const DoubleCase& c : doubles) {
    EXPECT_EQ(SixDecimals(c.in), c.out) << c.in;
  }
  // A value that rounds to zero is +0.
  EXPECT_FALSE(std::signbit(SixDecimals(-1e-7)));

  struct FloatCase {
    float in;
    double out;
  };
  const FloatCase floats[] = {
      {0.9f, 0.9},
      {0.1f, 0.1},
      {1234.5677f, 1234.5677},
      {0.12345678f, 0.123457},
      {-0.5f, -0.5},
      {16777216.0f, 16777216},
  };
  for (const FloatCase& c : floats) {
    EXPECT_EQ(SixDecimals(c.in), c.out) << c.in;
  }

  EXPECT_TRUE(std::isnan(SixDecimals(std::nan(""))));
  EXPECT_EQ(SixDecimals(std::numeric_limits<double>::infinity()),
            std::numeric_limits<double>::infinity());
}

TEST(SixDecimalsTest, ADecodedNumberKeepsItsWidth) {
  struct ValueCase {
    Value in;
    double out;
  };
  const ValueCase values[] = {
      {Value::Float32(0.9f), 0.9},
      {Value::Float64(static_cast<double>(0.9f)), 0.9},
      {Value::Float32(1234.5677f), 1234.5677},
      // The same bits written as a 64-bit float are a different number.
      {Value::Float64(static_cast<double>(1234.5677f)), 1234.567749},
      {Value::Float64(0.1234567), 0.123457},
      {Value::Int(Value::Kind::kInt64, -3), -3},
      {Value::Uint(Value::Kind::kUint8, 255), 255},
  };
  for (const ValueCase& c : values) {
    EXPECT_EQ(SixDecimals(c.in), c.out) << msgpack::KindName(c.in.kind());
  }
}

}  // namespace
}  // namespace morvix::legacy
