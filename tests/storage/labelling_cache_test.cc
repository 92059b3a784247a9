// The labelling cache answers node, child and part reads exactly as the
// database does, before and after writes made while it is loaded.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <thread>

#include "db/connection.h"
#include "storage_fixture.h"

namespace morvix::storage {
namespace {

// Compares two routes to the same data: reads through nodes_ once PreloadCache has loaded it, and
// reads through a repository newly taken from FreshNodes. Snapshot turns either route into one
// text, so a single string comparison covers type lists, records, child order, parts and error
// texts. A test usually adds nodes, loads the cache, writes, and calls ExpectCacheMatchesDatabase
// after each step, which ties a mismatch to the write before it. Loading has to come before that
// call, since it insists on a loaded cache. Other tests end a transaction, close the connection,
// break a reload or run threads, and then check what nodes_ still answers.
class LabellingCacheTest : public StorageTest {
 protected:
  // Everything the cache can answer, for every stored node and type, as
  // text.
  std::string Snapshot(ContentNodeRepository& repo) {
    std::ostringstream out;
    // No test here stores a node of type "nothing"; asking for it must succeed with an empty list
    // rather than fail.
    for (const char* type : {"doc", "p", "w", "nothing"}) {
      out << type << ":";
      auto of_type = repo.FindByNodeTypeName(type);
      EXPECT_TRUE(of_type.has_value());
      for (const auto& node : of_type.value_or(model::NodeRecords{})) {
        Describe(out, node);
        out << ";";
      }
      out << "\n";
    }
    // The ids come from a fresh repository and not from `repo`, so a node the cache has lost is
    // still asked for and shows up as an error text. A node the cache wrongly kept is not in this
    // list; it can show only in the type lists or among some parent's children.
    auto fresh = FreshNodes();
    auto all = fresh->ListAll();
    EXPECT_TRUE(all.has_value());
    // The expectation above has already recorded the failure, so two empty snapshots that compare
    // equal cannot hide it.
    if (!all.has_value()) return "";
    std::vector<int64_t> ids = Ids(*all);
    ids.push_back(0);       // the children of no node
    ids.push_back(987654);  // no such node
    for (int64_t id : ids) {
      out << "#" << id << ":";
      auto node = repo.GetByID(id);
      if (node.has_value()) {
        Describe(out, *node);
      } else {
        // The error text is part of the snapshot, so for ids 0 and 987654 the cache must fail in
        // the same words as the database.
        out << node.error().Text();
      }
      out << " children[";
      auto children = repo.GetChildren(id);
      EXPECT_TRUE(children.has_value());
      for (const auto& child : children.value_or(model::NodeRecords{})) {
        Describe(out, child);
        out << ";";
      }
      out << "] parts[";
      auto parts = repo.GetContentParts(id);
      EXPECT_TRUE(parts.has_value());
      for (const auto& part :
           parts.value_or(std::vector<model::ContentPart>{})) {
        // An absent ContentIdx prints as -999, which keeps it apart from a stored 0.
        out << part.Position << "=" << part.Content << "/"
            << part.ContentIdx.value_or(-999) << ";";
      }
      out << "]\n";
    }
    return out.str();
  }

  // Absent values print as "-" so that NULL and 0 differ, except Virtual, where both print 0. Node
  // 3 under parent 1, of type 2 "p", with index 0, no confidence and text "a", gives "3(p=1 t=2:p
  // i=0 v=0 c=- 'a')". std::to_string writes six decimals, so smaller differences in confidence do
  // not show.
  static void Describe(std::ostream& out, const model::NodeRecord& n) {
    const db::ContentNode& r = n.Row;
    out << r.ID << "(p=" << (r.ParentID ? std::to_string(*r.ParentID) : "-")
        << " t=" << r.ContentNodeTypeID << ":" << n.Type
        << " i=" << (r.Idx ? std::to_string(*r.Idx) : "-")
        << " v=" << r.Virtual.value_or(0) << " c="
        << (r.ConfidenceScore ? std::to_string(*r.ConfidenceScore) : "-")
        << " '" << n.Content << "')";
  }

