/*
 * Pins down the selector parser by text: Parse's tree is printed with DebugString and compared
 * with a written form, and a failed parse is compared with its whole error message. Because the
 * comparisons are exact, a change in message wording, in the order of an expected-token set or in
 * column counting fails here even if the same selectors are accepted. The parser tests enter
 * through Parse, while the lexer tests at the end drive a Lexer with its own error listener, so a
 * wrong tree can be traced to either stage. Between them come the nesting limit, long chains,
 * parsing on several threads and the axis names.
 */
#include "selector/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "selector/lexer.h"

namespace morvix::selector {
namespace {

// Folds success and failure into one string, so a table row that unexpectedly fails to parse shows
// its error in the mismatch instead of reading a tree that is not there.
std::string Tree(std::string_view text) {
  Result<ExpressionPtr> tree = Parse(text);
  if (!tree) return "error: " + tree.error().Text();
  return DebugString(tree->get());
}

// Both views point at string literals, which outlive the table.
struct ParseCase {
  std::string_view text;
  std::string_view want;
};

// Short forms of frequent subtrees.
#define A "Step(child, Name(a))"
// These are macros because adjacent literals are joined at compile time: "Abs(/, " A ")" becomes
// "Abs(/, Step(child, Name(a)))". They stay defined to the end of the file, so A, B, C and X
// cannot serve as identifiers below.
#define B "Step(child, Name(b))"
#define C "Step(child, Name(c))"
#define X "Step(child, Name(x))"

// Nesting in the printed form shows the grouping. In "x = 'a' and y" the "and" binds tighter than
// "=", so the right side of the comparison is ('a' and y). Operators of one level group to the
// left: "a - b - c" is (a - b) - c.
TEST(ParserTest, Trees) {
  // Some rows guard pairs that are easily confused. "x[1]" keeps its predicate inside the Step,
  // while "(x)[1]" wraps the step in a Filter; bare "true" is a literal, but "true()" is a call.
  // "$p:v" loses its prefix, and an integer too large for 64 bits becomes the largest signed value
  // instead of failing.
  const ParseCase cases[] = {
      {"a", A},
      {"*", "Step(child, Name(*))"},
      {"p:x", "Step(child, Name(p:x))"},
      {"p:*", "Step(child, Name(p:*))"},
      {"/", "Abs(/)"},
      {"/a", "Abs(/, " A ")"},
      {"//a", "Abs(//, " A ")"},
      {"//a//b", "Abs(//, Binary(" A ", //, " B "))"},
      {"a/b//c", "Binary(Binary(" A ", /, " B "), //, " C ")"},
      {"../x", "Binary(Abbrev(..), /, " X ")"},
      {".//a", "Binary(Abbrev(.), //, " A ")"},
      {"@a", "Step(attribute, Name(a))"},
      {"@*", "Step(attribute, Name(*))"},
      {"ancestor::a", "Step(ancestor, Name(a))"},
      {"child::a[1]", "Step(child, Name(a), [Lit(int 1)])"},
      {"parent::x", "Step(parent, Name(x))"},
      {"parent:: x", "Step(parent, Name(x))"},
      {"descendant-or-self::node", "Step(descendant-or-self, Name(node))"},
      {"self::*", "Step(self, Name(*))"},
      {"''", "Lit('')"},
      {"'a\\b'", "Lit('a\\b')"},
      {"\"it's\"", "Lit('it's')"},
      {"3", "Lit(int 3)"},
      {"007", "Lit(int 7)"},
      {"99999999999999999999", "Lit(int 9223372036854775807)"},
      {"3.", "Lit(float 3)"},
      {".5", "Lit(float 0.5)"},
      {"1.50", "Lit(float 1.5)"},
      {"true", "Lit(bool true)"},
      {"true()", "Call(true)"},
      {"false[1]", "Filter(Lit(bool false), Lit(int 1))"},
      {"$v", "Var(v)"},
      {"$p:v", "Var(v)"},
      {"f()", "Call(f)"},
      {"f(a, 'b', 2.5)", "Call(f, " A ", Lit('b'), Lit(float 2.5))"},
      {"f(a, b)[1]", "Filter(Call(f, " A ", " B "), Lit(int 1))"},
      {"a (b)", "Call(a, " B ")"},
      {"(a)", A},
      {"((a))[1]", "Filter(" A ", Lit(int 1))"},
      {"x[1][2]", "Step(child, Name(x), [Lit(int 1)], [Lit(int 2)])"},
      {"(x)[1][2]", "Filter(Filter(" X ", Lit(int 1)), Lit(int 2))"},
      {"x = 'a'", "Binary(" X ", =, Lit('a'))"},
      {"x != 'a'", "Binary(" X ", !=, Lit('a'))"},
      {"x >= 2", "Binary(" X ", >=, Lit(int 2))"},
      // Precedence: "or" binds tightest, "stream" loosest.
      {"a or b and c", "Binary(Binary(" A ", or, " B "), and, " C ")"},
      {"a and b or c", "Binary(" A ", and, Binary(" B ", or, " C "))"},
      {"x = 'a' and y",
       "Binary(" X ", =, Binary(Lit('a'), and, Step(child, Name(y))))"},
      {"a < b + c", "Binary(Binary(" A ", <, " B "), +, " C ")"},
      {"a + b < c", "Binary(" A ", +, Binary(" B ", <, " C "))"},
      {"a intersect b | c",
       "Binary(" A ", intersect, Binary(" B ", |, " C "))"},
      {"a stream b or c", "Pipe(" A ", Binary(" B ", or, " C "))"},
      {"a stream b stream c", "Pipe(Pipe(" A ", " B "), " C ")"},
      {"a = b = c", "Binary(Binary(" A ", =, " B "), =, " C ")"},
      {"a - b - c", "Binary(Binary(" A ", -, " B "), -, " C ")"},
      {"a | b/c", "Binary(" A ", |, Binary(" B ", /, " C "))"},
      // Unary minus takes in everything up to "stream".
      {"-a + b", "Neg(Binary(" A ", +, " B "))"},
      {"-a or b", "Neg(Binary(" A ", or, " B "))"},
      {"a or -b and c", "Binary(" A ", or, Neg(Binary(" B ", and, " C ")))"},
      {"a - -b + c", "Binary(" A ", -, Neg(Binary(" B ", +, " C ")))"},
      {"-a stream b", "Pipe(Neg(" A "), " B ")"},
      {"-1", "Neg(Lit(int 1))"},
      {"1-2", "Binary(Lit(int 1), -, Lit(int 2))"},
      // Names take hyphens and dots; keywords are whole words only.
      {"a-b", "Step(child, Name(a-b))"},
      {"a.b", "Step(child, Name(a.b))"},
      {"order", "Step(child, Name(order))"},
      {"OR", "Step(child, Name(OR))"},
      {"é", "Step(child, Name(é))"},
      // An XPath axis name before "::" is read as that axis, also where no
      // token takes it; the evaluator refuses the axes it does not have.
      {"following-sibling::x", "Step(following-sibling, Name(x))"},
      {"preceding-sibling::x[1]",
       "Step(preceding-sibling, Name(x), [Lit(int 1)])"},
      {"ancestor-or-self::*", "Step(ancestor-or-self, Name(*))"},
      {"following :: x", "Step(following, Name(x))"},
      {"a/preceding::b", "Binary(" A ", /, Step(preceding, Name(b)))"},
      {"//namespace::x", "Abs(//, Step(namespace, Name(x)))"},
      {"attribute::x", "Step(attribute, Name(x))"},
      {"parent ::x", "Step(parent, Name(x))"},
      {"child ::x", X},
      // White space at the end is no input.
      {"a \t\r\n", A},
      {"//a  ", "Abs(//, " A ")"},
  };
  for (const ParseCase& c : cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the streamed text
    // names the row.
    EXPECT_EQ(Tree(c.text), c.want) << c.text;
  }
}

// Positions are line:column, with lines counted from 1 and columns from 0, so the '#' in "a\n#" is
// at 2:0. When there are several errors they share one pair of brackets, separated by a space:
// "'abc" fails first in the lexer at column 0, then in the parser, which finds no expression
// before the end at column 4.
TEST(ParserTest, SyntaxErrors) {
  // The tokens that may begin an expression, in the order the message prints them. It is expected
  // wherever an operand is missing, as after "a or" or a lone "-".
  const std::string kExprSet =
      "{'/', '//', '.', '..', '@', '(', '-', '*', '$', 'true', 'false', "
      "LITERAL, FLOAT, INTEGER, PARENT_AXIS, CHILD_AXIS, DESCENDANT_AXIS, "
      "DESCENDANT_OR_SELF_AXIS, ANCESTOR_AXIS, SELF_AXIS, NCNAME, AXISNAME}";
  // The narrower set wanted after a path separator: no literal, parenthesis, variable or leading
  // slash may stand there. "a/or" meets both sets, since 'or' is refused as a step and the end of
  // the text is then refused as an operand.
  const std::string kStepSet =
      "{'.', '..', '@', '*', PARENT_AXIS, CHILD_AXIS, DESCENDANT_AXIS, "
      "DESCENDANT_OR_SELF_AXIS, ANCESTOR_AXIS, SELF_AXIS, NCNAME, AXISNAME}";
  // Owning strings, since the wanted texts are put together at run time from the two sets.
  const std::pair<std::string, std::string> cases[] = {
      {"", "line 1:0 mismatched input '<EOF>' expecting " + kExprSet},
      {"  \t", "line 1:3 mismatched input '<EOF>' expecting " + kExprSet},
      {"a or", "line 1:4 mismatched input '<EOF>' expecting " + kExprSet},
      {"a or ) b", "line 1:5 extraneous input ')' expecting " + kExprSet},
      {"a/", "line 1:2 mismatched input '<EOF>' expecting " + kStepSet},
      {"a[1", "line 1:3 missing ']' at '<EOF>'"},
      {"(a", "line 1:2 no viable alternative at input '(a'"},
      {"a:", "line 1:2 no viable alternative at input 'a:'"},
      {"a:1", "line 1:2 no viable alternative at input 'a:1'"},
      {"a[b c]", "line 1:4 extraneous input 'c' expecting ']'"},
      {"a #", "line 1:2 token recognition error at: '#'"},
      {"x#y", "line 1:1 token recognition error at: '#'"},
      {"a !x", "line 1:2 token recognition error at: '!x'"},
      {"a 'abc", "line 1:2 token recognition error at: ''abc'"},
      {"'abc",
       "line 1:0 token recognition error at: ''abc' line 1:4 "
       "mismatched input '<EOF>' expecting " +
           kExprSet},
      {"a\n#", "line 2:0 token recognition error at: '#'"},
      {"a/or", "line 1:2 mismatched input 'or' expecting " + kStepSet +
                   " line 1:4 mismatched input '<EOF>' expecting " + kExprSet},
      {"f(a", "line 1:3 no viable alternative at input 'f(a'"},
      {"f(a b)", "line 1:4 no viable alternative at input 'f(ab'"},
      {"/a:", "line 1:3 no viable alternative at input '/a:'"},
      {"child::", "line 1:7 no viable alternative at input 'child::'"},
      {"-", "line 1:1 mismatched input '<EOF>' expecting " + kExprSet},
      {"a[\n]", "line 2:0 mismatched input ']' expecting " + kExprSet},
  };
  for (const auto& [text, want] : cases) {
    Result<ExpressionPtr> tree = Parse(text);
    // ASSERT stops the test here, because error() below may be read only from a failed result.
    ASSERT_FALSE(tree.has_value()) << text;
    EXPECT_EQ(tree.error().Text(), "syntax errors: [" + want + "]") << text;
  }
}

// Input left after a complete expression is an error naming the first
// token that was not read; inside brackets the same tokens were errors
// already.
TEST(ParserTest, InputAfterTheExpression) {
  // Inside a predicate the wording depends on what follows the unwanted token. In "x[a junk]" the
  // ']' comes right after it, so it is "extraneous"; in "x[x:y:z]" a 'z' comes next, so it is
  // "mismatched". At the top level the rows say "extraneous" either way. "a b #" reports 'b'
  // alone, without the bad character behind it.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"//line junk", "line 1:7 extraneous input 'junk' expecting <EOF>"},
      {"//line ]", "line 1:7 extraneous input ']' expecting <EOF>"},
      {"a )", "line 1:2 extraneous input ')' expecting <EOF>"},
      {"/ /", "line 1:2 extraneous input '/' expecting <EOF>"},
      {"x:y:z", "line 1:3 extraneous input ':' expecting <EOF>"},
      {"x:y:", "line 1:3 extraneous input ':' expecting <EOF>"},
      {"*:a", "line 1:1 extraneous input ':' expecting <EOF>"},
      {"a b", "line 1:2 extraneous input 'b' expecting <EOF>"},
      {"a b #", "line 1:2 extraneous input 'b' expecting <EOF>"},
      {"$v x", "line 1:3 extraneous input 'x' expecting <EOF>"},
      {"a::b", "line 1:1 extraneous input '::' expecting <EOF>"},
      {"f() (g)", "line 1:4 extraneous input '(' expecting <EOF>"},
      {"1 2", "line 1:2 extraneous input '2' expecting <EOF>"},
      {"a\n  b", "line 2:2 extraneous input 'b' expecting <EOF>"},
      {"x[a junk]", "line 1:4 extraneous input 'junk' expecting ']'"},
      {"x[a ]]", "line 1:5 extraneous input ']' expecting <EOF>"},
      {"x[a )]", "line 1:4 extraneous input ')' expecting ']'"},
      {"x[/ /]", "line 1:4 extraneous input '/' expecting ']'"},
      {"x[x:y:z]", "line 1:5 mismatched input ':' expecting ']'"},
      {"x[*:a]", "line 1:3 mismatched input ':' expecting ']'"},
      {"x[a::b]", "line 1:3 mismatched input '::' expecting ']'"},
  };
  for (const auto& [text, want] : cases) {
    Result<ExpressionPtr> tree = Parse(text);
    ASSERT_FALSE(tree.has_value()) << text;
    EXPECT_EQ(tree.error().Text(), "syntax errors: [" + std::string(want) + "]")
        << text;
  }
}

TEST(ParserTest, EveryErrorIsListed) {
  // The lexer drops '#' and carries on, so the parser still gets to the stray 'and' at column 4.
  // Both complaints appear, in the order of the text.
  Result<ExpressionPtr> tree = Parse("a[# and]");
  ASSERT_FALSE(tree.has_value());
  EXPECT_EQ(tree.error().Text(),
            "syntax errors: [line 1:2 token recognition error at: '#' "
            "line 1:4 mismatched input 'and' expecting {'/', '//', '.', "
            "'..', '@', '(', '-', '*', '$', 'true', 'false', LITERAL, FLOAT, "
            "INTEGER, PARENT_AXIS, CHILD_AXIS, DESCENDANT_AXIS, "
            "DESCENDANT_OR_SELF_AXIS, ANCESTOR_AXIS, SELF_AXIS, NCNAME, "
            "AXISNAME}]");
}

// A variable, literal, call or parenthesized expression cannot be the left side of '/' or '//'.
// This is reported as a missing tree, without a position, not as a syntax error. The later rows
// bury such a path in parentheses, a predicate, an operand, an argument or a negation: the whole
// parse must fail, as a tree with that part left out would select different nodes.
TEST(ParserTest, FilterFollowedByPathHasNoTree) {
  for (const char* text :
       {"$v/a", "(a)//b", "f(x)/y", "true()/x", "f()[1]/a", "'s'/b", "1/a",
        "((($v/a)))", "a[$v/b]", "a[$v/b][2]", "a[1][$v/b]", "x or $v/a",
        "f($v/a)", "-$v/a"}) {
    Result<ExpressionPtr> tree = Parse(text);
    ASSERT_FALSE(tree.has_value()) << text;
    EXPECT_EQ(tree.error().Text(),
              "failed to parse selector: visitor returned nil")
        << text;
  }
}

TEST(ParserTest, NestingLimit) {
  // Writes open n times, then inner, then close n times: nested(2, "a[", "b", "]") gives
  // "a[a[b]]".
  auto nested = [](int n, std::string_view open, std::string_view inner,
                   std::string_view close) {
    std::string s;
    for (int i = 0; i < n; ++i) s += open;
    s += inner;
    for (int i = 0; i < n; ++i) s += close;
    return s;
  };
  // Up to the limit parses; one more level fails without exhausting the
  // stack, however deep the text goes.
  EXPECT_TRUE(Parse(nested(255, "(", "a", ")")).has_value());
  // The exact edge is checked with parentheses, 255 against 256; 250 predicates only have to fit
  // under the limit.
  EXPECT_TRUE(Parse(nested(250, "a[", "b", "]")).has_value());
  // Parentheses, predicates, calls and minus signs are each nested too deep, and the 300-level
  // rows reach the next level through an operand or a later argument. The 100000 unclosed
  // parentheses are also malformed, yet the limit is what must be reported.
  for (const std::string& text :
       {nested(256, "(", "a", ")"), nested(100000, "(", "a", ")"),
        nested(100000, "(", "", ""), nested(100000, "a[", "b", "]"),
        nested(100000, "f(", "", ")"), nested(100000, "-", "1", ""),
        nested(300, "a[b or ", "c", "]"), nested(300, "(a | ", "b", ")"),
        nested(300, "f(a, ", "b", ")")}) {
    Result<ExpressionPtr> tree = Parse(text);
    // The texts run to 300001 characters, so only the beginning is printed.
    ASSERT_FALSE(tree.has_value()) << text.substr(0, 20);
    EXPECT_EQ(tree.error().Text(), "selector nesting too deep");
  }
}

// Length is not nesting: a chain of one operator, a path's steps, a
// filter's predicates or a pipeline's stages parse however many there
// are (EvaluationTest.LongChains evaluates and destroys a very long one).
TEST(ParserTest, LongChainsParse) {
  // The separator goes between items only, as in repeat(3, "a", "/") giving "a/a/a"; a trailing
  // operator would be a syntax error.
  auto repeat = [](int n, std::string_view item, std::string_view sep) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      if (i > 0) s += sep;
      s += item;
    }
    return s;
  };
  // "a = b" joined by " or " is less plain than it looks. As "or" binds tighter, three items read
  // as ((a = (b or a)) = (b or a)) = b, a long chain of "=" whose inner operands are short "or"
  // expressions.
  const std::string cases[] = {
      repeat(1000, "//line", " | "),
      repeat(300, "a", "/"),
      "//" + repeat(300, "a", "//"),
      repeat(300, "a", " or "),
      repeat(300, "a", " and "),
      repeat(300, "a = b", " or "),
      repeat(300, "1", " + "),
      "(a)" + repeat(1000, "[1]", ""),
      "a" + repeat(1000, "[1]", ""),
      repeat(1000, "a", " stream "),
      "x[" + repeat(300, "a", " | ") + "]",
      "f(" + repeat(300, "a", ", ") + ")",
  };
  for (const std::string& text : cases) {
    Result<ExpressionPtr> tree = Parse(text);
    // The streamed part runs only when the assertion fails, so error() is not called on a good
    // result.
    ASSERT_TRUE(tree.has_value())
        << text.substr(0, 40) << ": " << tree.error().Text();
    // A bound of 5 for chains of 300 to 1000 links shows that Nesting() does not grow with length,
    // although operators of one level group to the left.
    EXPECT_LE((*tree)->Nesting(), 5) << text.substr(0, 40);
  }
}

