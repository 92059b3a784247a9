// The thread contract as a host sees it: any thread may call any function
// with any handle. These tests also run under ThreadSanitizer (scripts/test),
// which reports any race they provoke.
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host.h"

namespace {

using host::Take;
using host::TakeArray;

constexpr int kThreads = 8;

// Starts `n` threads running `body(i)` together and waits for them.
template <typename Body>
void RunTogether(int n, Body body) {
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      body(i);
    });
  }
  go.store(true);
  for (auto& t : threads) t.join();
}

// Two root handles name one node object; writes through one and reads
// through the other never race.
TEST(ConcurrencyTest, TwoRootHandlesOfOneDocument) {
  const uint64_t doc = CreateDocument(nullptr);
  ASSERT_NE(doc, 0u);
  const uint64_t roots[2] = {GetDocumentContentNode(doc),
                             GetDocumentContentNode(doc)};
  ASSERT_NE(roots[0], 0u);
  ASSERT_NE(roots[1], 0u);
  std::atomic<int> bad{0};
  RunTogether(2, [&](int t) {
    for (int i = 0; i < 500; ++i) {
      if (t == 0) {
        if (SetNodeIndex(roots[0], i) != 1) ++bad;
        if (SetNodeContent(roots[0], std::to_string(i).c_str()) != 1) ++bad;
      } else {
        const int index = GetNodeIndex(roots[1]);
        if (index < -1 || index >= 500) ++bad;
        if (Take(GetNodeContent(roots[1])) == "<null>") ++bad;
        if (Take(GetNodeType(roots[1])) != "root") ++bad;
      }
    }
  });
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(GetNodeIndex(roots[1]), 499);
  EXPECT_EQ(Take(GetNodeContent(roots[1])), "499");
  for (uint64_t h : roots) FreeHandle(h);
  EXPECT_EQ(CloseDocument(doc), 0);
}

// Eight threads append under one parent handle: every child is stored, each
// with an index of its own.
TEST(ConcurrencyTest, EightThreadsAppendUnderOneParent) {
  const uint64_t doc = CreateDocument(nullptr);
  ASSERT_NE(doc, 0u);
  const uint64_t root = GetDocumentContentNode(doc);
  constexpr int kEach = 25;
  std::atomic<int> failed{0};
  RunTogether(kThreads, [&](int t) {
    for (int i = 0; i < kEach; ++i) {
      const std::string text = std::to_string(t) + ":" + std::to_string(i);
      const uint64_t child = AddChildContent(root, "line", text.c_str(), -1);
      if (child == 0) {
        ++failed;
        continue;
      }
      FreeHandle(child);
    }
  });
  EXPECT_EQ(failed.load(), 0);
  int count = 0;
  std::vector<uint64_t> children =
      TakeArray(GetNodeChildren(root, &count), count);
  ASSERT_EQ(children.size(), static_cast<size_t>(kThreads * kEach));
  std::set<int> indexes;
  std::set<std::string> texts;
  for (uint64_t child : children) {
    indexes.insert(GetNodeIndex(child));
    texts.insert(Take(GetNodeContent(child)));
  }
  EXPECT_EQ(indexes.size(), children.size()) << "duplicate sibling index";
  EXPECT_EQ(*indexes.begin(), 0);
  EXPECT_EQ(*indexes.rbegin(), kThreads * kEach - 1);
  EXPECT_EQ(texts.size(), children.size());
  host::FreeAll(children);
  FreeHandle(root);
  EXPECT_EQ(CloseDocument(doc), 0);
}

// A document of four "text" lines under its root, with handles of all.
struct FourLines {
  FourLines() {
    doc = CreateDocumentFromText("a\nb\nc\nd", "\n", 0);
    root = GetDocumentContentNode(doc);
    int count = 0;
    children = TakeArray(GetNodeChildren(root, &count), count);
  }
  uint64_t doc = 0;
  uint64_t root = 0;
  std::vector<uint64_t> children;
};

// Readers of nodes and of the document while another thread closes it: every
// call either answers or fails cleanly.
TEST(ConcurrencyTest, ReadersDuringClose) {
  for (int round = 0; round < 10; ++round) {
    const auto [doc, root, children] = FourLines();
    ASSERT_EQ(children.size(), 4u);
    std::atomic<int> bad{0};
    RunTogether(kThreads, [&](int t) {
      if (t == 0) {
        if (CloseDocument(doc) != 0) ++bad;
        return;
      }
      for (int i = 0; i < 50; ++i) {
        const uint64_t node = children[static_cast<size_t>(i) % 4];
        const std::string text = Take(GetNodeContent(node));
        if (text.size() != 1) ++bad;  // fields still read after close
        const int n = GetNodeChildCount(root);
        if (n != 4 && n != -1) ++bad;
        const int64_t lines = GetNodeCountByTypeName(doc, "text");
        if (lines != 4 && lines != -1) ++bad;
        ClearError();
      }
    });
    EXPECT_EQ(bad.load(), 0);
    host::FreeAll(children);
    FreeHandle(root);
  }
}

