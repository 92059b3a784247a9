#include "selector/plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fixture_tree.h"
#include "selector/engine.h"
#include "selector/parser.h"

namespace morvix::selector {
namespace {

using testkit::FixtureTree;
using testkit::SortedIds;
using Idv = std::vector<uint64_t>;

std::string Describe(std::string_view selector) {
  Result<ExpressionPtr> ast = Parse(selector);
  if (!ast) return "parse: " + ast.error().Text();
  ExecutionPlan plan = BuildPlan(*ast);
  if (plan.route == Route::kTypedPath) return "typed path " + plan.TypeName;
  if (plan.route == Route::kWalk) return "walk";
  EXPECT_TRUE(plan.CanOptimize()) << selector;
  std::string s(DataSourceName(plan.DataSource));
  switch (plan.DataSource) {
    case DataSourceType::kNodeType:
      s += " " + plan.TypeName;
      break;
    case DataSourceType::kTag:
      s += " " + plan.TagName;
      break;
    case DataSourceType::kFeature:
      s += " " + plan.FeatureType + ":" + plan.FeatureName;
      break;
    default:
      break;
  }
  if (plan.HasInMemoryPredicates()) {
    s += " +" + std::to_string(plan.InMemoryPredicates.size());
  }
  return s;
}

TEST(PlanTest, WhichSelectorsTakeALookup) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"//para", "node-type para"},
      {"//para[hasTag('a')]", "tag a"},
      {"//*[hasTag()]", "all-tagged"},
      {"//*[hasTag('t')]", "tag t"},
      {"//x[hasFeature('color', 'red')]", "feature color:red"},
      {"//x[hasFeature('tag', 'a')]", "feature tag:a"},
      {"//x[hasFeature('spatial', 'bbox')]", "node-type x +1"},
      {"//x[hasTag('a')][hasTag('b')]", "tag a +1"},
      {"//x[contentRegex('z')][hasTag('b')]", "tag b +1"},
      {"//x[hasTag('a') and (content() = 'z')]", "tag a +1"},
      {"//x[(content() = 'z') and hasTag('a')]", "tag a +1"},
      {"//x[hasTag('a') or hasTag('b')]", "node-type x +1"},
      {"//x[count(y) and hasTag('a')]", "tag a +1"},
      {"//x[y]", "node-type x +1"},
      {"//child::x[hasTag('')]", "node-type x +1"},
      // The descendant-or-self axis under "//" is looked up as the child
      // axis is, each node once.
      {"//descendant-or-self::x", "node-type x"},
      {"//descendant-or-self::x[hasTag('a')]", "tag a"},
      {"//descendant-or-self::*[hasTag()]", "all-tagged"},
      {"//descendant-or-self::x[contentRegex('z')]", "node-type x +1"},
      {"//descendant-or-self::*", "walk"},
      {"//descendant-or-self::x[1]", "walk"},
      {"//descendant::x", "walk"},
      {"//self::x", "walk"},
      // A comparison is evaluated, whatever its operands.
      {"//x[hasTag('a') = false()]", "node-type x +1"},
      {"//*[hasTag('a') = false()]", "walk"},
      // Positions, numbers and variables depend on the walk's lists.
      {"//x[1]", "walk"},
      {"//x[position() = 1]", "walk"},
      {"//x[hasTag('a')][1]", "walk"},
      {"//x[hasTag('a')][position() = 1]", "walk"},
      {"//x[(position() + 1) = 2]", "walk"},
      {"//x[hasTag('a') and last()]", "walk"},
      {"//x[$v]", "walk"},
      {"//x[content()]", "walk"},
      {"//x[uuid()]", "walk"},
      {"//x[hasTag('a') and count(y)]", "walk"},
      {"//x[hasTag('a')]['2']", "walk"},
      {"//x[hasTag('a')]['z']", "tag a +1"},
      // Other shapes are walked.
      {"//*", "walk"},
      {"//x | //y", "walk"},
      {"//x intersect //y", "walk"},
      {"//x stream y", "walk"},
      {"//parent::x", "walk"},
      {"//x = 'z'", "walk"},
      {"-//x", "walk"},
      {"x", "walk"},
      {"x[hasTag('t')]", "walk"},
      {"(//x)[hasTag('a')]", "walk"},
      {"/x", "walk"},
      // A path whose first step names a type is followed from the nodes of
      // the type.
      {"//y/x[hasTag('t')]", "typed path y"},
      {"//x/..", "typed path x"},
      {"//x[hasTag('a')]//y/z", "typed path x"},
      {"//x[1]/y", "walk"},
      {"//*/y", "walk"},
      {"//x/y | //z", "walk"},
      {"x/y", "walk"},
  };
  for (const auto& [selector, want] : cases) {
    EXPECT_EQ(Describe(selector), want) << selector;
  }
}

