// Tree navigation and editing of content nodes, on real storage.
#include <array>
#include <climits>

#include "model_fixture.h"

namespace morvix::model {
namespace {

using ::testing::ElementsAre;
using testkit::ErrorIs;
using testkit::HasErrorText;
using testkit::IsOk;

// Exercises how content nodes find, number, move, delete and sort their relatives, with the rows
// held in a real database. Most tests set up rows with Insert, load objects with Node, run an
// operation and compare either the returned nodes or the rows read back by StoredIndex and Count.
// Two conventions run through the cases: an ID of 0 means the node has no stored row, and a
// missing index is a state of its own, distinct from index 0. The later tests build looping and
// broken parent chains and a closed document, to pin which error comes back.
class ContentTreeTest : public ModelTest {};

// Children indexed: A none, B 4, C 2, D -3, E 2 (child order: A, D, C, E, B).
TEST_F(ContentTreeTest, FirstLastAndIndexesOverMixedChildren) {
  int64_t root = Insert("root", std::nullopt, std::nullopt);
  int64_t a = Insert("line", root, std::nullopt);
  int64_t b = Insert("line", root, 4);
  int64_t c = Insert("line", root, 2);
  int64_t d = Insert("line", root, -3);
  // Shares index 4 with b, so the test can tell a lookup by position from a comparison of index
  // values.
  int64_t e = Insert("word", root, 4);
  ContentNodePtr parent = Node(root);
  // Unindexed children come first, then rising index; of the two children at 4, the one inserted
  // earlier leads.
  EXPECT_EQ(Ids(*parent->GetChildren()),
            (std::vector<int64_t>{a, d, c, b, e}));
  // The first child is the one with the lowest index, so d at -3 wins although the unindexed a
  // heads the list above.
  EXPECT_EQ((*parent->FirstChild())->GetID(), d);
  EXPECT_EQ((*parent->LastChild())->GetID(), b);  // earlier of the two 4s
  EXPECT_EQ(*parent->GetFirstChildIndex(), -3);
  EXPECT_EQ(*parent->GetLastChildIndex(), 4);
  // The check compares indexes and not identity: e has the highest index, 4, and counts as last
  // even though LastChild returns b.
  EXPECT_TRUE(*Node(e)->IsLastChild());
  EXPECT_TRUE(*Node(a)->IsLastChild());  // no index: always last
  EXPECT_FALSE(*Node(c)->IsLastChild());
  EXPECT_TRUE(Node(a)->IsFirstChild());
  EXPECT_FALSE(Node(c)->IsFirstChild());
}

TEST_F(ContentTreeTest, FirstLastWithoutIndexedChildren) {
  int64_t root = Insert("root", std::nullopt, std::nullopt);
  int64_t a = Insert("line", root, std::nullopt);
  int64_t b = Insert("line", root, std::nullopt);
  ContentNodePtr parent = Node(root);
  // With no index to compare, first and last fall back to the order of the child list.
  EXPECT_EQ((*parent->FirstChild())->GetID(), a);
  EXPECT_EQ((*parent->LastChild())->GetID(), b);
  // Two levels are at work here: the call succeeds, and the optional inside it is empty. Having no
  // indexed child is not an error.
  EXPECT_FALSE(parent->GetFirstChildIndex()->has_value());
  EXPECT_EQ(*parent->GetNodeAtIndex(0), nullptr);
  EXPECT_EQ(*Node(a)->FirstChild(), nullptr);
  EXPECT_TRUE(*Node(a)->IsLeaf());
}

// Asking for an index in a gap yields a made-up virtual node that copies the type of the nearest
// stored sibling. The stored indexes are -1, 0, 2 and 4, and gaps are filled between 0 and 4.
TEST_F(ContentTreeTest, NodeAtIndexGivesStoredOrVirtualNodes) {
  int64_t root = Insert("root", std::nullopt, std::nullopt);
  Insert("minus", root, -1);
  int64_t i0 = Insert("zero", root, 0);
  Insert("two", root, 2);
  Insert("four", root, 4);
  ContentNodePtr parent = Node(root);
  struct Case {
    int64_t index;
    bool found;
    bool is_virtual;
    const char* type;
  };
  // Index 3 is one step from both 2 and 4, and index 1 is one step from both 0 and 2; in each tie
  // the lower sibling gives the type. Index 5 lies past the highest child and yields null.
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
    EXPECT_EQ(got->GetNodeType(), c.type) << c.index;
    // A made-up node has no row and no text, but it carries the parent, the requested index and
    // the repositories.
    if (c.is_virtual) {
      EXPECT_EQ(got->GetID(), 0u);
      EXPECT_EQ(got->GetParentID(), root);
      EXPECT_EQ(got->GetIndex(), c.index);
      EXPECT_TRUE(got->GetContent().empty());
      EXPECT_NE(got->GetRepositoryManager(), nullptr);
    }
  }
  // An index that exists gives the stored node with its real ID, not a virtual copy.
  EXPECT_EQ((*parent->GetNodeAtIndex(0))->GetID(), i0);
  // Extreme requests do not overflow the distance computation.
  EXPECT_EQ(*parent->GetNodeAtIndex(INT64_MIN), nullptr);
  // A plain subtraction such as -1 - INT64_MAX still fits, but 4 - INT64_MIN would not, so both
  // ends of the range are tried.
  EXPECT_EQ(*parent->GetNodeAtIndex(INT64_MAX), nullptr);
}

// The first flag, when true, skips virtual siblings; the second, when true, admits siblings with
// empty content. The siblings are arranged so that each combination stops at a different one: v is
// virtual, e is empty, and l and w2 are ordinary.
TEST_F(ContentTreeTest, NextAndPreviousWithPatterns) {
  int64_t root = Insert("root", std::nullopt, std::nullopt);
  int64_t w1 = Insert("word", root, 0, "a");
  int64_t v = Insert("word", root, 1, "v", /*is_virtual=*/true);
  int64_t e = Insert("space", root, 2, "");
  int64_t l = Insert("line", root, 3, "l");
  int64_t w2 = Insert("word", root, 4, "b");
  ContentNodePtr first = Node(w1);
  // Folds an error and a null node into 0, which no stored node here has. A failing call would
  // therefore look like "nothing found", which is why the bad pattern further down is checked on
  // the Result itself.
  auto id_of = [](Result<ContentNodePtr> r) -> int64_t {
    return r.has_value() && *r ? (*r)->GetID() : 0;
  };
  EXPECT_EQ(id_of(first->NextNode("", false, false, 0)), v);
  // From w1, v is passed over as virtual and e as empty, so l is the first sibling left.
  EXPECT_EQ(id_of(first->NextNode(".*", true, false, 0)), l);
  EXPECT_EQ(id_of(first->NextNode("", true, true, 0)), e);
  // The pattern also matches v, but v is virtual and skipped; e and l have other types, which
  // leaves w2.
  EXPECT_EQ(id_of(first->NextNode("^wo", true, false, 0)), w2);
  EXPECT_EQ(id_of(first->NextNode("^zz", false, true, 0)), 0u);
  EXPECT_EQ(id_of(Node(w2)->PreviousNode("line|word", true, false, 0)), l);
  // Going back from w2, l and e do not match the type, and v is accepted because virtual siblings
  // are allowed here.
  EXPECT_EQ(id_of(Node(w2)->PreviousNode("word", false, false, 0)), v);
  // A root has no parent and so no siblings to step to; the answer is null, not an error.
  EXPECT_EQ(id_of(Node(root)->NextNode("", false, true, 0)), 0u);
  Result<ContentNodePtr> bad = first->NextNode("(", false, false, 0);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Text().starts_with("invalid node type regex: "));

