// Deleting a node with its subtree: every table holds afterwards exactly
// what deleting node by node, each after its descendants, leaves (parts,
// boxes, tag and feature links go with their nodes; tags and features stay,
// also where nodes outside the subtree share them), whatever the subtree's
// shape; and the labelling caches answer as the file does.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/queries/content_tree.h"
#include "model/bounding_box_repository.h"
#include "model/errors.h"
#include "model/feature_repository.h"
#include "model/tag_repository.h"
#include "storage_fixture.h"

namespace morvix::storage {
namespace {

// Every row of every table, table by table, in row order.
std::vector<std::string> Dump(db::Connection& conn) {
  std::vector<std::string> out;
  auto tables = conn.QueryManySql<std::string>(
      "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  EXPECT_TRUE(tables.has_value());
  for (const std::string& table : tables.value_or(std::vector<std::string>{})) {
    auto row = conn.QueryOneSql<std::string>(
        "SELECT group_concat('quote(' || name || ')', \" || ',' || \") "
        "FROM pragma_table_info(?)",
        table);
    EXPECT_TRUE(row.has_value());
    auto rows = conn.QueryManySql<std::string>(
        "SELECT " + row.value_or("1") + " FROM " + table + " ORDER BY rowid");
    EXPECT_TRUE(rows.has_value()) << table;
    out.push_back("table " + table);
    for (std::string& r : rows.value_or(std::vector<std::string>{})) {
      out.push_back(std::move(r));
    }
  }
  return out;
}

// Deletes node `id` as a node-by-node delete does: each node's children
// (in sibling order) before the node, a node's parts before its row.
void DeleteNodeByNode(db::Connection& conn, int64_t id) {
  struct Frame {
    int64_t id;
    bool expanded;
  };
  std::vector<Frame> stack{{id, false}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    const int64_t node = top.id;
    if (top.expanded) {
      stack.pop_back();
      ASSERT_TRUE(
          conn.ExecSql("DELETE FROM mrvx_content_node_parts "
                       "WHERE content_node_id = ?",
                       node));
      ASSERT_TRUE(
          conn.ExecSql("DELETE FROM mrvx_content_nodes WHERE id = ?", node));
      continue;
    }
    top.expanded = true;
    auto children = conn.QueryManySql<int64_t>(
        "SELECT n.id FROM mrvx_content_nodes n JOIN mrvx_content_node_types t "
        "ON t.id = n.content_node_type_id WHERE n.parent_id = ? "
        "ORDER BY n.idx, n.id",
        node);
    ASSERT_TRUE(children.has_value());
    for (auto it = children->rbegin(); it != children->rend(); ++it) {
      stack.push_back({*it, false});
    }
  }
}

// A tree built with SQL: nodes with texts of one or more parts (and child
// references), boxes on some, and links to tags and features that nodes
// inside and outside the deleted subtree share.
class TreeBuilder {
 public:
  explicit TreeBuilder(db::Connection& conn) : conn_(conn) {
    Exec(
        "INSERT INTO mrvx_content_node_types (id, name) VALUES (1, 'p');"
        "INSERT INTO mrvx_content_node_tags (id, name) VALUES (1, 'shared'),"
        " (2, 'inside'), (3, 'unlinked');"
        "INSERT INTO mrvx_content_node_feature_types (id, name) "
        "VALUES (1, 't:k');"
        "INSERT INTO mrvx_content_node_features (id, feature_type_id, data) "
        "VALUES (1, 1, '[1]'), (2, 1, '[2]');");
  }

  // A node under `parent` (none: a root) at `idx` (none: no index), with
  // what node number `n` of the tree gets.
  int64_t Add(std::optional<int64_t> parent, std::optional<int64_t> idx) {
    const int n = count_++;
    auto row = conn_.ExecSql(
        "INSERT INTO mrvx_content_nodes (parent_id, content_node_type_id, idx)"
        " VALUES (?, 1, ?)",
        parent, idx);
    EXPECT_TRUE(row.has_value());
    const int64_t id = row.has_value() ? row->last_insert_id : 0;
    const std::string ids = std::to_string(id);
    Exec(
        "INSERT INTO mrvx_content_node_parts (content_node_id, pos, content,"
        " content_idx) VALUES (" +
        ids + ", 0, 'n" + std::to_string(n) + "', NULL)");
    if (n % 3 == 0) {
      Exec(
          "INSERT INTO mrvx_content_node_parts (content_node_id, pos, content,"
          " content_idx) VALUES (" +
          ids + ", 1, NULL, 2), (" + ids + ", 2, 'more', NULL)");
    }
    if (n % 2 == 0) {
      Exec("INSERT INTO mrvx_rectangular_bounding_boxes VALUES (" + ids +
           ", 0, 0, " + std::to_string(n) + ", 1)");
    }
    if (n % 4 == 1) Link("tag", 1, id);
    if (n % 5 == 2) Link("tag", 2, id);
    if (n % 3 == 1) Link("feature", 1, id);
    if (n % 7 == 3) Link("feature", 2, id);
    return id;
  }

  // A chain of `length` nodes below `parent`; the last one.
  int64_t Chain(int64_t parent, int length) {
    for (int i = 0; i < length; ++i) parent = Add(parent, 0);
    return parent;
  }

 private:
  void Exec(const std::string& sql) {
    EXPECT_TRUE(conn_.ExecScript(sql).has_value()) << sql;
  }
  void Link(const std::string& kind, int64_t item, int64_t node) {
    Exec("INSERT INTO mrvx_content_node_" + kind + "_links (content_node_id, " +
         kind + "_id) VALUES (" + std::to_string(node) + ", " +
         std::to_string(item) + ")");
  }

  db::Connection& conn_;
  int count_ = 0;
};

struct Shape {
  const char* name;
  // Builds the subtree below `top` (the node deleted).
  std::function<void(TreeBuilder& tree, int64_t top)> build;
};

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {"leaf", [](TreeBuilder&, int64_t) {}},
      {"one child", [](TreeBuilder& t, int64_t top) { t.Add(top, 0); }},
      // Fewer nodes on a level than a delete statement lists: each goes by
      // a statement of its own (the parts of all four by one list).
      {"three children",
       [](TreeBuilder& t, int64_t top) {
         for (int i = 0; i < 3; ++i) t.Add(top, i);
       }},
      // On a level a statement of each size (64, 32, 16, 8 and 4 ids), then
      // three ids one by one; the parts of all 128 by two lists of 64.
      {"every statement size",
       [](TreeBuilder& t, int64_t top) {
         for (int i = 0; i < 127; ++i) t.Add(top, i);
       }},
      {"chain", [](TreeBuilder& t, int64_t top) { t.Chain(top, 6); }},
      // More children than one delete statement takes, each with a child;
      // indexes repeated and missing.
      {"wide",
       [](TreeBuilder& t, int64_t top) {
         for (int i = 0; i < 150; ++i) {
           const int64_t child =
               t.Add(top, i % 4 == 0 ? std::nullopt : std::optional(i / 3));
           t.Add(child, 0);
         }
       }},
      {"uneven",
       [](TreeBuilder& t, int64_t top) {
         t.Add(top, 2);
         t.Chain(t.Add(top, 0), 3);
         const int64_t many = t.Add(top, 1);
         for (int i = 0; i < 70; ++i) t.Chain(t.Add(many, i), i % 3);
       }},
      // Deeper than the recursive tree reads go.
      {"deeper than the recursive reads' bound",
       [](TreeBuilder& t, int64_t top) {
         const int64_t end =
             t.Chain(top, static_cast<int>(db::kMaxTreeDepth) + 5);
         t.Add(end, 0);
       }},
  };
  return shapes;
}

class SubtreeDeleteTest : public StorageTest,
                          public ::testing::WithParamInterface<bool> {
 protected:
  // Loads the labelling caches of the manager under test from the file,
  // when the test runs with them.
  void LoadCaches() {
    if (!GetParam()) return;
    model::RepositoryManager& m = *manager_;
    ASSERT_OK(m.NodeLabelling().PreloadCache());
    ASSERT_OK(m.Tags().PreloadCache());
    ASSERT_OK(m.Features().PreloadCache());
    ASSERT_OK(m.BoundingBoxes().PreloadCache());
  }

  // Makes the file hold a root with a subtree of `shape` below its child
  // top_, beside a sibling subtree and a node after it that share its tags
  // and features; then loads the caches (see LoadCaches).
  void Build(const Shape& shape) {
    ASSERT_OK(conn_->ExecScript(
        "DELETE FROM mrvx_content_nodes; DELETE FROM mrvx_content_node_types;"
        "DELETE FROM mrvx_content_node_tags;"
        "DELETE FROM mrvx_content_node_features;"
        "DELETE FROM mrvx_content_node_feature_types;"
        "BEGIN"));
    TreeBuilder tree(*conn_);
    const int64_t root = tree.Add(std::nullopt, std::nullopt);
    tree.Chain(tree.Add(root, 0), 2);
    top_ = tree.Add(root, 1);
    shape.build(tree, top_);
    tree.Chain(tree.Add(root, 1), 3);
    ASSERT_OK(conn_->ExecScript("COMMIT"));
    ASSERT_NO_FATAL_FAILURE(LoadCaches());
  }

  std::vector<int64_t> NodeIDs() {
    auto ids = conn_->QueryManySql<int64_t>(
        "SELECT id FROM mrvx_content_nodes ORDER BY id");
    EXPECT_TRUE(ids.has_value());
    return ids.value_or(std::vector<int64_t>{});
  }

  // The manager under test answers for each of `ids` as one that reads the
  // file afresh; of a large tree some 500 are read with all they hold.
  void ExpectAnswersAsStored(const std::vector<int64_t>& ids) {
    model::RepositoryManagerPtr fresh = FreshManager();
    const size_t step = 1 + ids.size() / 500;
    for (size_t i = 0; i < ids.size(); ++i) {
      const bool all = i % step == 0;
      ASSERT_EQ(Answers(*manager_, ids[i], all), Answers(*fresh, ids[i], all))
          << "node " << ids[i];
    }
  }

  // What the manager under test answers for node `id` (through its caches
  // while they are loaded), as text: the node, and with `all` its children,
  // tags, features and box.
  static std::string Answers(model::RepositoryManager& m, int64_t id,
                             bool all) {
    std::string out;
    auto node = m.Navigation().GetByID(id);
    out += node.has_value() ? node->Content.str() : node.error().Text();
    if (!all) return out;
    out += " children";
    auto children = m.Navigation().GetChildren(id);
    EXPECT_TRUE(children.has_value());
    for (const auto& child : children.value_or(model::NodeRecords{})) {
      out += " " + std::to_string(child.Row.ID);
    }
    out += " tags";
    auto tags = m.Tags().FindByContentNodeID(id);
    EXPECT_TRUE(tags.has_value());
    for (const auto& tag : tags.value_or(model::TagList{})) {
      out += " " + std::to_string(tag.ID);
    }
    out += " features";
    auto features = m.Features().FindByContentNodeID(id);
    EXPECT_TRUE(features.has_value());
    for (const auto& feature :
         features.value_or(std::vector<model::Feature>{})) {
      out += " " + std::to_string(feature.ID);
    }
    auto box = m.BoundingBoxes().GetByContentNodeID(id);
    EXPECT_TRUE(box.has_value());
    if (box.has_value() && box->has_value()) {
      out += " box " + std::to_string((*box)->X2);
    }
    return out;
  }

  int64_t top_ = 0;
};

TEST_P(SubtreeDeleteTest, LeavesWhatDeletingNodeByNodeLeaves) {
  // One file per shape: the subtree is deleted from it through the
  // repository and from a copy node by node.
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.name);
    ASSERT_NO_FATAL_FAILURE(Build(shape));
    const std::string copy = dir_.Path(std::string("node_by_node.mrvx"));
    std::filesystem::remove(copy);
    std::filesystem::copy_file(path_, copy);
    ASSERT_OK_AND_ASSIGN(std::shared_ptr<db::Connection> reference,
                         db::Connection::Open(copy));
    extra_.push_back(reference);
    ASSERT_OK(reference->ExecScript("BEGIN"));
    ASSERT_NO_FATAL_FAILURE(DeleteNodeByNode(*reference, top_));
    ASSERT_OK(reference->ExecScript("COMMIT"));
    const std::vector<int64_t> ids = NodeIDs();

