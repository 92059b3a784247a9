/*
 * Exercises the feature, tag and bounding box queries against a real database, with a shared
 * fixture that supplies the connection, one node type and the query object. The tests create nodes
 * through plain SQL and annotations through the query object, link the two, then read back rows,
 * order and counts. Expected failures come in two forms: a lookup of one missing row gives
 * ErrNoRows, while a broken constraint gives some other error. Updates and deletes that match no
 * row succeed, so the tests follow them with a count or a read to show that nothing changed.
 */
#include "db/queries/feature_tag_box.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "db/connection.h"
#include "testing/db_fixture.h"
#include "testing/row_printing.h"
#include "testing/status_matchers.h"

// Parameter records are filled with designated initializers that name only
// the fields a case sets.

namespace morvix::db {
namespace {

// Fixture shared by the three groups of tests below, which reach it through aliases so that each
// group reports under its own suite name.
class AnnotationQueriesTest : public testkit::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the code below would go on to use conn_ after a failed setup.
    if (HasFatalFailure()) return;
    // AddNode hard-codes node type 1, so this row has to be the first one in its table.
    ASSERT_TRUE(conn_->ExecSql(
        "INSERT INTO mrvx_content_node_types (name) VALUES ('text')"));
    // The query object gets a raw pointer and does not own the connection, which must therefore
    // outlive it.
    q_ = std::make_unique<FeatureTagBoxQueries>(conn_.get());
  }

  // Inserts a node and returns its id. Without a parent the node is a root. A failed insert marks
  // the test as failed but does not stop it, and gives 0 as the id.
  int64_t AddNode(std::optional<int64_t> parent = std::nullopt) {
    auto r = conn_->ExecSql(
        "INSERT INTO mrvx_content_nodes (parent_id, content_node_type_id) "
        "VALUES (?, 1)",
        parent);
    EXPECT_TRUE(r) << r.error().Text();
    return r ? r->last_insert_id : 0;
  }

  // Runs a query that yields a single integer, going around the query class so that a test can
  // check what the table itself holds.
  int64_t CountSql(const char* sql) {
    return OK(conn_->QueryOneSql<int64_t>(sql));
  }

  // As a member of the derived class it is destroyed before the base class's members, so it goes
  // away ahead of the connection it points to.
  std::unique_ptr<FeatureTagBoxQueries> q_;
};

// ---------------------------------------------------------------------------
// Features

using FeatureQueriesTest = AnnotationQueriesTest;

TEST_F(FeatureQueriesTest, TypesAreUniqueAndFoundByName) {
  ContentNodeFeatureType t = OK(q_->CreateFeatureType("spatial:bbox"));
  EXPECT_EQ(t.ID, 1);
  EXPECT_EQ(t.Name, "spatial:bbox");

  ContentNodeFeatureType found = OK(q_->GetFeatureTypeByName("spatial:bbox"));
  EXPECT_EQ(found.ID, t.ID);

  EXPECT_THAT(q_->GetFeatureTypeByName("spatial:other"), ::morvix::testkit::ErrorIs(ErrNoRows));

  // The result is kept unwrapped because the error itself is examined: it must be distinguishable
  // from a missing row and must name the violated constraint.
  auto dup = q_->CreateFeatureType("spatial:bbox");
  ASSERT_FALSE(dup);
  EXPECT_FALSE(Is(dup.error(), ErrNoRows));
  EXPECT_NE(dup.error().Text().find("UNIQUE"), std::string::npos)
      << dup.error().Text();
}