TEST(ParserTest, ParsesOnManyThreads) {
  const std::string text = "//a[hasTag('x') and (content() = 'z')]/b | c";
  // Parsed before any thread starts, as the reference the threads' results are held to.
  const std::string want = Tree(text);
  std::vector<std::thread> threads;
  // Sized in advance, so that each thread assigns its own element and the vector is not resized
  // while they run; no lock is needed.
  std::vector<std::string> got(8);
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop changes it while the threads run. The other
    // captures are references, which hold because the threads are joined before the test returns.
    threads.emplace_back([&, i] {
      for (int j = 0; j < 200; ++j) got[i] = Tree(text);
    });
  }
  // Joining must come before the comparison: it makes the threads' writes visible here, and
  // destroying a thread that is still joinable would end the program.
  for (std::thread& t : threads) t.join();
  for (const std::string& g : got) EXPECT_EQ(g, want);
}

TEST(AxisTest, IsValid) {
  // False covers two cases, a name that AxisNamed does not know and a known axis that IsValid
  // refuses. "ancestor-or-self" is of the second kind, as the list below shows.
  auto valid = [](std::string_view text) {
    const std::optional<Axis> axis = AxisNamed(text);
    return axis.has_value() && IsValid(*axis);
  };
  EXPECT_TRUE(valid("child"));
  EXPECT_TRUE(valid("following-sibling"));
  EXPECT_TRUE(valid("attribute"));
  EXPECT_FALSE(valid(""));
  EXPECT_FALSE(valid("Child"));
  EXPECT_FALSE(valid("ancestor-or-self"));
  // Each axis goes by its name; the nine the language names are valid.
  int named = 0;
  for (std::string_view text :
       {"child", "self", "parent", "ancestor", "attribute", "descendant",
        "descendant-or-self", "following-sibling", "preceding-sibling",
        "ancestor-or-self", "following", "namespace", "preceding"}) {
    const std::optional<Axis> axis = AxisNamed(text);
    ASSERT_TRUE(axis.has_value()) << text;
    // The name must survive the trip to Axis and back, so two names mapped to one axis would be
    // caught.
    EXPECT_EQ(AxisName(*axis), text);
    named += IsValid(*axis) ? 1 : 0;
  }
  // Nine of the thirteen names above; making another axis valid means changing this count.
  EXPECT_EQ(named, 9);
}