  // `child` is the only child of `parent`, with its text `content`.
  void ExpectOnlyChild(int64_t parent, int64_t child, const char* content) {
    // Does not ask whether the cache is loaded, so it holds both for a cache that took its changes
    // back and for one that was dropped.
    auto children = nodes_->GetChildren(parent);
    ASSERT_TRUE(children.has_value());
    EXPECT_EQ(Ids(*children), std::vector<int64_t>{child});
    auto node = nodes_->GetByID(child);
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->Content, content);
  }

  void ExpectCacheMatchesDatabase(const char* step) {
    SCOPED_TRACE(step);
    auto* repo = static_cast<ContentNodeRepository*>(nodes_.get());
    // If the cache had been dropped, both snapshots would be read from the database and would
    // agree without testing anything.
    ASSERT_TRUE(repo->CacheLoaded());
    std::string cached = Snapshot(*nodes_);
    auto fresh = FreshNodes();
    EXPECT_EQ(cached, Snapshot(*fresh));
  }
};

TEST_F(LabellingCacheTest, ChildOrderFollowsTheDatabase) {
  int64_t parent = AddNode("doc", "");
  struct Child {
    std::optional<int64_t> index;
    int64_t id = 0;
  };
  // Two missing indexes, two equal ones and two negative ones, added in an order that matches
  // neither the index order nor its reverse.
  std::vector<Child> children = {{std::nullopt}, {-1}, {0}, {5}, {0},
                                 {std::nullopt}, {-3}};
  for (Child& c : children) c.id = AddNode("p", "", parent, c.index);
  // No index first, then by index; equal indexes by id.
  std::vector<int64_t> want = {children[0].id, children[5].id, children[6].id,
                                children[1].id, children[2].id, children[4].id,
                                children[3].id};

  // Reading before the preload fixes the database's own order, so the same list then serves to
  // judge the cache.
  auto stored = nodes_->GetChildren(parent);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(Ids(*stored), want);

  ASSERT_TRUE(nodes_->PreloadCache().has_value());
  auto cached = nodes_->GetChildren(parent);
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(Ids(*cached), want);
  ExpectCacheMatchesDatabase("after preload");
}

TEST_F(LabellingCacheTest, WritesWhileLoadedKeepCacheAndDatabaseAlike) {
  int64_t root = AddNode("doc", "root");
  int64_t a = AddNode("p", "a", root, 1);
  int64_t b = AddNode("p", "b", root, 2);
  int64_t a1 = AddNode("w", "a1", a, 0);
  AddNode("w", "a2", a, 1);
  int64_t b1 = AddNode("w", "b1", b, 0);
  ASSERT_TRUE(nodes_->PreloadCache().has_value());
  // A comparison before the first write, so that a later mismatch can be put down to the write and
  // not to loading.
  ExpectCacheMatchesDatabase("preload");

  // A new first child goes first, not last.
  int64_t first = AddNode("p", "first", root, 0);
  ExpectCacheMatchesDatabase("create");
  auto children = nodes_->GetChildren(root);
  ASSERT_TRUE(children.has_value());
  // Indexes 0, 1 and 2; a cache that appended new children would give a, b, first.
  EXPECT_EQ(Ids(*children), (std::vector<int64_t>{first, a, b}));

  // Move a node to another parent.
  auto node = nodes_->GetByID(a1);
  ASSERT_TRUE(node.has_value());
  // The child lists of both parents change: a keeps only a2, and b gets a1 at index 7 behind b1 at
  // 0.
  node->Row.ParentID = b;
  node->Row.Idx = 7;
  ASSERT_TRUE(nodes_->Update(*node).has_value());
  ExpectCacheMatchesDatabase("move");

  // Change text and index under the same parent.
  node = nodes_->GetByID(b1);
  ASSERT_TRUE(node.has_value());
  node->Content = "b1 changed";
  // Going from 0 to 9 puts b1 behind a1, which is at 7, so the child list of b must be sorted
  // again and not just the record replaced.
  node->Row.Idx = 9;
  node->Row.Virtual = 1;
  ASSERT_TRUE(nodes_->Update(*node).has_value());
  ExpectCacheMatchesDatabase("reindex");
  node = nodes_->GetByID(b);
  ASSERT_TRUE(node.has_value());
  node->Content = "b changed";
  ASSERT_TRUE(nodes_->Update(*node).has_value());
  ExpectCacheMatchesDatabase("retext");

  // A change of type, there and back, and one that also moves the node.
  for (const char* type : {"w", "p"}) {
    node = nodes_->GetByID(a);
    ASSERT_TRUE(node.has_value());
    node->Type = type;
    ASSERT_TRUE(nodes_->Update(*node).has_value());
    ExpectCacheMatchesDatabase(type);
  }
  node = nodes_->GetByID(first);
  ASSERT_TRUE(node.has_value());
  node->Type = "w";
  // Index 3 moves this node from the front of root's children to the end, behind a at 1 and b at
  // 2, in the same update that changes its type list.
  node->Row.Idx = 3;
  ASSERT_TRUE(nodes_->Update(*node).has_value());
  ExpectCacheMatchesDatabase("retype and reindex");

  // The parts go in numbered 2, 1, 0; the cache has to list them as the database reads them back,
  // not as they were handed over.
  ASSERT_TRUE(nodes_
                  ->SetContentParts(first, {TextPart(2, "z"), ChildRef(1, 0),
                                            TextPart(0, "y")})
                  .has_value());
  ExpectCacheMatchesDatabase("parts");

  // A confidence that SQLite keeps as NULL.
  node = nodes_->GetByID(b);
  ASSERT_TRUE(node.has_value());
  // A cache that kept the NaN would print "nan" where the database side prints "-".
  node->Row.ConfidenceScore = std::nan("");
  ASSERT_TRUE(nodes_->Update(*node).has_value());
  ExpectCacheMatchesDatabase("nan confidence");

  // A row written by other means after loading joins the cache once it is
  // rewritten through the repository.
  Exec(
      "INSERT INTO mrvx_content_nodes (id, parent_id, content_node_type_id, "
      "idx) SELECT 900, " +
      std::to_string(b) +
      ", content_node_type_id, 5 FROM mrvx_content_nodes WHERE id = " +
      std::to_string(b1));
  // The cache has no entry for row 900 to change, so Update must add one. Its index 5 puts it
  // ahead of a1 at 7 and b1 at 9 among the children of b.
  model::NodeRecord outside;
  outside.Row.ID = 900;
  outside.Type = "w";
  outside.Row.ParentID = b;
  outside.Row.Idx = 5;
  outside.Content = "written elsewhere";
  ASSERT_TRUE(nodes_->Update(outside).has_value());
  ExpectCacheMatchesDatabase("update of an uncached row");

  // a still has a2 below it, and b has row 900, a1 and b1, so both deletes also test what becomes
  // of descendants.
  ASSERT_TRUE(nodes_->Delete(a).has_value());
  ExpectCacheMatchesDatabase("delete");
  ASSERT_TRUE(nodes_->Delete(b).has_value());
  AddNode("doc", "second root");
  ExpectCacheMatchesDatabase("delete and new root");
}

// Ids far apart, beyond the number of nodes or below zero (a crafted file
// may hold them), are found like dense ones, before and after writes.
TEST_F(LabellingCacheTest, IdsFarApartOrNegative) {
  int64_t root = AddNode("doc", "root");
  int64_t near = AddNode("p", "near", root, 0);
  AddNode("w", "", near, 0);
  const std::string far = "4611686018427387904";  // 2^62
  auto insert = [&](const std::string& id, const std::string& parent,
                    const char* type, int idx, const char* text) {
    // The type id is looked up by name, so the type must exist already; an unknown name would
    // select no row and insert nothing, without an error.
    Exec("INSERT INTO mrvx_content_nodes (id, parent_id, "
         "content_node_type_id, idx) SELECT " +
         id + ", " + parent +
         ", id, " + std::to_string(idx) +
         " FROM mrvx_content_node_types WHERE name = '" + type + "'");
    Exec("INSERT INTO mrvx_content_node_parts (content_node_id, pos, "
         "content) VALUES (" +
         id + ", 0, '" + text + "')");
  };
  // far follows near under root, -7 and 1000000 hang under far, and 3000000 under -7, so parent
  // links run between small, huge and negative ids.
  insert(far, std::to_string(root), "p", 1, "far");
  insert("-7", far, "w", 0, "negative");
  insert("1000000", far, "w", 1, "million");
  insert("3000000", "-7", "w", 0, "under negative");
  ASSERT_TRUE(nodes_->PreloadCache().has_value());
  ExpectCacheMatchesDatabase("preload");

  AddNode("w", "new under far", std::stoll(far), 2);
  ExpectCacheMatchesDatabase("create under a far parent");
  auto moved = nodes_->GetByID(3000000);
  ASSERT_TRUE(moved.has_value());
  moved->Row.ParentID = near;
  moved->Row.Idx = 4;
  ASSERT_TRUE(nodes_->Update(*moved).has_value());
  ExpectCacheMatchesDatabase("move to a near parent");
  // Node 3000000 left this subtree in the move above and now belongs to near, while -7, 1000000
  // and the new node are still under far.
  ASSERT_TRUE(nodes_->Delete(std::stoll(far)).has_value());
  ExpectCacheMatchesDatabase("delete the far parent");
}

TEST_F(LabellingCacheTest, LoadedReadsNeedNoStatementAndHandOutCopies) {
  int64_t root = AddNode("doc", "root text");
  int64_t child = AddNode("p", "child", root, 0);
  ASSERT_TRUE(nodes_->PreloadCache().has_value());

  auto node = nodes_->GetByID(root);
  ASSERT_TRUE(node.has_value());
  // Only the returned record changes, with no Update; the later read must still give the old text
  // and no index.
  node->Content = "changed in memory";
  node->Row.Idx = 4;

  // With the connection closed every statement fails; the cache still
  // answers.
  ASSERT_TRUE(conn_->Close().has_value());
  auto again = nodes_->GetByID(root);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->Content, "root text");
  EXPECT_FALSE(again->Row.Idx.has_value());
  auto children = nodes_->GetChildren(root);
  ASSERT_TRUE(children.has_value());
  EXPECT_EQ(Ids(*children), std::vector<int64_t>{child});
  // An unknown id must also be answered from memory: ErrNoRows here, where a query would give
  // ErrDatabaseClosed.
  auto missing = nodes_->GetByID(4242);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(Is(missing.error(), db::ErrNoRows));

