// A node is stored only under a parent row that exists and lies outside the
// node's own subtree, as the database holds them; a refused write stores
// nothing.
#include <gtest/gtest.h>

#include <string>

#include "model/errors.h"
#include "storage_fixture.h"

namespace morvix::storage {
namespace {

using testkit::ErrorIs;
using testkit::HasErrorText;
using testkit::IsOk;

class NodePlacementTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    root_ = AddNode("doc", "root");
    a_ = AddNode("p", "a", root_, 0);
    b_ = AddNode("p", "b", a_, 0);
  }

  // Every node row and part, in id order.
  std::string Rows() {
    std::string out;
    Result<model::NodeRecords> all = nodes_->ListAll();
    EXPECT_THAT(all, IsOk());
    if (!all.has_value()) return out;
    for (const model::NodeRecord& n : *all) {
      out += std::to_string(n.Row.ID) + "<" +
             std::to_string(n.Row.ParentID.value_or(0)) + "@" +
             std::to_string(n.Row.Idx.value_or(-1)) + " ";
    }
    return out + std::to_string(
                     Count("SELECT COUNT(*) FROM mrvx_content_node_parts")) +
           " parts";
  }

  int64_t root_ = 0;
  int64_t a_ = 0;
  int64_t b_ = 0;
};

// Each way Create writes (one statement, its own savepoint, inside the
// host's transaction), under a parent that was rolled back (whose id the new
// row would take) and under one deleted.
TEST_F(NodePlacementTest, CreateRefusesAParentThatIsNotStored) {
  struct Case {
    const char* name;
    bool host_transaction;
    const char* type;
    const char* content;
  };
  const Case cases[] = {
      {"one statement", false, "p", ""},
      {"own savepoint", false, "new-type", "text"},
      {"host transaction", true, "p", "text"},
      {"host transaction, no text", true, "p", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("BEGIN IMMEDIATE");
    const int64_t rolled_back = AddNode("p", "gone", root_, 1);
    // A child written under it meanwhile leaves it remembered as stored.
    AddNode("p", "under gone", rolled_back);
    Exec("ROLLBACK");
    const int64_t deleted = AddNode("p", "deleted", root_, 1);
    ASSERT_THAT(nodes_->Delete(deleted), IsOk());
    const std::string before = Rows();
    for (int64_t parent : {rolled_back, deleted}) {
      if (c.host_transaction) Exec("BEGIN IMMEDIATE");
      model::NodeRecord node{.Type = c.type, .Content = c.content};
      node.Row.ParentID = parent;
      EXPECT_THAT(nodes_->Create(node), ErrorIs(model::ErrParentNotStored));
      EXPECT_THAT(nodes_->Create(node),
                  HasErrorText("parent node is not stored: node " +
                               std::to_string(parent)));
      EXPECT_EQ(node.Row.ID, 0);
      EXPECT_EQ(Rows(), before);
      if (c.host_transaction) Exec("COMMIT");
    }
  }
}

// A stored node given another parent by Update or UpdateFields: refused
// under itself, under a descendant and under a row that does not exist.
TEST_F(NodePlacementTest, MovesAreCheckedAgainstTheStoredTree) {
  const int64_t c = AddNode("p", "c", b_, 0);
  const int64_t missing = c + 100;
  auto under = [&](int64_t parent) {
    return "cannot move a node under itself or its own descendant: node " +
           std::to_string(a_) + " under node " + std::to_string(parent);
  };
  struct Case {
    int64_t parent;
    std::string text;
  };
  const Case cases[] = {
      {a_, under(a_)},
      {b_, under(b_)},
      {c, under(c)},
      {missing, "parent node is not stored: node " + std::to_string(missing)},
  };
  const std::string before = Rows();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.parent);
    ASSERT_OK_AND_ASSIGN(model::NodeRecord node, nodes_->GetByID(a_));
    node.Row.ParentID = k.parent;
    node.Row.Idx = 7;
    node.Content = "changed";
    EXPECT_THAT(nodes_->UpdateFields(node, model::kNodeParent |
                                               model::kNodeIndex |
                                               model::kNodeContent),
                HasErrorText(k.text));
    EXPECT_THAT(nodes_->Update(node), HasErrorText(k.text));
    EXPECT_EQ(Rows(), before);
  }
  // Beside those: a move elsewhere, and a write that keeps the parent.
  ASSERT_OK_AND_ASSIGN(model::NodeRecord node, nodes_->GetByID(c));
  node.Row.ParentID = root_;
  EXPECT_THAT(nodes_->UpdateFields(node, model::kNodeParent), IsOk());
  node.Row.Idx = 3;
  EXPECT_THAT(nodes_->Update(node), IsOk());
  ASSERT_OK_AND_ASSIGN(model::NodeRecord moved, FreshNodes()->GetByID(c));
  EXPECT_EQ(moved.Row.ParentID, root_);
  EXPECT_EQ(moved.Row.Idx, 3);
}

}  // namespace
}  // namespace morvix::storage
