/*
 * Exercises the calls that change a document's node tree, each test building a small tree under
 * the fixture's root and comparing the resulting child list after each change. Refusals are
 * checked in pairs: the return value first, then the code and message of the last error. Several
 * tests also read the tree again after a refusal, to show that it changed nothing. Node handles
 * and nodes are distinct here: two handles can name one node, so a change made through one is
 * checked through the other.
 */
#include <string>
#include <vector>

#include "host.h"

namespace {

using host::Take;
using host::TakeArray;

class StructureTest : public host::DocumentTest {
 protected:
  // Each entry is the child's text and its stored index, such as "b:5", so one comparison covers
  // order, numbering and gaps.
  static std::vector<std::string> Children(uint64_t parent) {
    return host::ChildTexts(parent);
  }
  using V = std::vector<std::string>;
};

TEST_F(StructureTest, ParentAndChildren) {
  const uint64_t a = Child(root_, "para", "a");
  Child(root_, "para", "b");
  // Having no parent is an answer, not a failure: 0 comes back and no error is recorded.
  EXPECT_EQ(GetNodeParent(root_), 0u);
  EXPECT_NO_LAST_ERROR();
  const uint64_t parent = Own(GetNodeParent(a));
  EXPECT_EQ(GetNodeID(parent), GetNodeID(root_));
  EXPECT_EQ(GetNodeChildCount(root_), 2);
  EXPECT_EQ(Take(GetNodeContent(Own(GetNodeChild(root_, 1)))), "b");
  EXPECT_EQ(GetNodeChild(root_, -1), 0u);
  EXPECT_EQ(GetNodeChild(root_, 2), 0u);
  // Starts at 7 so that the 0 below proves the call wrote the count even though it returned null.
  int n = 7;
  EXPECT_EQ(GetNodeChildren(a, &n), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_NO_LAST_ERROR();
  EXPECT_EQ(GetNodeChildCount(0), -1);
  EXPECT_LAST_ERROR(100, "invalid node handle");
}

TEST_F(StructureTest, AddChildRenumbers) {
  Child(root_, "para", "a");
  Child(root_, "para", "b");
  Child(root_, "para", "c");
  const uint64_t x = Own(CreateContentNode(doc_, "para", "x", -1));
  // Inserting at 1 shifts the later siblings: b goes from 1 to 2 and c from 2 to 3.
  EXPECT_EQ(AddNodeChild(root_, x, 1), 1);
  EXPECT_EQ(Children(root_), (V{"a:0", "x:1", "b:2", "c:3"}));
  const uint64_t y = Own(CreateContentNode(doc_, "para", "y", -1));
  // An index of -1 appends after the last child, here 3 + 1 = 4.
  EXPECT_EQ(AddNodeChild(root_, y, -1), 1);
  EXPECT_EQ(GetNodeIndex(y), 4);

  EXPECT_EQ(AddNodeChild(0, y, 0), 0);
  EXPECT_LAST_ERROR(100, "invalid parent handle");
  EXPECT_EQ(AddNodeChild(doc_, y, 0), 0);
  EXPECT_LAST_ERROR(100, "parent handle does not contain a content node");
  EXPECT_EQ(AddNodeChild(root_, 0, 0), 0);
  EXPECT_LAST_ERROR(100, "invalid child handle");
  EXPECT_EQ(AddNodeChild(root_, doc_, 0), 0);
  EXPECT_LAST_ERROR(100, "child handle does not contain a content node");
}

TEST_F(StructureTest, RemoveAndReparent) {
  const uint64_t a = Child(root_, "para", "a");
  const uint64_t b = Child(a, "line", "b");
  // b is a grandchild of the root, and only a direct child can be removed.
  EXPECT_EQ(RemoveNodeChild(root_, b), 0);
  EXPECT_LAST_ERROR(100, "node " + std::to_string(GetNodeID(b)) +
                             " is not a child of node " +
                             std::to_string(GetNodeID(root_)));
  EXPECT_EQ(Children(a), (V{"b:0"}));

  // Unlike AddNodeChild, this stores the index as given, so 5 stands although a is the only
  // sibling.
  EXPECT_EQ(ReparentNode(b, root_, 5), 1);
  EXPECT_EQ(Children(root_), (V{"a:0", "b:5"}));
  EXPECT_EQ(Children(a), V{});
  // A new parent of 0 detaches b, which then counts as a root and can't be deleted. The refused
  // delete leaves b's handle usable for the calls below.
  EXPECT_EQ(ReparentNode(b, 0, -1), 1);
  EXPECT_EQ(GetNodeParent(b), 0u);
  EXPECT_EQ(DeleteContentNode(b), 0);
  EXPECT_LAST_ERROR(100, "cannot delete root node - no parent");
  EXPECT_EQ(ReparentNode(doc_, 0, -1), 0);
  EXPECT_LAST_ERROR(100, "node handle does not contain a content node");
  EXPECT_EQ(ReparentNode(b, 0xFFFFFFF, -1), 0);
  EXPECT_LAST_ERROR(100, "invalid new parent handle");

  EXPECT_EQ(RemoveNodeChild(root_, a), 1);
  EXPECT_EQ(Children(root_), V{});
}

// Whether a node is a child is read from the file, not from what a handle
// last saw of it: a node moved through another handle is no longer a child
// of its old parent, and is one of its new parent.
TEST_F(StructureTest, RemoveChildThroughAHandleOfAMovedNode) {
  const uint64_t a = Child(root_, "para", "a");
  const uint64_t b = Child(root_, "para", "b");
  const uint64_t x = Child(a, "line", "x");
  // A second handle of the same node; the move goes through this one, so x's handle isn't told of
  // it.
  const uint64_t moved = Own(GetNodeByNumericID(doc_, GetNodeID(x)));
  ASSERT_EQ(ReparentNode(moved, b, 0), 1);
  EXPECT_EQ(RemoveNodeChild(a, x), 0);
  EXPECT_LAST_ERROR(100, "node " + std::to_string(GetNodeID(x)) +
                             " is not a child of node " +
                             std::to_string(GetNodeID(a)));
  EXPECT_EQ(Children(b), (V{"x:0"}));
  EXPECT_EQ(RemoveNodeChild(b, x), 1) << host::Last().message;
  EXPECT_EQ(Children(b), V{});
  // A node deleted since is no child of anything.
  const uint64_t y = Child(a, "line", "y");
  const uint64_t other = Own(GetNodeByNumericID(doc_, GetNodeID(y)));
  ASSERT_EQ(DeleteContentNode(other), 1);
  EXPECT_EQ(RemoveNodeChild(a, y), 0);
  EXPECT_LAST_ERROR(100, "node " + std::to_string(GetNodeID(y)) +
                             " is not a child of node " +
                             std::to_string(GetNodeID(a)));
}

TEST_F(StructureTest, AdoptChildren) {
  const uint64_t c = Child(root_, "para", "c");
  const uint64_t a = Child(root_, "para", "a");
  const uint64_t b = Own(CreateContentNode(doc_, "para", "b", -1));
  // A valid handle precedes the unknown one. The child list checked below is still c:0, a:1, so a
  // refused call neither adopts the valid part nor deletes the others.
  const uint64_t bad[] = {a, 0xFFFFFFF};
  EXPECT_EQ(AdoptNodeChildren(root_, bad, 2, 1), 0);
  EXPECT_LAST_ERROR(100, "invalid child handle at index 1");
  const uint64_t wrong[] = {doc_};
  EXPECT_EQ(AdoptNodeChildren(root_, wrong, 1, 1), 0);
  EXPECT_LAST_ERROR(100,
                    "child handle at index 0 does not contain a content node");
  EXPECT_EQ(Children(root_), (V{"c:0", "a:1"}));

  // a is already a child and b has no parent. Indexes follow list positions, so a moves from 1 to
  // 0, and the unlisted c is deleted.
  const uint64_t nodes[] = {a, b};
  EXPECT_EQ(AdoptNodeChildren(root_, nodes, 2, 1), 1);
  EXPECT_EQ(Children(root_), (V{"a:0", "b:1"}));
  (void)c;

  // An empty array with the flag deletes every child; without it, nothing.
  EXPECT_EQ(AdoptNodeChildren(root_, nullptr, 3, 0), 1);
  EXPECT_EQ(Children(root_), (V{"a:0", "b:1"}));
  // A negative count makes the list empty even though the array isn't null, so the flag deletes
  // both children.
  EXPECT_EQ(AdoptNodeChildren(root_, nodes, -1, 1), 1);
  EXPECT_EQ(Children(root_), V{});
}

TEST_F(StructureTest, DeleteChildrenChoices) {
  // Two empty lists delete every child, so each call starts afresh with x, y and z at 0, 1 and 2.
  auto make = [&] {
    DeleteNodeChildren(root_, nullptr, 0, nullptr, 0);
    return std::vector<uint64_t>{Child(root_, "p", "x"), Child(root_, "p", "y"),
                                 Child(root_, "p", "z")};
  };
  auto kids = make();
  // The unknown handle in the keep list is passed over, and x alone survives.
  uint64_t keep[] = {kids[0], 0xFFFFFFF};
  EXPECT_EQ(DeleteNodeChildren(root_, nullptr, 0, keep, 2), 1);
  EXPECT_EQ(Children(root_), (V{"x:0"}));

  kids = make();
  // Deleting y leaves a gap: z keeps index 2.
  uint64_t del[] = {kids[1]};
  EXPECT_EQ(DeleteNodeChildren(root_, del, 1, keep, 1),
            1);  // the keep list is ignored
  EXPECT_EQ(Children(root_), (V{"x:0", "z:2"}));

  // A delete list holding only unknown handles still counts as given, so it doesn't turn into the
  // delete-all case.
  uint64_t unknown[] = {0xFFFFFFF};
  EXPECT_EQ(DeleteNodeChildren(root_, unknown, 1, nullptr, 0),
            1);  // skipped: deletes none
  EXPECT_EQ(Children(root_), (V{"x:0", "z:2"}));

  // Counts of 0 and -3 both read as empty lists, which deletes everything.
  EXPECT_EQ(DeleteNodeChildren(root_, del, 0, keep, -3), 1);
  EXPECT_EQ(Children(root_), V{});
  EXPECT_EQ(DeleteNodeChildren(0, nullptr, 0, nullptr, 0), 0);
  EXPECT_LAST_ERROR(100, "invalid parent handle");
}

TEST_F(StructureTest, DeleteContentNodeAndStaleHandles) {
  EXPECT_EQ(DeleteContentNode(root_), 0);
  EXPECT_LAST_ERROR(100, "cannot delete root node - no parent");

  const uint64_t a = Child(root_, "para", "a");
  Child(a, "line", "under a");
  const uint64_t b = Child(root_, "para", "b");
  // Taken before the delete, since a's own handle is freed by it.
  const uint64_t a_again = Own(GetNodeChild(root_, 0));
  const uint64_t doomed = AddChildContent(root_, "para", "doomed", -1);
  ASSERT_NE(doomed, 0u);
  EXPECT_EQ(DeleteContentNode(doomed), 1);
  EXPECT_EQ(GetNodeType(doomed), nullptr);  // that handle is freed
  EXPECT_LAST_ERROR(100, "invalid node handle");

  EXPECT_EQ(DeleteContentNode(a), 1);
  EXPECT_EQ(Children(root_), (V{"b:1"}));
  // Another handle of the deleted node stays registered; reads of its row
  // find nothing.
  EXPECT_EQ(Take(GetNodeContent(a_again)), "a");
  // The content above still answers from the handle, while moving to the next node needs the row
  // and fails with code 2. The child count below is 0 rather than -1.
  EXPECT_EQ(GetNextNode(a_again, nullptr, 0, 0, 0), 0u);
  EXPECT_LAST_ERROR(2, "sql: no rows in result set");
  EXPECT_EQ(GetNodeChildCount(a_again), 0);
  (void)b;
}

}  // namespace
