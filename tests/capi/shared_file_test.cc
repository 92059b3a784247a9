// Two documents opened in place on one file are two connections to it, as two
// processes would be: tree changes from both, made at the same time, never
// interleave, and one that meets the other's transaction waits for it. The
// ConcurrencyTest suites also run under ThreadSanitizer (scripts/test).
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host.h"
#include "shared_file_fixture.h"

namespace {

using host::SharedFile;
using host::TakeArray;

// A journal mode, and how many calls each thread makes in it: a file with a
// rollback journal syncs at every commit, so it gets fewer.
struct Mode {
  const char* journal;
  int appends;
  int inserts;
  int pairs;
  int read_rounds = 0;
};

void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.journal; }

class SharedFileConcurrencyTest : public SharedFile,
                                  public ::testing::WithParamInterface<Mode> {
 protected:
  void SetUp() override { OpenTwice(GetParam().journal); }
};

// Each connection appends children under the root: every child gets an
// index of its own, and together they are 0 to the number of children - 1.
TEST_P(SharedFileConcurrencyTest, AppendUnderOneRoot) {
  const int each = GetParam().appends;
  EXPECT_EQ(AddOnBothDocuments(each, -1), std::vector<std::string>());
  EXPECT_EQ(StoredChildIndexes(), Sequence(2 * each));
}

// Each connection inserts children at index 0, raising the indexes of all
// the others: no raise is lost and no index is taken twice.
TEST_P(SharedFileConcurrencyTest, InsertAtTheFront) {
  const int each = GetParam().inserts;
  EXPECT_EQ(AddOnBothDocuments(each, 0), std::vector<std::string>());
  EXPECT_EQ(StoredChildIndexes(), Sequence(2 * each));
}

// Two sibling nodes, each moved under the other by one connection at the
// same time: one move is made and the other refused as a move under the
// node's own descendant; neither fails for the other's lock.
TEST_P(SharedFileConcurrencyTest, MoveNodesUnderEachOther) {
  const int pairs = GetParam().pairs;
  // Thread 0 moves x under y, thread 1 y under x, each through its own
  // document's handles.
  std::vector<uint64_t> moves[2];
  for (int i = 0; i < pairs; ++i) {
    const uint64_t x = AddChildContent(roots_[0], "x", "", -1);
    const uint64_t y = AddChildContent(roots_[0], "y", "", -1);
    ASSERT_NE(x, 0u) << host::Last().message;
    ASSERT_NE(y, 0u) << host::Last().message;
    moves[0].insert(moves[0].end(), {x, y});
    for (uint64_t node : {y, x}) {
      moves[1].push_back(GetNodeByNumericID(docs_[1], GetNodeID(node)));
      ASSERT_NE(moves[1].back(), 0u) << host::Last().message;
    }
  }
  std::atomic<int> moved{0};
  const std::vector<std::string> failures =
      OnBothDocuments([&](int t, auto failed) {
        for (int i = 0; i < pairs; ++i) {
          if (ReparentNode(moves[t][2 * i], moves[t][2 * i + 1], -1) == 1) {
            ++moved;
          } else {
            failed();
          }
        }
      });
  EXPECT_EQ(moved.load(), pairs);
  EXPECT_EQ(failures.size(), static_cast<size_t>(pairs));
  for (const std::string& failure : failures) {
    EXPECT_NE(
        failure.find("cannot move a node under itself or its own descendant"),
        std::string::npos)
        << failure;
  }
  // One node of each pair is left under the root.
  EXPECT_EQ(StoredChildIndexes().size(), static_cast<size_t>(pairs));
  for (int t = 0; t < 2; ++t) host::FreeAll(moves[t]);
}