  nodes_->ClearCache();
  // The same read now fails, which shows that the earlier answers did not come from the
  // connection.
  auto closed = nodes_->GetByID(root);
  ASSERT_FALSE(closed.has_value());
  EXPECT_TRUE(Is(closed.error(), db::ErrDatabaseClosed));
  nodes_->ClearCache();  // clearing twice is harmless
}

TEST_F(LabellingCacheTest, WritesInARolledBackTransactionLeaveNoTrace) {
  int64_t root = AddNode("doc", "root");
  int64_t child = AddNode("p", "child", root, 0);
  ASSERT_TRUE(nodes_->PreloadCache().has_value());

  // The transaction is opened and undone by plain SQL and not by calls on nodes_, so the cache
  // must notice the rollback without being told.
  Exec("BEGIN IMMEDIATE");
  AddNode("p", "rolled back", root, 1);
  ASSERT_TRUE(nodes_->Delete(child).has_value());
  Exec("ROLLBACK");
  ExpectOnlyChild(root, child, "child");
}

// A tree write is one transaction: when it fails, what the cache took from
// it is gone with it; when it commits, the cache stays loaded, also through
// a later rollback that undoes nothing it holds.
TEST_F(LabellingCacheTest, TreeWritesKeepCacheAndDatabaseAlike) {
  int64_t root = AddNode("doc", "root");
  int64_t child = AddNode("p", "child", root, 0);
  ASSERT_TRUE(nodes_->PreloadCache().has_value());

  Status failed = nodes_->Atomically([&]() -> Status {
    AddNode("p", "undone", root, 1);
    MORVIX_TRY(nodes_->Delete(child));
    return Fail(Error("give up"));
  });
  ASSERT_FALSE(failed.has_value());
  ExpectOnlyChild(root, child, "child");

  // Loads again so that the next part starts from a loaded cache, whatever the failed write did to
  // it.
  ASSERT_TRUE(nodes_->PreloadCache().has_value());
  Status committed = nodes_->Atomically([&]() -> Status {
    AddNode("p", "kept", root, 1);
    return {};
  });
  ASSERT_TRUE(committed.has_value());
  ASSERT_FALSE(
      nodes_->Atomically([] { return Fail(Error("give up")); }).has_value());
  // Nothing has reloaded the cache since the preload above, so it must have lasted through both
  // the commit and the empty failed write.
  EXPECT_NE(nodes_->LoadedNodes(), nullptr);
  ExpectCacheMatchesDatabase("after a committed and a failed tree write");
}