TEST_F(FeatureQueriesTest, CreateGetUpdateDelete) {
  int64_t type_a = OK(q_->CreateFeatureType("a:x")).ID;
  int64_t type_b = OK(q_->CreateFeatureType("b:y")).ID;
  EXPECT_EQ(OK(q_->CountFeatures()), 0);

  ContentNodeFeature with_data =
      OK(q_->CreateFeature({.FeatureTypeID = type_a, .Data = "[1,2]"}));
  EXPECT_EQ(with_data.FeatureTypeID, type_a);
  EXPECT_EQ(with_data.Data, "[1,2]");
  ContentNodeFeature no_data = OK(q_->CreateFeature({.FeatureTypeID = type_b}));
  EXPECT_EQ(no_data.Data, std::nullopt);
  // Ids grow with creation; the ordering checks in the later tests build on this.
  EXPECT_GT(no_data.ID, with_data.ID);

  FeatureRow row = OK(q_->GetFeatureByID(with_data.ID));
  EXPECT_EQ(row.ID, with_data.ID);
  // The read by id adds the type's name, which the record returned by CreateFeature is not checked
  // for.
  EXPECT_EQ(row.TypeName, "a:x");
  EXPECT_EQ(row.Data, "[1,2]");
  EXPECT_THAT(q_->GetFeatureByID(999), ::morvix::testkit::ErrorIs(ErrNoRows));

  // A feature of a type that does not exist is refused.
  EXPECT_FALSE(q_->CreateFeature({.FeatureTypeID = 999}));

  // An update replaces both the type and the data; passing nullopt erases the stored "[1,2]"
  // rather than leaving it alone.
  OK(q_->UpdateFeature(
      {.ID = with_data.ID, .FeatureTypeID = type_b, .Data = std::nullopt}));
  row = OK(q_->GetFeatureByID(with_data.ID));
  EXPECT_EQ(row.TypeName, "b:y");
  EXPECT_EQ(row.Data, std::nullopt);
  // No feature has this id. The call still succeeds, and the count of 2 below shows that it did
  // not insert a row.
  OK(q_->UpdateFeature({.ID = 999, .FeatureTypeID = type_a}));

  EXPECT_EQ(OK(q_->CountFeatures()), 2);
  OK(q_->DeleteFeature(no_data.ID));
  OK(q_->DeleteFeature(999));
  EXPECT_EQ(OK(q_->CountFeatures()), 1);
  EXPECT_THAT(q_->GetFeatureByID(no_data.ID), ::morvix::testkit::ErrorIs(ErrNoRows));
}

TEST_F(FeatureQueriesTest, ListsAndLinksInTheirOrder) {
  int64_t n1 = AddNode();
  int64_t n2 = AddNode();
  int64_t n3 = AddNode();
  // "b:y" is created before "a:x" so that id order and name order disagree, which lets the
  // assertions below tell the two apart.
  int64_t type_b = OK(q_->CreateFeatureType("b:y")).ID;
  int64_t type_a = OK(q_->CreateFeatureType("a:x")).ID;
  int64_t type_unused = OK(q_->CreateFeatureType("c:z")).ID;
  int64_t f1 = OK(q_->CreateFeature({.FeatureTypeID = type_b, .Data = "1"})).ID;
  int64_t f2 = OK(q_->CreateFeature({.FeatureTypeID = type_a, .Data = "2"})).ID;
  int64_t f3 = OK(q_->CreateFeature({.FeatureTypeID = type_a, .Data = "3"})).ID;
  // Has no link, so it must appear in the list of features and in its type's count but not among
  // the links.
  int64_t unlinked = OK(q_->CreateFeature({.FeatureTypeID = type_a})).ID;

  // Linked out of order; the reads sort by node, then feature.
  for (auto [node, feature] : std::vector<std::pair<int64_t, int64_t>>{
           {n3, f1}, {n1, f3}, {n2, f1}, {n1, f1}, {n1, f2}}) {
    OK(q_->AddFeatureToNode({.ContentNodeID = node, .FeatureID = feature}));
  }

  std::vector<FeatureRow> all = OK(q_->ListAllFeatures());
  // Fatal on purpose: the indexing that follows would run past the end of a shorter vector.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].ID, f1);
  EXPECT_EQ(all[0].TypeName, "b:y");
  EXPECT_EQ(all[3].ID, unlinked);

  // Yields one row per link, so f1, which sits on three nodes, comes back three times.
  std::vector<FeatureWithNodeLinkRow> links =
      OK(q_->ListAllFeaturesWithNodeLinks());
  std::vector<std::pair<int64_t, int64_t>> got;
  for (const auto& l : links) got.emplace_back(l.ContentNodeID, l.Feature.ID);
  EXPECT_EQ(got, (std::vector<std::pair<int64_t, int64_t>>{
                     {n1, f1}, {n1, f2}, {n1, f3}, {n2, f1}, {n3, f1}}));
  EXPECT_EQ(links[0].Feature.TypeName, "b:y");
  EXPECT_EQ(links[1].Feature.Data, "2");

  std::vector<FeatureRow> of_n1 = OK(q_->ListFeaturesByContentNodeID(n1));
  ASSERT_EQ(of_n1.size(), 3u);
  EXPECT_EQ(of_n1[0].ID, f1);
  EXPECT_EQ(of_n1[1].ID, f2);
  EXPECT_EQ(of_n1[2].ID, f3);
  // An unknown node gives an empty list, not ErrNoRows as the single-row reads do.
  EXPECT_TRUE(OK(q_->ListFeaturesByContentNodeID(999)).empty());

  // Counts are of feature rows, not links; an unused type counts 0.
  std::vector<FeatureTypeWithCountRow> counts =
      OK(q_->ListFeatureTypesWithCounts());
  // The order is by type id. Counting links instead would give 3 for type_b, from f1 on three
  // nodes, and 2 for type_a, from f2 and f3; counting features gives 1 and 3, as the unlinked one
  // is included.
  ASSERT_EQ(counts.size(), 3u);
  EXPECT_EQ(counts[0].ID, type_b);
  EXPECT_EQ(counts[0].Count, 1);
  EXPECT_EQ(counts[1].ID, type_a);
  EXPECT_EQ(counts[1].Name, "a:x");
  EXPECT_EQ(counts[1].Count, 3);
  EXPECT_EQ(counts[2].ID, type_unused);
  EXPECT_EQ(counts[2].Name, "c:z");
  EXPECT_EQ(counts[2].Count, 0);
}

