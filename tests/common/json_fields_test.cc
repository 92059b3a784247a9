// The JSON helpers records are built on: the out-of-line holders, the field
// reader and its wordings, and key tables walked by the writer and the
// readers.
#include "common/json_fields.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/json_keys.h"
#include "common/json_writer.h"
#include "common/optional_json.h"
#include "testing/status_matchers.h"

namespace morvix {
namespace {

using Json = nlohmann::json;
using morvix::testkit::IsOkAndHolds;
using ::testing::HasSubstr;

// Held in place: no room beyond the value and its flag.
static_assert(sizeof(OptionalJsonMap) <= sizeof(JsonMap) + alignof(void*));
// alignof(void*) is the room left for the flag and its padding: 8 bytes on a 64-bit platform.
static_assert(sizeof(OptionalJsonValue) <= sizeof(Json) + alignof(void*));

// Copies are independent: adding "b" through map leaves the earlier copy with one entry, while map
// has two and the move carries both.
TEST(OptionalJsonTest, BehavesAsAnOptional) {
  OptionalJsonMap map;
  EXPECT_FALSE(map.has_value());
  EXPECT_EQ(map, std::nullopt);
  map = JsonMap{{"a", 1}};
  OptionalJsonMap copy = map;
  map->emplace("b", 2);
  EXPECT_EQ(copy->size(), 1u);
  EXPECT_NE(copy, map);
  OptionalJsonMap moved = std::move(map);
  EXPECT_EQ(moved->size(), 2u);
  copy = moved;
  EXPECT_EQ(copy, moved);
  copy.reset();
  EXPECT_FALSE(copy.has_value());
  // Calling emplace() without arguments makes an empty map present and gives access to it.
  EXPECT_TRUE(copy.emplace().empty());
  EXPECT_TRUE(copy.has_value());
  // A present empty map is not an absent one.
  EXPECT_NE(copy, OptionalJsonMap());
}

// Both operand orders are written out because the two sides have different types. Two absent
// values are equal, an absent one differs from a held one, and held values compare as JSON, so the
// number 1 is not the text "1".
TEST(OptionalJsonTest, ComparesWithStdOptionalBothWays) {
  const std::optional<Json> absent;
  const std::optional<Json> one = Json(1);
  OptionalJsonValue value;
  EXPECT_TRUE(value == absent);
  EXPECT_TRUE(absent == value);
  EXPECT_FALSE(value == one);
  value = Json(1);
  EXPECT_TRUE(value == one);
  EXPECT_TRUE(one == value);
  EXPECT_FALSE(value == absent);
  EXPECT_FALSE(absent == value);
  EXPECT_TRUE(value == Json(1));
  EXPECT_FALSE(value == Json("1"));
  const OptionalJsonValue from_optional = one;
  EXPECT_EQ(from_optional, value);
}

// An empty map that was assigned counts as present, and a copy keeps that. Writing through
// operator[] also turns an absent map into a present one.
TEST(OptionalJsonTest, NullableMapTellsAbsentFromEmpty) {
  NullableJsonMap map;
  EXPECT_FALSE(map.present());
  NullableJsonMap given = JsonMap{};
  EXPECT_TRUE(given.present());
  NullableJsonMap copy = given;
  EXPECT_TRUE(copy.present());
  map["k"] = 1;
  EXPECT_TRUE(map.present());
}

// Mixes plain values, optionals, a time and a free-form map, so that one key table can show how
// they are omitted, written as null and read back.
struct Record {
  uint64_t ID = 0;
  std::string Name;
  std::optional<std::string> Note;
  bool Active = false;
  std::optional<int64_t> Count;
  Time Created;
  OptionalJsonMap Data;
};

// The order here is the order of the written keys. kOmitEmpty drops a zero ID, an unset time and
// even a map that is present but empty. kOmitAbsent drops a missing optional but still writes an
// empty Note. Without a flag, an absent Count becomes null.
constexpr auto kRecordKeys = std::tuple{
    JsonKey{"id", &Record::ID, kOmitEmpty},
    JsonKey{"name", &Record::Name},
    JsonKey{"note", &Record::Note, kOmitAbsent},
    JsonKey{"active", &Record::Active},
    JsonKey{"count", &Record::Count},
    JsonKey{"created", &Record::Created, kOmitEmpty},
    JsonKey{"data", &Record::Data, kOmitEmpty},
};

// A failed write turns into a marker text, so it shows up as a mismatch in the caller's
// expectation.
std::string Written(const Record& r) {
  JsonWriter w;
  WriteJsonRecord(w, r, kRecordKeys);
  return std::move(w).Finish().value_or("<failed>");
}

TEST(JsonKeysTest, WriterLeavesOutWhatTheTableSays) {
  Record r;
  EXPECT_EQ(Written(r), R"({"name":"","active":false,"count":null})");
  r.ID = 3;
  r.Note = "";
  r.Count = 0;
  // 1709632800 seconds after the epoch is 2024-03-05 10:00:00 UTC, and zero nanoseconds leave no
  // fraction in the text.
  r.Created = Time::FromUnix(1709632800, 0);
  r.Data = JsonMap{};
  EXPECT_EQ(Written(r), R"({"id":3,"name":"","note":"","active":false,)"
                        R"("count":0,"created":"2024-03-05T10:00:00Z"})");
  r.Data = JsonMap{{"b", 1}, {"a", "x"}};
  EXPECT_THAT(Written(r), HasSubstr(R"("data":{"a":"x","b":1})"));
}

// A round trip through a single table. Every field gets a non-empty value, so no key is left out
// of the text and each one has something to read back.
TEST(JsonKeysTest, ReaderReadsTheTableBack) {
  Record r{.ID = 3,
           .Name = "n",
           .Note = "x",
           .Active = true,
           .Count = -4,
           .Created = Time::FromUnix(1709632800, 0),
           .Data = JsonMap{{"k", 1}}};
  const Json object = Json::parse(Written(r));
  auto reader = JsonFieldReader::Of(object, "Record");
  ASSERT_OK(reader);
  Record back;
  ASSERT_OK(ReadJsonKeys(*reader, back, kRecordKeys));
  EXPECT_EQ(back.ID, 3u);
  EXPECT_EQ(back.Name, "n");
  EXPECT_EQ(back.Note, "x");
  EXPECT_TRUE(back.Active);
  EXPECT_EQ(back.Count, -4);
  EXPECT_EQ(back.Created.UnixSeconds(), 1709632800);
  // Numbers of free-form maps read back as doubles.
  ASSERT_TRUE(back.Data.has_value());
  EXPECT_TRUE(back.Data->at("k").is_number_float());
}

// TakeJsonKeys is more lenient about values than ReadJsonKeys and stricter about names. A value of
// another kind is passed over instead of reported, so 5 does not replace "kept" and the array
// leaves Data absent. Keys match by exact spelling, so "NOTE" does not compete with "note".
TEST(JsonKeysTest, TakingSkipsOtherKindsAndOtherSpellings) {
  const Json object = Json::parse(
      R"({"name":5,"NOTE":"folded","note":"exact","active":true,"data":[]})");
  Record r{.Name = "kept"};
  TakeJsonKeys(
      object, r,
      std::tuple{JsonKey{"name", &Record::Name}, JsonKey{"note", &Record::Note},
                 JsonKey{"active", &Record::Active},
                 JsonKey{"data", &Record::Data}});
  EXPECT_EQ(r.Name, "kept");
  EXPECT_EQ(r.Note, "exact");
  EXPECT_TRUE(r.Active);
  EXPECT_FALSE(r.Data.has_value());
}

// Here "NAME" fills Name and "Id" fills ID. A null leaves the field as it was, even one already
// set, and keys missing from the object are no error.
TEST(JsonFieldReaderTest, FindsKeysWithoutRegardToCaseAndSkipsNull) {
  const Json object = Json::parse(R"({"NAME":"a","note":null,"Id":7})");
  auto r = JsonFieldReader::Of(object, "Record");
  ASSERT_OK(r);
  Record record{.Note = "kept"};
  ASSERT_OK(ReadJsonKeys(*r, record, kRecordKeys));
  EXPECT_EQ(record.Name, "a");
  EXPECT_EQ(record.Note, "kept");
  EXPECT_EQ(record.ID, 7u);
}

// Each row pairs one bad document with a wording and a record name, which together decide the
// message. kRecordWording puts the record name before the field, as in "Taxon.name", while
// kHostWording names the field alone.
TEST(JsonFieldReaderTest, EachWordingKeepsItsMessages) {
  // The reader fills in {field}, {record} and {type}; text supplies the words for {type} when a
  // string was wanted. With null_is_empty, a null document passes as one without keys.
  constexpr JsonFieldWording kStep{
      .wrong_kind = "json: cannot read \"{field}\" of {record} as {type}",
      .not_object = "json: {record} must be an object",
      .null_is_empty = true,
      .text = "a string",
  };
  struct Case {
    const char* name;
    const char* json;
    const JsonFieldWording* wording;
    const char* record;
    const char* error;
  };
  // Two rows sit on number edges: 9223372036854775808 is one more than the largest int64, and 5.0
  // parses as a double, which a uint64 field refuses although the value is whole.
  const Case cases[] = {
      {"record field", R"({"name":1})", &kRecordWording, "Taxon",
       R"(json: cannot unmarshal number into field "Taxon.name" of type string)"},
      {"record not an object", "[]", &kRecordWording, "Taxon",
       "json: cannot unmarshal array into a Taxon"},
      {"host field", R"({"id":-1})", &kHostWording, "a note",
       R"(json: cannot unmarshal number into field "id" of type uint64)"},
      {"host map", R"({"data":[]})", &kHostWording, "a note",
       R"(json: cannot unmarshal array into field "data" of type map)"},
      {"host null", "null", &kHostWording, "a note",
       "json: cannot unmarshal null into a note"},
      {"host time", R"({"created":"soon"})", &kHostWording, "a note",
       R"(json: cannot read field "created" as a time)"},
      {"record time", R"({"created":true})", &kRecordWording, "Taxonomy",
       R"(json: cannot unmarshal boolean into field "Taxonomy.created" of type time)"},
      {"own wording", R"({"name":[]})", &kStep, "a processing step",
       R"(json: cannot read "name" of a processing step as a string)"},
      {"own wording not an object", "7", &kStep, "a processing step",
       "json: a processing step must be an object"},
      {"signed past the range", R"({"count":9223372036854775808})",
       &kHostWording, "x",
       R"(json: cannot unmarshal number into field "count" of type int64)"},
      {"whole double", R"({"id":5.0})", &kRecordWording, "R",
       R"(json: cannot unmarshal number into field "R.id" of type uint64)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json object = Json::parse(c.json);
    Record record;
    // MORVIX_TRY returns early on failure, and a test body returns void, so the lambda gives it a
    // Status to return through. The error may come from Of, when the document is not an object, or
    // from ReadJsonKeys, when a field has the wrong kind.
    Status status = [&]() -> Status {
      auto r = MORVIX_TRY(JsonFieldReader::Of(object, c.record, *c.wording));
      return ReadJsonKeys(r, record, kRecordKeys);
    }();
    ASSERT_FALSE(status.has_value());
    EXPECT_THAT(status.error().Text(), HasSubstr(c.error));
  }
  Record record;
  // A default-constructed Json is null. Such a document fails under kHostWording above but is
  // accepted with kStep.
  const Json null;
  auto r = JsonFieldReader::Of(null, "a processing step", kStep);
  ASSERT_OK(r);
  EXPECT_OK(ReadJsonKeys(*r, record, kRecordKeys));
}

// The callback writes just the item, and JsonArrayText supplies the brackets and commas. No items
// still give a complete array.
TEST(JsonArrayTest, WritesEachItemInOrder) {
  const std::vector<int> items = {3, 1, 2};
  EXPECT_THAT(JsonArrayText(items, [](JsonWriter& w, int i) { w.Int(i * 10); }),
              IsOkAndHolds("[30,10,20]"));
  EXPECT_THAT(JsonArrayText(std::vector<int>(), [](JsonWriter&, int) {}),
              IsOkAndHolds("[]"));
}

}  // namespace
}  // namespace morvix
