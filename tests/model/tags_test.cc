// Tags on real documents: options, node-level operations, document-level
// queries and the forms in which tags reach other records.
#include <nlohmann/json.hpp>

#include "common/json_writer.h"
#include "model/tag.h"
#include "model/tag_repository.h"
#include "model_fixture.h"
#include "testing/row_printing.h"
#include "testing/temp_dir.h"

namespace morvix::model {

// Tag options in test failures, every field named.
void PrintTo(const TagOptions& o, std::ostream* os) {
  using ::testing::PrintToString;
  *os << "{Value: " << PrintToString(o.Value)
      << ", Confidence: " << PrintToString(o.Confidence)
      << ", Uuid: " << PrintToString(o.Uuid)
      << ", GroupUuid: " << PrintToString(o.GroupUuid)
      << ", ParentGroupUuid: " << PrintToString(o.ParentGroupUuid)
      << ", Note: " << PrintToString(o.Note)
      << ", Status: " << PrintToString(o.Status)
      << ", OwnerUri: " << PrintToString(o.OwnerUri)
      << ", Index: " << PrintToString(o.Index)
      << ", CellIndex: " << PrintToString(o.CellIndex)
      << ", Position: " << PrintToString(o.Position)
      << ", Data: " << PrintToString(o.Data) << "}";
}

namespace {

using ::testing::ElementsAre;
using testkit::ErrorIs;
using testkit::HasErrorText;
using ::testing::IsEmpty;
using testkit::IsOk;
using testkit::IsOkAndHolds;
using ::testing::SizeIs;
using json = nlohmann::json;

// Starts the tests with a root node in root_ and puts plain "line" children below it. The other
// helpers reduce tags to names or data text, so that a failing comparison stays readable.
class TagsTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    root_ = MakeRoot();
  }
  ContentNodePtr Child(const std::string& content) {
    return OK(root_->AddChildContent("line", content, std::nullopt));
  }
  static int64_t Id(const ContentNodePtr& node) {
    return static_cast<int64_t>(node->GetID());
  }
  // Keeps the order and the duplicates of the list, both of which the tests check.
  static std::vector<std::string> Names(const TagList& tags) {
    std::vector<std::string> names;
    for (const auto& t : tags) names.push_back(t.Name);
    return names;
  }
  static std::string DataText(const Tag& tag) {
    if (!tag.Data.has_value()) return "<none>";
    return std::string(tag.Data->begin(), tag.Data->end());
  }

  ContentNodePtr root_;
};

// Parsing does not fail on bad input: a value of the wrong kind is left unset, and JSON that is
// not an object gives default options.
TEST_F(TagsTest, ParseTagOptions) {
  struct ParseCase {
    const char* json;
    TagOptions want;
  };
  // Where both spellings of a key are given, the snake_case one wins. Fractions are cut toward
  // zero, 2.9 to 2 and -2.9 to -2, while 1e300 does not fit an integer and is dropped. A position
  // needs both ends in the same spelling, so startPos with end_pos gives none. Confidence must be
  // written as a float: 1 is ignored, 1.0 is taken. Data takes a string as its raw bytes and an
  // object as compact JSON, but not an array.
  const std::vector<ParseCase> cases = {
      {R"({"groupUUID":"g1","group_uuid":"g2"})", {.GroupUuid = "g2"}},
      {R"({"ownerURI":"a","owner_uri":"b","parentGroupUUID":"p"})",
       {.ParentGroupUuid = "p", .OwnerUri = "b"}},
      {R"({"index":2.9,"cellIndex":-2.9})", {.Index = 2, .CellIndex = -2}},
      {R"({"cell_index":3,"index":"7"})", {.CellIndex = 3}},
      {R"({"startPos":3})", {}},
      {R"({"startPos":3,"end_pos":4})", {}},
      {R"({"startPos":3,"endPos":9.5,"start_pos":1,"end_pos":2})",
       {.Position = std::make_pair(int64_t{1}, int64_t{2})}},
      {R"({"confidence":1})", {}},
      {R"({"confidence":1.0,"value":"","note":"n","status":"s"})",
       {.Value = "", .Confidence = 1.0, .Note = "n", .Status = "s"}},
      {R"({"data":"abc","uuid":"u"})",
       {.Uuid = "u", .Data = db::Bytes{'a', 'b', 'c'}}},
      {R"({"data":{"k":[1,2]}})",
       {.Data =
            db::Bytes{'{', '"', 'k', '"', ':', '[', '1', ',', '2', ']', '}'}}},
      {R"({"data":[1]})", {}},
      {R"({"index":1e300})", {}},
      {R"([1,2])", {}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.json);
    // Compares the whole options object, so a case also shows that the fields it doesn't list
    // stayed unset.
    EXPECT_EQ(ParseTagOptions(json::parse(c.json)), c.want);
  }
}