  // HasNext counts empty siblings, HasPrevious does not.
  EXPECT_TRUE(*Node(l)->HasPreviousNode("space|line", false) == false);
  // The empty e is the one "space" sibling: it is enough for HasNextNode from v, while
  // HasPreviousNode from l passes over it.
  EXPECT_TRUE(*Node(v)->HasNextNode("space", false));
}

TEST_F(ContentTreeTest, RelativesDepthAndPage) {
  int64_t root = Insert("root", std::nullopt, std::nullopt);
  int64_t page = Insert("page", root, 3);
  int64_t line = Insert("line", page, 0, "A");
  int64_t w1 = Insert("word", line, 0, " b ");
  Insert("word", line, 1, "   ");
  EXPECT_EQ(*Node(root)->GetDepth(), 0);
  EXPECT_EQ(*Node(page)->GetDepth(), 1);
  // The page number is the index of the nearest "page" node, the node itself included: 3 for both
  // the word and the page. The root has no page above it and gives 0.
  EXPECT_EQ(*Node(w1)->GetPage(), 3);
  EXPECT_EQ(*Node(page)->GetPage(), 3);
  EXPECT_EQ(*Node(root)->GetPage(), 0);
  // Ancestors run from the root downwards and leave out the node itself; GetPath is the same list
  // with the node at its end.
  EXPECT_EQ(Ids(*Node(w1)->GetAncestors()),
            (std::vector<int64_t>{root, page, line}));
  EXPECT_EQ(Ids(*Node(w1)->GetPath()),
            (std::vector<int64_t>{root, page, line, w1}));
  // With trimming on, the texts are "A", "b" and "". The blank word still takes a place, which
  // accounts for the separator at the end.
  EXPECT_EQ(*Node(line)->GetAllContent("|", true), "A|b|");
  EXPECT_EQ(*Node(root)->GetParent(), nullptr);
  EXPECT_EQ((*Node(page)->GetParent())->GetID(), root);
  EXPECT_TRUE(Node(root)->GetSiblings()->empty());
  EXPECT_EQ(Ids(*Node(w1)->GetSiblings()).size(), 1u);
}

