/*
 * Runs path-like selectors over a small tree of nodes and checks which nodes come back, in which
 * order and with which error. The fixture rebuilds the tree for each test, and two helpers turn
 * returned handles into content texts, so that expectations compare plain strings. Selection
 * starts either from the document or from a single node, and several tests hold the two against
 * each other, with and without the preload. No match and failure both give a null array or a 0
 * handle, so the last error has to be checked as well to tell them apart.
 */
#include <string>
#include <vector>

#include "host.h"

namespace {

using host::Take;
using host::TakeArray;

// root: a "x" (index 0) with b "y" (index 1) and c "z" (index 0) under it,
// then d "w" (index 1); b and d tagged "t".
class SelectorExportsTest : public host::DocumentTest {
 protected:
  // b is created before c but given the higher index, so creation order (y, z) differs from
  // document order (z, y) and a result in the wrong order shows up.
  void SetUp() override {
    host::DocumentTest::SetUp();
    a_ = Child(root_, "para", "x", 0);
    b_ = Child(a_, "line", "y", 1);
    c_ = Child(a_, "line", "z", 0);
    d_ = Child(root_, "line", "w", 1);
    ASSERT_EQ(AddTag(b_, R"({"name":"t"})"), 1) << host::Last().message;
    ASSERT_EQ(AddTag(d_, R"({"name":"t"})"), 1) << host::Last().message;
  }
  // The count comes by reference because callers write the select call and count_ as arguments of
  // one call, whose evaluation order is unspecified. Bound to a reference, count_ is read only in
  // the body, after the select has stored it; by value it could be the stale number.
  std::vector<std::string> Contents(uint64_t* array, const int& count) {
    std::vector<std::string> out;
    for (uint64_t h : TakeArray(array, count)) {
      out.push_back(Take(GetNodeContent(Own(h))));
    }
    return out;
  }
  std::string Content(uint64_t h) {
    return h == 0 ? "<none>" : Take(GetNodeContent(Own(h)));
  }

  uint64_t a_ = 0, b_ = 0, c_ = 0, d_ = 0;
  // Starts at a value that is no valid count, so a first call that fails without storing 0 is
  // noticed.
  int count_ = -1;
};

TEST_F(SelectorExportsTest, DocumentSelectInDocumentOrder) {
  using V = std::vector<std::string>;
  EXPECT_EQ(
      Contents(DocumentSelect(doc_, "//line", nullptr, 0, &count_), count_),
      (V{"z", "y", "w"}));
  EXPECT_EQ(Contents(DocumentSelect(doc_, "//line", "", 0, &count_), count_),
            (V{"z", "y", "w"}));
  // Both b and d carry the tag; the 1 in the fourth argument cuts the result to the first, "y",
  // where the 0 of the other calls sets no limit.
  EXPECT_EQ(Contents(DocumentSelect(doc_, "//*[hasTag('t')]", "{}", 1, &count_),
                     count_),
            (V{"y"}));
  // $re is bound from the JSON object. The pattern lists w before z, yet the result stays in
  // document order.
  EXPECT_EQ(Contents(DocumentSelect(doc_, "//line[contentRegex($re)]",
                                    R"({"re":"^[wz]$"})", 0, &count_),
                     count_),
            (V{"z", "w"}));
  EXPECT_EQ(Content(DocumentSelectFirst(doc_, "//line[hasTag('t')]", nullptr)),
            "y");
  EXPECT_EQ(DocumentSelect(doc_, "//none", nullptr, 0, &count_), nullptr);
  EXPECT_EQ(count_, 0);
  EXPECT_EQ(DocumentSelectFirst(doc_, "//none", nullptr), 0u);
  EXPECT_NO_LAST_ERROR();
}

TEST_F(SelectorExportsTest, NodeSelection) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Contents(SelectNodes(a_, "//line", nullptr, &count_), count_),
            (V{"z", "y"}));
  EXPECT_EQ(Contents(SelectNodes(a_, "line[2]", nullptr, &count_), count_),
            (V{"y"}));
  EXPECT_EQ(Content(SelectSingleNode(b_, "..", nullptr)), "x");
  EXPECT_EQ(SelectSingleNode(c_, "line", nullptr), 0u);
  EXPECT_NO_LAST_ERROR();
}

