// Features through the C interface: every flag combination, the tag and box
// features, removal, the document's features and feature types, and the
// node dictionary of a small tree.
#include <gmock/gmock.h>

#include <string>

#include "host.h"

namespace {

using host::Take;
using ::testing::HasSubstr;

class FeatureTest : public host::DocumentTest {};

TEST_F(FeatureTest, FlagCombinations) {
  const uint64_t node = Child(root_, "line", "x");
  struct FlagCase {
    int single, as_given;
    const char* value;               // NULL: none
    const char* added;               // the feature JSON returned
    const char* value_after_second;  // after adding 14
  };
  const std::vector<FlagCase> cases = {
      {1, 0, "12", "[12]", "[12,14]"},
      {0, 0, "12", "[12]", "[12,14]"},
      {1, 1, "12", "[12]", "[12,14]"},
      {0, 1, "[1,2]", "[1,2]", "[1,2,14]"},
      {1, 0, "[1,2]", "[[1,2]]", "[[1,2],14]"},
      {1, 0, nullptr, "[null]", "[null,14]"},
      {0, 0, nullptr, "[null]", "[14]"},
      {0, 0, R"({"b":"<"})", R"([{"b":"\u003c"}])", R"([{"b":"\u003c"},14])"},
  };
  int n = 0;
  for (const FlagCase& c : cases) {
    const std::string name = "f" + std::to_string(n++);
    SCOPED_TRACE(name);
    EXPECT_EQ(Take(AddNodeFeature(node, "layout", name.c_str(), c.value,
                                  c.single, c.as_given)),
              R"({"featureType":"layout","name":")" + name + R"(","value":)" +
                  c.added + "}");
    ASSERT_NE(Take(AddNodeFeature(node, "layout", name.c_str(), "14",
                                  1 - c.single, 1 - c.as_given)),
              "<null>");
    EXPECT_EQ(Take(GetNodeFeatureValue(node, "layout", name.c_str())),
              c.value_after_second);
  }
  // A feature stored as null has no values.
  ASSERT_NE(Take(AddNodeFeature(node, "t", "none", "null", 0, 0)), "<null>");
  EXPECT_EQ(Take(GetNodeFeatureValue(node, "t", "none")), "null");
  EXPECT_EQ(GetNodeFeatureValue(node, "t", "missing"), nullptr);
  EXPECT_EQ(GetNodeFeature(node, "t", "missing"), nullptr);
  EXPECT_EQ(HasNodeFeature(node, "t", "missing"), 0);
  EXPECT_EQ(HasNodeFeature(node, "t", "none"), 1);
  EXPECT_NO_LAST_ERROR();

  ASSERT_EQ(SetNodeFeature(node, "layout", "f0", "7"), 1);
  EXPECT_EQ(Take(GetNodeFeatureValue(node, "layout", "f0")), "[7]");
}

TEST_F(FeatureTest, TagsBoxAndTheOrderOfFeatures) {
  const uint64_t node = Child(root_, "line", "x");
  ASSERT_NE(Take(AddNodeFeature(node, "layout", "font", "12", 1, 0)), "<null>");
  const std::string tags = Take(
      AddNodeFeature(node, "tag", "total",
                     R"([{"uuid":"u1","value":"a"},{"uuid":"u2"},3])", 0, 0));
  EXPECT_THAT(tags, HasSubstr(R"("featureType":"tag","name":"total")"));
  EXPECT_THAT(tags, HasSubstr(R"("uuid":"u1","value":"a"})"));
  EXPECT_THAT(tags, HasSubstr(R"("uuid":"u2"})"));
  EXPECT_EQ(
      Take(GetNodeTags(node)).find("\"uuid\":\"u2\"") != std::string::npos,
      true);

  EXPECT_EQ(Take(AddNodeFeature(node, "spatial", "bbox", "[1,2,3]", 0, 0)),
            "<null>");
  EXPECT_LAST_ERROR(
      100, "spatial:bbox value must be [x1, y1, x2, y2] (4 coordinates)");
  EXPECT_EQ(
      Take(AddNodeFeature(node, "spatial", "bbox", R"([1,"x",3,4])", 0, 0)),
      "<null>");
  EXPECT_LAST_ERROR(100,
                    "spatial:bbox coordinate 1: cannot convert string 'x' to "
                    "number");
  EXPECT_EQ(Take(AddNodeFeature(node, "spatial", "bbox", "[[1,2,3,4]]", 0, 0)),
            R"({"featureType":"spatial","name":"bbox","value":[[1,2,3,4]]})");
  EXPECT_EQ(Take(GetNodeBBox(node)), R"({"height":2,"width":2,"x":1,"y":2})");

  std::string all = Take(GetAllNodeFeatures(node));
  const size_t font = all.find("layout");
  const size_t tag = all.find("\"tag\"");
  const size_t box = all.find("spatial");
  EXPECT_LT(font, tag);
  EXPECT_LT(tag, box);
  EXPECT_EQ(Take(GetNodeFeaturesOfType(node, "spatial")),
            R"([{"featureType":"spatial","name":"bbox","value":[[1,2,3,4]]}])");

  ASSERT_EQ(RemoveAllNodeFeatures(node), 1);
  all = Take(GetAllNodeFeatures(node));
  EXPECT_EQ(all.find("layout"), std::string::npos);
  EXPECT_NE(all.find("spatial"), std::string::npos);
  EXPECT_NE(all.find("\"tag\""), std::string::npos);

  EXPECT_EQ(RemoveNodeFeature(node, "layout", "missing"), 1);
  EXPECT_EQ(RemoveNodeFeature(node, "tag", "nope"), 0);
  EXPECT_LAST_ERROR(100, "tag 'nope' not found");
  ASSERT_EQ(RemoveNodeFeature(node, "spatial", "bbox"), 1);
  EXPECT_EQ(HasNodeBBox(node), 0);

  struct BadCase {
    const char* type;
    const char* name;
    const char* value;
    const char* prefix;
  };
  for (const BadCase& c : std::vector<BadCase>{
           {"", "", "1", "feature type cannot be empty"},
           {"t", "", "1", "feature name cannot be empty"},
           {"t", "n", "{", "invalid JSON value: "},
           {"spatial", "bbox", nullptr, "spatial:bbox value cannot be nil"},
           {"spatial", "bbox", R"({"x":1})",
            "spatial:bbox value must be an array of 4 coordinates"}}) {
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(Take(AddNodeFeature(node, c.type, c.name, c.value, 1, 0)),
              "<null>");
    EXPECT_LAST_ERROR_PREFIX(100, c.prefix);
  }
}

TEST_F(FeatureTest, DocumentFeaturesAndTypeCounts) {
  const uint64_t a = Child(root_, "line", "a");
  const uint64_t b = Child(root_, "line", "b");
  EXPECT_EQ(Take(GetAllFeatures(doc_)), "[]");
  for (uint64_t node : {a, b}) {
    ASSERT_NE(Take(AddNodeFeature(node, "layout", "font", "12", 1, 0)),
              "<null>");
  }
  ASSERT_NE(Take(AddNodeFeature(a, "layout", "font", "[13]", 1, 0)), "<null>");
  EXPECT_EQ(Take(GetFeatureTypesWithCounts(doc_)),
            R"([{"count":2,"id":1,"name":"layout:font"}])");
  for (uint64_t node : {a, b}) {
    ASSERT_EQ(RemoveNodeFeature(node, "layout", "font"), 1);
  }
  EXPECT_EQ(Take(GetFeatureTypesWithCounts(doc_)),
            R"([{"count":2,"id":1,"name":"layout:font"}])");
  EXPECT_EQ(Take(GetAllFeatures(doc_)),
            R"([{"data":"[12,[13]]","id":1,"value":"layout:font"},)"
            R"({"data":"[12]","id":2,"value":"layout:font"}])");
  EXPECT_EQ(Take(GetAllNodeFeatures(a)), "[]");
}

TEST_F(FeatureTest, NodeDictionaryOfASmallTree) {
  const uint64_t line = Child(root_, "line", "a&b");
  const uint64_t word = Child(line, "word", "w");
  ASSERT_EQ(SetNodeConfidence(line, 0.5), 1);
  ASSERT_NE(Take(AddNodeFeature(line, "layout", "font", "12", 1, 0)), "<null>");
  ASSERT_EQ(TagNode(word, "t", R"({"uuid":"u","group_uuid":"g","value":"v"})"),
            1);
  ASSERT_EQ(SetNodeBBox(word, R"({"x":1,"y":2,"width":3,"height":4})"), 1);
  const std::string line_id = Take(GetNodeUUID(line));
  const std::string word_id = Take(GetNodeUUID(word));
  const std::string line_dict =
      R"({"children":[{"content":"w","features":[)"
      R"({"featureType":"tag","name":"t","value":[{"groupUuid":"g","uuid":"u",)"
      R"("value":"v"}]},{"featureType":"spatial","name":"bbox",)"
      R"("value":[[1,2,4,6]]}],"index":0,"node_type":"word","uuid":")" +
      word_id +
      R"("}],"confidence":0.5,"content":"a\u0026b","features":[)"
      R"({"featureType":"layout","name":"font","value":[12]}],"index":0,)"
      R"("node_type":"line","uuid":")" +
      line_id + R"("})";
  EXPECT_EQ(Take(NodeToDict(line)), line_dict);
  const std::string root_dict = Take(NodeToDict(root_));
  EXPECT_EQ(root_dict, R"({"children":[)" + line_dict +
                           R"(],"content":"","node_type":"root","uuid":"1"})");

  ASSERT_EQ(PreloadForLabelling(doc_), 0);
  EXPECT_EQ(Take(NodeToDict(root_)), root_dict);
  ASSERT_EQ(ClearLabellingCache(doc_), 0);
}

}  // namespace
