// Features through the C interface: every flag combination, the tag and box
// features, removal, the document's features and feature types, and the
// node dictionary of a small tree.
#include <gmock/gmock.h>
#include <sqlite3.h>

#include <string>

#include "host.h"
#include "saved_document.h"

namespace {

using host::Take;
using ::testing::HasSubstr;

// The tests build their trees below root_ and inside doc_, both inherited, and get a node handle
// from Child for each node they add. Take turns a returned string into a std::string and a failed
// call into the text "<null>", which is why refused calls below are compared with that text.
class FeatureTest : public host::DocumentTest {};

TEST_F(FeatureTest, FlagCombinations) {
  const uint64_t node = Child(root_, "line", "x");
  struct FlagCase {
    int single, as_given;
    const char* value;               // NULL: none
    const char* added;               // the feature JSON returned
    const char* value_after_second;  // after adding 14
  };
  // With single set, a list counts as one value, so "[1,2]" becomes [[1,2]]; with as_given alone
  // it is already the list of values and stays [1,2]. A scalar such as 12 is wrapped as [12] under
  // all four flag pairs. No value at all is answered as [null] either way, but only single keeps
  // that null as a value: adding 14 then gives [null,14], and without single [14].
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
    // A name of its own for each case keeps one case's values from being appended to another's.
    // The first case's f0 is used again after the loop.
    const std::string name = "f" + std::to_string(n++);
    SCOPED_TRACE(name);
    EXPECT_EQ(Take(AddNodeFeature(node, "layout", name.c_str(), c.value,
                                  c.single, c.as_given)),
              R"({"featureType":"layout","name":")" + name + R"(","value":)" +
                  c.added + "}");
    // The second addition meets an existing key and goes in with both flags flipped, so a case
    // that began as (1,0) appends with (0,1). The scalar 14 ends up as one more value under either
    // pair.
    ASSERT_NE(Take(AddNodeFeature(node, "layout", name.c_str(), "14",
                                  1 - c.single, 1 - c.as_given)),
              "<null>");
    EXPECT_EQ(Take(GetNodeFeatureValue(node, "layout", name.c_str())),
              c.value_after_second);
  }
  // A feature stored as null has no values.
  ASSERT_NE(Take(AddNodeFeature(node, "t", "none", "null", 0, 0)), "<null>");
  // A feature holding null and a missing one are told apart: the first answers the text "null" and
  // counts as present, the second answers a NULL pointer and counts as absent. Looking for a
  // missing feature is no error.
  EXPECT_EQ(Take(GetNodeFeatureValue(node, "t", "none")), "null");
  EXPECT_EQ(GetNodeFeatureValue(node, "t", "missing"), nullptr);
  EXPECT_EQ(GetNodeFeature(node, "t", "missing"), nullptr);
  EXPECT_EQ(HasNodeFeature(node, "t", "missing"), 0);
  EXPECT_EQ(HasNodeFeature(node, "t", "none"), 1);
  EXPECT_NO_LAST_ERROR();

  // Setting replaces where adding appends: f0 held [12,14] and now holds [7], the scalar again
  // wrapped in a list.
  ASSERT_EQ(SetNodeFeature(node, "layout", "f0", "7"), 1);
  EXPECT_EQ(Take(GetNodeFeatureValue(node, "layout", "f0")), "[7]");
}

