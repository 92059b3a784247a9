// Node handles across a rollback of the host's transaction. A handle that
// read or changed its node in it reads what the database holds again,
// keeping its own type and index changed in memory only. A node created in
// it no longer exists: its handles answer as unknown handles, and write
// nothing (the next node stored takes its id).
#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host.h"
#include "node_reads.h"
#include "saved_document.h"

namespace {

using host::Take;
using node_reads::ExpectReadsAlike;
using node_reads::Fields;
using node_reads::FreeMade;
using node_reads::Made;
using node_reads::MakeNodes;
using node_reads::Pairs;

class NodeRollbackTest : public host::DocumentTest {
 protected:
  // Saves, closes and opens the document again; doc_ and root_ follow.
  void Reopen() {
    FreeHandle(root_);
    doc_ = host::SaveCloseReopen(doc_, dir_.File("doc.mrvx"));
    root_ = GetDocumentContentNode(doc_);
    ASSERT_NE(root_, 0u) << host::Last().message;
  }

  host::ScratchDir dir_;
};

// Every field a write can change inside the transaction reads as stored
// after the rollback, through the handle that wrote it, through a handle
// made before the transaction and through one made inside it, but for a
// handle's own index changed in memory only (its type too, unless the type
// was created in the transaction); a write after the rollback stores only
// its own field and that index.
TEST_F(NodeRollbackTest, ChangedNodesReadWhatIsStored) {
  const uint64_t page = Child(root_, "page", "p");
  const uint64_t other = Child(root_, "page", "q");
  const uint64_t node = Child(page, "para", "before");
  ASSERT_EQ(SetNodeConfidence(node, 0.5), 1);
  const uint64_t made_before = Own(GetNodeChild(page, 0));
  const std::string stored = Fields(node);
  ASSERT_EQ(stored,
            "para|before|0|0|0.50|" + std::to_string(GetNodeID(page)) + ":p");
  const std::string root_stored = Fields(root_);

  ASSERT_EQ(BeginTransaction(doc_), 1) << host::Last().message;
  const uint64_t made_during = Own(GetNodeByNumericID(doc_, GetNodeID(node)));
  ASSERT_EQ(SetNodeType(node, "line"), 1);
  ASSERT_EQ(SetNodeIndex(node, 7), 1);
  ASSERT_EQ(SetNodeContent(node, "during"), 1);
  ASSERT_EQ(SetNodeConfidence(made_before, 0.25), 1);
  // Changed in memory only, to be written with the node's next write.
  ASSERT_EQ(SetNodeType(made_before, "word"), 1);
  ASSERT_EQ(SetNodeIndex(made_before, 9), 1);
  ASSERT_EQ(SetNodeVirtual(made_during, 1), 1);
  ASSERT_EQ(ReparentNode(made_during, other, 3), 1);
  ASSERT_EQ(SetNodeContent(root_, "root during"), 1);
  ASSERT_EQ(SetNodeConfidence(root_, 0.9), 1);
  ASSERT_EQ(RollbackTransaction(doc_), 1) << host::Last().message;

  const uint64_t fresh = Own(GetNodeByNumericID(doc_, GetNodeID(node)));
  EXPECT_EQ(Fields(fresh), stored);
  for (const uint64_t handle : {node, made_during}) {
    EXPECT_EQ(Fields(handle), stored);
  }
  EXPECT_EQ(Fields(made_before),
            "para|before|9|0|0.50|" + std::to_string(GetNodeID(page)) + ":p");
  EXPECT_EQ(Fields(root_), root_stored);
  const uint64_t held = Own(GetDocumentContentNode(doc_));
  EXPECT_EQ(Fields(held), root_stored);
  EXPECT_EQ(host::ChildTexts(page), std::vector<std::string>{"before:0"});
  EXPECT_EQ(host::ChildTexts(other), std::vector<std::string>{});

  // A later write through any of them stores its own field and nothing
  // that was rolled back.
  ASSERT_EQ(SetNodeConfidence(made_during, 0.75), 1) << host::Last().message;
  ASSERT_EQ(SetNodeContent(made_before, "after"), 1) << host::Last().message;
  ASSERT_EQ(SetNodeContent(root_, "root after"), 1) << host::Last().message;
  const int id = GetNodeID(node);
  Reopen();
  const uint64_t reread = Own(GetNodeByNumericID(doc_, id));
  EXPECT_EQ(Fields(reread),
            "para|after|9|0|0.75|" + std::to_string(GetNodeID(page)) + ":p");
  EXPECT_EQ(Take(GetNodeContent(root_)), "root after");
  EXPECT_EQ(HasNodeConfidence(root_), 0);
}

// A text written through handles that read nothing since the rollback
// (the one that wrote the node in the transaction, and another): each then
// holds the node's other fields as stored, with its new text.
TEST_F(NodeRollbackTest, TextWrittenFirstAfterTheRollback) {
  const uint64_t node = Child(root_, "para", "before");
  ASSERT_EQ(SetNodeConfidence(node, 0.5), 1);
  const uint64_t other = Own(GetNodeByNumericID(doc_, GetNodeID(node)));
  const std::string root = std::to_string(GetNodeID(root_)) + ":";

  ASSERT_EQ(BeginTransaction(doc_), 1) << host::Last().message;
  ASSERT_EQ(SetNodeContent(node, "during"), 1);
  ASSERT_EQ(SetNodeVirtual(other, 1), 1);
  ASSERT_EQ(SetNodeConfidence(node, 0.25), 1);
  ASSERT_EQ(RollbackTransaction(doc_), 1) << host::Last().message;

  ASSERT_EQ(SetNodeContent(node, "after"), 1) << host::Last().message;
  EXPECT_EQ(Fields(node), "para|after|0|0|0.50|" + root);
  ASSERT_EQ(SetNodeContent(other, "other"), 1) << host::Last().message;
  EXPECT_EQ(Fields(other), "para|other|0|0|0.50|" + root);
  const uint64_t fresh = Own(GetNodeByNumericID(doc_, GetNodeID(node)));
  EXPECT_EQ(Fields(fresh), "para|other|0|0|0.50|" + root);
}

// Nodes created in a rolled-back transaction, whose ids new nodes then
// take: every read and every write through their handles answers as
// through unknown handles (those that deleted nodes, as DeleteContentNode
// leaves them), and no write changes anything.
TEST_F(NodeRollbackTest, NodesCreatedInARolledBackTransactionAreGone) {
  ASSERT_EQ(BeginTransaction(doc_), 1) << host::Last().message;
  const Made gone = MakeNodes(doc_, root_);
  const int page_id = GetNodeID(gone.page);
  const int line_id = GetNodeID(gone.line);
  ASSERT_EQ(RollbackTransaction(doc_), 1) << host::Last().message;
  const uint64_t b = Child(root_, "line", "B");
  const uint64_t b1 = Child(b, "word", "B1");
  ASSERT_EQ(TagNode(b, "t", nullptr), 1);
  ASSERT_EQ(SetNodeBBox(b1, R"({"x":5,"y":5,"width":5,"height":5})"), 1);
  ASSERT_EQ(GetNodeID(b), page_id);
  ASSERT_EQ(GetNodeID(b1), line_id);

  // The same nodes in a document of their own, their handles freed.
  const uint64_t twin = CreateDocument(nullptr);
  const uint64_t twin_root = GetDocumentContentNode(twin);
  const Made unknown = MakeNodes(twin, twin_root);
  FreeMade(unknown);
  ExpectReadsAlike(gone, unknown);

  const uint64_t loose = Own(CreateContentNode(doc_, "para", "loose", -1));
  const uint64_t loose_list[] = {loose};
  using Write = std::pair<const char*, std::function<int(uint64_t node)>>;
  const std::vector<Write> writes = {
      {"SetNodeContent", [](uint64_t n) { return SetNodeContent(n, "X"); }},
      {"SetNodeConfidence",
       [](uint64_t n) { return SetNodeConfidence(n, 0.3); }},
      {"SetNodeVirtual", [](uint64_t n) { return SetNodeVirtual(n, 1); }},
      {"SetNodeType", [](uint64_t n) { return SetNodeType(n, "t9"); }},
      {"SetNodeIndex", [](uint64_t n) { return SetNodeIndex(n, 4); }},
      {"SetNodeContentParts",
       [](uint64_t n) { return SetNodeContentParts(n, R"(["X"])"); }},
      {"AddChildContent",
       [](uint64_t n) {
         const uint64_t made = AddChildContent(n, "l", "k", 0);
         FreeHandle(made);
         return static_cast<int>(made != 0);
       }},
      {"DocumentCreateNodeWithOptions virtual",
       [&](uint64_t n) {
         const uint64_t made =
             DocumentCreateNodeWithOptions(doc_, "l", "k", 1, n, -1);
         FreeHandle(made);
         return static_cast<int>(made != 0);
       }},
      {"AddNodeChild under it",
       [&](uint64_t n) { return AddNodeChild(n, loose, -1); }},
      {"AddNodeChild of it",
       [&](uint64_t n) { return AddNodeChild(root_, n, 0); }},
      {"ReparentNode of it",
       [&](uint64_t n) { return ReparentNode(n, root_, 0); }},
      {"ReparentNode under it",
       [&](uint64_t n) { return ReparentNode(loose, n, 0); }},
      {"AdoptNodeChildren by it",
       [&](uint64_t n) { return AdoptNodeChildren(n, loose_list, 1, 0); }},
      {"AdoptNodeChildren of it",
       [&](uint64_t n) {
         const uint64_t list[] = {n};
         return AdoptNodeChildren(root_, list, 1, 0);
       }},
      {"RemoveNodeChild",
       [&](uint64_t n) { return RemoveNodeChild(root_, n); }},
      {"DeleteNodeChildren",
       [](uint64_t n) {
         return DeleteNodeChildren(n, nullptr, 0, nullptr, 0);
       }},
      {"DeleteContentNode", [](uint64_t n) { return DeleteContentNode(n); }},
      {"SetDocumentContentNode",
       [&](uint64_t n) { return SetDocumentContentNode(doc_, n); }},
      {"TagNode", [](uint64_t n) { return TagNode(n, "t2", nullptr); }},
      {"AddTag", [](uint64_t n) { return AddTag(n, R"({"name":"t3"})"); }},
      {"UpdateNodeTag",
       [](uint64_t n) { return UpdateNodeTag(n, "t", R"({"v":1})"); }},
      {"RemoveNodeTag", [](uint64_t n) { return RemoveNodeTag(n, "t"); }},
      {"RemoveAllNodeTags", [](uint64_t n) { return RemoveAllNodeTags(n); }},
      {"AddTagInstance",
       [&](uint64_t n) {
         const std::string list = "[" + std::to_string(n) + "]";
         return AddTagInstance(doc_, "t4", list.c_str());
       }},
      {"AddNodeFeature",
       [](uint64_t n) {
         char* json = AddNodeFeature(n, "f", "n2", "1", 1, 0);
         FreeString(json);
         return static_cast<int>(json != nullptr);
       }},
      {"SetNodeFeature",
       [](uint64_t n) { return SetNodeFeature(n, "f", "n", "2"); }},
      {"RemoveNodeFeature",
       [](uint64_t n) { return RemoveNodeFeature(n, "f", "n"); }},
      {"RemoveAllNodeFeatures",
       [](uint64_t n) { return RemoveAllNodeFeatures(n); }},
      {"SetNodeBBox",
       [](uint64_t n) {
         return SetNodeBBox(n, R"({"x":0,"y":0,"width":9,"height":9})");
       }},
      {"SetBboxFromChildren",
       [](uint64_t n) { return SetBboxFromChildren(n); }},
      {"ClearNodeBBox", [](uint64_t n) { return ClearNodeBBox(n); }},
  };
  const std::string json = Take(GetDocumentJSON(doc_));
  const std::string b_fields = Fields(b);
  for (const auto& [name, write] : writes) {
    for (const auto& [gone_node, unknown_node] : Pairs(gone, unknown)) {
      SCOPED_TRACE(name);
      std::string want = std::to_string(write(unknown_node));
      want += node_reads::Error();
      std::string got = std::to_string(write(gone_node));
      got += node_reads::Error();
      EXPECT_EQ(got, want);
      EXPECT_EQ(Take(GetDocumentJSON(doc_)), json);
      EXPECT_EQ(Fields(b), b_fields);
    }
  }
  FreeMade(gone);
  FreeHandle(twin_root);
  EXPECT_EQ(CloseDocument(twin), 0);
  Reopen();
  EXPECT_EQ(host::NodeTree(GetDocumentContentNode(doc_)),
            "root:(line:B(word:B1))");
}

// One read inside a transaction that hands out nodes of both kinds, rows
// that were there before it and rows it created, in every order (created
// before and after the pre-existing ones, read before and after the
// creations), next to nodes of a committed transaction: after the rollback
// each handle answers for its own node only. The rows that were there
// answer as stored, and the created ones as unknown handles once new nodes
// take their ids.
TEST_F(NodeRollbackTest, AReadOfBothKindsKeepsEachNodeApart) {
  Child(root_, "line", "a");
  Child(root_, "line", "b");
  ASSERT_EQ(BeginTransaction(doc_), 1);
  const uint64_t c = Child(root_, "line", "c");
  ASSERT_EQ(CommitTransaction(doc_), 1);

  ASSERT_EQ(BeginTransaction(doc_), 1);
  int count = 0;
  const std::vector<uint64_t> before =
      host::TakeArray(GetNodeChildren(root_, &count), count);
  Child(root_, "line", "d", 0);  // before the others: shifts them
  Child(root_, "line", "e");
  const std::vector<uint64_t> mixed =
      host::TakeArray(GetNodeChildren(root_, &count), count);
  ASSERT_EQ(mixed.size(), 5u);
  ASSERT_EQ(RollbackTransaction(doc_), 1);
  Child(root_, "word", "x");  // take d's and e's ids
  Child(root_, "word", "y");

  auto answer = [](uint64_t node) {
    std::string out = Take(GetNodeContent(node)) + ":";
    out += std::to_string(GetNodeIndex(node));
    return out + node_reads::Error();
  };
  const std::string gone = "<null>:-1 !100 invalid node handle";
  EXPECT_EQ(answer(c), "c:2");
  std::vector<std::string> got;
  for (uint64_t node : before) got.push_back(answer(node));
  EXPECT_EQ(got, (std::vector<std::string>{"a:0", "b:1", "c:2"}));
  got.clear();
  for (uint64_t node : mixed) got.push_back(answer(node));
  EXPECT_EQ(got, (std::vector<std::string>{gone, "a:0", "b:1", "c:2", gone}));
  EXPECT_EQ(host::ChildTexts(root_),
            (std::vector<std::string>{"a:0", "b:1", "c:2", "x:3", "y:4"}));
  for (uint64_t node : before) FreeHandle(node);
  for (uint64_t node : mixed) FreeHandle(node);
}

// A node created in a rolled-back transaction, named in the list of
// children to delete or to keep, names no child (as a deleted node does),
// also once a new node has taken its id.
TEST_F(NodeRollbackTest, GoneNodesInListsNameNoChild) {
  Child(root_, "line", "a");
  ASSERT_EQ(BeginTransaction(doc_), 1);
  const uint64_t g = Own(AddChildContent(root_, "line", "g", -1));
  const int g_id = GetNodeID(g);
  ASSERT_EQ(RollbackTransaction(doc_), 1);
  const uint64_t gone[] = {g};

  EXPECT_EQ(DeleteNodeChildren(root_, nullptr, 0, gone, 1), 1)
      << host::Last().message;
  EXPECT_EQ(host::ChildTexts(root_), std::vector<std::string>{});
  const uint64_t h = Child(root_, "line", "h");
  ASSERT_EQ(GetNodeID(h), g_id);
  EXPECT_EQ(DeleteNodeChildren(root_, gone, 1, nullptr, 0), 1);
  EXPECT_EQ(host::ChildTexts(root_), std::vector<std::string>{"h:0"});
  const uint64_t b[] = {Child(root_, "line", "b")};
  EXPECT_EQ(DeleteNodeChildren(root_, b, 1, gone, 1), 1);
  EXPECT_EQ(host::ChildTexts(root_), std::vector<std::string>{"h:0"});
  EXPECT_EQ(DeleteNodeChildren(root_, nullptr, 0, gone, 1), 1);
  EXPECT_EQ(host::ChildTexts(root_), std::vector<std::string>{});
  EXPECT_NO_LAST_ERROR();
}

// A placing refused for its parent (a node created in a rolled-back
// transaction, which answers as an unknown handle, or deleted) stores
// nothing, not even the new node's type;
// one refused for its index leaves the type stored, as any failure to add
// the node does.
TEST_F(NodeRollbackTest, ARefusedChildStoresNoType) {
  ASSERT_EQ(BeginTransaction(doc_), 1);
  const uint64_t gone = Own(AddChildContent(root_, "line", "g", -1));
  ASSERT_EQ(RollbackTransaction(doc_), 1);
  const uint64_t deleted = Child(root_, "line", "d");
  ASSERT_EQ(
      DeleteContentNode(Own(GetNodeByNumericID(doc_, GetNodeID(deleted)))), 1);
  const uint64_t full = Child(root_, "line", "f");
  Child(full, "line", "last", INT32_MAX);
  using Add = uint64_t (*)(uint64_t doc, uint64_t parent, const char* type);
  const std::pair<const char*, Add> calls[] = {
      {"AddChildContent",
       [](uint64_t, uint64_t parent, const char* type) {
         return AddChildContent(parent, type, "x", -1);
       }},
      {"DocumentCreateNodeWithOptions",
       [](uint64_t doc, uint64_t parent, const char* type) {
         return DocumentCreateNodeWithOptions(doc, type, "x", 0, parent, -1);
       }},
  };
  struct Case {
    const char* name;
    uint64_t parent;
    std::string error;
    bool type_stays;
  };
  const std::string not_stored = "parent node is not stored: node ";
  const Case cases[] = {
      {"rolled back", gone, "invalid ", false},
      {"deleted", deleted, not_stored + std::to_string(GetNodeID(deleted)),
       false},
      {"index out of range", full, "child index out of range", true},
  };
  int made = 0;
  for (const auto& [call_name, add] : calls) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(call_name) + ", " + c.name);
      const std::string type = "newtype" + std::to_string(++made);
      EXPECT_EQ(add(doc_, c.parent, type.c_str()), 0u);
      EXPECT_THAT(host::Last().message, ::testing::HasSubstr(c.error));
      ClearError();
      EXPECT_EQ(
          Take(GetNodeTypesWithCounts(doc_)).find(type) != std::string::npos,
          c.type_stays);
    }
  }
  EXPECT_EQ(host::ChildTexts(full),
            std::vector<std::string>{"last:2147483647"});
}

}  // namespace
