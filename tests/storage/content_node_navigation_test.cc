// Walks, sibling search and lookups of the node repository, with and without
// the labelling cache, and walks over crafted files whose parent links loop.
#include <gtest/gtest.h>

#include "db/connection.h"
#include "model/errors.h"
#include "storage_fixture.h"

namespace morvix::storage {
namespace {

// root "r"
//   a (0) "a"           a1 (0) "a1"   a1x (0) "a1x"
//                       a2 (1) ""  (virtual)
//   b (1) "  b  "
//   c (2) "c" (type "note")
class NavigationTest : public StorageTest,
                       public ::testing::WithParamInterface<bool> {
 protected:
  // The order of creation matters to later checks: a2 is stored before a1x, so creation order (a1,
  // a2, a1x) differs from tree order (a1, a1x, a2). The cache is loaded last, so that it starts
  // with all seven nodes.
  void SetUp() override {
    StorageTest::SetUp();
    root_ = AddNode("doc", "r");
    a_ = AddNode("p", "a", root_, 0);
    a1_ = AddNode("w", "a1", a_, 0);
    // Built by hand to set Virtual and to leave the content unset, which makes a2 both the virtual
    // and the empty node of the searches below. Its id is known only after Create has filled it
    // in.
    model::NodeRecord a2;
    a2.Type = "w";
    a2.Row.ParentID = a_;
    a2.Row.Idx = 1;
    a2.Row.Virtual = 1;
    ASSERT_TRUE(nodes_->Create(a2).has_value());
    a2_ = a2.Row.ID;
    a1x_ = AddNode("w", "a1x", a1_, 0);
    b_ = AddNode("p", "  b  ", root_, 1);
    c_ = AddNode("note", "c", root_, 2);
    if (GetParam()) {
      ASSERT_TRUE(nodes_->PreloadCache().has_value());
    }
  }

  int64_t root_, a_, a1_, a2_, a1x_, b_, c_;
};

TEST_P(NavigationTest, AncestorsPathAndDescendants) {
  // Ancestors run from the root down and leave out the node itself; the path is the same list with
  // the node at its end.
  auto ancestors = nodes_->GetAncestors(a1x_);
  ASSERT_TRUE(ancestors.has_value());
  EXPECT_EQ(Ids(*ancestors), (std::vector<int64_t>{root_, a_, a1_}));
  auto path = nodes_->GetNodePath(a1x_);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(Ids(*path), (std::vector<int64_t>{root_, a_, a1_, a1x_}));
  EXPECT_EQ((*path)[0].Content, "r");

  auto root_ancestors = nodes_->GetAncestors(root_);
  ASSERT_TRUE(root_ancestors.has_value());
  EXPECT_TRUE(root_ancestors->empty());
  auto root_path = nodes_->GetNodePath(root_);
  ASSERT_TRUE(root_path.has_value());
  EXPECT_EQ(Ids(*root_path), std::vector<int64_t>{root_});

  // An unknown id is an error here, whereas GetDescendants below answers it with an empty list.
  auto missing = nodes_->GetAncestors(999);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(Is(missing.error(), db::ErrNoRows));

  auto descendants = nodes_->GetDescendants(root_);
  ASSERT_TRUE(descendants.has_value());
  // Depth first, each parent before its children and siblings by index, so a1x comes before a2
  // although it was stored later.
  EXPECT_EQ(Ids(*descendants),
            (std::vector<int64_t>{a_, a1_, a1x_, a2_, b_, c_}));
  auto none = nodes_->GetDescendants(999);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());

