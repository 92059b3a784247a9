#include <gtest/gtest.h>

#include "fake_repositories.h"
#include "model/document.h"
#include "model/errors.h"

namespace morvix::model {
namespace {

using fakes::NewFakeDocument;

TEST(DocumentNodesTest, RootIsHeldAttachedAndReplaceable) {
  auto fd = NewFakeDocument();
  EXPECT_EQ(fd.doc->GetContentNode(), nullptr);
  auto store = fd.manager->store();
  store->Insert("root", std::nullopt, 2);
  uint64_t first = store->Insert("root", std::nullopt, std::nullopt);
  ASSERT_TRUE(fd.doc->LoadRootNode());
  ContentNodePtr root = fd.doc->GetContentNode();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->ID, first);  // absent index first
  EXPECT_EQ(fd.doc->GetContentNode(), root);
  EXPECT_EQ(root->GetDocument(), fd.doc);

  auto other = std::make_shared<ContentNode>();
  ASSERT_TRUE(fd.doc->SetContentNode(other));
  EXPECT_EQ(other->GetDocument(), nullptr);  // attached on the next get
  EXPECT_EQ(fd.doc->GetContentNode(), other);
  EXPECT_EQ(other->GetDocument(), fd.doc);

  DocumentTestPeer::MarkClosed(*fd.doc);
  EXPECT_EQ(fd.doc->GetContentNode(), other);
  EXPECT_TRUE(Is(other->SetVirtual(true).error(), ErrDocumentClosed));
  EXPECT_TRUE(Is(fd.doc->SetContentNode(nullptr).error(), ErrDocumentClosed));
}

TEST(DocumentNodesTest, CreateNodeWithOptions) {
  auto fd = NewFakeDocument();
  auto store = fd.manager->store();
  ContentNodePtr root =
      *fd.doc->CreateNodeWithOptions("root", "", false, nullptr, std::nullopt);
  EXPECT_NE(root->ID, 0u);
  EXPECT_EQ(root->GetDocument(), fd.doc);
  auto a =
      *fd.doc->CreateNodeWithOptions("line", "a", false, root, std::nullopt);
  auto b =
      *fd.doc->CreateNodeWithOptions("line", "b", false, root, std::nullopt);
  auto c =
      *fd.doc->CreateNodeWithOptions("line", "c", false, root, std::nullopt);
  EXPECT_EQ(c->Index, 2);
  auto front = *fd.doc->CreateNodeWithIndexOptions("line", "f", false, root, 0);
  EXPECT_EQ(store->nodes.at(front->ID).index, 0);
  EXPECT_EQ(store->nodes.at(a->ID).index, 1);
  EXPECT_EQ(store->nodes.at(b->ID).index, 2);
  auto tail = *fd.doc->CreateNodeWithIndexOptions("line", "t", false, root, -1);
  EXPECT_EQ(tail->Index, 4);

  size_t rows = store->nodes.size();
  auto ghost = *fd.doc->CreateNodeWithOptions("ghost", "", true, root, 7);
  EXPECT_EQ(ghost->ID, 0u);
  EXPECT_EQ(ghost->ParentID, root->ID);
  EXPECT_EQ(ghost->Index, 7);
  EXPECT_EQ(ghost->TypeID, store->TypeId("ghost"));
  EXPECT_EQ(store->nodes.size(), rows);
  EXPECT_EQ(store->nodes.at(c->ID).index, 3);  // untouched by the ghost
}

TEST(DocumentNodesTest, CreateNodeUnderUnsavedParentStoresParentFirst) {
  auto fd = NewFakeDocument();
  auto parent = std::make_shared<ContentNode>();
  parent->Type = "root";
  parent->SetRepositoryManager(fd.manager);
  auto child =
      *fd.doc->CreateNodeWithOptions("line", "x", false, parent, std::nullopt);
  ASSERT_NE(parent->ID, 0u);
  EXPECT_EQ(fd.manager->store()->nodes.at(child->ID).parent_id, parent->ID);
}

TEST(DocumentNodesTest, CreateContentNodeMakesUnattachedRoot) {
  auto fd = NewFakeDocument();
  auto node = *fd.doc->CreateContentNode("note", "hi", 3);
  EXPECT_FALSE(node->ParentID.has_value());
  EXPECT_EQ(node->GetDocument(), nullptr);
  EXPECT_EQ(node->GetRepositoryManager(), fd.manager);
  EXPECT_EQ(fd.doc->GetContentNode(), nullptr);

  Result<DocumentPtr> bare =
      Document::NewDocumentWithDatabase(nullptr, nullptr, nullptr, {});
  ASSERT_TRUE(bare);
  Result<ContentNodePtr> refused = (*bare)->CreateContentNode("x", "", {});
  EXPECT_EQ(refused.error().Text(), "document has no repository manager");
  EXPECT_EQ(refused.error().Code(), 4);
  // Without a manager a node is made in memory only.
  auto loose =
      *(*bare)->CreateNodeWithOptions("x", "y", false, nullptr, std::nullopt);
  EXPECT_EQ(loose->ID, 0u);
  EXPECT_EQ(loose->TypeID, 0u);
}

// A manager without a node repository answers as a missing manager does.
TEST(DocumentNodesTest, MissingNodeRepository) {
  auto fd = NewFakeDocument();
  fd.manager->DropContentNodes();
  struct Case {
    const char* name;
    Status status;
    int code;
    const char* text;
  };
  auto status_of = [](const auto& result) -> Status {
    if (result.has_value()) return {};
    return Fail(result.error());
  };
  const Case cases[] = {
      {"create", status_of(fd.doc->CreateContentNode("x", "", {})), 4,
       "document has no repository manager"},
      {"by id", status_of(fd.doc->GetNodeByID(1)), 4,
       "document has no repository manager"},
      {"count", status_of(fd.doc->GetNodeCountByType("x")), 100,
       "repository not initialized"},
      {"types", status_of(fd.doc->GetNodeTypesWithCounts()), 100,
       "repository not initialized"},
      {"lines", status_of(fd.doc->GetLines()), 100,
       "repository not initialized"},
      {"preload", fd.doc->PreloadForLabelling(), 0,
       "document has no repository manager"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.status.has_value()) << c.name;
    EXPECT_EQ(c.status.error().Code(), c.code) << c.name;
    EXPECT_EQ(c.status.error().Text(), c.text) << c.name;
  }
}

TEST(DocumentNodesTest, LookupsByUuidAndId) {
  auto fd = NewFakeDocument();
  uint64_t id = fd.manager->store()->Insert("line", std::nullopt, 0, "t");
  struct Case {
    std::string uuid;
    bool found;
  };
  const Case cases[] = {{std::to_string(id), true},
                        {"000" + std::to_string(id), true},
                        {"0", false},
                        {"abc", false},
                        {"-1", false},
                        {"", false},
                        {"999", false}};
  for (const Case& c : cases) {
    Result<ContentNodePtr> got = fd.doc->GetNodeByUuid(c.uuid);
    ASSERT_TRUE(got) << c.uuid;
    EXPECT_EQ(*got != nullptr, c.found) << c.uuid;
    if (*got) {
      EXPECT_EQ((*got)->GetDocument(), fd.doc);
    }
  }
  ContentNodePtr by_id = *fd.doc->GetNodeByID(id);
  EXPECT_EQ(by_id->GetDocument(), nullptr);
  EXPECT_TRUE(Is(fd.doc->GetNodeByID(999).error(), db::ErrNoRows));

  DocumentTestPeer::MarkClosed(*fd.doc);
  EXPECT_TRUE(Is(fd.doc->GetNodeByUuid("1").error(), ErrDocumentClosed));
  EXPECT_TRUE(Is(fd.doc->GetNodeByID(id).error(), ErrDocumentClosed));
}

TEST(DocumentNodesTest, CountsAndLines) {
  auto fd = NewFakeDocument();
  auto store = fd.manager->store();
  uint64_t root = store->Insert("root", std::nullopt, std::nullopt);
  store->Insert("line", root, 0, "one");
  store->Insert("line", root, 1);
  store->TypeId("unused");
  EXPECT_EQ(*fd.doc->GetNodeCountByType("line"), 2);
  EXPECT_EQ(*fd.doc->GetNodeCountByType("nothing"), 0);
  std::vector<NodeTypeWithCount> counts = *fd.doc->GetNodeTypesWithCounts();
  ASSERT_EQ(counts.size(), 3u);
  EXPECT_EQ(counts[2].Name, "unused");
  EXPECT_EQ(counts[2].Count, 0);

  store->nodes.at(root).type_id = 42;  // a type row that is missing
  std::vector<DocumentLine> lines = *fd.doc->GetLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].NodeType, "type_42");
  EXPECT_EQ(lines[1].NodeType, "line");
  EXPECT_EQ(lines[1].Content, "one");
  EXPECT_EQ(lines[2].Content, "");

  auto bare = *Document::NewDocumentWithDatabase(nullptr, nullptr, nullptr, {});
  EXPECT_TRUE(Is(bare->GetLines().error(), ErrRepositoryNotInitialized));
  EXPECT_TRUE(
      Is(bare->GetNodeCountByType("x").error(), ErrRepositoryNotInitialized));
}