// Threads working on nodes while the document's handle and then their own
// node handles are freed: the document stays usable until the last node
// handle goes, and whichever thread frees that one closes it.
TEST(ConcurrencyTest, NodesOutliveAFreedDocumentHandle) {
  for (int round = 0; round < 10; ++round) {
    const auto [doc, root, children] = FourLines();
    ASSERT_EQ(children.size(), 4u);
    FreeHandle(root);
    std::atomic<int> bad{0};
    RunTogether(kThreads, [&](int t) {
      if (t == 0) {
        FreeHandle(doc);
        return;
      }
      if (t > 4) return;
      const uint64_t node = children[static_cast<size_t>(t - 1)];
      for (int i = 0; i < 20; ++i) {
        if (SetNodeConfidence(node, 0.5) != 1) ++bad;
        if (GetNodeChildCount(node) != 0) ++bad;
      }
      FreeHandle(node);
    });
    EXPECT_EQ(bad.load(), 0) << host::Last().message;
  }
}

// One thread makes the held root each of several nodes in turn (the root,
// a child read through it, the placeholder of a gap between children) while
// the others read those nodes through their handles: every read answers,
// none races with the change of root.
TEST(ConcurrencyTest, SettingTheRootWhileItsNodesAreRead) {
  const uint64_t doc = CreateDocument(nullptr);
  ASSERT_NE(doc, 0u);
  const uint64_t root = GetDocumentContentNode(doc);
  const uint64_t first = AddChildContent(root, "para", "first", 0);
  FreeHandle(AddChildContent(root, "para", "third", 2));
  const uint64_t child = GetNodeChild(root, 0);
  const uint64_t gap = GetNodeAtChildIndex(root, 1);
  ASSERT_NE(gap, 0u);
  const uint64_t nodes[] = {root, child, gap, first};
  std::atomic<int> bad{0};
  RunTogether(4, [&](int t) {
    for (int i = 0; i < 200; ++i) {
      if (t == 0) {
        if (SetDocumentContentNode(doc, nodes[i % 4]) != 1) ++bad;
        continue;
      }
      const uint64_t node = nodes[(i + t) % 4];
      if (Take(GetNodeType(node)) == "<null>") ++bad;
      if (Take(GetNodeContent(node)) == "<null>") ++bad;
      if (GetNodeIndex(node) < -1 || IsNodeVirtual(node) < 0) ++bad;
    }
  });
  EXPECT_EQ(bad.load(), 0) << host::Last().message;
  EXPECT_EQ(SetDocumentContentNode(doc, root), 1);
  EXPECT_EQ(Take(GetNodeType(gap)), "para");
  EXPECT_EQ(IsNodeVirtual(gap), 1);
  for (uint64_t h : nodes) FreeHandle(h);
  EXPECT_EQ(CloseDocument(doc), 0);
}

// Readers of node handles while another thread changes the nodes and adds
// some in transactions it rolls back: each read answers what was stored
// before or written in the transaction, and after the last rollback every
// handle reads what is stored.
TEST(ConcurrencyTest, ReadersAcrossRollbacks) {
  const uint64_t doc = CreateDocument(nullptr);
  ASSERT_NE(doc, 0u);
  const uint64_t root = GetDocumentContentNode(doc);
  const uint64_t node = AddChildContent(root, "para", "before", -1);
  const uint64_t other = GetNodeChild(root, 0);
  ASSERT_NE(other, 0u);
  std::atomic<uint64_t> made{0};
  std::atomic<int> bad{0};
  RunTogether(4, [&](int t) {
    for (int i = 0; i < 100; ++i) {
      if (t == 0) {
        if (BeginTransaction(doc) != 1) ++bad;
        if (SetNodeContent(node, "during") != 1) ++bad;
        const uint64_t child = AddChildContent(node, "line", "x", -1);
        FreeHandle(made.exchange(child));
        if (RollbackTransaction(doc) != 1) ++bad;
        continue;
      }
      const uint64_t h = t == 1 ? node : other;
      const std::string text = Take(GetNodeContent(h));
      if (text != "before" && text != "during") ++bad;
      if (GetNodeChildCount(h) < 0) ++bad;
      const uint64_t child = made.load();
      if (child != 0) FreeString(GetNodeContent(child));
    }
  });
  EXPECT_EQ(bad.load(), 0) << host::Last().message;
  for (const uint64_t h : {node, other}) {
    EXPECT_EQ(Take(GetNodeContent(h)), "before");
    EXPECT_EQ(GetNodeChildCount(h), 0);
  }
  EXPECT_EQ(SetNodeContent(made.load(), "x"), 0);
  for (const uint64_t h : {made.load(), other, node, root}) FreeHandle(h);
  EXPECT_EQ(CloseDocument(doc), 0);
}