// An append that meets another connection's transaction waits for it, and
// then reads the index that transaction's child took.
TEST_P(SharedFileConcurrencyTest, AppendWaitsForAnotherConnectionsTransaction) {
  // The type is stored before: finding it is no write to wait on.
  const uint64_t zero = AddChildContent(roots_[1], "line", "zero", -1);
  ASSERT_NE(zero, 0u) << host::Last().message;
  FreeHandle(zero);
  ASSERT_EQ(BeginTransaction(docs_[0]), 1) << host::Last().message;
  const uint64_t first = AddChildContent(roots_[0], "line", "first", -1);
  ASSERT_NE(first, 0u) << host::Last().message;
  std::thread second([&] {
    const uint64_t child = AddChildContent(roots_[1], "line", "second", -1);
    EXPECT_NE(child, 0u) << host::Last().message;
    FreeHandle(child);
  });
  // Long enough for the other thread to be waiting on the file.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(CommitTransaction(docs_[0]), 1) << host::Last().message;
  second.join();
  FreeHandle(first);
  EXPECT_EQ(host::ChildTexts(roots_[0]),
            (std::vector<std::string>{"zero:0", "first:1", "second:2"}));
}

// The second document moves node "n" (with a child) from "old" to "new" and
// deletes "old"; the first then deletes "n" through its handle, which still
// names "old": "n" goes with its subtree from where the file holds it,
// whether or not the first document's tree was preloaded. A node that the
// second document deleted is refused as gone, and nothing changes.
TEST_P(SharedFileConcurrencyTest, DeleteANodeTheOtherConnectionMovedOrDeleted) {
  auto in_second = [&](uint64_t node) {
    const uint64_t found = GetNodeByNumericID(docs_[1], GetNodeID(node));
    EXPECT_NE(found, 0u) << host::Last().message;
    return found;
  };
  for (const bool preloaded : {false, true}) {
    SCOPED_TRACE(preloaded ? "preloaded" : "not preloaded");
    const uint64_t old_parent = AddChildContent(roots_[0], "p", "old", -1);
    const uint64_t new_parent = AddChildContent(roots_[0], "p", "new", -1);
    const uint64_t node = AddChildContent(old_parent, "n", "n", -1);
    const uint64_t below = AddChildContent(node, "l", "below", -1);
    const uint64_t gone = AddChildContent(new_parent, "n", "gone", -1);
    ASSERT_NE(gone, 0u) << host::Last().message;
    const int ids[] = {GetNodeID(node), GetNodeID(below)};
    if (preloaded) {
      ASSERT_EQ(PreloadForLabelling(docs_[0]), 0);
    }
    const uint64_t moved = in_second(node);
    const uint64_t to = in_second(new_parent);
    const uint64_t from = in_second(old_parent);
    ASSERT_EQ(ReparentNode(moved, to, -1), 1) << host::Last().message;
    ASSERT_EQ(DeleteContentNode(from), 1) << host::Last().message;
    ASSERT_EQ(DeleteContentNode(in_second(gone)), 1) << host::Last().message;

    EXPECT_EQ(DeleteContentNode(node), 1) << host::Last().message;
    EXPECT_EQ(host::NodeTree(in_second(new_parent)), "p:new");
    for (const int id : ids) {
      EXPECT_EQ(GetNodeByNumericID(docs_[1], id), 0u);
      EXPECT_EQ(GetNodeByNumericID(docs_[0], id), 0u);
    }
    EXPECT_EQ(GetNodeChildCount(old_parent), 0);

    const std::string tree = host::NodeTree(GetDocumentContentNode(docs_[1]));
    EXPECT_EQ(DeleteContentNode(gone), 0);
    EXPECT_LAST_ERROR(2, "failed to get parent node: node " +
                             std::to_string(GetNodeID(gone)) +
                             " no longer exists: sql: no rows in result set");
    EXPECT_EQ(host::NodeTree(GetDocumentContentNode(docs_[1])), tree);
    ASSERT_EQ(ClearLabellingCache(docs_[0]), 0);
    host::FreeAll({old_parent, new_parent, below, gone, moved, to});
  }
}

