// The content tree stays a tree whatever the host's handles say: no write
// stores a node under a row that does not exist, under itself or under one
// of its descendants, and a refused write stores nothing. Checked through
// stale handles (nodes rolled back or deleted), unstored and virtual nodes
// and placeholders, and by a seeded random run of edits.
#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "host.h"
#include "saved_document.h"

namespace {

using host::Take;
using host::TakeArray;

// Whether a call made a node; its handle is freed.
bool Made(uint64_t node) {
  FreeHandle(node);
  return node != 0;
}

// The number of nodes stored in the document, from the per-type counts.
int64_t StoredNodes(uint64_t doc) {
  const std::string json = Take(GetNodeTypesWithCounts(doc));
  int64_t total = 0;
  const std::string key = "\"count\":";
  for (size_t at = json.find(key); at != std::string::npos;
       at = json.find(key, at + 1)) {
    total += std::stoll(json.substr(at + key.size()));
  }
  return total;
}

// One line per node reached from the document's root, in pre-order:
// "<id> <parent id> <index> <content>". A node met twice (a loop, or two
// parents) ends the walk with a line "again <id>".
std::vector<std::string> Walk(uint64_t doc) {
  std::vector<std::string> lines;
  // The root as stored, not the document's own root object.
  const uint64_t held = GetDocumentContentNode(doc);
  const uint64_t root = GetNodeByNumericID(doc, GetNodeID(held));
  FreeHandle(held);
  if (root == 0) return lines;
  std::set<int> seen;
  struct Frame {
    uint64_t node;
    int parent;
  };
  std::vector<Frame> stack{{root, 0}};
  while (!stack.empty()) {
    const Frame top = stack.back();
    stack.pop_back();
    const int id = GetNodeID(top.node);
    if (!seen.insert(id).second) {
      lines.push_back("again " + std::to_string(id));
      FreeHandle(top.node);
      for (const Frame& f : stack) FreeHandle(f.node);
      return lines;
    }
    lines.push_back(std::to_string(id) + " " + std::to_string(top.parent) +
                    " " + std::to_string(GetNodeIndex(top.node)) + " " +
                    Take(GetNodeContent(top.node)));
    int n = 0;
    std::vector<uint64_t> children =
        TakeArray(GetNodeChildren(top.node, &n), n);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      stack.push_back({*it, id});
    }
    FreeHandle(top.node);
  }
  return lines;
}

class TreeIntegrityTest : public host::DocumentTest {
 protected:
  // Every stored node is reached from the root, each once.
  void ExpectWholeTree() {
    const std::vector<std::string> walked = Walk(doc_);
    ASSERT_FALSE(walked.empty());
    EXPECT_EQ(walked.back().rfind("again", 0), std::string::npos)
        << walked.back();
    EXPECT_EQ(static_cast<int64_t>(walked.size()), StoredNodes(doc_));
  }

  // Saves, closes and opens the document again (doc_ and root_ follow), and
  // checks the tree there; the walk of the reopened document.
  std::vector<std::string> ReopenAndCheck() {
    FreeHandle(root_);
    doc_ = host::SaveCloseReopen(doc_, dir_.File("doc.mrvx"));
    root_ = GetDocumentContentNode(doc_);
    EXPECT_NE(root_, 0u) << host::Last().message;
    ExpectWholeTree();
    return Walk(doc_);
  }

  // A node rolled back after it was added under the root, under an id the
  // next new node takes: its handle answers as an unknown one.
  uint64_t RolledBackChild() {
    EXPECT_EQ(BeginTransaction(doc_), 1);
    const uint64_t gone = Child(root_, "page", "gone", 0);
    EXPECT_EQ(RollbackTransaction(doc_), 1);
    return gone;
  }

  host::ScratchDir dir_;
};

TEST_F(TreeIntegrityTest, ChildOfARolledBackNodeIsRefused) {
  // As a host met it: the new child took the rolled-back node's id and was
  // stored as its own parent.
  const uint64_t gone = RolledBackChild();
  EXPECT_EQ(AddChildContent(gone, "line", "k", 0), 0u);
  EXPECT_LAST_ERROR(100, "invalid node handle");
  EXPECT_EQ(GetNodeByNumericID(doc_, 2), 0u);
  EXPECT_EQ(StoredNodes(doc_), 1);
  ReopenAndCheck();
}

