// The dictionary form of a node and its subtree, compared as JSON text.
#include <nlohmann/json.hpp>

#include "common/json_writer.h"
#include "model_fixture.h"

namespace morvix::model {
namespace {

using testkit::ErrorIs;
using testkit::IsOk;
using json = nlohmann::json;

// Builds trees in storage and compares the result of ToDict as exact JSON text, so key order,
// escaping and left-out fields all count. Changes go through the nodes or straight into the tables
// with Exec, and ToDict must reflect both. The remaining tests cover a node without a document, a
// very deep tree and a parent loop.
class NodeDictTest : public ModelTest {};

TEST_F(NodeDictTest, SmallTree) {
  ContentNodePtr root = MakeRoot();
  ContentNodePtr a = OK(root->AddChildContent("line", "a<b", std::nullopt));
  ContentNodePtr b = OK(root->AddChildContent("line", "", std::nullopt));
  ContentNodePtr c = OK(b->AddChildContent("word", "c", 5));
  ASSERT_THAT(a->SetConfidence(0.5), IsOk());
  // Features receive ids 1, 2 and 3 in the order they are added, and the two updates below depend
  // on that. Unreadable data comes out as its raw text, and NULL data as type and name joined by a
  // colon, "t:empty".
  ASSERT_THAT(a->AddFeature("t", "list", json::parse("[1,2]"), false, false),
              IsOk());
  ASSERT_THAT(a->AddFeature("t", "text", json("v"), false, false), IsOk());
  ASSERT_THAT(a->AddFeature("t", "empty", json(1), false, false), IsOk());
  Exec("UPDATE mrvx_content_node_features SET data = 'not json' WHERE id = 2");
  Exec("UPDATE mrvx_content_node_features SET data = NULL WHERE id = 3");
  ASSERT_THAT(c->Tag("x", {.Uuid = "u", .GroupUuid = "g"}), IsOk());
  ASSERT_THAT(c->SetBoundingBox(1, 2, 3, 4), IsOk());
  ASSERT_THAT(b->SetVirtual(true), IsOk());

  const std::string want =
      R"({"children":[)"
      R"({"confidence":0.5,"content":"a\u003cb",)"
      R"("features":[{"featureType":"t","name":"list","value":[1,2]},)"
      R"({"featureType":"t","name":"text","value":"not json"},)"
      R"({"featureType":"t","name":"empty","value":"t:empty"}],)"
      R"("index":0,"node_type":"line","uuid":"2"},)"
      R"({"children":[{"content":"c","features":[)"
      R"({"featureType":"tag","name":"x","value":[{"groupUuid":"g","uuid":"u"}]},)"
      R"({"featureType":"spatial","name":"bbox","value":[[1,2,3,4]]}],)"
      R"("index":5,"node_type":"word","uuid":"4"}],)"
      R"("content":"","index":1,"node_type":"line","uuid":"3","virtual":true}],)"
      R"("content":"","node_type":"root","uuid":"1"})";
  EXPECT_EQ(OK(ToJson(OK(root->ToDict()))), want);

  // Preloading may change where the data comes from but not the result, so the same text is
  // expected again.
  ASSERT_THAT(doc_->PreloadForLabelling(), IsOk());
  EXPECT_EQ(OK(ToJson(OK(root->ToDict()))), want);
  doc_->ClearLabellingCache();

  ASSERT_THAT(doc_->Close(), IsOk());
  EXPECT_THAT(root->ToDict(), ErrorIs(ErrDocumentClosed));
}

TEST_F(NodeDictTest, WithoutRepositoriesOnlyOwnFields) {
  ContentNode bare("line", "x");
  EXPECT_EQ(OK(ToJson(OK(bare.ToDict()))),
            R"({"content":"x","node_type":"line"})");
}

TEST_F(NodeDictTest, DeepTreesAndLoops) {
  ContentNodePtr root = MakeRoot();
  ContentNodePtr node = root;
  // Depth alone must be no error: 3000 nested levels have to convert without being taken for a
  // loop.
  for (int i = 0; i < 3000; ++i) {
    node = OK(node->AddChildContent("line", "", std::nullopt));
  }
  auto dict = OK(root->ToDict());
  EXPECT_TRUE(dict.contains("children"));

  // A crafted loop: the root's parent is its own grandchild.
  ContentNodePtr child = OK(root->AddChildContent("line", "", std::nullopt));
  ContentNodePtr grandchild =
      OK(child->AddChildContent("line", "", std::nullopt));
  // This makes grandchild the parent of child, which is already the parent of grandchild. The pair
  // no longer hangs below root, so the conversion has to start inside the loop to meet it.
  Exec("UPDATE mrvx_content_nodes SET parent_id = " +
       std::to_string(grandchild->GetID()) +
       " WHERE id = " + std::to_string(child->GetID()));
  EXPECT_THAT(grandchild->ToDict(), ErrorIs(ErrContentTreeCycle));
}

}  // namespace
}  // namespace morvix::model
