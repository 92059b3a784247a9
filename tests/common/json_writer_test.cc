/*
 * Checks the text produced for JSON, from single numbers and strings up to whole documents. The
 * Append functions add one value to a string, ToJson writes a finished nlohmann value, and
 * JsonWriter builds a document call by call until Finish hands over the text or an error. The
 * tests hold these ways to the same escaping, number and indentation rules, so that a document
 * looks alike whichever way it was made.
 */
#include "common/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace morvix {
namespace {

using nlohmann::json;

std::string Double(double v) {
  std::string out;
  EXPECT_TRUE(AppendJsonDouble(out, v).has_value()) << v;
  return out;
}

// Plain digits are used from 1e-6 up to below 1e21, and an exponent outside that range: 1e20 is
// written out while 1e21 becomes "1e+21". The shortest digits that identify the double are kept
// and zeros fill the rest, so 12345678901234567890 ends in 000. Negative zero keeps its sign.
TEST(JsonWriterTest, DoublesUseShortestFormAndExponentOnlyAtTheEdges) {
  const struct {
    double value;
    const char* want;
  } cases[] = {
      {5, "5"},
      {0, "0"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {-1.5, "-1.5"},
      {1e20, "100000000000000000000"},
      {12345678901234567890.0, "12345678901234567000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {-1e-7, "-1e-7"},
      {1.5e-10, "1.5e-10"},
      {5e-324, "5e-324"},
      {123456789.125, "123456789.125"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) EXPECT_EQ(Double(c.value), c.want) << c.want;
}

// Widening to double first would show digits the float never had: 0.1f would come out as
// 0.10000000149011612.
TEST(JsonWriterTest, FloatsUseTheirOwnShortestForm) {
  const struct {
    float value;
    const char* want;
  } cases[] = {
      {0.1f, "0.1"}, {0.9f, "0.9"}, {1e-7f, "1e-7"}, {3.4e38f, "3.4e+38"}};
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(AppendJsonFloat(out, c.value).has_value());
    EXPECT_EQ(out, c.want);
  }
}

// A refused number must add nothing to the output, and the same error has to surface from a value
// nested inside an object and an array.
TEST(JsonWriterTest, NanAndInfinitiesFailTheWrite) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* message;
  } cases[] = {{std::nan(""), "json: unsupported value: NaN"},
               {inf, "json: unsupported value: +Inf"},
               {-inf, "json: unsupported value: -Inf"}};
  for (const auto& c : cases) {
    std::string out;
    auto st = AppendJsonDouble(out, c.value);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().Text(), c.message);
    EXPECT_EQ(out, "");
  }
  auto nested = ToJson(json{{"a", json::array({1, std::nan("")})}});
  ASSERT_FALSE(nested.has_value());
  EXPECT_EQ(nested.error().Text(), "json: unsupported value: NaN");
}

TEST(JsonWriterTest, StringEscapes) {
  // in is a std::string so that one case can carry a NUL byte, which needs an explicit length. The
  // literal "a\xff" is split from "b" because a hex escape would otherwise swallow the b as
  // another digit.
  const struct {
    std::string in;
    const char* want;
  } cases[] = {
      {"plain é ✓", "\"plain é ✓\""},
      {"<a href=\"x\">&</a>",
       R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"back\\slash", R"("back\\slash")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"\u2028x\u2029", R"("\u2028x\u2029")"},
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},            // truncated sequence
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // encoded surrogate
      {"\xc0\xaf", R"("\ufffd\ufffd")"},            // overlong '/'
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},         // a real U+FFFD stays
  };
  for (const auto& c : cases) {
    std::string out;
    AppendJsonString(out, c.in);
    EXPECT_EQ(out, c.want) << c.want;
  }
}

// Keys sort by byte value, which puts "Z" before "a". Indentation changes only the white space:
// empty containers stay closed on one line, and the largest uint64 keeps all its digits.
TEST(JsonWriterTest, MapsAreSortedAndIndentedLikeTheCompactForm) {
  const json value = json::parse(R"({"b":[1,{"z":null,"a":true}],"a":"x",
                                    "e":{},"f":[],"Z":2.5,"n":-3,"u":18446744073709551615})");
  auto compact = ToJson(value);
  ASSERT_TRUE(compact.has_value());
  EXPECT_EQ(
      *compact,
      R"({"Z":2.5,"a":"x","b":[1,{"a":true,"z":null}],"e":{},"f":[],"n":-3,"u":18446744073709551615})");

  auto indented = ToJson(value, /*indent=*/true);
  ASSERT_TRUE(indented.has_value());
  EXPECT_EQ(*indented, R"({
  "Z": 2.5,
  "a": "x",
  "b": [
    1,
    {
      "a": true,
      "z": null
    }
  ],
  "e": {},
  "f": [],
  "n": -3,
  "u": 18446744073709551615
})");
  EXPECT_EQ(*ToJson(json::object(), true), "{}");
  EXPECT_EQ(*ToJson(json::array(), true), "[]");
  EXPECT_EQ(*ToJson(json("x"), true), "\"x\"");
}

