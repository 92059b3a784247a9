#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "fixture_tree.h"
#include "selector/engine.h"

namespace morvix::selector {
namespace {

using testkit::FixtureTree;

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

// A root "doc" with `n` children of type x.
std::shared_ptr<FixtureTree> FlatTree(int n) {
  std::shared_ptr<FixtureTree> tree = FixtureTree::Make();
  tree->Add(std::nullopt, "doc");
  for (int i = 0; i < n; ++i) tree->Add(1, "x", std::to_string(i));
  return tree;
}

std::string Repeat(int n, std::string_view item, std::string_view sep) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i > 0) s += sep;
    s += item;
  }
  return s;
}

// The least limit under which `selector` runs to its end: the work it
// counts.
int64_t Work(const std::shared_ptr<FixtureTree>& tree,
             std::string_view selector, bool with_repos = false) {
  int64_t low = 0, high = kEvaluationLimit;
  while (low < high) {
    const int64_t mid = low + (high - low) / 2;
    if (Select(tree, 1, selector, with_repos, mid).starts_with("error")) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

// A part whose value is the same in every context is evaluated once per
// run: the tree is read a few times over, not once per node.
TEST(LimitsTest, ContextFreePartsAreEvaluatedOnce) {
  const int n = 2000;
  std::shared_ptr<FixtureTree> tree = FlatTree(n);
  struct Case {
    const char* selector;
    bool with_repos;
    std::string want;
  };
  const Case cases[] = {
      {"//*[count(//*) > 0]", false, "2001 nodes"},
      {"//*[count(//*) > 0]", true, "2001 nodes"},
      {"//x[count(//x) = 2000]", true, "2000 nodes"},
      {"x[count(/x) = last()]", false, "2000 nodes"},
      {"x[//x]", false, "2000 nodes"},
      {"x[count(//*) = (count(//x) + 1)]", false, "2000 nodes"},
      {"x[content() = (count(//x) - 1)]", false, "1 nodes"},
      {"(//x)[count(//x[. = /]) = 0]", false, "2000 nodes"},
      {"x[hasTag() or count(//x) > 1]", false, "2000 nodes"},
      {"//x[hasTag() or count(//x) > 1]", true, "2000 nodes"},
      {"//x stream self::*[count(//x) > 1]", false, "2000 nodes"},
  };
  const int64_t walk = Work(tree, "//*");
  for (const Case& c : cases) {
    tree->children_calls = 0;
    EXPECT_EQ(Select(tree, 1, c.selector, c.with_repos), c.want) << c.selector;
    // Evaluated per node, the inner paths would read the tree 2000 times.
    EXPECT_LE(tree->children_calls, 4 * (n + 1)) << c.selector;
    EXPECT_EQ(Select(tree, 1, c.selector, c.with_repos, 6 * walk), c.want)
        << c.selector;
  }
}

// The budget counts the work: reads of the tree whatever they return, and
// expressions evaluated in memory; work that grows with the square of the
// tree stops at the limit.
TEST(LimitsTest, TheBudgetCountsWork) {
  std::shared_ptr<FixtureTree> tree = FlatTree(100);
  // A read that finds no children, or no tags.
  EXPECT_EQ(Work(tree, "x[count(*) = 0]") - Work(tree, "x[count(self::*) = 1]"),
            100 * kReadCost);
  EXPECT_EQ(Work(tree, "x[count(hasTag()) = 0]") -
                Work(tree, "x[count(node_type()) = 0]"),
            100 * kReadCost);
  // Each tag a read returns.
  tree->Data(2).tags = {"a", "b"};
  EXPECT_EQ(Work(tree, "x[count(hasTag()) = 0]") -
                Work(tree, "x[count(node_type()) = 0]"),
            100 * kReadCost + 2 * kReadItemCost);
  // A hundred comparisons more on each node.
  const std::string ors100 = "x[" + Repeat(100, "position() = 0", " or ") + "]";
  const std::string ors200 = "x[" + Repeat(200, "position() = 0", " or ") + "]";
  EXPECT_GE(Work(tree, ors200) - Work(tree, ors100), 100 * 100 * 3);
  tree = FlatTree(1000);
  const std::string exceeded =
      "error: evaluation error: selector evaluation limit exceeded";
  for (const char* quadratic :
       {"//*[count(..//*) > 0]", "//*[count(.//* | //*) > 0]", "//*[. = //*]",
        "x[index() >= 0]", "x[count(../*) > 0]"}) {
    EXPECT_EQ(Select(tree, 1, quadratic, false, 500'000), exceeded)
        << quadratic;
  }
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

// The deepest nesting the parser lets through is evaluated without
// exhausting the stack.
TEST(LimitsTest, DeepestNestingEvaluates) {
  std::shared_ptr<FixtureTree> tree = FixtureTree::Make();
  tree->Add(std::nullopt, "x");
  for (uint64_t i = 2; i <= 300; ++i) tree->Add(i - 1, "x");
  auto nested = [](int n, std::string_view open, std::string_view inner,
                   std::string_view close) {
    std::string s;
    for (int i = 0; i < n; ++i) s += open;
    s += inner;
    for (int i = 0; i < n; ++i) s += close;
    return s;
  };
  EXPECT_EQ(Select(tree, 1, nested(250, "x[", "x", "]")), "1 nodes");
  EXPECT_EQ(Select(tree, 1, nested(120, "x[x or ", ".", "]")), "1 nodes");
  EXPECT_EQ(Select(tree, 1, nested(250, "(", "x", " | .)")), "2 nodes");
  EXPECT_EQ(Select(tree, 1, "x[(" + nested(250, "-", "1", "") + ") = 1]"),
            "1 nodes");
  EXPECT_EQ(Select(tree, 1, "x[" + nested(250, "count(", "x", ")") + " = 0]"),
            "1 nodes");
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

namespace morvix::selector {
namespace {

// The limit grows with the document once its fixed part runs out: to
// kEvaluationLimitPerNode units per node, the nodes counted once.
TEST(LimitsTest, TheLimitGrowsWithTheDocument) {
  const std::string exceeded = "selector evaluation limit exceeded";
  struct Case {
    const char* name;
    std::optional<int64_t> nodes;
    int64_t last_allowed;  // the work after which one more unit fails
  };
  const Case cases[] = {
      {"large document", 50, 50 * kEvaluationLimitPerNode},
      {"small document", 1, 1000},
      {"no count", std::nullopt, 1000},
      {"count beyond reach", std::numeric_limits<int64_t>::max(),
       std::numeric_limits<int64_t>::max() / kEvaluationLimitPerNode *
           kEvaluationLimitPerNode},
  };
  for (const Case& c : cases) {
    int asked = 0;
    Evaluation run(nullptr, nullptr, 1000, [&]() -> std::optional<int64_t> {
      ++asked;
      return c.nodes;
    });
    EXPECT_TRUE(run.Charge(1000).has_value()) << c.name;
    EXPECT_EQ(asked, 0) << c.name << ": counted within the fixed part";
    if (c.last_allowed < std::numeric_limits<int64_t>::max() / 2) {
      EXPECT_TRUE(run.Charge(c.last_allowed - 1000).has_value()) << c.name;
      Status over = run.Charge(1);
      ASSERT_FALSE(over.has_value()) << c.name;
      EXPECT_EQ(over.error().Text(), exceeded) << c.name;
    } else {
      EXPECT_TRUE(run.Charge(1'000'000'000'000).has_value()) << c.name;
    }
    EXPECT_EQ(asked, 1) << c.name;
  }
  // A limit set for the engine stays fixed (see Engine::SetEvaluationLimit):
  // without a counter the fixed limit holds.
  Evaluation fixed(nullptr, nullptr, 10);
  EXPECT_TRUE(fixed.Charge(10).has_value());
  EXPECT_FALSE(fixed.Charge(1).has_value());
}

}  // namespace
}  // namespace morvix::selector
