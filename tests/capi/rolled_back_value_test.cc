// A value written in a rolled-back transaction is never answered, whatever
// happens to its node afterwards: a handle that wrote (or read) its node's
// row in the transaction, whose row is then deleted before the handle reads
// it again, answers what the row held before the transaction, as it would
// had it read the row once between the rollback and the delete.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host.h"
#include "shared_file_fixture.h"

namespace {

using host::Take;

// What a handle answers of its node's own fields.
std::string Fields(uint64_t node) {
  return Take(GetNodeType(node)) + " '" + Take(GetNodeContent(node)) +
         "' virtual=" + std::to_string(IsNodeVirtual(node)) +
         " confidence=" + std::to_string(HasNodeConfidence(node)) + "/" +
         std::to_string(GetNodeConfidence(node)) +
         " index=" + std::to_string(GetNodeIndex(node));
}

class RolledBackValueTest : public host::SharedFile,
                            public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenTwice(GetParam())); }
};

TEST_P(RolledBackValueTest, IsNeverAnsweredOnceTheRowIsDeleted) {
  struct Change {
    std::string name;
    std::function<void(uint64_t node, uint64_t root)> in_transaction;
  };
  const std::vector<Change> changes = {
      {"text", [](uint64_t a, uint64_t) { SetNodeContent(a, "draft"); }},
      {"type", [](uint64_t a, uint64_t) { SetNodeType(a, "tnew"); }},
      {"text and type",
       [](uint64_t a, uint64_t) {
         SetNodeType(a, "tnew");
         SetNodeContent(a, "draft");
       }},
      {"index and text",
       [](uint64_t a, uint64_t) {
         SetNodeIndex(a, 7);
         SetNodeContent(a, "draft");
       }},
      {"text twice, the first rolled back before",
       [](uint64_t a, uint64_t) { SetNodeContent(a, "draft"); }},
      {"virtual", [](uint64_t a, uint64_t) { SetNodeVirtual(a, 1); }},
      {"confidence", [](uint64_t a, uint64_t) { SetNodeConfidence(a, 0.25); }},
      {"moved",
       [](uint64_t a, uint64_t root) {
         const uint64_t other = AddChildContent(root, "block", "o", -1);
         ReparentNode(a, other, 3);
         FreeHandle(other);
       }},
  };
  enum class Deleter { kOtherHandle, kOtherDocument };
  for (const Change& change : changes) {
    for (Deleter deleter : {Deleter::kOtherHandle, Deleter::kOtherDocument}) {
      SCOPED_TRACE(change.name + (deleter == Deleter::kOtherHandle
                                      ? ", deleted through another handle"
                                      : ", deleted through another document"));
      const uint64_t a1 = AddChildContent(roots_[0], "t0", "stored", -1);
      ASSERT_NE(a1, 0u) << host::Last().message;
      const std::string before = Fields(a1);
      // Taken now: any call through a1 after the rollback reads its row.
      const int id = GetNodeID(a1);
      if (change.name.starts_with("text twice")) {
        ASSERT_EQ(BeginTransaction(docs_[0]), 1);
        ASSERT_EQ(SetNodeContent(a1, "first"), 1);
        ASSERT_EQ(RollbackTransaction(docs_[0]), 1);
      }
      ASSERT_EQ(BeginTransaction(docs_[0]), 1) << host::Last().message;
      change.in_transaction(a1, roots_[0]);
      ASSERT_EQ(RollbackTransaction(docs_[0]), 1) << host::Last().message;
      if (deleter == Deleter::kOtherHandle) {
        const uint64_t second = GetNodeByNumericID(docs_[0], id);
        ASSERT_NE(second, 0u) << host::Last().message;
        ASSERT_EQ(DeleteContentNode(second), 1) << host::Last().message;
        FreeHandle(second);
      } else {
        const uint64_t a2 = GetNodeByNumericID(docs_[1], id);
        ASSERT_NE(a2, 0u) << host::Last().message;
        ASSERT_EQ(DeleteContentNode(a2), 1) << host::Last().message;
        FreeHandle(a2);
      }
      EXPECT_EQ(Fields(a1), before);
      FreeHandle(a1);
      ClearError();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(JournalModes, RolledBackValueTest,
                         ::testing::Values("wal", "delete"));

}  // namespace