// AddNodeFeature answers the feature as a read of it then gives it, for any
// value: a new key with either flag, then an append; and for the tag and
// box features. Among the values, those whose stored text a read gives
// back otherwise: a negative zero (stored "-0", read back as 0), a text of
// invalid UTF-8 and a list nested as deep as a read allows.
TEST_F(FeatureTest, AnAdditionAnswersWhatAReadGives) {
  const uint64_t node = Child(root_, "line", "x");
  // 512 lists, one inside the other, the innermost empty. The string needs a name because the
  // table below keeps only its c_str() pointer.
  const std::string deep = std::string(512, '[') + std::string(512, ']');
  struct Value {
    const char* json;  // NULL: none
    bool append;       // appended to again (the deep list would not read)
  };
  const Value values[] = {
      {nullptr, true},
      {"null", true},
      {"12", true},
      {"-0", true},
      {"-0.0", true},
      {"[-0.0,1]", true},
      {R"({"z":1,"a":-0.0})", true},
      {"0.1", true},
      {"1e21", true},
      {"1e-7", true},
      {"123456789012345678901", true},
      {"18446744073709551615", true},
      {"-9223372036854775809", true},
      {"true", true},
      {R"("a\u0000b<>&\u2028 \u00e9")", true},
      {"\"\xff\"", true},
      {R"("-0]")", true},
      {R"("\\ufffd")", true},
      {"[]", true},
      {"{}", true},
      {R"([[1],{"b":1,"a":[true,null]}])", true},
      {deep.c_str(), false},
  };
  int n = 0;
  for (const Value& value : values) {
    for (int single : {0, 1}) {
      const std::string name = "f" + std::to_string(n++);
      SCOPED_TRACE(name);
      // Round 0 creates the key, since the name is new for each value and flag; round 1 appends
      // the same value to it.
      for (int round = 0; round < (value.append ? 2 : 1); ++round) {
        const std::string added = Take(
            AddNodeFeature(node, "t:u", name.c_str(), value.json, single, 0));
        // Without this check, an addition and a read that both failed would compare equal as
        // "<null>".
        EXPECT_NE(added, "<null>") << host::Last().message;
        EXPECT_EQ(added, Take(GetNodeFeature(node, "t:u", name.c_str())));
      }
    }
  }
  struct Special {
    const char* type;
    const char* name;
    const char* value;
  };
  // Both boxes go to the same node, so the second is added where a box already stands. They also
  // cover the two accepted shapes, a list inside a list and four bare numbers.
  const Special specials[] = {
      {"tag", "g", R"([{"value":"v","confidence":-0.0},{"uuid":"u"}])"},
      {"tag", "g\xff", R"("v")"},
      {"spatial", "bbox", "[[-0.0,0,1,1]]"},
      {"spatial", "bbox", "[1.5,2,3,4]"},
  };
  for (const Special& s : specials) {
    SCOPED_TRACE(std::string(s.type) + " " + s.value);
    const std::string added =
        Take(AddNodeFeature(node, s.type, s.name, s.value, 1, 0));
    EXPECT_NE(added, "<null>") << host::Last().message;
    EXPECT_EQ(added, Take(GetNodeFeature(node, s.type, s.name)));
  }
}