TEST_F(LabellingCacheTest, LoadedInsideARolledBackTransactionIsDropped) {
  int64_t root = AddNode("doc", "root");
  Exec("BEGIN IMMEDIATE");
  int64_t undone = AddNode("p", "undone", root, 0);
  // The load sees the uncommitted node; a cache kept past the rollback would go on returning a row
  // that no longer exists.
  ASSERT_TRUE(nodes_->PreloadCache().has_value());
  Exec("ROLLBACK");

  auto node = nodes_->GetByID(undone);
  ASSERT_FALSE(node.has_value());
  EXPECT_TRUE(Is(node.error(), db::ErrNoRows));
  auto children = nodes_->GetChildren(root);
  ASSERT_TRUE(children.has_value());
  EXPECT_TRUE(children->empty());

  // Loaded inside a transaction that commits, it stays.
  Exec("BEGIN IMMEDIATE");
  int64_t kept = AddNode("p", "kept", root, 0);
  ASSERT_TRUE(nodes_->PreloadCache().has_value());
  Exec("COMMIT");
  ExpectCacheMatchesDatabase("after commit");
  auto found = nodes_->GetByID(kept);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ((*found).Content, "kept");
}

TEST_F(LabellingCacheTest, PreloadFailureKeepsPreviousState) {
  int64_t root = AddNode("doc", "root");
  ASSERT_TRUE(nodes_->PreloadCache().has_value());
  // With the part table renamed the reload cannot read texts, and neither could a direct query, so
  // "root" below must come from the first load.
  Exec("ALTER TABLE mrvx_content_node_parts RENAME TO parts_elsewhere");
  EXPECT_FALSE(nodes_->PreloadCache().has_value());
  auto* repo = static_cast<ContentNodeRepository*>(nodes_.get());
  EXPECT_TRUE(repo->CacheLoaded());
  auto node = nodes_->GetByID(root);
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(node->Content, "root");
}

