// Documents closed while in use, and node handles that outlive their
// document.
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host.h"
#include "saved_document.h"

namespace {

using host::Take;

TEST(ClosedDocumentTest, NodesOfAClosedDocumentFailCleanly) {
  const uint64_t doc = CreateDocument(nullptr);
  ASSERT_NE(doc, 0u);
  const uint64_t root =
      GetDocumentContentNode(doc);  // refers back to the document
  const uint64_t child = AddChildContent(root, "para", "text", -1);
  const uint64_t loose =
      CreateContentNode(doc, "para", "loose", -1);  // repositories only
  ASSERT_EQ(CloseDocument(doc), 0);

  // Fields held by the handle still read.
  EXPECT_EQ(Take(GetNodeType(root)), "root");
  EXPECT_EQ(Take(GetNodeContent(child)), "text");
  EXPECT_NO_LAST_ERROR();

  EXPECT_EQ(SetNodeConfidence(root, 0.5), 0);
  EXPECT_LAST_ERROR(100, "document is closed");
  EXPECT_EQ(GetNodeChildCount(root), -1);
  EXPECT_LAST_ERROR(100, "document is closed");
  EXPECT_EQ(AddChildContent(root, "para", "x", -1), 0u);
  EXPECT_LAST_ERROR_PREFIX(100, "failed to add child content: ");
  EXPECT_EQ(IsNodeLeaf(root), 0);
  EXPECT_NO_LAST_ERROR();

  // Nodes that carry only the repositories reach the closed database.
  for (uint64_t node : {child, loose}) {
    EXPECT_EQ(GetNodeChildCount(node), -1);
    EXPECT_LAST_ERROR_PREFIX(100, "sql: database is closed");
    EXPECT_EQ(SetNodeContent(node, "y"), 0);
    EXPECT_LAST_ERROR_PREFIX(100, "failed to persist content change: ");
    EXPECT_EQ(GetNextNode(node, nullptr, 0, 0, 0), 0u);
    EXPECT_LAST_ERROR_PREFIX(100, "sql: database is closed");
    int n = 3;
    EXPECT_EQ(GetNodeDescendants(node, &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_LAST_ERROR_PREFIX(100, "failed to get descendants: ");
  }

  // The document handle is gone; look-ups by document refuse it.
  EXPECT_EQ(GetDocumentContentNode(doc), 0u);
  EXPECT_LAST_ERROR(100, "invalid document handle");
  for (uint64_t h : {root, child, loose}) FreeHandle(h);
}

// A leaf read with its parent's children is known to have none; after the
// close that knowledge is no answer: every child read fails, whether the
// document works in memory, on a copy or on the host's file, and whether its
// tree was preloaded.
TEST(ClosedDocumentTest, LeavesReadBeforeTheCloseDoNotAnswerAfterIt) {
  host::ScratchDir dir;
  const std::string path = dir.File("leaves.mrvx");
  {
    const uint64_t doc = CreateDocument(nullptr);
    const uint64_t root = GetDocumentContentNode(doc);
    const uint64_t parent = AddChildContent(root, "para", "parent", -1);
    FreeHandle(AddChildContent(parent, "word", "leaf", -1));
    ASSERT_EQ(SaveDocument(doc, path.c_str()), 0) << host::Last().message;
    for (uint64_t h : {parent, root}) FreeHandle(h);
    ASSERT_EQ(CloseDocument(doc), 0);
  }
  const struct {
    const char* name;
    std::function<uint64_t()> open;
    bool preload;
  } cases[] = {
      {"new in memory", [] { return CreateDocument(nullptr); }, false},
      {"detached", [&] { return OpenDocument(path.c_str(), 1, 0, 0); }, false},
      {"detached in memory",
       [&] { return OpenDocument(path.c_str(), 1, 1, 0); }, false},
      {"in place", [&] { return OpenDocument(path.c_str(), 0, 0, 0); }, false},
      {"in memory from the file",
       [&] { return OpenDocument(path.c_str(), 0, 1, 0); }, false},
      {"detached, preloaded",
       [&] { return OpenDocument(path.c_str(), 1, 0, 0); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t doc = c.open();
    ASSERT_NE(doc, 0u) << host::Last().message;
    const uint64_t root = GetDocumentContentNode(doc);
    uint64_t parent = 0;
    int n = 0;
    std::vector<uint64_t> top = host::TakeArray(GetNodeChildren(root, &n), n);
    if (top.empty()) {  // the new document: build the same tree
      parent = AddChildContent(root, "para", "parent", -1);
      FreeHandle(AddChildContent(parent, "word", "leaf", -1));
    } else {
      parent = top[0];
    }
    if (c.preload) {
      ASSERT_EQ(PreloadForLabelling(doc), 0);
    }
    std::vector<uint64_t> leaves =
        host::TakeArray(GetNodeChildren(parent, &n), n);
    ASSERT_EQ(leaves.size(), 1u);
    const uint64_t leaf = leaves[0];
    EXPECT_EQ(GetNodeChildCount(leaf), 0);
    EXPECT_NO_LAST_ERROR();
    ASSERT_EQ(CloseDocument(doc), 0);

    auto expect_failed = [](const char* call) {
      const host::LastError e = host::Last();
      EXPECT_EQ(e.code, 100) << call;
      EXPECT_NE(e.message.find("is closed"), std::string::npos)
          << call << ": " << e.message;
      ClearError();
    };
    EXPECT_EQ(GetNodeChildCount(leaf), -1);
    expect_failed("GetNodeChildCount");
    n = 5;
    EXPECT_EQ(GetNodeChildren(leaf, &n), nullptr);
    EXPECT_EQ(n, 0);
    expect_failed("GetNodeChildren");
    EXPECT_EQ(GetNodeFirstChild(leaf), 0u);
    expect_failed("GetNodeFirstChild");
    EXPECT_EQ(GetNodeLastChild(leaf), 0u);
    expect_failed("GetNodeLastChild");
    EXPECT_EQ(GetNodeChild(leaf, 0), 0u);
    expect_failed("GetNodeChild");
    EXPECT_EQ(GetFirstChildIndex(leaf), -1);
    expect_failed("GetFirstChildIndex");
    EXPECT_EQ(GetNodeAtChildIndex(leaf, 0), 0u);
    expect_failed("GetNodeAtChildIndex");
    n = 5;
    EXPECT_EQ(GetNodeDescendants(leaf, &n), nullptr);
    expect_failed("GetNodeDescendants");
    EXPECT_EQ(GetNodeDepth(leaf), -1);
    expect_failed("GetNodeDepth");
    // A silent predicate: its failure is "no".
    EXPECT_EQ(IsNodeLeaf(leaf), 0);
    EXPECT_NO_LAST_ERROR();
    for (uint64_t h : {leaf, parent, root}) FreeHandle(h);
  }
}

// Each export puts its own phrase in front of the model's error.
TEST(ClosedDocumentTest, FailuresCarryTheExportsPhrase) {
  const uint64_t doc = CreateDocument(nullptr);
  ASSERT_NE(doc, 0u);
  const uint64_t root = GetDocumentContentNode(doc);
  const uint64_t node = AddChildContent(root, "para", "text", -1);
  EXPECT_EQ(RollbackTransaction(doc), 0);
  EXPECT_LAST_ERROR_PREFIX(100, "failed to rollback transaction: ");
  ASSERT_EQ(CloseDocument(doc), 0);

  // Each call returns whether it gave its failure value.
  int n = 0;
  const std::vector<std::pair<std::function<bool()>, const char*>> cases = {
      {[&] { return SetNodeType(node, "x") == 0; },
       "failed to set node type: sql: database is closed"},
      {[&] { return SetNodeVirtual(node, 1) == 0; },
       "failed to set virtual flag: failed to persist virtual change: sql: "
       "database is closed"},
      {[&] { return SetNodeVirtual(root, 1) == 0; },
       "failed to set virtual flag: document is closed"},
      {[&] { return SetNodeConfidence(node, 0.5) == 0; },
       "failed to persist confidence change: sql: database is closed"},
      {[&] { return Take(GetNodeContentParts(node)) == "<null>"; },
       "failed to get content parts: sql: database is closed"},
      {[&] { return SetNodeContentParts(node, "[]") == 0; },
       "failed to set content parts: sql: database is closed"},
      {[&] { return HasPreviousNode(node, nullptr, 0) == -1; },
       "failed to check has previous node: sql: database is closed"},
      {[&] { return GetFirstChildIndex(root) == -1; },
       "failed to get first child index: document is closed"},
      {[&] { return GetLastChildIndex(node) == -1; },
       "failed to get last child index: sql: database is closed"},
      {[&] { return GetNodeAtChildIndex(node, 0) == 0; },
       "failed to get node at index: sql: database is closed"},
      {[&] { return GetNodeAncestors(root, &n) == nullptr; },
       "failed to get ancestors: document is closed"},
      {[&] { return ReparentNode(node, 0, -1) == 0; },
       "failed to reparent node: sql: database is closed"},
  };
  for (const auto& [call, message] : cases) {
    EXPECT_TRUE(call()) << message;
    EXPECT_LAST_ERROR(100, message);
  }
  for (uint64_t h : {root, node}) FreeHandle(h);
}

// Calls that hold the document while another thread closes it either finish
// normally or are refused with "invalid document handle"; nothing crashes
// and the entry goes once the last of them is done.
TEST(ClosedDocumentTest, CloseWhileOtherCallsRun) {
  for (int round = 0; round < 20; ++round) {
    const uint64_t doc = CreateDocumentFromText("a\nb\nc\nd", "\n", 0);
    ASSERT_NE(doc, 0u);
    std::atomic<bool> go{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
      readers.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 50; ++i) {
          const int64_t n = GetNodeCountByTypeName(doc, "text");
          if (n == 4) continue;
          const auto e = host::Last();
          // Refused at acquisition, or met the document already closed.
          if (n != -1 ||
              (e.message != "invalid document handle" &&
               e.message.rfind("failed to get node count: ", 0) != 0)) {
            ++bad;
          }
          ClearError();
        }
      });
    }
    go.store(true);
    EXPECT_EQ(CloseDocument(doc), 0);
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(GetNodeCountByTypeName(doc, "text"), -1);
    EXPECT_LAST_ERROR(100, "invalid document handle");
  }
}

}  // namespace
