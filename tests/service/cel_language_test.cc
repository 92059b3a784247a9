// The CEL language as expressions use it: values and their default text,
// operators, macros and functions, compile and evaluation errors, the
// nesting bound and the evaluation budget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/cel/expression_evaluator.h"
#include "service/cel/program.h"
#include "service/cel/text_form.h"

namespace morvix::service::cel {
namespace {

// Evaluates `text` in the expression environment with some variables bound;
// "<type>:<default text>" or "error: <text>".
class Eval {
 public:
  // The names passed to BuildEnvironment are declared for the checker, while vars_ supplies their
  // values at evaluation. "value" is bound here without being listed, yet expressions that use it
  // compile, so the environment declares some names on its own.
  Eval() {
    env_ = *BuildEnvironment({"x", "y", "s", "list", "m", "big", "ts"});
    vars_["x"] = Value::Int(2);
    vars_["y"] = Value::Int(3);
    vars_["value"] = Value::Double(1.5);
    vars_["s"] = Value::String("abcdef");
    vars_["list"] = Value::List({Value::Int(1), Value::Int(2), Value::Int(3)});
    // The two entries hold different value types, a string and a uint, so the map's text "map[k:v
    // n:7]" and m.k + m['k'] == "vv" come from a mixed map.
    vars_["m"] =
        Value::Map(MapValue::FromHost({{Value::String("k"), Value::String("v")},
                                       {Value::String("n"), Value::Uint(7)}}));
    std::vector<Value> big;
    // 1000 elements, 0 to 999: one loop over them stays far below the default iteration budget,
    // while two nested loops reach it. The size also fixes results such as size(big.filter(i, i >
    // 500)) == 499.
    for (int i = 0; i < 1000; ++i) big.push_back(Value::Int(i));
    vars_["big"] = Value::List(std::move(big));
    // This is 10:00 UTC on 2024-01-15 with an offset of 3600 seconds. The default text therefore
    // shows 11:00 +0100, while getHours() without a zone gives the UTC hour, 10.
    vars_["ts"] = Value::Timestamp(Time::FromUnix(1705312800, 0, 3600));
  }

  // Compile and evaluation failures come back with the same "error: " prefix. They can still be
  // told apart, because a compile error goes on with "ERROR: <input>:line:column:" and a source
  // excerpt. The options act only on compiling and the limits only on evaluating.
  std::string operator()(std::string_view text, const EvalLimits& limits = {},
                         const CompileOptions& options = {}) const {
    auto program = Compile(*env_, text, options);
    if (!program) return "error: " + program.error().Text();
    auto v = (*program)->Evaluate(vars_, limits);
    if (!v) return "error: " + v.error().Text();
    // The type name is part of the result so that values with equal text stay distinct: 1 + 2
    // gives "int:3", 1u + 2u gives "uint:3" and value * 2.0 gives "double:3".
    return std::string(TypeNameOf(*v)) + ":" + DefaultText(*v);
  }

