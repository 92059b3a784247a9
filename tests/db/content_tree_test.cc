/*
 * Runs the content tree queries against a database supplied by the fixture and checks the rows,
 * orders and errors they give back. The helpers of the first fixture insert types, nodes, parts,
 * tags and features, and hand back ids that the tests use to state expected results. Types must
 * exist before nodes, and nodes before their parts, tags and children, since foreign keys are
 * enforced. The early tests cover single-table reads, lookups and writes; the later ones cover the
 * reads that walk the tree, including several parts per node, a parent cycle and the depth bound.
 */
#include "db/queries/content_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/db_fixture.h"
#include "testing/status_matchers.h"

namespace morvix::db {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Holds the query object and the two node types that the helpers rely on. The helpers that return
// an id use EXPECT because gtest's ASSERT macros need a void function, so a failed insert is
// reported and the test keeps running.
class ContentTreeTest : public testkit::DbTest {
 protected:
  // The base setup has to come first, because q_ is built on conn_ and both types are then
  // inserted through q_. A subclass that adds nodes must call this version before its own inserts.
  void SetUp() override {
    DbTest::SetUp();
    q_ = std::make_unique<ContentTreeQueries>(conn_.get());
    root_type_ = Type("root");
    text_type_ = Type("text");
  }

  // Returns the new type's id, or 0 if the insert failed. Calling it twice with one name in a test
  // fails, since type names are unique; the duplicate case therefore calls the query directly.
  int64_t Type(const std::string& name) {
    auto t = q_->CreateContentNodeType(name);
    EXPECT_TRUE(t) << t.error().Text();
    return t ? t->ID : 0;
  }

  // Without an explicit type, a node with a parent becomes "text" and one without becomes "root".
  // Counts by type name in the tests depend on this: three roots and four children give a count of
  // 4 for "text". Virtual is stored as 0 and the confidence as NULL.
  int64_t Node(std::optional<int64_t> parent, std::optional<int64_t> idx,
               std::optional<int64_t> type = std::nullopt) {
    auto n = q_->CreateContentNode(
        {.ParentID = parent,
         .ContentNodeTypeID = type.value_or(parent ? text_type_ : root_type_),
         .Idx = idx,
         .ConfidenceScore = std::nullopt,
         .Virtual = 0});
    EXPECT_TRUE(n) << n.error().Text();
    return n ? n->ID : 0;
  }

  // Absent content is stored as NULL, which the reads keep apart from an empty string. Positions
  // are given by the caller, so tests can insert parts out of order to prove that the reads sort
  // them.
  void Part(int64_t node, int64_t pos, std::optional<std::string> content,
            std::optional<int64_t> content_idx = std::nullopt) {
    auto p = q_->CreateContentPart({.ContentNodeID = node,
                                    .Pos = pos,
                                    .Content = std::move(content),
                                    .ContentIdx = content_idx});
    EXPECT_TRUE(p) << p.error().Text();
  }

  // A tag row linked to the given nodes; returns the tag id.
  int64_t Tag(const std::string& name, std::optional<std::string> uuid,
              const std::vector<int64_t>& nodes) {
    // The fixed value 'v', the NULL data and the confidence 0.5 are read back in
    // TagAndFeatureLookups, so changing them here breaks that test. Names may repeat between tags,
    // which lets one node carry two tags of the same name.
    auto id = conn_->QueryOneSql<int64_t>(
        "INSERT INTO mrvx_content_node_tags (name, uuid, tag_value, data, "
        "confidence) VALUES (?, ?, 'v', NULL, 0.5) RETURNING id",
        name, uuid);
    EXPECT_TRUE(id) << id.error().Text();
    for (int64_t node : nodes) {
      auto linked = conn_->ExecSql(
          "INSERT INTO mrvx_content_node_tag_links (content_node_id, tag_id) "
          "VALUES (?, ?)",
          node, *id);
      EXPECT_TRUE(linked) << linked.error().Text();
    }
    return *id;
  }

