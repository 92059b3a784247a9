// The node operations of a document, on real storage.
#include "model_fixture.h"

namespace morvix::model {
namespace {

using ::testing::ElementsAre;
using testkit::ErrorIs;
using testkit::HasErrorText;
using testkit::IsOk;
using testkit::IsOkAndHolds;

// The tests put rows in through Insert and Exec or through the document itself, then check both
// the node objects handed back and the rows behind them. Several of them end by closing doc_,
// because what a closed document still answers is part of what they pin down.
class DocumentNodesTest : public ModelTest {};

TEST_F(DocumentNodesTest, RootIsHeldAttachedAndReplaceable) {
  EXPECT_EQ(doc_->GetContentNode(), nullptr);
  // Two parentless rows compete for the root: one with index 2, and a later one with no index.
  // LoadRootNode must pick the second, so a missing index sorts before any number and insertion
  // order does not decide.
  Insert("root", std::nullopt, 2);
  int64_t first = Insert("root", std::nullopt, std::nullopt);
  ASSERT_THAT(doc_->LoadRootNode(), IsOk());
  ContentNodePtr root = doc_->GetContentNode();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetID(), static_cast<uint64_t>(first));  // no index first
  // These are pointer comparisons: the document holds one root object and returns that same object
  // on each call, so callers share its state.
  EXPECT_EQ(doc_->GetContentNode(), root);
  EXPECT_EQ(root->GetDocument(), doc_);

  // Node builds a second object for the same row, which belongs to no document. SetContentNode
  // both swaps it in as the held root and attaches it, even though the id is unchanged.
  ContentNodePtr other = Node(first);
  EXPECT_EQ(other->GetDocument(), nullptr);
  ASSERT_THAT(doc_->SetContentNode(other), IsOk());
  EXPECT_EQ(doc_->GetContentNode(), other);
  EXPECT_EQ(other->GetDocument(), doc_);

