/*
 * Pins down the selector language through tables of selector, start node and expected text. Walk
 * runs a whole selector through an Engine that has neither cache nor repositories and prints the
 * ids in result order, so the tables check order and repetition as well as membership. Value
 * parses and evaluates an expression directly, which also shows results that are not nodes, with
 * their type names. Errors come back as text through both helpers, so failures sit in the same
 * tables as results. Ids refer to the sample tree, which is rebuilt for each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_tree.h"
#include "selector/engine.h"
#include "selector/evaluator.h"
#include "selector/functions.h"
#include "selector/parser.h"

namespace morvix::selector {
namespace {

using testkit::FixtureTree;
using testkit::Ids;
using Idv = std::vector<uint64_t>;

// On the sample tree (see fixture_tree.h).
class EvaluationTest : public ::testing::Test {
 protected:
  // A fresh tree for each test keeps injected failures, such as those in NodeErrorsEndTheWalk, out
  // of the others.
  void SetUp() override { tree_ = testkit::SampleTree(); }

  // The walk's result from `start`: ids in evaluation order, or the error.
  std::string Walk(std::string_view selector, uint64_t start = 1,
                   const VariableMap& vars = {}) {
    // Without SetRepositories the selector is walked from the start node, so the order seen is
    // that of the walk and not of a lookup.
    Engine engine(nullptr);
    Result<NodeList> r = engine.Execute(tree_->Node(start), selector, vars);
    if (!r) return "error: " + r.error().Text();
    return Text(Ids(*r));
  }

  static std::string Text(const Idv& ids) {
    std::string s = "[";
    for (size_t i = 0; i < ids.size(); ++i) {
      // The separator goes before each id but the first: {3, 4} gives "[3 4]" and an empty list
      // gives "[]".
      if (i > 0) s += ' ';
      s += std::to_string(ids[i]);
    }
    return s + "]";
  }

  // The value of an expression at the root, in the top context: its type
  // name and text form, or the error.
  std::string Value(std::string_view expression, const VariableMap& vars = {}) {
    Result<ExpressionPtr> ast = Parse(expression);
    if (!ast) return "parse: " + ast.error().Text();
    Evaluation run(nullptr);
    const NodeList top{tree_->Node(1)};
    // The root stands alone in its list, at place 1 of 1, which is why position() and last() both
    // give 1 in the Values table. The context holds pointers to `top`, `vars` and `run`, so these
    // must outlive the call to Evaluate.
    EvalContext ctx{top[0], &top, 1, 1, &vars, &run};
    // The type needs its namespace here because the member function Value hides it inside the
    // class.
    Result<selector::Value> v = Evaluate(ctx, **ast);
    if (!v) return "error: " + v.error().Text();
    return TypeName(*v) + " " + TextForm(*v);
  }

  std::shared_ptr<FixtureTree> tree_;
};

struct EvalCase {
  std::string_view selector;
  std::string_view want;
  uint64_t start = 1;
};

TEST_F(EvaluationTest, Axes) {
  // A path keeps repeated nodes: section/.. climbs from 2 and from 12 and lists the root twice.
  // From cell 7, parent::table passes over row 6 and stops at 5, while from para 13 no ancestor is
  // a table and the result is empty. The path ../../row goes 7, 6, 5 and then down to rows 6 and
  // 9.
  const EvalCase cases[] = {
      {".", "[1]"},
      {".", "[7]", 7},
      {"section", "[2 12]"},
      {"*", "[2 12]"},
      {"child::section", "[2 12]"},
      {"section/para", "[3 4 13]"},
      {"self::doc", "[1]"},
      {"self::para", "[]"},
      {"descendant::para", "[3 4 13 15]"},
      {"descendant::*", "[2 3 4 5 6 7 8 9 10 11 12 13 14 15]"},
      {"descendant-or-self::*", "[1 2 3 4 5 6 7 8 9 10 11 12 13 14 15]"},
      {"descendant-or-self::doc", "[1]"},
      // The parent axis climbs to the nearest ancestor that passes.
      {"parent::row", "[6]", 7},
      {"parent::table", "[5]", 7},
      {"parent::section", "[2]", 7},
      {"parent::*", "[6]", 7},
      {"parent::table", "[]", 13},
      {"parent::*", "[]"},
      {"..", "[6]", 7},
      {"..", "[]"},
      {"section/..", "[1 1]"},
      {"../../row", "[6 9]", 7},
      {"ancestor::doc", "error: evaluation error: unsupported axis: ancestor",
       7},
      {"@id", "error: evaluation error: unsupported axis: attribute"},
  };
  for (const EvalCase& c : cases) {
    EXPECT_EQ(Walk(c.selector, c.start), c.want)
        << c.selector << " from " << c.start;
  }
}

// XPath's other axes are read as axes and refused when evaluated, at the
// top and inside brackets alike, and on the plan path.
TEST_F(EvaluationTest, UnsupportedAxes) {
  for (std::string axis :
       {"following-sibling", "preceding-sibling", "following", "preceding",
        "ancestor-or-self", "ancestor", "attribute", "namespace"}) {
    const std::string want = "unsupported axis: " + axis;
    EXPECT_EQ(Walk(axis + "::para", 3), "error: evaluation error: " + want);
    EXPECT_EQ(Walk(axis + " :: *", 3), "error: evaluation error: " + want);
    // The first step finds sections 2 and 12, so the second step is really evaluated; with no
    // nodes to start from, the axis might go unnoticed.
    EXPECT_EQ(Walk("section/" + axis + "::para"),
              "error: evaluation error: " + want);
    // Starting at section 2 gives the predicate two paras to be tested on.
    EXPECT_EQ(Walk("para[" + axis + "::*]", 2),
              "error: evaluation error: " + want);
    // The error has to pass out through count() and the comparison. Were it taken for an empty
    // list, count would be 0, the predicate true, and both sections selected.
    EXPECT_EQ(Walk("section[count(" + axis + "::x) = 0]"),
              "error: evaluation error: " + want);
    EXPECT_EQ(Walk("//para[" + axis + "::*]"),
              "error: evaluation error: " + want);
    // With repositories set, the predicate's error carries another prefix, "predicate evaluation
    // error: ". The text is read straight from the result here, so the "error: " that Walk adds is
    // absent.
    Engine planned(nullptr);
    planned.SetRepositories(tree_->Repositories());
    Result<NodeList> r =
        planned.Execute(tree_->Node(1), "//para[" + axis + "::*]", {});
    ASSERT_FALSE(r.has_value()) << axis;
    EXPECT_EQ(r.error().Text(), "predicate evaluation error: " + want);
  }
  // The axes the language has keep their results however written.
  EXPECT_EQ(Walk("parent ::row", 7), "[6]");
  // Blanks between the axis name and "::" do not change how it is read.
  EXPECT_EQ(Walk("child ::para", 2), "[3 4]");
}

// Chains of any length give what a recursive walk would give.
TEST_F(EvaluationTest, LongChains) {
  // Joins n copies with n - 1 separators: repeat(3, "a", "|") gives "a|a|a". With an empty
  // separator the copies simply follow each other.
  auto repeat = [](int n, std::string_view item, std::string_view sep) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      if (i > 0) s += sep;
      s += item;
    }
    return s;
  };
  // Owns its selector, unlike EvalCase: these texts are built at run time, and a view of the
  // temporary string would dangle once the table is set up.
  struct Chain {
    std::string selector;
    std::string_view want;
    uint64_t start = 1;
  };
  // The chains are long but their results can be worked out by hand. From 15, three steps of /..
  // pass 14 and 12 and reach the root; the fourth finds no parent, and the rest work on an empty
  // list. Repeated "stream section" goes from 2 and 12 to 14 and then to nothing. In the or and
  // and chains the last operand decides, so every earlier one has to be passed.
  const Chain cases[] = {
      {repeat(1000, "//para", " | "), "[3 4 13 15]"},
      {repeat(1000, "//cell", " intersect "), "[7 8 10 11]"},
      {"section" + repeat(300, "/.", ""), "[2 12]"},
      {"." + repeat(300, "/..", ""), "[]", 15},
      {"section[" + repeat(300, "false()", " or ") + " or para]", "[2 12]"},
      {"section[" + repeat(300, "true()", " and ") + " and table]", "[2]"},
      {"section[(" + repeat(300, "1", " + ") + ") = 300]", "[2 12]"},
      {"(section)" + repeat(1000, "[true()]", "") + "[2]", "[12]"},
      {repeat(1000, "section", " stream "), "[]"},
      {"." + repeat(1000, " stream section", ""), "[]"},
      {". stream section stream para", "[3 4 13]"},
      // Evaluated and destroyed without recursing along the chain.
      {repeat(100000, ".", "|"), "[7]", 7},
  };
  for (const Chain& c : cases) {
    // The message shows the first 40 characters, since the longest selector has 199999.
    EXPECT_EQ(Walk(c.selector, c.start), c.want) << c.selector.substr(0, 40);
  }
}

TEST_F(EvaluationTest, PathForms) {
  const EvalCase cases[] = {
      {"/", "[1]"},
      {"/", "[1]", 15},
      {"/.", "[1]", 7},
      {"/section/para", "[3 4 13]", 7},
      {"//section", "[2 12 14]", 7},
      {"//doc", "[1]"},
      {"//para", "[3 4 13 15]"},
      // A predicate that is always true never changes a result: the root
      // is selected with one as without.
      {"//doc[true()]", "[1]"},
      {"//doc[1]", "[1]"},
      {"//doc[2]", "[]"},
      {"//*[1]", "[1 2 3 6 7 10 13 15]"},
      {"//para[true()]", "[3 4 13 15]"},
      {"//.", "[1 2 3 4 5 6 7 8 9 10 11 12 13 14 15]"},
      {"//row/cell", "[7 8 10 11]"},
      // «a//b» searches below each a node only.
      {"section//para", "[15]"},
      {"//section//para", "[15]"},
      {"section//cell", "[7 8 10 11]"},
      {"table//cell", "[7 8 10 11]", 2},
      {"table//row", "[]", 2},
      {"table//*", "[7 8 10 11]", 2},
      {".//cell", "[7 8 10 11]"},
      // A function call is no step: the path ends before it, and what is
      // left is refused.
      {"section/para/content()",
       "error: parse error: syntax errors: [line 1:20 extraneous input '(' "
       "expecting <EOF>]"},
      {"section stream para", "[3 4 13]"},
      {"'x' stream para", "[]"},
      {"(section)[2]/para",
       "error: parse error: failed to parse selector: "
       "visitor returned nil"},
      {"nothing", "[]"},
  };
  for (const EvalCase& c : cases) {
    EXPECT_EQ(Walk(c.selector, c.start), c.want)
        << c.selector << " from " << c.start;
  }
}

TEST_F(EvaluationTest, Predicates) {
  // In a step a number is cut to a whole place, so 2.9 picks the second cell of each row. For
  // //cell[content()], "10" at place 1 and "20" at place 2 do not match, "abc" is no number and
  // counts as true, and "2" stands at place 2, which leaves 10 and 11. After parentheses the
  // places run over the whole list, so [2] gives 8 alone, but 2.0 and 1 + 1 are not integer values
  // and keep every cell. Predicates apply in turn, each renumbering what the one before left.
  const EvalCase cases[] = {
      {"section/para[1]", "[3 13]"},
      {"section/para[2]", "[4]"},
      {"section/para[last()]", "[4 13]"},
      {"section/para[position() = 2]", "[4]"},
      {"//cell[2.9]", "[8 11]"},
      {"//cell[0]", "[]"},
      {"//cell[-1]", "[]"},
      {"//cell[99]", "[]"},
      {"//cell['2']", "[8 11]"},
      // A number compares with the position; a text that is none counts as
      // true when not empty.
      {"//cell[content()]", "[10 11]"},
      {"//cell[1][content() = '20']", "[]"},
      {"//cell[content() = '20'][1]", "[8]"},
      {"(//cell)[2]", "[8]"},
      {"(//cell)[2.0]", "[7 8 10 11]"},
      {"(//cell)[1 + 1]", "[7 8 10 11]"},
      {"(//cell)[position() = 2]", "[8]"},
      {"(//cell)[9]", "[]"},
      {"(nothing)[1]", "[]"},
      {"//row[cell]", "[6 9]"},
      {"//row[cell[content() = 'abc']]", "[9]"},
  };
  for (const EvalCase& c : cases) {
    EXPECT_EQ(Walk(c.selector, c.start), c.want) << c.selector;
  }
}

TEST_F(EvaluationTest, UnionAndIntersect) {
  // A union lists the left side first and then what the right side adds, not document order, so
  // swapping the sides swaps the groups. Both operators drop repetitions: section/.. alone gives
  // the root twice, but once here.
  const EvalCase cases[] = {
      {"//para | //cell", "[3 4 13 15 7 8 10 11]"},
      {"//cell | //para", "[7 8 10 11 3 4 13 15]"},
      {"//para | //para", "[3 4 13 15]"},
      {"section/.. | section/..", "[1]"},
      {"//para intersect //*[hasTag('a')]", "[3 4 15]"},
      {"//para intersect //cell", "[]"},
      {"//para intersect //para", "[3 4 13 15]"},
      {"section/.. intersect .", "[1]"},
  };
  for (const EvalCase& c : cases) {
    EXPECT_EQ(Walk(c.selector, c.start), c.want) << c.selector;
  }
}

TEST_F(EvaluationTest, Functions) {
  // The content of 4 starts with a blank, so ^Total misses it until the second argument asks for
  // the deep text. That text joins the contents of a node and its descendants with single blanks:
  // section 12 reads "Body x Nested 2.5". Tags and boxes also answer as features, under the types
  // tag and spatial. index() gives the stored value where there is one, as on 13, and otherwise
  // the place among the siblings counted from 0, so the second cells have 1.
  const EvalCase cases[] = {
      {"//para[content() = 'x']", "[13]"},
      {"//para[contentRegex('^Total')]", "[3]"},
      {"//para[contentRegex('^Total', true())]", "[3 4]"},
      {"//section[contentRegex('Body x Nested 2.5$', true())]", "[12]"},
      {"//section[contentRegex('^Nested 2.5$', true())]", "[14]"},
      {"//*[node_type() = 'row']", "[6 9]"},
      {"//*[typeRegex('^(row|table)$')]", "[5 6 9]"},
      // «//x[p]» lists the children of each node in turn.
      {"//*[hasTag()]", "[12 3 4 7 15]"},
      {"//*[hasTag('a')]", "[3 4 15]"},
      {"//*[hasTag('A')]", "[]"},
      {"//*[tagRegex('^[bc]$')]", "[12 4 7]"},
      {"//*[hasFeature('color', 'red')]", "[3]"},
      {"//*[hasFeature('tag', 'b')]", "[4 7]"},
      {"//*[hasFeature('spatial', 'bbox')]", "[10]"},
      {"//*[hasFeatureValue('color', 'red', 'col')]", "[3]"},
      {"//*[hasFeatureValue('color', 'red', '')]", "[3]"},
      {"//*[hasFeatureValue('color', 'red', 'blue')]", "[]"},
      {"//*[uuid() = '7']", "[7]"},
      {"//*[index() = 5]", "[13]"},
      {"//cell[index() = 1]", "[8 11]"},
      {"//*[count(cell) = 2]", "[6 9]"},
      {"//cell[position() = last()]", "[8 11]"},
      {"//para[false()]", "[]"},
      {"//para[true()]", "[3 4 13 15]"},
      {"id()", "error: evaluation error: unknown function: id"},
      {"foo()", "error: evaluation error: unknown function: foo"},
      {"//para[hasTag('a', 'b')]",
       "error: evaluation error: hasTag() requires 0 or 1 argument"},
      {"//para[hasTag(1)]",
       "error: evaluation error: hasTag() tag name must be string"},
      {"//para[contentRegex()]",
       "error: evaluation error: contentRegex() requires 1 or 2 arguments"},
      {"//para[contentRegex('a', 'yes')]",
       "error: evaluation error: contentRegex() second argument must be "
       "boolean"},
      {"//para[contentRegex(1)]",
       "error: evaluation error: contentRegex() pattern must be string"},
      {"//para[typeRegex()]",
       "error: evaluation error: typeRegex() requires exactly 1 argument"},
      {"//para[tagRegex(true())]",
       "error: evaluation error: tagRegex() pattern must be string"},
      {"//para[hasFeature('a')]",
       "error: evaluation error: hasFeature() requires exactly 2 arguments"},
      {"//para[hasFeature(1, 'a')]",
       "error: evaluation error: hasFeature() feature type must be string"},
      {"//para[hasFeatureValue('a', 2, 3)]",
       "error: evaluation error: hasFeatureValue() feature name must be "
       "string"},
      {"//para[content(1)]",
       "error: evaluation error: content() takes no arguments"},
      {"//para[count()]",
       "error: evaluation error: count() requires exactly 1 argument"},
  };
  for (const EvalCase& c : cases) {
    EXPECT_EQ(Walk(c.selector, c.start), c.want) << c.selector;
  }
  // rfind with position 0 can match at the start alone, so this checks the prefix and leaves open
  // the wording that follows it.
  EXPECT_EQ(Walk("//para[typeRegex('[')]")
                .rfind("error: evaluation error: invalid regex pattern: ", 0),
            0u);
}

TEST_F(EvaluationTest, Comparisons) {
  // For content() > 15, cell 11 holds "2" and is left out because 2 is less than 15, although as
  // text it would be greater. Cell 10 holds "abc", which is no number, so that pair is compared as
  // text and "a" sorts after "1".
  const EvalCase cases[] = {
      // Numbers compare as numbers, everything else as text, byte by byte.
      {"//cell[content() > 15]", "[8 10]"},
      {"//cell[content() = 2]", "[11]"},
      {"//cell[content() = '2.0']", "[11]"},
      {"//cell[content() != '2.0']", "[7 8 10]"},
      {"//para[content() < 'U']", "[3 4 15]"},
      {"//para[content() >= 'x']", "[13]"},
      {"//cell[content() <= 10]", "[7 11]"},
  };
  for (const EvalCase& c : cases) {
    EXPECT_EQ(Walk(c.selector, c.start), c.want) << c.selector;
  }
}

TEST_F(EvaluationTest, Values) {
  // Sums are decimal: 0.1 + 0.2 is exactly 0.3, where doubles would give 0.30000000000000004. The
  // operators or and and hand back the deciding operand with its own type: hasTag() is false at
  // the root, so the result is the integer 5. When an and stops at a false operand the result is
  // the boolean false, as for 0 and 1.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"1 = '1.0'", "bool true"},
      {"1 = 1.0", "bool true"},
      {"'10' > 9", "bool true"},
      {"'abc' < 'abd'", "bool true"},
      {"'ab' < 'abc'", "bool true"},
      {"true() = 1", "bool false"},
      {"true() = 'true'", "bool true"},
      {"'' = 0", "bool false"},
      {"1 + 2", "decimal.Decimal 3"},
      {"0.1 + 0.2", "decimal.Decimal 0.3"},
      {"'1e2' - 0.5", "decimal.Decimal 99.5"},
      {"'a' + 1", "error: addition requires numeric operands"},
      {"1 - 'a'", "error: subtraction requires numeric operands"},
      {"-3", "int64 -3"},
      {"-'2'", "decimal.Decimal -2"},
      {"-2.5", "decimal.Decimal -2.5"},
      {"-'abc'", "error: cannot negate non-numeric string: abc"},
      {"-true()", "error: cannot negate value of type bool"},
      {"-section",
       "error: cannot negate value of type []selector.SelectorNode"},
      {"-$none", "error: cannot negate nil value"},
      {"-$list", "error: cannot negate value of type []interface {}"},
      {"hasTag() or 5", "int64 5"},
      {"5 and 'x'", "string x"},
      {"0 and 1", "bool false"},
      {"'' or ''", "string "},
      {"position()", "int64 1"},
      {"last()", "int64 1"},
      {"count(*)", "int64 2"},
      {"count(.)", "int64 1"},
      {"count('abc')", "int64 0"},
      {"uuid()", "string 1"},
      {"index()", "int64 0"},
      {"content()", "string "},
      {"node_type()", "string doc"},
      {"section[1]/..", "[]selector.SelectorNode [node(1)]"},
      {".", "selector.SelectorNode node(1)"},
      {"3.", "float64 3"},
      {"$x", "float64 1.5"},
      {"$x = 1.5", "bool true"},
      {"$list = 'x'", "bool false"},
      {"$list = '[1,2]'", "bool true"},
      {"$missing", "error: undefined variable: $missing"},
      {"$none = '<nil>'", "bool true"},
  };
  // "none" is present but holds an empty value, whose text form is "<nil>"; "missing" is left out
  // on purpose, and reading it is an error. "list" stands for a type the language has no form for,
  // known by its type name and text alone.
  VariableMap vars{
      {"x", selector::Value(1.5)},
      {"none", selector::Value()},
      {"list", selector::Value(OtherValue{"[]interface {}", "[1,2]"})}};
  for (const auto& [expr, want] : cases) {
    EXPECT_EQ(Value(expr, vars), want) << expr;
  }
  // A number beyond the doubles is infinite, and no number.
  const std::string huge = "1" + std::string(400, '0') + ".0";
  // The text has 401 digits before the point, while the largest double is about 1.8e308. Negation
  // therefore refuses it, and the comparison below falls back to text and is false.
  EXPECT_EQ(Value("-" + huge), "error: cannot negate value of type float64");
  EXPECT_EQ(Value(huge + " = 1"), "bool false");
}

TEST_F(EvaluationTest, Results) {
  // These expressions evaluate without error; it is the engine that refuses a final value which is
  // not made of nodes.
  EXPECT_EQ(Walk("true()"),
            "error: invalid result type: expected nodes, got bool");
  EXPECT_EQ(Walk("count(*)"),
            "error: invalid result type: expected nodes, got int64");
  EXPECT_EQ(Walk("content()"),
            "error: invalid result type: expected nodes, got string");
  EXPECT_EQ(Walk("$none", 1, {{"none", selector::Value()}}),
            "error: invalid result type: expected nodes, got <nil>");
  // A variable holding a single node is accepted as a result and becomes a list of one.
  EXPECT_EQ(Walk("$n", 1, {{"n", selector::Value(tree_->Node(7))}}), "[7]");
  // A variable cannot begin a path, so this fails in the parser before the variable is looked up.
  EXPECT_EQ(Walk("$n/..", 1, {{"n", selector::Value(tree_->Node(7))}}),
            "error: parse error: failed to parse selector: visitor returned "
            "nil");
  // Columns count from 0, so the third character of the text is reported as 1:2.
  EXPECT_EQ(Walk("a #"),
            "error: parse error: syntax errors: [line 1:2 token recognition "
            "error at: '#']");
}

TEST_F(EvaluationTest, NodeErrorsEndTheWalk) {
  // Row 9 holds cells 10 and 11. Searching for cells has to read its children and so fails, while
  // section/para does not go below the sections' own children. The deep text of table 5 is then
  // "10 20", from cells 7 and 8, since the contents of 9 are simply left out.
  tree_->fail_children_of = {9};
  EXPECT_EQ(Walk("//cell"),
            "error: evaluation error: children of 9 unreadable");
  EXPECT_EQ(Walk("section/para"), "[3 4 13]");
  // The deep text skips children that cannot be read.
  EXPECT_EQ(Walk("section/table[contentRegex('^10 20$', true())]"), "[5]");
}

TEST_F(EvaluationTest, VariablesComeFromTheCaller) {
  // The integer works as a place just as a literal would: the second section is 12.
  EXPECT_EQ(Walk("section[$n]", 1, {{"n", selector::Value(int64_t{2})}}),
            "[12]");
}

}  // namespace
}  // namespace morvix::selector