// Every writer that takes a parent refuses one whose row is gone, and
// stores nothing.
TEST_F(TreeIntegrityTest, EveryWriterRefusesAParentThatIsNotStored) {
  const uint64_t moved = Child(root_, "para", "moved");
  const uint64_t loose = Own(CreateContentNode(doc_, "para", "loose", -1));
  const uint64_t deleted = Child(root_, "page", "deleted");
  const int deleted_id = GetNodeID(deleted);
  ASSERT_EQ(RemoveNodeChild(root_, deleted), 1);
  const uint64_t gone = RolledBackChild();
  const std::string removed =
      "parent node is not stored: node " + std::to_string(deleted_id);
  const auto before = Walk(doc_);
  const int64_t stored = StoredNodes(doc_);

  struct Case {
    const char* name;
    std::function<bool(uint64_t parent)> write;
    std::string prefix;
    // The answer for the rolled-back parent: as for an unknown handle.
    std::string unknown;
  };
  const uint64_t adopted[] = {moved};
  const std::vector<Case> cases = {
      {"AddChildContent at 0",
       [](uint64_t p) { return Made(AddChildContent(p, "l", "k", 0)); },
       "failed to add child content: ", "invalid node handle"},
      {"AddChildContent appended",
       [](uint64_t p) { return Made(AddChildContent(p, "l", "k", -1)); },
       "failed to add child content: ", "invalid node handle"},
      {"DocumentCreateNodeWithOptions at 0",
       [&](uint64_t p) {
         return Made(DocumentCreateNodeWithOptions(doc_, "l", "k", 0, p, 0));
       },
       "", "invalid parent node handle"},
      {"DocumentCreateNodeWithOptions appended",
       [&](uint64_t p) {
         return Made(DocumentCreateNodeWithOptions(doc_, "l", "k", 0, p, -1));
       },
       "", "invalid parent node handle"},
      {"AddNodeChild of a stored child",
       [&](uint64_t p) { return AddNodeChild(p, moved, 0) != 0; }, "",
       "invalid parent handle"},
      {"AddNodeChild of a root",
       [&](uint64_t p) { return AddNodeChild(p, loose, -1) != 0; }, "",
       "invalid parent handle"},
      {"ReparentNode",
       [&](uint64_t p) { return ReparentNode(moved, p, 0) != 0; }, "",
       "invalid new parent handle"},
      {"AdoptNodeChildren",
       [&](uint64_t p) { return AdoptNodeChildren(p, adopted, 1, 0) != 0; }, "",
       "invalid parent handle"},
      {"AdoptNodeChildren replacing",
       [&](uint64_t p) { return AdoptNodeChildren(p, adopted, 1, 1) != 0; }, "",
       "invalid parent handle"},
  };
  for (const Case& c : cases) {
    for (const auto& [parent, message] :
         {std::pair{gone, c.unknown}, std::pair{deleted, c.prefix + removed}}) {
      SCOPED_TRACE(c.name);
      EXPECT_FALSE(c.write(parent));
      EXPECT_LAST_ERROR(100, message);
      EXPECT_EQ(Walk(doc_), before);
      EXPECT_EQ(StoredNodes(doc_), stored);
    }
  }
  ASSERT_EQ(AddNodeChild(root_, loose, -1), 1);
  ReopenAndCheck();
}