class PlanPathTest : public ::testing::Test {
 protected:
  void SetUp() override { tree_ = testkit::SampleTree(); }

  Result<NodeList> Run(std::string_view selector, bool with_repos,
                       uint64_t start = 1) {
    Engine engine(nullptr);
    if (with_repos) engine.SetRepositories(tree_->Repositories());
    return engine.Execute(tree_->Node(start), selector, {});
  }
  // The sorted result of the plan path and of the walk, or the error.
  std::string Both(std::string_view selector, uint64_t start = 1) {
    std::string out;
    for (bool repos : {true, false}) {
      Result<NodeList> r = Run(selector, repos, start);
      out += repos ? "plan " : " walk ";
      if (!r) {
        out += "error: " + r.error().Text();
        continue;
      }
      out += "[";
      Idv ids = SortedIds(*tree_, *r);
      for (size_t i = 0; i < ids.size(); ++i) {
        out += (i > 0 ? " " : "") + std::to_string(ids[i]);
      }
      out += "]";
    }
    return out;
  }

  std::shared_ptr<FixtureTree> tree_;
};

TEST_F(PlanPathTest, LookupReplacesTheWalk) {
  EXPECT_EQ(Both("//para"), "plan [3 4 13 15] walk [3 4 13 15]");
  tree_->children_calls = 0;
  tree_->lookup_calls = 0;
  ASSERT_TRUE(Run("//para[hasTag('a')]", true).has_value());
  EXPECT_EQ(tree_->lookup_calls, 1);
  EXPECT_EQ(tree_->children_calls, 0);
  // In the lookup's order (by id), not sorted.
  Result<NodeList> r = Run("//*[hasTag('b')]", true);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(testkit::Ids(*r), (Idv{4, 7}));
}

TEST_F(PlanPathTest, SameNodesAsTheWalk) {
  for (const char* selector :
       {"//para[hasTag('a')]", "//*[hasTag()]", "//para[hasTag('a')][1]",
        "//cell[hasTag('b') or contentRegex('^2')]",
        "//para[hasTag('a') and contentRegex('Total')]",
        "//*[hasFeature('color', 'red')]",
        "//cell[hasFeature('spatial', 'bbox')]", "//row[cell]",
        "//section[hasTag('c')][para]"}) {
    std::string both = Both(selector);
    std::string plan = both.substr(0, both.find(" walk "));
    EXPECT_EQ(both, plan + " walk " + plan.substr(5)) << selector;
  }
}

TEST_F(PlanPathTest, MendedFaults) {
  // A comparison with a pushable call is evaluated, not replaced by it.
  EXPECT_EQ(Both("//para[hasTag('a') = false()]"), "plan [13] walk [13]");
  // hasFeature('tag', name) sees the tags, as the walk does.
  EXPECT_EQ(Both("//*[hasFeature('tag', 'b')]"), "plan [4 7] walk [4 7]");
  // A stored feature keyed "tag:..." counts as well.
  tree_->Data(8).features.push_back("tag:b");
  EXPECT_EQ(Both("//*[hasFeature('tag', 'b')]"), "plan [4 7 8] walk [4 7 8]");
  // Tops that are not paths fail as the walk fails.
  EXPECT_EQ(Both("//para = 'z'"),
            "plan error: invalid result type: expected nodes, got bool walk "
            "error: invalid result type: expected nodes, got bool");
  EXPECT_EQ(Both("-//para"),
            "plan error: evaluation error: cannot negate value of type "
            "[]selector.SelectorNode walk error: evaluation error: cannot "
            "negate value of type []selector.SelectorNode");
  // A relative step selects children only.
  EXPECT_EQ(Both("para[hasTag('a')]", 2), "plan [3 4] walk [3 4]");
  EXPECT_EQ(Both("//table/row[hasTag()]"), "plan [] walk []");
  // Positions count in the walk's lists.
  EXPECT_EQ(Both("//para[hasTag('a')][1]"), "plan [3 15] walk [3 15]");
  // A predicate is never dropped: a path inside one does not parse.
  EXPECT_EQ(Both("para[$v/b]"),
            "plan error: parse error: failed to parse selector: visitor "
            "returned nil walk error: parse error: failed to parse selector: "
            "visitor returned nil");
}