  // Adds a new feature on each call, even when the key and node repeat, so a node can hold two
  // features of one type. The ASSERT macros here leave just this helper; the calling test goes on
  // after a failure.
  void Feature(const std::string& key, int64_t node) {
    // The update that changes nothing is there for RETURNING: on a name that already exists, DO
    // NOTHING would return no row, while this form returns the existing type's id.
    auto type = conn_->QueryOneSql<int64_t>(
        "INSERT INTO mrvx_content_node_feature_types (name) VALUES (?) "
        "ON CONFLICT(name) DO UPDATE SET name = name RETURNING id",
        key);
    ASSERT_TRUE(type) << type.error().Text();
    auto feature = conn_->QueryOneSql<int64_t>(
        "INSERT INTO mrvx_content_node_features (feature_type_id, data) "
        "VALUES (?, '[1]') RETURNING id",
        *type);
    ASSERT_TRUE(feature) << feature.error().Text();
    ASSERT_TRUE(conn_->ExecSql(
        "INSERT INTO mrvx_content_node_feature_links (content_node_id, "
        "feature_id) VALUES (?, ?)",
        node, *feature));
  }

  // Reduces rows to their ids in the order received, so one vector comparison checks content,
  // order and duplicates at once.
  static std::vector<int64_t> NodeIds(const std::vector<ContentNodeRow>& rows) {
    std::vector<int64_t> ids;
    for (const auto& r : rows) ids.push_back(r.Node.ID);
    return ids;
  }

  // Works through the raw pointer taken from conn_, so the connection object must stay alive for
  // as long as queries are made.
  std::unique_ptr<ContentTreeQueries> q_;
  int64_t root_type_ = 0;
  int64_t text_type_ = 0;
};

TEST_F(ContentTreeTest, CreateStoresAbsentValuesAsNullAndReadsThemBack) {
  auto created = q_->CreateContentNode({.ParentID = std::nullopt,
                                        .ContentNodeTypeID = root_type_,
                                        .Idx = std::nullopt,
                                        .ConfidenceScore = 0.25,
                                        .Virtual = std::nullopt});
  ASSERT_TRUE(created) << created.error().Text();
  // The first node of a test gets id 1, which holds only while the fixture inserts no nodes of its
  // own.
  EXPECT_EQ(created->ID, 1);
  EXPECT_FALSE(created->ParentID.has_value());
  EXPECT_FALSE(created->Idx.has_value());
  EXPECT_FALSE(created->Virtual.has_value());  // NULL, not the default 0
  EXPECT_EQ(created->ConfidenceScore, 0.25);

  auto row = q_->GetContentNodeByID(created->ID);
  ASSERT_TRUE(row) << row.error().Text();
  EXPECT_EQ(row->TypeName, "root");
  EXPECT_EQ(row->Node.ContentNodeTypeID, root_type_);
  EXPECT_FALSE(row->Node.Virtual.has_value());

  auto part = q_->CreateContentPart({.ContentNodeID = created->ID,
                                     .Pos = 0,
                                     .Content = "",
                                     .ContentIdx = {}});
  ASSERT_TRUE(part) << part.error().Text();
  // An empty string must come back as a present value; reading it as absent would blur the
  // difference between empty text and no text.
  EXPECT_EQ(part->Content, std::optional<std::string>(""));
  EXPECT_FALSE(part->ContentIdx.has_value());  // NULL, not the default 0
}

TEST_F(ContentTreeTest, OneRowReadsThatFindNothingGiveNoRows) {
  auto node = q_->GetContentNodeByID(42);
  ASSERT_FALSE(node);
  // One error has to match both kinds: ErrNoRows, and the broader ErrNotFound that callers check.
  EXPECT_TRUE(Is(node.error(), ErrNoRows));
  EXPECT_TRUE(Is(node.error(), ErrNotFound)) << "the layers above test this";
  EXPECT_EQ(node.error().Text(), "sql: no rows in result set");

  auto type = q_->GetContentNodeTypeByName("nope");
  ASSERT_FALSE(type);
  EXPECT_TRUE(Is(type.error(), ErrNoRows));

  // Counting differs from the one-row reads: an unknown type name is a successful result of 0, not
  // an error.
  auto count = q_->CountNodesByTypeName("nope");
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 0);
}

