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

  ASSERT_THAT(doc_->BeginTransaction(), testkit::IsOk());
  EXPECT_EQ(Append(*root, "rolled back"), 1);
  EXPECT_EQ(Append(*root, "rolled back"), 2);
  ASSERT_THAT(doc_->RollbackTransaction(), testkit::IsOk());
  EXPECT_EQ(Append(*root, "b"), 1);

  ASSERT_THAT(doc_->BeginTransaction(), testkit::IsOk());
  testkit::FailWrites(*conn_, "INSERT", "mrvx_content_node_parts");
  EXPECT_EQ(Append(*root, "refused"), std::nullopt);
  testkit::AllowWrites(*conn_, "INSERT", "mrvx_content_node_parts");
  EXPECT_EQ(Append(*root, "c"), 2);
  ASSERT_THAT(doc_->CommitTransaction(), testkit::IsOk());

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

// A parent of many children, grown one child at a time (placed at the end
// by index or without one, then before the last and in the middle): every
// child keeps its place and the indexes stay dense, with the labelling cache
// loaded or not, and the cache lists the children as the file does.
TEST_F(AppendTest, WideParentKeepsIndexesWithAndWithoutPreload) {
  constexpr int64_t kChildren = 300;
  for (bool preload : {false, true}) {
    SCOPED_TRACE(preload ? "preloaded" : "not preloaded");
    ContentNodePtr root = MakeRoot();
    if (preload) {
      ASSERT_THAT(doc_->PreloadForLabelling(), testkit::IsOk());
    }
    std::vector<int64_t> expected;  // ids in index order
    auto add = [&](std::optional<int64_t> index) {
      auto child = root->AddChildContent("p", "x", index);
      EXPECT_THAT(child, testkit::IsOk());
      const int64_t id = static_cast<int64_t>((*child)->GetID());
      expected.insert(expected.begin() + index.value_or(
                                             static_cast<int64_t>(expected.size())),
                      id);
      return id;
    };
    for (int64_t i = 0; i < kChildren; ++i) {
      const int64_t id = add(i % 2 == 0 ? std::optional<int64_t>() : i);
      EXPECT_EQ(StoredIndex(id), i);
    }
    const int64_t before_last = add(kChildren - 1);
    const int64_t middle = add(kChildren / 2);
    EXPECT_EQ(StoredIndex(before_last), kChildren);  // moved by the middle
    EXPECT_EQ(StoredIndex(middle), kChildren / 2);
    EXPECT_EQ(StoredIndex(expected.back()), kChildren + 1);

    const std::string of_root =
        " FROM mrvx_content_nodes WHERE parent_id = " +
        std::to_string(root->GetID());
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT idx)" + of_root), kChildren + 2);
    EXPECT_EQ(Count("SELECT MAX(idx) - MIN(idx)" + of_root), kChildren + 1);
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(StoredIndex(expected[i]), static_cast<int64_t>(i)) << i;
    }
    EXPECT_EQ(Ids(root->GetChildren().value()), expected);
  }
}

}  // namespace
}  // namespace morvix::model
