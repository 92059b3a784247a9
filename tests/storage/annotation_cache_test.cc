// The labelling caches of tags, features and boxes answer exactly as the
// database does, before and after writes made while they are loaded, and
// are dropped when a rollback undoes what they hold.
#include <gtest/gtest.h>

#include <sstream>

#include "model/bounding_box_repository.h"
#include "model/feature_repository.h"
#include "model/tag_repository.h"
#include "storage/bounding_box_repository.h"
#include "storage/feature_repository.h"
#include "storage/tag_repository.h"
#include "storage_fixture.h"
#include "testing/db_fixture.h"
#include "testing/row_printing.h"

namespace morvix::storage {
namespace {

using testkit::IsOk;

// Checks the annotation caches by turning the same rows into text twice, once through manager_,
// whose caches are loaded, and once through a second manager from FreshManager(), and comparing
// the two texts. The tests set up rows, call PreloadAll, write through the repositories or in a
// raw SQL transaction, and then call ExpectCachesMatchDatabase. That check needs all three caches
// loaded, so PreloadAll has to come before it. Snapshot covers the reads by node, while Lookups
// and DatabaseLookups cover the reverse searches from a tag or feature to its nodes. The nodes in
// nodes_ids_ are shared by the tests and the snapshot.
class AnnotationCacheTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    // No test annotates the fourth node, so each snapshot also covers an existing node that has
    // nothing on it.
    for (int i = 0; i < 4; ++i) nodes_ids_.push_back(AddNode("line", "x"));
  }

  // The cast is not checked at run time: manager_ must hold the storage implementations, or using
  // the result is undefined behaviour. The same goes for the two accessors below.
  TagRepository& Tags() {
    return static_cast<TagRepository&>(manager_->Tags());
  }
  FeatureRepository& Features() {
    return static_cast<FeatureRepository&>(manager_->Features());
  }
  RectangularBoundingBoxRepository& Boxes() {
    return static_cast<RectangularBoundingBoxRepository&>(
        manager_->BoundingBoxes());
  }

  // A failed ASSERT returns from this helper only and the calling test goes on.
  void PreloadAll() {
    ASSERT_THAT(manager_->Tags().PreloadCache(), IsOk());
    ASSERT_THAT(manager_->Features().PreloadCache(), IsOk());
    ASSERT_THAT(manager_->BoundingBoxes().PreloadCache(), IsOk());
  }
  // False as soon as one cache is not loaded, so expecting false does not show that all three were
  // dropped.
  bool AllLoaded() {
    return Tags().CacheLoaded() && Features().CacheLoaded() &&
           Boxes().CacheLoaded();
  }

  // Everything the caches answer for every node (and two nodes that do not
  // exist), as text.
  std::string Snapshot(model::RepositoryManager& repos) {
    std::ostringstream out;
    // A copy, so that the two extra ids do not get into the list the tests take their nodes from.
    std::vector<int64_t> ids = nodes_ids_;
    ids.push_back(0);
    ids.push_back(987654);
    for (int64_t id : ids) {
      out << "#" << id << " tags";
      // Printed in the order returned, so the right tags in a wrong order also make the texts
      // differ.
      for (const auto& tag : OK(repos.Tags().FindByContentNodeID(id))) {
        out << " " << ::testing::PrintToString(tag);
      }
      out << " features";
      for (const auto& f : OK(repos.Features().FindByContentNodeID(id))) {
        out << " " << f.ID << "=" << f.Value << "/" << f.Data;
      }
      // The optional is printed as a whole, which keeps a node without a box apart from one whose
      // box is all zeros.
      out << " box "
          << ::testing::PrintToString(
                 OK(repos.BoundingBoxes().GetByContentNodeID(id)))
          << "\n";
    }
    return out.str();
  }

  // The cached look-ups of the selector, against the database's answers.
  std::string Lookups(model::RepositoryManager& repos) {
    // Labels and separators must stay the same as in DatabaseLookups, since the two results are
    // compared as plain text. No test stores a tag named "none", so that name covers a search
    // without a match.
    std::ostringstream out;
    for (const char* name : {"a", "b", "none"}) {
      auto cached = repos.Tags().CachedNodeIDsWithName(name);
      out << name << ":" << ::testing::PrintToString(cached) << " ";
    }
    out << "tagged:"
        << ::testing::PrintToString(repos.Tags().CachedTaggedNodeIDs());
    out << " k:"
        << ::testing::PrintToString(
               repos.Features().CachedNodeIDsWithKey("t:k"));
    return out.str();
  }
  std::string DatabaseLookups() {
    std::ostringstream out;
    // Wrapped in an optional because the cached look-ups return one, and a bare vector would print
    // differently even with equal ids.
    auto ids = [](const model::NodeRecords& records) {
      std::vector<int64_t> v;
      for (const auto& r : records) v.push_back(r.Row.ID);
      return std::optional<std::vector<int64_t>>(v);
    };
    auto fresh = FreshManager();
    for (const char* name : {"a", "b", "none"}) {
      out << name << ":"
          << ::testing::PrintToString(
                 ids(OK(fresh->NodeBulkReads().SelectNodesByTag(name, 0))))
          << " ";
    }
    out << "tagged:"
        << ::testing::PrintToString(
               ids(OK(fresh->NodeBulkReads().GetAllTaggedNodes())));
    // The same key that Lookups passes as the joined text "t:k", here given as its two parts.
    out << " k:"
        << ::testing::PrintToString(ids(
               OK(fresh->NodeBulkReads().SelectNodesByFeature("t", "k", 0))));
    return out.str();
  }

