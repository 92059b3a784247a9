/*
 * Pins down what the formula parser accepts, what it reports and how it groups operators. Two
 * helpers turn a parse into a string, either "ok" or the error text, or else the printed tree, so
 * most tests are tables of text and expected result. The remaining tests look at the value a
 * number literal holds and at the limits on nesting, where very deep input has to come back as an
 * ordinary error.
 */
#include "formula/parser.h"

#include <gtest/gtest.h>

#include <string>

#include "formula/parse_cache.h"

namespace morvix::formula {
namespace {

std::string Errors(std::string_view text) {
  auto r = Parse(text);
  if (r) return "ok";
  return r.error().Text();
}

// A failed parse gives its message instead of a tree, so a mismatch in a table shows the reason
// and the empty result is not dereferenced.
std::string Tree(std::string_view text) {
  auto r = Parse(text);
  if (!r) return "error: " + r.error().Text();
  return (*r)->String();
}

// The tokens that can begin an operand, in the order the messages list them. The expected texts
// splice this in wherever the parser wanted an operand.
constexpr std::string_view kOperandStart =
    "{'(', '[', '@', NUMBER, STRING, 'true', 'false', 'null', IDENTIFIER, "
    "FUNCTION_NAME, '-', '!'}";

TEST(ParserTest, ErrorMessages) {
  const std::string operand(kOperandStart);
  // Positions are line:column, with lines counted from 1 and columns from 0. Columns count
  // characters, not bytes: in "\"é\" #" the '#' follows four characters and is reported at 4,
  // though é takes two bytes in UTF-8. A tab counts as one column. Several errors for one text
  // share one pair of brackets, in the order of their positions.
  struct Case {
    std::string_view text;
    std::string expected;
  } cases[] = {
      {"", "syntax errors: [line 1:0 mismatched input '<EOF>' expecting " +
               operand + "]"},
      {"   ", "syntax errors: [line 1:3 mismatched input '<EOF>' expecting " +
                  operand + "]"},
      {"1 2", "syntax errors: [line 1:2 extraneous input '2' expecting <EOF>]"},
      {"f(1", "syntax errors: [line 1:3 missing ')' at '<EOF>']"},
      {"1 # 2",
       "syntax errors: [line 1:2 token recognition error at: '#' line 1:4 "
       "extraneous input '2' expecting <EOF>]"},
      {".5", "syntax errors: [line 1:0 token recognition error at: '.']"},
      {"1.", "syntax errors: [line 1:1 token recognition error at: '.']"},
      {"\"é\" #", "syntax errors: [line 1:4 token recognition error at: '#']"},
      {"1 +\n  #",
       "syntax errors: [line 2:2 token recognition error at: '#' "
       "line 2:3 mismatched input '<EOF>' expecting " +
           operand + "]"},
      {"total",
       "syntax errors: [line 1:5 mismatched input '<EOF>' expecting '(']"},
      {"-",
       "syntax errors: [line 1:1 no viable alternative at input '-' "
       "line 1:1 mismatched input '<EOF>' expecting " +
           operand + "]"},
      {"1 + -)",
       "syntax errors: [line 1:5 no viable alternative at input '-)' "
       "line 1:5 mismatched input ')' expecting " +
           operand + "]"},
      {"f(1,)", "syntax errors: [line 1:4 mismatched input ')' expecting " +
                    operand + "]"},
      {"[1,]", "syntax errors: [line 1:3 mismatched input ']' expecting " +
                   operand + "]"},
      {"{}",
       "syntax errors: [line 1:0 token recognition error at: '{}' "
       "line 1:2 mismatched input '<EOF>' expecting " +
           operand + "]"},
      {"{ a}",
       "syntax errors: [line 1:0 token recognition error at: '{ ' "
       "line 1:3 token recognition error at: '}' "
       "line 1:4 mismatched input '<EOF>' expecting '(']"},
      {"{./a}",
       "syntax errors: [line 1:0 token recognition error at: '{./' "
       "line 1:4 token recognition error at: '}' "
       "line 1:5 mismatched input '<EOF>' expecting '(']"},
      {"\"abc",
       "syntax errors: [line 1:0 token recognition error at: '\"abc' "
       "line 1:4 mismatched input '<EOF>' expecting " +
           operand + "]"},
      {"1 | 2",
       "syntax errors: [line 1:2 token recognition error at: '| ' "
       "line 1:4 extraneous input '2' expecting <EOF>]"},
      {"(1", "syntax errors: [line 1:2 missing ')' at '<EOF>']"},
      {"1 +", "syntax errors: [line 1:3 mismatched input '<EOF>' expecting " +
                  operand + "]"},
      {"a[1",
       "syntax errors: [line 1:1 missing '(' at '['"
       " line 1:3 mismatched input '<EOF>' expecting ']']"},
      {"@1",
       "syntax errors: [line 1:1 mismatched input '1' expecting "
       "FUNCTION_NAME]"},
      {"1 2 3",
       "syntax errors: [line 1:2 mismatched input '2' expecting <EOF>]"},
      {"1\t\t2",
       "syntax errors: [line 1:3 extraneous input '2' expecting <EOF>]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Errors(c.text), c.expected) << "formula: " << c.text;
  }
}

TEST(ParserTest, TextsThatAreNotFormulas) {
  for (std::string_view text :
       {"total", "==",    "and",    "or",   "not",      "&",
        "^",     "|",     "f(1,)",  "[1,]", "{}",       "{ a}",
        "{./a}", "{a:b}", "123(1)", "TRUE", "\"a\nb\"", "\"a\"\"b\"",
        "1 & 2", "2 ^ 3", "1 == 1"}) {
    EXPECT_NE(Errors(text), "ok") << text;
  }
  // Close neighbours of the rejected texts: TRUE() is a call while TRUE alone lacks its
  // parentheses, 123abc(1) has letters in its name while 123(1) has none, and {a b} may hold an
  // inner space while { a} may not start with one.
  for (std::string_view text :
       {"f()", "[]", "{a b}", "{a} + {b}", "123abc(1)", "TRUE()",
        "{../../date}", "@confidence", "-5"}) {
    EXPECT_EQ(Errors(text), "ok") << text;
  }
}

TEST(ParserTest, TreeShapes) {
  struct Case {
    // Binary operators print inside parentheses, so the string shows the grouping: "1 + 2 * 3"
    // gives (1 + (2 * 3)). Arguments and array elements print as "...", so those rows do not check
    // what is inside.
    std::string_view text, tree;
  } cases[] = {
      {"1 + 2 * 3", "(1 + (2 * 3))"},
      {"{a} - {b} + {c}", "(({a} - {b}) + {c})"},
      {"{a} / {b} * {c}", "(({a} / {b}) * {c})"},
      {"{a} < {b} >= {c}", "(({a} < {b}) >= {c})"},
      {"{a} != {b} = {c}", "(({a} != {b}) = {c})"},
      {"{a} > {b} < {c}", "(({a} > {b}) < {c})"},
      {"{a} || {b} && {c}", "({a} || ({b} && {c}))"},
      {"!{a} && {b}", "(!{a} && {b})"},
      {"!-{a}", "!-{a}"},
      {"-{a} * {b}", "(-{a} * {b})"},
      {"-{a}[0]", "-{a}[0]"},
      {"{a}[0][1]", "{a}[0][1]"},
      {"((({a})))", "{a}"},
      {"2 - -3", "(2 - -3)"},
      {"--5", "--5"},
      {"{a}(1 + 2)", "{a}"},
      {"{../x y}", "{../x y}"},
      {"SUM(1, 2)", "SUM(...)"},
      {"[1, \"a\", true, null]", "[...]"},
      {"null", "<nil>"},
      {"007", "7"},
      {"1.50", "1.5"},
      {"\"C:\\temp\"", "C:\temp"},
      {"\"\\d+\"", "\\d+"},
      {"\"a\\\\nb\"", "a\\nb"},
      {"@confidence", "@confidence"},
      {"1 +\n2", "(1 + 2)"},
  };
  // The string rows are escaped once by C++ and once by the formula. The formula "C:\temp" yields
  // a tab after the colon, the unknown escape in "\d+" keeps its backslash, and a doubled
  // backslash before n becomes one backslash and a plain n, not a line break.
  for (const Case& c : cases) EXPECT_EQ(Tree(c.text), c.tree) << c.text;
}

TEST(ParserTest, NumberLiteralsAreTyped) {
  auto kind = [](std::string_view text) {
    auto r = Parse(text);
    EXPECT_TRUE(r.has_value()) << text;
    const auto* lit = dynamic_cast<const LiteralExpression*>(r->get());
    EXPECT_NE(lit, nullptr);
    return lit->GetValue();
  };
  // A literal takes the first type that can hold it. INT64_MAX is still an integer, one more
  // becomes a double (2^63, which a double holds exactly), and 400 nines exceed the range of a
  // double, so the digits are kept as text.
  EXPECT_EQ(kind("9223372036854775807").AsInt(), INT64_MAX);
  EXPECT_EQ(kind("9223372036854775808").AsDouble(), 9223372036854775808.0);
  std::string digits(400, '9');
  Value big = kind(digits);
  ASSERT_EQ(big.Kind(), ValueKind::kText);
  EXPECT_EQ(big.AsText(), digits);
  EXPECT_EQ(kind("\"\"").AsText(), "");
}

TEST(ParserTest, DeepNestingFailsCleanly) {
  const std::string limit_message =
      "expression nested too deeply (limit 200 levels of nesting, 1000 levels "
      "of operators)";
  struct Case {
    std::string text;
  } cases[] = {
      {std::string(10000, '(') + "1" + std::string(10000, ')')},
      {std::string(10000, '-') + "1"},
      {std::string(10000, '!') + "1"},
      {"1" + std::string(10000, '[')},
      {std::string(10000, '[') + std::string(10000, ']')},
      {std::string(5000, 'f') + "(" + std::string(5000, '(')},
  };
  for (const Case& c : cases) {
    // The limit message is searched for, not compared whole, so other errors reported beside it do
    // not matter. The printed error is cut to 200 characters because these inputs are huge.
    std::string error = Errors(c.text);
    EXPECT_NE(error.find(limit_message), std::string::npos)
        << error.substr(0, 200);
  }
  // Operators nested in one another count, also within the nesting limit;
  // a long chain of them does not (see the evaluation tests).
  std::string nested;
  // Each round opens one parenthesis and nests seven operators in one another. 190 rounds stay
  // under the 200 levels of nesting but reach 190 * 7 = 1330 levels of operators, over the limit
  // of 1000.
  for (int i = 0; i < 190; ++i) nested += "1 || 1 && 1 = 1 < 1 + 1 * -(";
  nested += "1" + std::string(190, ')');
  EXPECT_NE(Errors(nested).find(limit_message), std::string::npos);
  std::string chain = "1";
  // Each group closes before the next plus sign, so the depth inside a group does not add up over
  // the 10000 groups.
  for (int i = 0; i < 10000; ++i) chain += "+(1 || 1 && 1 = 1 < 1 + 1 * -1)";
  EXPECT_EQ(Errors(chain), "ok");
  std::string index = "[1]";
  // Unlike the chain of plus signs, a long run of index suffixes does meet the limit, although
  // each bracket closes before the next opens.
  for (int i = 0; i < 1000000; ++i) index += "[0]";
  EXPECT_NE(Errors(index).find(limit_message), std::string::npos);
  // Within the limits, nesting works.
  EXPECT_EQ(Errors(std::string(150, '(') + "1" + std::string(150, ')')), "ok");
}

}  // namespace
}  // namespace morvix::formula