// Page text is read while other threads add words with boxes and load and
// drop the labelling caches: every text read is whole, and the last one
// holds every word.
TEST(ConcurrencyTest, PageTextDuringWrites) {
  const uint64_t doc = CreateDocument(nullptr);
  ASSERT_NE(doc, 0u);
  const uint64_t root = GetDocumentContentNode(doc);
  const uint64_t page = AddChildContent(root, "page", "", -1);
  const uint64_t line = AddChildContent(page, "line", "", -1);
  ASSERT_NE(line, 0u);
  constexpr int kWords = 40;
  std::atomic<int> bad{0};
  RunTogether(3, [&](int t) {
    for (int i = 0; i < kWords; ++i) {
      if (t == 0) {
        const uint64_t word = AddChildContent(line, "word", "w", -1);
        const std::string box =
            "{\"x\":" + std::to_string(i * 10) + ",\"width\":5}";
        if (word == 0 || SetNodeBBox(word, box.c_str()) != 1) ++bad;
        FreeHandle(word);
      } else if (t == 1) {
        if (i % 2 == 0 ? PreloadForLabelling(doc) : ClearLabellingCache(doc))
          ++bad;
      } else {
        const std::string text = Take(GetPrettyPages(doc));
        if (text.rfind("--- Page 1 ---\n", 0) != 0 || text.back() != '\n')
          ++bad;
      }
    }
  });
  EXPECT_EQ(bad.load(), 0);
  const std::string text = Take(GetPrettyPage(doc, 0));
  size_t words = 0;
  for (char c : text) words += c == 'w' ? 1 : 0;
  EXPECT_EQ(words, static_cast<size_t>(kWords)) << text;
  for (uint64_t h : {line, page, root}) FreeHandle(h);
  EXPECT_EQ(CloseDocument(doc), 0);
}

// One thread moves a node (with a child of its own) back and forth between
// two parents through its handle while another deletes it through the same
// handle: each delete finds the node under the parent it has at that
// moment, so none fails, and the node goes with its subtree.
TEST(ConcurrencyTest, DeleteWhileAnotherThreadMovesTheNode) {
  const uint64_t doc = CreateDocument(nullptr);
  ASSERT_NE(doc, 0u);
  const uint64_t root = GetDocumentContentNode(doc);
  const uint64_t parents[] = {AddChildContent(root, "p", "1", -1),
                              AddChildContent(root, "p", "2", -1)};
  ASSERT_NE(parents[1], 0u) << host::Last().message;
  constexpr int kRounds = 200;
  std::vector<std::string> failures;
  for (int round = 0; round < kRounds && failures.size() < 5; ++round) {
    const uint64_t node = AddChildContent(parents[0], "n", "", -1);
    ASSERT_NE(node, 0u) << host::Last().message;
    FreeHandle(AddChildContent(node, "l", "below", -1));
    std::atomic<bool> deleted{false};
    std::atomic<int> tries{0};
    // Stops at the delete, or at the first move that meets the node deleted.
    std::thread mover([&] {
      for (int i = 1; !deleted.load(); ++i) {
        const int moved = ReparentNode(node, parents[i % 2], -1);
        ++tries;
        if (moved != 1) return;
      }
    });
    while (tries.load() == 0) std::this_thread::yield();
    if (DeleteContentNode(node) != 1) {
      failures.push_back(host::Last().message);
      FreeHandle(node);
    }
    deleted = true;
    mover.join();
  }
  EXPECT_EQ(failures, std::vector<std::string>());
  EXPECT_EQ(GetNodeCountByTypeName(doc, "n"), 0);
  EXPECT_EQ(GetNodeCountByTypeName(doc, "l"), 0);
  for (uint64_t h : {parents[0], parents[1], root}) FreeHandle(h);
  EXPECT_EQ(CloseDocument(doc), 0);
}

}  // namespace