    ASSERT_OK(manager_->NodeWrites().Delete(top_));
    EXPECT_EQ(Dump(*conn_), Dump(*reference));
    EXPECT_EQ(Count("SELECT count(*) FROM mrvx_content_node_tags"), 3);
    ASSERT_NO_FATAL_FAILURE(ExpectAnswersAsStored(ids));
    // Nothing is left to delete.
    ASSERT_OK(manager_->NodeWrites().Delete(top_));
    EXPECT_EQ(Dump(*conn_), Dump(*reference));
  }
}

TEST_P(SubtreeDeleteTest, DeleteRefusedAtItsLastRowLeavesEverything) {
  // The node's own row goes last, after its descendants and all the parts:
  // refusing it undoes every statement of the delete.
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.name);
    ASSERT_NO_FATAL_FAILURE(Build(shape));
    const std::vector<std::string> before = Dump(*conn_);
    const std::vector<int64_t> ids = NodeIDs();
    Exec(
        "CREATE TEMP TRIGGER refuse BEFORE DELETE ON mrvx_content_nodes "
        "WHEN OLD.id = " +
        std::to_string(top_) +
        " BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    Status deleted = manager_->NodeWrites().Delete(top_);
    Exec("DROP TRIGGER refuse");
    ASSERT_FALSE(deleted.has_value());
    EXPECT_NE(deleted.error().Text().find("refused by test"), std::string::npos)
        << deleted.error().Text();
    EXPECT_EQ(Dump(*conn_), before);
    ASSERT_NO_FATAL_FAILURE(ExpectAnswersAsStored(ids));
  }
}

