// A content node's own fields, their write-back, and its parts, on real
// storage.
#include "model_fixture.h"

namespace morvix::model {
namespace {

using testkit::ErrorIs;
using testkit::HasErrorText;
using testkit::IsOk;
using testkit::IsOkAndHolds;

class ContentNodeTest : public ModelTest {};

TEST_F(ContentNodeTest, UuidIsDecimalId) {
  ContentNode node;
  EXPECT_EQ(node.GetUuid(), "");
  NodeRecord record;
  record.Row.ID = 42;
  EXPECT_EQ(ContentNode(record, {}).GetUuid(), "42");
}

TEST_F(ContentNodeTest, UnsavedNodeChangesOnlyMemory) {
  ContentNode node(NodeRecord{.Type = "text"}, {.repos = doc_->GetRepos()});
  ASSERT_THAT(node.SetContent("text"), IsOk());
  ASSERT_THAT(node.SetVirtual(true), IsOk());
  ASSERT_THAT(node.SetConfidence(0.5), IsOk());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_nodes"), 0);
  EXPECT_TRUE(node.IsVirtual());
  EXPECT_DOUBLE_EQ(node.GetConfidence(), 0.5);
  EXPECT_THAT(node.GetContentParts(), IsOkAndHolds(::testing::IsEmpty()));
}

TEST_F(ContentNodeTest, StoredNodeWritesBackAndKeepsOldValueOnFailure) {
  auto node = *doc_->CreateContentNode("text", "a", 0);
  ASSERT_THAT(node->SetContent("b"), IsOk());
  EXPECT_EQ((*doc_->GetNodeByID(node->GetID()))->GetContent(), "b");

  testkit::FailWrites(*conn_, "UPDATE", "mrvx_content_nodes", "update failed");
  EXPECT_THAT(node->SetConfidence(0.25),
              HasErrorText("failed to persist confidence change: update failed"));
  EXPECT_FALSE(node->HasConfidence());
  EXPECT_THAT(node->SetVirtual(true),
              HasErrorText("failed to persist virtual change: update failed"));
  EXPECT_FALSE(node->IsVirtual());
  // The text is written without the row, which the file holds as it is.
  ASSERT_THAT(node->SetContent("b"), IsOk());
  testkit::AllowWrites(*conn_, "UPDATE", "mrvx_content_nodes");
  testkit::FailWrites(*conn_, "INSERT", "mrvx_content_node_parts",
                      "insert failed");
  EXPECT_THAT(node->SetContent("c"),
              HasErrorText("failed to persist content change: insert failed"));
  EXPECT_EQ(node->GetContent(), "b");
  // The failed writes left the stored row and its text as they were.
  testkit::AllowWrites(*conn_, "INSERT", "mrvx_content_node_parts");
  auto stored = *doc_->GetNodeByID(node->GetID());
  EXPECT_EQ(stored->GetContent(), "b");
  EXPECT_FALSE(stored->HasConfidence());
}

TEST_F(ContentNodeTest, SetNodeTypeResolvesTypeWithoutWritingNode) {
  auto node = *doc_->CreateContentNode("text", "a", std::nullopt);
  ASSERT_THAT(node->SetNodeType("heading"), IsOk());
  EXPECT_EQ(node->GetNodeType(), "heading");
  EXPECT_EQ(node->GetTypeID(),
            Count("SELECT id FROM mrvx_content_node_types WHERE name = "
                  "'heading'"));
  EXPECT_EQ((*doc_->GetNodeByID(node->GetID()))->GetNodeType(), "text");

  ContentNode bare;
  EXPECT_THAT(bare.SetNodeType("x"), ErrorIs(ErrRepositoryNotInitialized));
}

// A setter writes its own field, and what the object changed in memory only
// (type, index), never the other fields it holds: another object of the same
// node may have written them since.
TEST_F(ContentNodeTest, SettersWriteTheirFieldAndWhatWasChangedInMemory) {
  auto first = *doc_->CreateContentNode("text", "a", 0);
  ASSERT_THAT(first->SetContentParts(
                  {{0, "two ", std::nullopt}, {1, "parts", std::nullopt}}),
              IsOk());
  auto second = *doc_->GetNodeByID(first->GetID());
  ASSERT_THAT(first->SetVirtual(true), IsOk());
  ASSERT_THAT(second->SetNodeType("heading"), IsOk());
  ASSERT_THAT(second->SetIndex(4), IsOk());
  ASSERT_THAT(second->SetConfidence(0.75), IsOk());
  auto stored = *doc_->GetNodeByID(first->GetID());
  EXPECT_EQ(stored->GetNodeType(), "heading");
  EXPECT_EQ(stored->GetIndex(), 4);
  EXPECT_DOUBLE_EQ(stored->GetConfidence(), 0.75);
  EXPECT_TRUE(stored->IsVirtual());
  // The parts stay as they were set: no setter but SetContent writes text.
  EXPECT_THAT(stored->GetContentParts(), IsOkAndHolds(::testing::SizeIs(2)));
  ASSERT_THAT(first->SetContent("one"), IsOk());
  stored = *doc_->GetNodeByID(first->GetID());
  EXPECT_EQ(stored->GetContent(), "one");
  EXPECT_EQ(stored->GetNodeType(), "heading");
  EXPECT_EQ(stored->GetIndex(), 4);
}

// A setter leaves the node's row alone where the file holds it as the write
// would store it already, whatever the object last read of it: another
// writer may have changed the row since.
TEST_F(ContentNodeTest, SettersWriteTheRowOnlyWhereTheFileDiffers) {
  auto node = *doc_->CreateContentNode("text", "a", 0);
  ASSERT_THAT(node->SetConfidence(0.5), IsOk());
  const std::string id = std::to_string(node->GetID());
  Exec("UPDATE mrvx_content_nodes SET confidence_score = 0.25, virtual = 1 "
       "WHERE id = " + id);
  // The object still holds 0.5: the file's 0.25 is written over.
  ASSERT_THAT(node->SetConfidence(0.5), IsOk());
  EXPECT_DOUBLE_EQ((*doc_->GetNodeByID(node->GetID()))->GetConfidence(), 0.5);

  testkit::FailWrites(*conn_, "UPDATE", "mrvx_content_nodes", "update failed");
  EXPECT_THAT(node->SetConfidence(0.5), IsOk());
  EXPECT_THAT(node->SetVirtual(true), IsOk());
  EXPECT_THAT(node->SetContent("b"), IsOk());
  EXPECT_THAT(node->SetConfidence(0.75),
              HasErrorText("failed to persist confidence change: update failed"));
  ASSERT_THAT(node->SetIndex(1), IsOk());
  EXPECT_THAT(node->SetContent("c"),
              HasErrorText("failed to persist content change: update failed"));
  testkit::AllowWrites(*conn_, "UPDATE", "mrvx_content_nodes");
  auto stored = *doc_->GetNodeByID(node->GetID());
  EXPECT_EQ(stored->GetContent(), "b");
  EXPECT_DOUBLE_EQ(stored->GetConfidence(), 0.5);
  EXPECT_TRUE(stored->IsVirtual());
  EXPECT_EQ(stored->GetIndex(), 0);
}

// The first write through a node after a rollback that undid a write of its
// row replaces its text: the node then holds the row as stored with the new
// text, or, when the write fails, the text as stored (never the text the
// rollback undid).
TEST_F(ContentNodeTest, TextWriteAfterARollbackHoldsWhatIsStored) {
  auto node = *doc_->CreateContentNode("text", "a", 0);
  ASSERT_THAT(node->SetConfidence(0.5), IsOk());
  auto rolled_back = [&](double confidence) {
    ASSERT_THAT(doc_->BeginTransaction(), IsOk());
    ASSERT_THAT(node->SetContent("rolled back"), IsOk());
    ASSERT_THAT(node->SetConfidence(confidence), IsOk());
    ASSERT_THAT(doc_->RollbackTransaction(), IsOk());
  };

  rolled_back(0.25);
  testkit::FailWrites(*conn_, "INSERT", "mrvx_content_node_parts",
                      "insert failed");
  EXPECT_THAT(node->SetContent("refused"),
              HasErrorText("failed to persist content change: insert failed"));
  EXPECT_EQ(node->GetContent(), "a");
  EXPECT_DOUBLE_EQ(node->GetConfidence(), 0.5);
  testkit::AllowWrites(*conn_, "INSERT", "mrvx_content_node_parts");

  rolled_back(0.75);
  ASSERT_THAT(node->SetContent("b"), IsOk());
  EXPECT_EQ(node->GetContent(), "b");
  EXPECT_DOUBLE_EQ(node->GetConfidence(), 0.5);
  auto stored = *doc_->GetNodeByID(node->GetID());
  EXPECT_EQ(stored->GetContent(), "b");
  EXPECT_DOUBLE_EQ(stored->GetConfidence(), 0.5);
}

TEST_F(ContentNodeTest, ClosedDocumentRefusesCheckedSetters) {
  auto root = MakeRoot();
  ASSERT_THAT(doc_->Close(), IsOk());
  EXPECT_THAT(root->SetVirtual(true), ErrorIs(ErrDocumentClosed));
  EXPECT_FALSE(root->IsVirtual());
  EXPECT_THAT(root->SetConfidence(1), ErrorIs(ErrDocumentClosed));
  // SetContent has no open-document check: it writes, and meets the closed
  // database; the object keeps its content.
  const std::string before = root->GetContent();
  EXPECT_THAT(root->SetContent("still"), ErrorIs(db::ErrDatabaseClosed));
  EXPECT_EQ(root->GetContent(), before);
}

TEST_F(ContentNodeTest, GoneDocumentCountsAsClosed) {
  auto root = MakeRoot();
  doc_.reset();
  EXPECT_THAT(root->SetVirtual(true), ErrorIs(ErrDocumentClosed));
  EXPECT_THAT(root->GetChildren(), ErrorIs(ErrDocumentClosed));
}

TEST_F(ContentNodeTest, ContentParts) {
  ContentNode bare;
  EXPECT_THAT(bare.GetContentParts(), ErrorIs(ErrRepositoryNotInitialized));
  ContentNode node(NodeRecord{.Type = "text", .Content = "whole"},
                   {.repos = doc_->GetRepos()});
  std::vector<ContentPart> parts = {{0, "a", {}}, {1, "", 3}};
  ASSERT_THAT(node.SetContentParts(parts), IsOk());
  ASSERT_NE(node.GetID(), 0u);  // stored first
  auto back = node.GetContentParts();
  ASSERT_THAT(back, IsOk());
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[1].ContentIdx, 3);
  EXPECT_EQ(node.GetContent(), "whole");

  testkit::FailWrites(*conn_, "INSERT", "mrvx_content_nodes", "create failed");
  ContentNode unsaved(NodeRecord{.Type = "text"}, {.repos = doc_->GetRepos()});
  EXPECT_THAT(unsaved.SetContentParts(parts),
              HasErrorText("failed to save node before setting content "
                           "parts: create failed"));
}

TEST_F(ContentNodeTest, Matches) {
  ContentNode node("page", "");
  EXPECT_THAT(node.Matches("^pa"), IsOkAndHolds(true));
  EXPECT_THAT(node.Matches("ag"), IsOkAndHolds(true));
  ContentNode sub("subpage", "");
  EXPECT_THAT(sub.Matches("^pa"), IsOkAndHolds(false));
  EXPECT_THAT(node.Matches("("),
              HasErrorText(::testing::StartsWith("invalid regex pattern: ")));
}

}  // namespace
}  // namespace morvix::model