// A predicate that is always true never changes a result: the root is
// selected with one as without.
TEST_F(PlanPathTest, RootSelectedWithPredicatesAsWithout) {
  tree_->Data(1).tags = {"r"};
  EXPECT_EQ(Both("//doc"), "plan [1] walk [1]");
  EXPECT_EQ(Both("//*[hasTag('r')]"), "plan [1] walk [1]");
  EXPECT_EQ(Both("//doc[hasTag()]"), "plan [1] walk [1]");
  EXPECT_EQ(Both("//doc[true()]"), "plan [1] walk [1]");
  EXPECT_EQ(Both("//doc[hasTag('r')][contentRegex('')]"), "plan [1] walk [1]");
  EXPECT_EQ(Both("//doc[1]"), "plan [1] walk [1]");
  EXPECT_EQ(Both("//doc[last()]"), "plan [1] walk [1]");
  EXPECT_EQ(Both("//doc[2]"), "plan [] walk []");
  EXPECT_EQ(Both("//doc[hasTag('x')]"), "plan [] walk []");
  EXPECT_EQ(Both("//section[true()]"), "plan [2 12 14] walk [2 12 14]");
}

// «//descendant-or-self::x» gives each x node once from the lookup, and
// from another node only those at or below it; the walk lists a node once
// for each of its ancestors-or-self.
TEST_F(PlanPathTest, DescendantOrSelfByLookup) {
  const std::string walked = " walk [3 3 3 4 4 4 13 13 13 15 15 15 15]";
  EXPECT_EQ(Both("//descendant-or-self::para"), "plan [3 4 13 15]" + walked);
  EXPECT_EQ(Both("//descendant-or-self::para", 12), "plan [13 15]" + walked);
  EXPECT_EQ(Both("//descendant-or-self::para[hasTag('a')]").substr(0, 15),
            "plan [3 4 15] w");
  EXPECT_EQ(Both("//descendant-or-self::para[hasTag('a')]", 14).substr(0, 12),
            "plan [15] wa");
  EXPECT_EQ(Both("//descendant-or-self::*[hasTag('b')]", 2).substr(0, 13),
            "plan [4 7] wa");
  EXPECT_EQ(Both("//descendant-or-self::section[para]", 2).substr(0, 11),
            "plan [2] wa");
  EXPECT_EQ(Both("//descendant-or-self::doc[hasTag()]"), "plan [] walk []");
}

TEST_F(PlanPathTest, ScopedToTheStartingNode) {
  // From another node the lookup keeps the nodes at or below it, while the
  // walk of an absolute path searches the whole document.
  EXPECT_EQ(Both("//para", 12), "plan [13 15] walk [3 4 13 15]");
  EXPECT_EQ(Both("//section", 12), "plan [12 14] walk [2 12 14]");
  EXPECT_EQ(Both("//para[hasTag('a')]", 14), "plan [15] walk [3 4 15]");
}

