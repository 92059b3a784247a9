// Node and part storage: what Create, Update, Delete and the part operations
// write, and how nodes and parts read back.
#include <gtest/gtest.h>

#include "db/connection.h"
#include "storage/content_node_repository.h"
#include "storage_fixture.h"

namespace morvix::storage {
namespace {

using ContentNodeStorageTest = StorageTest;

// Create gets a record with nothing set but its type and text, so this test fixes how unset fields
// are stored. It checks the rows with plain SQL first and only then reads them back through the
// repository, so a mistake made the same way in writing and reading would still show.
TEST_F(ContentNodeStorageTest, CreateWritesRowAndOneTextPart) {
  model::NodeRecord node;
  node.Type = "paragraph";
  node.Content = "Hello";
  // Create takes the record by reference and puts the new row's id into it. The lookups below use
  // that id, so a failure here ends the test.
  ASSERT_TRUE(nodes_->Create(node).has_value());
  ASSERT_NE(node.Row.ID, 0u);

  // Absent parent, index and confidence are NULL; the text part has no
  // child index.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_nodes WHERE parent_id IS "
                  "NULL AND idx IS NULL AND confidence_score IS NULL AND "
                  "virtual = 0"),
            1);
  // Neither count names the node id; both rely on this test having created a single node.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_node_parts WHERE pos = 0 "
                  "AND content = 'Hello' AND content_idx IS NULL"),
            1);

  // The read goes through the object from FreshNodes(), not through nodes_, which did the writing.
  auto fresh = FreshNodes();
  auto read = fresh->GetByID(node.Row.ID);
  ASSERT_TRUE(read.has_value()) << read.error().Text();
  EXPECT_EQ(read->Content, "Hello");
  EXPECT_EQ(read->Type, "paragraph");
  // The record names its type by text, while the row refers to it by id; reading fills in both.
  EXPECT_NE(read->Row.ContentNodeTypeID, 0u);
  EXPECT_FALSE(read->Row.ParentID.has_value());
  EXPECT_FALSE(read->Row.Idx.has_value());
  EXPECT_FALSE(read->Row.ConfidenceScore.has_value());
  // An absent flag and a stored 0 both count as not virtual. The SQL above is stricter: "virtual =
  // 0" does not match NULL, so Create must have written the 0.
  EXPECT_FALSE((read->Row.Virtual.value_or(0) != 0));

  auto parts = fresh->GetContentParts(node.Row.ID);
  ASSERT_TRUE(parts.has_value());
  ASSERT_EQ(parts->size(), 1u);
  EXPECT_EQ((*parts)[0].Position, 0);
  EXPECT_EQ((*parts)[0].Content, "Hello");
  EXPECT_FALSE((*parts)[0].ContentIdx.has_value());
}

// The first node has no text; the second is its child at index 3 and has the same type.
TEST_F(ContentNodeStorageTest, EmptyTextWritesNoPartAndTypesAreReused) {
  int64_t a = AddNode("line", "");
  int64_t b = AddNode("line", "x", a, 3);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_node_parts WHERE "
                  "content_node_id = " +
                  std::to_string(a)),
            0);
  // Two nodes of type "line" share one type row, so Create looks a name up before adding it.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_node_types"), 1);

  auto read = nodes_->GetByID(a);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->Content, "");
  // A node without parts gives an empty list and an empty text, not an error.
  auto parts = nodes_->GetContentParts(a);
  ASSERT_TRUE(parts.has_value());
  EXPECT_TRUE(parts->empty());

  auto child = nodes_->GetByID(b);
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ(child->Row.ParentID, a);
  EXPECT_EQ(child->Row.Idx, 3);
}

