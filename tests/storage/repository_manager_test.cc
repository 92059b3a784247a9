// The repository manager: what its accessors hand out and how nodes carry
// it.
#include <gtest/gtest.h>

#include "db/connection.h"
#include "storage_fixture.h"

namespace morvix::storage {
namespace {

using RepositoryManagerTest = StorageTest;

TEST_F(RepositoryManagerTest, AccessorsReturnTheSameObjects) {
  EXPECT_EQ(manager_->DB(), conn_);
  EXPECT_NE(manager_->ContentNode(), nullptr);
  EXPECT_EQ(manager_->ContentNode(), manager_->ContentNode());
  EXPECT_NE(manager_->ContentNodeType(), nullptr);
  EXPECT_EQ(manager_->ContentNodeType(), manager_->ContentNodeType());
  EXPECT_NE(manager_->Metadata(), nullptr);
  EXPECT_EQ(manager_->Metadata(), manager_->Metadata());
  // Not built yet in this library.
  EXPECT_EQ(manager_->Tag(), nullptr);
  EXPECT_EQ(manager_->Feature(), nullptr);
  EXPECT_EQ(manager_->DataObject(), nullptr);

  // Two managers on one connection share only the connection.
  auto other = NewRepositoryManager(conn_);
  EXPECT_EQ(other->DB(), conn_);
  EXPECT_NE(other->ContentNode(), manager_->ContentNode());
}

TEST_F(RepositoryManagerTest, NodesCarryTheManager) {
  uint64_t root = AddNode("doc", "r");
  uint64_t child = AddNode("p", "c", root, 0);
  auto node = nodes_->GetByID(root);
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ((*node)->GetRepositoryManager(), manager_);
  EXPECT_EQ((*node)->GetNodeRepository(), nodes_);
  EXPECT_EQ((*node)->GetTypeRepository(), manager_->ContentNodeType());
  auto children = nodes_->GetChildren(root);
  ASSERT_TRUE(children.has_value());
  ASSERT_EQ(children->size(), 1u);
  EXPECT_EQ((*children)[0]->ID, child);
  EXPECT_EQ((*children)[0]->GetRepositoryManager(), manager_);
}

TEST_F(RepositoryManagerTest, RepositoriesOutliveAClosedConnection) {
  AddNode("doc", "r");
  auto metadata = manager_->Metadata();
  ASSERT_TRUE(conn_->Close().has_value());
  // Building a manager touches nothing; using it fails cleanly.
  auto late = NewRepositoryManager(conn_);
  auto nodes = late->ContentNode()->FindRootNodes();
  ASSERT_FALSE(nodes.has_value());
  EXPECT_TRUE(Is(nodes.error(), db::ErrDatabaseClosed));
  auto md = metadata->Get();
  ASSERT_FALSE(md.has_value());
  EXPECT_TRUE(Is(md.error(), db::ErrDatabaseClosed));
  EXPECT_FALSE(metadata->Set(model::DocumentMetadata{}).has_value());
  model::ContentNode node;
  node.Type = "doc";
  EXPECT_FALSE(nodes_->Create(node).has_value());
}

TEST(RepositoryManagerDeathTest, NullConnectionAborts) {
  EXPECT_DEATH(NewRepositoryManager(nullptr),
               "unsupported DBConnection type: <nil>");
}

}  // namespace
}  // namespace morvix::storage
