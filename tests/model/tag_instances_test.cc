// Tag instances across nodes, and tagging children by fixed text positions
// in sibling and reading order.
#include <nlohmann/json.hpp>

#include "common/json_writer.h"
#include "model/tag_instance.h"
#include "model/tag_repository.h"
#include "model_fixture.h"

namespace morvix::model {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testkit::ErrorIs;
using testkit::HasErrorText;
using ::testing::IsEmpty;
using testkit::IsOk;
using ::testing::SizeIs;

// Starts the tests with a root node in root_, under which they hang "line" children. Id() casts a
// node's unsigned id to the signed type, so that it can be compared with what Ids() gives for the
// nodes of an instance.
class TagInstancesTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    root_ = MakeRoot();
  }
  ContentNodePtr Child(const ContentNodePtr& parent, const std::string& text) {
    return OK(parent->AddChildContent("line", text, std::nullopt));
  }
  static int64_t Id(const ContentNodePtr& node) {
    return static_cast<int64_t>(node->GetID());
  }
  // The positions (0-based) among `children` of those with a tag `name`.
  static std::vector<int> Tagged(const ContentNodeList& children,
                                 const std::string& name) {
    std::vector<int> out;
    // Goes by HasTag on the handles and keeps sibling order, so the expected positions below are
    // sibling positions even where the tagging itself ran in reading order.
    for (size_t i = 0; i < children.size(); ++i) {
      if (children[i]->HasTag(name)) out.push_back(static_cast<int>(i));
    }
    return out;
  }

  ContentNodePtr root_;
};

// Contents are laid end to end with one position between neighbours. A child is tagged when the
// range starts before the child's end and ends after its start, so touching at an edge does not
// count.
TEST_F(TagInstancesTest, FixedPositionsOverSeveralChildren) {
  // Spans [0,2), [3,6), [7,8) and, for an empty fourth child, [9,9).
  ContentNodePtr parent = Child(root_, "");
  ContentNodeList children = {Child(parent, "ab"), Child(parent, "cde"),
                              Child(parent, "f"), Child(parent, "")};
  struct RangeCase {
    int64_t start, end;
    std::vector<int> want;
  };
  // {2, 4} misses "ab", which ends at 2, and takes "cde", which starts at 3. {2, 3} and {6, 7}
  // fall into the gaps between children. The empty child at [9,9) is taken by {8, 100}, since 8 <
  // 9 and 100 > 9, but not by {9, 10}, since 9 < 9 fails. A negative start and an end past the
  // text are accepted.
  const std::vector<RangeCase> cases = {
      {2, 4, {1}},        {2, 3, {}},  {0, 8, {0, 1, 2}}, {6, 7, {}},
      {5, 10, {1, 2, 3}}, {9, 10, {}}, {8, 100, {3}},     {-5, 1, {0}},
  };
  int n = 0;
  for (const RangeCase& c : cases) {
    // A tag name per case, r0, r1 and so on, because the tags of earlier cases stay on the
    // children and would otherwise show up in Tagged().
    const std::string name = "r" + std::to_string(n++);
    SCOPED_TRACE(name);
    ASSERT_THAT(parent->TagChildrenByFixedPosition(name, c.start, c.end, false,
                                                   {.Value = "v"}),
                IsOk());
    EXPECT_EQ(Tagged(children, name), c.want);
  }
  // Each child gets a row of its own unless the options give one uuid.
  ASSERT_THAT(parent->TagChildrenByFixedPosition("one", 0, 8, false,
                                                 {.Uuid = "shared"}),
              IsOk());
  // The range [0,8) ends before the empty child at 9, so three children are tagged. Their separate
  // rows carry the same uuid and therefore come back as one instance, its value being the contents
  // joined by single spaces.
  auto instance = OK(doc_->GetTagInstance("one"));
  ASSERT_TRUE(instance.has_value());
  EXPECT_THAT(instance->Nodes, SizeIs(3));
  EXPECT_EQ(instance->GetValue(), "ab cde f");

  // "ab" has no children of its own. Tagging below it succeeds, and the lookup by name shows that
  // no tag row was written for it.
  ContentNodePtr leaf = children[0];
  EXPECT_THAT(leaf->TagChildrenByFixedPosition("x", 0, 100, false, {}), IsOk());
  EXPECT_THAT(doc_->GetRepos()->Tags().FindAllWithName("x"),
              testkit::IsOkAndHolds(IsEmpty()));
}