TEST_F(ContentNodeStorageTest, UpdateRewritesRowAndText) {
  int64_t root = AddNode("page", "");
  int64_t other = AddNode("page", "");
  int64_t id = AddNode("line", "old", root, 1);
  AddNode("word", "");  // makes the type "word" exist

  // Update writes the whole record, so the test starts from the stored one and changes fields in
  // it.
  auto node = nodes_->GetByID(id);
  ASSERT_TRUE(node.has_value());
  node->Type = "word";
  node->Content = "new text";
  node->Row.Virtual = 1;
  // 0.25 has an exact binary form, so the equality check after the round trip is exact.
  node->Row.ConfidenceScore = 0.25;
  node->Row.ParentID = other;
  // Indexes are stored as given, with no check for negative values.
  node->Row.Idx = -2;
  ASSERT_TRUE(nodes_->Update(*node).has_value());

  auto fresh = FreshNodes();
  auto read = fresh->GetByID(id);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->Type, "word");
  EXPECT_EQ(read->Content, "new text");
  EXPECT_TRUE((read->Row.Virtual.value_or(0) != 0));
  EXPECT_EQ(read->Row.ConfidenceScore, 0.25);
  EXPECT_EQ(read->Row.ParentID, other);
  EXPECT_EQ(read->Row.Idx, -2);
  // Still one part: the new text replaces the old part and is not added after it.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_node_parts WHERE "
                  "content_node_id = " +
                  std::to_string(id)),
            1);

  // An empty text leaves no part.
  read->Content = "";
  ASSERT_TRUE(nodes_->Update(*read).has_value());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_node_parts WHERE "
                  "content_node_id = " +
                  std::to_string(id)),
            0);
}

// Create adds a type it does not know, but Update only looks it up. An unknown name therefore ends
// in ErrNoRows, the type table keeps its single row, and the new text in the same record is not
// written either.
TEST_F(ContentNodeStorageTest, UpdateWithUnknownTypeFailsAndWritesNothing) {
  int64_t id = AddNode("line", "keep");
  auto node = nodes_->GetByID(id);
  ASSERT_TRUE(node.has_value());
  node->Type = "no-such-type";
  node->Content = "changed";
  Status st = nodes_->Update(*node);
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(Is(st.error(), db::ErrNoRows));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_node_types"), 1);
  auto read = nodes_->GetByID(id);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->Content, "keep");
}

// Update does not report that no row has the id, and it does not insert one: the count stays at 1.
// The node added first matters, because it makes the type "line" exist; without it the type lookup
// would fail, as in the test above.
TEST_F(ContentNodeStorageTest, UpdateOfMissingRowWithoutTextIsNoError) {
  AddNode("line", "");
  model::NodeRecord ghost;
  ghost.Row.ID = 999;
  ghost.Type = "line";
  EXPECT_TRUE(nodes_->Update(ghost).has_value());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_nodes"), 1);
}

