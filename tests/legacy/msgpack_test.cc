/*
 * Checks the MessagePack decoder and the helpers that turn legacy blobs into JSON or typed lists.
 * Bytes are first decoded into a Value that remembers its encoding; a second step then writes it
 * as JSON text or demands a shape, such as a list of numbers or of maps. Errors can come from
 * either step, so the tests compare the messages to see which one refused the input. Short inputs
 * are built with the encoder helpers, broken ones byte by byte with Hex.
 */
#include "legacy/msgpack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "legacy/blob_json.h"
#include "testing/log_capture.h"
#include "testing/msgpack_encoder.h"
#include "testing/status_matchers.h"

namespace morvix::legacy {
namespace {

namespace mp = morvix::testkit::mp;
using msgpack::Value;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Kind = Value::Kind;
using morvix::testkit::HasErrorText;
using morvix::testkit::IsOk;
using morvix::testkit::IsOkAndHolds;

// Taking ints lets a list mix byte literals with characters such as 'k'; each one is narrowed to a
// byte here.
mp::Bytes Hex(std::initializer_list<int> bytes) {
  mp::Bytes out;
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
  return out;
}

TEST(MsgpackDecodeTest, IntegersKeepTheirEncodingWidth) {
  struct WidthCase {
    const char* name;
    mp::Bytes bytes;
    Kind kind;
    std::string json;
  };
  // The kind follows the encoding and not the size of the number; both fixint forms count as int8.
  // A 32-bit float is written with the shortest text for its own width: 0.1f gives 0.1, where
  // widening it to a double first would give 0.10000000149011612. Binary data becomes base64, and
  // "<" in a string is escaped.
  const WidthCase cases[] = {
      {"positive fixint", mp::FixInt(5), Kind::kInt8, "5"},
      {"negative fixint", mp::FixInt(-3), Kind::kInt8, "-3"},
      {"int 8", mp::Int8(-100), Kind::kInt8, "-100"},
      {"int 16", mp::Int16(-30000), Kind::kInt16, "-30000"},
      {"int 32", mp::Int32(-2000000000), Kind::kInt32, "-2000000000"},
      {"int 64", mp::Int64(std::numeric_limits<int64_t>::min()), Kind::kInt64,
       "-9223372036854775808"},
      {"uint 8", mp::Uint8(200), Kind::kUint8, "200"},
      {"uint 16", mp::Uint16(60000), Kind::kUint16, "60000"},
      {"uint 32", mp::Uint32(4000000000u), Kind::kUint32, "4000000000"},
      {"uint 64", mp::Uint64(std::numeric_limits<uint64_t>::max()),
       Kind::kUint64, "18446744073709551615"},
      {"float 32", mp::Float32(0.1f), Kind::kFloat32, "0.1"},
      {"float 64", mp::Float64(0.1), Kind::kFloat64, "0.1"},
      {"nil", mp::Nil(), Kind::kNil, "null"},
      {"true", mp::Bool(true), Kind::kBool, "true"},
      {"fixstr", mp::Str("a<b"), Kind::kString, R"("a\u003cb")"},
      {"str 16", mp::Str(std::string(300, 'x')), Kind::kString,
       "\"" + std::string(300, 'x') + "\""},
      {"bin", mp::Bin("\x01\x02"), Kind::kBinary, R"("AQI=")"},
      {"timestamp 32", Hex({0xd6, 0xff, 0x00, 0x00, 0x00, 0x3c}),
       Kind::kTimestamp, R"("1970-01-01T00:01:00Z")"},
      {"timestamp 64 with nanoseconds",
       // 5 ns << 34 | 60 s
       Hex({0xd7, 0xff, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x3c}),
       Kind::kTimestamp, R"("1970-01-01T00:01:00.000000005Z")"},
  };
  for (const WidthCase& c : cases) {
    auto v = msgpack::Decode(c.bytes);
    ASSERT_THAT(v, IsOk()) << c.name;
    EXPECT_EQ(v->kind(), c.kind) << c.name;
    EXPECT_THAT(ToJsonText(*v), IsOkAndHolds(c.json)) << c.name;
  }
}

TEST(MsgpackDecodeTest, MapsAreSortedAndLastDuplicateWins) {
  // The map is written with its keys out of order and "mid" twice. The JSON comes out sorted, and
  // the later value of "mid", 3, replaces the 2.
  const mp::Bytes bytes = mp::Map({{"zeta", mp::FixInt(1)},
                                   {"alpha", mp::Array({mp::Nil()})},
                                   {"mid", mp::FixInt(2)},
                                   {"mid", mp::FixInt(3)}});
  EXPECT_THAT(ConvertMessagePackToJSON(bytes),
              IsOkAndHolds(R"({"alpha":[null],"mid":3,"zeta":1})"));
  // Binary keys count as text keys; other keys make the blob undecodable.
  EXPECT_THAT(ConvertMessagePackToJSON(Hex({0x81, 0xc4, 0x01, 'k', 0x01})),
              IsOkAndHolds(R"({"k":1})"));
  EXPECT_THAT(ConvertMessagePackToJSON(Hex({0x81, 0x01, 0x01})),
              HasErrorText("failed to decode MessagePack: msgpack: map key "
                           "must be a string, found int8"));
}

TEST(MsgpackDecodeTest, MalformedAndHostileInputFailsClearly) {
  struct BadCase {
    const char* name;
    mp::Bytes bytes;
    std::string error;
  };
  // An array that claims four billion elements but holds none.
  const mp::Bytes huge_array = Hex({0xdd, 0xff, 0xff, 0xff, 0xff});
  // For data that ends early the position is where the missing byte should have been, which is the
  // length of the input: 3 for the three bytes of the cut int 32. For an invalid code it is the
  // position of the code itself. The large counts in the str, array and map headers must end in
  // the same plain error, found on reading, whatever length they claim.
  const BadCase cases[] = {
      {"empty", {}, "msgpack: no data"},
      {"truncated int 32", Hex({0xd2, 0x00, 0x01}),
       "msgpack: unexpected end of data at byte 3"},
      {"str longer than the data", Hex({0xdb, 0x7f, 0xff, 0xff, 0xff, 'a'}),
       "msgpack: unexpected end of data at byte 6"},
      {"array longer than the data", huge_array,
       "msgpack: unexpected end of data at byte 5"},
      {"map longer than the data", Hex({0xdf, 0x00, 0x01, 0x00, 0x00, 0xa0}),
       "msgpack: unexpected end of data at byte 6"},
      {"never used code", Hex({0xc1}), "msgpack: invalid code=c1 at byte 0"},
      {"unknown extension", Hex({0xd4, 0x05, 0x00}),
       "msgpack: unknown ext id=5"},
      {"timestamp of a bad size", Hex({0xd5, 0xff, 0x00, 0x00}),
       "msgpack: invalid timestamp of 2 bytes"},
      {"timestamp past year 9999",
       Hex({0xc7, 0x0c, 0xff, 0, 0, 0, 0, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff,
            0xff, 0xff}),
       "msgpack: timestamp out of range"},
  };
  for (const BadCase& c : cases) {
    EXPECT_THAT(msgpack::Decode(c.bytes), HasErrorText(c.error)) << c.name;
  }
}

TEST(MsgpackDecodeTest, LimitsBoundSizeDepthAndValues) {
  mp::Bytes deep = mp::Nil();
  // Each round adds one array around the nil. The nil itself adds no depth, so 100 arrays are just
  // within the default limit and 101 are over it.
  for (int i = 0; i < 101; ++i) deep = mp::Array({deep});
  EXPECT_THAT(msgpack::Decode(deep),
              HasErrorText("msgpack: nesting depth exceeds 100"));
  mp::Bytes shallow = mp::Nil();
  for (int i = 0; i < 100; ++i) shallow = mp::Array({shallow});
  EXPECT_THAT(msgpack::Decode(shallow), IsOk());

  // Each input below breaks one of these limits and stays within the other two. The ten characters
  // take 11 bytes with their header, and the three nested arrays take three bytes and three
  // values.
  const msgpack::Limits small{.max_bytes = 8, .max_depth = 2, .max_values = 4};
  EXPECT_THAT(msgpack::Decode(mp::Str("0123456789"), small),
              HasErrorText("msgpack: blob of 11 bytes exceeds the limit of 8 "
                           "bytes"));
  EXPECT_THAT(msgpack::Decode(mp::Array({mp::Array({mp::Array({})})}), small),
              HasErrorText("msgpack: nesting depth exceeds 2"));
  EXPECT_THAT(
      msgpack::Decode(mp::Array({mp::Nil(), mp::Nil(), mp::Nil(), mp::Nil()}),
                      small),
      HasErrorText("msgpack: more than 4 values"));
  // Bytes after the first value are left alone.
  EXPECT_THAT(msgpack::Decode(Hex({0x07, 0xc1, 0xc1})), IsOk());
}

TEST(MsgpackShapesTest, NumberListsAcceptEveryNumberEncoding) {
  auto list = msgpack::Decode(
      mp::Array({mp::FixInt(1), mp::Uint16(300), mp::Float32(0.5f),
                 mp::Int64(-7), mp::Float64(2.25)}));
  ASSERT_THAT(list, IsOk());
  // All encodings widen to double. The fractions used, 0.5 and 2.25, are exact in binary, so they
  // can be compared for equality.
  EXPECT_THAT(msgpack::ToNumberList(*list),
              IsOkAndHolds(ElementsAre(1, 300, 0.5, -7, 2.25)));
  // Nil stands for an empty list, while any other value that is not an array, such as the string
  // below, is an error.
  EXPECT_THAT(msgpack::ToNumberList(Value::Nil()),
              IsOkAndHolds(::testing::IsEmpty()));
  EXPECT_THAT(msgpack::ToNumberList(Value::String("x")),
              HasErrorText("msgpack: expected an array, found string"));
  // Text is not parsed as a number, even when it holds digits, and the error from the inner list
  // reaches the caller unchanged.
  auto nested =
      msgpack::Decode(mp::Array({mp::Array({mp::FixInt(1), mp::Str("2")})}));
  ASSERT_THAT(nested, IsOk());
  EXPECT_THAT(msgpack::ToNumberListList(*nested),
              HasErrorText("msgpack: expected a number, found string"));
}

TEST(MsgpackShapesTest, MapListsFromMessagePackOrJsonText) {
  auto from_msgpack =
      DecodeMapList(mp::Array({mp::Map({{"a", mp::FixInt(1)}}), mp::Nil()}));
  ASSERT_THAT(from_msgpack, IsOk());
  ASSERT_EQ(from_msgpack->size(), 2u);
  EXPECT_EQ(msgpack::Find((*from_msgpack)[0], "a")->kind(), Kind::kInt8);
  // A nil in the list keeps its place as an empty map, so the positions of the other entries do
  // not shift.
  EXPECT_TRUE((*from_msgpack)[1].empty());

  // JSON text: every number reads as a 64-bit float.
  const std::string json = R"([{"a": 1, "b": "x"}])";
  // The first character, "[", is also a valid MessagePack integer (0x5b, or 91). Decoding alone
  // therefore does not rule MessagePack out; the text is tried as JSON because that integer is not
  // a list.
  auto from_json = DecodeMapList(mp::Bytes(json.begin(), json.end()));
  ASSERT_THAT(from_json, IsOk());
  EXPECT_EQ(msgpack::Find((*from_json)[0], "a")->kind(), Kind::kFloat64);

  // Neither: the MessagePack error is the one reported.
  const std::string neither = R"({"a": 1})";
  // "{" is 0x7b, which MessagePack reads as the integer 123, hence "found int8". As JSON the text
  // is valid but holds an object and not a list, so the second attempt fails too.
  EXPECT_THAT(DecodeMapList(mp::Bytes(neither.begin(), neither.end())),
              HasErrorText("msgpack: expected an array, found int8"));
  EXPECT_THAT(DecodeMapList(mp::Array({mp::FixInt(1)})),
              HasErrorText("msgpack: expected a map, found int8"));
}

TEST(ConvertMessagePackTest, SafeConversionFallsBackToEmptyObject) {
  morvix::testkit::LogCapture logs;
  // An empty blob means an empty object and is no failure: the safe form logs nothing, and the
  // strict form returns "{}" as well.
  EXPECT_EQ(ConvertMessagePackToJSONSafe({}, "ctx"), "{}");
  EXPECT_EQ(logs.Count("Failed to convert MessagePack"), 0u);
  EXPECT_THAT(ConvertMessagePackToJSON({}), IsOkAndHolds("{}"));

  // A blob that cannot be decoded gives the same "{}", so the warning with its context is the one
  // sign that data was lost.
  EXPECT_EQ(ConvertMessagePackToJSONSafe(Hex({0xc1}), "metadata ID=4"), "{}");
  auto warned = logs.With("Failed to convert MessagePack");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0]["context"], "metadata ID=4");
  EXPECT_EQ(warned[0]["level"], "WARN");

  // NaN cannot be written as JSON.
  EXPECT_THAT(ConvertMessagePackToJSON(mp::Float64(std::nan(""))),
              HasErrorText(HasSubstr("failed to encode JSON: ")));
}

TEST(TruncateToInt64Test, OnlyFiniteValuesInRange) {
  EXPECT_EQ(msgpack::TruncateToInt64(2.9), 2);
  EXPECT_EQ(msgpack::TruncateToInt64(-2.9), -2);
  // The range is not symmetric. -2^63 is exactly the smallest int64_t and is accepted, while 2^63
  // is one more than the largest and is refused. That largest value has no exact double, so a
  // bound written as a comparison with it would round up to 2^63 and let this input through to an
  // undefined cast.
  EXPECT_EQ(msgpack::TruncateToInt64(-9223372036854775808.0),
            std::numeric_limits<int64_t>::min());
  EXPECT_EQ(msgpack::TruncateToInt64(9223372036854775808.0), std::nullopt);
  EXPECT_EQ(msgpack::TruncateToInt64(std::nan("")), std::nullopt);
  EXPECT_EQ(msgpack::TruncateToInt64(-INFINITY), std::nullopt);
}

}  // namespace
}  // namespace morvix::legacy