 private:
  // What the checker knows, kept apart from the bound values in vars_. A name declared here but
  // not bound, such as dataObject, compiles and then fails at evaluation with "no such
  // attribute(s)", whereas an undeclared one such as nosuch is a compile error.
  std::shared_ptr<const Environment> env_;
  Activation vars_;
};

struct LangCase {
  const char* expr;
  const char* want;
};

TEST(CelLanguageTest, ValuesAndTheirText) {
  Eval eval;
  // Some rows need arithmetic to follow. Integer division and remainder truncate toward zero, so 7
  // / 2 is 3 and -7 % 3 is -1. String size counts code points and bytes size counts bytes: 5 + 1 +
  // 6 = 12. The int conversions add up as -42 + 3 - 3. Map text is ordered by key, with 1u before
  // 2 although their types differ. A deciding operand of && or || wins on either side, so 1 / 0 ==
  // 1 || true is true.
  const LangCase cases[] = {
      {"1 + 2", "int:3"},
      {"1u + 2u", "uint:3"},
      {"1.5 + 2.0", "double:3.5"},
      {"7 / 2", "int:3"},
      {"-7 % 3", "int:-1"},
      {"7.0 / 2.0", "double:3.5"},
      {"2.0 * 500000.0", "double:1e+06"},
      {"123456.0", "double:123456"},
      {"0.0001", "double:0.0001"},
      {"0.00001", "double:1e-05"},
      {"1.0 / 0.0", "double:+Inf"},
      {"-1.0 / 0.0", "double:-Inf"},
      {"x * y + 1", "int:7"},
      {"double(x) / 4.0", "double:0.5"},
      {"value * 2.0", "double:3"},
      {"dyn(x) == 2.0", "bool:true"},
      {"dyn(x) < 2.5", "bool:true"},
      {"x == 2u", "bool:true"},
      {"-9223372036854775808", "int:-9223372036854775808"},
      {"18446744073709551615u", "uint:18446744073709551615"},
      {"0x1F", "int:31"},
      {"'a' + \"b\" + '''c'''", "string:abc"},
      {"r'\\n'", "string:\\n"},
      {"'\\u00e9\\x41\\101'", "string:\u00e9AA"},
      {"b'hi\\xff'", "bytes:[104 105 255]"},
      {"null", "null_type:<nil>"},
      {"[1, 'a', null, 2.5]", "list:[1 a <nil> 2.5]"},
      {"{'b': 1, 'a': [true]}", "map:map[a:[true] b:1]"},
      {"{2: 'x', 1u: 'y', true: 'z'}", "map:map[true:z 1:y 2:x]"},
      {"m", "map:map[k:v n:7]"},
      {"m.k + m['k']", "string:vv"},
      {"has(m.k) && !has(m.z)", "bool:true"},
      {"'k' in m && 3 in list && !(4 in list)", "bool:true"},
      {"type(1) == int && type('') == string && type(type) == type",
       "bool:true"},
      {"type(m)", "type:map"},
      {"timestamp('2024-01-15T10:00:00Z')",
       "google.protobuf.Timestamp:2024-01-15 10:00:00 +0000 UTC"},
      {"ts", "google.protobuf.Timestamp:2024-01-15 11:00:00 +0100 +0100"},
      {"ts.getHours()", "int:10"},
      {"ts.getHours('Europe/Paris')", "int:11"},
      {"string(ts)", "string:2024-01-15T11:00:00+01:00"},
      {"duration('90m')", "google.protobuf.Duration:1h30m0s"},
      {"duration('1.5ms')", "google.protobuf.Duration:1.5ms"},
      {"string(duration('-1.5s'))", "string:-1.5s"},
      {"timestamp('2024-03-01T00:00:00Z') - timestamp('2024-02-28T00:00:00Z')",
       "google.protobuf.Duration:48h0m0s"},
      {"int('-42') + int(3.9) + int(-3.9)", "int:-42"},
      {"uint('42')", "uint:42"},
      {"double('1e3')", "double:1000"},
      {"string(0.1 + 0.2)", "string:0.30000000000000004"},
      {"string(b'abc')", "string:abc"},
      {"bool('True')", "bool:true"},
      {"size('h\u00e9llo') + size(b'\\xff') + s.size()", "int:12"},
      {"s.startsWith('ab') && s.endsWith('ef') && s.contains('cd')",
       "bool:true"},
      {"s.matches('^a.c') && !matches(s, 'z')", "bool:true"},
      {"x > 1 ? 'big' : 'small'", "string:big"},
      {"false && 1 / 0 == 1", "bool:false"},
      {"1 / 0 == 1 || true", "bool:true"},
  };
  // The expression is streamed into the message so that a failure names its row, and EXPECT lets
  // the remaining rows run.
  for (const LangCase& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
}

TEST(CelLanguageTest, Macros) {
  Eval eval;
  // The loop variable hides a bound name: list.map(x, x * 2) uses the elements and not x = 2. An
  // error in one element is dropped when another element decides the result. [0, 1].all(i, 1 / i
  // == 2) is false because 1 / 1 == 2 is false, but [0].all has nothing else to decide it, so the
  // division error surfaces. exists_one is false here because both 2 and 3 match.
  const LangCase cases[] = {
      {"list.all(i, i > 0)", "bool:true"},
      {"list.exists(i, i == 2)", "bool:true"},
      {"list.exists_one(i, i > 1)", "bool:false"},
      {"list.map(i, i * 10)", "list:[10 20 30]"},
      {"list.map(i, i > 1, i * 10)", "list:[20 30]"},
      {"list.filter(i, i % 2 == 1)", "list:[1 3]"},
      {"m.all(k, k.size() == 1)", "bool:true"},
      {"[[1, 2], [3]].map(l, l.map(i, i + x))", "list:[[3 4] [5]]"},
      {"list.map(x, x * 2)", "list:[2 4 6]"},
      {"[1, 0].exists(i, 1 / i == 1)", "bool:true"},
      {"[0, 1].all(i, 1 / i == 2)", "bool:false"},
      {"[0].all(i, 1 / i == 2)", "error: divide by zero"},
      {"[1, 'a'].all(i, i > 0)",
       "error: no matching overload for '_>_' applied to '(string, int)'"},
      {"size(big.filter(i, i > 500))", "int:499"},
  };
  for (const LangCase& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
}

TEST(CelLanguageTest, Errors) {
  Eval eval;
  // Evaluation errors are plain text, while compile errors carry a column counted from 1 and a
  // caret under it: in 1 + 'a' the operator stands at column 3, after two dots. Wrapping an
  // operand in dyn() moves the same kind of mismatch from compiling to evaluation. The bare
  // minimum int needs its minus sign, since 9223372036854775808 alone does not fit. The "value"
  // row is a control that succeeds, next to the unbound dataObject.
  const LangCase cases[] = {
      {"1 / 0", "error: divide by zero"},
      {"5 % 0", "error: modulus by zero"},
      {"9223372036854775807 + 1", "error: integer overflow"},
      {"0u - 1u", "error: integer overflow"},
      {"int(1e19)", "error: range error converting to int"},
      {"uint(-1.5)", "error: range error converting to uint"},
      {"int('12a')", "error: type conversion error from 'string' to 'int'"},
      {"list[3]",
       "error: index out of range: index '3' out of range in list size '3'"},
      {"m.z", "error: no such key: z"},
      {"m['z']", "error: no such key: z"},
      {"{'a': 1, 'a': 2}", "error: Failed with repeated key"},
      {"{1.5: 1}", "error: unsupported key type"},
      {"x.f", "error: type 'int' does not support field selection"},
      {"value", "double:1.5"},
      {"dataObject", "error: no such attribute(s): dataObject"},
      {"timestamp('10000-01-01T00:00:00Z')",
       "error: cannot parse \"10000-01-01T00:00:00Z\" as RFC 3339 time"},
      {"timestamp(253402300800)", "error: timestamp out of range"},
      {"duration('300y')", "error: invalid duration: 300y"},
      {"ts.getHours('Mars/Base')", "error: invalid time zone: Mars/Base"},
      {"s.matches('(')", "error: invalid regular expression: (: missing ): ("},
      {"dyn(s) + 1",
       "error: no matching overload for '_+_' applied to '(string, int)'"},
      {"1 + 'a'",
       "error: ERROR: <input>:1:3: found no matching overload for '_+_' "
       "applied to '(int, string)'\n | 1 + 'a'\n | ..^"},
      {"nosuch + 1",
       "error: ERROR: <input>:1:1: undeclared reference to 'nosuch' (in "
       "container '')\n | nosuch + 1\n | ^"},
      {"isEmpty(1)",
       "error: ERROR: <input>:1:1: found no matching overload for 'isEmpty' "
       "applied to '(int)'\n | isEmpty(1)\n | ^"},
      {"'a'.trim()",
       "error: ERROR: <input>:1:5: found no matching overload for 'trim' "
       "applied to 'string.()'\n | 'a'.trim()\n | ....^"},
      {"1 +",
       "error: ERROR: <input>:1:4: Syntax error: unexpected end of input\n"
       " | 1 +\n | ...^"},
      {"Msg{}",
       "error: ERROR: <input>:1:4: message construction is not supported: "
       "Msg\n | Msg{}\n | ...^"},
      {"'abc",
       "error: ERROR: <input>:1:1: Syntax error: unterminated "
       "string\n | 'abc\n | ^"},
      {"if", "error: ERROR: <input>:1:1: reserved identifier: if\n | if\n | ^"},
      {"[1].map(1, 2)",
       "error: ERROR: <input>:1:9: argument must be a simple name\n"
       " | [1].map(1, 2)\n | ........^"},
      {"9223372036854775808",
       "error: ERROR: <input>:1:1: invalid int literal\n"
       " | 9223372036854775808\n | ^"},
  };
  for (const LangCase& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
}

TEST(CelLanguageTest, UncheckedCallsWithAnyArgumentCount) {
  // Without the checker a call may name a known function with too few or too
  // many arguments; it fails at evaluation instead of reading past them.
  Eval eval;
  CompileOptions unchecked;
  unchecked.check = false;
  // The receiver counts as the first argument in the error text, so s.contains() reports
  // '(string)'. The error of size() passes unchanged through the negation and the comparison
  // around it. The size('abc') row shows that a proper call still works without the checker.
  const LangCase cases[] = {
      {"size()", "error: no matching overload for 'size' applied to '()'"},
      {"-size() == 1", "error: no matching overload for 'size' applied to '()'"},
      {"s.contains()",
       "error: no matching overload for 'contains' applied to '(string)'"},
      {"trim('a', 'b')",
       "error: no matching overload for 'trim' applied to '(string, string)'"},
      {"get(m)", "error: no matching overload for 'get' applied to '(map)'"},
      {"size('abc')", "int:3"},
      {"nosuch(1)", "error: no matching overload: unbound function 'nosuch'"},
  };
  for (const LangCase& c : cases) {
    // Empty braces keep the default limits, so only the compile options differ from the other
    // tests.
    EXPECT_EQ(eval(c.expr, {}, unchecked), c.want) << c.expr;
  }
}

TEST(CelLanguageTest, NestingIsBoundedAtParse) {
  Eval eval;
  // Builds n openings, the inner text and n closings, so nested(2, "[", "1", "]") is "[[1]]".
  auto nested = [](int n, const std::string& open, const std::string& inner,
                   const std::string& close) {
    std::string s;
    for (int i = 0; i < n; ++i) s += open;
    s += inner;
    for (int i = 0; i < n; ++i) s += close;
    return s;
  };
  // A depth of 150 is under the limit of 200, so these three inputs get past the parser.
  EXPECT_EQ(eval(nested(150, "(", "1", ")")), "int:1");
  EXPECT_EQ(eval(nested(150, "[", "1", "]")).substr(0, 8), "list:[[[");
  // The innermost size('a') is an int, which the next size does not accept. The error is therefore
  // about types and not about depth, and only its prefix is compared.
  EXPECT_EQ(eval(nested(150, "size(", "'a'", ")")).substr(0, 6), "error:");
  // Each text goes past 200 levels through a different construct: parentheses, lists, map values,
  // call arguments and the right operand of an operator.
  const std::string deep[] = {
      nested(5000, "(", "1", ")"),    nested(5000, "[", "1", "]"),
      nested(1000, "{1: ", "1", "}"), nested(1000, "int(", "1", ")"),
      nested(300, "x + (", "1", ")"),
  };
  for (const std::string& text : deep) {
    EXPECT_NE(eval(text).find("expression nesting exceeds the limit of 200"),
              std::string::npos)
        << text.substr(0, 20);
  }
  // Long chains of one operator are fine when balanced (|| and &&) and
  // refused when they nest too deep (+).
  std::string ors = "false";
  std::string sum = "1";
  for (int i = 0; i < 2000; ++i) {
    ors += " || false";
    sum += " + 1";
  }
  EXPECT_EQ(eval(ors), "bool:false");
  EXPECT_NE(eval(sum).find("nesting exceeds"), std::string::npos);
  // An even number of negations leaves true unchanged, and a run of 5000 is not refused as
  // nesting.
  EXPECT_EQ(eval(std::string(5000, '!') + "true"), "bool:true");
  // The input is 100,002 code points long. The 61 characters compared end at "exceeds", so the
  // rest of the message is left open.
  EXPECT_EQ(eval(std::string(100001, ' ') + "1").substr(0, 61),
            "error: ERROR: <input>:1:1: expression code point size exceeds");
}

TEST(CelLanguageTest, BudgetStopsRunawayEvaluation) {
  Eval eval;
  const std::string budget = "error: evaluation budget exceeded";
  // 1000 x 1000 iterations pass the default budget of 1,000,000.
  EXPECT_EQ(eval("big.map(a, big.map(b, a + b)).size()"), budget);
  // A spent budget is not absorbed by || or &&.
  EXPECT_EQ(eval("big.all(a, big.all(b, a >= 0)) || true"), budget);
  // The false on the left decides the result, so the nested loops that would spend the budget do
  // not affect it.
  EXPECT_EQ(eval("false && big.exists(a, big.exists(b, b < 0))"), "bool:false");
  // Each inner filter keeps only 0 and 1, so the result lists stay small and it is the iteration
  // count that runs out.
  EXPECT_EQ(eval("size(big.map(a, big.filter(b, b < 2)))"), budget);
  // The element limit is left high so that only iterations can stop these two cases. The match at
  // 500 lies beyond 100 iterations, while the three-element list finishes well within them.
  EvalLimits small{.max_iterations = 100, .max_elements = 1000000};
  EXPECT_EQ(eval("big.exists(i, i == 500)", small), budget);
  EXPECT_EQ(eval("list.exists(i, i == 3)", small), "bool:true");
  // The reverse setup: 1000 iterations are allowed, but a list of 1000 mapped elements passes the
  // limit of 50. Concatenation is charged too, although it runs no macro loop, since big + big
  // would hold 2000 elements.
  EvalLimits few_elements{.max_iterations = 1000000, .max_elements = 50};
  EXPECT_EQ(eval("big.map(i, i)", few_elements), budget);
  EXPECT_EQ(eval("big + big", few_elements), budget);
  EXPECT_EQ(eval("[1, 2] + [3]", few_elements), "list:[1 2 3]");
}

}  // namespace
}  // namespace morvix::service::cel
