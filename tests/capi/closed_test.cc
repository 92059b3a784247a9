// Documents closed while in use, and node handles that outlive their
// document.
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host.h"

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