  void ExpectCachesMatchDatabase(const std::string& step) {
    SCOPED_TRACE(step);
    // Without this check a dropped cache would go unnoticed: the repositories then read the
    // database, and the comparison would hold without testing any cache.
    ASSERT_TRUE(AllLoaded());
    EXPECT_EQ(Snapshot(*manager_), Snapshot(*FreshManager()));
    EXPECT_EQ(Lookups(*manager_), DatabaseLookups());
  }

  int64_t NewTag(const std::string& name) {
    // The uuid follows from the name, so two calls with "b" make two rows that both carry "u-b"
    // and differ in their ids. Create fills in tag.ID.
    model::Tag tag{.Name = name, .TagValue = "v", .Uuid = "u-" + name};
    EXPECT_THAT(manager_->Tags().Create(tag), IsOk());
    return tag.ID;
  }
  int64_t NewFeature(const std::string& key, const std::string& data) {
    model::Feature f{.Value = key, .Data = data};
    EXPECT_THAT(manager_->Features().Create(f), IsOk());
    return f.ID;
  }

  std::vector<int64_t> nodes_ids_;
};

TEST_F(AnnotationCacheTest, WritesKeepTheCachesEqualToTheDatabase) {
  const int64_t n1 = nodes_ids_[0], n2 = nodes_ids_[1], n3 = nodes_ids_[2];
  // Made before "late" to get the lower id, which the first step below relies on.
  const int64_t shared = NewTag("a");
  const int64_t late = NewTag("b");
  const int64_t feature = NewFeature("t:k", "[1]");
  ASSERT_THAT(Tags().AddToNode(late, n1), IsOk());
  ASSERT_THAT(Tags().AddToNode(shared, n2), IsOk());
  ASSERT_THAT(Features().AddToNode(feature, n1), IsOk());
  ASSERT_THAT(Boxes().Create({.ContentNodeID = n1, .X2 = 1, .Y2 = 1}), IsOk());
  PreloadAll();
  ExpectCachesMatchDatabase("loaded");

  struct Step {
    const char* name;
    std::function<Status()> write;
  };
  // Each step builds on the ones before, so their order matters. For tags: n1 starts with late and
  // n2 with shared; n1 gains shared, loses late, n3 gets a new "b", deleting shared empties n1 and
  // n2, and "unlink all" empties n3. The row of late outlives its links, so the last step can link
  // it again.
  const std::vector<Step> steps = {
      // A lower id linked later still comes first, as the database orders.
      {"link lower id",
       [&]() -> Status { return Tags().AddToNode(shared, n1); }},
      {"update a shared tag",
       [&]() -> Status {
         // Read first because Update rewrites the whole row. The tag is on n1 and n2 by now, so
         // the answers for both nodes have to change.
         model::Tag t = OK(Tags().GetByID(shared));
         t.Status = "checked";
         t.Data = db::Bytes{'{', '}'};
         return Tags().Update(t);
       }},
      {"unlink", [&]() -> Status { return Tags().RemoveFromNode(late, n1); }},
      {"link a new tag",
       [&]() -> Status { return Tags().AddToNode(NewTag("b"), n3); }},
      {"delete a linked tag",
       [&]() -> Status { return Tags().Delete(shared); }},
      {"unlink all", [&]() -> Status { return Tags().RemoveAllFromNode(n3); }},
      {"link features",
       [&]() -> Status {
         MORVIX_TRY(Features().AddToNode(NewFeature("t:k", ""), n2));
         return Features().AddToNode(feature, n3);
       }},
      {"update a shared feature",
       [&]() -> Status {
         // Linked to n1 and n3 at this point, so one update must show in both.
         return Features().Update(
             {.ID = feature, .Value = "t:k", .Data = "[2]"});
       }},
      {"delete a feature",
       [&]() -> Status { return Features().Delete(feature); }},
      {"box update and create",
       [&]() -> Status {
         MORVIX_TRY(Boxes().Update({.ContentNodeID = n1, .X1 = -1, .X2 = 5}));
         // n2 has no box, so this must add none, neither to the table nor to the cache.
         MORVIX_TRY(Boxes().Update({.ContentNodeID = n2, .X1 = 9}));
         return Boxes().Create({.ContentNodeID = n3, .Y1 = 2});
       }},
      {"box delete", [&]() -> Status { return Boxes().Delete(n1); }},
      {"node delete takes its annotations",
       [&]() -> Status {
         // n3 already has the box created above. With the tag linked, deleting the node has two
         // kinds of annotation to take along. The id stays in nodes_ids_, so the snapshot then
         // asks about a deleted node.
         MORVIX_TRY(Tags().AddToNode(late, n3));
         return manager_->NodeWrites().Delete(n3);
       }},
  };
  for (const Step& step : steps) {
    ASSERT_THAT(step.write(), IsOk()) << step.name;
    ExpectCachesMatchDatabase(step.name);
  }
}