  // The outer result tells whether the read worked and the inner optional whether there is a
  // parent, so a root gives a successful read with nothing inside.
  auto parent = nodes_->GetParent(a1_);
  ASSERT_TRUE(parent.has_value());
  ASSERT_TRUE(parent->has_value());
  EXPECT_EQ((*parent)->Row.ID, a_);
  auto no_parent = nodes_->GetParent(root_);
  ASSERT_TRUE(no_parent.has_value());
  EXPECT_FALSE(no_parent->has_value());
}

TEST_P(NavigationTest, AllContent) {
  auto plain = nodes_->GetAllContent(root_, "-", false);
  ASSERT_TRUE(plain.has_value());
  // The text starts with the node's own. a2 has no text and adds no separator either, or there
  // would be two dashes after "a1x".
  EXPECT_EQ(*plain, "r-a-a1-a1x-  b  -c");
  auto trimmed = nodes_->GetAllContent(root_, "|", true);
  ASSERT_TRUE(trimmed.has_value());
  EXPECT_EQ(*trimmed, "r|a|a1|a1x|b|c");

  // White space alone still counts as a piece when trimming.
  auto node = nodes_->GetByID(b_);
  ASSERT_TRUE(node.has_value());
  node->Content = " \t ";
  // When the cache is loaded, this also checks that the new text reaches it, since the next read
  // must no longer find "b".
  ASSERT_TRUE(nodes_->Update(*node).has_value());
  auto spaced = nodes_->GetAllContent(root_, "-", true);
  ASSERT_TRUE(spaced.has_value());
  // b is trimmed to nothing but keeps its place, hence the two dashes between "a1x" and "c".
  EXPECT_EQ(*spaced, "r-a-a1-a1x--c");

  EXPECT_FALSE(nodes_->GetAllContent(999, "-", false).has_value());
}

TEST_P(NavigationTest, SiblingsAndSiblingSearch) {
  auto siblings = nodes_->GetSiblings(b_);
  ASSERT_TRUE(siblings.has_value());
  EXPECT_EQ(Ids(*siblings), (std::vector<int64_t>{a_, c_}));
  // This root is added after the cache may have been loaded. Two roots both lack a parent, yet
  // they do not count as siblings of each other.
  int64_t other_root = AddNode("doc", "");
  auto root_siblings = nodes_->GetSiblings(other_root);
  ASSERT_TRUE(root_siblings.has_value());
  EXPECT_TRUE(root_siblings->empty());

  struct Case {
    const char* name;
    int64_t from;
    std::string pattern;
    bool skip_virtual;
    bool include_empty;
    bool forward;
    std::optional<int64_t> want;  // nullopt: no node
  };
  // The pattern is searched for in the type name, not in the text: "^no" passes over b, whose type
  // is "p", and finds c of type "note", and "ot" matches inside that word. From a1 the only later
  // sibling is a2, so the last rows before the root show the empty and virtual switches acting on
  // that one node. The root row has a broken pattern and still succeeds with no node, as there are
  // no siblings to try it on.
  const std::vector<Case> cases = {
      {"next any", a_, "", false, false, true, b_},
      {"next dot star", a_, ".*", false, false, true, b_},
      {"next by type", a_, "^no", false, false, true, c_},
      {"pattern unanchored", a_, "ot", false, false, true, c_},
      {"last has no next", c_, "", false, true, true, std::nullopt},
      {"first has no previous", a_, "", false, true, false, std::nullopt},
      {"previous", c_, "", false, false, false, b_},
      {"previous by type", c_, "^p$", false, false, false, b_},
      {"empty skipped", a1_, "", false, false, true, std::nullopt},
      {"empty included", a1_, "", false, true, true, a2_},
      {"virtual skipped", a1_, "", true, true, true, std::nullopt},
      {"root has none", root_, "(", false, true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer has to be the same for each option value, so the option must not change which
    // sibling is found.
    for (model::TraverseOption option : {0, 1, 7}) {
      auto found = c.forward
                       ? nodes_->NextNode(c.from, c.pattern, c.skip_virtual,
                                          c.include_empty, option)
                       : nodes_->PreviousNode(c.from, c.pattern, c.skip_virtual,
                                              c.include_empty, option);
      ASSERT_TRUE(found.has_value()) << found.error().Text();
      if (c.want.has_value()) {
        ASSERT_TRUE(found->has_value());
        EXPECT_EQ((*found)->Row.ID, *c.want);
      } else {
        EXPECT_FALSE(found->has_value());
      }
    }
  }

  // A sibling of several parts stored out of order comes with its parts
  // joined in position order, searched forward and back.
  ASSERT_TRUE(
      nodes_->SetContentParts(b_, {TextPart(1, "q"), TextPart(0, "p")})
          .has_value());
  for (bool forward : {true, false}) {
    auto found = forward ? nodes_->NextNode(a_, "", false, false, 0)
                         : nodes_->PreviousNode(c_, "", false, false, 0);
    ASSERT_TRUE(found.has_value());
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->Row.ID, b_);
    EXPECT_EQ((*found)->Content, "pq");
  }

  // The same broken pattern as in the root case, but a has siblings, so here it must be reported.
  auto bad = nodes_->NextNode(a_, "(", false, false, 0);
  ASSERT_FALSE(bad.has_value());
  // rfind with position 0 can match only at the start, so this checks that the message begins with
  // the prefix. The cause checked next keeps the underlying error reachable.
  EXPECT_EQ(bad.error().Text().rfind("invalid node type regex: ", 0), 0u)
      << bad.error().Text();
  ASSERT_NE(bad.error().Cause(), nullptr);
  EXPECT_FALSE(nodes_->PreviousNode(999, "", false, false, 0).has_value());
}

TEST_P(NavigationTest, LookupsByTypeUuidAndCount) {
  struct Case {
    int64_t limit;
    size_t want;
  };
  // There are three nodes of type "w". A limit of 0 or below means no limit, so 0 and -1 both give
  // three, 2 cuts the list, and 10 is not an error.
  for (const Case& c :
       {Case{0, 3}, Case{-1, 3}, Case{2, 2}, Case{10, 3}, Case{3, 3}}) {
    auto nodes = nodes_->SelectNodesByType("w", c.limit);
    ASSERT_TRUE(nodes.has_value());
    ASSERT_EQ(nodes->size(), c.want) << c.limit;
    EXPECT_EQ((*nodes)[0].Row.ID, a1_);
  }
  // Texts of several parts come joined in position order, without the
  // child references.
  ASSERT_TRUE(nodes_
                  ->SetContentParts(a_, {TextPart(2, "z"), ChildRef(1, 0),
                                         TextPart(0, "y")})
                  .has_value());
  auto by_type = nodes_->FindByNodeTypeName("p");
  ASSERT_TRUE(by_type.has_value());
  EXPECT_EQ(Ids(*by_type), (std::vector<int64_t>{a_, b_}));
  EXPECT_EQ((*by_type)[0].Content, "yz");
  EXPECT_EQ((*by_type)[1].Content, "  b  ");
  // The same texts through a read of children, whose texts share one
  // buffer: each keeps its own piece after the others are gone.
  model::NodeRecord root;
  // Only the id is filled in, so GetChildrenOf has to manage without the record's other fields.
  root.Row.ID = root_;
  auto children = nodes_->GetChildrenOf(root);
  ASSERT_TRUE(children.has_value());
  ASSERT_EQ(Ids(*children), (std::vector<int64_t>{a_, b_, c_}));
  // A copy and not a reference, because clear() below destroys the records; the copy alone must
  // keep the text readable.
  const SharedText kept = (*children)[1].Content;
  EXPECT_EQ((*children)[0].Content, "yz");
  EXPECT_EQ((*children)[2].Content, "c");
  children->clear();
  EXPECT_EQ(kept, "  b  ");
  auto words = nodes_->FindByNodeTypeName("w");
  ASSERT_TRUE(words.has_value());
  // Creation order, not tree order, which would put a1x before a2.
  EXPECT_EQ(Ids(*words), (std::vector<int64_t>{a1_, a2_, a1x_}));
  EXPECT_EQ((*words)[1].Content, "");
  auto count = nodes_->CountByTypeName("w");
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(*count, 3);
  count = nodes_->CountByTypeName("nothing");
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(*count, 0);

  auto roots = nodes_->FindRootNodes();
  ASSERT_TRUE(roots.has_value());
  EXPECT_EQ(Ids(*roots), std::vector<int64_t>{root_});

  // The text is read as a decimal node id, so leading zeros do not matter: "0003" finds node 3.
  auto by_uuid = nodes_->GetNodeByUuid("000" + std::to_string(a1_));
  ASSERT_TRUE(by_uuid.has_value());
  ASSERT_TRUE(by_uuid->has_value());
  EXPECT_EQ((*by_uuid)->Content, "a1");
  // Empty, negative, not a number, an id no node has, and twenty digits that overflow 64 bits:
  // each is a successful lookup that finds nothing, not an error.
  for (const char* text : {"", "-1", "abc", "99999", "99999999999999999999"}) {
    auto none = nodes_->GetNodeByUuid(text);
    ASSERT_TRUE(none.has_value()) << text;
    EXPECT_FALSE(none->has_value()) << text;
  }
}

TEST_P(NavigationTest, TagAndFeatureLookups) {
  // These rows go in by SQL after the cache may have been loaded, so the lookups below pass only
  // if they also see what was added since. b gets two tags of the same name, to show where a node
  // is listed once and where once for each tag.
  Exec(
      "INSERT INTO mrvx_content_node_tags (id, name, uuid) VALUES "
      "(1, 'person', 'u-1'), (2, 'person', 'u-2'), (3, 'date', 'u-3')");
  Exec(
      "INSERT INTO mrvx_content_node_tag_links (content_node_id, tag_id) "
      "VALUES (" +
      std::to_string(b_) + ", 1), (" + std::to_string(b_) + ", 2), (" +
      std::to_string(a_) + ", 3)");
  Exec(
      "INSERT INTO mrvx_content_node_feature_types (id, name) VALUES "
      "(1, 'spatial:bbox')");
  Exec(
      "INSERT INTO mrvx_content_node_features (id, feature_type_id, data) "
      "VALUES (1, 1, '[]')");
  Exec(
      "INSERT INTO mrvx_content_node_feature_links (content_node_id, "
      "feature_id) VALUES (" +
      std::to_string(c_) + ", 1)");

  auto by_tag = nodes_->SelectNodesByTag("person", 0);
  ASSERT_TRUE(by_tag.has_value());
  // Both "person" tags are on b, yet it appears once.
  EXPECT_EQ(Ids(*by_tag), std::vector<int64_t>{b_});
  EXPECT_EQ((*by_tag)[0].Content, "  b  ");
  auto tagged = nodes_->GetAllTaggedNodes();
  ASSERT_TRUE(tagged.has_value());
  EXPECT_EQ(Ids(*tagged), (std::vector<int64_t>{a_, b_}));
  auto by_uuid = nodes_->GetTaggedNodeByTagUuid("u-3");
  ASSERT_TRUE(by_uuid.has_value());
  EXPECT_EQ(Ids(*by_uuid), std::vector<int64_t>{a_});
  auto empty_uuid = nodes_->GetTaggedNodeByTagUuid("");
  ASSERT_TRUE(empty_uuid.has_value());
  EXPECT_TRUE(empty_uuid->empty());
  // The two arguments are the halves of the stored type name "spatial:bbox", split at the colon.
  auto by_feature = nodes_->SelectNodesByFeature("spatial", "bbox", 0);
  ASSERT_TRUE(by_feature.has_value());
  EXPECT_EQ(Ids(*by_feature), std::vector<int64_t>{c_});

  auto rows = nodes_->GetTaggedNodesWithTags();
  ASSERT_TRUE(rows.has_value());
  // One row for each link here, ordered by node and then by tag: a with tag 3, b with tag 1, b
  // with tag 2.
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].NodeID, static_cast<int64_t>(a_));
  EXPECT_EQ((*rows)[1].TagID, 1);
  EXPECT_EQ((*rows)[2].TagUuid, "u-2");

  auto chains = nodes_->GetAncestorChains();
  ASSERT_TRUE(chains.has_value());
  ASSERT_EQ(chains->size(), 4u);  // a: root, a; b: root, b
  // The level counts upwards from the tagged node, which is 0 itself, and the farthest ancestor
  // comes first. The second tag on b does not repeat its chain.
  EXPECT_EQ((*chains)[0].Level, 1);
  EXPECT_EQ((*chains)[0].AncestorID, static_cast<int64_t>(root_));
  EXPECT_EQ((*chains)[1].Level, 0);

  auto texts = nodes_->GetAllContentForNodes();
  ASSERT_TRUE(texts.has_value());
  ASSERT_EQ(texts->size(), 2u);
  // Looks the row up by its root, so the test does not depend on the order of the two rows. The
  // texts below a are joined with single spaces, and the empty a2 leaves no gap.
  for (const auto& row : *texts) {
    if (row.RootID == static_cast<int64_t>(a_)) {
      EXPECT_EQ(row.AllContent, "a a1 a1x");
    }
  }

  auto lines = nodes_->GetLines();
  ASSERT_TRUE(lines.has_value());
  // All seven nodes, depth first: root, a, a1, a1x, a2, b, c. Index 3 is therefore a1x, three
  // levels below the root.
  ASSERT_EQ(lines->size(), 7u);
  EXPECT_EQ((*lines)[0].ID, static_cast<int64_t>(root_));
  EXPECT_EQ((*lines)[3].Lvl, 3);
  EXPECT_FALSE((*lines)[4].Content.has_value());  // a2 has no part
}