TEST_F(ContentTreeTest, NodeTypes) {
  int64_t line = Type("line");
  auto dup = q_->CreateContentNodeType("line");
  ASSERT_FALSE(dup);
  EXPECT_THAT(dup.error().Text(), HasSubstr("UNIQUE constraint failed"));

  auto types = q_->ListContentNodeTypes();
  ASSERT_TRUE(types);
  // Root and text from the setup plus "line" make 3, so the refused duplicate left no row. The
  // order is that of creation; sorting by name would put "line" first.
  ASSERT_EQ(types->size(), 3u);
  EXPECT_EQ((*types)[0].Name, "root");
  EXPECT_EQ((*types)[2].Name, "line");

  auto found = q_->GetContentNodeTypeByName("line");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->ID, line);

  // A type in use cannot go; an unused one can, and a missing id is no error.
  Node(std::nullopt, 0, line);
  auto refused = q_->DeleteContentNodeType(line);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Text(), HasSubstr("FOREIGN KEY"));
  int64_t spare = Type("spare");
  EXPECT_TRUE(q_->DeleteContentNodeType(spare));
  EXPECT_TRUE(q_->DeleteContentNodeType(999));
  EXPECT_FALSE(q_->GetContentNodeTypeByName("spare"));
}

TEST_F(ContentTreeTest, ForeignKeysAreEnforced) {
  ContentNode no_type_params;
  no_type_params.ContentNodeTypeID = 999;
  auto no_type = q_->CreateContentNode(no_type_params);
  ASSERT_FALSE(no_type);
  EXPECT_THAT(no_type.error().Text(), HasSubstr("FOREIGN KEY"));
  // The type is valid here, so the missing parent is the one reference that can cause the refusal.
  ContentNode no_parent_params;
  no_parent_params.ParentID = 999;
  no_parent_params.ContentNodeTypeID = text_type_;
  auto no_parent = q_->CreateContentNode(no_parent_params);
  EXPECT_FALSE(no_parent);
  ContentNodePart no_node_params;
  no_node_params.ContentNodeID = 999;
  auto no_node = q_->CreateContentPart(no_node_params);
  EXPECT_FALSE(no_node);
}

// Indexes are deliberately out of step with creation order, so sorting by id and sorting by index
// give different results.
TEST_F(ContentTreeTest, ListsKeepTheirPromisedOrder) {
  // Roots have indexes 2, NULL and 1, so the expected order is r2, r3, r1: a missing index comes
  // first, then ascending values. The children 5, NULL, -1 and 3 give c2, c3, c4, c1 by the same
  // rule. NULL sorting ahead of -1 shows it isn't treated as 0 here, unlike in the path keys of
  // the recursive reads.
  int64_t r1 = Node(std::nullopt, 2);
  int64_t r2 = Node(std::nullopt, std::nullopt);
  int64_t r3 = Node(std::nullopt, 1);
  int64_t c1 = Node(r1, 5);
  int64_t c2 = Node(r1, std::nullopt);
  int64_t c3 = Node(r1, -1);
  int64_t c4 = Node(r1, 3);

  struct Case {
    const char* name;
    Result<std::vector<ContentNodeRow>> rows;
    std::vector<int64_t> want;
  };
  // The queries run while this array is built, before any check. An absent parent yields no rows
  // rather than the roots, and a root has no siblings even though other roots exist. For c4 the
  // sibling list is its parent's children without c4 itself.
  Case cases[] = {
      {"ListAllNodes", q_->ListAllNodes(), {r1, r2, r3, c1, c2, c3, c4}},
      {"ListRootNodes", q_->ListRootNodes(), {r2, r3, r1}},
      {"ListChildrenByParentID",
       q_->ListChildrenByParentID(r1),
       {c2, c3, c4, c1}},
      {"ListChildrenByParentID absent", q_->ListChildrenByParentID({}), {}},
      {"ListChildrenByParentID leaf", q_->ListChildrenByParentID(c1), {}},
      {"ListSiblings", q_->ListSiblings(c4), {c2, c3, c1}},
      {"ListSiblings of a root", q_->ListSiblings(r1), {}},
      {"ListSiblings of nothing", q_->ListSiblings(999), {}},
      {"ListNodesByTypeName",
       q_->ListNodesByTypeName("text"),
       {c1, c2, c3, c4}},
      {"ListNodesByTypeName unknown", q_->ListNodesByTypeName("x"), {}},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(c.rows) << c.name << ": " << c.rows.error().Text();
    EXPECT_EQ(NodeIds(*c.rows), c.want) << c.name;
  }
  auto count = q_->CountNodesByTypeName("text");
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 4);

  auto all = q_->ListAllNodes();
  ASSERT_TRUE(all);
  EXPECT_EQ((*all)[0].TypeName, "root");
  // Index 3 is c1, the first child created after the three roots, as ListAllNodes goes by id.
  EXPECT_EQ((*all)[3].Node.ParentID, r1);
  EXPECT_EQ((*all)[3].Node.Idx, 5);
  EXPECT_EQ((*all)[3].Node.Virtual, 0);
}

