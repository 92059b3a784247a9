// The stored encodings of model values.
#include "storage/converters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace morvix::storage {
namespace {

TEST(ConvertersTest, TextsAndNull) {
  EXPECT_EQ(TextToDb(""), std::nullopt);
  EXPECT_EQ(TextToDb("a"), "a");
  EXPECT_EQ(TextFromDb(std::nullopt), "");
  EXPECT_EQ(TextFromDb(std::string("")), "");

  EXPECT_EQ(OptTextToDb(std::nullopt), std::nullopt);
  EXPECT_EQ(OptTextToDb(std::string("")), std::nullopt);
  EXPECT_EQ(OptTextToDb(std::string("x")), "x");
}

TEST(ConvertersTest, IdsFlagsAndTimes) {
  const uint64_t big = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(IdToDb(big), -1);
  EXPECT_EQ(IdFromDb(IdToDb(big)), big);
  EXPECT_EQ(OptIdToDb(std::nullopt), std::nullopt);
  EXPECT_EQ(OptIdFromDb(int64_t{5}), uint64_t{5});

  EXPECT_EQ(BoolToDb(true), 1);
  EXPECT_EQ(BoolToDb(false), 0);
  EXPECT_FALSE(BoolFromDb(std::nullopt));
  EXPECT_FALSE(BoolFromDb(int64_t{0}));
  EXPECT_TRUE(BoolFromDb(int64_t{-3}));

  EXPECT_EQ(TimeToDb(Time()), std::nullopt);
  Time t = Time::FromUnix(1714555800, 250000000, 7200);
  EXPECT_EQ(TimeToDb(t), t);
  EXPECT_TRUE(TimeFromDb(std::nullopt).IsZero());
  EXPECT_EQ(TimeFromDb(t), t);
}

TEST(ConvertersTest, JsonTexts) {
  auto value = nlohmann::json::parse(R"({"b":[1,2.5,{"z":true}],"a":"<&>"})");
  auto text = JsonToDb(value);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({"a":"\u003c\u0026\u003e","b":[1,2.5,{"z":true}]})");

  auto read = JsonFromDb(R"({"n":3,"l":[-1,{"m":18446744073709551615}]})");
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE((*read)["n"].is_number_float());
  EXPECT_EQ((*read)["l"][0], -1.0);
  EXPECT_TRUE((*read)["l"][1]["m"].is_number_float());
  EXPECT_FALSE(JsonFromDb("{").has_value());
  EXPECT_FALSE(JsonToDb(nlohmann::json(std::nan(""))).has_value());
}

}  // namespace
}  // namespace morvix::storage