TEST_F(FeatureQueriesTest, LinkConstraintsRemovalAndCascades) {
  int64_t n1 = AddNode();
  int64_t n2 = AddNode();
  int64_t type = OK(q_->CreateFeatureType("a:x")).ID;
  int64_t f1 = OK(q_->CreateFeature({.FeatureTypeID = type})).ID;
  int64_t f2 = OK(q_->CreateFeature({.FeatureTypeID = type})).ID;
  OK(q_->AddFeatureToNode({.ContentNodeID = n1, .FeatureID = f1}));
  OK(q_->AddFeatureToNode({.ContentNodeID = n1, .FeatureID = f2}));
  OK(q_->AddFeatureToNode({.ContentNodeID = n2, .FeatureID = f1}));

  EXPECT_FALSE(q_->AddFeatureToNode({.ContentNodeID = n1, .FeatureID = f1}))
      << "a second link of the same pair";
  // This and the next check need the database to enforce foreign keys on both columns of the link
  // table.
  EXPECT_FALSE(q_->AddFeatureToNode({.ContentNodeID = 999, .FeatureID = f1}));
  EXPECT_FALSE(q_->AddFeatureToNode({.ContentNodeID = n1, .FeatureID = 999}));

  OK(q_->RemoveFeatureFromNode({.ContentNodeID = n1, .FeatureID = f2}));
  // Removing a link that does not exist succeeds and leaves the other links of n1 in place.
  OK(q_->RemoveFeatureFromNode({.ContentNodeID = n1, .FeatureID = 999}));
  EXPECT_EQ(OK(q_->ListFeaturesByContentNodeID(n1)).size(), 1u);
  EXPECT_EQ(OK(q_->ListFeaturesByContentNodeID(n2)).size(), 1u);

  // Removing a node's links keeps the feature rows.
  OK(q_->RemoveAllFeaturesFromNode(n1));
  EXPECT_TRUE(OK(q_->ListFeaturesByContentNodeID(n1)).empty());
  EXPECT_EQ(OK(q_->ListFeaturesByContentNodeID(n2)).size(), 1u);
  EXPECT_EQ(OK(q_->CountFeatures()), 2);

  // Deleting a feature or a node takes its links along.
  OK(q_->AddFeatureToNode({.ContentNodeID = n1, .FeatureID = f2}));
  // Two links exist here, n2 with f1 and n1 with f2. Deleting f1 drops the first and deleting n1
  // drops the second, so each cascade is seen separately, and f2 survives as the one remaining
  // feature.
  OK(q_->DeleteFeature(f1));
  EXPECT_TRUE(OK(q_->ListFeaturesByContentNodeID(n2)).empty());
  ASSERT_TRUE(
      conn_->ExecSql("DELETE FROM mrvx_content_nodes WHERE id = ?", n1));
  EXPECT_TRUE(OK(q_->ListAllFeaturesWithNodeLinks()).empty());
  EXPECT_EQ(OK(q_->CountFeatures()), 1);
}