// A node not stored yet (virtual, or the placeholder standing in for a gap
// between children) is stored under its own parent when a child is added
// to it: that child must not be that parent or one of its ancestors.
TEST_F(TreeIntegrityTest, NoCycleThroughANodeNotYetStored) {
  const uint64_t a = Child(root_, "para", "a", 0);
  const uint64_t b = Child(a, "line", "b", 0);
  Child(root_, "para", "c", 2);
  const auto new_under = [&](uint64_t parent) {
    return Own(DocumentCreateNodeWithOptions(doc_, "line", "v", 1, parent, -1));
  };
  const uint64_t gap = Own(GetNodeAtChildIndex(root_, 1));
  ASSERT_NE(gap, 0u);
  ASSERT_EQ(IsNodeVirtual(gap), 1);
  const auto before = Walk(doc_);
  const int64_t stored = StoredNodes(doc_);
  const std::string root_id = std::to_string(GetNodeID(root_));
  const std::string a_id = std::to_string(GetNodeID(a));
  const std::string b_id = std::to_string(GetNodeID(b));

  const uint64_t adopted_root[] = {root_};
  const std::vector<std::tuple<const char*, std::function<int()>, std::string>>
      cases = {
          {"the root under a virtual child of the root",
           [&] { return AddNodeChild(new_under(root_), root_, -1); },
           "node " + root_id + " under a new node under node " + root_id},
          {"the root under the placeholder of a gap",
           [&] { return AddNodeChild(gap, root_, 0); },
           "node " + root_id + " under a new node under node " + root_id},
          {"a node under a virtual child of its own",
           [&] { return AddNodeChild(new_under(a), a, -1); },
           "node " + a_id + " under a new node under node " + a_id},
          {"a node under a virtual grandchild",
           [&] { return AddNodeChild(new_under(b), a, 0); },
           "node " + a_id + " under a new node under node " + b_id},
          {"the root under a virtual grandchild",
           [&] { return AddNodeChild(new_under(b), root_, -1); },
           "node " + root_id + " under a new node under node " + b_id},
          {"the root adopted by the placeholder",
           [&] { return AdoptNodeChildren(gap, adopted_root, 1, 0); },
           "parent node is not stored: node 0"},
          {"the root moved under the placeholder",
           [&] { return ReparentNode(root_, gap, -1); },
           "parent node is not stored: node 0"},
      };
  for (const auto& [name, write, detail] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(write(), 0);
    const std::string expected =
        detail.rfind("parent", 0) == 0
            ? detail
            : "cannot move a node under itself or its own descendant: " +
                  detail;
    EXPECT_LAST_ERROR(100, expected);
    EXPECT_EQ(Walk(doc_), before);
    EXPECT_EQ(StoredNodes(doc_), stored);
  }
  EXPECT_EQ(GetNodeID(gap), 0);

  // Placing another node there stores the placeholder in the gap first.
  const uint64_t loose = Own(CreateContentNode(doc_, "line", "loose", -1));
  EXPECT_EQ(AddNodeChild(gap, loose, -1), 1) << host::Last().message;
  EXPECT_NE(GetNodeID(gap), 0);
  EXPECT_EQ(host::ChildTexts(root_),
            (std::vector<std::string>{"a:0", ":1", "c:2"}));
  EXPECT_EQ(host::ChildTexts(gap), (std::vector<std::string>{"loose:0"}));
  ReopenAndCheck();
}

// AdoptNodeChildren makes the nodes the parent's children whatever their
// handles say about their parents, and removes the others only then.
TEST_F(TreeIntegrityTest, AdoptedNodesEndUnderTheParent) {
  const uint64_t a = Child(root_, "para", "a");
  const uint64_t b = Child(a, "line", "b");
  const uint64_t c = Child(root_, "para", "c");
  // A second handle of b, made while b was under a; b then moves away.
  const uint64_t old_b = Own(GetNodeChild(a, 0));
  ASSERT_EQ(AddNodeChild(c, b, -1), 1);
  const uint64_t nodes[] = {old_b, c};
  EXPECT_EQ(AdoptNodeChildren(root_, nodes, 2, 0), 1) << host::Last().message;
  EXPECT_EQ(host::ChildTexts(root_),
            (std::vector<std::string>{"a:0", "b:0", "c:1"}));
  EXPECT_EQ(host::ChildTexts(c), std::vector<std::string>{});

  // Taken from inside a child that is replaced: it stays, that child goes.
  const uint64_t d = Child(a, "line", "d");
  const uint64_t taken[] = {d};
  EXPECT_EQ(AdoptNodeChildren(root_, taken, 1, 1), 1) << host::Last().message;
  EXPECT_EQ(host::ChildTexts(root_), (std::vector<std::string>{"d:0"}));
  ReopenAndCheck();
}

// DocumentCreateNodeWithOptions places a node by the rules of
// AddChildContent, and a refusal of either stores nothing.
TEST_F(TreeIntegrityTest, CreatingWithAParentKeepsTheIndexRules) {
  using Writer = std::function<uint64_t(uint64_t parent, int index)>;
  const std::vector<std::pair<const char*, Writer>> writers = {
      {"AddChildContent",
       [](uint64_t p, int i) { return AddChildContent(p, "t", "x", i); }},
      {"DocumentCreateNodeWithOptions",
       [&](uint64_t p, int i) {
         return DocumentCreateNodeWithOptions(doc_, "t", "x", 0, p, i);
       }},
  };
  // Each step on a parent that holds, after the first, one child at INT_MAX.
  const std::vector<std::pair<int, bool>> steps = {
      {INT_MAX, true}, {-1, false}, {0, false}, {INT_MAX, false}};
  for (const auto& [name, write] : writers) {
    SCOPED_TRACE(name);
    const uint64_t parent = Child(root_, "page", "p");
    for (const auto& [index, accepted] : steps) {
      SCOPED_TRACE(index);
      const int64_t stored = StoredNodes(doc_);
      const uint64_t made = write(parent, index);
      if (accepted) {
        ASSERT_NE(made, 0u) << host::Last().message;
        EXPECT_EQ(GetNodeIndex(made), INT_MAX);
        FreeHandle(made);
        EXPECT_EQ(StoredNodes(doc_), stored + 1);
      } else {
        EXPECT_EQ(made, 0u);
        const std::string message = host::Last().message;
        EXPECT_NE(message.find("child index out of range"), std::string::npos)
            << message;
        ClearError();
        EXPECT_EQ(StoredNodes(doc_), stored);
      }
      EXPECT_EQ(host::ChildTexts(parent),
                (std::vector<std::string>{"x:" + std::to_string(INT_MAX)}));
    }
  }
  ReopenAndCheck();
}