// With the sort flag set, positions are counted over the children in box order instead of sibling
// order, so the same range can reach a different child.
TEST_F(TagInstancesTest, ReadingOrderFromBoxes) {
  ContentNodePtr parent = Child(root_, "");
  // Sibling order: (100,50) "aa", (10,53) "bb", (0,20) "cc", no box "dd".
  ContentNodeList children = {Child(parent, "aa"), Child(parent, "bb"),
                              Child(parent, "cc"), Child(parent, "dd")};
  // The first two boxes have tops 50 and 53. By top alone "aa" would come before "bb", but the
  // expected order has "bb" first: tops this close count as one line, and the left edge decides,
  // 10 before 100.
  ASSERT_THAT(children[0]->SetBoundingBox(100, 50, 110, 60), IsOk());
  ASSERT_THAT(children[1]->SetBoundingBox(10, 53, 20, 60), IsOk());
  ASSERT_THAT(children[2]->SetBoundingBox(0, 20, 5, 30), IsOk());
  // Reading order dd (0,0), cc, bb, aa: spans [0,2) [3,5) [6,8) [9,11).
  ASSERT_THAT(parent->TagChildrenByFixedPosition("first", 0, 1, true, {}),
              IsOk());
  ASSERT_THAT(parent->TagChildrenByFixedPosition("third", 6, 7, true, {}),
              IsOk());
  // [0,1) meets the child without a box, which sorts as if at (0,0) and so ahead of "cc" at
  // (0,20). In sibling order the same range would have met "aa".
  EXPECT_THAT(Tagged(children, "first"), ElementsAre(3));
  // [6,7) lies in the span [6,8) of "bb", sibling position 1. In sibling order that span belongs
  // to "cc".
  EXPECT_THAT(Tagged(children, "third"), ElementsAre(1));
  // The same with the labelling caches loaded.
  ASSERT_THAT(doc_->PreloadForLabelling(), IsOk());
  ASSERT_THAT(parent->TagChildrenByFixedPosition("last", 9, 10, true, {}),
              IsOk());
  // The caches are cleared before the check, so the tag has to be found without them; [9,10) falls
  // on "aa", last in reading order.
  doc_->ClearLabellingCache();
  EXPECT_THAT(Tagged(children, "last"), ElementsAre(0));
}

// An instance gathers the rows that share a name and a uuid. The rows here differ in the number of
// nodes linked, in data and in uuid, to show what is merged, what is kept apart and what is left
// out.
TEST_F(TagInstancesTest, InstancesGroupRowsByUuid) {
  ContentNodePtr a = Child(root_, " a ");
  ContentNodePtr b = Child(root_, "");
  ContentNodePtr c = Child(root_, "b");
  const std::string data = R"({"k":"v"})";
  Tag first{
      .Name = "t", .Uuid = "u", .Data = db::Bytes(data.begin(), data.end())};
  // Same name and uuid as the first tag but a row of its own without data, so it joins the first
  // tag's instance.
  Tag second{.Name = "t", .Uuid = "u"};
  Tag no_uuid{.Name = "t"};
  Tag other{.Name = "t", .Uuid = "w"};
  // AddTag fills in first.ID, and adding the same object to the next node links that row again.
  // Here c is linked before a, although a has the lower id, which tells node order from link order
  // in the checks below.
  ASSERT_THAT(c->AddTag(first), IsOk());
  ASSERT_THAT(a->AddTag(first), IsOk());
  ASSERT_THAT(a->AddTag(second), IsOk());
  ASSERT_THAT(b->AddTag(no_uuid), IsOk());
  ASSERT_THAT(b->AddTag(other), IsOk());

  std::vector<TagInstance> instances = OK(doc_->GetTagInstances("t"));
  // Three distinct uuid states went in, "u", "w" and none; the row without a uuid forms no
  // instance.
  ASSERT_THAT(instances, SizeIs(2));
  const TagInstance& u = instances[0];
  // The instance is represented by the first of its rows, which is also where its data comes from.
  EXPECT_EQ(u.Tag.ID, first.ID);
  EXPECT_EQ(u.TagName, "t");
  // Rows come in id order and the nodes within a row by node id: a and c from the first row, then
  // a again from the second. A node linked through two rows is listed twice.
  EXPECT_THAT(Ids(u.Nodes), ElementsAre(Id(a), Id(c), Id(a)));
  EXPECT_EQ(u.Nodes[0]->GetDocument(), doc_);
  EXPECT_EQ(u.Nodes[0]->GetContent(), " a ");
  // Contents are trimmed before joining: " a ", "b" and " a " give "a b a".
  EXPECT_EQ(u.GetValue(), "a b a");
  EXPECT_EQ(OK(ToJson(u.GetData())), data);
  EXPECT_EQ(instances[1].Tag.Uuid, "w");
  // An unknown name is no error: the list is empty and the single lookup has no value.
  EXPECT_THAT(OK(doc_->GetTagInstances("none")), IsEmpty());
  EXPECT_EQ(OK(doc_->GetTagInstance("none")), std::nullopt);
}