TEST_F(LabellingCacheTest, ConcurrentReadsAndWritesAreSafe) {
  int64_t root = AddNode("doc", "root");
  std::vector<int64_t> kids;
  for (int i = 0; i < 8; ++i) kids.push_back(AddNode("p", "k", root, i));
  ASSERT_TRUE(nodes_->PreloadCache().has_value());

  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    // The threads use root and kids by reference; this works because kids is no longer changed and
    // the threads are joined before either goes out of scope.
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto children = nodes_->GetChildren(root);
        ASSERT_TRUE(children.has_value());
        // The writer adds and updates children but deletes none, so the count starts at 8 and can
        // only grow, up to 28.
        EXPECT_GE(children->size(), 8u);
        ASSERT_TRUE(nodes_->GetByID(kids[i % kids.size()]).has_value());
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 20; ++i) {
      auto node = nodes_->GetByID(kids[i % kids.size()]);
      ASSERT_TRUE(node.has_value());
      // The index falls from 20 to 1 over the loop, so updates keep reordering the child list
      // while the readers copy it.
      node->Row.Idx = 20 - i;
      node->Content = "k" + std::to_string(i);
      ASSERT_TRUE(nodes_->Update(*node).has_value());
      AddNode("p", "extra", root, i);
    }
  });
  // Both snapshots need a tree at rest; a writer still running could change it between them.
  for (auto& t : threads) t.join();
  ExpectCacheMatchesDatabase("after concurrent use");
}

}  // namespace
}  // namespace morvix::storage
