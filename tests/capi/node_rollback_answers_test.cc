// Answers through node handles across a rollback that undid nothing of
// the node, or only some of it, and through handles of nodes created in a
// rolled-back transaction once their document is closed.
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
using node_reads::Error;
using node_reads::ExpectReadsAlike;
using node_reads::FreeMade;
using node_reads::Made;
using node_reads::MakeNodes;
using node_reads::NodeReads;

// What a document shows of itself: its tree and its node types with their
// counts.
std::string Shown(uint64_t doc) {
  return host::NodeTree(GetDocumentContentNode(doc)) + " " +
         Take(GetNodeTypesWithCounts(doc));
}

// A node deleted through one handle while the host keeps another, x2: a
// rollback, before the delete or after it, that undid nothing of it leaves
// every call naming x2 answering as without the rollback.
TEST(NodeRollbackAnswersTest, AnEmptyRollbackChangesNoAnswer) {
  struct Nodes {
    uint64_t doc, root, a, x2;
  };
  using Call = std::function<std::string(const Nodes&)>;
  auto with =
      [](int (*call)(uint64_t, const uint64_t*, int, const uint64_t*, int),
         bool keep) {
        return [call, keep](const Nodes& n) {
          const uint64_t named[] = {n.x2};
          return std::to_string(keep ? call(n.root, nullptr, 0, named, 1)
                                     : call(n.root, named, 1, nullptr, 0));
        };
      };
  std::vector<std::pair<std::string, Call>> calls = {
      {"DeleteNodeChildren keeping it", with(DeleteNodeChildren, true)},
      {"DeleteNodeChildren naming it", with(DeleteNodeChildren, false)},
      {"DeleteNodeChildren naming a, keeping it",
       [](const Nodes& n) {
         const uint64_t a[] = {n.a};
         const uint64_t x2[] = {n.x2};
         return std::to_string(DeleteNodeChildren(n.root, a, 1, x2, 1));
       }},
      {"SetDocumentContentNode",
       [](const Nodes& n) {
         return std::to_string(SetDocumentContentNode(n.doc, n.x2));
       }},
      {"AddNodeChild of it",
       [](const Nodes& n) {
         return std::to_string(AddNodeChild(n.a, n.x2, -1));
       }},
      {"AddChildContent under it",
       [](const Nodes& n) {
         const uint64_t made = AddChildContent(n.x2, "newtype", "k", -1);
         FreeHandle(made);
         return std::to_string(made != 0);
       }},
      {"ReparentNode",
       [](const Nodes& n) {
         return std::to_string(ReparentNode(n.x2, n.a, 0));
       }},
      {"RemoveNodeChild",
       [](const Nodes& n) {
         return std::to_string(RemoveNodeChild(n.root, n.x2));
       }},
      {"AdoptNodeChildren",
       [](const Nodes& n) {
         const uint64_t x2[] = {n.x2};
         return std::to_string(AdoptNodeChildren(n.a, x2, 1, 0));
       }},
      {"AddTagInstance",
       [](const Nodes& n) {
         const std::string list = "[" + std::to_string(n.x2) + "]";
         return std::to_string(AddTagInstance(n.doc, "t", list.c_str()));
       }},
      {"SetNodeContent",
       [](const Nodes& n) {
         return std::to_string(SetNodeContent(n.x2, "X"));
       }},
      {"TagNode",
       [](const Nodes& n) {
         return std::to_string(TagNode(n.x2, "t", nullptr));
       }},
  };
  for (auto& [name, read] : NodeReads()) {
    calls.emplace_back(name, [read](const Nodes& n) { return read(n.x2); });
  }
  enum Rollback { kNone, kBeforeTheDelete, kAfterIt };
  auto run = [](Rollback rollback, const Call& call) {
    Nodes n{};
    n.doc = CreateDocument(nullptr);
    n.root = GetDocumentContentNode(n.doc);
    n.a = AddChildContent(n.root, "line", "a", -1);
    const uint64_t x = AddChildContent(n.root, "line", "x", -1);
    n.x2 = GetNodeByNumericID(n.doc, GetNodeID(x));
    auto empty_rollback = [&] {
      EXPECT_EQ(BeginTransaction(n.doc), 1);
      EXPECT_EQ(RollbackTransaction(n.doc), 1);
    };
    if (rollback == kBeforeTheDelete) empty_rollback();
    EXPECT_EQ(DeleteContentNode(x), 1);
    if (rollback == kAfterIt) empty_rollback();
    EXPECT_NO_LAST_ERROR();
    std::string out = call(n);
    out += Error() + " " + Shown(n.doc);
    host::FreeAll({n.root, n.a, x, n.x2});
    CloseDocument(n.doc);
    return out;
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    const std::string want = run(kNone, call);
    EXPECT_EQ(run(kBeforeTheDelete, call), want);
    EXPECT_EQ(run(kAfterIt, call), want);
  }
}

