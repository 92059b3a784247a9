// Node types are remembered per document once read or made; a rollback on
// the connection must make the repositories forget them, or a later write
// would name a type row that no longer exists.
#include <gtest/gtest.h>

#include "storage_fixture.h"

namespace morvix::storage {
namespace {

using TypeCacheTest = StorageTest;

TEST_F(TypeCacheTest, TypesMadeInsideARolledBackTransactionAreForgotten) {
  int64_t root = AddNode("root", "");
  Exec("BEGIN");
  AddNode("fresh", "made then undone", root, 0);
  Exec("ROLLBACK");
  EXPECT_EQ(Count("SELECT count(*) FROM mrvx_content_node_types WHERE name = "
                  "'fresh'"),
            0);
  int64_t again = AddNode("fresh", "made again", root, 0);
  ASSERT_NE(again, 0u);
  auto node = nodes_->GetByID(again);
  ASSERT_TRUE(node.has_value()) << node.error().Text();
  EXPECT_EQ(node->Type, "fresh");
}

TEST_F(TypeCacheTest, TypesMadeInsideARolledBackSavepointAreForgotten) {
  int64_t root = AddNode("root", "");
  Status failed = conn_->InWriteTransaction([&]() -> Status {
    AddNode("inner", "undone", root, 0);
    return Fail(Error("give up"));
  });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(Count("SELECT count(*) FROM mrvx_content_node_types WHERE name = "
                  "'inner'"),
            0);
  EXPECT_NE(AddNode("inner", "kept", root, 0), 0u);
}

TEST_F(TypeCacheTest, DeletedTypesAreForgotten) {
  auto types = (&manager_->ContentNodeTypes());
  auto made = types->GetOrCreate("gone");
  ASSERT_TRUE(made.has_value());
  ASSERT_TRUE(types->Delete(made->ID).has_value());
  auto remade = types->GetOrCreate("gone");
  ASSERT_TRUE(remade.has_value());
  EXPECT_EQ(Count("SELECT count(*) FROM mrvx_content_node_types WHERE name = "
                  "'gone'"),
            1);
  EXPECT_NE(AddNode("gone", "x"), 0u);
}

}  // namespace
}  // namespace morvix::storage