// ---------------------------------------------------------------------------
// Tags

using TagQueriesTest = AnnotationQueriesTest;

// Builds a tag whose numeric fields all differ, as do its strings, so that two columns swapped in
// a statement would break the comparison of whole rows. The id is left unset; WithID adds the
// expected one.
ContentNodeTag FullTag() {
  return {.Name = "invoice",
          .TagValue = "INV-1",
          .StartPos = 3,
          .EndPos = 9,
          .Uuid = "u-1",
          .Data = Bytes{'{', '}'},
          .Confidence = 0.75,
          .GroupUuid = "g-1",
          .ParentGroupUuid = "pg-1",
          .CellIndex = 2,
          .Idx = 4,
          .Note = "checked",
          .Status = "ok",
          .OwnerUri = "model://x",
          .IsDirty = 1};
}

// `row` with the id `id`.
ContentNodeTag WithID(int64_t id, ContentNodeTag row) {
  // The row was taken by value, so the caller's record keeps its own id and can be reused for
  // further comparisons.
  row.ID = id;
  return row;
}

TEST_F(TagQueriesTest, CreateStoresExactlyWhatIsBound) {
  ContentNodeTag full = FullTag();
  ContentNodeTag created = OK(q_->CreateTag(full));
  EXPECT_EQ(created, WithID(1, full));
  EXPECT_EQ(OK(q_->GetTagByID(created.ID)), WithID(1, full));

  // Absent optionals are stored as NULL, not as the column defaults.
  ContentNodeTag bare{.Name = "bare"};
  ContentNodeTag stored = OK(q_->CreateTag(bare));
  EXPECT_EQ(OK(q_->GetTagByID(stored.ID)), WithID(stored.ID, bare));
  // Asks the table directly, since a read through the query class could not tell a stored NULL
  // from a mapping that turned a default into an absent value.
  EXPECT_EQ(CountSql("SELECT COUNT(*) FROM mrvx_content_node_tags WHERE "
                     "name = 'bare' AND data IS NULL AND status IS NULL AND "
                     "owner_uri IS NULL AND is_dirty IS NULL"),
            1);

  // An empty present data list is an empty blob, not a missing one.
  ContentNodeTag empty = OK(q_->CreateTag({.Name = "empty", .Data = Bytes{}}));
  // Checked before the next line dereferences the optional; an empty blob read back as NULL would
  // leave nothing there.
  ASSERT_TRUE(OK(q_->GetTagByID(empty.ID)).Data.has_value());
  EXPECT_TRUE(OK(q_->GetTagByID(empty.ID)).Data->empty());

  EXPECT_EQ(OK(q_->CountTags()), 3);
  EXPECT_THAT(q_->GetTagByID(999), ::morvix::testkit::ErrorIs(ErrNoRows));
}

TEST_F(TagQueriesTest, ByNameAndUpdate) {
  EXPECT_EQ(OK(q_->CountTags()), 0);
  EXPECT_THAT(q_->GetTagByName("invoice"), ::morvix::testkit::ErrorIs(ErrNoRows));
  int64_t a = OK(q_->CreateTag({.Name = "invoice", .TagValue = "a"})).ID;
  OK(q_->CreateTag({.Name = "other"}));
  int64_t b = OK(q_->CreateTag({.Name = "invoice", .TagValue = "b"})).ID;

  // Two tags share this name and the lookup returns one of them. Which one is left open, so either
  // id passes.
  ContentNodeTag one = OK(q_->GetTagByName("invoice"));
  EXPECT_EQ(one.Name, "invoice");
  EXPECT_TRUE(one.ID == a || one.ID == b);

  std::vector<ContentNodeTag> named = OK(q_->ListTagsByName("invoice"));
  ASSERT_EQ(named.size(), 2u);
  EXPECT_EQ(named[0].ID, a);
  EXPECT_EQ(named[1].ID, b);
  // Lookup by name is case-sensitive, unlike the pattern match tested further down.
  EXPECT_TRUE(OK(q_->ListTagsByName("INVOICE")).empty());

  std::vector<ContentNodeTag> all = OK(q_->ListAllTags());
  ASSERT_EQ(all.size(), 3u);
  EXPECT_LT(all[0].ID, all[1].ID);
  EXPECT_LT(all[1].ID, all[2].ID);

  // Every column but id is rewritten, absent values included.
  ContentNodeTag full = FullTag();
  OK(q_->UpdateTag(WithID(a, full)));
  EXPECT_EQ(OK(q_->GetTagByID(a)), WithID(a, full));

  // The record sets the name alone, so the values written by the previous update must all be gone;
  // an update that skipped absent fields would fail here.
  OK(q_->UpdateTag(WithID(a, {.Name = "cleared"})));
  EXPECT_EQ(OK(q_->GetTagByID(a)), WithID(a, {.Name = "cleared"}));
  OK(q_->UpdateTag({.ID = 999, .Name = "nobody"}));
  EXPECT_TRUE(OK(q_->ListTagsByName("nobody")).empty());
}