// A handle that read its node inside a transaction which then wrote
// nothing answers after its end, whatever becomes of the node through other
// handles, as it does when that transaction commits: a rollback that undid
// nothing changes no answer, for every way a handle reads its node there.
TEST(NodeRollbackAnswersTest, AnEmptyRollbackAnswersAsACommit) {
  struct Nodes {
    uint64_t doc, root, block, prev, a, child;
    int a_id;
  };
  using Read = std::function<uint64_t(const Nodes&)>;
  // The second handle of an array (a's place in every list here), the
  // others freed.
  auto second = [](uint64_t* array, int count) {
    const std::vector<uint64_t> all = host::TakeArray(array, count);
    for (size_t i = 0; i < all.size(); ++i) {
      if (i != 1) FreeHandle(all[i]);
    }
    return all.size() > 1 ? all[1] : uint64_t{0};
  };
  const std::vector<std::pair<const char*, Read>> reads = {
      {"GetNodeByNumericID",
       [](const Nodes& n) { return GetNodeByNumericID(n.doc, n.a_id); }},
      {"GetNodeByUUID",
       [](const Nodes& n) {
         return GetNodeByUUID(n.doc, std::to_string(n.a_id).c_str());
       }},
      {"GetNodeChildren",
       [&](const Nodes& n) {
         int count = 0;
         uint64_t* children = GetNodeChildren(n.block, &count);
         return second(children, count);
       }},
      {"DocumentSelect",
       [&](const Nodes& n) {
         int count = 0;
         uint64_t* found = DocumentSelect(n.doc, "//line", nullptr, 0, &count);
         return second(found, count);
       }},
      {"GetNextNode",
       [](const Nodes& n) { return GetNextNode(n.prev, "line", 0, 1, 0); }},
      {"GetNodeParent", [](const Nodes& n) { return GetNodeParent(n.child); }},
      {"brought up to date after an earlier rollback",
       [](const Nodes& n) {
         const uint64_t h = GetNodeByNumericID(n.doc, n.a_id);
         EXPECT_EQ(CommitTransaction(n.doc), 1);
         EXPECT_EQ(BeginTransaction(n.doc), 1);
         EXPECT_EQ(SetNodeConfidence(h, 0.5), 1);
         EXPECT_EQ(RollbackTransaction(n.doc), 1);
         EXPECT_EQ(BeginTransaction(n.doc), 1);
         FreeString(GetNodeContent(h));
         return h;
       }},
  };
  using Change = std::function<void(const Nodes&, uint64_t other)>;
  const std::vector<std::pair<const char*, Change>> afterwards = {
      {"nothing", [](const Nodes&, uint64_t) {}},
      {"written", [](const Nodes&, uint64_t o) { SetNodeContent(o, "new"); }},
      {"retyped and written",
       [](const Nodes&, uint64_t o) {
         SetNodeType(o, "word");
         SetNodeIndex(o, 7);
         SetNodeConfidence(o, 0.25);
       }},
      {"moved", [](const Nodes& n, uint64_t o) { ReparentNode(o, n.root, 3); }},
      {"deleted", [](const Nodes&, uint64_t o) { DeleteContentNode(o); }},
      {"its parent deleted",
       [](const Nodes& n, uint64_t) {
         const uint64_t p = GetNodeByNumericID(n.doc, GetNodeID(n.block));
         DeleteContentNode(p);
         FreeHandle(p);
       }},
  };
  auto answers = [](const Read& read, const Change& change, bool commit) {
    Nodes n{};
    n.doc = CreateDocument(nullptr);
    n.root = GetDocumentContentNode(n.doc);
    n.block = AddChildContent(n.root, "block", "b", -1);
    n.prev = AddChildContent(n.block, "line", "p", -1);
    n.a = AddChildContent(n.block, "line", "a", -1);
    n.child = AddChildContent(n.a, "word", "w", -1);
    n.a_id = GetNodeID(n.a);
    EXPECT_EQ(BeginTransaction(n.doc), 1);
    const uint64_t h = read(n);
    EXPECT_EQ(GetNodeID(h), n.a_id);
    EXPECT_EQ(commit ? CommitTransaction(n.doc) : RollbackTransaction(n.doc),
              1);
    const uint64_t other = GetNodeByNumericID(n.doc, n.a_id);
    change(n, other);
    EXPECT_NO_LAST_ERROR();
    ClearError();
    std::string out;
    for (const auto& [name, node_read] : NodeReads()) {
      out += std::string(name) + ": " + node_read(h) + Error() + "\n";
    }
    host::FreeAll({n.root, n.block, n.prev, n.a, n.child, h, other});
    ClearError();
    CloseDocument(n.doc);
    return out;
  };
  for (const auto& [read_name, read] : reads) {
    for (const auto& [change_name, change] : afterwards) {
      SCOPED_TRACE(std::string(read_name) + ", then " + change_name);
      EXPECT_EQ(answers(read, change, false), answers(read, change, true));
    }
  }
}