TEST_F(TagInstancesTest, AddTagInstance) {
  ContentNodePtr a = Child(root_, "one");
  ContentNodePtr b = Child(root_, "two");
  ASSERT_THAT(doc_->AddTagInstance("inst", {a, b}), IsOk());
  std::vector<TagInstance> instances = OK(doc_->GetTagInstances("inst"));
  ASSERT_THAT(instances, SizeIs(1));
  // A uuid is generated in its 36-character text form, but no group uuid. ContentNode::Tag differs
  // here, as it generates both.
  EXPECT_EQ(instances[0].Tag.Uuid->size(), 36u);
  EXPECT_EQ(instances[0].Tag.GroupUuid, std::nullopt);
  EXPECT_EQ(instances[0].GetValue(), "one two");
  // An instance whose tag has no data reads as an empty object.
  EXPECT_EQ(OK(ToJson(instances[0].GetData())), "{}");

  EXPECT_THAT(doc_->AddTagInstance("none", {}),
              HasErrorText("Cannot add tag instance with empty node list"));
  // The tag row stays, linked to the nodes before the unstored one.
  auto unstored = std::make_shared<ContentNode>("line", "x");
  EXPECT_THAT(doc_->AddTagInstance("half", {a, unstored, b}),
              HasErrorText("Cannot add tag to node without ID"));
  EXPECT_THAT(Ids(OK(doc_->GetTagInstances("half"))[0].Nodes),
              ElementsAre(Id(a)));

  DocumentPtr other = NewDocument();
  auto foreign = OK(
      other->CreateNodeWithOptions("root", "", false, nullptr, std::nullopt));
  // The foreign node is refused before anything is written, even though a valid node precedes it
  // in the list. An unstored node, by contrast, is met only after the tag row exists.
  EXPECT_THAT(doc_->AddTagInstance("f", {a, foreign}), ErrorIs(ErrForeignNode));
  EXPECT_THAT(doc_->GetRepos()->Tags().FindAllWithName("f"),
              testkit::IsOkAndHolds(IsEmpty()));

  // A failing link reports the node inside the repository failure.
  testkit::FailWrites(*conn_, "INSERT", "mrvx_content_node_tag_links",
                      "link refused");
  // Inserts into the link table are what fails here, so the error arises while linking a node and
  // its text carries that node's id.
  auto failed = doc_->AddTagInstance("g", {a});
  EXPECT_THAT(failed, ErrorIs(ErrRepositoryOperationFailed));
  EXPECT_THAT(failed, HasErrorText(::testing::StartsWith(
                          "repository operation failed: failed to add tag to "
                          "node " +
                          std::to_string(a->GetID()) + ": ")));

  // Closing comes last because both adding and reading instances fail from then on.
  ASSERT_THAT(doc_->Close(), IsOk());
  EXPECT_THAT(doc_->AddTagInstance("x", {a}), ErrorIs(ErrDocumentClosed));
  EXPECT_THAT(doc_->GetTagInstances("inst"), ErrorIs(ErrDocumentClosed));
}

}  // namespace
}  // namespace morvix::model