// The range needs two numbers at the front of the array. Otherwise HasFixedPosition is false and
// both ends stay 0.
TEST_F(TagsTest, FixedPositionOptions) {
  struct FixedCase {
    const char* json;
    bool has;
    int64_t start, end;
    bool sort;
  };
  // [2.7,9.2,1] gives 2 and 9: fractions are cut and the third element is ignored. Sorting by box
  // takes a real true; the string "yes" leaves it off.
  const std::vector<FixedCase> cases = {
      {R"({"fixed_position":[4]})", false, 0, 0, false},
      {R"({"fixed_position":["a",5]})", false, 0, 0, false},
      {R"({"fixed_position":[2.7,9.2,1],"sort_by_bbox":true})", true, 2, 9,
       true},
      {R"({"fixed_position":[0,3],"sort_by_bbox":"yes"})", true, 0, 3, false},
  };
  for (const FixedCase& c : cases) {
    SCOPED_TRACE(c.json);
    auto got = ParseTagOptionsWithFixedPosition(json::parse(c.json));
    EXPECT_EQ(got.FixedPosition.HasFixedPosition, c.has);
    EXPECT_EQ(got.FixedPosition.StartPos, c.start);
    EXPECT_EQ(got.FixedPosition.EndPos, c.end);
    EXPECT_EQ(got.FixedPosition.SortByBbox, c.sort);
  }
}

// Sets every tag option at once with distinct values, so that two columns swapped on the way to
// the file or back would show.
TEST_F(TagsTest, TagWithEveryOptionSurvivesSaveAndReopen) {
  ContentNodePtr node = Child("a");
  TagOptions options = ParseTagOptions(json::parse(R"({
      "value":"v","confidence":0.25,"uuid":"u1","group_uuid":"g",
      "parent_group_uuid":"pg","note":"n","status":"s","owner_uri":"o",
      "index":3,"cell_index":4,"start_pos":5,"end_pos":6,"data":{"k":1}})"));
  ASSERT_THAT(node->Tag("total", options), IsOk());

  testkit::TempDir dir;
  const std::string path = dir.Path("tags.mrvx");
  ASSERT_THAT(SaveCopy(*doc_, path), IsOk());
  // Reads the saved copy through a repository on its own connection instead of a document, so the
  // checks see the stored row itself.
  auto conn = OK(db::Connection::Open(path));
  auto stored =
      OK(storage::NewRepositoryManager(conn)->Tags().FindByContentNodeID(
          static_cast<int64_t>(node->GetID())));
  ASSERT_THAT(stored, SizeIs(1));
  const Tag& tag = stored[0];
  EXPECT_EQ(tag.Name, "total");
  EXPECT_EQ(tag.TagValue, "v");
  EXPECT_EQ(tag.Confidence, 0.25);
  EXPECT_EQ(tag.Uuid, "u1");
  EXPECT_EQ(tag.GroupUuid, "g");
  EXPECT_EQ(tag.ParentGroupUuid, "pg");
  EXPECT_EQ(tag.Note, "n");
  EXPECT_EQ(tag.Status, "s");
  EXPECT_EQ(tag.OwnerUri, "o");
  // Some names change on the way: the option Index is stored as Idx, and the Position pair is
  // split into StartPos and EndPos.
  EXPECT_EQ(tag.Idx, 3);
  EXPECT_EQ(tag.CellIndex, 4);
  EXPECT_EQ(tag.StartPos, 5);
  EXPECT_EQ(tag.EndPos, 6);
  // Data given as an object is stored as compact JSON text, without regard to how the input was
  // laid out.
  EXPECT_EQ(DataText(tag), R"({"k":1})");
  EXPECT_EQ(tag.IsDirty, 0);
  (void)conn->Close();
}