TEST_F(PlanPathTest, Failures) {
  tree_->fail_lookups = true;
  EXPECT_EQ(Both("//para"),
            "plan error: data source query error: lookup failed walk [3 4 13 "
            "15]");
  tree_->fail_lookups = false;
  tree_->fail_parent_of = {14};
  EXPECT_EQ(Both("//para[hasTag('a')]", 2),
            "plan error: descendant filter error: parent of 14 unreadable "
            "walk [3 4 15]");
  tree_->fail_parent_of.clear();
  EXPECT_EQ(
      Run("//para[hasTag('a')][typeRegex('[')]", true)
          .error()
          .Text()
          .rfind("predicate evaluation error: invalid regex pattern: ", 0),
      0u);
}

// Random trees: for every selector the planner pushes down, the lookup gives
// the nodes the walk gives from the root, and some of them from elsewhere.
TEST(PlanPropertyTest, PlanAndWalkAgree) {
  const char* const kSelectors[] = {
      "//a",
      "//b",
      "//c",
      "//*[hasTag()]",
      "//a[hasTag()]",
      "//*[hasTag('t')]",
      "//b[hasTag('u')]",
      "//a[hasTag('t')][hasTag('u')]",
      "//*[hasTag('t') and contentRegex('1')]",
      "//c[contentRegex('1') and hasTag('u')]",
      "//a[hasTag('t') or hasTag('u')]",
      "//*[hasFeature('f', 'x')]",
      "//b[hasFeature('f', 'y')][hasTag()]",
      "//*[hasFeature('tag', 't')]",
      "//a[hasFeature('tag', 'u')]",
      "//a[hasFeature('spatial', 'bbox')]",
      "//b[hasTag('t') = false()]",
      "//a[b]",
      "//*[hasTag('u')][b or c]",
      "//c[hasTag()][content() != '']",
      "//b[hasTag('t')][count(a) = 0]",
      "//a[hasTag('t')][.//c]",
      "//*[hasTag('u')][hasFeatureValue('f', 'x', 'x')]",
      "//a[contentRegex('^1', true())]",
      "//b[uuid() != '3']",
      "//c[hasTag('u')][index() = 0]",
      "//*[hasTag('t')][..//a[2]]",
      "//*[hasTag('t')]['z']",
  };
  const char* const kTypes[] = {"a", "b", "c"};
  const char* const kContents[] = {"", "1", "x1", " 1 ", "abc"};
  int pushed_checks = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    auto chance = [&](double p) {
      return std::uniform_real_distribution<double>(0, 1)(rng) < p;
    };
    auto pick = [&](size_t n) {
      return std::uniform_int_distribution<size_t>(0, n - 1)(rng);
    };
    std::shared_ptr<FixtureTree> tree = FixtureTree::Make();
    const size_t n = 1 + pick(40);
    for (size_t i = 1; i <= n; ++i) {
      std::optional<uint64_t> parent;
      if (i > 1) parent = 1 + pick(i - 1);
      std::vector<std::string> tags, features;
      if (chance(0.3)) tags.push_back("t");
      if (chance(0.3)) tags.push_back("u");
      if (chance(0.3)) features.push_back("f:x");
      if (chance(0.2)) features.push_back("f:y");
      if (chance(0.1)) features.push_back("tag:t");
      uint64_t id = tree->Add(parent, kTypes[pick(3)], kContents[pick(5)], tags,
                              features);
      tree->Data(id).bbox = chance(0.2);
      if (chance(0.2)) tree->Data(id).index = static_cast<int64_t>(pick(3));
    }
    for (const char* selector : kSelectors) {
      ASSERT_TRUE(BuildPlan(*Parse(selector)).CanOptimize()) << selector;
      for (uint64_t start = 1; start <= n; start += 1 + pick(5)) {
        Engine walk(nullptr);
        Engine plan(nullptr);
        plan.SetRepositories(tree->Repositories());
        Result<NodeList> w = walk.Execute(tree->Node(start), selector, {});
        Result<NodeList> p = plan.Execute(tree->Node(start), selector, {});
        ASSERT_TRUE(w.has_value()) << selector << ": " << w.error().Text();
        ASSERT_TRUE(p.has_value()) << selector << ": " << p.error().Text();
        Idv walked = SortedIds(*tree, *w);
        Idv planned = SortedIds(*tree, *p);
        if (start == 1) {
          EXPECT_EQ(planned, walked) << selector << " seed " << seed;
          // The same step on the descendant-or-self axis is looked up
          // alike: the same nodes, each once.
          const std::string dos =
              "//descendant-or-self::" + std::string(selector).substr(2);
          Result<NodeList> d = plan.Execute(tree->Node(start), dos, {});
          ASSERT_TRUE(d.has_value()) << dos << ": " << d.error().Text();
          EXPECT_EQ(SortedIds(*tree, *d), walked) << dos << " seed " << seed;
        } else {
          std::map<uint64_t, int> left;
          for (uint64_t id : walked) ++left[id];
          for (uint64_t id : planned) {
            EXPECT_GT(left[id]--, 0)
                << selector << " seed " << seed << " start " << start;
          }
        }
        ++pushed_checks;
      }
    }
  }
  EXPECT_GT(pushed_checks, 1000);
}

