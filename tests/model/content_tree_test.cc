#include <gtest/gtest.h>

#include "fake_repositories.h"
#include "model/content_node.h"
#include "model/errors.h"

namespace morvix::model {
namespace {

using fakes::FakeRepositoryManager;
using fakes::FakeStore;
using fakes::NewFakeManager;

class ContentTreeTest : public ::testing::Test {
 protected:
  ContentNodePtr Node(uint64_t id) {
    return *manager_->ContentNode()->GetByID(id);
  }
  std::vector<uint64_t> Ids(const ContentNodeList& nodes) {
    std::vector<uint64_t> ids;
    for (const auto& n : nodes) ids.push_back(n->ID);
    return ids;
  }
  std::optional<int64_t> StoredIndex(uint64_t id) {
    return store_->nodes.at(id).index;
  }

  std::shared_ptr<FakeRepositoryManager> manager_ = NewFakeManager();
  std::shared_ptr<FakeStore> store_ = manager_->store();
};

// Children indexed: A none, B 4, C 2, D -3, E 2 (child order: A, D, C, E, B).
TEST_F(ContentTreeTest, FirstLastAndIndexesOverMixedChildren) {
  uint64_t root = store_->Insert("root", std::nullopt, std::nullopt);
  uint64_t a = store_->Insert("line", root, std::nullopt);
  uint64_t b = store_->Insert("line", root, 4);
  uint64_t c = store_->Insert("line", root, 2);
  uint64_t d = store_->Insert("line", root, -3);
  uint64_t e = store_->Insert("word", root, 4);
  ContentNodePtr parent = Node(root);
  EXPECT_EQ(Ids(*parent->GetChildren()),
            (std::vector<uint64_t>{a, d, c, b, e}));
  EXPECT_EQ((*parent->FirstChild())->ID, d);
  EXPECT_EQ((*parent->LastChild())->ID, b);  // earlier of the two 4s
  EXPECT_EQ(*parent->GetFirstChildIndex(), -3);
  EXPECT_EQ(*parent->GetLastChildIndex(), 4);
  EXPECT_TRUE(*Node(e)->IsLastChild());
  EXPECT_TRUE(*Node(a)->IsLastChild());  // no index: always last
  EXPECT_FALSE(*Node(c)->IsLastChild());
  EXPECT_TRUE(Node(a)->IsFirstChild());
  EXPECT_FALSE(Node(c)->IsFirstChild());
}

TEST_F(ContentTreeTest, FirstLastWithoutIndexedChildren) {
  uint64_t root = store_->Insert("root", std::nullopt, std::nullopt);
  uint64_t a = store_->Insert("line", root, std::nullopt);
  uint64_t b = store_->Insert("line", root, std::nullopt);
  ContentNodePtr parent = Node(root);
  EXPECT_EQ((*parent->FirstChild())->ID, a);
  EXPECT_EQ((*parent->LastChild())->ID, b);
  EXPECT_FALSE(parent->GetFirstChildIndex()->has_value());
  EXPECT_EQ(*parent->GetNodeAtIndex(0), nullptr);
  EXPECT_EQ(*Node(a)->FirstChild(), nullptr);
  EXPECT_TRUE(*Node(a)->IsLeaf());
}

TEST_F(ContentTreeTest, NodeAtIndexGivesStoredOrVirtualNodes) {
  uint64_t root = store_->Insert("root", std::nullopt, std::nullopt);
  store_->Insert("minus", root, -1);
  uint64_t i0 = store_->Insert("zero", root, 0);
  store_->Insert("two", root, 2);
  store_->Insert("four", root, 4);
  ContentNodePtr parent = Node(root);
  struct Case {
    int64_t index;
    bool found;
    bool is_virtual;
    const char* type;
  };
  const Case cases[] = {
      {0, true, false, "zero"},   {3, true, true, "two"},  // tie: earlier
      {1, true, true, "zero"},    {5, false, false, ""},
      {-1, true, false, "minus"},  // an existing -1 child is found as such
      {-2, false, false, ""},      // -1 does not widen the bounds
  };
  for (const Case& c : cases) {
    ContentNodePtr got = *parent->GetNodeAtIndex(c.index);
    ASSERT_EQ(got != nullptr, c.found) << c.index;
    if (!got) continue;
    EXPECT_EQ(got->IsVirtual(), c.is_virtual) << c.index;
    EXPECT_EQ(got->Type, c.type) << c.index;
    if (c.is_virtual) {
      EXPECT_EQ(got->ID, 0u);
      EXPECT_EQ(got->ParentID, root);
      EXPECT_EQ(got->Index, c.index);
      EXPECT_TRUE(got->Content.empty());
      EXPECT_EQ(got->GetRepositoryManager(), nullptr);
      EXPECT_NE(got->GetNodeRepository(), nullptr);
    }
  }
  EXPECT_EQ((*parent->GetNodeAtIndex(0))->ID, i0);
  // Extreme requests do not overflow the distance computation.
  EXPECT_EQ(*parent->GetNodeAtIndex(INT64_MIN), nullptr);
  EXPECT_EQ(*parent->GetNodeAtIndex(INT64_MAX), nullptr);
}

TEST_F(ContentTreeTest, NextAndPreviousWithPatterns) {
  uint64_t root = store_->Insert("root", std::nullopt, std::nullopt);
  uint64_t w1 = store_->Insert("word", root, 0, "a");
  uint64_t v = store_->Insert("word", root, 1, "v", /*is_virtual=*/true);
  uint64_t e = store_->Insert("space", root, 2, "");
  uint64_t l = store_->Insert("line", root, 3, "l");
  uint64_t w2 = store_->Insert("word", root, 4, "b");
  ContentNodePtr first = Node(w1);
  auto id_of = [](Result<ContentNodePtr> r) -> uint64_t {
    return r.has_value() && *r ? (*r)->ID : 0;
  };
  EXPECT_EQ(id_of(first->NextNode("", false, false, 0)), v);
  EXPECT_EQ(id_of(first->NextNode(".*", true, false, 0)), l);
  EXPECT_EQ(id_of(first->NextNode("", true, true, 0)), e);
  EXPECT_EQ(id_of(first->NextNode("^wo", true, false, 0)), w2);
  EXPECT_EQ(id_of(first->NextNode("^zz", false, true, 0)), 0u);
  EXPECT_EQ(id_of(Node(w2)->PreviousNode("line|word", true, false, 0)), l);
  EXPECT_EQ(id_of(Node(w2)->PreviousNode("word", false, false, 0)), v);
  EXPECT_EQ(id_of(Node(root)->NextNode("", false, true, 0)), 0u);
  Result<ContentNodePtr> bad = first->NextNode("(", false, false, 0);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Text().starts_with("invalid node type regex: "));