TEST_F(TagQueriesTest, LinksInTheirOrder) {
  int64_t n1 = AddNode();
  int64_t n2 = AddNode();
  int64_t n3 = AddNode();
  int64_t t1 = OK(q_->CreateTag({.Name = "a"})).ID;
  int64_t t2 = OK(q_->CreateTag({.Name = "b", .Data = Bytes{1, 2}})).ID;
  int64_t unlinked = OK(q_->CreateTag({.Name = "c"})).ID;
  // The pairs are linked out of order, so insertion order cannot pass for the sort by node and
  // then tag checked below.
  for (auto [node, tag] : std::vector<std::pair<int64_t, int64_t>>{
           {n3, t1}, {n2, t2}, {n1, t2}, {n1, t1}, {n2, t1}}) {
    OK(q_->AddTagToNode({.ContentNodeID = node, .TagID = tag}));
  }

  std::vector<TagWithNodeLinkRow> links = OK(q_->ListAllTagsWithNodeLinks());
  std::vector<std::pair<int64_t, int64_t>> got;
  for (const auto& l : links) got.emplace_back(l.ContentNodeID, l.Tag.ID);
  EXPECT_EQ(got, (std::vector<std::pair<int64_t, int64_t>>{
                     {n1, t1}, {n1, t2}, {n2, t1}, {n2, t2}, {n3, t1}}));
  EXPECT_EQ(links[1].Tag.Name, "b");
  // Binary data must come through the join with the link table unchanged.
  EXPECT_EQ(links[1].Tag.Data, (Bytes{1, 2}));

  EXPECT_EQ(OK(q_->ListNodeIDsByTagID(t1)), (std::vector<int64_t>{n1, n2, n3}));
  EXPECT_TRUE(OK(q_->ListNodeIDsByTagID(unlinked)).empty());

  std::vector<ContentNodeTag> of_n2 = OK(q_->ListTagsByContentNodeID(n2));
  ASSERT_EQ(of_n2.size(), 2u);
  // t2 was linked to n2 before t1, yet t1 comes first because the list follows tag ids.
  EXPECT_EQ(of_n2[0].ID, t1);
  EXPECT_EQ(of_n2[1].ID, t2);
  EXPECT_TRUE(OK(q_->ListTagsByContentNodeID(999)).empty());
}

