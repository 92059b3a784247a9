/*
 * Checks how the C interface moves through a node tree: to neighbours, along paths, and to
 * children by position or index. Each test builds a small tree under root_ and compares node ids,
 * not handles, because several handles can name one node. Returned handles go through Own, and
 * Found turns a missing node into 0. Calls that may fail are followed by a check of the last
 * error, which tells "nothing there" from a refused call. The last test covers the placeholder
 * that stands for a gap between indexed children.
 */
#include <string>
#include <vector>

#include "host.h"

namespace {

using host::Take;
using host::TakeArray;

class NavigationTest : public host::DocumentTest {
 protected:
  int Id(uint64_t h) { return GetNodeID(h); }
  // The count is taken by reference because callers write Ids(GetNodePath(word, &n), n): the order
  // in which arguments are evaluated is open, and a count passed by value could be copied before
  // the call has filled n.
  std::vector<int> Ids(uint64_t* array, const int& count) {
    std::vector<int> ids;
    for (uint64_t h : TakeArray(array, count)) ids.push_back(Id(Own(h)));
    return ids;
  }
  // The id of the node a handle-returning call found (0 for none).
  int Found(uint64_t h) { return h == 0 ? 0 : Id(Own(h)); }
};

// With b empty between a and c, the fourth argument decides the answer: 0 passes over nodes
// without content and goes from a to c, 1 stops at b. The null, empty and ".*" patterns all let
// the type "para" through.
TEST_F(NavigationTest, NextAndPreviousWithEmptyContent) {
  const uint64_t a = Child(root_, "para", "a");
  const uint64_t b = Child(root_, "para", "");
  const uint64_t c = Child(root_, "para", "c");
  EXPECT_EQ(Found(GetNextNode(a, nullptr, 0, 0, 0)), Id(c));
  EXPECT_EQ(Found(GetNextNode(a, "", 0, 1, 7)), Id(b));
  EXPECT_EQ(Found(GetPreviousNode(c, ".*", 0, 0, 0)), Id(a));
  EXPECT_EQ(Found(GetPreviousNode(c, nullptr, 0, 1, 0)), Id(b));
  EXPECT_EQ(HasNextNode(a, nullptr, 0), 1);
  EXPECT_EQ(HasPreviousNode(c, nullptr, 0), 1);
  EXPECT_EQ(HasNextNode(c, nullptr, 0), 0);
  // The root has no siblings, which gives a plain 0 and no error.
  EXPECT_EQ(HasNextNode(root_, nullptr, 0), 0);
  EXPECT_EQ(GetNextNode(c, nullptr, 0, 1, 0), 0u);
  EXPECT_NO_LAST_ERROR();

  // Without a: the previous of c is only the empty b.
  EXPECT_EQ(RemoveNodeChild(root_, a), 1);
  // HasPreviousNode has no argument for empty nodes and passes over them, so it answers 0 although
  // the next line still finds b.
  EXPECT_EQ(HasPreviousNode(c, nullptr, 0), 0);
  EXPECT_EQ(Found(GetPreviousNode(c, nullptr, 0, 1, 0)), Id(b));
  // Being empty matters only for the node sought, not for the start: from b the search reaches c,
  // which has content.
  EXPECT_EQ(HasNextNode(b, nullptr, 0), 1);
}

// A type pattern matches anywhere in the type name, so "line" also finds "lines" and "outline";
// only the anchored "^line$" goes on to the exact type.
TEST_F(NavigationTest, TypePatternsAndVirtualSiblings) {
  const uint64_t start = Child(root_, "start", "s");
  const uint64_t lines = Child(root_, "lines", "x");
  const uint64_t outline = Child(root_, "outline", "x");
  const uint64_t line = Child(root_, "line", "x");
  EXPECT_EQ(Found(GetNextNode(start, "line", 0, 0, 0)), Id(lines));
  EXPECT_EQ(Found(GetNextNode(start, "^line$", 0, 0, 0)), Id(line));
  EXPECT_EQ(SetNodeVirtual(lines, 1), 1);
  // A third argument of 1 passes over virtual siblings: lines is now virtual, so the first match
  // after start is outline. With 0 on the next line, lines is found again.
  EXPECT_EQ(Found(GetNextNode(start, "line", 1, 0, 0)), Id(outline));
  EXPECT_EQ(Found(GetNextNode(start, "line", 0, 0, 0)), Id(lines));

  // An unclosed group is no valid regex. GetNextNode then gives 0, as it does when nothing is
  // found, so only the last error tells the two apart; HasNextNode has -1 for failure beside 0 for
  // no.
  EXPECT_EQ(GetNextNode(start, "(", 0, 0, 0), 0u);
  EXPECT_LAST_ERROR_PREFIX(100, "invalid node type regex: ");
  EXPECT_EQ(HasNextNode(start, "(", 0), -1);
  EXPECT_LAST_ERROR_PREFIX(
      100, "failed to check has next node: invalid node type regex: ");
  EXPECT_EQ(HasPreviousNode(0, nullptr, 0), -1);
  EXPECT_LAST_ERROR(100, "invalid node handle");
}

// The tree is root_ > page > line > word, with loose as a second child of root_; only page is
// given an index of note, 3.
TEST_F(NavigationTest, PathsDepthAndPage) {
  const uint64_t page = Child(root_, "page", "p", 3);
  const uint64_t line = Child(page, "line", "l");
  const uint64_t word = Child(line, "word", "w");
  const uint64_t loose = Child(root_, "line", "x");

  EXPECT_EQ(GetNodeDepth(root_), 0);
  EXPECT_EQ(GetNodeDepth(line), 2);
  EXPECT_EQ(GetNodeDepth(word), 3);
  int n = -1;
  // The path runs from the root down and includes the node itself; the ancestors come in the same
  // order without it.
  EXPECT_EQ(Ids(GetNodePath(word, &n), n),
            (std::vector<int>{Id(root_), Id(page), Id(line), Id(word)}));
  EXPECT_EQ(Ids(GetNodeAncestors(word, &n), n),
            (std::vector<int>{Id(root_), Id(page), Id(line)}));
  // An empty result is a null array with count 0 and no error, so callers have to look at the
  // count or the error and not at the pointer alone.
  EXPECT_EQ(GetNodeAncestors(root_, &n), nullptr);
  EXPECT_EQ(n, 0);
  // Descendants come depth first, parents before children: word, three levels down, stands before
  // loose, which is a direct child of the root.
  EXPECT_EQ(Ids(GetNodeDescendants(root_, &n), n),
            (std::vector<int>{Id(page), Id(line), Id(word), Id(loose)}));
  EXPECT_EQ(Ids(GetNodeSiblings(page, &n), n), (std::vector<int>{Id(loose)}));
  EXPECT_EQ(GetNodeSiblings(root_, &n), nullptr);
  EXPECT_EQ(n, 0);

  // The page number is the index of the page node, 3, for the node itself and for the line below
  // it. loose has no page above it and gives 0.
  EXPECT_EQ(GetNodePage(line), 3);
  EXPECT_EQ(GetNodePage(page), 3);
  EXPECT_EQ(GetNodePage(loose), 0);
  EXPECT_NO_LAST_ERROR();

  // A NULL count pointer fails cleanly.
  EXPECT_EQ(GetNodeChildren(root_, nullptr), nullptr);
  EXPECT_LAST_ERROR(100, "count pointer cannot be null");
  // The 5 shows that a failed call, too, sets the count to 0, so a caller who loops over it does
  // nothing.
  n = 5;
  EXPECT_EQ(GetNodeDescendants(0, &n), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_LAST_ERROR(100, "invalid node handle");
}

// Indexes 0, 2 and 4 leave gaps at 1 and 3. The last child index is therefore 4, the highest index
// in use, and not the number of children less one.
TEST_F(NavigationTest, ChildrenByIndex) {
  const uint64_t c0 = Child(root_, "a", "0", 0);
  const uint64_t c2 = Child(root_, "b", "2", 2);
  const uint64_t c4 = Child(root_, "c", "4", 4);
  EXPECT_EQ(GetFirstChildIndex(root_), 0);
  EXPECT_EQ(GetLastChildIndex(root_), 4);
  EXPECT_EQ(Found(GetNodeFirstChild(root_)), Id(c0));
  EXPECT_EQ(Found(GetNodeLastChild(root_)), Id(c4));
  EXPECT_EQ(Found(GetNodeAtChildIndex(root_, 2)), Id(c2));

  // Index 3 lies between existing children, so the call makes up a virtual node with id 0 and a
  // type borrowed from a neighbour.
  const uint64_t gap = Own(GetNodeAtChildIndex(root_, 3));
  ASSERT_NE(gap, 0u);
  EXPECT_EQ(GetNodeID(gap), 0);
  EXPECT_EQ(IsNodeVirtual(gap), 1);
  EXPECT_EQ(GetNodeIndex(gap), 3);
  EXPECT_EQ(Take(GetNodeType(gap)),
            "b");  // 2 and 4 are as near; the earlier wins
  // Past the last index, 4, there is no gap to fill: the result is 0, without an error.
  EXPECT_EQ(GetNodeAtChildIndex(root_, 5), 0u);
  EXPECT_EQ(GetNodeFirstChild(c0), 0u);
  EXPECT_NO_LAST_ERROR();

  EXPECT_EQ(IsNodeRoot(root_), 1);
  EXPECT_EQ(IsNodeRoot(c0), 0);
  EXPECT_EQ(IsNodeFirstChild(c0), 1);
  EXPECT_EQ(IsNodeFirstChild(c2), 0);
  EXPECT_EQ(IsNodeLastChild(c4), 1);
  EXPECT_EQ(IsNodeLastChild(c2), 0);
  EXPECT_EQ(IsNodeLeaf(c2), 1);
  EXPECT_EQ(IsNodeLeaf(root_), 0);
  // doc_ is a live handle, but of a document. For it and for 0 these four checks answer 0 and set
  // no error, unlike HasPreviousNode, which gives -1 for handle 0.
  for (uint64_t bad : {uint64_t{0}, doc_}) {
    EXPECT_EQ(IsNodeRoot(bad), 0);
    EXPECT_EQ(IsNodeFirstChild(bad), 0);
    EXPECT_EQ(IsNodeLastChild(bad), 0);
    EXPECT_EQ(IsNodeLeaf(bad), 0);
  }
  EXPECT_NO_LAST_ERROR();
}

TEST_F(NavigationTest, ChildrenWithoutIndex) {
  const uint64_t parent = Child(root_, "para", "p");
  // The index is -1 both here and in ReparentNode, so the only child of parent carries no index.
  const uint64_t loose = Own(CreateContentNode(doc_, "line", "x", -1));
  ASSERT_EQ(ReparentNode(loose, parent, -1), 1);
  // -1 means that no child has an index; 0 would be a real one. The child is still found by
  // position below.
  EXPECT_EQ(GetFirstChildIndex(parent), -1);
  EXPECT_EQ(GetLastChildIndex(parent), -1);
  EXPECT_NO_LAST_ERROR();
  EXPECT_EQ(IsNodeFirstChild(loose), 1);
  EXPECT_EQ(Found(GetNodeFirstChild(parent)), Id(loose));
}

// The virtual node standing in for a gap between children carries the tree's
// node repositories only: content parts, tags, features and boxes answer as
// for a node without repositories, and nothing is stored for it.
TEST_F(NavigationTest, GapPlaceholderStoresNothing) {
  // Leaves a gap at index 1, as near to 0 as to 2, so the placeholder takes the type "a" of the
  // earlier child.
  Child(root_, "a", "0", 0);
  Child(root_, "b", "2", 2);

  // Calls report failure in different ways, 0 from most and null from AddNodeFeature; turning each
  // into one bool lets a single loop check them all.
  struct Write {
    const char* name;
    bool (*call)(uint64_t);  // true when the call reported failure
    const char* message;     // nullptr: succeeds, doing nothing
  };
  const char* kBoxes =
      "bounding box persistence requires full repository manager (use "
      "SetRepositoryManager)";
  const char* kTags =
      "tag persistence requires full repository manager (use "
      "SetRepositoryManager)";
  // Write keeps bare pointers, so the joined messages need named strings that live as long as the
  // table; c_str() of a temporary would dangle.
  const std::string set_box = std::string("failed to set bounding box: ") +
                              kBoxes;
  const std::string add_tag = std::string("failed to add tag: ") + kTags;
  const std::vector<Write> writes = {
      {"SetNodeBBox",
       [](uint64_t h) {
         return SetNodeBBox(h, R"({"x":1,"y":2,"width":3,"height":4})") == 0;
       },
       set_box.c_str()},
      {"SetBboxFromChildren",
       [](uint64_t h) { return SetBboxFromChildren(h) == 0; },
       "failed to set bbox from children: repository not initialized"},
      {"ClearNodeBBox", [](uint64_t h) { return ClearNodeBBox(h) == 0; },
       nullptr},
      {"SetNodeContentParts",
       [](uint64_t h) { return SetNodeContentParts(h, R"(["x",2])") == 0; },
       "failed to set content parts: repository not initialized"},
      {"AddNodeFeature",
       [](uint64_t h) {
         return AddNodeFeature(h, "layout", "col", "1", 1, 0) == nullptr;
       },
       "feature persistence requires full repository manager (use "
       "SetRepositoryManager)"},
      {"AddNodeFeature box",
       [](uint64_t h) {
         // A "spatial" feature named "bbox" is handled as a bounding box and fails with the box
         // message; likewise a feature of type "tag" fails with the tag message.
         return AddNodeFeature(h, "spatial", "bbox", "[1,2,3,4]", 1, 0) ==
                nullptr;
       },
       kBoxes},
      {"AddNodeFeature tag",
       [](uint64_t h) {
         return AddNodeFeature(h, "tag", "t", nullptr, 1, 0) == nullptr;
       },
       kTags},
      {"SetNodeFeature",
       [](uint64_t h) { return SetNodeFeature(h, "layout", "col", "1") == 0; },
       "feature persistence requires full repository manager (use "
       "SetRepositoryManager)"},
      {"SetNodeFeature tag",
       [](uint64_t h) { return SetNodeFeature(h, "tag", "t", "1") == 0; },
       kTags},
      {"RemoveNodeFeature",
       [](uint64_t h) { return RemoveNodeFeature(h, "layout", "col") == 0; },
       nullptr},
      {"RemoveAllNodeFeatures",
       [](uint64_t h) { return RemoveAllNodeFeatures(h) == 0; },
       "repository not initialized"},
      {"TagNode", [](uint64_t h) { return TagNode(h, "t", nullptr) == 0; },
       kTags},
      {"TagNode fixed position",
       [](uint64_t h) {
         // With a fixed position the call fails with another message than the plain TagNode above,
         // so both forms have a row.
         return TagNode(h, "t", R"({"fixed_position":[0,5]})") == 0;
       },
       "repository not initialized"},
      {"AddTag", [](uint64_t h) { return AddTag(h, R"({"name":"t"})") == 0; },
       add_tag.c_str()},
      {"UpdateNodeTag",
       [](uint64_t h) { return UpdateNodeTag(h, "t", "1") == 0; },
       "failed to find tag: repository not initialized"},
      {"RemoveNodeTag", [](uint64_t h) { return RemoveNodeTag(h, "t") == 0; },
       "failed to find tag: repository not initialized"},
      {"RemoveAllNodeTags",
       [](uint64_t h) { return RemoveAllNodeTags(h) == 0; },
       "repository not initialized"},
  };
  for (const Write& w : writes) {
    SCOPED_TRACE(w.name);
    // A fresh placeholder for each row keeps anything a call may have left on the handle away from
    // the next one.
    const uint64_t gap = Own(GetNodeAtChildIndex(root_, 1));
    ASSERT_NE(gap, 0u) << host::Last().message;
    // Failure is expected exactly when the row has a message; for ClearNodeBBox both sides are
    // false.
    EXPECT_EQ(w.call(gap), w.message != nullptr);
    if (w.message != nullptr) {
      EXPECT_EQ(host::Last().message, w.message);
    } else {
      EXPECT_NO_LAST_ERROR();
    }
    // Cleared so that the next row can't pass or fail on this row's error.
    ClearError();
    // Nothing was stored: not the placeholder, not a tag, not a feature.
    EXPECT_EQ(GetNodeID(gap), 0);
    EXPECT_EQ(host::ChildTexts(root_),
              (std::vector<std::string>{"0:0", "2:2"}));
    // The placeholder has type "a" as well, so storing it would raise this count to 2.
    EXPECT_EQ(GetNodeCountByTypeName(doc_, "a"), 1);
    EXPECT_EQ(Take(GetDocumentAllTags(doc_)), "[]");
    EXPECT_EQ(Take(GetAllFeatures(doc_)), "[]");
  }

  // Reads answer as for a node without repositories.
  const uint64_t gap = Own(GetNodeAtChildIndex(root_, 1));
  EXPECT_EQ(GetNodeContentParts(gap), nullptr);
  EXPECT_LAST_ERROR(100,
                    "failed to get content parts: repository not initialized");
  EXPECT_EQ(GetAllNodeFeatures(gap), nullptr);
  EXPECT_LAST_ERROR(100, "repository not initialized");
  EXPECT_EQ(GetNodeTags(gap), nullptr);
  EXPECT_LAST_ERROR(100, "repository not initialized");
  // Unlike the three reads above, the box and the yes-or-no checks answer "none" without setting
  // an error.
  EXPECT_EQ(GetNodeBBox(gap), nullptr);
  EXPECT_EQ(HasNodeBBox(gap), 0);
  EXPECT_EQ(HasNodeTag(gap, "t"), 0);
  EXPECT_EQ(HasNodeFeature(gap, "layout", "col"), 0);
  EXPECT_NO_LAST_ERROR();
  EXPECT_EQ(Take(NodeToDict(gap)),
            R"({"content":"","index":1,"node_type":"a","virtual":true})");
  // Its tree reads and the nodes they reach work as for any node.
  EXPECT_EQ(Found(GetNodeParent(gap)), Id(root_));
  // The parent reached through the placeholder is an ordinary stored node, so the TagNode call
  // that fails on the gap itself works on it.
  const uint64_t parent = Own(GetNodeParent(gap));
  ASSERT_EQ(TagNode(parent, "reached", nullptr), 1) << host::Last().message;
  EXPECT_EQ(Take(GetDocumentAllTags(doc_)), R"(["reached"])");
  EXPECT_NO_LAST_ERROR();
}

}  // namespace
