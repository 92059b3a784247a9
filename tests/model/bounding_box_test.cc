// Bounding boxes on real documents: the checks on change, the union of the
// children's boxes, and the coordinates read from a "spatial:bbox" value.
#include "model/bounding_box.h"

#include <fmt/format.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "model_fixture.h"
#include "testing/row_printing.h"

namespace morvix::model {
namespace {

using testkit::ErrorIs;
using testkit::HasErrorText;
using testkit::IsOk;
using testkit::IsOkAndHolds;
using json = nlohmann::json;

class BoundingBoxTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    root_ = MakeRoot();
  }
  ContentNodePtr Child(const ContentNodePtr& parent) {
    return OK(parent->AddChildContent("line", "", std::nullopt));
  }
  static std::optional<BoxCoordinates> Box(double x1, double y1, double x2,
                                           double y2) {
    return BoxCoordinates{x1, y1, x2, y2};
  }

  ContentNodePtr root_;
};

TEST_F(BoundingBoxTest, ChecksApplyOnlyWhenReplacing) {
  ContentNodePtr node = Child(root_);
  EXPECT_THAT(node->GetBoundingBoxCoordinates(), IsOkAndHolds(std::nullopt));
  // A first box is taken as given.
  ASSERT_THAT(node->SetBoundingBox(10, 20, 5, 8), IsOk());
  EXPECT_THAT(node->GetBoundingBoxCoordinates(),
              IsOkAndHolds(Box(10, 20, 5, 8)));
  EXPECT_THAT(
      node->SetBoundingBox(10, 20, 5, 8),
      HasErrorText("bounding box x2 must be greater than or equal to x1"));
  EXPECT_THAT(
      node->SetBoundingBox(1, 9, 2, 3),
      HasErrorText("bounding box y2 must be greater than or equal to y1"));
  EXPECT_THAT(node->GetBoundingBoxCoordinates(),
              IsOkAndHolds(Box(10, 20, 5, 8)));
  ASSERT_THAT(node->SetBoundingBox(1, 1, 1, 1), IsOk());
  EXPECT_THAT(node->SetBoundingBox(0, 0, INFINITY, 1),
              HasErrorText("bounding box coordinates must be finite numbers"));

  ASSERT_THAT(node->ClearBoundingBox(), IsOk());
  ASSERT_THAT(node->ClearBoundingBox(), IsOk());
  EXPECT_THAT(node->GetBoundingBox(), IsOkAndHolds(std::nullopt));

  // A node never stored is stored first; without repositories it cannot be.
  auto fresh = std::make_shared<ContentNode>("line", "");
  EXPECT_THAT(fresh->GetBoundingBoxCoordinates(), IsOkAndHolds(std::nullopt));
  EXPECT_THAT(fresh->SetBoundingBox(0, 0, 1, 1),
              HasErrorText("bounding box persistence requires full repository "
                           "manager (use SetRepositoryManager)"));
  fresh->Wire({.repos = doc_->GetRepos()});
  ASSERT_THAT(fresh->SetBoundingBox(0, 0, 1, 1), IsOk());
  EXPECT_NE(fresh->GetID(), 0u);
}

TEST_F(BoundingBoxTest, UnionOfTheChildren) {
  ContentNodePtr parent = Child(root_);
  ASSERT_THAT(Child(parent)->SetBoundingBox(0, 10, 50, 20), IsOk());
  ASSERT_THAT(Child(parent)->SetBoundingBox(40, 5, 90, 15), IsOk());
  Child(parent);  // no box
  ASSERT_THAT(parent->SetBboxFromChildren(), IsOk());
  EXPECT_THAT(parent->GetBoundingBoxCoordinates(),
              IsOkAndHolds(Box(0, 5, 90, 20)));

  // Without child boxes nothing changes; a childless node keeps its box.
  ContentNodePtr empty = Child(root_);
  Child(empty);
  ASSERT_THAT(empty->SetBboxFromChildren(), IsOk());
  EXPECT_THAT(empty->GetBoundingBox(), IsOkAndHolds(std::nullopt));

  // An inverted child box fails the checks of a parent that has a box.
  ContentNodePtr boxed = Child(root_);
  ASSERT_THAT(boxed->SetBoundingBox(0, 0, 1, 1), IsOk());
  ASSERT_THAT(Child(boxed)->SetBoundingBox(100, 0, 95, 1), IsOk());
  EXPECT_THAT(
      boxed->SetBboxFromChildren(),
      HasErrorText("bounding box x2 must be greater than or equal to x1"));

  ContentNode bare("line", "");
  EXPECT_THAT(bare.SetBboxFromChildren(), ErrorIs(ErrRepositoryNotInitialized));
  ASSERT_THAT(doc_->Close(), IsOk());
  EXPECT_THAT(root_->SetBboxFromChildren(), ErrorIs(ErrDocumentClosed));
}