TEST_F(TagQueriesTest, LinkConstraintsRemovalAndCascades) {
  int64_t parent = AddNode();
  int64_t child = AddNode(parent);
  int64_t other = AddNode();
  int64_t t1 = OK(q_->CreateTag({.Name = "a"})).ID;
  int64_t t2 = OK(q_->CreateTag({.Name = "b"})).ID;
  OK(q_->AddTagToNode({.ContentNodeID = parent, .TagID = t1}));
  OK(q_->AddTagToNode({.ContentNodeID = parent, .TagID = t2}));
  OK(q_->AddTagToNode({.ContentNodeID = child, .TagID = t1}));
  OK(q_->AddTagToNode({.ContentNodeID = other, .TagID = t1}));
  OK(q_->AddTagToNode({.ContentNodeID = other, .TagID = t2}));

  EXPECT_FALSE(q_->AddTagToNode({.ContentNodeID = parent, .TagID = t1}));
  EXPECT_FALSE(q_->AddTagToNode({.ContentNodeID = 999, .TagID = t1}));
  EXPECT_FALSE(q_->AddTagToNode({.ContentNodeID = parent, .TagID = 999}));

  OK(q_->RemoveTagFromNode({.ContentNodeID = parent, .TagID = t2}));
  OK(q_->RemoveTagFromNode({.ContentNodeID = parent, .TagID = 999}));
  // t2 was on parent and other; removing it from parent leaves the single link to other.
  EXPECT_EQ(OK(q_->ListNodeIDsByTagID(t2)), (std::vector<int64_t>{other}));

  OK(q_->RemoveAllTagsFromNode(other));
  EXPECT_TRUE(OK(q_->ListTagsByContentNodeID(other)).empty());
  EXPECT_EQ(OK(q_->CountTags()), 2);

  // A node's delete takes its subtree's links along; the tags stay.
  ASSERT_TRUE(
      conn_->ExecSql("DELETE FROM mrvx_content_nodes WHERE id = ?", parent));
  // t1 was still on parent and child. Deleting parent also deletes child, whose link goes with it,
  // so the list is empty though child was never deleted directly.
  EXPECT_TRUE(OK(q_->ListNodeIDsByTagID(t1)).empty());
  EXPECT_EQ(OK(q_->CountTags()), 2);

  // A tag's delete takes its links along.
  OK(q_->AddTagToNode({.ContentNodeID = other, .TagID = t2}));
  OK(q_->DeleteTag(t2));
  OK(q_->DeleteTag(999));
  // The link between other and t2 was the last one left, so an empty result shows the cascade from
  // the tag's side, and t1 is the tag that remains.
  EXPECT_TRUE(OK(q_->ListAllTagsWithNodeLinks()).empty());
  EXPECT_EQ(OK(q_->CountTags()), 1);
}

