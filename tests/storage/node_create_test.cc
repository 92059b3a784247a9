// Creating a node writes its row and its text part all or nothing, inside a
// transaction of the host's as well as on its own, whichever way the
// repository makes it so (its own savepoint, one statement, or taking the row
// away again when the text fails). Failures are refused by triggers.
#include <gtest/gtest.h>

#include "storage_fixture.h"

namespace morvix::storage {
namespace {

struct CreateFailureCase {
  const char* name;
  bool host_transaction;
  const char* type;
  const char* content;
  const char* refused;  // the trigger's event
};

class NodeCreateTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    root_ = AddNode("doc", "root");
    AddNode("p", "first", root_, 0);
  }

  void Refuse(const std::string& when) {
    Exec("CREATE TEMP TRIGGER refuse " + when +
         " BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  }

  std::string Counts() {
    return std::to_string(Count("SELECT COUNT(*) FROM mrvx_content_nodes")) +
           " nodes, " +
           std::to_string(Count("SELECT COUNT(*) FROM mrvx_content_node_parts")) +
           " parts, " +
           std::to_string(Count("SELECT COUNT(*) FROM mrvx_content_node_types")) +
           " types";
  }

  int64_t root_ = 0;
};

TEST_F(NodeCreateTest, FailedCreateLeavesNothing) {
  const CreateFailureCase cases[] = {
      {"text refused, own transaction", false, "p", "text",
       "BEFORE INSERT ON mrvx_content_node_parts"},
      {"text refused, host transaction", true, "p", "text",
       "BEFORE INSERT ON mrvx_content_node_parts"},
      {"text refused, host transaction, new type", true, "new-type", "text",
       "BEFORE INSERT ON mrvx_content_node_parts"},
      {"row refused, host transaction", true, "p", "text",
       "BEFORE INSERT ON mrvx_content_nodes"},
      {"row refused, no text", false, "p", "",
       "BEFORE INSERT ON mrvx_content_nodes"},
      {"row refused, no text, host transaction", true, "p", "",
       "BEFORE INSERT ON mrvx_content_nodes"},
  };
  for (const CreateFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = Counts();
    if (c.host_transaction) Exec("BEGIN IMMEDIATE");
    Refuse(c.refused);
    model::NodeRecord node{.Type = c.type, .Content = c.content};
    node.Row.ParentID = root_;
    node.Row.Idx = 1;
    EXPECT_THAT(nodes_->Create(node),
                testkit::HasErrorText(::testing::HasSubstr("refused by test")));
    EXPECT_EQ(node.Row.ID, 0);
    EXPECT_EQ(Counts(), before);
    Exec("DROP TRIGGER refuse");
    // The host's transaction goes on: a node created now is committed with
    // it, alone.
    model::NodeRecord next{.Type = "p", .Content = "next"};
    next.Row.ParentID = root_;
    next.Row.Idx = 1;
    ASSERT_THAT(nodes_->Create(next), testkit::IsOk());
    if (c.host_transaction) Exec("COMMIT");
    auto fresh = FreshNodes();
    ASSERT_OK_AND_ASSIGN(model::NodeRecords children, fresh->GetChildren(root_));
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[1].Row.ID, next.Row.ID);
    EXPECT_EQ(children[1].Content, "next");
    ASSERT_THAT(nodes_->Delete(next.Row.ID), testkit::IsOk());
  }
}

TEST_F(NodeCreateTest, TextRefusedAndRowNotRemovableIsReported) {
  Exec("BEGIN IMMEDIATE");
  Refuse("BEFORE INSERT ON mrvx_content_node_parts");
  Exec(
      "CREATE TEMP TRIGGER keep BEFORE DELETE ON mrvx_content_nodes BEGIN "
      "SELECT RAISE(ABORT, 'kept by test'); END");
  model::NodeRecord node{.Type = "p", .Content = "text"};
  node.Row.ParentID = root_;
  Status created = nodes_->Create(node);
  EXPECT_THAT(created, testkit::HasErrorText(::testing::AllOf(
                           ::testing::HasSubstr("refused by test"),
                           ::testing::HasSubstr("removing node"),
                           ::testing::HasSubstr("kept by test"))));
  EXPECT_EQ(node.Row.ID, 0);
  Exec("ROLLBACK");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_nodes"), 2);
}

}  // namespace
}  // namespace morvix::storage