// A write of some fields leaves the others as stored, whatever the record
// handed in holds for them; a loaded labelling cache answers the same.
TEST_F(ContentNodeStorageTest, UpdateFieldsWritesOnlyTheChosenFields) {
  // Both rounds run on the same tables, so the second adds its nodes to those of the first. The
  // checks go by the ids of their own round and are not disturbed.
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cache loaded" : "no cache");
    int64_t root = AddNode("page", "");
    int64_t other = AddNode("page", "");
    int64_t id = AddNode("line", "stored", root, 1);
    AddNode("word", "");
    // Two parts replace the single part "stored". A write that touched the content would leave one
    // part, which the size check further down would notice.
    ASSERT_THAT(nodes_->SetContentParts(
                    id, {TextPart(0, "two "), TextPart(1, "parts")}),
                testkit::IsOk());
    if (cached) {
      // The cache is loaded after all the setup, so it holds the state that UpdateFields then has
      // to change.
      ASSERT_THAT(nodes_->PreloadCache(), testkit::IsOk());
    }
    // Each field set here differs from what is stored, so any field written by mistake shows up in
    // the reads.
    model::NodeRecord stale{.Type = "word", .Content = "stale"};
    stale.Row.ID = id;
    stale.Row.ParentID = other;
    stale.Row.Idx = 7;
    stale.Row.ConfidenceScore = 0.5;
    stale.Row.Virtual = 1;

    // Of all the values in the record only the confidence of 0.5 may arrive. Parent, index, type,
    // text and the virtual flag must stay as set up.
    ASSERT_THAT(nodes_->UpdateFields(stale, model::kNodeConfidence),
                testkit::IsOk());
    auto fresh = FreshNodes();
    // The same checks run on the repository that wrote and on the fresh one. In the cached round
    // this shows that the loaded cache and the tables agree after the write.
    for (model::NodeNavigator* repo :
         {static_cast<model::NodeNavigator*>(nodes_.get()),
          static_cast<model::NodeNavigator*>(fresh.get())}) {
      auto read = repo->GetByID(id);
      ASSERT_THAT(read, testkit::IsOk());
      EXPECT_EQ(read->Content, "two parts");
      EXPECT_EQ(read->Type, "line");
      EXPECT_EQ(read->Row.ParentID, root);
      EXPECT_EQ(read->Row.Idx, 1);
      EXPECT_EQ(read->Row.ConfidenceScore, 0.5);
      EXPECT_EQ(read->Row.Virtual.value_or(0), 0);
    }
    EXPECT_THAT(nodes_->GetContentParts(id),
                testkit::IsOkAndHolds(::testing::SizeIs(2)));

    // The field constants are combined with a bitwise or. The virtual flag is left out again.
    ASSERT_THAT(
        nodes_->UpdateFields(stale, model::kNodeParent | model::kNodeIndex |
                                        model::kNodeContent | model::kNodeType),
        testkit::IsOk());
    // A new reader is taken after the second write, so nothing it read earlier can answer.
    fresh = FreshNodes();
    for (model::NodeNavigator* repo :
         {static_cast<model::NodeNavigator*>(nodes_.get()),
          static_cast<model::NodeNavigator*>(fresh.get())}) {
      auto read = repo->GetByID(id);
      ASSERT_THAT(read, testkit::IsOk());
      EXPECT_EQ(read->Content, "stale");
      EXPECT_EQ(read->Type, "word");
      EXPECT_EQ(read->Row.ParentID, other);
      EXPECT_EQ(read->Row.Idx, 7);
      // Moving a node has to change both child lists: the new parent gains it and the old parent
      // loses it. With a cache loaded, this fails if only the node itself is updated there.
      EXPECT_EQ(Ids(*repo->GetChildren(other)), std::vector<int64_t>{id});
      EXPECT_THAT(repo->GetChildren(root),
                  testkit::IsOkAndHolds(::testing::IsEmpty()));
    }
    // Without this the loaded cache would still be in place for the check after the loop.
    nodes_->ClearCache();
  }
  // Unlike Update, UpdateFields reports a missing row. The type "line" exists from the loop, so
  // the error comes from the id 999.
  model::NodeRecord ghost{.Type = "line"};
  ghost.Row.ID = 999;
  EXPECT_THAT(nodes_->UpdateFields(ghost, model::kNodeConfidence),
              testkit::ErrorIs(db::ErrNoRows));
}

TEST_F(ContentNodeStorageTest, VirtualFlagReadsFromStoredColumn) {
  int64_t id = AddNode("line", "");
  struct Case {
    const char* stored;
    bool want;
  };
  for (const Case& c : {Case{"NULL", false}, Case{"0", false}, Case{"1", true},
                        Case{"7", true}}) {
    // The text goes straight into the SQL, so "NULL" is the keyword and not a string. There is no
    // WHERE clause, which is fine with one node in the table. Any number other than 0 counts as
    // virtual, so 7 reads as true.
    Exec(std::string("UPDATE mrvx_content_nodes SET virtual = ") + c.stored);
    auto read = nodes_->GetByID(id);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ((read->Row.Virtual.value_or(0) != 0), c.want) << c.stored;
  }
}

