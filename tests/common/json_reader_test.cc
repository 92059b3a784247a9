/*
 * Checks the way from raw text to a JSON value and the lookup of keys in the result. ParseJson
 * reports bad input as an error value, repairs invalid UTF-8, and applies limits on size, depth
 * and value count ahead of any complaint about syntax. FindKeyFold then finds a member by name,
 * with an exact match going before a case-folded one.
 */
#include "common/json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace morvix {
namespace {

// The stray byte 0xff becomes U+FFFD, which is ef bf bd in UTF-8. 18446744073709551615 is the
// largest uint64 and must stay an unsigned integer, since a double could not hold it exactly.
TEST(JsonReaderTest, ParsesValuesAndRepairsInvalidUtf8) {
  auto v =
      ParseJson(" {\"a\":\"x\xffy\",\"n\":[1,-2,2.5,18446744073709551615]} ");
  ASSERT_TRUE(v.has_value()) << v.error().Text();
  EXPECT_EQ((*v)["a"], "x\xef\xbf\xbdy");
  EXPECT_TRUE((*v)["n"][0].is_number_integer());
  EXPECT_TRUE((*v)["n"][2].is_number_float());
  EXPECT_TRUE((*v)["n"][3].is_number_unsigned());
}

TEST(JsonReaderTest, BadTextIsAnErrorNotAnException) {
  for (const char* text : {"", "{", "{\"a\":}", "[1,]", "nul", "{} x", "'a'"}) {
    auto v = ParseJson(text);
    ASSERT_FALSE(v.has_value()) << text;
    // rfind with position 0 can match only at the start, so this tests for a prefix; the detail
    // after it is left open.
    EXPECT_EQ(v.error().Text().rfind("invalid JSON: ", 0), 0u)
        << v.error().Text();
  }
}

TEST(JsonReaderTest, NestingDepthIsBounded) {
  EXPECT_TRUE(
      ParseJson(std::string(512, '[') + std::string(512, ']')).has_value());
  auto deep = ParseJson(std::string(513, '[') + std::string(513, ']'));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().Text(), "json: nesting depth exceeds 512");

  // These brackets are never closed, yet the depth is what gets reported: the limit is met before
  // the missing ends matter.
  auto huge = ParseJson(std::string(1'000'000, '['));
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().Text(), "json: nesting depth exceeds 512");

  EXPECT_FALSE(ParseJson("[[[1]]]", 2).has_value());
  // Brackets inside strings, escaped quotes included, do not nest.
  EXPECT_TRUE(ParseJson("[\"[[[\\\"[[[\"]", 1).has_value());
}

// The expected results fit a count of one plus every comma and opening bracket outside strings:
// "[1,2]" gives 1+1+1 = 3 and passes, while "[1,[2]]" gives 1+2+1 = 4 and fails. In "[[[" the
// third bracket breaks both limits, and the depth error wins.
TEST(JsonReaderTest, SizeAndValueCountAreBoundedBeforeParsing) {
  struct JsonLimitCase {
    const char* text;
    JsonLimits limits;
    const char* error;  // nullptr: parses
  };
  const JsonLimitCase cases[] = {
      {"[1,2]", {.max_bytes = 5}, nullptr},
      {"[1,2] ", {.max_bytes = 5}, "json: text exceeds 5 bytes"},
      // The text, the array and its two elements.
      {"[1,2]", {.max_values = 3}, nullptr},
      {"[1,[2]]", {.max_values = 3}, "json: more than 3 values"},
      {"{\"a\":1,\"b\":{}}", {.max_values = 3}, "json: more than 3 values"},
      // Separators and brackets inside strings are text.
      {"[\",,,[{\\\",\"]", {.max_values = 2}, nullptr},
      // Counted even when the text is not JSON: the count comes first.
      {",,,,", {.max_values = 3}, "json: more than 3 values"},
      {"[[[",
       {.max_depth = 2, .max_values = 3},
       "json: nesting depth exceeds 2"},
  };
  for (const JsonLimitCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = ParseJson(c.text, c.limits);
    if (c.error == nullptr) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a successful result.
      EXPECT_TRUE(v.has_value()) << v.error().Text();
    } else {
      ASSERT_FALSE(v.has_value());
      EXPECT_EQ(v.error().Text(), c.error);
    }
  }
}

// "NAME" has no exact match, and "Name" sorts before "name" because 'N' is 0x4e and 'n' is 0x6e. A
// prefix such as "status" does not match "statusId", and a value that is not an object gives
// nullptr.
TEST(JsonReaderTest, FindKeyFoldPrefersTheExactKey) {
  const auto obj = *ParseJson(R"({"Name":1,"name":2,"statusId":3})");
  ASSERT_NE(FindKeyFold(obj, "name"), nullptr);
  EXPECT_EQ(*FindKeyFold(obj, "name"), 2);
  EXPECT_EQ(*FindKeyFold(obj, "Name"), 1);
  EXPECT_EQ(*FindKeyFold(obj, "NAME"), 1);  // first in byte order
  EXPECT_EQ(*FindKeyFold(obj, "StatusID"), 3);
  EXPECT_EQ(FindKeyFold(obj, "status"), nullptr);
  EXPECT_EQ(FindKeyFold(*ParseJson("[1]"), "name"), nullptr);
  // The Kelvin sign folds to 'k'.
  EXPECT_EQ(*FindKeyFold(*ParseJson("{\"\xe2\x84\xaa"
                                    "ey\":5}"),
                         "key"),
            5);
}

}  // namespace
}  // namespace morvix