// A node may carry several tags of one name, and a tag row may be linked to several nodes. The
// steps build on one another: the row count and the shared row below depend on the earlier
// removals and additions.
TEST_F(TagsTest, NodeOperations) {
  ContentNodePtr node = Child("a");
  ASSERT_THAT(node->Tag("a", {.Value = "1"}), IsOk());
  ASSERT_THAT(node->Tag("b"), IsOk());
  // The second "a" does not replace the first: it becomes a row of its own with its own uuid.
  ASSERT_THAT(node->Tag("a", {.Value = "2"}), IsOk());
  TagList tags = OK(node->GetTags());
  EXPECT_THAT(Names(tags), ElementsAre("a", "b", "a"));
  // Tag() generates both a uuid and a group uuid when the options give none.
  EXPECT_EQ(tags[0].Uuid->size(), 36u);
  EXPECT_EQ(tags[0].GroupUuid->size(), 36u);
  EXPECT_NE(tags[0].Uuid, tags[2].Uuid);

  // With two tags of this name, the lookup returns the one added first.
  EXPECT_EQ(OK(node->GetTagByName("a"))->TagValue, "1");
  EXPECT_EQ(OK(node->GetTagByName("c")), std::nullopt);
  ASSERT_THAT(node->RemoveTag("a"), IsOk());  // the first one only
  EXPECT_TRUE(node->HasTag("a"));
  EXPECT_EQ(OK(node->GetTagByName("a"))->TagValue, "2");
  EXPECT_THAT(node->RemoveTag("c"), HasErrorText("tag 'c' not found"));
  // Removing a tag drops the link to the node and leaves the row, so three rows remain although
  // the node now has two tags.
  EXPECT_THAT(doc_->GetRepos()->Tags().Count(), IsOkAndHolds(3));

  // Only the data of the tag row changes; every node linked to it sees it.
  Tag before = *OK(node->GetTagByName("b"));
  ContentNodePtr other = Child("b");
  // The tag read from node brings its row id along, so AddTag links that same row to the second
  // node rather than creating a copy.
  ASSERT_THAT(other->AddTag(before), IsOk());
  ASSERT_THAT(node->UpdateTag("b", json::parse(R"({"y":1,"x":[true]})")),
              IsOk());
  // Read through the other node although the update went through the first one, which shows that
  // the row is shared. The keys come back sorted, x before y.
  Tag after = *OK(other->GetTagByName("b"));
  EXPECT_EQ(DataText(after), R"({"x":[true],"y":1})");
  // Putting the old data back makes the comparison cover the remaining fields: if the update had
  // touched another one, the tags would differ.
  after.Data = before.Data;
  EXPECT_EQ(after, before);

  ASSERT_THAT(node->RemoveAllTags(), IsOk());
  EXPECT_THAT(OK(node->GetTags()), IsEmpty());
  // Clearing one node unlinks its tags without deleting the shared row, so the other node keeps
  // its tag.
  EXPECT_TRUE(other->HasTag("b"));

  EXPECT_THAT(node->Tag(""), HasErrorText("tag name cannot be empty"));
}

// Two stages of an incomplete node: one that has repositories but no id yet, and one that has no
// repositories at all.
TEST_F(TagsTest, UnstoredNodes) {
  auto fresh = std::make_shared<ContentNode>("line", "x");
  // Wiring gives the node its repositories but does not store it, so its id is still 0. Reading
  // and clearing its tags succeed with nothing to do, while naming a particular tag reports it as
  // not found.
  fresh->Wire({.repos = doc_->GetRepos()});
  EXPECT_THAT(fresh->GetTags(), IsOkAndHolds(IsEmpty()));
  EXPECT_THAT(fresh->RemoveAllTags(), IsOk());
  EXPECT_THAT(fresh->RemoveTag("a"), HasErrorText("tag 'a' not found"));
  EXPECT_THAT(fresh->UpdateTag("a", json(1)),
              HasErrorText("tag 'a' not found"));
  // Tagging stores the node first when it has no id, since the link needs one. AddTagInstance does
  // not do this and refuses such a node.
  ASSERT_THAT(fresh->Tag("a"), IsOk());
  EXPECT_NE(fresh->GetID(), 0u);
  EXPECT_TRUE(fresh->HasTag("a"));

  ContentNode bare("line", "x");
  EXPECT_THAT(bare.Tag("a"), ErrorIs(ErrRepositoryNotInitialized));
  EXPECT_THAT(bare.GetTags(), ErrorIs(ErrRepositoryNotInitialized));
  Tag tag{.Name = "a"};
  // AddTag on a node without repositories answers with a message of its own rather than the
  // general error that Tag and GetTags return.
  EXPECT_THAT(bare.AddTag(tag),
              HasErrorText("tag persistence requires full repository manager "
                           "(use SetRepositoryManager)"));
}

