#include <gtest/gtest.h>

#include <string>

#include "fixture_tree.h"
#include "selector/engine.h"

namespace morvix::selector {
namespace {

using testing::FixtureTree;

std::string Select(const std::shared_ptr<FixtureTree>& tree, uint64_t start,
                   std::string_view selector, bool with_repos = false,
                   int64_t limit = kEvaluationLimit) {
  Engine engine(nullptr);
  engine.SetEvaluationLimit(limit);
  if (with_repos) engine.SetRepositories(tree->Repositories());
  Result<NodeList> r = engine.Execute(tree->Node(start), selector, {});
  if (!r) return "error: " + r.error().Text();
  return std::to_string(r->size()) + " nodes";
}

TEST(LimitsTest, CycleThroughChildren) {
  // 1 -> 2 -> 3, and 3 lists 1 among its children.
  std::shared_ptr<FixtureTree> tree = FixtureTree::Make();
  tree->Add(std::nullopt, "x");
  tree->Add(1, "x");
  tree->Add(2, "x", "", {"t"});
  tree->Data(3).children.push_back(1);
  const std::string want =
      "error: evaluation error: cycle in content tree at node 1";
  EXPECT_EQ(Select(tree, 1, "//x"), want);
  EXPECT_EQ(Select(tree, 1, "//x[true()]"), want);
  EXPECT_EQ(Select(tree, 1, "descendant::x"), want);
  EXPECT_EQ(Select(tree, 1, "x//x"),
            "error: evaluation error: cycle in content tree at node 2");
  EXPECT_EQ(Select(tree, 1, "self::*[contentRegex('z', true())]"), want);
  EXPECT_EQ(Select(tree, 1, "x/x"), "1 nodes");
}

TEST(LimitsTest, CycleThroughParents) {
  // 2 and 3 are each other's parent; neither reaches a root.
  std::shared_ptr<FixtureTree> tree = FixtureTree::Make();
  tree->Add(std::nullopt, "doc");
  tree->Add(std::nullopt, "x", "", {"t"});
  tree->Add(std::nullopt, "x");
  tree->Data(2).parent = 3;
  tree->Data(3).parent = 2;
  EXPECT_EQ(Select(tree, 2, "/"),
            "error: evaluation error: cycle in content tree at node 2");
  EXPECT_EQ(Select(tree, 2, "parent::doc"),
            "error: evaluation error: cycle in content tree at node 2");
  // The plan path climbs parents too.
  EXPECT_EQ(Select(tree, 1, "//x[hasTag('t')]", true),
            "error: evaluation error: cycle in content tree at node 2");
}

TEST(LimitsTest, EvaluationBudget) {
  std::shared_ptr<FixtureTree> tree = FixtureTree::Make();
  tree->Add(std::nullopt, "x");
  for (uint64_t i = 2; i <= 60; ++i) tree->Add(i - 1, "x");
  const std::string want =
      "error: evaluation error: selector evaluation limit exceeded";
  EXPECT_EQ(Select(tree, 1, "//*//*//*", false, 10000), want);
  EXPECT_EQ(Select(tree, 1, "(//* | //*)[true()]", false, 100), want);
  EXPECT_EQ(Select(tree, 1, "//x", true, 30), want);
  EXPECT_EQ(Select(tree, 1, "//x[contentRegex('z', true())]", true, 500), want);
  EXPECT_EQ(Select(tree, 1, "//*//*"), "1653 nodes");
}

TEST(LimitsTest, DeepTreesAreWalkedWithoutRecursion) {
  std::shared_ptr<FixtureTree> tree = FixtureTree::Make();
  tree->Add(std::nullopt, "doc");
  const uint64_t n = 200000;
  for (uint64_t i = 2; i <= n; ++i) tree->Add(i - 1, "x", "", {"t"});
  tree->Data(n).type = "leaf";
  EXPECT_EQ(Select(tree, 1, "//leaf"), "1 nodes");
  EXPECT_EQ(Select(tree, n, "/"), "1 nodes");
  EXPECT_EQ(Select(tree, n, "parent::doc"), "1 nodes");
  EXPECT_EQ(Select(tree, 1, "self::*[contentRegex('z', true())]"), "0 nodes");
  EXPECT_EQ(Select(tree, 1, "//x[hasTag('t')]", true), "199998 nodes");
}

TEST(LimitsTest, NestingTooDeep) {
  std::shared_ptr<FixtureTree> tree = FixtureTree::Make();
  tree->Add(std::nullopt, "doc");
  EXPECT_EQ(
      Select(tree, 1, std::string(300, '(') + "doc" + std::string(300, ')')),
      "error: parse error: selector nesting too deep");
}

}  // namespace
}  // namespace morvix::selector
