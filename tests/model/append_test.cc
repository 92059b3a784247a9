// Children appended one after another get the next index after the largest
// stored one, whatever happened in between: a rollback, a failed write, a
// child of another parent, a row written by other means.
#include "model_fixture.h"

namespace morvix::model {
namespace {

class AppendTest : public ModelTest {
 protected:
  std::optional<int64_t> Append(ContentNode& parent, const char* content) {
    auto child = parent.AddChildContent("p", content, std::nullopt);
    if (!child.has_value()) return std::nullopt;
    return StoredIndex(static_cast<int64_t>((*child)->GetID()));
  }
};

TEST_F(AppendTest, NextIndexFollowsWhatIsStored) {
  ContentNodePtr root = MakeRoot();
  EXPECT_EQ(Append(*root, "a"), 0);

  ASSERT_THAT(doc_->BeginTransaction(), testing::IsOk());
  EXPECT_EQ(Append(*root, "rolled back"), 1);
  EXPECT_EQ(Append(*root, "rolled back"), 2);
  ASSERT_THAT(doc_->RollbackTransaction(), testing::IsOk());
  EXPECT_EQ(Append(*root, "b"), 1);

  ASSERT_THAT(doc_->BeginTransaction(), testing::IsOk());
  testing::FailWrites(*conn_, "INSERT", "mrvx_content_node_parts");
  EXPECT_EQ(Append(*root, "refused"), std::nullopt);
  testing::AllowWrites(*conn_, "INSERT", "mrvx_content_node_parts");
  EXPECT_EQ(Append(*root, "c"), 2);
  ASSERT_THAT(doc_->CommitTransaction(), testing::IsOk());

  ContentNodePtr a = root->GetChildren().value().front();
  EXPECT_EQ(Append(*a, "under a"), 0);
  EXPECT_EQ(Append(*root, "d"), 3);

  Exec("INSERT INTO mrvx_content_nodes (parent_id, content_node_type_id, idx) "
       "SELECT " + std::to_string(root->GetID()) +
       ", id, 10 FROM mrvx_content_node_types WHERE name = 'p'");
  EXPECT_EQ(Append(*root, "e"), 11);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_nodes WHERE parent_id = " +
                  std::to_string(root->GetID())),
            6);
}

}  // namespace
}  // namespace morvix::model
