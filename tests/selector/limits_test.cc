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

// The work `selector` counts when it runs to its end: the least limit under
// which it does.
int64_t Units(const std::shared_ptr<FixtureTree>& tree,
             std::string_view selector, bool with_repos = false) {
  Engine engine(nullptr);
  engine.SetEvaluationLimit(std::numeric_limits<int64_t>::max());
  if (with_repos) engine.SetRepositories(tree->Repositories());
  EXPECT_TRUE(engine.Execute(tree->Node(1), selector, {}).has_value())
      << selector;
  return engine.LastWork().units;
}

// How many pieces of work of kind `kind` `selector` does.
int64_t Count(const std::shared_ptr<FixtureTree>& tree,
              std::string_view selector, Work kind) {
  Engine engine(nullptr);
  EXPECT_TRUE(engine.Execute(tree->Node(1), selector, {}).has_value())
      << selector;
  return engine.LastWork().count[static_cast<size_t>(kind)];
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
  // Limits in walks of the whole tree (that select nothing).
  const int64_t walk = Units(tree, "//*[false()]");
  EXPECT_EQ(Select(tree, 1, "//*//*//*", false, 20 * walk), want);
  EXPECT_EQ(Select(tree, 1, "(//* | //*)[true()]", false, walk / 2), want);
  EXPECT_EQ(Select(tree, 1, "//x", true, walk / 10), want);
  EXPECT_EQ(Select(tree, 1, "//x[contentRegex('z', true())]", true, 2 * walk),
            want);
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
  const int64_t walk = Units(tree, "//*");
  for (const Case& c : cases) {
    tree->children_calls = 0;
    EXPECT_EQ(Select(tree, 1, c.selector, c.with_repos), c.want) << c.selector;
    // Evaluated per node, the inner paths would read the tree 2000 times.
    EXPECT_LE(tree->children_calls, 4 * (n + 1)) << c.selector;
    EXPECT_EQ(Select(tree, 1, c.selector, c.with_repos, 20 * walk), c.want)
        << c.selector;
  }
}

int64_t Cost(Work kind) { return kWorkCosts[static_cast<size_t>(kind)]; }