TEST_F(ContentTreeTest, TagAndFeatureLookups) {
  int64_t root = Node(std::nullopt, 0);
  int64_t a = Node(root, 0);
  int64_t b = Node(root, 1);
  int64_t c = Node(root, 2);
  // Node b ends up with three tags, two of them named "person", and t1 is linked to b before a.
  // The lookups must still list b once and put a ahead of it.
  int64_t t1 = Tag("person", "u-1", {b, a});
  int64_t t2 = Tag("person", "u-2", {b});
  int64_t t3 = Tag("place", std::nullopt, {b, c});
  // Node c gets its feature before a, and a gets "spatial:bbox" twice, so the expected {a, c}
  // checks both the ordering and the removal of duplicates.
  Feature("spatial:bbox", c);
  Feature("spatial:bbox", a);
  Feature("other:x", a);
  Feature("spatial:bbox", a);

  struct Case {
    const char* name;
    Result<std::vector<ContentNodeRow>> rows;
    std::vector<int64_t> want;
  };
  // Looking up an absent uuid finds nothing, although t3 is stored with a NULL uuid: absent
  // doesn't match absent.
  Case cases[] = {
      {"ListNodesWithTags", q_->ListNodesWithTags(), {a, b, c}},
      {"ListNodesByTagName", q_->ListNodesByTagName("person"), {a, b}},
      {"ListNodesByTagName unknown", q_->ListNodesByTagName("x"), {}},
      {"ListNodesByTagUUID", q_->ListNodesByTagUuid("u-2"), {b}},
      {"ListNodesByTagUuid absent", q_->ListNodesByTagUuid(std::nullopt), {}},
      {"ListNodesByFeatureTypeName",
       q_->ListNodesByFeatureTypeName("spatial:bbox"),
       {a, c}},
  };
  for (auto& cs : cases) {
    ASSERT_TRUE(cs.rows) << cs.name << ": " << cs.rows.error().Text();
    EXPECT_EQ(NodeIds(*cs.rows), cs.want) << cs.name;
  }

  // Unlike the lookups above, this read gives one row per link, so b appears three times. The 2 +
  // 1 + 2 links make five rows, ordered by node and then by tag.
  auto tagged = q_->GetTaggedNodesWithTags();
  ASSERT_TRUE(tagged) << tagged.error().Text();
  std::vector<std::pair<int64_t, int64_t>> links;
  for (const auto& r : *tagged) links.emplace_back(r.NodeID, r.TagID);
  EXPECT_THAT(links,
              ElementsAre(std::pair(a, t1), std::pair(b, t1), std::pair(b, t2),
                          std::pair(b, t3), std::pair(c, t3)));
  const TaggedNodeWithTagsRow& first = tagged->front();
  EXPECT_EQ(first.ParentID, root);
  EXPECT_EQ(first.NodeIdx, 0);
  EXPECT_EQ(first.NodeVirtual, 0);
  EXPECT_EQ(first.TypeName, "text");
  EXPECT_EQ(first.TagName, "person");
  EXPECT_EQ(first.TagUuid, "u-1");
  EXPECT_EQ(first.TagValue, "v");
  EXPECT_EQ(first.Confidence, 0.5);
  EXPECT_TRUE(first.TagData.empty());
  EXPECT_EQ(first.OwnerUri, "");  // the column default
  EXPECT_FALSE(first.GroupUuid.has_value());
  // Row 3 is the pair of b and t3, the tag that was created without a uuid.
  EXPECT_FALSE((*tagged)[3].TagUuid.has_value());
}

