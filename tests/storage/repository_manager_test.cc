// The repository manager: every repository it hands out works on the
// manager's connection, and keeps failing cleanly once that is closed.
#include <gtest/gtest.h>

#include "db/connection.h"
#include "model/metadata.h"
#include "storage_fixture.h"

namespace morvix::storage {
namespace {

using ::testing::ElementsAre;
using testkit::ErrorIs;
using testkit::IsOk;
using testkit::IsOkAndHolds;
using RepositoryManagerTest = StorageTest;

// Each step reads through one repository what another one wrote, which can only work if they share
// the connection.
TEST_F(RepositoryManagerTest, EveryRepositoryWorksOnTheManagersConnection) {
  model::NodeRecord root{.Type = "doc", .Content = "r"};
  ASSERT_THAT(manager_->NodeWrites().Create(root), IsOk());
  model::NodeRecord child{.Type = "p", .Content = "c"};
  // Create fills in root.Row.ID, so the root has to be stored before the child can name it as
  // parent.
  child.Row.ParentID = root.Row.ID;
  ASSERT_THAT(manager_->NodeWrites().Create(child), IsOk());

  auto children = manager_->Navigation().GetChildren(root.Row.ID);
  ASSERT_THAT(children, IsOk());
  ASSERT_EQ(children->size(), 1u);
  EXPECT_EQ((*children)[0].Content, "c");
  EXPECT_THAT(manager_->NodeBulkReads().ListAll(), IsOk());
  ASSERT_THAT(manager_->NodeLabelling().PreloadCache(), IsOk());
  // With the labelling cache loaded, the lookup by id must still find the child.
  EXPECT_THAT(manager_->Navigation().GetByID(child.Row.ID), IsOk());
  manager_->NodeLabelling().ClearCache();

  auto types = manager_->ContentNodeTypes().FindAll();
  ASSERT_THAT(types, IsOk());
  // The test adds no types itself: storing the two nodes brought in doc and p.
  EXPECT_EQ(types->size(), 2u);

  model::DocumentMetadata metadata;
  metadata.ID = 7;
  ASSERT_THAT(manager_->Metadata().Set(metadata), IsOk());
  auto stored = manager_->Metadata().Get();
  ASSERT_THAT(stored, IsOk());
  EXPECT_EQ(stored->ID, 7u);
  // What one manager wrote, a second one on the same file reads.
  EXPECT_THAT(FreshManager()->Navigation().CountByTypeName("p"),
              IsOkAndHolds(1));
}

TEST_F(RepositoryManagerTest, RepositoriesOutliveAClosedConnection) {
  AddNode("doc", "r");
  // manager_ was built on this connection by SetUp while it was open, and late is built after the
  // close. Both must report ErrDatabaseClosed, for reads as well as writes.
  ASSERT_THAT(conn_->Close(), IsOk());
  // Building a manager touches nothing; using it fails cleanly.
  auto late = NewRepositoryManager(conn_);
  EXPECT_THAT(late->Navigation().FindRootNodes(),
              ErrorIs(db::ErrDatabaseClosed));
  EXPECT_THAT(manager_->Metadata().Get(), ErrorIs(db::ErrDatabaseClosed));
  EXPECT_THAT(manager_->Metadata().Set(model::DocumentMetadata{}),
              ErrorIs(db::ErrDatabaseClosed));
  model::NodeRecord node{.Type = "doc"};
  EXPECT_THAT(manager_->NodeWrites().Create(node),
              ErrorIs(db::ErrDatabaseClosed));
}

// A plain TEST, as no database file is needed. EXPECT_DEATH runs the call in a child process and
// matches the text against its error output, so the abort does not end the test run.
TEST(RepositoryManagerDeathTest, NullConnectionAborts) {
  EXPECT_DEATH((void)NewRepositoryManager(nullptr),
               "unsupported DBConnection type: <nil>");
}

}  // namespace
}  // namespace morvix::storage
