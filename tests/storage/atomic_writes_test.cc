// A repository write of several statements leaves nothing half-written when
// one of its statements fails (here refused by a trigger the test adds), and
// a loaded labelling cache keeps answering as the database does.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/metadata.h"
#include "storage_fixture.h"

namespace morvix::storage {
namespace {

// Makes one statement inside a multi-statement write fail and checks that nothing of that write
// can be seen afterwards. The fixture stores a chain of three nodes, and its parameter decides
// whether the cache is loaded before the failing write. The tree tests add a trigger, write
// through the repository and then compare the whole tree twice, once through a fresh connection
// and once through the repository that failed. The metadata test does the same for its single row.
class AtomicWritesTest : public StorageTest,
                         public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    root_ = AddNode("doc", "root");
    child_ = AddNode("p", "child", root_, 0);
    grandchild_ = AddNode("w", "grandchild", child_, 0);
    if (GetParam()) {
      ASSERT_TRUE(nodes_->PreloadCache().has_value());
    }
  }

  // ABORT undoes only the statement that fired the trigger and leaves an open transaction with its
  // earlier changes, so those vanish only if the repository rolls back. A TEMP trigger belongs to
  // this connection and never reaches the file.
  void Refuse(const std::string& when) {
    Exec("CREATE TEMP TRIGGER refuse " + when +
         " BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  }

  // What a fresh connection sees of the tree, and what the repository
  // under test answers.
  std::string Tree(model::NodeNavigator& repo) {
    // A node without a parent prints 0 and a failed read of children prints 99, so neither passes
    // for a real value here.
    std::string out;
    for (int64_t id : {root_, child_, grandchild_}) {
      auto node = repo.GetByID(id);
      if (!node.has_value()) {
        out += "missing;";
        continue;
      }
      out += node->Type + ":" + node->Content.str() + ":" +
             std::to_string(node->Row.ParentID.value_or(0)) + ";";
      auto children = repo.GetChildren(id);
      out += std::to_string(children.has_value() ? children->size() : 99);
      out += ";";
    }
    return out;
  }

  void ExpectUnchanged() {
    // With ids 1, 2 and 3 this is "doc:root:0;1;p:child:1;1;w:grandchild:2;0;".
    const std::string want = "doc:root:0;1;p:child:" + std::to_string(root_) +
                             ";1;w:grandchild:" + std::to_string(child_) +
                             ";0;";
    auto fresh = FreshNodes();
    EXPECT_EQ(Tree(*fresh), want);
    EXPECT_EQ(Tree(*nodes_), want);
  }

  static void ExpectRefused(const Status& st) {
    ASSERT_FALSE(st.has_value());
    // The trigger's own message must appear, so a write that failed for another reason does not
    // pass.
    EXPECT_NE(st.error().Text().find("refused by test"), std::string::npos)
        << st.error().Text();
  }

  int64_t root_, child_, grandchild_;
};

TEST_P(AtomicWritesTest, CreateWhosePartFailsLeavesNoRow) {
  Refuse("BEFORE INSERT ON mrvx_content_node_parts");
  model::NodeRecord node;
  // No fixture node has this type, so a type row of this name could only be left by the refused
  // Create.
  node.Type = "brand-new-type";
  node.Content = "text";
  node.Row.ParentID = root_;
  ExpectRefused(nodes_->Create(node));
  EXPECT_EQ(node.Row.ID, 0u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_nodes"), 3);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_node_types WHERE name = "
                  "'brand-new-type'"),
            0);
  ExpectUnchanged();
}

TEST_P(AtomicWritesTest, UpdateWhoseRowFailsKeepsOldParts) {
  Refuse("BEFORE UPDATE ON mrvx_content_nodes");
  auto node = nodes_->GetByID(child_);
  ASSERT_TRUE(node.has_value());
  node->Content = "changed";
  node->Type = "doc";
  ExpectRefused(nodes_->Update(*node));
  ExpectUnchanged();
}

TEST_P(AtomicWritesTest, UpdateWhosePartFailsKeepsOldRow) {
  Refuse("BEFORE INSERT ON mrvx_content_node_parts");
  auto node = nodes_->GetByID(child_);
  ASSERT_TRUE(node.has_value());
  node->Content = "changed";
  node->Row.ParentID = std::nullopt;
  ExpectRefused(nodes_->Update(*node));
  ExpectUnchanged();
}

TEST_P(AtomicWritesTest, DeleteFailingHalfWayKeepsTheSubtree) {
  // The child is the middle of the chain, so whether rows go from the top or from the bottom, one
  // is already deleted when this one is refused.
  Refuse("BEFORE DELETE ON mrvx_content_nodes WHEN OLD.id = " +
         std::to_string(child_));
  ExpectRefused(nodes_->Delete(root_));
  ExpectUnchanged();
}

TEST_P(AtomicWritesTest, SetContentPartsFailingKeepsOldParts) {
  // The part at position 0 goes in and the next one is refused, so the old part has to come back.
  Refuse("BEFORE INSERT ON mrvx_content_node_parts WHEN NEW.pos = 1");
  ExpectRefused(nodes_->SetContentParts(
      child_, {TextPart(0, "new"), TextPart(1, "refused")}));
  ExpectUnchanged();
  auto parts = FreshNodes()->GetContentParts(child_);
  ASSERT_TRUE(parts.has_value());
  ASSERT_EQ(parts->size(), 1u);
  EXPECT_EQ((*parts)[0].Content, "child");
}

TEST_P(AtomicWritesTest, MetadataSetFailingKeepsOldRow) {
  model::MetadataRepository* metadata = &manager_->Metadata();
  model::DocumentMetadata first;
  first.ID = 5;
  first.Set("uuid", model::JsonValue("u-1"));
  ASSERT_TRUE(metadata->Set(first).has_value());

  Refuse("BEFORE INSERT ON mrvx_metadata");
  model::DocumentMetadata second;
  second.Set("uuid", model::JsonValue("u-2"));
  ExpectRefused(metadata->Set(second));

  auto read = FreshManager()->Metadata().Get();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->ID, 5u);
  ASSERT_NE(read->Get("uuid"), nullptr);
  EXPECT_EQ(read->Get("uuid")->json(), "u-1");
}

INSTANTIATE_TEST_SUITE_P(CacheLoadedOrNot, AtomicWritesTest, ::testing::Bool(),
                         [](const auto& info) {
                           return info.param ? "Loaded" : "Database";
                         });

}  // namespace
}  // namespace morvix::storage
