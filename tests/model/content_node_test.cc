#include "model/content_node.h"

#include <gtest/gtest.h>

#include "fake_repositories.h"
#include "model/errors.h"

namespace morvix::model {
namespace {

using fakes::NewFakeDocument;

TEST(ContentNodeTest, UuidIsDecimalId) {
  ContentNode node;
  EXPECT_EQ(node.GetUuid(), "");
  node.ID = 42;
  EXPECT_EQ(node.GetUuid(), "42");
}

TEST(ContentNodeTest, UnsavedNodeChangesOnlyMemory) {
  auto fd = NewFakeDocument();
  ContentNode node;
  node.SetRepositoryManager(fd.manager);
  ASSERT_TRUE(node.SetContent("text"));
  ASSERT_TRUE(node.SetVirtual(true));
  ASSERT_TRUE(node.SetConfidence(0.5));
  EXPECT_EQ(fd.manager->store()->update_calls, 0);
  EXPECT_TRUE(node.IsVirtual());
  EXPECT_DOUBLE_EQ(node.GetConfidence(), 0.5);
  EXPECT_TRUE(node.GetContentParts()->empty());
}

TEST(ContentNodeTest, StoredNodeWritesBackAndKeepsValueOnFailure) {
  auto fd = NewFakeDocument();
  auto store = fd.manager->store();
  auto node = *fd.doc->CreateContentNode("text", "a", 0);
  ASSERT_TRUE(node->SetContent("b"));
  EXPECT_EQ((*fd.doc->GetNodeByID(node->ID))->Content, "b");

  store->fail_next_update = true;
  Status status = node->SetConfidence(0.25);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(),
            "failed to persist confidence change: update failed");
  EXPECT_DOUBLE_EQ(node->GetConfidence(), 0.25);

  store->fail_next_update = true;
  EXPECT_EQ(node->SetVirtual(true).error().Text(),
            "failed to persist virtual change: update failed");
  store->fail_next_update = true;
  EXPECT_EQ(node->SetContent("c").error().Text(),
            "failed to persist content change: update failed");
}

TEST(ContentNodeTest, SetNodeTypeResolvesTypeWithoutWritingNode) {
  auto fd = NewFakeDocument();
  auto node = *fd.doc->CreateContentNode("text", "a", std::nullopt);
  ASSERT_TRUE(node->SetNodeType("heading"));
  EXPECT_EQ(node->Type, "heading");
  EXPECT_EQ(node->TypeID, fd.manager->store()->TypeId("heading"));
  EXPECT_EQ((*fd.doc->GetNodeByID(node->ID))->Type, "text");

  ContentNode bare;
  EXPECT_TRUE(Is(bare.SetNodeType("x").error(), ErrRepositoryNotInitialized));
}

TEST(ContentNodeTest, ClosedDocumentRefusesCheckedSetters) {
  auto fd = NewFakeDocument();
  auto root =
      *fd.doc->CreateNodeWithOptions("root", "r", false, nullptr, std::nullopt);
  DocumentTestPeer::MarkClosed(*fd.doc);
  EXPECT_TRUE(Is(root->SetVirtual(true).error(), ErrDocumentClosed));
  EXPECT_FALSE(root->IsVirtual());
  EXPECT_TRUE(Is(root->SetConfidence(1).error(), ErrDocumentClosed));
  // SetContent has no open-document check: it still writes.
  int updates = fd.manager->store()->update_calls;
  EXPECT_TRUE(root->SetContent("still"));
  EXPECT_EQ(fd.manager->store()->update_calls, updates + 1);
}

TEST(ContentNodeTest, GoneDocumentCountsAsClosed) {
  auto fd = NewFakeDocument();
  auto root =
      *fd.doc->CreateNodeWithOptions("root", "", false, nullptr, std::nullopt);
  fd.doc.reset();
  EXPECT_TRUE(Is(root->SetVirtual(true).error(), ErrDocumentClosed));
  EXPECT_TRUE(Is(root->GetChildren().error(), ErrDocumentClosed));
}

TEST(ContentNodeTest, ContentParts) {
  auto fd = NewFakeDocument();
  ContentNode node;
  EXPECT_TRUE(Is(node.GetContentParts().error(), ErrRepositoryNotInitialized));
  node.SetRepositoryManager(fd.manager);
  node.Type = "text";
  node.Content = "whole";
  std::vector<ContentPart> parts = {{0, "a", {}}, {1, "", 3}};
  ASSERT_TRUE(node.SetContentParts(parts));
  ASSERT_NE(node.ID, 0u);  // stored first
  auto back = *node.GetContentParts();
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].ContentIdx, 3);
  EXPECT_EQ(node.Content, "whole");

  fd.manager->store()->fail_next_create = true;
  ContentNode unsaved;
  unsaved.SetRepositoryManager(fd.manager);
  EXPECT_EQ(unsaved.SetContentParts(parts).error().Text(),
            "failed to save node before setting content parts: create failed");
}

TEST(ContentNodeTest, Matches) {
  ContentNode node;
  node.Type = "page";
  EXPECT_TRUE(*node.Matches("^pa"));
  EXPECT_TRUE(*node.Matches("ag"));
  node.Type = "subpage";
  EXPECT_FALSE(*node.Matches("^pa"));
  Result<bool> bad = node.Matches("(");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Text().starts_with("invalid regex pattern: "));
  EXPECT_GT(bad.error().Text().size(),
            std::string("invalid regex pattern: ").size());
}

}  // namespace
}  // namespace morvix::model
