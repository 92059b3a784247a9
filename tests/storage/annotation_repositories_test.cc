// The tag, feature and bounding box repositories: the stored forms of their
// rows, their reads, and their failures.
#include <gtest/gtest.h>

#include "model/bounding_box_repository.h"
#include "model/feature_repository.h"
#include "model/tag_repository.h"
#include "storage/tag_repository.h"
#include "storage_fixture.h"
#include "testing/db_fixture.h"

namespace morvix::storage {
namespace {

using ::testing::ElementsAre;
using testkit::ErrorIs;
using ::testing::IsEmpty;
using testkit::IsOk;
using testkit::IsOkAndHolds;

// Writes tags, features and boxes through the repositories of manager_, then reads them back
// through the same interfaces, through a second manager, or as raw row counts in SQL. None of the
// tests preloads a cache. Together they fix what callers can build on: Create fills in the ids of
// tags and features, lists for a node come in id order, and removing something already gone
// succeeds. Links and boxes for nodes that do not exist are refused.
class AnnotationRepositoriesTest : public StorageTest {
 protected:
  model::TagRepository& Tags() { return manager_->Tags(); }
  model::FeatureRepository& Features() { return manager_->Features(); }
  model::RectangularBoundingBoxRepository& Boxes() {
    return manager_->BoundingBoxes();
  }

  // Without a uuid the tag is stored with none. The id returned is the one Create wrote into the
  // tag.
  int64_t NewTag(const std::string& name,
                 std::optional<std::string> uuid = {}) {
    model::Tag tag{.Name = name, .Uuid = std::move(uuid)};
    EXPECT_THAT(Tags().Create(tag), IsOk());
    return tag.ID;
  }

  // Keeps the order of the answer, so ElementsAre on the result checks the sorting as well.
  std::vector<int64_t> TagIds(int64_t node) {
    std::vector<int64_t> ids;
    for (const auto& t : OK(Tags().FindByContentNodeID(node))) {
      ids.push_back(t.ID);
    }
    return ids;
  }
};

TEST_F(AnnotationRepositoriesTest, TagsAreStoredWithNullForEmptyTexts) {
  // Mixes empty texts, which are stored as NULL, with zeros in StartPos and Idx, which must stay
  // zeros and not become absent. IsDirty is 7 to show that any such value is stored as 1.
  model::Tag tag{.Name = "total",
                 .TagValue = "",
                 .StartPos = 0,
                 .EndPos = 4,
                 .Uuid = "u1",
                 .Data = db::Bytes{},
                 .Confidence = 0.5,
                 .GroupUuid = "",
                 .ParentGroupUuid = "pg",
                 .CellIndex = -2,
                 .Idx = 0,
                 .Note = "",
                 .Status = "",
                 .OwnerUri = "",
                 .IsDirty = 7};
  ASSERT_THAT(Tags().Create(tag), IsOk());
  EXPECT_GT(tag.ID, 0);
  // The conditions are joined by AND, so a single column stored otherwise brings the count to 0.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_node_tags WHERE "
                  "tag_value IS NULL AND group_uuid IS NULL AND note IS NULL "
                  "AND status IS NULL AND owner_uri IS NULL AND data IS NULL "
                  "AND is_dirty = 1"),
            1);
  const model::Tag stored = OK(FreshManager()->Tags().GetByID(tag.ID));
  // The row does not hold the tag just as it was given (7 became 1, empty texts became NULL), so
  // the expected value goes through StoredTag. The lines below check some fields against plain
  // values, independently of that helper.
  EXPECT_EQ(stored, StoredTag(tag));
  EXPECT_EQ(stored.StartPos, 0);
  EXPECT_EQ(stored.Idx, 0);
  EXPECT_EQ(stored.ParentGroupUuid, "pg");

  // Update rewrites every column, absent ones as NULL.
  model::Tag changed{.ID = tag.ID, .Name = "renamed", .TagValue = "v"};
  ASSERT_THAT(Tags().Update(changed), IsOk());
  EXPECT_EQ(OK(Tags().GetByID(tag.ID)), StoredTag(changed));
  // A missing row is no error.
  EXPECT_THAT(Tags().Update(model::Tag{.ID = 999, .Name = "x"}), IsOk());
  EXPECT_THAT(Tags().GetByID(999), ErrorIs(db::ErrNoRows));
}