// The nodes of one read are made together; each stays whole when the list
// and every other node of it are gone, on both sides of a block boundary.
TEST_F(ContentTreeTest, ChildrenOutliveTheirList) {
  ContentNodePtr root = MakeRoot();
  for (int i = 0; i < 130; ++i) {
    ASSERT_THAT(root->AddChildContent("line", "text " + std::to_string(i),
                                      std::nullopt),
                IsOk());
  }
  auto children = root->GetChildren();
  ASSERT_THAT(children, IsOk());
  ASSERT_EQ(children->size(), 130u);
  // Positions 63 and 64 sit on the two sides of a block boundary; 0 and 129 are the ends of the
  // list.
  std::vector<ContentNodePtr> kept = {(*children)[0], (*children)[63],
                                      (*children)[64], (*children)[129]};
  // After these two lines the kept pointers are the test's only handles on the nodes, so the reads
  // and writes below show that a node needs neither the list nor this root handle.
  children->clear();
  root.reset();
  for (size_t i = 0; i < kept.size(); ++i) {
    const int n = std::array{0, 63, 64, 129}[i];
    EXPECT_EQ(kept[i]->GetContent(), "text " + std::to_string(n));
    ASSERT_THAT(kept[i]->SetContent("new " + std::to_string(n)), IsOk());
  }
  // Drops the neighbours too, including the one from the same block, and reads the survivor once
  // more, from memory and from storage.
  kept.resize(1);
  EXPECT_EQ(kept[0]->GetContent(), "new 0");
  EXPECT_EQ(Node(static_cast<int64_t>(kept[0]->GetID()))->GetContent(),
            "new 0");
}

TEST_F(ContentTreeTest, AddChildIndexes) {
  int64_t root = Insert("root", std::nullopt, std::nullopt);
  ContentNodePtr parent = Node(root);
  // Returns the child object so that callers can check the fields AddChild set on it. The virtual
  // flag has to be set before the child is added, since it decides whether a row is written.
  auto add = [&](std::optional<int64_t> index, bool is_virtual = false) {
    auto child = std::make_shared<ContentNode>("line", "");
    if (is_virtual) {
      EXPECT_THAT(child->SetVirtual(true), IsOk());
    }
    EXPECT_THAT(parent->AddChild(*child, index), IsOk());
    return child;
  };
  EXPECT_EQ(add(std::nullopt)->GetIndex(), 0);  // no children yet
  int64_t one = add(1)->GetID();
  int64_t two = add(2)->GetID();
  // Index 1 is taken, so the children from 1 upwards move by one to make room.
  ContentNodePtr mid = add(1);  // shifts 1 and 2 to 2 and 3
  EXPECT_EQ(StoredIndex(static_cast<int64_t>(mid->GetID())), 1);
  EXPECT_EQ(StoredIndex(one), 2);
  EXPECT_EQ(StoredIndex(two), 3);
  // Index 7 is free and above the rest: nothing moves, and the gap from 4 to 6 stays.
  EXPECT_EQ(add(7)->GetIndex(), 7);
  EXPECT_EQ(StoredIndex(two), 3);
  // Without an index the child goes after the highest one: 7 + 1 = 8.
  EXPECT_EQ(add(std::nullopt)->GetIndex(), 8);

  ContentNodePtr ghost = add(0, /*is_virtual=*/true);
  EXPECT_EQ(ghost->GetID(), 0u);  // not stored, but siblings shifted
  EXPECT_EQ(StoredIndex(static_cast<int64_t>(mid->GetID())), 2);
}