// The tree is root with children a and b, a with children a1 and a2, and a1 with child a1x.
// Deleting a takes a, a1, a2 and a1x, so 2 of the 6 nodes remain. Each node has one text part, so
// 2 parts remain as well.
TEST_F(ContentNodeStorageTest, DeleteRemovesWholeSubtree) {
  int64_t root = AddNode("doc", "r");
  int64_t a = AddNode("p", "a", root, 0);
  int64_t a1 = AddNode("w", "a1", a, 0);
  AddNode("w", "a2", a, 1);
  AddNode("w", "a1x", a1, 0);
  int64_t b = AddNode("p", "b", root, 1);

  ASSERT_TRUE(nodes_->Delete(a).has_value());
  auto fresh = FreshNodes();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_nodes"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_node_parts"), 2);
  auto children = fresh->GetChildren(root);
  ASSERT_TRUE(children.has_value());
  EXPECT_EQ(Ids(*children), std::vector<int64_t>{b});
  // a1 lies one level below the deleted node, so the deletion has to go further than the node
  // itself.
  auto gone = fresh->GetByID(a1);
  ASSERT_FALSE(gone.has_value());
  EXPECT_TRUE(Is(gone.error(), db::ErrNoRows));

  // Deleting an id that does not exist succeeds.
  EXPECT_TRUE(nodes_->Delete(123456).has_value());
}

TEST_F(ContentNodeStorageTest, SetContentPartsStoresTextAndChildReferences) {
  int64_t id = AddNode("line", "original");

  // The new parts take the place of "original", and the text is their contents joined in order
  // with nothing between: "Hel" and "lo" give "Hello".
  ASSERT_TRUE(
      nodes_->SetContentParts(id, {TextPart(0, "Hel"), TextPart(1, "lo")})
          .has_value());
  auto read = nodes_->GetByID(id);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->Content, "Hello");

  // Positions may have gaps, here 0, 1 and 5. The child index 2 is accepted although the node has
  // no children, so it is not checked against them.
  ASSERT_TRUE(nodes_
                  ->SetContentParts(
                      id, {ChildRef(0, 2), TextPart(1, "x"), TextPart(5, "")})
                  .has_value());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_node_parts WHERE pos = 0 "
                  "AND content IS NULL AND content_idx = 2"),
            1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_node_parts WHERE pos = 1 "
                  "AND content = 'x' AND content_idx IS NULL"),
            1);
  // An empty text part is stored without text.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_node_parts WHERE pos = 5 "
                  "AND content IS NULL AND content_idx IS NULL"),
            1);

  auto parts = FreshNodes()->GetContentParts(id);
  ASSERT_TRUE(parts.has_value());
  ASSERT_EQ(parts->size(), 3u);
  EXPECT_EQ((*parts)[0].ContentIdx, 2);
  // The NULL text of a child reference reads back as an empty string; ContentIdx is what tells it
  // from a text part.
  EXPECT_EQ((*parts)[0].Content, "");
  EXPECT_FALSE((*parts)[1].ContentIdx.has_value());
  EXPECT_EQ((*parts)[1].Content, "x");
  EXPECT_FALSE((*parts)[2].ContentIdx.has_value());
  read = nodes_->GetByID(id);
  ASSERT_TRUE(read.has_value());
  // Only text counts towards the node's content. The child reference and the empty part add
  // nothing, which leaves "x".
  EXPECT_EQ(read->Content, "x");
}

TEST_F(ContentNodeStorageTest, PartWithTextAndIndexIsATextPart) {
  // Files written by earlier versions hold the node text with index 0.
  int64_t id = AddNode("line", "");
  Exec(
      "INSERT INTO mrvx_content_node_parts (content_node_id, pos, content, "
      "content_idx) VALUES (" +
      std::to_string(id) + ", 0, 'text', 0), (" + std::to_string(id) +
      ", 1, NULL, 4)");
  auto parts = nodes_->GetContentParts(id);
  ASSERT_TRUE(parts.has_value());
  ASSERT_EQ(parts->size(), 2u);
  // Where both columns are filled, the text wins and the index is dropped. An index is reported
  // only when the text is NULL, as in the second row with index 4.
  EXPECT_EQ((*parts)[0].Content, "text");
  EXPECT_FALSE((*parts)[0].ContentIdx.has_value());
  EXPECT_EQ((*parts)[1].ContentIdx, 4);
  auto read = nodes_->GetByID(id);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->Content, "text");
}

