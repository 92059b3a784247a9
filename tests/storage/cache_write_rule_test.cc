// A write of the library's own never takes what it reads from the labelling
// snapshot: in the builds that check rules, a read of the snapshot made
// while such a write runs stops the process, whether or not a cache is
// loaded (loaded, it would answer). The reads a write makes of the file,
// and the host's own transaction, which reads the snapshot legitimately, do
// not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "common/rule_check.h"
#include "model/bounding_box_repository.h"
#include "model/feature.h"
#include "model/feature_repository.h"
#include "model/tag_repository.h"
#include "storage_fixture.h"

namespace morvix::storage {
namespace {

using testkit::IsOk;

// A parent with a child, a tag, a feature and a box, and every labelling
// cache of the manager loaded.
class CacheWriteRuleTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    if (!kCheckRules) GTEST_SKIP() << "rules are checked only where tests are";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    parent_ = AddNode("block", "p");
    child_ = AddNode("line", "c", parent_, 0);
    model::RepositoryManager& repos = *manager_;
    model::Tag tag{.Name = "t"};
    ASSERT_THAT(repos.Tags().Create(tag), IsOk());
    ASSERT_THAT(repos.Tags().AddToNode(tag.ID, child_), IsOk());
    model::Feature feature{.Value = "f:k", .Data = "[1]"};
    ASSERT_THAT(repos.Features().Create(feature), IsOk());
    ASSERT_THAT(repos.Features().AddToNode(feature.ID, child_), IsOk());
    ASSERT_THAT(
        repos.BoundingBoxes().Create(
            {.ContentNodeID = child_, .X1 = 0, .Y1 = 0, .X2 = 1, .Y2 = 1}),
        IsOk());
    ASSERT_NO_FATAL_FAILURE(Preload());
  }

  void Preload() {
    model::RepositoryManager& repos = *manager_;
    ASSERT_THAT(repos.NodeLabelling().PreloadCache(), IsOk());
    ASSERT_THAT(repos.Tags().PreloadCache(), IsOk());
    ASSERT_THAT(repos.Features().PreloadCache(), IsOk());
    ASSERT_THAT(repos.BoundingBoxes().PreloadCache(), IsOk());
  }
  void Clear() {
    model::RepositoryManager& repos = *manager_;
    repos.NodeLabelling().ClearCache();
    repos.Tags().ClearCache();
    repos.Features().ClearCache();
    repos.BoundingBoxes().ClearCache();
  }

  // Runs `read` inside a write of the library's own.
  void InWrite(const std::function<void()>& read) {
    EXPECT_THAT(manager_->NodeWrites().InWriteSteps([&]() -> Status {
      read();
      return {};
    }),
                IsOk());
  }

  int64_t parent_ = 0;
  int64_t child_ = 0;
};

TEST_F(CacheWriteRuleTest, ASnapshotReadInsideAWriteStops) {
  model::RepositoryManager& repos = *manager_;
  model::NodeNavigator& nav = repos.Navigation();
  struct Case {
    const char* name;
    std::function<void()> read;
  };
  const Case cases[] = {
      {"children", [&] { (void)nav.GetChildren(parent_); }},
      {"node", [&] { (void)nav.GetByID(child_); }},
      {"parent", [&] { (void)nav.GetParent(child_); }},
      {"node query",
       [&] { (void)repos.NodeBulkReads().SelectNodesByType("line", 0); }},
      {"nodes of a type",
       [&] { (void)repos.NodeBulkReads().FindByNodeTypeName("line"); }},
      {"next node", [&] { (void)nav.NextNode(child_, "", false, true, 0); }},
      {"loaded tree", [&] { (void)repos.NodeLabelling().LoadedNodes(); }},
      {"features", [&] { (void)repos.Features().FindByContentNodeID(child_); }},
      {"tags", [&] { (void)repos.Tags().FindByContentNodeID(child_); }},
      {"box", [&] { (void)repos.BoundingBoxes().GetByContentNodeID(child_); }},
  };
  // Each death test runs the test again in a process that dies before it
  // can remove its document: it makes that document in this test's folder,
  // which this process removes.
  const char* tmpdir = std::getenv("TMPDIR");
  const std::optional<std::string> old_tmpdir =
      tmpdir != nullptr ? std::optional<std::string>(tmpdir) : std::nullopt;
  setenv("TMPDIR", dir_.Path("").c_str(), 1);
  for (bool loaded : {true, false}) {
    if (!loaded) Clear();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (loaded ? ", loaded" : ""));
      // Outside a write the snapshot answers.
      c.read();
      EXPECT_DEATH(InWrite(c.read),
                   "rule broken: a write of the library's own read the "
                   "labelling snapshot");
    }
  }
  if (old_tmpdir.has_value()) {
    setenv("TMPDIR", old_tmpdir->c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

TEST_F(CacheWriteRuleTest, ReadsOfTheFileAndTheHostsTransactionPass) {
  model::RepositoryManager& repos = *manager_;
  model::NodeRecord parent = OK(repos.Navigation().GetByID(parent_));
  InWrite([&] {
    EXPECT_EQ(Ids(OK(repos.Navigation().GetStoredChildrenOf(parent))),
              std::vector<int64_t>{child_});
    EXPECT_TRUE(OK(repos.Features().FindStoredByKey(child_, "f:k")));
    EXPECT_EQ(OK(repos.Tags().FindStoredByName(child_, "t")).size(), 1u);
    EXPECT_TRUE(OK(repos.BoundingBoxes().GetStoredByContentNodeID(child_)));
  });
  Exec("BEGIN IMMEDIATE");
  EXPECT_EQ(Ids(OK(repos.Navigation().GetChildren(parent_))),
            std::vector<int64_t>{child_});
  EXPECT_EQ(OK(repos.Features().FindByContentNodeID(child_)).size(), 1u);
  Exec("COMMIT");
}

}  // namespace
}  // namespace morvix::storage