// A child's row needs its parent's ID, so an unsaved parent is stored first. The other two parts
// cover how the next index is found when siblings have none, and when the highest is already the
// largest possible.
TEST_F(ContentTreeTest, AddChildStoresUnsavedParentAndUnindexedSiblings) {
  ContentNode parent(NodeRecord{.Type = "root"},
                     {.repos = doc_->GetRepos()});
  ContentNode child("line", "");
  ASSERT_THAT(parent.AddChild(child, std::nullopt), IsOk());
  EXPECT_NE(parent.GetID(), 0u);
  EXPECT_EQ(child.GetParentID(), parent.GetID());

  int64_t root = Insert("root", std::nullopt, std::nullopt);
  Insert("line", root, std::nullopt);
  ContentNode next("line", "");
  ASSERT_THAT(Node(root)->AddChild(next, std::nullopt), IsOk());
  // An unindexed sibling does not count towards the highest index, so numbering starts at 0.
  EXPECT_EQ(next.GetIndex(), 0);

  int64_t full = Insert("root", std::nullopt, std::nullopt);
  Insert("line", full, INT64_MAX);
  ContentNode overflow("line", "");
  // The next index would be INT64_MAX + 1, which does not fit; the call fails instead of wrapping
  // round.
  EXPECT_THAT(Node(full)->AddChild(overflow, std::nullopt),
              HasErrorText("child index out of range"));
}

TEST_F(ContentTreeTest, AddChildContentAndWithIndex) {
  int64_t root = Insert("root", std::nullopt, std::nullopt);
  ContentNodePtr parent = Node(root);
  ContentNodePtr made = *parent->AddChildContent("para", "hello", std::nullopt);
  EXPECT_EQ(Node(static_cast<int64_t>(made->GetID()))->GetContent(), "hello");
  EXPECT_EQ(made->GetRepositoryManager(), doc_->GetRepos());
  ContentNode other("para", "");
  // A negative index means "append" here: the first child holds 0, so this one gets 1.
  ASSERT_THAT(parent->AddChildWithIndex(other, -5), IsOk());
  EXPECT_EQ(other.GetIndex(), 1);
}

TEST_F(ContentTreeTest, RemoveDeleteAndAdopt) {
  int64_t root = Insert("root", std::nullopt, std::nullopt);
  int64_t other = Insert("root", std::nullopt, 1);
  int64_t a = Insert("line", root, 0);
  int64_t b = Insert("line", root, 1);
  int64_t c = Insert("line", root, 2);
  int64_t a_child = Insert("word", a, 0);
  int64_t foreign = Insert("line", other, 0);

  // The parent is checked before anything is removed; a node from another tree is refused with
  // both IDs in the message.
  Status refused = Node(root)->RemoveChild(*Node(foreign));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            fmt::format("node {} is not a child of node {}", foreign, root));

  // An empty list and no list differ: the empty one deletes nothing, while std::nullopt as the
  // first argument selects all children. The second argument names the children to spare.
  ASSERT_TRUE(Node(root)->DeleteChildren(ContentNodeList{}, std::nullopt));
  EXPECT_EQ(Node(root)->GetChildren()->size(), 3u);
  ASSERT_TRUE(
      Node(root)->DeleteChildren(std::nullopt, ContentNodeList{Node(b)}));
  EXPECT_EQ(Ids(*Node(root)->GetChildren()), std::vector<int64_t>{b});
  // Deleting a child takes its subtree along: a_child goes with a.
  EXPECT_EQ(Count(fmt::format(
                "SELECT COUNT(*) FROM mrvx_content_nodes WHERE id IN ({}, {})",
                a_child, c)),
            0);

  ContentNodePtr moved = Node(foreign);
  // The foreign node leaves its old parent, and the children end up in the order of the list,
  // foreign before b.
  ASSERT_TRUE(Node(root)->AdoptChildren({moved, Node(b)}, true));
  EXPECT_EQ(Ids(*Node(root)->GetChildren()),
            (std::vector<int64_t>{foreign, b}));
  EXPECT_EQ(StoredIndex(foreign), 0);
  EXPECT_EQ(StoredIndex(b), 1);

  ASSERT_TRUE(Node(root)->DeleteChildren(std::nullopt, std::nullopt));
  EXPECT_TRUE(*Node(root)->IsLeaf());
}