  // HasNext counts empty siblings, HasPrevious does not.
  EXPECT_TRUE(*Node(l)->HasPreviousNode("space|line", false) == false);
  EXPECT_TRUE(*Node(v)->HasNextNode("space", false));
}

TEST_F(ContentTreeTest, RelativesDepthAndPage) {
  uint64_t root = store_->Insert("root", std::nullopt, std::nullopt);
  uint64_t page = store_->Insert("page", root, 3);
  uint64_t line = store_->Insert("line", page, 0, "A");
  uint64_t w1 = store_->Insert("word", line, 0, " b ");
  store_->Insert("word", line, 1, "   ");
  EXPECT_EQ(*Node(root)->GetDepth(), 0);
  EXPECT_EQ(*Node(page)->GetDepth(), 1);
  EXPECT_EQ(*Node(w1)->GetPage(), 3);
  EXPECT_EQ(*Node(page)->GetPage(), 3);
  EXPECT_EQ(*Node(root)->GetPage(), 0);
  EXPECT_EQ(Ids(*Node(w1)->GetAncestors()),
            (std::vector<uint64_t>{root, page, line}));
  EXPECT_EQ(Ids(*Node(w1)->GetPath()),
            (std::vector<uint64_t>{root, page, line, w1}));
  EXPECT_EQ(*Node(line)->GetAllContent("|", true), "A|b|");
  EXPECT_EQ(*Node(root)->GetParent(), nullptr);
  EXPECT_EQ((*Node(page)->GetParent())->ID, root);
  EXPECT_TRUE(Node(root)->GetSiblings()->empty());
  EXPECT_EQ(Ids(*Node(w1)->GetSiblings()).size(), 1u);
}

TEST_F(ContentTreeTest, AddChildIndexes) {
  uint64_t root = store_->Insert("root", std::nullopt, std::nullopt);
  ContentNodePtr parent = Node(root);
  auto add = [&](std::optional<int64_t> index, bool is_virtual = false) {
    auto child = std::make_shared<ContentNode>();
    child->Type = "line";
    child->Virtual = is_virtual;
    child->SetRepositoryManager(manager_);
    EXPECT_TRUE(parent->AddChild(*child, index));
    return child;
  };
  EXPECT_EQ(add(std::nullopt)->Index, 0);  // no children yet
  uint64_t one = add(1)->ID;
  uint64_t two = add(2)->ID;
  ContentNodePtr mid = add(1);  // shifts 1 and 2 to 2 and 3
  EXPECT_EQ(StoredIndex(mid->ID), 1);
  EXPECT_EQ(StoredIndex(one), 2);
  EXPECT_EQ(StoredIndex(two), 3);
  EXPECT_EQ(add(7)->Index, 7);
  EXPECT_EQ(StoredIndex(two), 3);
  EXPECT_EQ(add(std::nullopt)->Index, 8);

  ContentNodePtr ghost = add(0, /*is_virtual=*/true);
  EXPECT_EQ(ghost->ID, 0u);  // not stored, but siblings shifted
  EXPECT_EQ(StoredIndex(mid->ID), 2);
}

TEST_F(ContentTreeTest, AddChildStoresUnsavedParentAndUnindexedSiblings) {
  ContentNode parent;
  parent.Type = "root";
  parent.SetRepositoryManager(manager_);
  ContentNode child;
  child.Type = "line";
  ASSERT_TRUE(parent.AddChild(child, std::nullopt));
  EXPECT_NE(parent.ID, 0u);
  EXPECT_EQ(child.ParentID, parent.ID);

  uint64_t root = store_->Insert("root", std::nullopt, std::nullopt);
  store_->Insert("line", root, std::nullopt);
  ContentNode next;
  next.Type = "line";
  ASSERT_TRUE(Node(root)->AddChild(next, std::nullopt));
  EXPECT_EQ(next.Index, 0);

  uint64_t full = store_->Insert("root", std::nullopt, std::nullopt);
  store_->Insert("line", full, INT64_MAX);
  ContentNode overflow;
  overflow.Type = "line";
  EXPECT_FALSE(Node(full)->AddChild(overflow, std::nullopt));
}

TEST_F(ContentTreeTest, AddChildContentAndWithIndex) {
  uint64_t root = store_->Insert("root", std::nullopt, std::nullopt);
  ContentNodePtr parent = Node(root);
  ContentNodePtr made = *parent->AddChildContent("para", "hello", std::nullopt);
  EXPECT_EQ((*Node(made->ID)).Content, "hello");
  EXPECT_EQ(made->GetRepositoryManager(), manager_);
  ContentNode other;
  other.Type = "para";
  ASSERT_TRUE(parent->AddChildWithIndex(other, -5));
  EXPECT_EQ(other.Index, 1);
}

TEST_F(ContentTreeTest, RemoveDeleteAndAdopt) {
  uint64_t root = store_->Insert("root", std::nullopt, std::nullopt);
  uint64_t other = store_->Insert("root", std::nullopt, 1);
  uint64_t a = store_->Insert("line", root, 0);
  uint64_t b = store_->Insert("line", root, 1);
  uint64_t c = store_->Insert("line", root, 2);
  uint64_t a_child = store_->Insert("word", a, 0);
  uint64_t foreign = store_->Insert("line", other, 0);

  Status refused = Node(root)->RemoveChild(*Node(foreign));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            fmt::format("node {} is not a child of node {}", foreign, root));
  EXPECT_EQ(refused.error().Code(), 4);