TEST_F(SelectorExportsTest, Failures) {
  // Valid JSON, but an array: the variables have to be an object.
  EXPECT_EQ(DocumentSelect(doc_, "//line", "[1]", 0, &count_), nullptr);
  EXPECT_EQ(count_, 0);
  EXPECT_LAST_ERROR_PREFIX(100, "invalid variables JSON: json: ");
  // The open bracket already fails in parsing, while the unknown function below parses and fails
  // only when evaluated.
  EXPECT_EQ(DocumentSelectFirst(doc_, "//line[", nullptr), 0u);
  EXPECT_LAST_ERROR_PREFIX(100, "parse error: ");
  EXPECT_EQ(SelectNodes(a_, "//line[nope()]", nullptr, &count_), nullptr);
  EXPECT_LAST_ERROR_PREFIX(100, "evaluation error: ");
  EXPECT_EQ(SelectNodes(doc_, "//line", nullptr, &count_), nullptr);
  EXPECT_LAST_ERROR(100, "handle does not contain a content node");
  EXPECT_EQ(SelectSingleNode(0, "//line", nullptr), 0u);
  EXPECT_LAST_ERROR(100, "invalid node handle");
  EXPECT_EQ(DocumentSelect(a_, "//line", nullptr, 0, &count_), nullptr);
  EXPECT_LAST_ERROR(100, "handle does not contain a document");
  EXPECT_EQ(DocumentSelect(doc_, "//line", nullptr, 0, nullptr), nullptr);
  EXPECT_LAST_ERROR(100, "count pointer cannot be null");

  // A document whose root object was cleared selects nothing, silently.
  ASSERT_EQ(SetDocumentContentNode(doc_, 0), 1);
  // The same malformed selector gave a parse error above; without a root object the call returns
  // before that error can arise.
  EXPECT_EQ(DocumentSelect(doc_, "//line[", nullptr, 0, &count_), nullptr);
  EXPECT_EQ(count_, 0);
  EXPECT_NO_LAST_ERROR();
}

// Selectors the planner answers with one lookup give each node once and,
// from a node, only what lies at or below it; with and without the preload
// alike.
TEST_F(SelectorExportsTest, PlannedSelectorsFromRootAndNode) {
  using V = std::vector<std::string>;
  // The tag and the content make the root recognisable: it answers as "top" and can be found by
  // hasTag('r').
  ASSERT_EQ(AddTag(root_, R"({"name":"r"})"), 1) << host::Last().message;
  ASSERT_EQ(SetNodeContent(root_, "top"), 1) << host::Last().message;
  struct Case {
    const char* selector;
    V from_root;
    V from_a;
  };
  // From a, the root lies outside the searched subtree, so the "//root" forms find nothing.
  // "//root[1]" is the exception: a positional predicate makes the search start at the document's
  // root. The para case gives "x" from a because the starting node itself counts.
  const Case cases[] = {
      {"//descendant-or-self::line", {"z", "y", "w"}, {"z", "y"}},
      {"//descendant-or-self::line[hasTag('t')]", {"y", "w"}, {"y"}},
      {"//descendant-or-self::*[hasTag('t')]", {"y", "w"}, {"y"}},
      {"//descendant-or-self::line[contentRegex('^[yw]$')]", {"y", "w"}, {"y"}},
      {"//descendant-or-self::para", {"x"}, {"x"}},
      // The root is selected with a predicate as without one.
      {"//root", {"top"}, {}},
      {"//root[true()]", {"top"}, {}},
      {"//root[hasTag('r')]", {"top"}, {}},
      {"//*[hasTag('r')]", {"top"}, {}},
      {"//root[contentRegex('^t')]", {"top"}, {}},
      {"//root[1]", {"top"}, {"top"}},
      {"//descendant-or-self::root[hasTag()]", {"top"}, {}},
  };
  // The plain pass has to come first, since nothing in the loop undoes the preload.
  for (int preload : {0, 1}) {
    if (preload) {
      ASSERT_EQ(PreloadForLabelling(doc_), 0) << host::Last().message;
    }
    for (const Case& c : cases) {
      EXPECT_EQ(Contents(DocumentSelect(doc_, c.selector, nullptr, 0, &count_),
                         count_),
                c.from_root)
          << c.selector << " preload " << preload;
      EXPECT_EQ(Contents(SelectNodes(a_, c.selector, nullptr, &count_), count_),
                c.from_a)
          << c.selector << " preload " << preload;
    }
  }
  EXPECT_NO_LAST_ERROR();
}

