/*
 * Runs selectors over the sample tree and then looks in the cache, under the selector or pattern
 * text, for what the run left there. The other tests run an engine with a null cache and no
 * repositories, and one built without arguments. The test framework builds the fixture anew for
 * each test, so each has its own tree and cache object.
 */
#include "selector/engine.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <any>

#include "cache/expiring_cache_service.h"
#include "fixture_tree.h"
#include "selector/functions.h"

namespace morvix::selector {
namespace {

using testkit::Ids;
using Idv = std::vector<uint64_t>;

class EngineTest : public ::testing::Test {
 protected:
  std::shared_ptr<testkit::FixtureTree> tree_ = testkit::SampleTree();
  std::unique_ptr<cache::ExpiringCacheService> cache_ =
      cache::NewExpiringCacheService();
};

TEST_F(EngineTest, ParsedSelectorsAreCachedByText) {
  Engine engine(cache_.get());
  ASSERT_TRUE(engine.Execute(tree_->Node(1), "//para", {}).has_value());
  std::optional<std::any> first = cache_->Get(kSelectorAstCache, "//para");
  ASSERT_TRUE(first.has_value());
  const ExpressionPtr tree = std::any_cast<ExpressionPtr>(*first);
  // A second run, by another engine, uses the stored tree.
  Engine other(cache_.get());
  Result<NodeList> r = other.Execute(tree_->Node(1), "//para", {});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(Ids(*r), (Idv{3, 4, 13, 15}));
  // Equal addresses show that the second run left the first tree in place; a fresh parse stored
  // under the same text would have another address.
  EXPECT_EQ(
      std::any_cast<ExpressionPtr>(*cache_->Get(kSelectorAstCache, "//para"))
          .get(),
      tree.get());
  // Texts that fail to parse are not stored.
  EXPECT_FALSE(engine.Execute(tree_->Node(1), "a[", {}).has_value());
  EXPECT_FALSE(cache_->Get(kSelectorAstCache, "a[").has_value());
}

TEST_F(EngineTest, PatternsAreCachedProcessWide) {
  Engine engine(cache_.get());
  Result<NodeList> r =
      engine.Execute(tree_->Node(1), "//para[contentRegex('^T')]", {});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(Ids(*r), (Idv{3}));
  std::optional<std::any> re = cache_->Get(kRegexSelectorCache, "^T");
  ASSERT_TRUE(re.has_value());
  EXPECT_TRUE(std::any_cast<std::shared_ptr<const re2::RE2>>(*re)->ok());
  // RE2 refuses the unclosed group, so the run fails and no entry may remain under "(".
  EXPECT_FALSE(engine.Execute(tree_->Node(1), "//para[contentRegex('(')]", {}));
  EXPECT_FALSE(cache_->Get(kRegexSelectorCache, "(").has_value());
}

TEST_F(EngineTest, WithoutRepositoriesEverySelectorIsWalked) {
  Engine engine(nullptr);
  tree_->lookup_calls = 0;
  // The walk starts at 12, yet 3 and 4 lie outside its subtree: a leading // searches from the
  // root.
  Result<NodeList> r = engine.Execute(tree_->Node(12), "//para", {});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(Ids(*r), (Idv{3, 4, 13, 15}));
  EXPECT_EQ(tree_->lookup_calls, 0);
}

TEST_F(EngineTest, ProcessWideCacheByDefault) {
  Engine engine;
  Result<NodeList> r = engine.Execute(tree_->Node(7), ".", {});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(Ids(*r), (Idv{7}));
}

}  // namespace
}  // namespace morvix::selector