TEST_F(ContentTreeTest, ContentParts) {
  int64_t n1 = Node(std::nullopt, 0);
  int64_t n2 = Node(n1, 0);
  // Parts go in with nodes and positions mixed, so the expected order, by node and then by
  // position, can't come from insertion order. Positions may have gaps: n1 has 0 and 2.
  Part(n2, 1, "b1");
  Part(n1, 2, "a2", 7);
  Part(n1, 0, std::nullopt);
  Part(n2, 0, "b0");

  auto by_node = q_->ListContentPartsByNodeID(n1);
  ASSERT_TRUE(by_node);
  ASSERT_EQ(by_node->size(), 2u);
  EXPECT_EQ((*by_node)[0].Pos, 0);
  EXPECT_FALSE((*by_node)[0].Content.has_value());
  EXPECT_EQ((*by_node)[1].Content, "a2");
  EXPECT_EQ((*by_node)[1].ContentIdx, 7);

  auto all = q_->ListAllContentParts();
  ASSERT_TRUE(all);
  std::vector<std::pair<int64_t, int64_t>> order;
  for (const auto& p : *all) order.emplace_back(p.ContentNodeID, p.Pos);
  EXPECT_THAT(order, ElementsAre(std::pair(n1, 0), std::pair(n1, 2),
                                 std::pair(n2, 0), std::pair(n2, 1)));

  ASSERT_TRUE(q_->DeleteContentPartsByNodeID(n2));
  EXPECT_THAT(*q_->ListContentPartsByNodeID(n2), IsEmpty());
  EXPECT_TRUE(q_->DeleteContentPartsByNodeID(999));
  // The two parts left are those of n1, so the delete touched no other node's parts.
  EXPECT_EQ(q_->ListAllContentParts()->size(), 2u);
}

TEST_F(ContentTreeTest, UpdateAndDelete) {
  int64_t root = Node(std::nullopt, 0);
  int64_t a = Node(root, 0);
  int64_t b = Node(a, 0);
  int64_t other = Node(std::nullopt, 1);
  Part(b, 0, "x");
  Tag("t", std::nullopt, {b});

  // Moves a, and b below it, from root to other while changing its remaining fields. The move
  // matters later: deleting other must then take a and b along and leave root alone.
  ASSERT_TRUE(q_->UpdateContentNode({.ID = a,
                                     .ParentID = other,
                                     .ContentNodeTypeID = root_type_,
                                     .Idx = 9,
                                     .ConfidenceScore = 0.75,
                                     .Virtual = 1}));
  auto moved = q_->GetContentNodeByID(a);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->Node.ParentID, other);
  EXPECT_EQ(moved->TypeName, "root");
  EXPECT_EQ(moved->Node.Idx, 9);
  EXPECT_EQ(moved->Node.ConfidenceScore, 0.75);
  EXPECT_EQ(moved->Node.Virtual, 1);
  ContentNode missing;
  missing.ID = 999;
  missing.ContentNodeTypeID = 1;
  // Updating an id that doesn't exist succeeds and changes nothing, in line with the deletes of
  // missing ids.
  EXPECT_TRUE(q_->UpdateContentNode(missing));

  // Deleting a node removes its subtree, their parts and tag links.
  ASSERT_TRUE(q_->DeleteContentNode(other));
  EXPECT_EQ(NodeIds(*q_->ListAllNodes()), std::vector<int64_t>{root});
  EXPECT_THAT(*q_->ListAllContentParts(), IsEmpty());
  EXPECT_THAT(*q_->GetTaggedNodesWithTags(), IsEmpty());
  EXPECT_TRUE(q_->DeleteContentNode(999));
  // Ids are never reused.
  EXPECT_GT(Node(std::nullopt, 0), other);
}