// What SetNodeType and SetNodeIndex changed on a handle and no write has
// stored yet was never stored, so a rollback keeps it, whatever it undid of
// the node through other handles: the handle keeps answering it and its
// next write stores it. A rollback that took away a type created inside it
// takes the change to that type with it, and only that change: the handle
// answers the type it set before, inside the transaction or before it.
TEST(NodeRollbackAnswersTest, UnwrittenFieldsOutliveARollback) {
  struct Case {
    const char* name;
    // Runs inside the transaction: `a` the handle with the changes, `a2`
    // another handle of its node, `b` another node.
    std::function<void(uint64_t a, uint64_t a2, uint64_t b)> during;
    const char* want;  // type|index|content, read back after the write
  };
  const Case cases[] = {
      {"nothing", [](uint64_t, uint64_t, uint64_t) {}, "word|5|z"},
      {"another node written",
       [](uint64_t, uint64_t, uint64_t b) { SetNodeContent(b, "b2"); },
       "word|5|z"},
      {"its content written through another handle",
       [](uint64_t, uint64_t a2, uint64_t) { SetNodeContent(a2, "a2"); },
       "word|5|z"},
      {"its index changed again",
       [](uint64_t a, uint64_t, uint64_t) { SetNodeIndex(a, 6); }, "word|6|z"},
      {"a type created for it",
       [](uint64_t a, uint64_t, uint64_t) { SetNodeType(a, "fresh"); },
       "word|5|z"},
      {"its index changed again and a type created for it",
       [](uint64_t a, uint64_t, uint64_t) {
         SetNodeIndex(a, 6);
         SetNodeType(a, "fresh");
       },
       "word|6|z"},
      {"two types created for it",
       [](uint64_t a, uint64_t, uint64_t) {
         SetNodeType(a, "fresh");
         SetNodeType(a, "fresher");
       },
       "word|5|z"},
      {"a type it had, then one created for it",
       [](uint64_t a, uint64_t, uint64_t) {
         SetNodeType(a, "root");
         SetNodeType(a, "fresh");
       },
       "root|5|z"},
      {"a type created for it, then one it had",
       [](uint64_t a, uint64_t, uint64_t) {
         SetNodeType(a, "fresh");
         SetNodeType(a, "root");
       },
       "root|5|z"},
  };
  auto fields = [](uint64_t n) {
    return Take(GetNodeType(n)) + "|" + std::to_string(GetNodeIndex(n)) + "|" +
           Take(GetNodeContent(n));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t doc = CreateDocument(nullptr);
    const uint64_t root = GetDocumentContentNode(doc);
    const uint64_t a = AddChildContent(root, "line", "a", -1);
    const uint64_t b = AddChildContent(root, "line", "b", -1);
    const uint64_t a2 = GetNodeByNumericID(doc, GetNodeID(a));
    ASSERT_EQ(SetNodeIndex(a, 5), 1);
    ASSERT_EQ(SetNodeType(a, "word"), 1);

    ASSERT_EQ(BeginTransaction(doc), 1);
    c.during(a, a2, b);
    ASSERT_EQ(RollbackTransaction(doc), 1);
    const std::string want = c.want;
    EXPECT_EQ(fields(a), want.substr(0, want.rfind('|')) + "|a");
    EXPECT_EQ(fields(a2), "line|0|a");  // as stored

    ASSERT_EQ(SetNodeContent(a, "z"), 1) << host::Last().message;
    const uint64_t stored = GetNodeByNumericID(doc, GetNodeID(a));
    EXPECT_EQ(fields(stored), want);
    EXPECT_THAT(Take(GetNodeTypesWithCounts(doc)),
                ::testing::Not(::testing::HasSubstr("fresh")));
    EXPECT_NO_LAST_ERROR();
    host::FreeAll({root, a, b, a2, stored});
    CloseDocument(doc);
  }
}