// The bytes ff fe 00 split into the six-bit groups 63, 63, 56 and 0, which are '/', '/', '4' and
// 'A'. The slashes are not escaped.
TEST(JsonWriterTest, BinaryValuesAreBase64) {
  const json value = {{"data", json::binary({0xff, 0xfe, 0x00})}};
  EXPECT_EQ(*ToJson(value), R"({"data":"//4A"})");
}

TEST(JsonWriterTest, DeepValuesDoNotExhaustTheStack) {
  json value = json::array();
  // Moving the value in keeps each round cheap; copying would duplicate the whole nest every time.
  // The result is 100001 arrays with two brackets each.
  for (int i = 0; i < 100000; ++i) value = json::array({std::move(value)});
  auto text = ToJson(value);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->size(), 2 * 100001u);
}

// The builder writes keys in call order, so "zeta" stays before "alpha", but an object passed to
// Value is sorted like any other JSON value. Half a second is written as ".5", without trailing
// zeros.
TEST(JsonWriterTest, BuilderKeepsDeclaredFieldOrder) {
  JsonWriter w;
  const std::vector<uint8_t> bytes = {'h', 'i'};
  w.BeginObject()
      .Key("zeta")
      .Int(-1)
      .Key("alpha")
      .String("<x>")
      .Key("list")
      .BeginArray()
      .Uint(1)
      .Double(0.5)
      .Bool(false)
      .Null()
      .EndArray()
      .Key("empty")
      .BeginObject()
      .EndObject()
      .Key("bytes")
      .Bytes(bytes)
      .Key("when")
      .Timestamp(Time::FromUnix(0, 500'000'000))
      .Key("map")
      .Value(json{{"b", 1}, {"a", 2}})
      .EndObject();
  auto text = std::move(w).Finish();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(
      *text,
      R"({"zeta":-1,"alpha":"\u003cx\u003e","list":[1,0.5,false,null],"empty":{},)"
      R"("bytes":"aGk=","when":"1970-01-01T00:00:00.5Z","map":{"a":2,"b":1}})");
}

// Three routes have to agree: separate builder calls, Value and Raw. When nested under "v", both
// Value and Raw must indent to the depth they are placed at, whatever spacing the raw text came
// with.
TEST(JsonWriterTest, IndentedBuilderMatchesIndentedValues) {
  const json value = json::parse(R"({"a":[1,{"b":{},"c":[]}],"d":"x"})");
  JsonWriter w(/*indent=*/true);
  w.BeginObject()
      .Key("a")
      .BeginArray()
      .Int(1)
      .BeginObject()
      .Key("b")
      .BeginObject()
      .EndObject()
      .Key("c")
      .BeginArray()
      .EndArray()
      .EndObject()
      .EndArray()
      .Key("d")
      .String("x")
      .EndObject();
  EXPECT_EQ(*std::move(w).Finish(), *ToJson(value, true));

  JsonWriter nested(/*indent=*/true);
  nested.BeginObject().Key("v").Value(value).EndObject();
  JsonWriter raw(/*indent=*/true);
  raw.BeginObject()
      .Key("v")
      .Raw(R"( {"a" : [1, {"b":{ }, "c":[ ]}], "d":"x"} )")
      .EndObject();
  const std::string want = *std::move(nested).Finish();
  EXPECT_EQ(*std::move(raw).Finish(), want);
  // Equality alone would also hold if both were left compact, so this looks for the real
  // indentation: four spaces for "a" and six for its first element.
  EXPECT_NE(want.find("\n    \"a\": [\n      1,"), std::string::npos) << want;
}

// Raw text is cleaned up without being rebuilt: white space outside strings goes and unsafe
// characters are escaped, but "b" stays before "a" and 2.50 keeps its final zero.
TEST(JsonWriterTest, RawValuesAreCompactedAndMadeSafe) {
  JsonWriter w;
  w.BeginArray()
      .Raw(" { \"b\" : [ 1 , 2.50 ] , \"a\" : \"<\\\"&\u2028\" } ")
      .Raw("7")
      .EndArray();
  EXPECT_EQ(*std::move(w).Finish(),
            R"([{"b":[1,2.50],"a":"\u003c\"\u0026\u2028"},7])");
}

// Calls may go on after a failure, so a chain needs no check at each step; the error waits for
// Finish. ok() lets a caller look earlier.
TEST(JsonWriterTest, BuilderReportsTheFirstFailure) {
  JsonWriter bad_number;
  bad_number.BeginArray().Double(std::nan("")).EndArray();
  EXPECT_FALSE(bad_number.ok());
  EXPECT_FALSE(std::move(bad_number).Finish().has_value());

  JsonWriter bad_raw;
  bad_raw.BeginObject().Key("x").Raw("{\"a\":").EndObject();
  auto text = std::move(bad_raw).Finish();
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().Text(), "json: invalid raw JSON value");
}

}  // namespace
}  // namespace morvix