// The recursive reads on a small tree:
//   r (idx 0): "R"
//     b (idx 1): "B1" "B2" (two parts)
//       d (idx 0): "D"
//     a (idx -1): ""  (empty text)
//     c (idx -2): no parts
//       e (no idx): "E"
//   r2 (idx -5): "R2"
class RecursiveTest : public ContentTreeTest {
 protected:
  // Creation order fixes the ids as r 1, b 2, d 3, a 4, c 5, e 6 and r2 7, so id order differs
  // from tree order. The parts of b are inserted in reverse to check sorting by position.
  void SetUp() override {
    ContentTreeTest::SetUp();
    r_ = Node(std::nullopt, 0);
    b_ = Node(r_, 1);
    d_ = Node(b_, 0);
    a_ = Node(r_, -1);
    c_ = Node(r_, -2);
    e_ = Node(c_, std::nullopt);
    r2_ = Node(std::nullopt, -5);
    Part(r_, 0, "R");
    Part(b_, 1, "B2", 1);
    Part(b_, 0, "B1", 0);
    Part(d_, 0, "D");
    Part(a_, 0, "");
    Part(e_, 0, "E");
    Part(r2_, 0, "R2");
  }

  // Set by SetUp to the ids of the nodes drawn above; the order of declaration isn't the order of
  // creation.
  int64_t r_, a_, b_, c_, d_, e_, r2_;
};

TEST_F(RecursiveTest, AllContentForTaggedNodes) {
  // Text alone isn't enough: with no node tagged yet, the read returns nothing.
  EXPECT_THAT(*q_->GetAllContentForNodes(), IsEmpty());
  // The tagged nodes overlap, since a and b lie below r, so b's text is expected both in r's
  // result and in its own. Node a is tagged but has just empty text, and no row is expected for
  // it.
  Tag("t", std::nullopt, {r_, b_, a_});
  Tag("u", std::nullopt, {b_});
  auto rows = q_->GetAllContentForNodes();
  ASSERT_TRUE(rows) << rows.error().Text();
  std::map<int64_t, std::string> got;
  for (const auto& row : *rows) got[row.RootID] = row.AllContent;
  // -1 sorts before -2 in the path keys; a missing index sorts as 0.
  EXPECT_EQ(got, (std::map<int64_t, std::string>{{r_, "R E B1 B2 D"},
                                                 {b_, "B1 B2 D"}}));
}

TEST_F(RecursiveTest, AncestorChains) {
  Tag("t", std::nullopt, {d_, r2_});
  auto rows = q_->GetAncestorChains();
  ASSERT_TRUE(rows) << rows.error().Text();
  // Three rows for d's chain (r at level 2, b at 1, d at 0) and one for r2, which is its own whole
  // chain. Chains come in order of the tagged node's id, and within one the topmost ancestor comes
  // first.
  ASSERT_EQ(rows->size(), 4u);
  const auto& top = (*rows)[0];
  EXPECT_EQ(top.RootID, d_);
  EXPECT_EQ(top.AncestorID, r_);
  EXPECT_EQ(top.Level, 2);
  EXPECT_FALSE(top.ParentID.has_value());
  EXPECT_EQ(top.TypeName, "root");
  EXPECT_EQ((*rows)[1].AncestorID, b_);
  EXPECT_EQ((*rows)[1].ParentID, r_);
  EXPECT_EQ((*rows)[1].Idx, 1);
  EXPECT_EQ((*rows)[2].AncestorID, d_);
  EXPECT_EQ((*rows)[2].Level, 0);
  EXPECT_EQ((*rows)[3].RootID, r2_);
  EXPECT_EQ((*rows)[3].Level, 0);
}