// «//name[p]/rest» in a numbered tree is followed from the nodes of the
// type instead of from every node: on random trees whose sibling order is
// not id order (and some whose child lists do not follow the parents), the
// same nodes in the same order, or the same error, as the walk, from every
// starting node. Shapes that the walk must answer are in the table too.
TEST(PlanPropertyTest, TypedPathsAsTheWalk) {
  const char* const kSelectors[] = {
      "//a/b",
      "//a[count(b) = 1]/b[hasTag('t')]",
      "//a[hasTag('t')]/b/c",
      "//b[c]//a",
      "//a[hasTag('u')][contentRegex('1')]/*",
      "//c[count(*) > 1]/a[1]",
      "//a/b[last()]",
      "//a[b]/b[hasTag('t')]/..",
      "//b[hasTag('t') or c]/c/a/b",
      "//a[typeRegex('[')]/b",
      "//a[hasTag('t')]/b[typeRegex('[')]",
      "//c[.//a]/b",
      "//a[1]/b",
      "//a[last()]/b",
      "//*[hasTag('t')]/b",
      "//a/b | //c",
      "//nothing/a",
  };
  const char* const kTypes[] = {"a", "b", "c"};
  int planned_runs = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](size_t n) {
      return std::uniform_int_distribution<size_t>(0, n - 1)(rng);
    };
    std::shared_ptr<FixtureTree> tree = FixtureTree::Make();
    const size_t n = 1 + pick(40);
    for (size_t i = 1; i <= n; ++i) {
      std::optional<uint64_t> parent;
      if (i > 1) parent = 1 + pick(i - 1);
      std::vector<std::string> tags;
      if (pick(3) == 0) tags.push_back("t");
      if (pick(3) == 0) tags.push_back("u");
      tree->Add(parent, kTypes[pick(3)], pick(2) == 0 ? "1" : "", tags);
    }
    for (size_t i = 1; i <= n; ++i) {
      std::vector<uint64_t>& children = tree->Data(i).children;
      std::shuffle(children.begin(), children.end(), rng);
    }
    if (seed % 10 == 0 && n > 2) {
      // A node listed under a second parent as well.
      tree->Data(1 + pick(n)).children.push_back(2 + pick(n - 1));
    }
    tree->numbered = true;
    for (const char* selector : kSelectors) {
      for (uint64_t start = 1; start <= n; start += 1 + pick(5)) {
        Engine walk(nullptr);
        Engine plan(nullptr);
        plan.SetRepositories(tree->Repositories());
        Result<NodeList> w = walk.Execute(tree->Node(start), selector, {});
        tree->lookup_calls = 0;
        Result<NodeList> p = plan.Execute(tree->Node(start), selector, {});
        planned_runs += tree->lookup_calls > 0 ? 1 : 0;
        const std::string where = std::string(selector) + " seed " +
                                  std::to_string(seed) + " start " +
                                  std::to_string(start);
        ASSERT_EQ(p.has_value(), w.has_value()) << where;
        if (w.has_value()) {
          EXPECT_EQ(testkit::Ids(*p), testkit::Ids(*w)) << where;
        } else {
          EXPECT_EQ(p.error().Text(), w.error().Text()) << where;
        }
      }
    }
  }
  EXPECT_GT(planned_runs, 1000);
}