TEST_F(AnnotationRepositoriesTest, TagReadsAndLinks) {
  const int64_t n1 = AddNode("line", "a");
  const int64_t n2 = AddNode("line", "b");
  // Created in the order b, a, b2, so their ids rise in that order. They are linked to n1 as b2,
  // a, b, and the expected answer b, a, b2 therefore shows sorting by tag id, not by time of
  // linking or by name.
  const int64_t b = NewTag("b", "u2");
  const int64_t a = NewTag("a", "u1");
  const int64_t b2 = NewTag("b");
  // Never linked; it makes the count below 4 and shows that an empty name is accepted.
  NewTag("");
  for (auto [tag, node] : std::vector<std::pair<int64_t, int64_t>>{
           {b2, n1}, {a, n1}, {b, n1}, {a, n2}}) {
    ASSERT_THAT(Tags().AddToNode(tag, node), IsOk());
  }
  EXPECT_THAT(TagIds(n1), ElementsAre(b, a, b2));
  EXPECT_FALSE(Tags().AddToNode(a, n1).has_value()) << "a second link";
  EXPECT_FALSE(Tags().AddToNode(a, 999).has_value()) << "no such node";

  EXPECT_THAT(Tags().Count(), IsOkAndHolds(4));
  EXPECT_EQ(OK(Tags().FindAllWithName("b")).size(), 2u);
  EXPECT_EQ(OK(Tags().GetByName("a")).ID, a);
  EXPECT_THAT(Tags().GetByName("none"), ErrorIs(db::ErrNoRows));
  EXPECT_THAT(Tags().GetNodeIDsByTagID(a), IsOkAndHolds(ElementsAre(n1, n2)));

  ASSERT_THAT(Tags().RemoveFromNode(a, n1), IsOk());
  // The link is already gone, and removing it again is still no error.
  ASSERT_THAT(Tags().RemoveFromNode(a, n1), IsOk());
  EXPECT_THAT(TagIds(n1), ElementsAre(b, b2));
  ASSERT_THAT(Tags().RemoveAllFromNode(n1), IsOk());
  EXPECT_THAT(TagIds(n1), IsEmpty());
  EXPECT_THAT(Tags().Count(), IsOkAndHolds(4));  // rows stay
  // Unlike removal from a node, this deletes the row, and its remaining link to n2 goes with it.
  ASSERT_THAT(Tags().Delete(a), IsOk());
  EXPECT_THAT(TagIds(n2), IsEmpty());
}

TEST_F(AnnotationRepositoriesTest, FeaturesShareTypesAndCount) {
  const int64_t node = AddNode("line", "a");
  // f1 and f2 share one type and f3 has a type with an empty name, hence two type rows for three
  // features. The one row with NULL data is f2's.
  model::Feature f1{.Value = "layout:font", .Data = "[12]"};
  model::Feature f2{.Value = "layout:font", .Data = ""};
  model::Feature f3{.Value = "", .Data = "1"};
  for (model::Feature* f : {&f1, &f2, &f3}) {
    ASSERT_THAT(Features().Create(*f), IsOk());
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_node_feature_types"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_node_features "
                  "WHERE data IS NULL"),
            1);
  // Linked in reverse, yet f1 comes first in the answer because features are ordered by id. The
  // NULL data of f2 reads back as an empty text.
  ASSERT_THAT(Features().AddToNode(f2.ID, node), IsOk());
  ASSERT_THAT(Features().AddToNode(f1.ID, node), IsOk());
  auto of_node = OK(Features().FindByContentNodeID(node));
  ASSERT_EQ(of_node.size(), 2u);
  EXPECT_EQ(of_node[0].ID, f1.ID);
  EXPECT_EQ(of_node[1].Data, "");

  // Update never creates a type, and a failed one writes nothing.
  model::Feature moved = f1;
  moved.Value = "other:key";
  // No type "other:key" exists, so the lookup of the type fails. The empty value further down
  // works because f3 created that type.
  EXPECT_THAT(Features().Update(moved), ErrorIs(db::ErrNoRows));
  EXPECT_EQ(OK(Features().GetByID(f1.ID)).Value, "layout:font");
  moved.Value = "";
  moved.Data = "[1]";
  ASSERT_THAT(Features().Update(moved), IsOk());
  EXPECT_EQ(OK(Features().GetByID(f1.ID)).Value, "");

  ASSERT_THAT(Features().RemoveFromNode(f2.ID, node), IsOk());
  // Counts are of features, linked or not. f1 has moved to the empty type, which gives that one 2
  // (f1 and f3) and leaves "layout:font" with 1 (f2, just unlinked). Deleting f2 then brings it to
  // 0, but the type itself stays listed.
  auto types = OK(Features().GetAllTypesWithCounts());
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(types[0].Name, "layout:font");
  EXPECT_EQ(types[0].Count, 1);
  EXPECT_EQ(types[1].Count, 2);
  EXPECT_THAT(Features().Count(), IsOkAndHolds(3));
  ASSERT_THAT(Features().Delete(f2.ID), IsOk());
  EXPECT_EQ(OK(Features().GetAllTypesWithCounts())[0].Count, 0);
}