INSTANTIATE_TEST_SUITE_P(JournalModes, SharedFileConcurrencyTest,
                         ::testing::Values(Mode{"wal", 1000, 30, 100},
                                           Mode{"delete", 40, 20, 15}),
                         [](const auto& info) {
                           return std::string(info.param.journal);
                         });

// A subtree moved back and forth between two branches by one connection
// while the other reads the tree: each read of several statements answers
// as the file stood before a move or after it, never a mix of both.
class SharedFileReadConcurrencyTest : public SharedFileConcurrencyTest {
 protected:
  // Under the root: branches "a" and "b", each with a child of its own; the
  // subtree "s" (s > m > l1 ... l20) placed under "a": walks through it take
  // long enough for moves to come between their statements. "s" has two
  // text parts (as files of the older layout have).
  void SetUp() override {
    SharedFileConcurrencyTest::SetUp();
    if (HasFatalFailure()) return;
    const uint64_t a = AddChildContent(roots_[0], "page", "a", -1);
    const uint64_t b = AddChildContent(roots_[0], "page", "b", -1);
    FreeHandle(AddChildContent(a, "line", "a1", -1));
    FreeHandle(AddChildContent(b, "line", "b1", -1));
    const uint64_t s = AddChildContent(a, "line", "s", -1);
    ASSERT_EQ(SetNodeContentParts(s, R"(["s", "+"])"), 1)
        << host::Last().message;
    const uint64_t m = AddChildContent(s, "line", "m", -1);
    const uint64_t l1 = AddChildContent(m, "word", "l1", -1);
    ASSERT_NE(l1, 0u) << host::Last().message;
    for (int i = 2; i <= 20; ++i) {
      const std::string text = "l" + std::to_string(i);
      FreeHandle(AddChildContent(m, "word", text.c_str(), -1));
    }
    branches_[0] = a;
    branches_[1] = b;
    moved_ = s;
    for (uint64_t node : {s, l1, a}) {
      readers_.push_back(GetNodeByNumericID(docs_[1], GetNodeID(node)));
      ASSERT_NE(readers_.back(), 0u) << host::Last().message;
    }
    FreeHandle(m);
    FreeHandle(l1);
  }
  void TearDown() override {
    host::FreeAll({branches_[0], branches_[1], moved_});
    host::FreeAll(readers_);
    SharedFileConcurrencyTest::TearDown();
  }

  // Moves the subtree under branch `to` (0 or 1) through the first document.
  bool MoveTo(int to) { return AddNodeChild(branches_[to], moved_, -1) == 1; }

  // "type:content" of each node, the handles freed; "<failed: ...>" when
  // the call failed.
  static std::string Nodes(uint64_t* array, const int& count) {
    if (array == nullptr) return "<failed: " + host::Last().message + ">";
    std::string out;
    for (uint64_t node : TakeArray(array, count)) {
      out += host::Take(GetNodeType(node)) + ":" +
             host::Take(GetNodeContent(node)) + " ";
      FreeHandle(node);
    }
    return out;
  }
  static std::string Text(char* text) {
    if (text == nullptr) return "<failed: " + host::Last().message + ">";
    return host::Take(text);
  }

  uint64_t branches_[2] = {0, 0};
  uint64_t moved_ = 0;
  // The subtree's top, a leaf of it and branch "a", through the second
  // document.
  std::vector<uint64_t> readers_;
};

