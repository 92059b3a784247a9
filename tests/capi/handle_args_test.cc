// Every handle argument is resolved with the messages of its kind and role:
// handle 0 (never issued) and a handle of the other kind each fail with the
// export's failure value and a message naming what was wrong.
#include <functional>
#include <string>
#include <vector>

#include "host.h"

namespace {

// One handle argument of one export: `call` passes the handle under test in
// that argument (valid handles elsewhere) and reports whether the export
// returned its failure value.
struct Case {
  // Goes into SCOPED_TRACE, so a failed expectation names the export; where an export takes two
  // handles, the name also says which argument was under test.
  const char* name;
  // Returns true when the export failed as it should. The function also frees whatever the export
  // handed back, so the test loop only looks at the bool and then at the last error.
  std::function<bool(uint64_t)> call;
  // A null here makes the test skip the handle 0 call, since 0 is then a legal value of that
  // argument and the export would not have to fail.
  const char* unknown;     // message for handle 0; null where 0 means none
  const char* wrong_kind;  // message for a handle of the other kind
  bool wants_document;     // the other kind is a node handle, else a document
};

// EXPECT_LAST_ERROR compares the whole message for equality, so a change of wording in the library
// must be made here too.
constexpr char kInvalidDocument[] = "invalid document handle";
constexpr char kNotDocument[] = "handle does not contain a document";
constexpr char kInvalidNode[] = "invalid node handle";
constexpr char kNotNode[] = "handle does not contain a content node";

// Builds a table with one entry per handle argument and runs it against the document that
// DocumentTest opens. The functions in the table capture the fixture's handles by value and its
// counter by address, so they must not outlive the fixture.
class HandleArgsTest : public host::DocumentTest {
 protected:
  // Needs doc_ and root_, so it can only be called once SetUp has run. Each call adds another
  // child to the root; Child registers its handle with Own, and TearDown frees it before the
  // handle count is compared.
  std::vector<Case> Cases() {
    // Local copies let the [=] functions below capture plain values instead of the fixture's this
    // pointer.
    const uint64_t doc = doc_;
    // The valid partner in the cases that take two node handles, such as AddNodeChild: with it in
    // the other argument, only the handle under test can cause the failure.
    const uint64_t node = Child(root_, "para", "x");
    // Points at the member the test sets before each call, so array_fails sees what the export did
    // to that value.
    int* count = &count_;
    // Frees first, so that an export which wrongly succeeds does not leave its string behind. On
    // the expected path FreeString is given null.
    auto text_fails = [](char* s) {
      FreeString(s);
      return s == nullptr;
    };
    // The export has already run as the argument of this function, so *count is read after the
    // export had its chance to write it. The test sets 5 beforehand: an export that returns null
    // but leaves the count alone gives 5 == 0 and the case fails.
    auto array_fails = [count](uint64_t* a) {
      FreeHandleArray(a);
      return a == nullptr && *count == 0;
    };
    // Acquired documents: anything but an open document is "invalid".
    auto acquired = [](const char* name, std::function<bool(uint64_t)> call) {
      // The same message stands in both places, so a node handle passed to these exports must be
      // reported just like handle 0.
      return Case{name, std::move(call), kInvalidDocument, kInvalidDocument,
                  true};
    };
    // Unlike acquired, these exports tell the two faults apart: handle 0 is invalid, while a node
    // handle is said not to contain a document.
    auto looked_up = [](const char* name, std::function<bool(uint64_t)> call) {
      return Case{name, std::move(call), kInvalidDocument, kNotDocument, true};
    };
    // The false makes the test pass the document's handle as the one of the wrong kind.
    auto plain_node = [](const char* name, std::function<bool(uint64_t)> call) {
      return Case{name, std::move(call), kInvalidNode, kNotNode, false};
    };
    // Each function may run twice, once with 0 and once with a handle of the wrong kind, against
    // the same open document. The entries are copied out of the initializer list into the vector,
    // so whatever a function captures must be copyable.
    return {
        acquired("SaveDocument",
                 [](uint64_t h) { return SaveDocument(h, "x") == -1; }),
        acquired("GetDocumentBytes",
                 [](uint64_t h) {
                   // An arbitrary marker: on failure this export must leave the length untouched,
                   // whereas the handle array exports must set their count to 0.
                   int len = -7;
                   void* b = GetDocumentBytes(h, &len);
                   FreeBytes(b);
                   return b == nullptr && len == -7;
                 }),
        acquired("GetDocumentJSON",
                 [=](uint64_t h) { return text_fails(GetDocumentJSON(h)); }),
        acquired("PreloadForLabelling",
                 [](uint64_t h) { return PreloadForLabelling(h) == -1; }),
        acquired("ClearLabellingCache",
                 [](uint64_t h) { return ClearLabellingCache(h) == -1; }),
        acquired("BeginTransaction",
                 [](uint64_t h) { return BeginTransaction(h) == 0; }),
        acquired("CommitTransaction",
                 [](uint64_t h) { return CommitTransaction(h) == 0; }),
        acquired("RollbackTransaction",
                 [](uint64_t h) { return RollbackTransaction(h) == 0; }),
        acquired("CloseDocument",
                 [](uint64_t h) { return CloseDocument(h) == -1; }),
        acquired("GetNodeByNumericID",
                 [](uint64_t h) { return GetNodeByNumericID(h, 1) == 0; }),
        acquired(
            "GetNodesByType",
            [=](uint64_t h) { return text_fails(GetNodesByType(h, "para")); }),
        acquired(
            "GetNodeCountByTypeName",
            [](uint64_t h) { return GetNodeCountByTypeName(h, "para") == -1; }),
        acquired(
            "GetNodeTypesWithCounts",
            [=](uint64_t h) { return text_fails(GetNodeTypesWithCounts(h)); }),
        acquired("GetPrettyPage",
                 [=](uint64_t h) { return text_fails(GetPrettyPage(h, 0)); }),
        acquired("GetPrettyPages",
                 [=](uint64_t h) { return text_fails(GetPrettyPages(h)); }),
        acquired("GetDocumentLines",
                 [=](uint64_t h) { return text_fails(GetDocumentLines(h)); }),

        looked_up(
            "CreateContentNode",
            [](uint64_t h) { return CreateContentNode(h, "p", "", -1) == 0; }),
        looked_up(
            "DocumentCreateNode",
            [](uint64_t h) { return DocumentCreateNode(h, "p", "") == 0; }),
        looked_up("DocumentCreateNodeWithOptions",
                  [](uint64_t h) {
                    // Parent 0 means no parent, so the document handle is the only one that can be
                    // at fault here; the parent argument has its own case below.
                    return DocumentCreateNodeWithOptions(h, "p", "", 0, 0,
                                                         -1) == 0;
                  }),
        looked_up("GetDocumentContentNode",
                  [](uint64_t h) { return GetDocumentContentNode(h) == 0; }),
        looked_up("SetDocumentContentNode",
                  [](uint64_t h) { return SetDocumentContentNode(h, 0) == 0; }),
        looked_up("GetNodeByUUID",
                  [](uint64_t h) { return GetNodeByUUID(h, "1") == 0; }),

        Case{"DocumentCreateNodeWithOptions parent",
             [=](uint64_t h) {
               // Here the document is valid and the parent is under test, which is why the message
               // speaks of the parent handle.
               return DocumentCreateNodeWithOptions(doc, "p", "", 0, h, -1) ==
                      0;
             },
             nullptr, "parent handle does not contain a content node", false},
        Case{"SetDocumentContentNode node",
             [=](uint64_t h) {
               // The check of h comes first, so with 0 the export is not called and the function
               // reports false.
               return h != 0 && SetDocumentContentNode(doc, h) == 0;
             },
             nullptr, kNotNode, false},

        plain_node(
            "AddChildContent",
            [](uint64_t h) { return AddChildContent(h, "p", "", -1) == 0; }),
        plain_node("GetNodeType",
                   [=](uint64_t h) { return text_fails(GetNodeType(h)); }),
        plain_node("SetNodeType",
                   [](uint64_t h) { return SetNodeType(h, "p") == 0; }),
        plain_node("GetNodeContent",
                   [=](uint64_t h) { return text_fails(GetNodeContent(h)); }),
        plain_node("SetNodeContent",
                   [](uint64_t h) { return SetNodeContent(h, "c") == 0; }),
        plain_node("GetNodeIndex",
                   [](uint64_t h) { return GetNodeIndex(h) == -1; }),
        plain_node("SetNodeIndex",
                   [](uint64_t h) { return SetNodeIndex(h, 1) == 0; }),
        plain_node("GetNodeID", [](uint64_t h) { return GetNodeID(h) == 0; }),
        plain_node("GetNodeUUID",
                   [=](uint64_t h) { return text_fails(GetNodeUUID(h)); }),
        plain_node("IsNodeVirtual",
                   [](uint64_t h) { return IsNodeVirtual(h) == 0; }),
        plain_node("SetNodeVirtual",
                   [](uint64_t h) { return SetNodeVirtual(h, 0) == 0; }),
        plain_node("GetNodeConfidence",
                   [](uint64_t h) { return GetNodeConfidence(h) == 0.0; }),
        plain_node("SetNodeConfidence",
                   [](uint64_t h) { return SetNodeConfidence(h, 0.5) == 0; }),
        plain_node(
            "GetNodeContentParts",
            [=](uint64_t h) { return text_fails(GetNodeContentParts(h)); }),
        plain_node(
            "SetNodeContentParts",
            [](uint64_t h) { return SetNodeContentParts(h, "[]") == 0; }),
        plain_node("GetNodeAllContent",
                   [=](uint64_t h) {
                     return text_fails(GetNodeAllContent(h, nullptr, 0));
                   }),
        plain_node(
            "GetNextNode",
            [](uint64_t h) { return GetNextNode(h, nullptr, 0, 0, 0) == 0; }),
        plain_node("GetPreviousNode",
                   [](uint64_t h) {
                     return GetPreviousNode(h, nullptr, 0, 0, 0) == 0;
                   }),
        plain_node("HasNextNode",
                   [](uint64_t h) { return HasNextNode(h, nullptr, 0) == -1; }),
        plain_node(
            "HasPreviousNode",
            [](uint64_t h) { return HasPreviousNode(h, nullptr, 0) == -1; }),
        plain_node(
            "GetNodeSiblings",
            [=](uint64_t h) { return array_fails(GetNodeSiblings(h, count)); }),
        plain_node(
            "GetNodePath",
            [=](uint64_t h) { return array_fails(GetNodePath(h, count)); }),
        plain_node("GetNodeAncestors",
                   [=](uint64_t h) {
                     return array_fails(GetNodeAncestors(h, count));
                   }),
        plain_node("GetNodeDescendants",
                   [=](uint64_t h) {
                     return array_fails(GetNodeDescendants(h, count));
                   }),
        plain_node("GetNodeDepth",
                   [](uint64_t h) { return GetNodeDepth(h) == -1; }),
        plain_node("GetNodePage",
                   [](uint64_t h) { return GetNodePage(h) == -1; }),
        plain_node("GetNodeFirstChild",
                   [](uint64_t h) { return GetNodeFirstChild(h) == 0; }),
        plain_node("GetNodeLastChild",
                   [](uint64_t h) { return GetNodeLastChild(h) == 0; }),
        plain_node("GetFirstChildIndex",
                   [](uint64_t h) { return GetFirstChildIndex(h) == -1; }),
        plain_node("GetLastChildIndex",
                   [](uint64_t h) { return GetLastChildIndex(h) == -1; }),
        plain_node("GetNodeAtChildIndex",
                   [](uint64_t h) { return GetNodeAtChildIndex(h, 0) == 0; }),
        plain_node("GetNodeParent",
                   [](uint64_t h) { return GetNodeParent(h) == 0; }),
        plain_node("GetNodeChildCount",
                   [](uint64_t h) { return GetNodeChildCount(h) == -1; }),
        plain_node("GetNodeChild",
                   [](uint64_t h) { return GetNodeChild(h, 0) == 0; }),
        plain_node(
            "GetNodeChildren",
            [=](uint64_t h) { return array_fails(GetNodeChildren(h, count)); }),
        plain_node("DeleteContentNode",
                   [](uint64_t h) { return DeleteContentNode(h) == 0; }),

        Case{"AddNodeChild parent",
             [=](uint64_t h) { return AddNodeChild(h, node, -1) == 0; },
             "invalid parent handle",
             "parent handle does not contain a content node", false},
        Case{"AddNodeChild child",
             [=](uint64_t h) { return AddNodeChild(node, h, -1) == 0; },
             "invalid child handle",
             "child handle does not contain a content node", false},
        Case{"RemoveNodeChild parent",
             [=](uint64_t h) { return RemoveNodeChild(h, node) == 0; },
             "invalid parent handle",
             "parent handle does not contain a content node", false},
        Case{"RemoveNodeChild child",
             [=](uint64_t h) { return RemoveNodeChild(node, h) == 0; },
             "invalid child handle",
             "child handle does not contain a content node", false},
        Case{"ReparentNode node",
             [](uint64_t h) { return ReparentNode(h, 0, -1) == 0; },
             kInvalidNode, "node handle does not contain a content node",
             false},
        Case{"ReparentNode new parent",
             [=](uint64_t h) { return ReparentNode(node, h, -1) == 0; },
             nullptr, "new parent handle does not contain a content node",
             false},
        Case{
            "AdoptNodeChildren parent",
            [](uint64_t h) { return AdoptNodeChildren(h, nullptr, 0, 0) == 0; },
            "invalid parent handle",
            "parent handle does not contain a content node", false},
        Case{"DeleteNodeChildren parent",
             [](uint64_t h) {
               // The remaining arguments are null or 0, so the parent is the only handle this call
               // carries.
               return DeleteNodeChildren(h, nullptr, 0, nullptr, 0) == 0;
             },
             "invalid parent handle",
             "parent handle does not contain a content node", false},
    };
  }