TEST_F(ContentNodeStorageTest, EqualPositionsJoinInRowOrder) {
  int64_t id = AddNode("line", "");
  // Sorting by position puts "a" and "b" at 0 before "c" and "d" at 1. Within one position the
  // order of insertion decides, so SetContentParts has to insert the parts in the order given.
  ASSERT_TRUE(nodes_
                  ->SetContentParts(id, {TextPart(1, "c"), TextPart(0, "a"),
                                         TextPart(1, "d"), TextPart(0, "b")})
                  .has_value());
  auto read = FreshNodes()->GetByID(id);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->Content, "abcd");
}

TEST_F(ContentNodeStorageTest, FailedPartsReadIsAnError) {
  int64_t id = AddNode("line", "text");
  // With the table renamed the node rows can still be read but their parts cannot. The reads must
  // then fail, because a node with an empty text would look like a valid answer.
  Exec("ALTER TABLE mrvx_content_node_parts RENAME TO parts_elsewhere");
  auto read = nodes_->GetByID(id);
  EXPECT_FALSE(read.has_value());
  auto all = nodes_->FindRootNodes();
  EXPECT_FALSE(all.has_value());
  EXPECT_FALSE(nodes_->PreloadCache().has_value());
}

TEST_F(ContentNodeStorageTest, ListAllAndListAllContentParts) {
  int64_t a = AddNode("doc", "A");
  int64_t b = AddNode("p", "", a, 0);
  ASSERT_TRUE(nodes_->SetContentParts(b, {TextPart(1, "y"), TextPart(0, "x")})
                  .has_value());
  auto all = nodes_->ListAll();
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(Ids(*all), (std::vector<int64_t>{a, b}));
  // ListAll leaves the text out even for the first node, whose text is "A". Callers that need it
  // have to fetch the parts.
  for (const auto& node : *all) {
    EXPECT_EQ(node.Content, "");
  }
  auto parts = nodes_->ListAllContentParts();
  ASSERT_TRUE(parts.has_value());
  // The parts come grouped by node and then by position: "A" of the first node, then "x" at 0 and
  // "y" at 1, although "y" was inserted first.
  ASSERT_EQ(parts->size(), 3u);
  EXPECT_EQ((*parts)[0].ContentNodeID, static_cast<int64_t>(a));
  EXPECT_EQ((*parts)[1].Content, "x");
  EXPECT_EQ((*parts)[2].Content, "y");
  EXPECT_EQ((*parts)[2].Position, 1);
}

TEST_F(ContentNodeStorageTest, NodeTypeRepository) {
  auto types = (&manager_->ContentNodeTypes());
  auto first = types->GetOrCreate("Page");
  ASSERT_TRUE(first.has_value());
  auto again = types->GetOrCreate("Page");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(first->ID, again->ID);
  auto lower = types->GetOrCreate("page");  // names are case-sensitive
  ASSERT_TRUE(lower.has_value());
  EXPECT_NE(lower->ID, first->ID);

  // This node refers to the lower-case type and so blocks its deletion, while "Page" has no node.
  AddNode("page", "");
  // A type still in use is refused; an unused one goes.
  EXPECT_FALSE(types->Delete(lower->ID).has_value());
  EXPECT_TRUE(types->Delete(first->ID).has_value());
  auto all = types->FindAll();
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].Name, "page");
}

// The whole text must consist of digits and fit into 64 bits. strtoull would not do alone: it
// skips leading spaces, takes a sign and stops quietly at the "a" of "12a".
TEST(ParseNodeUUIDTest, AcceptsOnlyUnsignedDecimal) {
  struct Case {
    const char* text;
    std::optional<int64_t> want;
  };
  // Leading zeros are allowed. The expected value is held as int64_t, so UINT64_MAX becomes -1
  // there; one more than that is refused and does not wrap to 0.
  const Case cases[] = {
      {"42", 42},
      {"0042", 42},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+1", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"1.0", std::nullopt},
      {"0x10", std::nullopt},
      {"12a", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseNodeUuid(c.text), c.want) << c.text;
  }
}

}  // namespace
}  // namespace morvix::storage