  // Closing does not drop the held root. It can still be fetched, but changes fail with
  // ErrDocumentClosed, whether made through the node or through the document.
  ASSERT_THAT(doc_->Close(), IsOk());
  EXPECT_EQ(doc_->GetContentNode(), other);
  EXPECT_THAT(other->SetVirtual(true), ErrorIs(ErrDocumentClosed));
  EXPECT_THAT(doc_->SetContentNode(nullptr), ErrorIs(ErrDocumentClosed));
}

TEST_F(DocumentNodesTest, NodesOfAnotherDocumentAreRefused) {
  ContentNodePtr root = MakeRoot();
  DocumentPtr other = NewDocument();
  // This node is stored and valid, but in the other document. Row ids mean something only within
  // their own storage, so each way of linking it into doc_ has to be refused.
  auto foreign =
      other->CreateNodeWithOptions("root", "", false, nullptr, std::nullopt);
  ASSERT_THAT(foreign, IsOk());
  EXPECT_THAT(doc_->SetContentNode(*foreign), ErrorIs(ErrForeignNode));
  EXPECT_THAT(doc_->CreateNodeWithOptions("line", "", false, *foreign, 0),
              ErrorIs(ErrForeignNode));
  EXPECT_THAT(root->AddChild(**foreign, 0), ErrorIs(ErrForeignNode));
  EXPECT_THAT(root->AdoptChildren({*foreign}, false), ErrorIs(ErrForeignNode));
  // The refusals must come before the node is touched: after four failed calls it still has no
  // parent.
  EXPECT_EQ((*foreign)->GetParentID(), std::nullopt);
}

TEST_F(DocumentNodesTest, CreateNodeWithOptions) {
  ContentNodePtr root =
      *doc_->CreateNodeWithOptions("root", "", false, nullptr, std::nullopt);
  EXPECT_NE(root->GetID(), 0u);
  EXPECT_EQ(root->GetDocument(), doc_);
  // With no index given, a child goes after its last sibling, so a, b and c get 0, 1 and 2.
  auto a = *doc_->CreateNodeWithOptions("line", "a", false, root, std::nullopt);
  auto b = *doc_->CreateNodeWithOptions("line", "b", false, root, std::nullopt);
  auto c = *doc_->CreateNodeWithOptions("line", "c", false, root, std::nullopt);
  EXPECT_EQ(c->GetIndex(), 2);
  // Inserting at 0 moves the siblings up by one: f takes 0, a goes from 0 to 1, b from 1 to 2 and
  // c from 2 to 3. An index of -1 then means the end, which is 4.
  auto front = *doc_->CreateNodeWithIndexOptions("line", "f", false, root, 0);
  auto id = [](const ContentNodePtr& n) {
    return static_cast<int64_t>(n->GetID());
  };
  EXPECT_EQ(StoredIndex(id(front)), 0);
  EXPECT_EQ(StoredIndex(id(a)), 1);
  EXPECT_EQ(StoredIndex(id(b)), 2);
  auto tail = *doc_->CreateNodeWithIndexOptions("line", "t", false, root, -1);
  EXPECT_EQ(tail->GetIndex(), 4);

  const int64_t rows = Count("SELECT COUNT(*) FROM mrvx_content_nodes");
  // A virtual node gets no row, so its id stays 0, yet its parent, index and type are set. The
  // index 7 is kept as given although the siblings end at 4, and the type name does get a row of
  // its own, whose id the node carries.
  auto ghost = *doc_->CreateNodeWithOptions("ghost", "", true, root, 7);
  EXPECT_EQ(ghost->GetID(), 0u);
  EXPECT_EQ(ghost->GetParentID(), root->GetID());
  EXPECT_EQ(ghost->GetIndex(), 7);
  EXPECT_EQ(ghost->GetTypeID(),
            Count("SELECT id FROM mrvx_content_node_types WHERE name = "
                  "'ghost'"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_nodes"), rows);
  EXPECT_EQ(StoredIndex(id(c)), 3);  // untouched by the ghost
}

TEST_F(DocumentNodesTest, CreateNodeUnderUnsavedParentStoresParentFirst) {
  // This parent is built by hand with only the repositories wired in, so it has no row and its id
  // is 0.
  auto parent = std::make_shared<ContentNode>(
      NodeRecord{.Type = "root"},
      ContentNode::Wiring{.repos = doc_->GetRepos()});
  auto made =
      doc_->CreateNodeWithOptions("line", "x", false, parent, std::nullopt);
  ASSERT_THAT(made, IsOk());
  ContentNodePtr child = *made;
  // The child's row needs a real parent id, so the parent has to be stored first. Its id is then
  // written back into the caller's object, and the child read afresh points to it.
  ASSERT_NE(parent->GetID(), 0u);
  EXPECT_EQ(Node(static_cast<int64_t>(child->GetID()))->GetParentID(),
            parent->GetID());
}

TEST_F(DocumentNodesTest, CreateContentNodeMakesUnattachedRoot) {
  // The row is stored at once, but the node is neither attached to the document nor made its root.
  // It gets only the document's repositories.
  auto node = *doc_->CreateContentNode("note", "hi", 3);
  EXPECT_FALSE(node->GetParentID().has_value());
  EXPECT_EQ(node->GetDocument(), nullptr);
  EXPECT_EQ(node->GetRepositoryManager(), doc_->GetRepos());
  EXPECT_EQ(doc_->GetContentNode(), nullptr);
  EXPECT_EQ(Node(static_cast<int64_t>(node->GetID()))->GetContent(), "hi");
}

TEST_F(DocumentNodesTest, LookupsByUuidAndId) {
  int64_t id = Insert("line", std::nullopt, 0, "t");
  struct Case {
    std::string uuid;
    bool found;
  };
  // The uuid is read as a decimal id, so leading zeros do no harm. Zero, negative, non-numeric,
  // empty and unknown values all give a successful result holding null, not an error.
  const Case cases[] = {{std::to_string(id), true},
                        {"000" + std::to_string(id), true},
                        {"0", false},
                        {"abc", false},
                        {"-1", false},
                        {"", false},
                        {"999", false}};
  for (const Case& c : cases) {
    Result<ContentNodePtr> got = doc_->GetNodeByUuid(c.uuid);
    ASSERT_THAT(got, IsOk()) << c.uuid;
    EXPECT_EQ(*got != nullptr, c.found) << c.uuid;
    if (*got) {
      EXPECT_EQ((*got)->GetDocument(), doc_);
    }
  }
  EXPECT_EQ(Node(id)->GetDocument(), nullptr);
  // Unlike the lookup by uuid, the lookup by id reports a missing row as ErrNotFound.
  EXPECT_THAT(doc_->GetNodeByID(999), ErrorIs(ErrNotFound));

  ASSERT_THAT(doc_->Close(), IsOk());
  EXPECT_THAT(doc_->GetNodeByUuid("1"), ErrorIs(ErrDocumentClosed));
  EXPECT_THAT(doc_->GetNodeByID(id), ErrorIs(ErrDocumentClosed));
}

TEST_F(DocumentNodesTest, CountsAndLines) {
  int64_t root = Insert("root", std::nullopt, std::nullopt);
  Insert("line", root, 0, "one");
  Insert("line", root, 1);
  // This creates a type that no node uses. It must still be listed with a count of 0, after the
  // two types in use, while a name with no type row simply counts 0.
  ASSERT_THAT(doc_->GetRepos()->ContentNodeTypes().GetOrCreate("unused"),
              IsOk());
  EXPECT_THAT(doc_->GetNodeCountByType("line"), IsOkAndHolds(2));
  EXPECT_THAT(doc_->GetNodeCountByType("nothing"), IsOkAndHolds(0));
  std::vector<NodeTypeWithCount> counts = *doc_->GetNodeTypesWithCounts();
  ASSERT_EQ(counts.size(), 3u);
  EXPECT_EQ(counts[2].Name, "unused");
  EXPECT_EQ(counts[2].Count, 0);

  // A type row that is missing (a damaged file).
  Exec(fmt::format(
      "PRAGMA foreign_keys = OFF; UPDATE mrvx_content_nodes SET "
      "content_node_type_id = 42 WHERE id = {}; PRAGMA foreign_keys = ON;",
      root));
  // A node whose type row is gone is not dropped from the lines: its type name is made up from the
  // id, here type_42. A node without content gives an empty string.
  std::vector<DocumentLine> lines = *doc_->GetLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].NodeType, "type_42");
  EXPECT_EQ(lines[1].NodeType, "line");
  EXPECT_EQ(lines[1].Content, "one");
  EXPECT_EQ(lines[2].Content, "");
}

TEST_F(DocumentNodesTest, LabellingPreloadAndClear) {
  int64_t root = Insert("root", std::nullopt, std::nullopt);
  ASSERT_THAT(doc_->PreloadForLabelling(), IsOk());
  // While loaded, reads come from memory: a row written behind the
  // repositories' back is not seen until the cache is cleared.
  Exec(fmt::format("UPDATE mrvx_content_nodes SET idx = 9 WHERE id = {}",
                   root));
  EXPECT_EQ(Node(root)->GetIndex(), std::nullopt);
  doc_->ClearLabellingCache();
  EXPECT_EQ(Node(root)->GetIndex(), 9);

  // With the parts table away, preloading fails partway, and the error is wrapped in the text for
  // content nodes.
  Exec("ALTER TABLE mrvx_content_node_parts RENAME TO parts_gone");
  EXPECT_THAT(doc_->PreloadForLabelling(),
              HasErrorText(::testing::StartsWith(
                  "failed to preload content nodes: ")));
  Exec("ALTER TABLE parts_gone RENAME TO mrvx_content_node_parts");

  ASSERT_THAT(doc_->Close(), IsOk());
  EXPECT_THAT(doc_->PreloadForLabelling(), ErrorIs(ErrDocumentClosed));
  doc_->ClearLabellingCache();  // not checked
}

}  // namespace
}  // namespace morvix::model
