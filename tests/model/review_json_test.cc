// The JSON forms of the review records: which keys are left out when empty,
// and reading keys in any case.
#include "model/review_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "common/json_writer.h"
#include "testing/status_matchers.h"

namespace morvix::model {
namespace {

// Checks review records in both directions, as exact JSON text when written and field by field
// when read. Written runs one write function on a new JsonWriter and returns the finished text; a
// failure becomes "<failed>", which matches no expected text and so fails the comparison.
template <typename T, typename Write>
std::string Written(const T& record, Write write) {
  JsonWriter w;
  write(w, record);
  return std::move(w).Finish().value_or("<failed>");
}

TEST(ReviewJsonTest, EmptyMembersAreLeftOut) {
  ContentException closed;
  closed.Message = "m";
  EXPECT_EQ(Written(closed, WriteContentException),
            R"({"message":"m","exceptionType":"","severity":""})");
  // An unset validation is written as null, while the closed state above is simply left out.
  DocumentTaxonValidation no_rule{.TaxonomyRef = "tx", .TaxonPath = "a"};
  EXPECT_EQ(Written(no_rule, WriteDocumentTaxonValidation),
            R"({"taxonomyRef":"tx","taxonPath":"a","validation":null})");

  DataException e;
  e.ID = 4;
  // Path and attribute id are set, though to empty and zero. Being set is what counts, so both are
  // written, unlike members never assigned.
  e.Path = "";
  e.DataAttributeID = 0;
  // The second argument is in nanoseconds: 500000000 is half a second, written as ".5" without
  // trailing zeros.
  e.CreatedOn = Time::FromUnix(1709632800, 500000000);
  EXPECT_EQ(Written(e, WriteDataException),
            R"({"id":4,"message":"","exceptionType":"","severity":"",)"
            R"("path":"","dataAttributeId":0,)"
            R"("createdOn":"2024-03-05T10:00:00.5Z"})");

  KnowledgeItem item;
  item.Uuid = "k";
  // A map that is set but empty is left out as well; the filled one below is written.
  item.Properties = JsonMap{};
  EXPECT_EQ(Written(item, WriteKnowledgeItem),
            R"({"uuid":"k","active":false})");
  KnowledgeFeature feature;
  feature.Slug = "s";
  feature.ExtendedProperties = JsonMap{{"a", 1}};
  EXPECT_EQ(Written(feature, WriteKnowledgeFeature),
            R"({"uuid":"","extendedProperties":{"a":1},"slug":"s",)"
            R"("active":false})");

  TagMetadata tm;
  EXPECT_EQ(Written(tm, WriteTagMetadata), "{}");
  tm.ID = 2;
  tm.Metadata = ExtractedTagMetadata{{0.5, 1, 2, 3}, 4, "//node[@id='7']"};
  EXPECT_EQ(Written(tm, WriteTagMetadata),
            R"({"id":2,"metadata":{"ScaledBoundingBox":[0.5,1,2,3],)"
            R"("ParentIndex":4,"ParentSelector":"//node[@id='7']"}})");
}

TEST(ReviewJsonTest, ReadingMatchesKeysInAnyCase) {
  ASSERT_OK_AND_ASSIGN(
      ContentException e,
      ParseContentException(R"({"MESSAGE":"m","open":true,"NodeUUID":"3",)"
                            R"("createdAt":"2024-03-05T10:00:00Z","x":1})"));
  EXPECT_EQ(e.Message, "m");
  EXPECT_TRUE(e.Open);
  EXPECT_EQ(e.NodeUuid, "3");
  EXPECT_FALSE(e.CreatedAt.IsZero());
  // A number is no valid timestamp, so the whole parse fails instead of skipping the key.
  EXPECT_FALSE(ParseContentException(R"({"createdAt":5})").has_value());

  ASSERT_OK_AND_ASSIGN(auto items,
                       ParseKnowledgeItems(R"([{"Uuid":"u","SequenceOrder":3,)"
                                           R"("Properties":{"n":1}}])"));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].SequenceOrder, 3);
  // The integer 1 is read as a floating-point number inside free-form properties.
  EXPECT_TRUE(items[0].Properties->at("n").is_number_float());

  ASSERT_OK_AND_ASSIGN(
      DataException d,
      DataExceptionFromJson(nlohmann::json::parse(
          R"({"dataAttributeId":5,"path":"","updatedOn":null})")));
  EXPECT_EQ(d.DataAttributeID, 5u);
  EXPECT_EQ(d.Path, "");
}

}  // namespace
}  // namespace morvix::model
