// The JSON the data-object, data-attribute and exception exports exchange:
// key order, time forms, and the exact-key readers.
#include "capi/extraction_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "testing/status_matchers.h"

namespace morvix::capi {
namespace {

using ::morvix::testkit::HasErrorText;
using ::testing::HasSubstr;

TEST(ExtractionJsonTest, DataObjectKeysInOrderWithDisplayTimes) {
  model::DataObject o;
  o.ID = 4;
  o.Uuid = "u";
  o.ParentID = 1;
  o.Path = "p";
  o.TaxonomyRef = "t";
  o.StoreRef = "s";
  o.DocumentFamilyRef = "f";
  o.SourceOrdering = "0";
  // Data objects use the display form of a time: 7200 seconds of offset moves 10:00 to 12:00
  // +0200, and 250000000 nanoseconds print as .25 without trailing zeros.
  o.CreatedOn = Time::FromUnix(1709632800, 0);
  o.UpdatedOn = Time::FromUnix(1709632800, 250000000, 7200);
  EXPECT_THAT(
      DataObjectJson(o),
      testkit::IsOkAndHolds(
          R"({"createdOn":"2024-03-05 10:00:00 +0000 UTC",)"
          R"("documentFamilyRef":"f","id":4,"parentId":1,"path":"p",)"
          R"("sourceOrdering":"0","storeRef":"s","taxonomyRef":"t",)"
          R"("updatedOn":"2024-03-05 12:00:00.25 +0200 +0200","uuid":"u"})"));
  // Unset optional fields are left out, but the id is written even when it is 0.
  EXPECT_THAT(DataObjectJson(model::DataObject()),
              testkit::IsOkAndHolds(R"({"id":0})"));
  EXPECT_THAT(DataObjectListJson({}), testkit::IsOkAndHolds("[]"));
}

// Keys match by exact case, and a value of the wrong type leaves its field unset instead of
// failing the parse. So "Path", the string parentId and the numeric taxonomyRef all end up as
// nullopt.
TEST(ExtractionJsonTest, DataObjectReaderTakesExactKeysOfTheRightType) {
  ASSERT_OK_AND_ASSIGN(
      model::DataObject o,
      ParseDataObject(R"({"id":12.9,"uuid":"u","Path":"ignored",)"
                      R"("parentId":"5","taxonomyRef":7,"storeRef":"s",)"
                      R"("createdOn":"2024-01-01 00:00:00 +0000 UTC"})"));
  // A fractional id is cut toward zero, 12.9 to 12, while the negative and the huge number below
  // are errors.
  EXPECT_EQ(o.ID, 12u);
  EXPECT_EQ(o.Uuid, "u");
  EXPECT_EQ(o.Path, std::nullopt);
  EXPECT_EQ(o.ParentID, std::nullopt);
  EXPECT_EQ(o.TaxonomyRef, std::nullopt);
  EXPECT_EQ(o.StoreRef, "s");
  // The creation time is not taken from the input, even though it has the very form the writer
  // produces.
  EXPECT_EQ(o.CreatedOn, std::nullopt);
  EXPECT_THAT(ParseDataObject("null"), testkit::IsOk());
  for (const char* bad :
       {"", "[1]", "{", R"({"id":-1})", R"({"parentId":1e20})"}) {
    EXPECT_FALSE(ParseDataObject(bad).has_value()) << bad;
  }
  EXPECT_THAT(ParseDataObject(R"({"id":-1})"),
              HasErrorText(HasSubstr("is not an id")));
}

TEST(ExtractionJsonTest, DataAttributeKeysInOrder) {
  model::DataAttribute a;
  a.ID = 2;
  a.Uuid = "u";
  a.DataObjectID = 1;
  a.Value = "12.50";
  a.DecimalValue = 12.5;
  a.Confidence = 0.9f;
  a.BooleanValue = false;
  a.Tag = "t";
  a.TagUuid = "tu";
  a.OwnerUri = "o";
  a.Path = "p";
  a.StringValue = "s";
  a.TypeAtCreation = "NUMBER";
  // Attributes use the RFC 3339 form, unlike data objects, and drop the fraction: 999000000
  // nanoseconds still print as 10:00:00Z, not rounded up. The one-hour offset below turns 10:00
  // into 11:00+01:00.
  a.CreatedOn = Time::FromUnix(1709632800, 999000000);
  a.DateValue = Time::FromUnix(1709632800, 0, 3600);
  a.DataFeatures = model::JsonMap{{"k", 1.5}};
  // The confidence is a float widened to double, which is why 0.9f prints as 0.8999999761581421. A
  // boolean that is set to false is still written; only an unset one is left out.
  EXPECT_THAT(
      DataAttributeJson(a),
      testkit::IsOkAndHolds(
          R"({"booleanValue":false,"changeSequence":0,)"
          R"("confidence":0.8999999761581421,)"
          R"("createdOn":"2024-03-05T10:00:00Z","dataFeatures":{"k":1.5},)"
          R"("dataObjectId":1,"dateValue":"2024-03-05T11:00:00+01:00",)"
          R"("decimalValue":12.5,"id":2,"ownerUri":"o","path":"p",)"
          R"("stringValue":"s","tag":"t","tagUUID":"tu","truncated":false,)"
          R"("typeAtCreation":"NUMBER","uuid":"u","value":"12.50"})"));
  model::DataAttribute bare;
  // An empty feature map is dropped like an unset one, while the uuid is written even when empty.
  bare.DataFeatures = model::JsonMap{};
  EXPECT_THAT(DataAttributeJson(bare),
              testkit::IsOkAndHolds(R"({"changeSequence":0,"dataObjectId":0,)"
                                    R"("id":0,"truncated":false,"uuid":""})"));
  // JSON has no form for NaN, so a single such value fails the whole list.
  bare.DecimalValue = NAN;
  EXPECT_FALSE(DataAttributeListJson({bare}).has_value());
}

// The reader fills in a generated uuid and the current times before applying the input. Keys it
// does not take, such as changeSequence and dateValue, and values of the wrong type, such as "yes"
// for truncated, leave the starting value in place.
TEST(ExtractionJsonTest, DataAttributeReaderStartsFromANewAttribute) {
  ASSERT_OK_AND_ASSIGN(
      model::DataAttribute a,
      ParseDataAttribute(
          R"({"dataObjectId":1,"value":"12.50","decimalValue":12.5,)"
          R"("confidence":0.9,"dateValue":"2024-01-01T00:00:00Z",)"
          R"("changeSequence":5,"truncated":"yes","booleanValue":true,)"
          R"("dataFeatures":{"n":1},"Tag":"ignored"})"));
  EXPECT_EQ(a.Uuid.size(), 36u);
  // Both times are now, read one after the other.
  EXPECT_FALSE(a.CreatedOn.IsZero());
  // The two clock readings may fall on either side of a second boundary, so a difference of one
  // second is allowed.
  EXPECT_LE(a.UpdatedOn.UnixSeconds() - a.CreatedOn.UnixSeconds(), 1);
  EXPECT_EQ(a.DataObjectID, 1u);
  EXPECT_EQ(a.Confidence, 0.9f);
  EXPECT_EQ(a.DateValue, std::nullopt);
  EXPECT_EQ(a.ChangeSequence, 0);
  EXPECT_FALSE(a.Truncated);
  EXPECT_EQ(a.BooleanValue, true);
  EXPECT_EQ(a.Tag, std::nullopt);
  // The integer 1 in the input comes back as a floating-point number inside the feature map.
  EXPECT_TRUE(a.DataFeatures->at("n").is_number_float());
  ASSERT_OK_AND_ASSIGN(model::DataAttribute no_uuid,
                       ParseDataAttribute(R"({"uuid":""})"));
  // An explicit empty uuid replaces the generated one; only a missing key keeps it.
  EXPECT_EQ(no_uuid.Uuid, "");
}

TEST(ExtractionJsonTest, ExceptionReaders) {
  ASSERT_OK_AND_ASSIGN(
      auto list,
      ParseExceptionList(
          R"([{"message":"m","severity":"ERROR","exception_type":"T",)"
          R"("node_uuid":"12","tag":"t","group_uuid":"g","path":"p",)"
          R"("exceptionType":"camel"},null])"));
  ASSERT_EQ(list.size(), 2u);
  // Only the snake_case key counts: the later "exceptionType" does not overwrite "T".
  EXPECT_EQ(list[0].ExceptionType, "T");
  EXPECT_EQ(list[0].NodeUuid, "12");
  EXPECT_EQ(list[0].GroupUuid, "g");
  // The list reader ignores "path", whereas the single reader below takes it.
  EXPECT_EQ(list[0].Path, "");
  EXPECT_FALSE(list[0].Open);
  // A null element still yields a record, with default fields, so positions in the list match the
  // input.
  EXPECT_EQ(list[1].Message, "");
  EXPECT_THAT(ParseExceptionList("null"),
              testkit::IsOkAndHolds(::testing::IsEmpty()));
  // JSON null means an empty list, but empty text, an object or a non-object element is an error.
  for (const char* bad : {"", "{}", "[1]", "nope"}) {
    EXPECT_FALSE(ParseExceptionList(bad).has_value()) << bad;
  }

  ASSERT_OK_AND_ASSIGN(
      model::DataException e,
      ParseDataException(R"({"message":"m","data_object_id":3.7,)"
                         R"("path":"p","exception_type":1})"));
  // Ids are cut toward zero here as well, 3.7 to 3.
  EXPECT_EQ(e.DataObjectID, 3u);
  EXPECT_EQ(e.Path, "p");
  EXPECT_EQ(e.ExceptionType, "");
  EXPECT_FALSE(e.Open);
  EXPECT_FALSE(ParseDataException("[]").has_value());
}

TEST(ExtractionJsonTest, OpenExceptionKeys) {
  model::ContentException e;
  e.ID = 3;
  e.Open = true;
  e.NodeUuid = "12";
  e.ExceptionTypeID = "not written";
  e.GroupUuid = "";
  // Empty strings are written here instead of being left out, and the exception type id has no key
  // in the output.
  EXPECT_THAT(
      OpenExceptionListJson({e}),
      testkit::IsOkAndHolds(R"([{"exceptionType":"","groupUUID":"","id":3,)"
                            R"("message":"","nodeUUID":"12","open":true,)"
                            R"("severity":""}])"));
}

}  // namespace
}  // namespace morvix::capi