// The queries differ in what they count: names, links between tags and nodes, or nodes. The same
// few rows give different sizes for each.
TEST_F(TagsTest, DocumentQueries) {
  ContentNodePtr n1 = Child("a");
  ContentNodePtr n2 = Child("b");
  // Names "b", "a", "b" and "" in id order; one row on no node.
  ASSERT_THAT(n1->Tag("b", {.Uuid = "u3"}), IsOk());
  ASSERT_THAT(n1->Tag("a", {.Uuid = "u2"}), IsOk());
  Tag shared{.Name = "b", .Uuid = "u1"};
  // The first AddTag gives the shared tag its id, the second links the same row to the other node.
  // That makes four links in total: three from n1 and one from n2.
  ASSERT_THAT(n1->AddTag(shared), IsOk());
  ASSERT_THAT(n2->AddTag(shared), IsOk());
  Tag nameless{.Name = ""};
  ASSERT_THAT(doc_->GetRepos()->Tags().Create(nameless), IsOk());
  // Names are listed once, in the order of first use rather than sorted, and without the empty
  // one.
  EXPECT_THAT(doc_->GetAllTags(), ElementsAre("b", "a"));

  EXPECT_EQ(OK(doc_->GetTagsByName("a"))[0].Uuid, "u2");
  // An exact name that matches nothing is an error, whereas a prefix that matches nothing gives an
  // empty list.
  EXPECT_THAT(doc_->GetTagsByName("zzz"), ErrorIs(ErrNotFound));

  // One entry per link, by uuid then node.
  EXPECT_THAT(Names(OK(doc_->GetTagsByPrefix("B"))),
              ElementsAre("b", "b", "b"));
  // The empty prefix matches the four links. The nameless row is linked to no node and so does not
  // appear.
  EXPECT_THAT(Names(OK(doc_->GetTagsByPrefix(""))), SizeIs(4));
  EXPECT_THAT(OK(doc_->GetTagsByPrefix("c")), IsEmpty());

  ContentNodeList tagged = OK(doc_->GetAllTaggedNodes());
  // n1 carries three tags but is listed once.
  EXPECT_THAT(Ids(tagged), ElementsAre(Id(n1), Id(n2)));
  EXPECT_EQ(tagged[0]->GetContent(), "a");
  EXPECT_EQ(tagged[0]->GetDocument(), doc_);
  EXPECT_THAT(Ids(OK(doc_->GetTaggedNodeByTagUuid("u1"))),
              ElementsAre(Id(n1), Id(n2)));
  EXPECT_THAT(OK(doc_->GetTaggedNodeByTagUuid("")), IsEmpty());

  ASSERT_THAT(doc_->Close(), IsOk());
  // GetAllTags returns a plain list with no way to report an error, so on a closed document it
  // comes back empty while the other queries fail. Nodes obtained before closing fail as well.
  EXPECT_THAT(doc_->GetAllTags(), IsEmpty());
  EXPECT_THAT(doc_->GetTagsByName("a"), ErrorIs(ErrDocumentClosed));
  EXPECT_THAT(doc_->GetTagsByPrefix("a"), ErrorIs(ErrDocumentClosed));
  EXPECT_THAT(tagged[0]->GetTags(), ErrorIs(ErrDocumentClosed));
  EXPECT_THAT(tagged[0]->Tag("x"), ErrorIs(ErrDocumentClosed));
}

