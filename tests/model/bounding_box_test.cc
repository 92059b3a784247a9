// Bounding boxes on real documents: the checks on change, the union of the
// children's boxes, and the coordinates read from a "spatial:bbox" value.
#include "model/bounding_box.h"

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
