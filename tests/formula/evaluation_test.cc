/*
 * Checks how formula texts become values, mostly through tables that pair a formula with its
 * printed result. An Evaluator parses the text and evaluates the tree against its context; a
 * failure prints as "error: " and its text, so values and errors fit the same table. Other tests
 * go around the parser: they call the coercion functions and AccessProperty directly, or build
 * expression trees by hand. Printing hides a value's type, so a test that cares about the type
 * asks for Kind().
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "formula/operations.h"
#include "formula_test_util.h"

namespace morvix::formula {
namespace {

using testkit::Evaluator;
using testkit::TextCase;

// Decimal arithmetic keeps 0.1 + 0.2 at 0.3, where doubles would give 0.30000000000000004.
// Division stops at 16 digits after the point and rounds the last one: 2 / 3 ends in 7, and -2 / 3
// mirrors it. Operands are coerced first: null counts as 0, a text is trimmed and read as a
// number, and a list counts as the sum of its elements, so [1, 2] + 1 is 4.
TEST(EvaluationTest, ArithmeticIsExact) {
  Evaluator e;
  TextCase cases[] = {
      {"1 + 2", "3"},
      {"0.1 + 0.2", "0.3"},
      {"1 / 3", "0.3333333333333333"},
      {"2 / 3", "0.6666666666666667"},
      {"-2 / 3", "-0.6666666666666667"},
      {"10 / 4", "2.5"},
      {"1.10 * 3", "3.3"},
      {"100000000000000000000 * 100000000000000000000",
       "10000000000000000000000000000000000000000"},
      {"9223372036854775807 + 1", "9223372036854775808"},
      // Beyond the 64-bit range a literal is a double, read with its
      // shortest digits.
      {"9223372036854775808 + 0", "9223372036854776000"},
      {"12345678901234567890 - 0", "12345678901234567000"},
      {"-9223372036854775808", "-9223372036854776000"},
      {"sum(9223372036854775808, 1)", "9223372036854776001"},
      {"[9223372036854775808][0] * 1", "9223372036854776000"},
      {"2 - -3", "5"},
      {"-(1 - 3)", "2"},
      {"null + 1", "1"},
      {"\"2.5\" * \" 2 \"", "5"},
      {"[1, 2] + 1", "4"},
      {"1.5 - 1.5", "0"},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(e.Text(c.formula), c.expected) << c.formula;
  // An integer 3 would print the same, so only the kind shows that adding two integer literals
  // yields a decimal.
  EXPECT_EQ(e.Eval("1 + 2")->Kind(), ValueKind::kDecimal);
}

// Messages quote the operand values, not the source text. Arguments are numbered from 0 and
// evaluated before the function name is looked up: nosuch(1/0) reports the division, while
// nosuch(1) reports the unknown name.
TEST(EvaluationTest, OperatorErrors) {
  Evaluator e;
  TextCase cases[] = {
      {"\"abc\" + 1", "error: cannot add values: abc + 1"},
      {"\"abc\" - 1", "error: cannot subtract values: abc - 1"},
      {"true * 2", "error: cannot multiply values: true * 2"},
      {"1 / \"x\"", "error: cannot divide values: 1 / x"},
      {"1 / 0", "error: division by zero"},
      {"1 / null", "error: division by zero"},
      {"-\"x\"", "error: cannot negate value: x"},
      {"true < 1", "error: cannot compare values: true < 1"},
      {"\"a\" >= 1", "error: cannot compare values: a >= 1"},
      {"[1, 2][2]", "error: array index out of bounds: 2 (length: 2)"},
      {"[1, 2, 3][-1]", "error: array index out of bounds: -1 (length: 3)"},
      {"5[0]", "error: cannot access non-array value: int64"},
      {"null[0]", "error: cannot access non-array value: <nil>"},
      {"{total}",
       "error: attribute resolution requires the formula service's "
       "context: total"},
      {"sum(1, 1/0)", "error: error evaluating argument 1: division by zero"},
      {"nosuch(1)", "error: unknown function: nosuch"},
      {"nosuch(1/0)", "error: error evaluating argument 0: division by zero"},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(e.Text(c.formula), c.expected) << c.formula;
}

// The 1/0 behind || would be an error if it were evaluated, so "true" proves the short circuit.
// Two texts compare as text ("10" < "9"), but a text beside a number is read as a number ("10" < 9
// is false). Null equals 0 but not the empty text. Comparisons group from the left: 1 < 2 < 3
// becomes true < 3, which has no order.
TEST(EvaluationTest, LogicAndComparisons) {
  Evaluator e;
  TextCase cases[] = {
      {"false && f()", "false"},
      {"true || 1/0", "true"},
      {"1 && 0", "false"},
      {"\"a\" || 0", "true"},
      {"!0.00", "true"},
      {"!\"false\"", "false"},
      {"null = 0", "true"},
      {"null = null", "true"},
      {"null = \"\"", "false"},
      {"\"1.0\" = 1", "true"},
      {"\" 1 \" = 1.00", "true"},
      {"true = \"true\"", "true"},
      {"\"ABC\" = \"abc\"", "false"},
      {"\"ABC\" != \"abc\"", "true"},
      {"[1, 2] = 3", "true"},
      {"\"10\" < \"9\"", "true"},
      {"\"10\" < 9", "false"},
      {"\"abc\" < \"abd\"", "true"},
      {"\"ab\" < \"abc\"", "true"},
      {"null < 1", "true"},
      {"2 <= 2.0", "true"},
      {"3 > 2 = true", "true"},
      {"1 < 2 < 3", "error: cannot compare values: true < 3"},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(e.Text(c.formula), c.expected) << c.formula;
}

// A fractional index is cut toward zero, so 1.9 picks element 1 and -0.5 picks element 0 instead
// of failing as -1 does. A literal with a point that is printed without arithmetic uses the double
// form, which turns to an exponent at 1e+06 and below 0.0001.
TEST(EvaluationTest, ListsAndLiterals) {
  Evaluator e;
  TextCase cases[] = {
      {"[1, 2, 3][1]", "2"},
      {"[1, 2, 3][1.9]", "2"},
      {"[1, 2, 3][-0.5]", "1"},
      {"[1, \"a\", null]", "[1 a <nil>]"},
      {"[]", "[]"},
      {"[[1, 2], [3]][0][1]", "2"},
      {"split(\"a,b\", \",\")[1]", "b"},
      {"1.5", "1.5"},
      {"1000000.0", "1e+06"},
      {"0.00001", "1e-05"},
      {"0.0001", "0.0001"},
      {"123456.0", "123456"},
      {"1234567.0", "1.234567e+06"},
      {"@confidence", "<nil>"},
      {"\"é\"", "é"},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(e.Text(c.formula), c.expected) << c.formula;
}

// The same value can read differently by route: an empty list is "0" through ToText but "[]" when
// printed. Truth also depends on the list kind, since an empty text list is true and an empty
// general list is false.
TEST(EvaluationTest, CoercionsOfValues) {
  EXPECT_EQ(ToText(Value::MakeList({})), "0");
  EXPECT_EQ(ToText(Value()), "");
  EXPECT_EQ(
      Value::MakeList({Value::Int(1), Value::Text("a"), Value()}).String(),
      "[1 a <nil>]");
  EXPECT_FALSE(ToBool(Value::Dec(*Decimal::FromString("0.00"))));
  EXPECT_TRUE(ToBool(Value::Text("false")));
  EXPECT_TRUE(ToBool(Value::MakeTextList({})));
  EXPECT_FALSE(ToBool(Value::MakeList({})));
  // ToFloat64 gives 0 instead of an error for what it cannot read, including a leading blank and a
  // number too large for a double. A written infinity is kept. Unlike this, the decimal reading
  // used by arithmetic accepts surrounding blanks.
  EXPECT_EQ(ToFloat64(Value::Text("1e3")), 1000);
  EXPECT_EQ(ToFloat64(Value::Text(" 1")), 0);
  EXPECT_EQ(ToFloat64(Value::Text("1e999")), 0);
  EXPECT_TRUE(std::isinf(ToFloat64(Value::Text("-Infinity"))));
  EXPECT_EQ(ToFloat64(Value::Bool(true)), 0);
  EXPECT_FALSE(ToDecimalValue(Value::Text("1,000")).has_value());
  EXPECT_FALSE(ToDecimalValue(Value::Bool(true)).has_value());
  // A list element without a decimal reading adds its double reading; an
  // infinite one adds nothing.
  auto sum = ToDecimalValue(
      Value::MakeList({Value::Int(1), Value::Text("x"), Value::Text("inf")}));
  ASSERT_TRUE(sum.has_value());
  EXPECT_EQ(sum->ToString(), "1");
  Value::Map inner{{"b", Value::Int(5)}};
  EXPECT_EQ(
      Value::MakeMap({{"a", Value::MakeMap(inner)}, {"0", Value()}}).String(),
      "map[0:<nil> a:map[b:5]]");
}

// Runs `fn` on a thread with a small stack, where recursing once per operand
// of a long chain would overflow.
void OnSmallStack(std::function<void()> fn) {
  // std::thread has no way to set a stack size, hence the pthread calls.
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 128 * 1024), 0);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer pthread_create takes, so the
  // callable travels through the void pointer argument instead.
  auto run = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &fn), 0);
  // The join must come before returning: the thread uses `fn` by address, and the caller reads
  // what it wrote right afterwards.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Expected values follow from grouping to the left. With 5000 operands "-" gives 1 - 4999 = -4998.
// Repeated halving sinks to 0.0000000000000001 and stays there, because half of that rounds up to
// it again at 16 places. For "<", 1 < 1 is false and the next step, false < 1, is the error.
TEST(EvaluationTest, LongOperatorChainsAreNotNesting) {
  struct Case {
    std::string_view op, operand, expected_5000, expected_10000;
  } cases[] = {
      {"+", "1", "5000", "10000"},
      {"-", "1", "-4998", "-9998"},
      {"*", "1", "1", "1"},
      {"/", "2", "0.0000000000000001", "0.0000000000000001"},
      {"&&", "true", "true", "true"},
      {"||", "false", "false", "false"},
      {"<", "1", "error: cannot compare values: false < 1",
       "error: cannot compare values: false < 1"},
  };
  Evaluator e;
  for (int n : {5000, 10000}) {
    for (const Case& c : cases) {
      std::string text(c.operand);
      for (int i = 1; i < n; ++i) {
        text += c.op;
        text += c.operand;
      }
      std::string result;
      size_t printed = 0;
      // Parsing, evaluating, printing and freeing the tree all stay off the
      // stack.
      OnSmallStack([&] {
        Result<ExpressionPtr> tree = Parse(text);
        // A failed assertion here leaves only the lambda; `result` then stays empty and `printed`
        // 0, so the checks after the join fail too.
        ASSERT_TRUE(tree.has_value()) << tree.error().Text().substr(0, 200);
        Result<Value> v = (*tree)->Evaluate(e.Context());
        result = v ? v->String() : "error: " + v.error().Text();
        printed = (*tree)->String().size();
      });
      EXPECT_EQ(result, n == 5000 ? c.expected_5000 : c.expected_10000)
          << c.op << " " << n;
      // "((1 + 1) + 1)": two parentheses, two blanks and the operator for
      // each operator.
      EXPECT_EQ(printed, (n - 1) * (c.op.size() + 4) + n * c.operand.size())
          << c.op << " " << n;
    }
  }
}

// Returns the values it was built with; std::nullopt stands for an attribute without a tag or
// confidence.
class FakeAttribute : public AttributeView {
 public:
  FakeAttribute(std::optional<std::string> tag, std::optional<float> confidence,
                Value features)
      : tag_(std::move(tag)),
        confidence_(confidence),
        features_(std::move(features)) {}
  std::optional<std::string> Tag() const override { return tag_; }
  std::optional<float> Confidence() const override { return confidence_; }
  Value DataFeatures() const override { return features_; }

 private:
  std::optional<std::string> tag_;
  std::optional<float> confidence_;
  Value features_;
};

// A dotted path steps through nested maps. A missing key, a step into a value that is no map (the
// 5 in `flat`) and a null attribute all give null, not an error.
TEST(EvaluationTest, PropertyAccess) {
  Value::Map inner{{"b", Value::Int(5)}};
  FakeAttribute nested(std::nullopt, std::nullopt,
                       Value::MakeMap({{"a", Value::MakeMap(inner)}}));
  FakeAttribute flat(std::nullopt, std::nullopt,
                     Value::MakeMap({{"a", Value::Int(5)}}));
  EXPECT_EQ(AccessProperty(&nested, "a.b").String(), "5");
  EXPECT_EQ(AccessProperty(&nested, "a").String(), "map[b:5]");
  EXPECT_TRUE(AccessProperty(&flat, "a.b").IsNull());
  EXPECT_TRUE(AccessProperty(&flat, "missing").IsNull());
  EXPECT_TRUE(AccessProperty(nullptr, "a").IsNull());

  Evaluator e;
  // The context keeps a bare pointer, so `nested` has to outlive the evaluations below.
  e.Context().current_attribute = &nested;
  EXPECT_EQ(e.Text("@a"), "map[b:5]");
  EXPECT_EQ(e.Text("@nosuch"), "<nil>");
}

// The constructors take the operator as free text, so an unknown one is reported only on
// evaluation. The spellings "and", "==" and "not" are accepted here as well. One literal can serve
// as both operands because nodes are held by shared pointer.
TEST(EvaluationTest, UnknownOperatorsOfHandBuiltTrees) {
  auto one = std::make_shared<LiteralExpression>(Value::Int(1));
  EvaluationContext ctx;
  EXPECT_EQ(BinaryExpression(one, "%", one).Evaluate(ctx).error().Text(),
            "unknown operator: %");
  EXPECT_EQ(UnaryExpression("~", one).Evaluate(ctx).error().Text(),
            "unknown unary operator: ~");
  EXPECT_TRUE(BinaryExpression(one, "and", one).Evaluate(ctx)->AsBool());
  EXPECT_TRUE(BinaryExpression(one, "==", one).Evaluate(ctx)->AsBool());
  EXPECT_FALSE(UnaryExpression("not", one).Evaluate(ctx)->AsBool());
}

}  // namespace
}  // namespace morvix::formula