// A seeded run of edits through stale, deleted, unstored and placeholder
// handles, with transactions rolled back and committed: every refusal
// leaves the stored tree as it was, and the stored nodes stay one tree
// under the root, also after saving and opening again.
TEST_F(TreeIntegrityTest, RandomEditsKeepOneTree) {
  constexpr uint32_t kSeed = 20240611;
  constexpr int kSteps = 2000;
  constexpr int kCheckEvery = 250;
  std::mt19937 rng(kSeed);
  auto pick = [&](int n) {
    return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(rng));
  };
  std::vector<uint64_t> nodes{GetDocumentContentNode(doc_)};
  auto any_node = [&] { return nodes[pick(static_cast<int>(nodes.size()))]; };
  auto index = [&] {
    const int r = pick(10);
    return r < 4 ? -1 : r < 9 ? pick(4) : INT_MAX;
  };
  auto keep = [&](uint64_t h) {
    if (h != 0) nodes.push_back(h);
    return h != 0;
  };
  bool in_transaction = false;
  int refused = 0;
  for (int step = 0; step < kSteps; ++step) {
    SCOPED_TRACE("seed " + std::to_string(kSeed) + " step " +
                 std::to_string(step));
    const bool small = StoredNodes(doc_) < 60;
    const std::vector<std::string> before = Walk(doc_);
    const int64_t stored = StoredNodes(doc_);
    const std::string text = std::to_string(step);
    bool ok = true;
    const int op = pick(small ? 9 : 7);
    switch (op) {
      case 0: {
        const uint64_t h = any_node();
        const uint64_t a = any_node();
        ok = AddNodeChild(h, a, index()) == 1;
        break;
      }
      case 1:
        ok = ReparentNode(any_node(), any_node(), index()) == 1;
        break;
      case 2: {
        const uint64_t list[] = {any_node(), any_node()};
        ok =
            AdoptNodeChildren(any_node(), list, 1 + pick(2), pick(4) == 0) == 1;
        break;
      }
      case 3: {
        const uint64_t parent = any_node();
        const uint64_t child = GetNodeChild(parent, pick(3));
        if (child != 0 && pick(2) == 0) {
          ok = RemoveNodeChild(parent, child) == 1;
          FreeHandle(child);
        } else {
          keep(child);
        }
        break;
      }
      case 4:
        if (!in_transaction) {
          in_transaction = BeginTransaction(doc_) == 1;
        } else {
          in_transaction = false;
          ok = (pick(2) == 0 ? RollbackTransaction(doc_)
                             : CommitTransaction(doc_)) == 1;
        }
        break;
      case 5:
        keep(GetNodeAtChildIndex(any_node(), pick(4)));
        break;
      case 6:
        ok = keep(DocumentCreateNodeWithOptions(doc_, "v", text.c_str(), 1,
                                                any_node(), index()));
        break;
      case 7:
        ok = keep(AddChildContent(any_node(), "n", text.c_str(), index()));
        break;
      case 8:
        ok = keep(DocumentCreateNodeWithOptions(doc_, "n", text.c_str(), 0,
                                                any_node(), index()));
        break;
    }
    if (!ok) {
      ++refused;
      SCOPED_TRACE("op " + std::to_string(op) + ": " + host::Last().message);
      ClearError();
      ASSERT_EQ(Walk(doc_), before);
      ASSERT_EQ(StoredNodes(doc_), stored);
    }
    if (step % kCheckEvery == kCheckEvery - 1) {
      if (in_transaction) {
        ASSERT_EQ(CommitTransaction(doc_), 1);
        in_transaction = false;
      }
      ASSERT_NO_FATAL_FAILURE(ExpectWholeTree());
      const std::vector<std::string> saved = Walk(doc_);
      // The handles of the closed document are given up; the run goes on
      // with new handles of the reopened one.
      host::FreeAll(nodes);
      ASSERT_EQ(ReopenAndCheck(), saved);
      nodes = {GetDocumentContentNode(doc_)};
      for (int i = 0; i < 40; ++i) keep(GetNodeChild(any_node(), pick(3)));
    }
  }
  host::FreeAll(nodes);
  // The run met refusals of many kinds; a run that was refused nothing
  // would prove little.
  EXPECT_GT(refused, kSteps / 10);
}

}  // namespace