  ASSERT_TRUE(Node(root)->DeleteChildren(ContentNodeList{}, std::nullopt));
  EXPECT_EQ(Node(root)->GetChildren()->size(), 3u);
  ASSERT_TRUE(
      Node(root)->DeleteChildren(std::nullopt, ContentNodeList{Node(b)}));
  EXPECT_EQ(Ids(*Node(root)->GetChildren()), std::vector<uint64_t>{b});
  EXPECT_FALSE(store_->nodes.contains(a_child));
  EXPECT_FALSE(store_->nodes.contains(c));

  ContentNodePtr moved = Node(foreign);
  ASSERT_TRUE(Node(root)->AdoptChildren({moved, Node(b)}, true));
  EXPECT_EQ(Ids(*Node(root)->GetChildren()),
            (std::vector<uint64_t>{foreign, b}));
  EXPECT_EQ(StoredIndex(foreign), 0);
  EXPECT_EQ(StoredIndex(b), 1);

  ASSERT_TRUE(Node(root)->DeleteChildren(std::nullopt, std::nullopt));
  EXPECT_TRUE(*Node(root)->IsLeaf());
}

TEST_F(ContentTreeTest, ReparentMovesWithoutReindexing) {
  uint64_t root = store_->Insert("root", std::nullopt, std::nullopt);
  uint64_t a = store_->Insert("line", root, 5);
  ContentNodePtr node = Node(a);
  ASSERT_TRUE(node->Reparent(std::nullopt, -1));
  EXPECT_FALSE(store_->nodes.at(a).parent_id.has_value());
  EXPECT_EQ(StoredIndex(a), 5);
  ASSERT_TRUE(node->Reparent(root, 2));
  EXPECT_EQ(StoredIndex(a), 2);
  store_->fail_next_update = true;
  EXPECT_EQ(node->Reparent(root, 3).error().Text(),
            "failed to reparent node: update failed");
}