TEST_F(ContentTreeTest, ReparentMovesWithoutReindexing) {
  int64_t root = Insert("root", std::nullopt, std::nullopt);
  int64_t a = Insert("line", root, 5);
  ContentNodePtr node = Node(a);
  // No parent turns the node into a root, and the index -1 leaves the stored index, 5, as it is.
  ASSERT_TRUE(node->Reparent(std::nullopt, -1));
  EXPECT_EQ(Count(fmt::format("SELECT COUNT(*) FROM mrvx_content_nodes WHERE "
                              "id = {} AND parent_id IS NULL",
                              a)),
            1);
  EXPECT_EQ(StoredIndex(a), 5);
  ASSERT_TRUE(node->Reparent(root, 2));
  EXPECT_EQ(StoredIndex(a), 2);
  testkit::FailWrites(*conn_, "UPDATE", "mrvx_content_nodes", "update failed");
  EXPECT_THAT(node->Reparent(root, 3),
              HasErrorText("failed to reparent node: update failed"));
}

// The chain is root > a > b > c. Moving a node beneath itself or a descendant would close a loop
// and cut it off from the root, so each way of attaching a node must refuse it before writing.
TEST_F(ContentTreeTest, MovingUnderOwnSubtreeIsRefused) {
  int64_t root = Insert("root", std::nullopt, std::nullopt);
  int64_t a = Insert("line", root, 0);
  int64_t b = Insert("word", a, 0);
  int64_t c = Insert("char", b, 0);
  // Lists each row as id:parent. Without ifnull the root's entry would be NULL, and group_concat
  // would drop it from the snapshot.
  const std::string tree_sql =
      "SELECT group_concat(id || ':' || ifnull(parent_id, '-'), ',') FROM "
      "mrvx_content_nodes";
  auto before = conn_->QueryOneSql<std::string>(tree_sql);

  EXPECT_TRUE(Is(Node(a)->Reparent(c, 0).error(), ErrMoveUnderOwnSubtree));
  EXPECT_TRUE(Is(Node(a)->Reparent(a, 0).error(), ErrMoveUnderOwnSubtree));
  ContentNodePtr ancestor = Node(root);
  // Here the moved node is the argument: root is an ancestor of b.
  Status status = Node(b)->AddChild(*ancestor, std::nullopt);
  ASSERT_FALSE(status);
  EXPECT_TRUE(Is(status.error(), ErrMoveUnderOwnSubtree));
  ContentNodePtr self = Node(b);
  EXPECT_TRUE(Is(self->AddChild(*self, 0).error(), ErrMoveUnderOwnSubtree));
  EXPECT_TRUE(Is(Node(c)->AdoptChildren({Node(a)}, true).error(),
                 ErrMoveUnderOwnSubtree));
  // Nothing was written.
  EXPECT_EQ(*conn_->QueryOneSql<std::string>(tree_sql), *before);
  // A legal move still works.
  ASSERT_TRUE(Node(c)->Reparent(root, 1));
}

TEST_F(ContentTreeTest, CyclicParentChainEndsWithError) {
  // A crafted file: x -> y -> x, and z under y.
  int64_t x = Insert("a", std::nullopt, 0);
  int64_t y = Insert("b", x, 0);
  int64_t z = Insert("c", y, 0);
  // Plain SQL closes the loop, since Reparent would refuse this move. It has to be a second step:
  // y does not exist yet when x is inserted.
  Exec(fmt::format("UPDATE mrvx_content_nodes SET parent_id = {} WHERE id = {}",
                   y, x));
  int64_t free_node = Insert("d", std::nullopt, 1);

  // The upward walk from z goes y, x, y and so on without meeting free_node or a root, so it must
  // notice the repeat to end at all.
  Status moved = Node(free_node)->Reparent(z, 0);
  ASSERT_FALSE(moved);
  EXPECT_TRUE(Is(moved.error(), ErrContentTreeCycle));
  EXPECT_EQ(Node(free_node)->GetParentID(), std::nullopt);

  ContentNodeList nodes = {Node(z), Node(free_node)};
  Status sorted = SortByDocumentOrderWithRepo(nodes, doc_->GetRepos()->Navigation());
  EXPECT_TRUE(Is(sorted.error(), ErrContentTreeCycle));
  EXPECT_EQ(nodes[0]->GetID(), z);  // left unchanged

  // A node whose parent is itself.
  int64_t self_loop = Insert("e", std::nullopt, 0);
  // The shortest loop, with a single row.
  Exec(fmt::format("UPDATE mrvx_content_nodes SET parent_id = {0} WHERE id = {0}",
                   self_loop));
  ContentNodeList pair = {Node(self_loop), Node(free_node)};
  EXPECT_TRUE(
      Is(SortByDocumentOrderWithRepo(pair, doc_->GetRepos()->Navigation()).error(),
         ErrContentTreeCycle));
}