TEST_P(SharedFileReadConcurrencyTest, TreeReadsSeeOneStateOfTheFile) {
  const uint64_t root = roots_[1];
  const uint64_t top = readers_[0];
  const uint64_t leaf = readers_[1];
  const uint64_t branch_a = readers_[2];
  struct Read {
    const char* name;
    std::function<std::string()> read;
  };
  int n = 0;
  const std::vector<Read> reads = {
      {"descendants", [&] { return Nodes(GetNodeDescendants(root, &n), n); }},
      {"children", [&] { return Nodes(GetNodeChildren(branch_a, &n), n); }},
      {"all content", [&] { return Text(GetNodeAllContent(root, "|", 0)); }},
      {"ancestors", [&] { return Nodes(GetNodeAncestors(leaf, &n), n); }},
      {"path", [&] { return Nodes(GetNodePath(leaf, &n), n); }},
      {"siblings", [&] { return Nodes(GetNodeSiblings(top, &n), n); }},
      {"node dictionary", [&] { return Text(NodeToDict(root)); }},
      {"pages", [&] { return Text(GetPrettyPages(docs_[1])); }},
      {"selection",
       [&] {
         return Nodes(DocumentSelect(docs_[1], "*/*", nullptr, 0, &n), n);
       }},
  };
  // Each read's answer with the subtree under "a", then under "b".
  std::vector<std::string> under[2];
  for (int branch : {0, 1}) {
    if (branch == 1) {
      ASSERT_TRUE(MoveTo(1)) << host::Last().message;
    }
    for (const Read& read : reads) under[branch].push_back(read.read());
  }
  ASSERT_TRUE(MoveTo(0)) << host::Last().message;
  for (size_t i = 0; i < reads.size(); ++i) {
    ASSERT_NE(under[0][i], under[1][i]) << reads[i].name;
  }

  // The reads run GetParam().read_rounds times over; a move follows each
  // read that ends, so that it comes while the next one runs.
  std::atomic<int> reads_done{0};
  std::atomic<bool> reading{true};
  // The first few answers that were neither, and how many there were.
  std::vector<std::string> mixed;
  int mixed_count = 0;
  auto move_or_read = [&](int t, auto failed) {
    if (t == 0) {
      int seen = 0;
      for (int to = 1; reading; to = 1 - to) {
        while (reading && reads_done == seen) std::this_thread::yield();
        seen = reads_done;
        if (!MoveTo(to)) failed();
      }
      return;
    }
    for (int round = 0; round < GetParam().read_rounds; ++round) {
      for (size_t i = 0; i < reads.size(); ++i) {
        const std::string got = reads[i].read();
        ++reads_done;
        if (got != under[0][i] && got != under[1][i] && ++mixed_count <= 5) {
          mixed.push_back(std::string(reads[i].name) + ": " + got);
        }
      }
    }
    reading = false;
  };
  const std::vector<std::string> failures = OnBothDocuments(move_or_read);
  EXPECT_EQ(failures, std::vector<std::string>());
  EXPECT_EQ(mixed_count, 0);
  EXPECT_EQ(mixed, std::vector<std::string>());
}