INSTANTIATE_TEST_SUITE_P(CacheLoadedOrNot, NavigationTest, ::testing::Bool(),
                         [](const auto& info) {
                           return info.param ? "Loaded" : "Database";
                         });

// A crafted file whose parent links loop: x -> y -> z -> x, and a node that
// is its own parent. Walks end with an error instead of running on.
class CycleTest : public StorageTest,
                  public ::testing::WithParamInterface<bool> {};

TEST_P(CycleTest, WalksOverLoopingParentsFail) {
  int64_t x = AddNode("p", "x");
  int64_t y = AddNode("p", "y", x, 0);
  int64_t z = AddNode("p", "z", y, 0);
  int64_t self = AddNode("p", "self");
  // The nodes are first created as a plain chain, since each needs an existing parent; pointing x
  // at z then closes the loop.
  Exec("UPDATE mrvx_content_nodes SET parent_id = " + std::to_string(z) +
       " WHERE id = " + std::to_string(x));
  Exec("UPDATE mrvx_content_nodes SET parent_id = id WHERE id = " +
       std::to_string(self));
  // Loaded only after the links were bent, so that the cache holds the loop as well and its walks
  // are tested too.
  if (GetParam()) {
    ASSERT_TRUE(nodes_->PreloadCache().has_value());
  }

  // Generic because the walks return different result types. A failed ASSERT leaves only this
  // lambda, so the remaining walks are still checked.
  auto expect_cycle = [](const auto& result, const char* what) {
    ASSERT_FALSE(result.has_value()) << what;
    EXPECT_TRUE(Is(result.error(), model::ErrContentTreeCycle))
        << what << ": " << result.error().Text();
  };
  // Going up from y leads to x, then z, then y again.
  expect_cycle(nodes_->GetAncestors(y), "ancestors");
  expect_cycle(nodes_->GetNodePath(x), "path");
  expect_cycle(nodes_->GetDescendants(x), "descendants");
  expect_cycle(nodes_->GetAllContent(z, " ", false), "all content");
  expect_cycle(nodes_->GetAncestors(self), "own parent ancestors");
  expect_cycle(nodes_->GetDescendants(self), "own parent descendants");

  Status deleted = nodes_->Delete(y);
  ASSERT_FALSE(deleted.has_value());
  EXPECT_TRUE(Is(deleted.error(), model::ErrContentTreeCycle));
  // x, y, z and the node that is its own parent are all still there, so the refused delete removed
  // nothing.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_nodes"), 4);

  // The bulk reads stop at their depth bound.
  Exec("INSERT INTO mrvx_content_node_tags (id, name) VALUES (1, 't')");
  // The chains are read for tagged nodes, so y needs a tag for that read to enter the loop at all.
  Exec(
      "INSERT INTO mrvx_content_node_tag_links (content_node_id, tag_id) "
      "VALUES (" +
      std::to_string(y) + ", 1)");
  EXPECT_FALSE(nodes_->GetAncestorChains().has_value());
}