TEST(DocumentNodesTest, LabellingPreloadAndClear) {
  auto fd = NewFakeDocument();
  auto store = fd.manager->store();
  ASSERT_TRUE(fd.doc->PreloadForLabelling());
  fd.doc->ClearLabellingCache();
  EXPECT_EQ(
      store->cache_calls,
      (std::vector<std::string>{
          "preload:nodes", "preload:boxes", "preload:tags", "preload:features",
          "clear:nodes", "clear:boxes", "clear:tags", "clear:features"}));

  store->cache_calls.clear();
  store->fail_preload_tags = true;
  Status failed = fd.doc->PreloadForLabelling();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "failed to preload tags: tag cache failed");
  EXPECT_EQ(store->cache_calls.back(), "preload:tags");

  fd.manager->DropLabelling();
  store->cache_calls.clear();
  ASSERT_TRUE(fd.doc->PreloadForLabelling());
  EXPECT_EQ(store->cache_calls, std::vector<std::string>{"preload:nodes"});

  auto bare = *Document::NewDocumentWithDatabase(nullptr, nullptr, nullptr, {});
  Status no_manager = bare->PreloadForLabelling();
  EXPECT_EQ(no_manager.error().Text(), "document has no repository manager");
  EXPECT_EQ(no_manager.error().Code(), 0);
  bare->ClearLabellingCache();

  DocumentTestPeer::MarkClosed(*fd.doc);
  EXPECT_TRUE(Is(fd.doc->PreloadForLabelling().error(), ErrDocumentClosed));
  store->cache_calls.clear();
  fd.doc->ClearLabellingCache();  // not checked
  EXPECT_EQ(store->cache_calls, std::vector<std::string>{"clear:nodes"});
}

}  // namespace
}  // namespace morvix::model
