// Bounding boxes through the C interface: origin and size in and out, the
// checks on change, and the union of the children's boxes.
#include <gmock/gmock.h>

#include "host.h"

namespace {

using host::Take;

// Sets, reads, clears and combines node boxes, comparing the JSON that comes back. The first test
// takes one node through replacing, refused changes, bad input and clearing, so its steps depend
// on the box left by the step before. The second builds a parent from its children's boxes, then
// closes the document to see the same calls fail.
class BBoxTest : public host::DocumentTest {};

TEST_F(BBoxTest, SetGetAndChecks) {
  const uint64_t node = Child(root_, "line", "x");
  EXPECT_EQ(GetNodeBBox(node), nullptr);
  EXPECT_EQ(HasNodeBBox(node), 0);
  EXPECT_NO_LAST_ERROR();

  ASSERT_EQ(SetNodeBBox(node, R"({"x":10,"y":20,"width":30,"height":40})"), 1);
  EXPECT_EQ(Take(GetNodeBBox(node)),
            R"({"height":40,"width":30,"x":10,"y":20})");
  EXPECT_EQ(HasNodeBBox(node), 1);
  // Keys in any case; a missing member is 0.
  ASSERT_EQ(SetNodeBBox(node, R"({"X":1,"Y":2})"), 1);
  // The new box replaces the old one whole: width and height fall to 0 and do not keep 30 and 40.
  EXPECT_EQ(Take(GetNodeBBox(node)), R"({"height":0,"width":0,"x":1,"y":2})");
  // A negative size replacing a box fails and leaves it.
  EXPECT_EQ(SetNodeBBox(node, R"({"x":5,"y":5,"width":-1,"height":1})"), 0);
  // With x 5 and width -1 the right edge x2 would be 4, left of x1.
  EXPECT_LAST_ERROR(100,
                    "failed to set bounding box: bounding box x2 must be "
                    "greater than or equal to x1");
  EXPECT_EQ(SetNodeBBox(node, R"({"x":5,"y":5,"width":1,"height":-1})"), 0);
  EXPECT_LAST_ERROR(100,
                    "failed to set bounding box: bounding box y2 must be "
                    "greater than or equal to y1");
  EXPECT_EQ(Take(GetNodeBBox(node)), R"({"height":0,"width":0,"x":1,"y":2})");

  // A node's first box is taken as given.
  const uint64_t other = Child(root_, "line", "y");
  // The same kind of negative width was refused above because that node already had a box; this
  // one has none to replace.
  ASSERT_EQ(SetNodeBBox(other, R"({"x":5,"y":0,"width":-2.5,"height":1})"), 1);
  EXPECT_EQ(Take(GetNodeBBox(other)),
            R"({"height":1,"width":-2.5,"x":5,"y":0})");

  struct BadCase {
    const char* json;
    const char* prefix;
  };
  // Only the start of the message is compared. "[1,2]" is valid JSON but not an object, so it
  // fails like broken text.
  for (const BadCase& c :
       std::vector<BadCase>{{nullptr, "bounding box JSON is empty"},
                            {"", "bounding box JSON is empty"},
                            {R"({"x":"a"})", "invalid bounding box JSON: "},
                            {"[1,2]", "invalid bounding box JSON: "},
                            {"{", "invalid bounding box JSON: "}}) {
    SCOPED_TRACE(c.json == nullptr ? "NULL" : c.json);
    EXPECT_EQ(SetNodeBBox(node, c.json), 0);
    EXPECT_LAST_ERROR_PREFIX(100, c.prefix);
  }

  // Clearing a node that has no box also succeeds.
  ASSERT_EQ(ClearNodeBBox(node), 1);
  ASSERT_EQ(ClearNodeBBox(node), 1);
  EXPECT_EQ(HasNodeBBox(node), 0);
}

TEST_F(BBoxTest, UnionOfChildren) {
  const uint64_t parent = Child(root_, "para", "");
  ASSERT_EQ(SetNodeBBox(Child(parent, "line", "a"),
                        R"({"x":0,"y":0,"width":10,"height":10})"),
            1);
  ASSERT_EQ(SetNodeBBox(Child(parent, "line", "b"),
                        R"({"x":5,"y":-2,"width":15,"height":10})"),
            1);
  Child(parent, "line", "no box");
  ASSERT_EQ(SetBboxFromChildren(parent), 1);
  // Across, 0 to max(10, 5+15) gives width 20; down, -2 to max(10, -2+10) gives height 12. The
  // child without a box adds nothing.
  EXPECT_EQ(Take(GetNodeBBox(parent)),
            R"({"height":12,"width":20,"x":0,"y":-2})");

  const uint64_t bare = Child(root_, "para", "");
  Child(bare, "line", "c");
  // With no child box to combine, the call still returns 1 and the parent stays without one.
  ASSERT_EQ(SetBboxFromChildren(bare), 1);
  EXPECT_EQ(HasNodeBBox(bare), 0);

  ASSERT_EQ(CloseDocument(doc_), 0);
  doc_ = 0;
  EXPECT_EQ(SetBboxFromChildren(root_), 0);
  EXPECT_LAST_ERROR(100,
                    "failed to set bbox from children: document is closed");
  // The 0 here comes with an error, unlike the 0 for a node that simply has no box.
  EXPECT_EQ(HasNodeBBox(parent), 0);
  EXPECT_LAST_ERROR_PREFIX(100, "failed to check bounding box: ");
}

}  // namespace