TEST_F(AnnotationRepositoriesTest, FeatureCreateIsOneStep) {
  testkit::FailWrites(*conn_, "INSERT", "mrvx_content_node_features",
                      "feature insert failed");
  // No types are stored yet, so Create has to add one for this feature as well.
  model::Feature f{.Value = "new:type", .Data = "1"};
  EXPECT_FALSE(Features().Create(f).has_value());
  // The type made for it went with the failed insert.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_node_feature_types"), 0);
}

TEST_F(AnnotationRepositoriesTest, OneBoxPerNode) {
  const int64_t node = AddNode("line", "a");
  // A node without a box is a success holding nullopt, whereas GetByID for a missing tag gives
  // ErrNoRows.
  EXPECT_THAT(Boxes().GetByContentNodeID(node), IsOkAndHolds(std::nullopt));
  // Rewriting a node without a box changes nothing.
  ASSERT_THAT(Boxes().Update({.ContentNodeID = node, .X1 = 1}), IsOk());
  EXPECT_THAT(Boxes().GetByContentNodeID(node), IsOkAndHolds(std::nullopt));

  const model::RectangularBoundingBox box{
      .ContentNodeID = node, .X1 = 1.5, .Y1 = 2, .X2 = 3, .Y2 = 4};
  ASSERT_THAT(Boxes().Create(box), IsOk());
  EXPECT_THAT(Boxes().GetByContentNodeID(node), IsOkAndHolds(box));
  // Create does not replace an existing box; changing one takes Update.
  EXPECT_FALSE(Boxes().Create(box).has_value()) << "a second box";
  EXPECT_FALSE(Boxes().Create({.ContentNodeID = 999}).has_value());
  ASSERT_THAT(Boxes().Delete(node), IsOk());
  ASSERT_THAT(Boxes().Delete(node), IsOk());
  EXPECT_THAT(Boxes().ListAll(), IsOkAndHolds(IsEmpty()));
}

TEST_F(AnnotationRepositoriesTest, ReadFailuresComeBackUnchanged) {
  const int64_t node = AddNode("line", "a");
  Exec("ALTER TABLE mrvx_rectangular_bounding_boxes RENAME TO moved_boxes");
  auto box = Boxes().GetByContentNodeID(node);
  ASSERT_FALSE(box.has_value());
  // ErrNoRows would read as a missing row, so a failing database has to show as a different error.
  EXPECT_FALSE(Is(box.error(), db::ErrNoRows));
  Exec("ALTER TABLE mrvx_content_node_tags RENAME TO moved_tags");
  // The node has no tags, but the read must still fail and not pass for an empty list.
  EXPECT_FALSE(Tags().FindByContentNodeID(node).has_value());
}

}  // namespace
}  // namespace morvix::storage