// The same for a tag whose stored data is bytes of no text (a file written
// by other means), which the tag feature lists as a text of U+FFFD.
TEST(FeatureAnswerTest, ATagOfBytesOfNoText) {
  host::ScratchDir dir;
  const std::string path = dir.File("tags.mrvx");
  uint64_t doc = CreateDocument(nullptr);
  ASSERT_NE(doc, 0u) << host::Last().message;
  uint64_t root = GetDocumentContentNode(doc);
  uint64_t node = AddChildContent(root, "line", "x", -1);
  ASSERT_EQ(TagNode(node, "g", nullptr), 1) << host::Last().message;
  // The numeric id is what finds the node again once the document has been closed and reopened;
  // the handles are freed before the close.
  const uint64_t id = GetNodeID(node);
  host::FreeAll({root, node});
  ASSERT_EQ(SaveDocument(doc, path.c_str()), 0) << host::Last().message;
  ASSERT_EQ(CloseDocument(doc), 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // x'ff' is a blob of the single byte FF, which is never valid UTF-8. The statement needs no
  // WHERE because the document has just one tag.
  EXPECT_EQ(sqlite3_exec(db, "UPDATE mrvx_content_node_tags SET data = x'ff'",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_close(db), SQLITE_OK);

  doc = OpenDocument(path.c_str(), 0, 0, 0);
  ASSERT_NE(doc, 0u) << host::Last().message;
  node = GetNodeByNumericID(doc, id);
  const std::string added =
      Take(AddNodeFeature(node, "tag", "g", R"("v")", 1, 0));
  // EF BF BD is U+FFFD in UTF-8. Its presence shows that the answer lists the tag already stored
  // and not just the added "v".
  EXPECT_THAT(added, HasSubstr("\xef\xbf\xbd"));
  EXPECT_EQ(added, Take(GetNodeFeature(node, "tag", "g")));
  FreeHandle(node);
  EXPECT_EQ(CloseDocument(doc), 0);
}

TEST_F(FeatureTest, TagsBoxAndTheOrderOfFeatures) {
  const uint64_t node = Child(root_, "line", "x");
  ASSERT_NE(Take(AddNodeFeature(node, "layout", "font", "12", 1, 0)), "<null>");
  const std::string tags = Take(
      AddNodeFeature(node, "tag", "total",
                     R"([{"uuid":"u1","value":"a"},{"uuid":"u2"},3])", 0, 0));
  EXPECT_THAT(tags, HasSubstr(R"("featureType":"tag","name":"total")"));
  EXPECT_THAT(tags, HasSubstr(R"("uuid":"u1","value":"a"})"));
  // The closing brace right after "u2" is part of the check: a tag given without a value gets no
  // "value" key.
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
  // Coordinates are numbered from 0, so "x", the second of the four, is coordinate 1.
  EXPECT_LAST_ERROR(100,
                    "spatial:bbox coordinate 1: cannot convert string 'x' to "
                    "number");
  EXPECT_EQ(Take(AddNodeFeature(node, "spatial", "bbox", "[[1,2,3,4]]", 0, 0)),
            R"({"featureType":"spatial","name":"bbox","value":[[1,2,3,4]]})");
  // The feature holds two corners, while the box is given as a corner and a size: width is 3 - 1 =
  // 2 and height 4 - 2 = 2.
  EXPECT_EQ(Take(GetNodeBBox(node)), R"({"height":2,"width":2,"x":1,"y":2})");

  std::string all = Take(GetAllNodeFeatures(node));
  const size_t font = all.find("layout");
  const size_t tag = all.find("\"tag\"");
  const size_t box = all.find("spatial");
  EXPECT_LT(font, tag);
  EXPECT_LT(tag, box);
  EXPECT_EQ(Take(GetNodeFeaturesOfType(node, "spatial")),
            R"([{"featureType":"spatial","name":"bbox","value":[[1,2,3,4]]}])");

  // Despite its name, this call leaves the tag and box features in place; only the layout feature
  // goes.
  ASSERT_EQ(RemoveAllNodeFeatures(node), 1);
  all = Take(GetAllNodeFeatures(node));
  EXPECT_EQ(all.find("layout"), std::string::npos);
  EXPECT_NE(all.find("spatial"), std::string::npos);
  EXPECT_NE(all.find("\"tag\""), std::string::npos);

  // Removing an ordinary feature that is not there succeeds, while removing a missing tag answers
  // 0 and sets an error.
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
  // The first row has both type and name empty and expects the message about the type, so the type
  // is checked first. A missing value, accepted for ordinary features, is refused for a box.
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
  // The count is of features, not of values: a's font now has two values, 12 and [13], yet a and b
  // together count as 2.
  EXPECT_EQ(Take(GetFeatureTypesWithCounts(doc_)),
            R"([{"count":2,"id":1,"name":"layout:font"}])");
  for (uint64_t node : {a, b}) {
    ASSERT_EQ(RemoveNodeFeature(node, "layout", "font"), 1);
  }
  // Removal takes the feature off both nodes, but the document's own lists still show it, with the
  // same count, ids and data.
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
  // Given as a corner and a size, the box appears in the dictionary as two corners: [1,2,1+3,2+4]
  // is [1,2,4,6].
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

  // The dictionary must be the same when it is built after the preload, so the text taken before
  // it serves as the expected value.
  ASSERT_EQ(PreloadForLabelling(doc_), 0);
  EXPECT_EQ(Take(NodeToDict(root_)), root_dict);
  ASSERT_EQ(ClearLabellingCache(doc_), 0);
}

}  // namespace