TEST_F(RecursiveTest, LinesInDocumentOrder) {
  // This walk starts from the roots and needs no tags. A node without parts, such as c, still
  // gives a row with absent content, and a node with two parts gives two rows before its children
  // follow.
  auto rows = q_->GetLinesWithRecursiveCTE();
  ASSERT_TRUE(rows) << rows.error().Text();
  std::vector<std::pair<int64_t, std::optional<std::string>>> got;
  for (const auto& row : *rows) got.emplace_back(row.ID, row.Content);
  using P = std::pair<int64_t, std::optional<std::string>>;
  // d sits below b, which has two parts: its row still comes once.
  EXPECT_THAT(got, ElementsAre(P(r2_, "R2"), P(r_, "R"), P(a_, ""),
                               P(c_, std::nullopt), P(e_, "E"), P(b_, "B1"),
                               P(b_, "B2"), P(d_, "D")));
  EXPECT_EQ((*rows)[0].Lvl, 0);
  // Row 4 is e, two steps below r by way of c; row 7 is d, two steps below by way of b.
  EXPECT_EQ((*rows)[4].Lvl, 2);
  EXPECT_EQ((*rows)[4].Nt, text_type_);
  EXPECT_EQ((*rows)[7].Lvl, 2);
}

// Nodes of several parts nested in one another: each node's parts once,
// however deep (listed once per ancestor part, 17 levels of two parts would
// give 131,071 rows).
TEST_F(ContentTreeTest, LinesListEachNodeOnceBelowNodesOfSeveralParts) {
  constexpr int kLevels = 17;
  std::vector<int64_t> chain;
  std::optional<int64_t> parent;
  for (int level = 0; level < kLevels; ++level) {
    const int64_t id = Node(parent, 0);
    Part(id, 0, "a" + std::to_string(level));
    Part(id, 1, "b" + std::to_string(level));
    chain.push_back(id);
    parent = id;
  }
  // A second child of the top node, after the chain: it comes after the
  // whole chain below its first sibling.
  const int64_t last = Node(chain[0], 1);
  Part(last, 0, "z");

  auto rows = q_->GetLinesWithRecursiveCTE();
  ASSERT_TRUE(rows) << rows.error().Text();
  std::vector<std::string> got;
  // The marker keeps an absent content from passing as an empty string in the comparison.
  for (const auto& row : *rows) got.push_back(row.Content.value_or("<null>"));
  std::vector<std::string> want;
  for (int level = 0; level < kLevels; ++level) {
    want.push_back("a" + std::to_string(level));
    want.push_back("b" + std::to_string(level));
  }
  want.push_back("z");
  EXPECT_EQ(got, want);
  ASSERT_EQ(rows->size(), want.size());
  // With 17 levels of two rows, the chain fills rows 0 to 33, so row 33 is the second part of the
  // deepest node, at level 16. The last row is "z", a direct child of the top node and so at level
  // 1.
  EXPECT_EQ((*rows)[2 * kLevels - 1].Lvl, kLevels - 1);
  EXPECT_EQ(rows->back().Lvl, 1);
}

// Siblings of one index come in id order, each followed by its own subtree.
TEST_F(ContentTreeTest, LinesKeepSubtreesOfSiblingsOfOneIndexTogether) {
  const int64_t root = Node(std::nullopt, 0);
  const int64_t first = Node(root, 3);
  const int64_t second = Node(root, 3);
  const int64_t below_first = Node(first, 0);
  const int64_t below_second = Node(second, 0);
  // No parts are needed, as a node without them still gives one row. The ids run 1 to 5 in
  // creation order and the expected sequence is 1, 2, 4, 3, 5; ordering by level first would give
  // 1, 2, 3, 4, 5.
  auto rows = q_->GetLinesWithRecursiveCTE();
  ASSERT_TRUE(rows) << rows.error().Text();
  std::vector<int64_t> ids;
  for (const auto& row : *rows) ids.push_back(row.ID);
  EXPECT_THAT(ids, ElementsAre(root, first, below_first, second, below_second));
}