// Lists tokens as NAME:text, then the lexer's errors marked "! ". Errors come last wherever they
// arose, so their place in the input shows only in their line and column.
std::vector<std::string> Tokens(std::string_view text) {
  SyntaxErrorListener listener;
  Lexer lexer(text, &listener);
  std::vector<std::string> out;
  // The end token stops the loop and is not listed.
  for (Token t = lexer.NextToken(); t.type != kEof; t = lexer.NextToken()) {
    out.push_back(std::string(TokenSymbolicName(t.type)) + ":" + t.text);
  }
  // Read after the loop, when the lexer has gone through the whole text and reported what it could
  // not read.
  for (const std::string& e : listener.Errors()) out.push_back("! " + e);
  return out;
}

TEST(LexerTest, Tokens) {
  using V = std::vector<std::string>;
  // With a space before "::" the word is a plain NCNAME; that the step still gets the parent axis,
  // as the Trees table shows, is decided after the lexer.
  EXPECT_EQ(Tokens("parent ::x"),
            (V{"NCNAME:parent", "AXIS_SEP:::", "NCNAME:x"}));
  // The longest token wins from the left, so three colons split as "::" and ":". The first colon
  // after the name in a wanted string is the one Tokens() adds.
  EXPECT_EQ(Tokens("a:::b"),
            (V{"NCNAME:a", "AXIS_SEP:::", "COLON::", "NCNAME:b"}));
  // A FLOAT may start or end with its point, so the second point begins a new number.
  EXPECT_EQ(Tokens("1.5.2"), (V{"FLOAT:1.5", "FLOAT:.2"}));
  // There is no exponent form: the digits end at 'e', which starts a name.
  EXPECT_EQ(Tokens("1e5"), (V{"INTEGER:1", "NCNAME:e5"}));
  EXPECT_EQ(Tokens("..."), (V{"ABBREV_STEP_PARENT:..", "ABBREV_STEP_SELF:."}));
  EXPECT_EQ(Tokens("5.."), (V{"FLOAT:5.", "ABBREV_STEP_SELF:."}));
  // Doubled operators are not tokens of their own and come out as two.
  EXPECT_EQ(Tokens("== <> ||"), (V{"EQUALS:=", "EQUALS:=", "REL_OP:<",
                                   "REL_OP:>", "UNION:|", "UNION:|"}));
  EXPECT_EQ(Tokens("///"), (V{"ABBREV_PATH_SEP://", "PATH_SEP:/"}));
  // A backslash does not escape a quote. The literal ends at the second quote, b is a name, and
  // the quote at column 5 opens a literal that is never closed.
  EXPECT_EQ(Tokens("'a\\'b'"), (V{"LITERAL:'a\\'", "NCNAME:b",
                                  "! line 1:5 "
                                  "token recognition error at: '''"}));
  EXPECT_EQ(Tokens("true-1 trueish streams"),
            (V{"NCNAME:true-1", "NCNAME:trueish", "NCNAME:streams"}));
  // Form feed and no-break space are not white space here. Each is reported and skipped, and the
  // name after the form feed is still read.
  EXPECT_EQ(Tokens("a\fb\xc2\xa0"), (V{"NCNAME:a", "NCNAME:b",
                                       "! line 1:1 token recognition error "
                                       "at: '\f'",
                                       "! line 1:3 token recognition error at: "
                                       "'\xc2\xa0'"}));
  // An undecodable byte reads as U+FFFD, a name character; a letter beyond
  // the Basic Multilingual Plane is no name character.
  EXPECT_EQ(Tokens("\xff"), (V{"NCNAME:\xef\xbf\xbd"}));
  // The four bytes are taken as one character: a single error quotes them together, and no token
  // results.
  EXPECT_EQ(Tokens("\xf0\x9d\x90\x80"),
            (V{"! line 1:0 token recognition error at: '\xf0\x9d\x90\x80'"}));
}

}  // namespace
}  // namespace morvix::selector