INSTANTIATE_TEST_SUITE_P(CacheLoadedOrNot, CycleTest, ::testing::Bool(),
                         [](const auto& info) {
                           return info.param ? "Loaded" : "Database";
                         });

// Many tagged nodes, most of the document: their texts come from one read of
// all parts, and must be those a read per node gives (parts in position
// order whatever order they were stored in; untagged nodes' parts left out).
TEST_F(StorageTest, ManyTaggedNodesReadTheirTextsInOneRead) {
  Exec("BEGIN");  // one commit for all nodes
  const int64_t root = AddNode("doc", "root");
  std::vector<int64_t> words;
  std::string links;
  for (int i = 0; i < 300; ++i) {
    words.push_back(AddNode("w", "w" + std::to_string(i), root, i));
    if (!links.empty()) links += ", ";
    links += "(" + std::to_string(words.back()) + ", 1)";
  }
  // Its parts lie in the same table as those of the 300 tagged nodes, so a read of all parts meets
  // them and must not give them to another node.
  const int64_t untagged = AddNode("w", "untagged", root, 300);
  Exec("COMMIT");
  // Later positions stored first; the middle node gets no text at all.
  Exec(
      "INSERT INTO mrvx_content_node_parts (content_node_id, pos, content) "
      "VALUES (" +
      std::to_string(words[7]) + ", 5, '-b'), (" + std::to_string(words[7]) +
      ", 2, '-a'), (" + std::to_string(untagged) + ", 1, '-x')");
  // A node without parts must still be listed, with an empty text, and must not shift the texts of
  // the nodes after it.
  Exec("DELETE FROM mrvx_content_node_parts WHERE content_node_id = " +
       std::to_string(words[150]));
  Exec("INSERT INTO mrvx_content_node_tags (id, name) VALUES (1, 't')");
  Exec(
      "INSERT INTO mrvx_content_node_tag_links (content_node_id, tag_id) "
      "VALUES " +
      links);

  auto tagged = nodes_->GetAllTaggedNodes();
  ASSERT_TRUE(tagged.has_value());
  // The list has to be in creation order, as the loop below pairs texts with nodes by index.
  ASSERT_EQ(Ids(*tagged), words);
  for (size_t i = 0; i < words.size(); ++i) {
    std::string want = "w" + std::to_string(i);
    // "w7" is the part AddNode stored; "-a" at position 2 and "-b" at position 5 follow it, though
    // "-b" was stored first and the positions have gaps.
    if (i == 7) want = "w7-a-b";
    if (i == 150) want = "";
    EXPECT_EQ((*tagged)[i].Content, want) << i;
  }
}

}  // namespace
}  // namespace morvix::storage