// The types a handle keeps across a rollback meet the marks of the
// transactions that created nodes: a node created in an earlier, committed
// transaction keeps its type set before the rolled-back one, and a node
// created in the rolled-back one is gone, whatever types it was given there,
// in either order of the two handles' changes.
TEST(NodeRollbackAnswersTest, KeptTypesBesideTransactionMarks) {
  for (const bool older_first : {true, false}) {
    SCOPED_TRACE(older_first ? "the older node changed first"
                             : "the new node changed first");
    const uint64_t doc = CreateDocument(nullptr);
    const uint64_t root = GetDocumentContentNode(doc);
    ASSERT_EQ(BeginTransaction(doc), 1);
    const uint64_t a = AddChildContent(root, "line", "a", -1);
    ASSERT_EQ(CommitTransaction(doc), 1);
    ASSERT_EQ(SetNodeType(a, "root"), 1);  // pending, a type stored before

    ASSERT_EQ(BeginTransaction(doc), 1);
    const uint64_t b = AddChildContent(root, "line", "b", -1);
    auto change_a = [&] { EXPECT_EQ(SetNodeType(a, "fresh"), 1); };
    auto change_b = [&] {
      EXPECT_EQ(SetNodeType(b, "word"), 1);
      EXPECT_EQ(SetNodeType(b, "fresher"), 1);
    };
    if (older_first) {
      change_a();
      change_b();
    } else {
      change_b();
      change_a();
    }
    ASSERT_EQ(RollbackTransaction(doc), 1);

    EXPECT_EQ(Take(GetNodeType(a)), "root");
    ASSERT_EQ(SetNodeContent(a, "z"), 1) << host::Last().message;
    const uint64_t stored = GetNodeByNumericID(doc, GetNodeID(a));
    EXPECT_EQ(Take(GetNodeType(stored)), "root");
    ClearError();
    const std::string b_type = Take(GetNodeType(b));
    EXPECT_EQ(b_type + Error(), "<null> !100 invalid node handle");
    host::FreeAll({root, a, b, stored});
    CloseDocument(doc);
  }
}

// A node created in a rolled-back transaction is gone: every call through
// its handles answers as through an unknown handle, before its document is
// closed and after.
TEST(NodeRollbackAnswersTest, GoneNodesAnswerAsUnknownHandles) {
  const uint64_t doc = CreateDocument(nullptr);
  const uint64_t root = GetDocumentContentNode(doc);
  ASSERT_EQ(BeginTransaction(doc), 1);
  const Made gone = MakeNodes(doc, root);
  ASSERT_EQ(RollbackTransaction(doc), 1);
  // Handles of nodes deleted through them, as DeleteContentNode leaves its
  // own: unknown.
  const Made unknown = MakeNodes(doc, root);
  for (const auto& [gone_node, unknown_node] : Pairs(gone, unknown)) {
    FreeHandle(unknown_node);
  }

  ExpectReadsAlike(gone, unknown);
  auto writes_alike = [&] {
    for (const auto& [gone_node, unknown_node] : Pairs(gone, unknown)) {
      std::string want = std::to_string(SetNodeContent(unknown_node, "X"));
      want += Error();
      std::string got = std::to_string(SetNodeContent(gone_node, "X"));
      got += Error();
      EXPECT_EQ(got, want);
    }
  };
  writes_alike();
  EXPECT_EQ(CloseDocument(doc), 0);
  ExpectReadsAlike(gone, unknown);
  writes_alike();
  FreeMade(gone);
  FreeHandle(root);
}

// Closing a document rolls its transaction back: a handle that wrote its
// node in it can read nothing again, and answers as a freed handle, never
// the text the close took away.
TEST(NodeRollbackAnswersTest, ACloseRollsBackWhatHandlesWrote) {
  const uint64_t doc = CreateDocument(nullptr);
  const uint64_t root = GetDocumentContentNode(doc);
  const uint64_t a = AddChildContent(root, "line", "a", -1);
  const uint64_t untouched = GetNodeByNumericID(doc, GetNodeID(a));
  ASSERT_EQ(BeginTransaction(doc), 1);
  ASSERT_EQ(SetNodeContent(a, "draft"), 1);
  ASSERT_EQ(CloseDocument(doc), 0);
  EXPECT_EQ(GetNodeContent(a), nullptr);
  EXPECT_EQ(Error(), " !100 invalid node handle");
  // Read before the transaction: answers as any node of a closed document.
  EXPECT_EQ(Take(GetNodeContent(untouched)), "a");
  EXPECT_NO_LAST_ERROR();
  host::FreeAll({root, a, untouched});
}

}  // namespace