// Document order puts a parent before its descendants and siblings by index as numbers, so 2 comes
// before 10, and the whole tree of r0 precedes that of r1.
TEST_F(ContentTreeTest, DocumentOrderSort) {
  int64_t r0 = Insert("root", std::nullopt, 0);
  int64_t r1 = Insert("root", std::nullopt, 1);
  int64_t c10 = Insert("line", r0, 10);
  int64_t c2 = Insert("line", r0, 2);
  int64_t g = Insert("word", c2, std::nullopt);
  int64_t other = Insert("line", r1, 0);
  ContentNodeList nodes = {Node(other), Node(c10), Node(g), Node(c2), Node(r0)};
  ASSERT_TRUE(SortByDocumentOrderWithRepo(nodes, doc_->GetRepos()->Navigation()));
  EXPECT_EQ(Ids(nodes), (std::vector<int64_t>{r0, c2, g, c10, other}));

  ContentNodeList orphaned = {Node(g), Node(other)};
  // With foreign keys on, SQLite would not leave g pointing at a deleted parent; they are off just
  // for this delete. The sort then fails when it looks up c2.
  Exec(fmt::format("PRAGMA foreign_keys = OFF; DELETE FROM mrvx_content_nodes "
                   "WHERE id = {}; PRAGMA foreign_keys = ON;",
                   c2));
  Status missing =
      SortByDocumentOrderWithRepo(orphaned, doc_->GetRepos()->Navigation());
  EXPECT_TRUE(Is(missing.error(), ErrNotFound));
}

TEST_F(ContentTreeTest, AttachedNodeOfClosedDocumentRefusesCheckedOperations) {
  auto root = MakeRoot();
  auto child =
      *doc_->CreateNodeWithOptions("line", "x", false, root, std::nullopt);
  const int64_t child_id = static_cast<int64_t>(child->GetID());
  // Loaded while the database is still open. It carries the repositories but no document, unlike
  // root and child, so its failure after the close is a different one.
  ContentNodePtr unattached = Node(static_cast<int64_t>(root->GetID()));
  ASSERT_THAT(doc_->Close(), IsOk());
  EXPECT_TRUE(Is(root->GetChildren().error(), ErrDocumentClosed));
  EXPECT_TRUE(Is(child->GetParent().error(), ErrDocumentClosed));
  EXPECT_TRUE(Is(child->GetAncestors().error(), ErrDocumentClosed));
  EXPECT_TRUE(Is(root->GetNodeAtIndex(0).error(), ErrDocumentClosed));
  EXPECT_TRUE(Is(root->RemoveChild(*child).error(), ErrDocumentClosed));
  EXPECT_TRUE(Is(child->Reparent(std::nullopt, 0).error(), ErrDocumentClosed));
  ContentNode extra("line", "");
  EXPECT_TRUE(Is(root->AddChild(extra, 0).error(), ErrDocumentClosed));
  EXPECT_TRUE(Is(root->DeleteChildren(std::nullopt, std::nullopt).error(),
                 ErrDocumentClosed));
  // Unchecked operations still run; nodes that carry only the repositories
  // reach the closed database.
  EXPECT_TRUE(root->IsRoot());
  // HasNextNode does not ask whether the document is open, so the error comes from the database
  // layer.
  EXPECT_THAT(child->HasNextNode("", false), ErrorIs(db::ErrDatabaseClosed));
  EXPECT_THAT(unattached->GetChildren(), ErrorIs(db::ErrDatabaseClosed));
  EXPECT_NE(child_id, 0);
}

TEST_F(ContentTreeTest, MissingRepositoryIsReported) {
  NodeRecord record;
  // A nonzero ID makes the node look stored, so the missing repository is what these calls run
  // into.
  record.Row.ID = 5;
  ContentNode bare(record, {});
  EXPECT_TRUE(Is(bare.GetChildren().error(), ErrRepositoryNotInitialized));
  EXPECT_TRUE(Is(bare.NextNode("", false, false, 0).error(),
                 ErrRepositoryNotInitialized));
  EXPECT_TRUE(Is(bare.AddChildContent("t", "c", std::nullopt).error(),
                 ErrRepositoryNotInitialized));
}

}  // namespace
}  // namespace morvix::model