// The limit counts the work: reads of the tree whatever they return, and
// expressions evaluated in memory; work that grows with the square of the
// tree stops at the limit.
TEST(LimitsTest, TheLimitCountsWork) {
  std::shared_ptr<FixtureTree> tree = FlatTree(100);
  // A read that finds no children, or no tags.
  EXPECT_EQ(Count(tree, "x[count(*) = 0]", Work::kChildrenRead) -
                Count(tree, "x[count(self::*) = 1]", Work::kChildrenRead),
            100);
  EXPECT_EQ(Units(tree, "x[count(*) = 0]") - Units(tree, "x[count(self::*) = 1]"),
            100 * Cost(Work::kChildrenRead));
  EXPECT_EQ(Units(tree, "x[count(hasTag()) = 0]") -
                Units(tree, "x[count(node_type()) = 0]"),
            100 * Cost(Work::kTagsRead));
  // Each tag a read returns.
  tree->Data(2).tags = {"a", "b"};
  EXPECT_EQ(Units(tree, "x[count(hasTag()) = 0]") -
                Units(tree, "x[count(node_type()) = 0]"),
            100 * Cost(Work::kTagsRead) + 2 * Cost(Work::kTag));
  // A hundred comparisons more on each node.
  const std::string ors100 = "x[" + Repeat(100, "position() = 0", " or ") + "]";
  const std::string ors200 = "x[" + Repeat(200, "position() = 0", " or ") + "]";
  EXPECT_GE(Count(tree, ors200, Work::kEvaluation) -
                Count(tree, ors100, Work::kEvaluation),
            100 * 100 * 3);
  // A read of children counts the children it went through: this tree's
  // reads go through all of them, also for a child picked by its place.
  EXPECT_EQ(Count(tree, "self::*/x[3]", Work::kChild), 100);
  EXPECT_EQ(Count(tree, "self::*/x[last()]", Work::kChild), 100);
  tree = FlatTree(1000);
  const std::string exceeded =
      "error: evaluation error: selector evaluation limit exceeded";
  const int64_t walk = Units(tree, "//*[false()]");
  for (const char* quadratic :
       {"//*[count(..//*) > 0]", "//*[count(.//* | //*) > 0]", "//*[. = //*]",
        "x[index() >= 0]", "x[count(../*) > 0]"}) {
    EXPECT_EQ(Select(tree, 1, quadratic, false, 20 * walk), exceeded)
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

// A node source that reads storage for its lookups: each lookup counts
// one statement and its nodes.
class StoredLookups final : public RepositoryManager {
 public:
  explicit StoredLookups(std::shared_ptr<RepositoryManager> repos)
      : repos_(std::move(repos)) {}
  Result<NodeList> FindByNodeTypeName(std::string_view type) override {
    return Counted(repos_->FindByNodeTypeName(type));
  }
  Result<NodeList> GetAllTaggedNodes() override {
    return Counted(repos_->GetAllTaggedNodes());
  }
  Result<NodeList> SelectNodesByFeature(std::string_view type,
                                        std::string_view name) override {
    return Counted(repos_->SelectNodesByFeature(type, name));
  }
  Result<NodeList> SelectNodesByTag(std::string_view name) override {
    return Counted(repos_->SelectNodesByTag(name));
  }
  void ChargeReadsTo(Evaluation* run) override { run_ = run; }

  int charged_runs = 0;

 private:
  Result<NodeList> Counted(Result<NodeList> nodes) {
    if (run_ == nullptr) return nodes;
    ++charged_runs;
    MORVIX_TRY(run_->Charge(Work::kStatement));
    if (nodes) MORVIX_TRY(run_->Charge(Work::kStoredListed, nodes->size()));
    return nodes;
  }

  std::shared_ptr<RepositoryManager> repos_;
  Evaluation* run_ = nullptr;
};

// A node source that reads storage counts its statements and rows against
// the run's limit as it reads them, on top of the engine's own work; a read
// that passes the limit ends the run with the limit's error.
TEST(LimitsTest, NodeSourcesCountTheirReads) {
  std::shared_ptr<FixtureTree> tree = FlatTree(50);
  auto stored = std::make_shared<StoredLookups>(tree->Repositories());
  Engine plain(nullptr);
  plain.SetRepositories(tree->Repositories());
  Engine engine(nullptr);
  engine.SetRepositories(stored);
  ASSERT_TRUE(plain.Execute(tree->Node(1), "//x", {}).has_value());
  ASSERT_TRUE(engine.Execute(tree->Node(1), "//x", {}).has_value());
  EXPECT_EQ(stored->charged_runs, 1);
  WorkDone want = plain.LastWork();
  want.count[static_cast<size_t>(Work::kStatement)] = 1;
  want.count[static_cast<size_t>(Work::kStoredListed)] = 50;
  want.units += Cost(Work::kStatement) + 50 * Cost(Work::kStoredListed);
  EXPECT_EQ(engine.LastWork().count, want.count);
  EXPECT_EQ(engine.LastWork().units, want.units);
  // The source is told of no run once the run is over.
  ASSERT_TRUE(stored->FindByNodeTypeName("x").has_value());
  EXPECT_EQ(stored->charged_runs, 1);

  engine.SetEvaluationLimit(Cost(Work::kStatement) +
                            10 * Cost(Work::kStoredListed));
  Result<NodeList> r = engine.Execute(tree->Node(1), "//x", {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(),
            "evaluation error: selector evaluation limit exceeded");
}

// The limit is a fixed number of units, passed once and for good; a list
// may not grow past kMaxListNodes.
TEST(LimitsTest, LimitAndListSize) {
  const std::string exceeded = "selector evaluation limit exceeded";
  WorkCosts costs = kWorkCosts;
  costs[static_cast<size_t>(Work::kNode)] = 10;
  Evaluation run(nullptr, 100, costs);
  EXPECT_TRUE(run.Charge(Work::kNode, 10).has_value());
  Status over = run.Charge(Work::kNode);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().Text(), exceeded);
  EXPECT_FALSE(run.Charge(Work::kNode, 0).has_value());
  ASSERT_TRUE(run.Fatal().has_value());
  EXPECT_EQ(run.Fatal()->Text(), exceeded);
  EXPECT_EQ(run.Done().count[static_cast<size_t>(Work::kNode)], 11);
  EXPECT_EQ(run.Done().units, 110);

  Evaluation lists(nullptr);
  EXPECT_TRUE(lists.Hold(kMaxListNodes - 1, 1).has_value());
  EXPECT_TRUE(lists.Hold(0, kMaxListNodes).has_value());
  EXPECT_FALSE(lists.Hold(kMaxListNodes, 1).has_value());
  EXPECT_FALSE(lists.Hold(5, SIZE_MAX).has_value());
  ASSERT_TRUE(lists.Fatal().has_value());
  EXPECT_EQ(lists.Fatal()->Text(), exceeded);
}

}  // namespace
}  // namespace morvix::selector