TEST_F(ContentTreeTest, MovingUnderOwnSubtreeIsRefused) {
  uint64_t root = store_->Insert("root", std::nullopt, std::nullopt);
  uint64_t a = store_->Insert("line", root, 0);
  uint64_t b = store_->Insert("word", a, 0);
  uint64_t c = store_->Insert("char", b, 0);
  auto before = store_->nodes;

  EXPECT_TRUE(Is(Node(a)->Reparent(c, 0).error(), ErrMoveUnderOwnSubtree));
  EXPECT_TRUE(Is(Node(a)->Reparent(a, 0).error(), ErrMoveUnderOwnSubtree));
  ContentNodePtr ancestor = Node(root);
  Status status = Node(b)->AddChild(*ancestor, std::nullopt);
  ASSERT_FALSE(status);
  EXPECT_TRUE(Is(status.error(), ErrMoveUnderOwnSubtree));
  EXPECT_EQ(status.error().Code(), 4);
  ContentNodePtr self = Node(b);
  EXPECT_TRUE(Is(self->AddChild(*self, 0).error(), ErrMoveUnderOwnSubtree));
  EXPECT_TRUE(Is(Node(c)->AdoptChildren({Node(a)}, true).error(),
                 ErrMoveUnderOwnSubtree));
  // Nothing was written.
  EXPECT_EQ(store_->nodes.size(), before.size());
  for (auto& [id, row] : before) {
    EXPECT_EQ(store_->nodes.at(id).parent_id, row.parent_id) << id;
  }
  // A legal move still works.
  ASSERT_TRUE(Node(c)->Reparent(root, 1));
}

TEST_F(ContentTreeTest, CyclicParentChainEndsWithError) {
  // A crafted file: x -> y -> x, and z under y.
  uint64_t x = store_->Insert("a", std::nullopt, 0);
  uint64_t y = store_->Insert("b", x, 0);
  uint64_t z = store_->Insert("c", y, 0);
  store_->nodes.at(x).parent_id = y;
  uint64_t free_node = store_->Insert("d", std::nullopt, 1);

  Status moved = Node(free_node)->Reparent(z, 0);
  ASSERT_FALSE(moved);
  EXPECT_TRUE(Is(moved.error(), ErrContentTreeCycle));
  EXPECT_FALSE(store_->nodes.at(free_node).parent_id.has_value());

  ContentNodeList nodes = {Node(z), Node(free_node)};
  Status sorted = SortByDocumentOrderWithRepo(nodes, *manager_->ContentNode());
  EXPECT_TRUE(Is(sorted.error(), ErrContentTreeCycle));
  EXPECT_EQ(nodes[0]->ID, z);  // left unchanged

  // A node whose parent is itself.
  uint64_t self_loop = store_->Insert("e", std::nullopt, 0);
  store_->nodes.at(self_loop).parent_id = self_loop;
  ContentNodeList pair = {Node(self_loop), Node(free_node)};
  EXPECT_TRUE(
      Is(SortByDocumentOrderWithRepo(pair, *manager_->ContentNode()).error(),
         ErrContentTreeCycle));
}