  // Shared by the test body, which sets it, and the array cases, which pass its address to the
  // export and then check it.
  int count_ = 0;
};

// Runs each case with handle 0, unless 0 is allowed there, and then with a live handle of the
// other kind, checking the failure value and then code 100 with the exact message.
TEST_F(HandleArgsTest, UnknownAndWrongKindHandles) {
  // The node handle of the wrong-kind cases; SetUp's root is the document's.
  const uint64_t node = Own(CreateContentNode(doc_, "para", "y", -1));
  // Cases() is evaluated once, so a single extra child serves the whole loop.
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    if (c.unknown != nullptr) {
      count_ = 5;  // handle arrays must set it to 0
      EXPECT_TRUE(c.call(0));
      // Also clears the error once checked. Where both messages are the same, as in the acquired
      // cases, a leftover from this call would otherwise satisfy the second check even if the
      // second call recorded nothing.
      EXPECT_LAST_ERROR(100, c.unknown);
    }
    // Set again because an array export has just put it to 0; without this, the second call would
    // pass the count check without writing anything.
    count_ = 5;
    // SaveDocument, for example, wants a document and gets node, while GetNodeType wants a node
    // and gets doc_.
    EXPECT_TRUE(c.call(c.wants_document ? node : doc_));
    EXPECT_LAST_ERROR(100, c.wrong_kind);
  }
}

// The silent predicates answer 0 for any bad handle and record nothing.
TEST_F(HandleArgsTest, SilentPredicates) {
  // The braced list needs one common type, so a predicate can join it only if its signature
  // matches the others.
  for (auto fn : {HasNodeConfidence, IsNodeRoot, IsNodeFirstChild,
                  IsNodeLastChild, IsNodeLeaf}) {
    // Tries an unknown handle and one of the wrong kind. The 0 is spelled as uint64_t to give the
    // list the same element type as doc_.
    for (uint64_t h : {uint64_t{0}, doc_}) EXPECT_EQ(fn(h), 0);
  }
  // Nothing in the test clears the error between the calls, so one check after the loop serves the
  // ten of them.
  EXPECT_NO_LAST_ERROR();
}

}  // namespace