TEST_P(SubtreeDeleteTest, NodeThatIsItsOwnDescendantIsNotDeleted) {
  const int64_t root = AddNode("p", "root");
  const int64_t x = AddNode("p", "x", root, 0);
  const int64_t y = AddNode("p", "y", x, 0);
  const int64_t self = AddNode("p", "self", root, 1);
  Exec("UPDATE mrvx_content_nodes SET parent_id = " + std::to_string(y) +
       " WHERE id = " + std::to_string(x));
  Exec("UPDATE mrvx_content_nodes SET parent_id = id WHERE id = " +
       std::to_string(self));
  ASSERT_NO_FATAL_FAILURE(LoadCaches());
  const std::vector<std::string> before = Dump(*conn_);
  for (int64_t id : {x, y, self}) {
    Status deleted = manager_->NodeWrites().Delete(id);
    ASSERT_FALSE(deleted.has_value());
    EXPECT_TRUE(Is(deleted.error(), model::ErrContentTreeCycle));
    EXPECT_EQ(deleted.error().Text(), "content tree has a cycle: node " +
                                          std::to_string(id) +
                                          " is its own descendant");
  }
  EXPECT_EQ(Dump(*conn_), before);
}

INSTANTIATE_TEST_SUITE_P(CachesLoadedOrNot, SubtreeDeleteTest,
                         ::testing::Bool(), [](const auto& info) {
                           return info.param ? "Loaded" : "Database";
                         });

}  // namespace
}  // namespace morvix::storage