// A crafted file can link a node to its own descendant: x -> z -> y -> x.
TEST_F(ContentTreeTest, RecursiveReadsEndOnAParentCycle) {
  int64_t keep = Node(std::nullopt, 0);
  int64_t x = Node(std::nullopt, 1);
  int64_t y = Node(x, 0);
  int64_t z = Node(y, 0);
  Part(x, 0, "X");
  Part(y, 0, "Y");
  Part(z, 0, "Z");
  Part(keep, 0, "K");
  // Closes the loop with plain SQL once x, y and z exist. From here none of the three has a NULL
  // parent, which leaves keep as the sole root.
  ASSERT_TRUE(conn_->ExecSql(
      "UPDATE mrvx_content_nodes SET parent_id = ? WHERE id = ?", z, x));
  Tag("t", std::nullopt, {y});

  auto content = q_->GetAllContentForNodes();
  ASSERT_TRUE(content) << content.error().Text();
  ASSERT_EQ(content->size(), 1u);
  // Going down from y meets z, then x, and stops on returning to y, so each text appears once.
  EXPECT_EQ((*content)[0].AllContent, "Y Z X");

  // Climbing from y never meets a root, and the read ends with an error instead of returning part
  // of a chain.
  auto chains = q_->GetAncestorChains();
  ASSERT_FALSE(chains);
  EXPECT_TRUE(Is(chains.error(), ErrTreeTooDeep));

  // The cycle has no root, so the lines walk never reaches it.
  auto lines = q_->GetLinesWithRecursiveCTE();
  ASSERT_TRUE(lines) << lines.error().Text();
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ((*lines)[0].ID, keep);
}

// A chain of 10,002 nodes, ids 1001 (the root) to 11002, each the only child
// of the one before; only the deepest node holds text.
TEST_F(ContentTreeTest, RecursiveReadsFailAtTheDepthBound) {
  // One statement builds the chain: n = 1 gives id 1001 with a NULL parent, n = 2 gives 1002 below
  // 1001, and n = 10002 gives 11002 below 11001.
  ASSERT_TRUE(conn_->ExecSql(
      "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c "
      "WHERE n < 10002) "
      "INSERT INTO mrvx_content_nodes (id, parent_id, content_node_type_id, "
      "idx, virtual) SELECT 1000 + n, CASE WHEN n = 1 THEN NULL ELSE 999 + n "
      "END, ?, 0, 0 FROM c",
      text_type_));
  Part(11002, 0, "deep");

  // From 1002 down to 11002 is 10,000 steps, which must fail; from 1003 it is 9,999, which must
  // still return the text. The pair pins the bound to the exact level.
  const struct {
    int64_t tagged;
    bool too_deep;  // the tagged node's subtree reaches 10,000 levels
  } cases[] = {{1002, true}, {1003, false}};
  for (const auto& c : cases) {
    // Clears the previous case's tag. If node 1002 stayed tagged, its subtree would make the read
    // for 1003 fail as well.
    ASSERT_TRUE(conn_->ExecSql("DELETE FROM mrvx_content_node_tags"));
    Tag("t", std::nullopt, {c.tagged});
    auto content = q_->GetAllContentForNodes();
    if (c.too_deep) {
      ASSERT_FALSE(content) << c.tagged;
      EXPECT_TRUE(Is(content.error(), ErrTreeTooDeep)) << c.tagged;
    } else {
      ASSERT_TRUE(content) << c.tagged << ": " << content.error().Text();
      ASSERT_EQ(content->size(), 1u) << c.tagged;
      EXPECT_EQ((*content)[0].AllContent, "deep") << c.tagged;
    }
  }

  // The deepest node's chain up to the root goes past the bound too.
  Tag("t", std::nullopt, {11002});
  auto chains = q_->GetAncestorChains();
  ASSERT_FALSE(chains);
  EXPECT_TRUE(Is(chains.error(), ErrTreeTooDeep));
}

// Takes one call of each shape, a one-row read, a list and a delete, and expects an error from
// each once the database is closed. The first must be ErrDatabaseClosed, so that it can't be
// mistaken for a missing row.
TEST_F(ContentTreeTest, ClosedConnectionFailsEveryCall) {
  ASSERT_TRUE(db_->Close());
  auto node = q_->GetContentNodeByID(1);
  ASSERT_FALSE(node);
  EXPECT_TRUE(Is(node.error(), ErrDatabaseClosed));
  EXPECT_FALSE(q_->ListAllNodes());
  EXPECT_FALSE(q_->DeleteContentNode(1));
}

}  // namespace
}  // namespace morvix::db