// The document's own reads of several statements while the other
// connection commits changes: the statistics count every node type in one
// state of the file (one node changes its type at each commit, so the
// total stays), and the tag instances list the tags and their nodes in one
// state (each commit moves the one linked tag "t" from a branch to the
// other, so exactly one instance has a node).
TEST_P(SharedFileReadConcurrencyTest, DocumentReadsSeeOneStateOfTheFile) {
  const uint64_t branches[2] = {branches_[0], branches_[1]};
  ASSERT_EQ(TagNode(branches[0], "t", nullptr), 1) << host::Last().message;
  auto total_nodes = [&] {
    const std::string stats = Text(GetDocumentStatistics(docs_[1]));
    const size_t at = stats.find("\"totalNodes\":");
    if (at == std::string::npos) return stats;
    return stats.substr(at, stats.find_first_of(",}", at) - at);
  };
  // The instances' texts that are not empty, their handles freed.
  auto tagged = [&] {
    const std::string json = Text(GetTagInstances(docs_[1], "t"));
    std::string out;
    for (size_t at = json.find("\"nodeHandles\":["); at != std::string::npos;
         at = json.find("\"nodeHandles\":[", at + 1)) {
      const char* p = json.c_str() + at + 15;
      while (*p != ']') {
        char* end = nullptr;
        FreeHandle(std::strtoull(p, &end, 10));
        p = *end == ',' ? end + 1 : end;
      }
    }
    for (size_t at = json.find("\"value\":\""); at != std::string::npos;
         at = json.find("\"value\":\"", at + 1)) {
      const size_t start = at + 9;
      const std::string value = json.substr(start, json.find('"', start) - start);
      if (!value.empty()) out += "[" + value + "]";
    }
    return json.front() == '<' ? json : out;
  };
  const std::string total = total_nodes();
  // What the instances read with the tag on either branch.
  auto move_tag = [&](int from) {
    return BeginTransaction(docs_[0]) == 1 &&
           RemoveNodeTag(branches[from], "t") == 1 &&
           TagNode(branches[1 - from], "t", nullptr) == 1 &&
           CommitTransaction(docs_[0]) == 1;
  };
  std::string on[2];
  on[0] = tagged();
  ASSERT_TRUE(move_tag(0)) << host::Last().message;
  on[1] = tagged();
  ASSERT_TRUE(move_tag(1)) << host::Last().message;
  ASSERT_EQ(tagged(), on[0]);
  ASSERT_NE(on[0], on[1]);
  ASSERT_NE(on[1], "");

  // A commit follows each read that ends, so that it comes while the next
  // one runs.
  std::atomic<bool> writing{true};
  std::atomic<int> reads_done{0};
  std::vector<std::string> wrong;
  int wrong_count = 0;
  const std::vector<std::string> failures =
      OnBothDocuments([&](int t, auto failed) {
        if (t == 0) {
          for (int i = 0, seen = 0; i < 5 * GetParam().read_rounds; ++i) {
            while (reads_done == seen) std::this_thread::yield();
            seen = reads_done;
            if (SetNodeType(moved_, i % 2 == 0 ? "word" : "line") != 1 ||
                SetNodeVirtual(moved_, 0) != 1) {
              failed();
            }
            if (!move_tag(i % 2)) {
              failed();
              RollbackTransaction(docs_[0]);
            }
          }
          writing = false;
          return;
        }
        while (writing) {
          std::string got = total_nodes();
          if (got != total && ++wrong_count <= 5) wrong.push_back(got);
          got = tagged();
          if (got != on[0] && got != on[1] && ++wrong_count <= 5) {
            wrong.push_back(got);
          }
          ++reads_done;
        }
      });
  EXPECT_EQ(failures, std::vector<std::string>());
  EXPECT_EQ(wrong_count, 0);
  EXPECT_EQ(wrong, std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(JournalModes, SharedFileReadConcurrencyTest,
                         ::testing::Values(Mode{"wal", 0, 0, 0, 40},
                                           Mode{"delete", 0, 0, 0, 40}),
                         [](const auto& info) {
                           return std::string(info.param.journal);
                         });

// Not run under ThreadSanitizer: a test of the busy timeout waits it out.
class SharedFileTest : public SharedFile {
 protected:
  void SetUp() override { OpenTwice("delete"); }
};

// A tree change that finds the file busy for longer than the busy timeout
// fails and stores nothing; its handles stay as they were.
TEST_F(SharedFileTest, TreeChangeOnABusyFileFailsAfterTheTimeout) {
  const uint64_t page = AddChildContent(roots_[1], "page", "p", -1);
  ASSERT_NE(page, 0u) << host::Last().message;
  ASSERT_EQ(BeginTransaction(docs_[0]), 1) << host::Last().message;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(AddChildContent(page, "line", "refused", -1), 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_LAST_ERROR(100, "failed to add child content: database is locked");
  ASSERT_EQ(RollbackTransaction(docs_[0]), 1);
  EXPECT_EQ(host::ChildTexts(roots_[0]), std::vector<std::string>{"p:0"});
  EXPECT_EQ(host::ChildTexts(page), std::vector<std::string>());
  const uint64_t line = AddChildContent(page, "line", "kept", -1);
  EXPECT_NE(line, 0u) << host::Last().message;
  FreeHandle(line);
  EXPECT_EQ(host::ChildTexts(page), std::vector<std::string>{"kept:0"});
  FreeHandle(page);
}

}  // namespace