// The box made from the children as the file holds them, with the
// labelling preload loaded or not: each case builds a parent's children,
// changes rows with SQL behind the preload where it says so, and gives the
// parent's box afterwards (none: the parent has none).
class BoxFromChildrenTest : public BoundingBoxTest,
                            public ::testing::WithParamInterface<bool> {
 protected:
  // A child of `parent` at `idx`, with the box `box` when one is given.
  int64_t Boxed(int64_t parent, std::optional<int64_t> idx,
                std::optional<BoxCoordinates> box) {
    const int64_t id = Insert("line", parent, idx, "text");
    if (box.has_value()) {
      Exec(fmt::format(
          "INSERT INTO mrvx_rectangular_bounding_boxes VALUES ({}, {}, {}, "
          "{}, {})",
          id, (*box)[0], (*box)[1], (*box)[2], (*box)[3]));
    }
    return id;
  }
};

TEST_P(BoxFromChildrenTest, UnitesTheStoredChildBoxes) {
  struct Case {
    const char* name;
    std::optional<BoxCoordinates> parent_box;
    // Builds the children of `parent`; runs after the preload.
    std::function<void(int64_t parent)> build;
    std::function<void(int64_t parent)> behind;
    std::optional<BoxCoordinates> want;
  };
  auto none = [](int64_t) {};
  const std::vector<Case> cases = {
      {"boxes, a child without one, a grandchild", std::nullopt,
       [this](int64_t p) {
         Boxed(p, 0, Box(0, 10, 50, 20));
         Boxed(p, 1, Box(40, 5, 90, 15));
         const int64_t bare = Boxed(p, 2, std::nullopt);
         Boxed(bare, 0, Box(-100, -100, 200, 200));
       },
       none, Box(0, 5, 90, 20)},
      {"indexes out of order, repeated and missing; negative coordinates",
       Box(0, 0, 1, 1),
       [this](int64_t p) {
         Boxed(p, 5, Box(-3, -2, 1, 1));
         Boxed(p, std::nullopt, Box(2, 2, 4, 4));
         Boxed(p, 5, Box(0, 0, 1, 9.5));
         Boxed(p, 0, Box(0.25, 0, 1, 1));
       },
       none, Box(-3, -2, 4, 9.5)},
      {"no children", Box(1, 2, 3, 4), none, none, Box(1, 2, 3, 4)},
      {"children without boxes", std::nullopt,
       [this](int64_t p) {
         Boxed(p, 0, std::nullopt);
         Boxed(p, 1, std::nullopt);
       },
       none, std::nullopt},
      // Rows written by other means after the preload: the file's children
      // and boxes count, not the snapshot's.
      {"changed behind the labelling snapshot", std::nullopt,
       [this](int64_t p) {
         Boxed(p, 0, Box(0, 0, 1, 1));
         Boxed(p, 1, Box(0, 0, 50, 50));
         Boxed(p, 2, Box(5, 5, 6, 6));
       },
       [this](int64_t p) {
         Exec(fmt::format(
             "DELETE FROM mrvx_rectangular_bounding_boxes WHERE "
             "content_node_id IN (SELECT id FROM mrvx_content_nodes WHERE "
             "parent_id = {0} AND idx = 1);"
             "UPDATE mrvx_rectangular_bounding_boxes SET x2 = 7 WHERE "
             "content_node_id IN (SELECT id FROM mrvx_content_nodes WHERE "
             "parent_id = {0} AND idx = 2);"
             "UPDATE mrvx_content_nodes SET parent_id = NULL WHERE "
             "parent_id = {0} AND idx = 0",
             p));
         Boxed(p, 3, Box(-1, 3, 0, 4));
       },
       Box(-1, 3, 7, 6)},
      // A crafted file: a coordinate that is no number, and a child whose
      // type row is gone, count as children without boxes (written after
      // the preload, which would refuse the first).
      {"unreadable boxes", std::nullopt,
       [this](int64_t p) {
         Boxed(p, 0, Box(-9, -9, 9, 9));
         Boxed(p, 1, Box(-8, -8, 8, 8));
         Boxed(p, 2, Box(1, 1, 2, 2));
       },
       [this](int64_t p) {
         Exec(fmt::format(
             "UPDATE mrvx_rectangular_bounding_boxes SET x2 = 'wide' WHERE "
             "content_node_id IN (SELECT id FROM mrvx_content_nodes WHERE "
             "parent_id = {0} AND idx = 0);"
             "PRAGMA foreign_keys = OFF;"
             "UPDATE mrvx_content_nodes SET content_node_type_id = 999 WHERE "
             "parent_id = {0} AND idx = 1;"
             "PRAGMA foreign_keys = ON",
             p));
       },
       Box(1, 1, 2, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContentNodePtr parent = Child(root_);
    const int64_t id = static_cast<int64_t>(parent->GetID());
    if (c.parent_box.has_value()) {
      const BoxCoordinates& b = *c.parent_box;
      ASSERT_THAT(parent->SetBoundingBox(b[0], b[1], b[2], b[3]), IsOk());
    }
    c.build(id);
    if (GetParam()) {
      ASSERT_THAT(doc_->PreloadForLabelling(), IsOk());
    }
    c.behind(id);
    ASSERT_THAT(parent->SetBboxFromChildren(), IsOk());
    doc_->ClearLabellingCache();
    EXPECT_THAT(parent->GetBoundingBoxCoordinates(), IsOkAndHolds(c.want));
  }
}

INSTANTIATE_TEST_SUITE_P(PreloadedOrNot, BoxFromChildrenTest, ::testing::Bool(),
                         [](const auto& info) {
                           return info.param ? "Preloaded" : "Database";
                         });

TEST_F(BoundingBoxTest, CoordinatesFromFeatureValues) {
  constexpr char kFour[] =
      "spatial:bbox value must be [x1, y1, x2, y2] (4 coordinates)";
  constexpr char kArray[] =
      "spatial:bbox value must be an array of 4 coordinates [x1, y1, x2, y2]";
  struct ParseCase {
    const char* value;
    std::optional<BoxCoordinates> want;
    const char* error;
  };
  const std::vector<ParseCase> cases = {
      {"[1,2,3,4]", BoxCoordinates{1, 2, 3, 4}, nullptr},
      {"[[1,2,3,4]]", BoxCoordinates{1, 2, 3, 4}, nullptr},
      {R"(["1","2.5",3,"-4e1"])", BoxCoordinates{1, 2.5, 3, -40}, nullptr},
      {"[1,2,3]", std::nullopt, kFour},
      {"[[1,2,3,4],[5,6,7,8]]", std::nullopt, kFour},
      {"[[[1,2,3,4]]]", std::nullopt, kFour},
      {"[]", std::nullopt, kFour},
      {R"("1,2,3,4")", std::nullopt, kArray},
      {R"({"x":1})", std::nullopt, kArray},
      {"null", std::nullopt, "spatial:bbox value cannot be nil"},
      {"[1,true,3,4]", std::nullopt,
       "spatial:bbox coordinate 1: cannot convert bool to number"},
      {R"([1,2,"x",4])", std::nullopt,
       "spatial:bbox coordinate 2: cannot convert string 'x' to number"},
      {R"([1,2,3,"inf"])", std::nullopt,
       "spatial:bbox coordinate 3: cannot convert string 'inf' to number"},
      {"[null,2,3,4]", std::nullopt,
       "spatial:bbox coordinate 0: cannot convert null to number"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.value);
    Result<BoxCoordinates> got = ParseBboxCoordinates(json::parse(c.value));
    if (c.error != nullptr) {
      EXPECT_THAT(got, HasErrorText(c.error));
    } else {
      EXPECT_THAT(got, IsOkAndHolds(*c.want));
    }
  }
  EXPECT_EQ(BoundingBoxFeature({.X1 = 1.5, .Y1 = 2, .X2 = 3, .Y2 = 4}).Data,
            "[[1.5,2,3,4]]");
}

}  // namespace
}  // namespace morvix::model