TEST_F(ContentTreeTest, DocumentOrderSort) {
  uint64_t r0 = store_->Insert("root", std::nullopt, 0);
  uint64_t r1 = store_->Insert("root", std::nullopt, 1);
  uint64_t c10 = store_->Insert("line", r0, 10);
  uint64_t c2 = store_->Insert("line", r0, 2);
  uint64_t g = store_->Insert("word", c2, std::nullopt);
  uint64_t other = store_->Insert("line", r1, 0);
  ContentNodeList nodes = {Node(other), Node(c10), Node(g), Node(c2), Node(r0)};
  ASSERT_TRUE(SortByDocumentOrderWithRepo(nodes, *manager_->ContentNode()));
  EXPECT_EQ(Ids(nodes), (std::vector<uint64_t>{r0, c2, g, c10, other}));

  ContentNodeList orphaned = {Node(g), Node(other)};
  store_->nodes.erase(c2);
  Status missing =
      SortByDocumentOrderWithRepo(orphaned, *manager_->ContentNode());
  EXPECT_TRUE(Is(missing.error(), db::ErrNoRows));
}

TEST_F(ContentTreeTest, AttachedNodeOfClosedDocumentRefusesCheckedOperations) {
  auto fd = fakes::NewFakeDocument();
  auto root =
      *fd.doc->CreateNodeWithOptions("root", "", false, nullptr, std::nullopt);
  auto child =
      *fd.doc->CreateNodeWithOptions("line", "x", false, root, std::nullopt);
  DocumentTestPeer::MarkClosed(*fd.doc);
  EXPECT_TRUE(Is(root->GetChildren().error(), ErrDocumentClosed));
  EXPECT_TRUE(Is(child->GetParent().error(), ErrDocumentClosed));
  EXPECT_TRUE(Is(child->GetAncestors().error(), ErrDocumentClosed));
  EXPECT_TRUE(Is(root->GetNodeAtIndex(0).error(), ErrDocumentClosed));
  EXPECT_TRUE(Is(root->RemoveChild(*child).error(), ErrDocumentClosed));
  EXPECT_TRUE(Is(child->Reparent(std::nullopt, 0).error(), ErrDocumentClosed));
  ContentNode extra;
  EXPECT_TRUE(Is(root->AddChild(extra, 0).error(), ErrDocumentClosed));
  EXPECT_TRUE(Is(root->DeleteChildren(std::nullopt, std::nullopt).error(),
                 ErrDocumentClosed));
  EXPECT_TRUE(fd.manager->store()->nodes.contains(child->ID));
  // Unchecked operations still run; so do nodes reached by navigation.
  EXPECT_TRUE(root->IsRoot());
  EXPECT_TRUE(child->HasNextNode("", false).has_value());
  ContentNodePtr unattached = *fd.manager->ContentNode()->GetByID(root->ID);
  EXPECT_EQ(unattached->GetChildren()->size(), 1u);
}

TEST_F(ContentTreeTest, MissingRepositoryIsReported) {
  ContentNode bare;
  bare.ID = 5;
  EXPECT_TRUE(Is(bare.GetChildren().error(), ErrRepositoryNotInitialized));
  EXPECT_TRUE(Is(bare.NextNode("", false, false, 0).error(),
                 ErrRepositoryNotInitialized));
  EXPECT_TRUE(Is(bare.AddChildContent("t", "c", std::nullopt).error(),
                 ErrRepositoryNotInitialized));
}

}  // namespace
}  // namespace morvix::model