// Checks pattern matching over tags joined to their nodes. The argument is a complete LIKE
// pattern: the caller supplies the % itself, and _ stands for any one character.
TEST_F(TagQueriesTest, PrefixMatch) {
  int64_t n1 = AddNode();
  int64_t n2 = AddNode();
  // One tag to create and the nodes to link it to; an empty node list leaves the tag unlinked.
  struct TagSpec {
    std::string name;
    std::optional<std::string> uuid;
    std::vector<int64_t> nodes;
  };
  // Uuids run against creation order and the first tag lists its nodes in reverse, so the result
  // order has to come from the query's sort.
  std::vector<TagSpec> specs = {
      {"Invoice/Total", "u3", {n2, n1}}, {"invoice/date", "u1", {n1}},
      {"inXoice", std::nullopt, {n2}},   {"invoice_unlinked", "u0", {}},
      {"receipt", "u2", {n1}},
  };
  for (const auto& s : specs) {
    int64_t id = OK(q_->CreateTag({.Name = s.name, .Uuid = s.uuid})).ID;
    for (int64_t n : s.nodes) {
      OK(q_->AddTagToNode({.ContentNodeID = n, .TagID = id}));
    }
  }

  // Rows come ordered by uuid (missing first), then node id.
  struct Case {
    std::string pattern;
    std::vector<std::pair<std::string, int64_t>> want;  // name, node
  };
  // "invoice%" also finds "Invoice/Total" because case is ignored, and it yields that tag twice,
  // once per node. "invoice_unlinked" matches too but has no node, so it produces no row.
  // "in_oice%" adds "inXoice", which leads because its uuid is missing.
  std::vector<Case> cases = {
      {"invoice%",
       {{"invoice/date", n1}, {"Invoice/Total", n1}, {"Invoice/Total", n2}}},
      {"in_oice%",
       {{"inXoice", n2},
        {"invoice/date", n1},
        {"Invoice/Total", n1},
        {"Invoice/Total", n2}}},
      {"%",
       {{"inXoice", n2},
        {"invoice/date", n1},
        {"receipt", n1},
        {"Invoice/Total", n1},
        {"Invoice/Total", n2}}},
      {"nothing%", {}},
      // Bound as a value, never spliced into the statement.
      {"x' OR '1'='1", {}},
  };
  for (const auto& c : cases) {
    std::vector<TagWithNodeRow> rows =
        OK(q_->ListTagsWithNodesByPrefix(c.pattern));
    std::vector<std::pair<std::string, int64_t>> got;
    for (const auto& r : rows) got.emplace_back(r.Tag.Name, r.NodeID);
    EXPECT_EQ(got, c.want) << "pattern " << c.pattern;
  }

  std::vector<TagWithNodeRow> rows = OK(q_->ListTagsWithNodesByPrefix("rec%"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Tag.Uuid, "u2");
  EXPECT_EQ(rows[0].Tag.Data, std::nullopt);
}

// ---------------------------------------------------------------------------
// Bounding boxes

using BoundingBoxQueriesTest = AnnotationQueriesTest;

TEST_F(BoundingBoxQueriesTest, OneBoxPerNode) {
  int64_t n1 = AddNode();
  int64_t n2 = AddNode();
  int64_t n3 = AddNode();
  EXPECT_THAT(q_->GetRectangularBoundingBoxByContentNodeID(n1), ::morvix::testkit::ErrorIs(ErrNoRows));

  // Fractions and a negative Y2 below Y1 are stored as given; the corners are not reordered.
  RectangularBoundingBoxRow box = OK(q_->CreateRectangularBoundingBox(
      {.ContentNodeID = n2, .X1 = 1.5, .Y1 = 2, .X2 = 3.25, .Y2 = -4}));
  EXPECT_EQ(box.ContentNodeID, n2);
  EXPECT_EQ(box.X1, 1.5);
  EXPECT_EQ(box.Y2, -4);
  OK(q_->CreateRectangularBoundingBox({.ContentNodeID = n1, .X2 = 1, .Y2 = 1}));

  // Leaves the coordinates unset, so the refusal rests on the node id and not on matching corners.
  auto dup = q_->CreateRectangularBoundingBox({.ContentNodeID = n2});
  EXPECT_FALSE(dup) << "a second box for the same node";
  EXPECT_FALSE(q_->CreateRectangularBoundingBox({.ContentNodeID = 999}))
      << "a box for a node that does not exist";

  std::vector<RectangularBoundingBoxRow> all =
      OK(q_->ListRectangularBoundingBoxes());
  ASSERT_EQ(all.size(), 2u);
  // The box of n1 was created second but is listed first, since the order is by node id.
  EXPECT_EQ(all[0].ContentNodeID, n1);
  EXPECT_EQ(all[1].ContentNodeID, n2);
  EXPECT_EQ(all[1].X2, 3.25);

  // The node id selects the box to change, and all four coordinates are replaced.
  OK(q_->UpdateRectangularBoundingBox(
      {.ContentNodeID = n2, .X1 = 10, .Y1 = 20, .X2 = 30, .Y2 = 40}));
  RectangularBoundingBoxRow moved =
      OK(q_->GetRectangularBoundingBoxByContentNodeID(n2));
  EXPECT_EQ(moved.X1, 10);
  EXPECT_EQ(moved.Y1, 20);
  EXPECT_EQ(moved.X2, 30);
  EXPECT_EQ(moved.Y2, 40);

  // Updating or deleting a box that is not there creates or changes nothing.
  OK(q_->UpdateRectangularBoundingBox({.ContentNodeID = n3, .X1 = 5}));
  EXPECT_THAT(q_->GetRectangularBoundingBoxByContentNodeID(n3), ::morvix::testkit::ErrorIs(ErrNoRows));
  OK(q_->DeleteRectangularBoundingBox(n3));

  OK(q_->DeleteRectangularBoundingBox(n1));
  EXPECT_THAT(q_->GetRectangularBoundingBoxByContentNodeID(n1), ::morvix::testkit::ErrorIs(ErrNoRows));

  // Deleting the node deletes its box.
  ASSERT_TRUE(
      conn_->ExecSql("DELETE FROM mrvx_content_nodes WHERE id = ?", n2));
  // The box of n1 was deleted above and n3 never had one, so the box of n2 was the last and its
  // removal empties the table.
  EXPECT_TRUE(OK(q_->ListRectangularBoundingBoxes()).empty());
}

}  // namespace
}  // namespace morvix::db
