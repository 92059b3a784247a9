/*
 * Checks the built-in formula functions and the registry that finds them by name. Most tests run a
 * table of formulas through an Evaluator, whose registry holds the built-ins, and compare the
 * printed value or error. Results whose type does not show in print are checked again through
 * Kind(). The confidence test also puts a fake data object into the evaluation context, and the
 * size test builds formulas that grow their result at each nesting level.
 */
#include "formula/functions.h"

#include <gtest/gtest.h>

#include "formula_test_util.h"

namespace morvix::formula {
namespace {

using testkit::Evaluator;
using testkit::TextCase;

// The name list is pinned by its size and a few positions, so inserting or moving a function shows
// up here even if lookup still works.
TEST(FunctionRegistryTest, BuiltinsInOrderAndCaseInsensitive) {
  const auto& names = BuiltinFunctionNames();
  ASSERT_EQ(names.size(), 41u);
  EXPECT_EQ(names.front(), "sum");
  EXPECT_EQ(names[9], "decimalPlaces");
  EXPECT_EQ(names[29], "dateMath");
  EXPECT_EQ(names[37], "formatdate");
  EXPECT_EQ(names.back(), "count");
  StandardFunctionRegistry registry;
  RegisterBuiltinFunctions(registry);
  EXPECT_EQ(registry.Size(), 41u);
  EXPECT_NE(registry.GetFunction("STDDEVIATION"), nullptr);
  EXPECT_NE(registry.GetFunction("stdDeviation"), nullptr);
  EXPECT_EQ(registry.GetFunction("nosuch"), nullptr);
  // Registering under another case replaces the existing entry, so the size stays 41. The built-in
  // sum() returns 0 without arguments, which makes the 7 below proof that the new function
  // answers.
  registry.RegisterFunction(
      "SUM",
      [](const EvaluationContext&, const std::vector<Value>&) -> Result<Value> {
        return Value::Int(7);
      });
  EXPECT_EQ(registry.Size(), 41u);
  EvaluationContext ctx;
  EXPECT_EQ((*registry.GetFunction("sum"))(ctx, {})->AsInt(), 7);
}

// Text that is no number is left out, even from the divisor: average(1, 2, "x") is 3 / 2. Null
// counts as 0 and does enter it: average(1, null) is 1 / 2. A list argument is first summed, so
// max([1, 2], 2) compares 3 with 2, while count takes it as one item. Rounding sends an exact half
// upward: 2.5 becomes 3 and -2.5 becomes -2. The deviation divides by the number of values: for 1
// and 2 the variance is 0.25 and the result 0.5.
TEST(BuiltinFunctionsTest, Numbers) {
  Evaluator e;
  TextCase cases[] = {
      {"sum()", "0"},
      {"sum(1, \"2\", \"x\", null)", "3"},
      {"SUM(1, 2)", "3"},
      {"Sum(1,2)", "3"},
      {"average(1, 2, \"x\")", "1.5"},
      {"average(1, null)", "0.5"},
      {"average(1, 2, 2)", "1.6666666666666667"},
      {"average(\"x\")", "0"},
      {"min(5, null)", "0"},
      {"min(3, 1.0, 1, 2)", "1"},
      {"max([1, 2], 2)", "3"},
      {"max()", "0"},
      {"abs(-2.5)", "2.5"},
      {"abs([-1, -2])", "3"},
      {"abs(\"x\")", "0"},
      {"ceil(2.1)", "3"},
      {"ceil(-2.9)", "-2"},
      {"floor(2.9)", "2"},
      {"floor(-2.1)", "-3"},
      {"round(2.5)", "3"},
      {"round(-2.5)", "-2"},
      {"round(-2.51)", "-3"},
      {"round(-2.6)", "-3"},
      {"round(\"abc\")", "0"},
      {"round()", "0"},
      {"stdDeviation(2, 4, 4, 4, 5, 5, 7, 9)", "2"},
      {"stdDeviation(1, 2)", "0.5"},
      {"stdDeviation()", "0"},
      {"stdDeviation(5)", "0"},
      {"count([1, 2, 3])", "1"},
      {"count(1, null, \"x\")", "3"},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(e.Text(c.formula), c.expected) << c.formula;
}

// Without a mode the value is floored, so -2.561 becomes -2.57. Mode names ignore case,
// underscores and a ROUND_ prefix; names outside the known set, such as "whatever" or
// HALF_CEILING, floor as well. UP moves away from zero and CEILING toward positive infinity, which
// differ for negative values. A fractional place count is cut (2.9 is 2), and a negative one
// rounds left of the point: -2 turns 1234.5 into 1200. A huge count leaves 2.5 as it is, but a
// hugely negative one is an error.
TEST(BuiltinFunctionsTest, DecimalPlaces) {
  Evaluator e;
  TextCase cases[] = {
      {"decimalPlaces(2.567, 2)", "2.56"},
      {"decimalPlaces(-2.561, 2)", "-2.57"},
      {"decimalPlaces(2.565, 2, \"HALF_UP\")", "2.57"},
      {"decimalPlaces(2.565, 2, \"HALF_DOWN\")", "2.56"},
      {"decimalPlaces(2.566, 2, \"HALF_DOWN\")", "2.57"},
      {"decimalPlaces(2.565, 2, \"HALF_EVEN\")", "2.56"},
      {"decimalPlaces(2.575, 2, \"HALF_EVEN\")", "2.58"},
      {"decimalPlaces(2.561, 2, \"ROUND_UP\")", "2.57"},
      {"decimalPlaces(-2.561, 2, \"UP\")", "-2.57"},
      {"decimalPlaces(2.569, 2, \"down\")", "2.56"},
      {"decimalPlaces(-2.569, 2, \"ROUND_CEILING\")", "-2.56"},
      {"decimalPlaces(2.561, 2, \"Ceil\")", "2.57"},
      {"decimalPlaces(2.565, 2, \"half_up\")", "2.57"},
      {"decimalPlaces(2.565, 2, \"HalfUp\")", "2.57"},
      {"decimalPlaces(2.561, 2, \"ceıl\")", "2.57"},
      {"decimalPlaces(2.565, 2, \"round_half_even\")", "2.56"},
      {"decimalPlaces(2.565, 2, \"HALF_CEILING\")", "2.56"},
      {"decimalPlaces(2.567, 2, \"HALF_FLOOR\")", "2.56"},
      {"decimalPlaces(-2.561, 2, \"HALFCEIL\")", "-2.57"},
      {"decimalPlaces(2.567, 2, \"whatever\")", "2.56"},
      {"decimalPlaces(2.5, 2)", "2.5"},
      {"decimalPlaces(1234.5, -2, \"HALF_UP\")", "1200"},
      {"decimalPlaces(\"3.14159\", 2.9)", "3.14"},
      {"decimalPlaces(2.5, 2000000000, \"HALF_EVEN\")", "2.5"},
      {"decimalPlaces(\"x\", 2)", "error: first argument must be numeric"},
      {"decimalPlaces(2.5)",
       "error: decimalPlaces requires at least 2 arguments"},
      {"decimalPlaces(2.5, -2000000000, \"UP\")",
       "error: decimal exponent out of range"},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(e.Text(c.formula), c.expected) << c.formula;
}

// Lengths count bytes, so "héllo" has 6, while splitting or replacing on an empty text works
// between whole characters and never cuts "é". The end of a substring is exclusive, and bad bounds
// are errors, not clamped. Replacement goes left to right without overlap: "aaa" gives "ba". The
// case functions and trim return a list with one item per argument. length measures a single
// argument but counts them when there are several: length(1, 2, 3) is 3. A number is measured by
// its printed form, so 12.50 has 4.
TEST(BuiltinFunctionsTest, Texts) {
  Evaluator e;
  TextCase cases[] = {
      {"concat(\"a\", 1, null, true)", "a1true"},
      {"concat()", ""},
      {"concat([])", "0"},
      {"substring(\"hello\", 1, 3)", "el"},
      {"substring(\"hello\", 0, 5)", "hello"},
      {"substring(\"hello\", 3, 1)", "error: invalid substring indices"},
      {"substring(\"hello\", 0, 9)", "error: invalid substring indices"},
      {"substring(\"hello\", -1, 2)", "error: invalid substring indices"},
      {"substring(\"hello\", 1)",
       "error: substring requires 3 arguments: string, start, end"},
      {"lowercase(\"ABC\")", "[abc]"},
      {"lowercase(\"A\", \"B\")", "[a b]"},
      {"uppercase(\"straße é\")", "[STRAßE É]"},
      {"lowercase()", "[]"},
      {"trim(\"  a b \", \"\\tc\")", "[a b c]"},
      {"replace(\"abcabc\", \"b\", \"X\")", "aXcaXc"},
      {"replace(\"aaa\", \"aa\", \"b\")", "ba"},
      {"replace(\"abc\", \"\", \"-\")", "-a-b-c-"},
      {"replace(\"é\", \"\", \"-\")", "-é-"},
      {"replace(\"abc\", \"b\")",
       "error: replace requires 3 arguments: string, old, new"},
      {"split(\"a,b,,c\", \",\")", "[a b  c]"},
      {"length(split(\"a,b,,c\", \",\"))", "4"},
      {"split(\"abc\", \"\")", "[a b c]"},
      {"split(\"abc\", \";\")", "[abc]"},
      {"length(split(\"\", \",\"))", "1"},
      {"length(split(\"\", \"\"))", "0"},
      {"split(\"abc\")",
       "error: split requires 2 arguments: string, delimiter"},
      {"strlen(\"héllo\")", "6"},
      {"strlen()", "0"},
      {"strlen(12.50)", "4"},
      {"length(\"héllo\")", "6"},
      {"length(1, 2, 3)", "3"},
      {"length()", "0"},
      {"len([1, 2])", "2"},
      {"length(null)", "0"},
      {"length(12.50)", "4"},
      {"length(true)", "4"},
      {"contains(\"Invoice 42\", \"ice\")", "true"},
      {"contains(\"abc\", \"\")", "true"},
      {"contains(\"abc\", \"B\")", "false"},
      {"contains(\"abc\")", "false"},
      {"startswith(\"abc\", \"ab\")", "true"},
      {"startswith(\"abc\", \"bc\")", "false"},
      {"endswith(\"abc\", \"bc\")", "true"},
      {"endswith(\"abc\")", "false"},
      {"regex(\"Invoice 42\", \"[0-9]+\")", "true"},
      {"regex(\"Invoice\", \"^[0-9]+$\")", "false"},
      {"regex(\"x\")", "error: regex requires 2 arguments: string, pattern"},
      {"regex(\"x\", \"[a\")", "error: error parsing regexp: missing ]: [a"},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(e.Text(c.formula), c.expected) << c.formula;
  // The kind of list matters to other functions: sumifs refuses a text list as its second
  // argument.
  EXPECT_EQ(e.Eval("lowercase(\"ABC\")")->Kind(), ValueKind::kTextList);
}

// A short formula can ask for a text or a list of any size: replace with an
// empty old text puts the new text between every two characters, so each
// level multiplies the length by 33 here.
std::string Grown(int levels) {
  std::string f = "\"abcd\"";
  for (int i = 0; i < levels; ++i) {
    // The 32 new characters go before, between and after the old ones, so a length n becomes n +
    // 32 * (n + 1): 4, 164, 5444, 179684, 5929604.
    f = "replace(" + f + ", \"\", \"0123456789abcdef0123456789abcdef\")";
  }
  return f;
}

// Each limit is tested from both sides. Two copies of `four` make 11,859,208 bytes and pass; a
// third makes 17,788,812 and exceeds 16,777,216. A fifth level would reach 195,676,964 bytes.
// Splitting into characters passes at 179,684 items and fails at 5,929,604. The inner function
// reports the error, so the outer one shows it as a fault in argument 0.
TEST(BuiltinFunctionsTest, TextAndListResultsAreBounded) {
  Evaluator e;
  const std::string four = Grown(4);  // 5,929,604 bytes
  // These rows own their strings because the formulas are joined at run time; the string views of
  // TextCase would be left pointing at destroyed temporaries.
  const struct {
    std::string formula;
    std::string expected;
  } cases[] = {
      {"strlen(" + four + ")", "5929604"},
      {"strlen(" + Grown(5) + ")",
       "error: error evaluating argument 0: replace result exceeds 16777216 "
       "bytes"},
      {"strlen(concat(" + four + ", " + four + "))", "11859208"},
      {"strlen(concat(" + four + ", " + four + ", " + four + "))",
       "error: error evaluating argument 0: concat result exceeds 16777216 "
       "bytes"},
      {"len(split(" + Grown(3) + ", \"\"))", "179684"},
      {"len(split(" + four + ", \"\"))",
       "error: error evaluating argument 0: split result exceeds 1048576 "
       "items"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(e.Text(c.formula), c.expected) << c.formula.substr(0, 40);
  }
}

// An empty general list counts as null, but an empty text and the empty text list from split do
// not. In sumifs and countifs the criteria after the second argument all apply to that one list:
// an element equal to "a" cannot also equal "b", hence the 0. With no criteria each element
// matches. Only positions present in both lists are summed, so three values against two keys give
// 10 + 20 = 30. A value that is no number adds nothing, and countifs accepts a plain 0 as its
// first argument.
TEST(BuiltinFunctionsTest, ConditionsAndLists) {
  Evaluator e;
  TextCase cases[] = {
      {"if(1 > 0, \"yes\", \"no\")", "yes"},
      {"if(0, \"yes\", \"no\")", "no"},
      {"if(\"\", 1, 2)", "2"},
      {"if(true, 1)", "error: if function requires 3 arguments"},
      {"ifNull(\"\", \"x\")", ""},
      {"ifNull([], \"x\")", "x"},
      {"ifNull(null, 5)", "5"},
      {"ifNull(split(\"\", \"\"), \"x\")", "[]"},
      {"ifNull(1)", "error: ifnull function requires 2 arguments"},
      {"isNull(\"\")", "false"},
      {"isNull(null)", "true"},
      {"isNull([])", "true"},
      {"isNull()", "true"},
      {"isNull(0)", "false"},
      {"isBlank(\"  \")", "true"},
      {"isBlank(\" a \")", "false"},
      {"isBlank([])", "true"},
      {"isBlank(null)", "true"},
      {"isBlank(0)", "false"},
      {"sumifs([10, 20, 30], [\"a\", \"b\", \"a\"], \"a\")", "40"},
      {"sumifs([10, 20], [\"a\", \"a\"], \"a\", \"b\")", "0"},
      {"sumifs([10, 20, 30], [\"a\", \"b\"])", "30"},
      {"sumifs([10, \"x\", 1.5], [1, 1, \"1\"], 1)", "11.5"},
      {"sumifs([10, 20], [1, 1, 1], 1)", "30"},
      {"sumifs([1])", "error: sumifs requires at least 2 arguments"},
      {"sumifs(1, [1])", "error: sumifs: first argument must be an array"},
      {"sumifs([1], split(\"a\", \",\"))",
       "error: sumifs: second argument must be an array"},
      {"countifs(0, [\"a\", \"b\", \"a\"], \"a\")", "2"},
      {"countifs(0, [1, 2, 3])", "3"},
      {"countifs(0)", "error: countifs requires at least 2 arguments"},
      {"countifs(0, 1)", "error: countifs: second argument must be an array"},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(e.Text(c.formula), c.expected) << c.formula;
  // A decimal 40 would print the same, so the kind is what shows that the sum is a double.
  EXPECT_EQ(
      e.Eval("sumifs([10, 20, 30], [\"a\", \"b\", \"a\"], \"a\")")->Kind(),
      ValueKind::kDouble);
}

// Features default to null, which stands for an attribute that has only its own confidence to
// offer.
class FunctionsFakeAttribute : public AttributeView {
 public:
  FunctionsFakeAttribute(std::optional<std::string> tag, std::optional<float> confidence,
                Value features = Value())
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

// Holds bare pointers and does not own the attributes; they have to stay alive while the object is
// in use.
class FakeDataObject : public DataObjectView {
 public:
  std::vector<const AttributeView*> Attributes() const override {
    return attributes;
  }
  std::vector<const AttributeView*> attributes;
};

// Tags match without regard to case or blanks, so "totalamount" finds "Total amount". A numeric
// "confidence" feature wins over the attribute's own value (0.75 over 0.2), but a text feature is
// passed over and 0.4 stands. The long digits come from widening a float to a double: 0.9f is
// 0.8999999761581421. An attribute with neither source gives 0, as does a tag that is not found.
TEST(BuiltinFunctionsTest, Confidence) {
  FunctionsFakeAttribute untagged(std::nullopt, 0.5f);
  FunctionsFakeAttribute total("Total amount", 0.9f);
  FunctionsFakeAttribute featured("vendor", 0.2f,
                         Value::MakeMap({{"confidence", Value::Double(0.75)}}));
  FunctionsFakeAttribute integer_feature(
      "date", std::nullopt, Value::MakeMap({{"confidence", Value::Int(1)}}));
  FunctionsFakeAttribute text_feature(
      "po", 0.4f, Value::MakeMap({{"confidence", Value::Text("0.1")}}));
  FunctionsFakeAttribute bare("none", std::nullopt);
  FakeDataObject object;
  object.attributes = {&untagged,        &total,        &featured,
                       &integer_feature, &text_feature, &bare};
  Evaluator e;
  // Asked before the data object is set, to show that its absence gives 0 and no error.
  EXPECT_EQ(e.Text("confidence(\"Total Amount\")"), "0");
  e.Context().data_object = &object;
  TextCase cases[] = {
      {"confidence(\"Total Amount\")", "0.8999999761581421"},
      {"confidence(\"totalamount\")", "0.8999999761581421"},
      {"confidence(\"VENDOR\")", "0.75"},
      {"confidence(\"date\")", "1"},
      {"confidence(\"po\")", "0.4000000059604645"},
      {"confidence(\"none\")", "0"},
      {"confidence(\"missing\")", "0"},
      {"confidence()", "0"},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(e.Text(c.formula), c.expected) << c.formula;
  // The feature holds the integer 1, and the printed "1" cannot show that the function returns it
  // as a double.
  EXPECT_EQ(e.Eval("confidence(\"date\")")->Kind(), ValueKind::kDouble);
}

// Equal addresses mean that the second request got the pattern compiled for the first, not an
// equal copy. A pattern that does not compile comes back as an error.
TEST(BuiltinFunctionsTest, CompiledPatternsAreShared) {
  auto a = GetCompiledPattern("[0-9]+x");
  auto b = GetCompiledPattern("[0-9]+x");
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(a->get(), b->get());
  EXPECT_FALSE(GetCompiledPattern("(").has_value());
}

}  // namespace
}  // namespace morvix::formula