// Every route counts every read it makes of the tree, and the nodes,
// tags and features the reads return, against the limit: on random trees,
// numbered or not, the counts of the lookup, the typed path and the walk
// are the reads the tree saw, and the routes give the same answer.
TEST(PlanPropertyTest, RoutesCountEveryRead) {
  const char* const kSelectors[] = {
      "//a",
      "//b[hasTag('t')]",
      "//*[hasTag()]",
      "//c[hasFeature('f', 'x')]",
      "//a[hasTag('t') or contentRegex('1', true())]",
      "//a/b",
      "//a[hasTag('u')]/b/..",
      "//b[c]//a",
      "//c[count(*) > 1]/a[1]",
      "//a/b[last()]",
      "//*/b",
      "a/b[index() = 0]",
      "//b/parent::a",
      "//c[hasFeatureValue('f', 'x', 'x')] | //a[tagRegex('^t')]",
  };
  const char* const kTypes[] = {"a", "b", "c"};
  int runs = 0;
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](size_t n) {
      return std::uniform_int_distribution<size_t>(0, n - 1)(rng);
    };
    std::shared_ptr<FixtureTree> tree = FixtureTree::Make();
    const size_t n = 1 + pick(30);
    for (size_t i = 1; i <= n; ++i) {
      std::optional<uint64_t> parent;
      if (i > 1) parent = 1 + pick(i - 1);
      std::vector<std::string> tags, features;
      if (pick(3) == 0) tags.push_back("t");
      if (pick(3) == 0) tags.push_back("u");
      if (pick(3) == 0) features.push_back("f:x");
      tree->Add(parent, kTypes[pick(3)], pick(2) == 0 ? "1" : "", tags,
                features);
    }
    tree->numbered = seed % 2 == 0;
    for (const char* selector : kSelectors) {
      for (uint64_t start = 1; start <= n; start += 1 + pick(7)) {
        std::vector<uint64_t> answers[2];
        for (int planned = 0; planned < 2; ++planned) {
          Engine engine(nullptr);
          if (planned == 1) engine.SetRepositories(tree->Repositories());
          tree->children_calls = 0;
          tree->lookup_calls = 0;
          tree->children_listed = 0;
          tree->parent_calls = 0;
          tree->tags_calls = 0;
          tree->tags_listed = 0;
          tree->features_calls = 0;
          tree->features_listed = 0;
          tree->lookup_listed = 0;
          Result<NodeList> r = engine.Execute(tree->Node(start), selector, {});
          const std::string where = std::string(selector) + " seed " +
                                    std::to_string(seed) + " start " +
                                    std::to_string(start) +
                                    (planned == 1 ? " planned" : " walked");
          ASSERT_TRUE(r.has_value()) << where << ": " << r.error().Text();
          answers[planned] = SortedIds(*tree, *r);
          const auto& count = engine.LastWork().count;
          auto of = [&](Work kind) { return count[static_cast<size_t>(kind)]; };
          EXPECT_EQ(of(Work::kChildrenRead), tree->children_calls) << where;
          EXPECT_EQ(of(Work::kChild), tree->children_listed) << where;
          EXPECT_EQ(of(Work::kParentRead), tree->parent_calls) << where;
          EXPECT_EQ(of(Work::kTagsRead), tree->tags_calls) << where;
          EXPECT_EQ(of(Work::kTag), tree->tags_listed) << where;
          EXPECT_EQ(of(Work::kFeaturesRead), tree->features_calls) << where;
          EXPECT_EQ(of(Work::kFeature), tree->features_listed) << where;
          EXPECT_EQ(of(Work::kLookup), tree->lookup_calls) << where;
          EXPECT_EQ(of(Work::kLookupNode), tree->lookup_listed) << where;
          EXPECT_EQ(of(Work::kResultNode), static_cast<int64_t>(r->size()))
              << where;
          ++runs;
        }
        if (start == 1) {
          EXPECT_EQ(answers[1], answers[0]) << selector << " seed " << seed;
        }
      }
    }
  }
  EXPECT_GT(runs, 1000);
}

}  // namespace
}  // namespace morvix::selector
