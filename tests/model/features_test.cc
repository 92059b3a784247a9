// Features on real documents: the encoded form, every flag combination, the
// tag and box features, and the document's feature queries.
#include <nlohmann/json.hpp>

#include "common/json_writer.h"
#include "model/feature.h"
#include "model/feature_repository.h"
#include "model_fixture.h"

namespace morvix::model {
namespace {

using ::testing::ElementsAre;
using testkit::ErrorIs;
using testkit::HasErrorText;
using ::testing::IsEmpty;
using testkit::IsOk;
using ::testing::SizeIs;
using json = nlohmann::json;

// Gives each test a root with one "line" child; the features go on that child.
class FeaturesTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    root_ = MakeRoot();
    node_ = OK(root_->AddChildContent("line", "x", std::nullopt));
  }
  // The stored data of the node's feature type:name, "<none>" without one.
  std::string Stored(const std::string& type, const std::string& name) {
    auto f = OK(node_->GetFeature(type, name));
    return f.has_value() ? f->Data : "<none>";
  }
  static std::vector<std::string> Keys(const std::vector<Feature>& features) {
    std::vector<std::string> keys;
    for (const auto& f : features) keys.push_back(f.Value);
    return keys;
  }

  ContentNodePtr root_;
  ContentNodePtr node_;
};

// Adds one value under each flag setting and then appends "B" with both flags inverted, to show
// that the flags matter only when the key is new.
TEST_F(FeaturesTest, FlagCombinations) {
  struct FlagCase {
    bool single, as_given;
    const char* value;
    const char* created;   // the data of a new key
    const char* appended;  // after adding "B" to it
  };
  // A new value is wrapped in a list only when single is set and as_given is not, so [1,2] becomes
  // [[1,2]]. On appending, a stored list grows and a plain value first becomes a list. A bare null
  // counts as no value and gives ["B"], whereas [null] keeps its element. Stored objects have
  // sorted keys and an escaped "<".
  const std::vector<FlagCase> cases = {
      {true, false, R"("A")", R"(["A"])", R"(["A","B"])"},
      {false, false, R"("A")", R"("A")", R"(["A","B"])"},
      {true, true, R"("A")", R"("A")", R"(["A","B"])"},
      {false, true, R"("A")", R"("A")", R"(["A","B"])"},
      {true, false, "[1,2]", "[[1,2]]", R"([[1,2],"B"])"},
      {false, false, "[1,2]", "[1,2]", R"([1,2,"B"])"},
      {true, false, "null", "[null]", R"([null,"B"])"},
      {false, false, "null", "null", R"(["B"])"},
      {false, false, R"({"b":1,"a":"<"})", R"({"a":"\u003c","b":1})",
       R"([{"a":"\u003c","b":1},"B"])"},
  };
  int n = 0;
  for (const FlagCase& c : cases) {
    // Each case has its own key, f0 to f8. Otherwise a later case would append to an earlier one,
    // and the type count at the end would not equal the number of cases.
    const std::string name = "f" + std::to_string(n++);
    SCOPED_TRACE(name + " " + c.value);
    ASSERT_THAT(node_->AddFeature("t", name, json::parse(c.value), c.single,
                                  c.as_given),
                IsOk());
    EXPECT_EQ(Stored("t", name), c.created);
    // Adding to an existing key appends, whatever the flags.
    ASSERT_THAT(node_->AddFeature("t", name, json("B"), !c.single, !c.as_given),
                IsOk());
    EXPECT_EQ(Stored("t", name), c.appended);
  }
  // A list added to an existing key is one nested element.
  ASSERT_THAT(
      node_->AddFeature("t", "f0", json::parse(R"(["X"])"), true, false),
      IsOk());
  EXPECT_EQ(Stored("t", "f0"), R"(["A","B",["X"]])");
  EXPECT_EQ(OK(doc_->GetFeatureTypesWithCounts()).size(), cases.size());
}