// From a node, "//x" and "//x[p]" (x a type, or "*" with a tag or feature
// test; p neither positional nor a number) look only at or below that node;
// every other "//" selector searches the whole document from its root, as
// it does from the document.
TEST_F(SelectorExportsTest, DoubleSlashFromANode) {
  using V = std::vector<std::string>;
  // One word lies below a and one outside it, so "cw" alone means a search of the subtree and
  // "cw", "dw" one of the whole document.
  Child(c_, "word", "cw");
  Child(d_, "word", "dw");
  struct Case {
    const char* selector;
    V from_a;
  };
  // The empty text is the root, which has no content here. Positions count among the lines of one
  // parent: "//line[1]" gives z under a and w under the root, and last() gives y and w.
  const Case cases[] = {
      {"//line", {"z", "y"}},
      {"//line[hasTag('t')]", {"y"}},
      {"//*[hasTag('t')]", {"y"}},
      {"//line[contentRegex('^[wyz]$')]", {"z", "y"}},
      {"//word", {"cw"}},
      // The whole document.
      {"//*", {"", "x", "z", "cw", "y", "w", "dw"}},
      {"//*[true()]", {"", "x", "z", "cw", "y", "w", "dw"}},
      {"//line[1]", {"z", "w"}},
      {"//line[last()]", {"y", "w"}},
      {"//line/word", {"cw", "dw"}},
  };
  for (int preload : {0, 1}) {
    if (preload) {
      ASSERT_EQ(PreloadForLabelling(doc_), 0) << host::Last().message;
    }
    for (const Case& c : cases) {
      EXPECT_EQ(Contents(SelectNodes(a_, c.selector, nullptr, &count_), count_),
                c.from_a)
          << c.selector << " preload " << preload;
    }
  }
  EXPECT_NO_LAST_ERROR();
}

// What the language cannot read is an error: axes it does not have, and
// input after a complete expression.
TEST_F(SelectorExportsTest, UnreadableSelectorsFail) {
  // Each axis is tried as the first step, inside a predicate, and in the predicate of a "//line"
  // selector on the document, where the message gets a different prefix.
  for (const char* axis : {"following-sibling", "preceding-sibling",
                           "following", "preceding", "ancestor-or-self"}) {
    const std::string want = std::string("unsupported axis: ") + axis;
    const std::string top = std::string(axis) + "::line";
    EXPECT_EQ(SelectNodes(c_, top.c_str(), nullptr, &count_), nullptr);
    EXPECT_LAST_ERROR(100, "evaluation error: " + want);
    const std::string inside = "line[" + std::string(axis) + "::*]";
    EXPECT_EQ(SelectNodes(a_, inside.c_str(), nullptr, &count_), nullptr);
    EXPECT_LAST_ERROR(100, "evaluation error: " + want);
    const std::string planned = "//line[" + std::string(axis) + "::*]";
    EXPECT_EQ(DocumentSelect(doc_, planned.c_str(), nullptr, 0, &count_),
              nullptr);
    EXPECT_LAST_ERROR(100, "predicate evaluation error: " + want);
  }
  // The column in the message counts from 0: "//line" fills 0 to 5, the space is 6 and the extra
  // input starts at 7.
  EXPECT_EQ(DocumentSelect(doc_, "//line junk", nullptr, 0, &count_), nullptr);
  EXPECT_LAST_ERROR(100,
                    "parse error: syntax errors: [line 1:7 extraneous input "
                    "'junk' expecting <EOF>]");
  EXPECT_EQ(DocumentSelectFirst(doc_, "//line ]", nullptr), 0u);
  EXPECT_LAST_ERROR(100,
                    "parse error: syntax errors: [line 1:7 extraneous input "
                    "']' expecting <EOF>]");
  // White space at the end is no input.
  EXPECT_EQ(
      Content(DocumentSelectFirst(doc_, "//line[hasTag('t')] \n", nullptr)),
      "y");
  EXPECT_NO_LAST_ERROR();
}

// The pattern may match anywhere in the type: "in" is found in "line", but "^in" is not. A null
// pattern matches, and -1 keeps a failure apart from 0 for no match.
TEST_F(SelectorExportsTest, NodeMatchesSearchesTheType) {
  EXPECT_EQ(NodeMatches(b_, nullptr), 1);
  EXPECT_EQ(NodeMatches(b_, "in"), 1);
  EXPECT_EQ(NodeMatches(b_, "^in"), 0);
  EXPECT_EQ(NodeMatches(a_, "^line$"), 0);
  EXPECT_NO_LAST_ERROR();
  EXPECT_EQ(NodeMatches(b_, "("), -1);
  EXPECT_LAST_ERROR_PREFIX(100, "invalid regex pattern: ");
  EXPECT_EQ(NodeMatches(doc_, "x"), -1);
  EXPECT_LAST_ERROR(100, "handle does not contain a content node");
}

}  // namespace