TEST_F(AnnotationCacheTest, LoadedCachesAnswerWithoutTheDatabase) {
  const int64_t n1 = nodes_ids_[0];
  ASSERT_THAT(Tags().AddToNode(NewTag("a"), n1), IsOk());
  PreloadAll();
  // With the tables renamed after loading, a read that went to the database would fail, so the
  // answers below can only come from the caches.
  Exec("ALTER TABLE mrvx_content_node_tags RENAME TO moved_tags");
  Exec("ALTER TABLE mrvx_content_node_features RENAME TO moved_features");
  Exec("ALTER TABLE mrvx_rectangular_bounding_boxes RENAME TO moved_boxes");
  EXPECT_EQ(OK(Tags().FindByContentNodeID(n1)).size(), 1u);
  EXPECT_TRUE(OK(Features().FindByContentNodeID(n1)).empty());
  EXPECT_EQ(OK(Boxes().GetByContentNodeID(n1)), std::nullopt);

  // Clearing brings the database reads back, and the error that follows shows that the renaming
  // really breaks them.
  manager_->Tags().ClearCache();
  EXPECT_FALSE(Tags().FindByContentNodeID(n1).has_value());
  EXPECT_EQ(Tags().CachedTaggedNodeIDs(), std::nullopt);
}

TEST_F(AnnotationCacheTest, FailedWritesLeaveTheCachesAlone) {
  const int64_t n1 = nodes_ids_[0];
  const int64_t tag = NewTag("a");
  ASSERT_THAT(Tags().AddToNode(tag, n1), IsOk());
  PreloadAll();
  testkit::FailWrites(*conn_, "DELETE", "mrvx_content_node_tag_links");
  testkit::FailWrites(*conn_, "UPDATE", "mrvx_content_node_tags");
  EXPECT_FALSE(Tags().RemoveFromNode(tag, n1).has_value());
  EXPECT_FALSE(Tags().Update({.ID = tag, .Name = "changed"}).has_value());
  // Link inserts are not made to fail here; this one is refused because the removal above failed
  // and the link still exists.
  EXPECT_FALSE(Tags().AddToNode(tag, n1).has_value()) << "a second link";
  ExpectCachesMatchDatabase("after failed writes");
}

TEST_F(AnnotationCacheTest, RollbackDropsWhatATransactionWrote) {
  const int64_t n1 = nodes_ids_[0];
  PreloadAll();
  // The repository writes up to the ROLLBACK belong to this transaction. They are visible in the
  // loaded caches before it ends, which is why the rollback has to drop them.
  Exec("BEGIN IMMEDIATE");
  ASSERT_THAT(Tags().AddToNode(NewTag("a"), n1), IsOk());
  ASSERT_THAT(Features().AddToNode(NewFeature("t:k", "1"), n1), IsOk());
  ASSERT_THAT(Boxes().Create({.ContentNodeID = n1}), IsOk());
  EXPECT_EQ(OK(Tags().FindByContentNodeID(n1)).size(), 1u);
  Exec("ROLLBACK");
  EXPECT_TRUE(OK(Tags().FindByContentNodeID(n1)).empty());
  EXPECT_TRUE(OK(Features().FindByContentNodeID(n1)).empty());
  EXPECT_EQ(OK(Boxes().GetByContentNodeID(n1)), std::nullopt);
  EXPECT_FALSE(AllLoaded());

  // Loaded inside a transaction that commits, they stay.
  Exec("BEGIN IMMEDIATE");
  ASSERT_THAT(Tags().AddToNode(NewTag("b"), n1), IsOk());
  // The caches take in the uncommitted tag here. The check after the commit fails if committing
  // dropped any of them.
  PreloadAll();
  Exec("COMMIT");
  EXPECT_EQ(OK(Tags().FindByContentNodeID(n1)).size(), 1u);
  ExpectCachesMatchDatabase("after commit");
}

}  // namespace
}  // namespace morvix::storage