TEST_F(FeaturesTest, ValuesAndKeys) {
  ASSERT_THAT(node_->AddFeature("a:b", "c", json("A"), false, false), IsOk());
  auto f = OK(node_->GetFeature("a:b", "c"));
  ASSERT_TRUE(f.has_value());
  // Type and name are joined with a colon, and the key is split again at the first one: "a:b" and
  // "c" come back as "a" and "b:c". Looking up the original pair still works, but asking for type
  // "a:b" finds nothing.
  EXPECT_EQ(f->Value, "a:b:c");
  EXPECT_EQ(f->GetType(), "a");
  EXPECT_EQ(f->GetName(), "b:c");
  EXPECT_THAT(OK(node_->GetFeaturesOfType("a:b")), IsEmpty());
  EXPECT_EQ(OK(node_->GetFeatureValue("a:b", "c")), json::parse(R"(["A"])"));
  EXPECT_EQ(OK(node_->GetFeatureValue("a:b", "none")), std::nullopt);

  // Reading a value always yields a list or null: a list is kept, 7 becomes [7], and empty data,
  // null and an empty list all become null.
  const std::vector<std::pair<std::string, std::string>> values = {
      {"", "null"}, {"[]", "null"},         {"null", "null"},
      {"7", "[7]"}, {"[1,[2]]", "[1,[2]]"}, {R"({"k":1})", R"([{"k":1}])"},
  };
  for (const auto& [data, want] : values) {
    Feature feature{.Value = "k", .Data = data};
    EXPECT_EQ(OK(feature.GetValue()).dump(), want) << data;
  }
  Feature feature{.Value = "k", .Data = "not json"};
  EXPECT_THAT(
      feature.GetValue(),
      HasErrorText(::testing::StartsWith("failed to parse feature data: ")));
  // ToDict turns unreadable data into an empty list where GetValue reports an error. The key "k"
  // has no colon, so the name is empty.
  EXPECT_EQ(OK(ToJson(feature.ToDict())),
            R"({"featureType":"k","name":"","value":[]})");
  feature.Data = "12";
  EXPECT_EQ(OK(ToJson(feature.ToDict())),
            R"({"featureType":"k","name":"","value":[12]})");

  // With both parts empty the type is the one reported, since it is checked first.
  EXPECT_THAT(node_->AddFeature("", "", json(1), true, false),
              HasErrorText("feature type cannot be empty"));
  EXPECT_THAT(node_->AddFeature("t", "", json(1), true, false),
              HasErrorText("feature name cannot be empty"));
}

TEST_F(FeaturesTest, TagsAndBoxAsFeatures) {
  ASSERT_THAT(node_->AddFeature("layout", "font", json(12), true, false),
              IsOk());
  ASSERT_THAT(node_->Tag("a", {.Value = "1"}), IsOk());
  ASSERT_THAT(node_->AddFeature("tag", "b", json(1000000.0), false, false),
              IsOk());
  // Adds to the tag "a" made above instead of replacing it. The list has three elements but only
  // the two objects become tags; the 7 is skipped, which leaves three tags in all.
  ASSERT_THAT(
      node_->AddFeature("tag", "a", json::parse(R"([{"uuid":"u9","value":"",
                                   "confidence":0.5,"groupUuid":"g","note":"n"},
                                   7, {"value":"w"}])"),
                        false, false),
      IsOk());
  ASSERT_THAT(node_->AddFeature("spatial", "bbox", json::parse("[[1.5,2,3,4]]"),
                                false, false),
              IsOk());
  // Stored features come first, then tags grouped by name, then the bounding box.
  std::vector<Feature> features = OK(node_->GetFeatures());
  EXPECT_THAT(Keys(features),
              ElementsAre("layout:font", "tag:a", "tag:b", "spatial:bbox"));
  json tag_a = json::parse(features[1].Data);
  ASSERT_THAT(tag_a, SizeIs(3));
  EXPECT_EQ(tag_a[0]["value"], "1");
  EXPECT_EQ(tag_a[1]["uuid"], "u9");
  EXPECT_EQ(tag_a[1]["confidence"], 0.5);
  EXPECT_EQ(tag_a[1]["groupUuid"], "g");
  EXPECT_FALSE(tag_a[1].contains("note"));
  EXPECT_FALSE(tag_a[1].contains("value"));  // an empty value is none
  EXPECT_EQ(tag_a[2]["value"], "w");
  // The number is turned into text in short general notation, so 1000000.0 is stored as the string
  // "1e+06".
  EXPECT_EQ(json::parse(features[2].Data)[0]["value"], "1e+06");
  EXPECT_EQ(features[3].Data, "[[1.5,2,3,4]]");
  // The box feature is built from the bounding box rather than read from a feature row, so it has
  // no id.
  EXPECT_EQ(features[3].ID, 0);
  EXPECT_THAT(Keys(OK(node_->GetFeaturesOfType("tag"))),
              ElementsAre("tag:a", "tag:b"));

  // Removing all stored features leaves the tags and the box.
  ASSERT_THAT(node_->RemoveAllFeatures(), IsOk());
  EXPECT_THAT(Keys(OK(node_->GetFeatures())),
              ElementsAre("tag:a", "tag:b", "spatial:bbox"));
  ASSERT_THAT(node_->RemoveFeature("spatial", "bbox"), IsOk());
  ASSERT_THAT(node_->RemoveFeature("tag", "b"), IsOk());
  // Removing a missing tag is an error, while removing a missing stored feature, as below,
  // succeeds.
  EXPECT_THAT(node_->RemoveFeature("tag", "b"),
              HasErrorText("tag 'b' not found"));
  EXPECT_THAT(node_->RemoveFeature("layout", "none"), IsOk());
  EXPECT_THAT(Keys(OK(node_->GetFeatures())), ElementsAre("tag:a"));

  // The tag type of SetFeature adds a tag; any other replaces the values.
  ASSERT_THAT(node_->SetFeature("tag", "a", json(0.00001)), IsOk());
  // The new tag is the last of those named "a", so the earlier ones are still there.
  EXPECT_EQ(json::parse(Stored("tag", "a")).back()["value"], "1e-05");
  ASSERT_THAT(node_->AddFeature("x", "y", json(1), true, false), IsOk());
  ASSERT_THAT(node_->AddFeature("x", "y", json(2), true, false), IsOk());
  ASSERT_THAT(node_->SetFeature("x", "y", json("Z")), IsOk());
  // The earlier values 1 and 2 are gone: for a stored feature SetFeature replaces the list and
  // wraps the new value in one.
  EXPECT_EQ(Stored("x", "y"), R"(["Z"])");
}

