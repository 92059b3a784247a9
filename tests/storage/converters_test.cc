// The stored encodings of model values.
#include "storage/converters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace morvix::storage {
namespace {

TEST(ConvertersTest, JsonTexts) {
  auto value = nlohmann::json::parse(R"({"b":[1,2.5,{"z":true}],"a":"<&>"})");
  auto text = JsonToDb(value);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({"a":"\u003c\u0026\u003e","b":[1,2.5,{"z":true}]})");

  auto read = JsonFromDb(R"({"n":3,"l":[-1,{"m":18446744073709551615}]})");
  ASSERT_TRUE(read.has_value());
  // Integers become doubles at every depth, even one too large for int64_t.
  EXPECT_TRUE((*read)["n"].is_number_float());
  EXPECT_EQ((*read)["l"][0], -1.0);
  EXPECT_TRUE((*read)["l"][1]["m"].is_number_float());
  EXPECT_FALSE(JsonFromDb("{").has_value());
  // NaN has no JSON form; nlohmann's own dump would write null, so JsonToDb must refuse it.
  EXPECT_FALSE(JsonToDb(nlohmann::json(std::nan(""))).has_value());
}

}  // namespace
}  // namespace morvix::storage
