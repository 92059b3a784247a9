/*
 * Drives the node functions of the C API and checks return values, the recorded last error and,
 * for writes, what the database then holds. A write is judged from two sides: the handle that made
 * it shows the node object in memory, and a handle fetched again by id shows the stored row. The
 * tests rely on these two differing, since index and type changes stay in the object. Handles
 * passed to Own belong to the fixture, while those from TakeArray are freed by the test.
 */
#include <cmath>
#include <string>

#include "host.h"

namespace {

using host::Take;

class NodeTest : public host::DocumentTest {
 protected:
  // A fresh handle of the stored node, read again from the database.
  uint64_t Reread(uint64_t node) {
    // Own puts the new handle last in owned_, which FailedWritesLeaveTheObjectAsItWas relies on
    // when it pops that entry.
    return Own(
        GetNodeByNumericID(doc_, static_cast<uint64_t>(GetNodeID(node))));
  }
  // The id of the node a handle-returning call found (0 for none).
  int Found(uint64_t h) { return h == 0 ? 0 : GetNodeID(Own(h)); }
};

// A number that names no handle and a live handle of another kind give different messages under
// the same code, 100. The failure value follows the return type: null, 0, -1 or 0.0.
TEST_F(NodeTest, HandleArgumentsAreChecked) {
  const uint64_t node = Child(root_, "para", "x");
  // Unknown handles and handles of the wrong kind.
  EXPECT_EQ(GetNodeType(0), nullptr);
  EXPECT_LAST_ERROR(100, "invalid node handle");
  EXPECT_EQ(SetNodeContent(doc_, "x"), 0);
  EXPECT_LAST_ERROR(100, "handle does not contain a content node");
  EXPECT_EQ(CreateContentNode(node, "para", "x", -1), 0u);
  EXPECT_LAST_ERROR(100, "handle does not contain a document");
  EXPECT_EQ(GetDocumentContentNode(12345678), 0u);
  EXPECT_LAST_ERROR(100, "invalid document handle");
  // The parent has its own messages, apart from those for the document handle. Only a nonzero
  // unknown number is refused: 0 means no parent, as ContentParts passes it.
  EXPECT_EQ(DocumentCreateNodeWithOptions(doc_, "para", "x", 0, 12345678, -1),
            0u);
  EXPECT_LAST_ERROR(100, "invalid parent node handle");
  EXPECT_EQ(DocumentCreateNodeWithOptions(doc_, "para", "x", 0, doc_, -1), 0u);
  EXPECT_LAST_ERROR(100, "parent handle does not contain a content node");
  // Both failure values are also ordinary answers: -1 is the index of a node created without one,
  // and 0.0 the confidence of a node that has none. Only the last error tells them apart.
  EXPECT_EQ(GetNodeIndex(0), -1);
  EXPECT_LAST_ERROR(100, "invalid node handle");
  EXPECT_EQ(GetNodeConfidence(doc_), 0.0);
  EXPECT_LAST_ERROR(100, "handle does not contain a content node");
  // The silent one records nothing.
  EXPECT_EQ(HasNodeConfidence(0), 0);
  EXPECT_EQ(HasNodeConfidence(doc_), 0);
  EXPECT_NO_LAST_ERROR();
}

TEST_F(NodeTest, CreatedNodes) {
  const uint64_t loose = Own(CreateContentNode(doc_, "para", "hello", 3));
  ASSERT_NE(loose, 0u) << host::Last().message;
  EXPECT_EQ(Take(GetNodeType(loose)), "para");
  EXPECT_EQ(Take(GetNodeContent(loose)), "hello");
  EXPECT_EQ(GetNodeIndex(loose), 3);
  EXPECT_NE(GetNodeID(loose), 0);
  // The UUID is the id in decimal, so a node without an id has an empty one, as the virtual node
  // below shows.
  EXPECT_EQ(Take(GetNodeUUID(loose)), std::to_string(GetNodeID(loose)));
  EXPECT_EQ(GetNodeParent(loose), 0u);
  EXPECT_NO_LAST_ERROR();

  const uint64_t plain = Own(DocumentCreateNode(doc_, "para", nullptr));
  ASSERT_NE(plain, 0u);
  // Null content reads back as an empty string, not as null.
  EXPECT_EQ(Take(GetNodeContent(plain)), "");
  EXPECT_EQ(GetNodeParent(plain), 0u);
  EXPECT_EQ(GetNodeIndex(plain), -1);
  EXPECT_NO_LAST_ERROR();

  // A virtual node is neither stored nor added to its parent.
  const uint64_t virt =
      Own(DocumentCreateNodeWithOptions(doc_, "para", "v", 1, root_, 5));
  ASSERT_NE(virt, 0u);
  EXPECT_EQ(IsNodeVirtual(virt), 1);
  EXPECT_EQ(GetNodeID(virt), 0);
  EXPECT_EQ(Take(GetNodeUUID(virt)), "");
  EXPECT_EQ(GetNodeIndex(virt), 5);
  EXPECT_EQ(GetNodeChildCount(root_), 0);

  // A stored node under a parent goes after the last child.
  Child(root_, "para", "first");
  const uint64_t added =
      Own(DocumentCreateNodeWithOptions(doc_, "para", "second", 0, root_, -1));
  ASSERT_NE(added, 0u);
  // The -1 asked for is resolved when the node is added: "first" holds 0, so the new handle
  // reports 1.
  EXPECT_EQ(GetNodeIndex(added), 1);
  EXPECT_EQ(GetNodeChildCount(root_), 2);
}

TEST_F(NodeTest, FieldsAndTheirStorage) {
  const uint64_t node = Child(root_, "para", "old");
  EXPECT_EQ(SetNodeContent(node, "new"), 1);
  EXPECT_EQ(Take(GetNodeContent(Reread(node))), "new");

  EXPECT_EQ(HasNodeConfidence(node), 0);
  EXPECT_EQ(GetNodeConfidence(node), 0.0);
  EXPECT_EQ(SetNodeConfidence(node, 0.25), 1);
  EXPECT_EQ(HasNodeConfidence(node), 1);
  EXPECT_EQ(GetNodeConfidence(Reread(node)), 0.25);
  EXPECT_EQ(SetNodeConfidence(node, NAN), 0);
  EXPECT_LAST_ERROR(100, "confidence must be a finite number");

  EXPECT_EQ(SetNodeVirtual(node, 1), 1);
  // Setting the flag on a stored node keeps its row, unlike creating a node as virtual, which
  // gives it no id.
  EXPECT_EQ(IsNodeVirtual(Reread(node)), 1);

  // The index and the type change the object only.
  EXPECT_EQ(SetNodeIndex(node, 7), 1);
  EXPECT_EQ(GetNodeIndex(node), 7);
  // Reread before any other write of the node, because the next one, such as SetNodeContent, would
  // store the changed index along with its own field.
  EXPECT_EQ(GetNodeIndex(Reread(node)), 0);
  EXPECT_EQ(SetNodeIndex(node, -1), 1);
  EXPECT_EQ(GetNodeIndex(node), -1);
  EXPECT_EQ(SetNodeType(node, "heading"), 1);
  EXPECT_EQ(Take(GetNodeType(node)), "heading");
  EXPECT_EQ(Take(GetNodeType(Reread(node))), "para");
  EXPECT_NO_LAST_ERROR();
}

// A write that fails leaves the node object as it was: the node was deleted
// through another handle, so every write of it finds no row.
TEST_F(NodeTest, FailedWritesLeaveTheObjectAsItWas) {
  // The target parent already has a child at 0, so the calls that place a node meet a sibling both
  // at index 0 and after the last.
  const uint64_t other = Child(root_, "para", "other");
  Child(other, "line", "o0", 0);
  const int root_id = GetNodeID(root_);

  struct Write {
    const char* name;
    int (*call)(uint64_t node, uint64_t other);
  };
  // The values written differ from the node's own (text "old", confidence 0.25, index 3), so a
  // field changed before the failure would show. SetNodeIndex and SetNodeType are not listed, as
  // they write no row.
  const Write writes[] = {
      {"SetNodeContent",
       [](uint64_t n, uint64_t) { return SetNodeContent(n, "new"); }},
      {"SetNodeConfidence",
       [](uint64_t n, uint64_t) { return SetNodeConfidence(n, 0.75); }},
      {"SetNodeVirtual",
       [](uint64_t n, uint64_t) { return SetNodeVirtual(n, 1); }},
      {"ReparentNode to a root",
       [](uint64_t n, uint64_t) { return ReparentNode(n, 0, 7); }},
      {"ReparentNode under a node",
       [](uint64_t n, uint64_t o) { return ReparentNode(n, o, 7); }},
      {"AddNodeChild at an index",
       [](uint64_t n, uint64_t o) { return AddNodeChild(o, n, 0); }},
      {"AddNodeChild after the last",
       [](uint64_t n, uint64_t o) { return AddNodeChild(o, n, -1); }},
      {"AdoptNodeChildren",
       [](uint64_t n, uint64_t o) {
         return AdoptNodeChildren(o, &n, 1, /*replace=*/0);
       }},
  };
  for (const Write& w : writes) {
    SCOPED_TRACE(w.name);
    // A node deleted through another handle: every write of it finds no
    // row.
    const uint64_t node = Child(root_, "para", "old", 3);
    ASSERT_EQ(SetNodeConfidence(node, 0.25), 1);
    ASSERT_EQ(DeleteContentNode(Reread(node)), 1) << host::Last().message;
    owned_.pop_back();  // DeleteContentNode freed that handle

    EXPECT_EQ(w.call(node, other), 0);
    EXPECT_NE(host::Last().message.find("sql: no rows in result set"),
              std::string::npos)
        << host::Last().message;
    // Cleared so that the check at the end of the loop speaks only for the reads, which still
    // answer from the object although its row is gone.
    ClearError();
    EXPECT_EQ(Take(GetNodeContent(node)), "old");
    EXPECT_EQ(GetNodeConfidence(node), 0.25);
    EXPECT_EQ(IsNodeVirtual(node), 0);
    EXPECT_EQ(IsNodeRoot(node), 0);
    EXPECT_EQ(GetNodeIndex(node), 3);
    EXPECT_EQ(Found(GetNodeParent(node)), root_id);
    EXPECT_NO_LAST_ERROR();
  }
}

TEST_F(NodeTest, RootHandlesShareOneObjectOtherHandlesDoNot) {
  const uint64_t root2 = Own(GetDocumentContentNode(doc_));
  ASSERT_NE(root2, root_);
  // An index change is not stored, so root2 can see the 9 only through a shared object.
  EXPECT_EQ(SetNodeIndex(root_, 9), 1);
  EXPECT_EQ(GetNodeIndex(root2), 9);

  Child(root_, "para", "x");
  int n1 = 0, n2 = 0;
  const auto a = host::TakeArray(GetNodeChildren(root_, &n1), n1);
  const auto b = host::TakeArray(GetNodeChildren(root_, &n2), n2);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NE(a[0], b[0]);
  EXPECT_EQ(SetNodeIndex(a[0], 4), 1);
  EXPECT_EQ(GetNodeIndex(b[0]), 0);
  FreeHandle(a[0]);
  EXPECT_EQ(Take(GetNodeContent(b[0])), "x");  // freeing one leaves the other
  FreeHandle(b[0]);

  // Replacing the root object: later root handles name the new one.
  const uint64_t other = Own(CreateContentNode(doc_, "alt", "", -1));
  EXPECT_EQ(SetDocumentContentNode(doc_, other), 1);
  EXPECT_EQ(Take(GetNodeType(Own(GetDocumentContentNode(doc_)))), "alt");
  EXPECT_EQ(SetDocumentContentNode(doc_, 0), 1);
  // A document without a root answers 0 and records no error. Passing 0 is how the root is
  // removed, while an unknown nonzero handle fails.
  EXPECT_EQ(GetDocumentContentNode(doc_), 0u);
  EXPECT_NO_LAST_ERROR();
  EXPECT_EQ(SetDocumentContentNode(doc_, 0xFFFFFFFF), 0);
  EXPECT_LAST_ERROR(100, "invalid node handle");
}

TEST_F(NodeTest, ContentParts) {
  const uint64_t node = Child(root_, "para", "stored text");
  // With no parts set, the node's text is answered as a single part.
  EXPECT_EQ(Take(GetNodeContentParts(node)), R"(["stored text"])");

  // Numbers read as doubles (2^53 + 1 becomes 2^53), fractions dropped.
  EXPECT_EQ(SetNodeContentParts(
                node, R"(["a <&>", 2, "b", 3.9, -1.5, 9007199254740993])"),
            1);
  EXPECT_EQ(Take(GetNodeContentParts(node)),
            R"(["a \u003c\u0026\u003e",2,"b",3,-1,9007199254740992])");
  // The stored text joins the string parts and skips the numbers: "a <&>" and "b" give "a <&>b".
  // The escapes appear only in the JSON.
  EXPECT_EQ(Take(GetNodeContent(Reread(node))), "a <&>b");
  EXPECT_EQ(Take(GetNodeContent(node)),
            "stored text");  // the object is unchanged

  struct Bad {
    const char* json;
    const char* prefix;
  };
  // Positions in the messages count from 0, so the null after "a" is at index 1. 1e300 has the
  // right type but no integer can hold it, and an object fails as a parse error.
  const Bad bad[] = {
      {R"(["a", null])",
       "invalid content part type at index 1: expected string or number"},
      {R"([true])",
       "invalid content part type at index 0: expected string or number"},
      {R"([[1]])",
       "invalid content part type at index 0: expected string or number"},
      {R"([1e300])", "content part index at index 0 is out of range"},
      {"", "failed to parse content parts JSON: "},
      {"{}", "failed to parse content parts JSON: "},
      {"[1,", "failed to parse content parts JSON: "},
  };
  for (const auto& c : bad) {
    EXPECT_EQ(SetNodeContentParts(node, c.json), 0) << c.json;
    EXPECT_LAST_ERROR_PREFIX(100, c.prefix);
  }
  // A refused list changes nothing, not even by its valid leading parts such as the "a" before
  // null.
  EXPECT_EQ(Take(GetNodeContentParts(node)),
            R"(["a \u003c\u0026\u003e",2,"b",3,-1,9007199254740992])");

  // Null clears the parts, and the answer is then an empty list rather than the node's text as a
  // single part.
  EXPECT_EQ(SetNodeContentParts(node, nullptr), 1);
  EXPECT_EQ(Take(GetNodeContentParts(node)), "[]");

  // A node never stored is stored first.
  const uint64_t virt =
      Own(DocumentCreateNodeWithOptions(doc_, "para", "", 1, 0, -1));
  EXPECT_EQ(Take(GetNodeContentParts(virt)), "[]");
}

TEST_F(NodeTest, AllContentOfASubtree) {
  const uint64_t a = Child(root_, "para", " a ");
  Child(a, "line", "b");
  Child(root_, "para", "");
  Child(root_, "para", "c");
  EXPECT_EQ(SetNodeContent(root_, "r"), 1);
  // Parents come before their children, and the empty para adds neither text nor separator. A null
  // separator means one space, so " a " left untrimmed gives two spaces on each side of the a.
  EXPECT_EQ(Take(GetNodeAllContent(root_, nullptr, 0)), "r  a  b c");
  EXPECT_EQ(Take(GetNodeAllContent(root_, "|", 1)), "r|a|b|c");
  // An empty separator differs from a null one: the trimmed "a" and "b" are joined with nothing
  // between them.
  EXPECT_EQ(Take(GetNodeAllContent(a, "", 1)), "ab");
}

}  // namespace