TEST_F(FeaturesTest, FailuresOnStoredData) {
  ASSERT_THAT(node_->AddFeature("t", "bad", json(1), true, false), IsOk());
  // Broken data is written directly with SQL, because AddFeature stores only valid JSON.
  Exec("UPDATE mrvx_content_node_features SET data = 'not json'");
  EXPECT_THAT(node_->AddFeature("t", "bad", json(2), true, false),
              HasErrorText(::testing::StartsWith(
                  "failed to unmarshal existing feature value: ")));
  EXPECT_THAT(
      node_->GetFeatureValue("t", "bad"),
      HasErrorText(::testing::StartsWith("failed to parse feature data")));

  // Refusing only the link insert stops AddFeature between its two writes: the feature row is
  // already stored when the link fails.
  testkit::FailWrites(*conn_, "INSERT", "mrvx_content_node_feature_links",
                      "link refused");
  EXPECT_THAT(
      node_->AddFeature("t", "new", json(1), true, false),
      HasErrorText(::testing::StartsWith("failed to add feature to node: ")));
  // The feature row stays, unlinked; its type counts it.
  auto types = OK(doc_->GetFeatureTypesWithCounts());
  ASSERT_THAT(types, SizeIs(2));
  EXPECT_EQ(types[1].Name, "t:new");
  EXPECT_EQ(types[1].Count, 1);
  EXPECT_EQ(OK(doc_->GetAllFeatures()).size(), 2u);

  // This node was never attached to a document, so it has no repositories. Adding and reading need
  // them and fail, but removing counts as done.
  ContentNode bare("line", "x");
  EXPECT_THAT(bare.AddFeature("t", "n", json(1), true, false),
              ErrorIs(ErrRepositoryNotInitialized));
  EXPECT_THAT(bare.GetFeatures(), ErrorIs(ErrRepositoryNotInitialized));
  EXPECT_THAT(bare.RemoveFeature("t", "n"), IsOk());

  // Closing comes last, since from here on the document and its nodes answer with
  // ErrDocumentClosed.
  ASSERT_THAT(doc_->Close(), IsOk());
  EXPECT_THAT(doc_->GetAllFeatures(), ErrorIs(ErrDocumentClosed));
  EXPECT_THAT(doc_->GetFeatureTypesWithCounts(), ErrorIs(ErrDocumentClosed));
  EXPECT_THAT(root_->GetFeatures(), ErrorIs(ErrDocumentClosed));
}

TEST_F(FeaturesTest, LabellingCachesServeTheNodeOperations) {
  ASSERT_THAT(node_->AddFeature("t", "k", json(1), true, false), IsOk());
  ASSERT_THAT(node_->Tag("a"), IsOk());
  ASSERT_THAT(node_->SetBoundingBox(0, 0, 1, 1), IsOk());
  // Read before the preload, so this is the database's answer that the cached one must equal.
  const std::vector<Feature> before = OK(node_->GetFeatures());
  ASSERT_THAT(doc_->PreloadForLabelling(), IsOk());
  // With the tag link table out of reach, a correct answer can come only from the preloaded cache.
  // Once the cache is cleared, the same read goes to the database and fails.
  Exec("ALTER TABLE mrvx_content_node_tags RENAME TO moved_tags");
  std::vector<Feature> cached = OK(node_->GetFeatures());
  ASSERT_EQ(cached.size(), before.size());
  for (size_t i = 0; i < cached.size(); ++i) {
    EXPECT_EQ(cached[i].Value, before[i].Value);
    EXPECT_EQ(cached[i].Data, before[i].Data);
  }
  doc_->ClearLabellingCache();
  EXPECT_THAT(node_->GetFeatures(),
              HasErrorText(::testing::StartsWith("failed to fetch tags: ")));
  // The table has to be back before preloading again. Otherwise the last check could stop at the
  // tags instead of the features.
  Exec("ALTER TABLE moved_tags RENAME TO mrvx_content_node_tags");
  EXPECT_THAT(doc_->PreloadForLabelling(), IsOk());

  // A failing preload is reported with the cache it stopped at.
  Exec("ALTER TABLE mrvx_content_node_feature_links RENAME TO moved_links");
  EXPECT_THAT(
      doc_->PreloadForLabelling(),
      HasErrorText(::testing::StartsWith("failed to preload features: ")));
}

}  // namespace
}  // namespace morvix::model