TEST_F(TagsTest, PrefixWildcardsAndCase) {
  ContentNodePtr node = Child("a");
  for (const char* name : {"abc", "ABD", "a_c", "a%c", "xbc", "ab"}) {
    // The uuid repeats the name, so results in uuid order can be written down as names in byte
    // order: "ABD" before "ab", and "a%c" before "a_c" before "abc".
    ASSERT_THAT(node->Tag(name, {.Uuid = name}), IsOk());
  }
  struct PrefixCase {
    const char* prefix;
    std::vector<std::string> want;  // in uuid order (here the name)
  };
  // The prefix acts as a LIKE pattern with letter case ignored. In "a_c" the underscore stands for
  // one character and so matches "a%c" and "abc" too. In "%b" the percent sign stands for any run,
  // which finds the b inside "xbc". A caller who passes names holding these characters gets more
  // than literal prefix matches.
  const std::vector<PrefixCase> cases = {
      {"ab", {"ABD", "ab", "abc"}},
      {"a_c", {"a%c", "a_c", "abc"}},
      {"a%c", {"a%c", "a_c", "abc"}},
      {"%b", {"ABD", "ab", "abc", "xbc"}},
      {"abc'--", {}},
  };
  for (const PrefixCase& c : cases) {
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(Names(OK(doc_->GetTagsByPrefix(c.prefix))), c.want);
  }
}

// TagDataMap leaves out fields that are not set, but writes the uuid even when there is none, then
// as an empty string. The tag's name is not part of the map.
TEST_F(TagsTest, DataMapAndValueText) {
  Tag tag{.Name = "n", .Uuid = "u"};
  EXPECT_EQ(OK(ToJson(TagDataMap(tag))), R"({"uuid":"u"})");
  tag = Tag{.Name = "n",
            .TagValue = "v",
            .StartPos = 0,
            .EndPos = 2,
            .Data = db::Bytes{'a', 'b', 'c'},
            .Confidence = 0.5,
            .GroupUuid = "",
            .Idx = 0,
            .Status = "",
            .OwnerUri = "o"};
  // Zeros and the empty group uuid are set values and are written, while the empty status is
  // dropped. Keys come out sorted, and data that is not JSON appears as plain text.
  EXPECT_EQ(
      OK(ToJson(TagDataMap(tag))),
      R"({"confidence":0.5,"data":"abc","end":2,"groupUuid":"","index":0,)"
      R"("ownerUri":"o","start":0,"uuid":"","value":"v"})");
  tag.Data = db::Bytes{'{', '"', 'k', '"', ':', '[', '1', ']', '}'};
  // Data that parses as JSON goes into the map as a JSON value instead of a quoted string.
  EXPECT_EQ(TagDataMap(tag)["data"], json::parse(R"({"k":[1]})"));

  // Floats are shown with six significant digits: 123456.0 still fits, 1000000.0 turns into 1e+06,
  // and the change to an exponent at the small end lies between 0.0001 and 0.00001. Strings lose
  // their quotes, null becomes empty text, and arrays become compact JSON.
  const std::vector<std::pair<json, std::string>> texts = {
      {json(1000000.0), "1e+06"},
      {json(123456.0), "123456"},
      {json(0.5), "0.5"},
      {json(0.00001), "1e-05"},
      {json(0.0001), "0.0001"},
      {json(12), "12"},
      {json(true), "true"},
      {json("x"), "x"},
      {json(), ""},
      {json::parse("[1,\"a\"]"), "[1,\"a\"]"},
  };
  for (const auto& [value, want] : texts) {
    EXPECT_EQ(TagValueText(value), want) << value.dump();
  }
}

TEST_F(TagsTest, StatisticsCountTagsAndFeatures) {
  ContentNodePtr node = Child("a");
  ASSERT_THAT(node->Tag("a"), IsOk());
  ASSERT_THAT(node->Tag("b"), IsOk());
  ASSERT_THAT(node->AddFeature("layout", "font", json(12), true, false),
              IsOk());
  DocumentStatistics stats = OK(doc_->GetDocumentStatistics());
  EXPECT_EQ(stats.TotalTags, 2);
  EXPECT_EQ(stats.TotalFeatures, 1);
  // The root counts as a node too, so one child makes two.
  EXPECT_EQ(stats.TotalNodes, 2);
  EXPECT_FALSE(stats.IsEmpty());
}

}  // namespace
}  // namespace morvix::model
