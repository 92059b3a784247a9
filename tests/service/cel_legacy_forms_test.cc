// Rewriting of the Groovy-style and SpEL-style expression forms into CEL.
#include <gtest/gtest.h>

#include "service/cel/legacy_forms.h"

namespace morvix::service::cel {
namespace {

struct FormCase {
  const char* text;
  const char* want;  // the CEL text, or "error: <text>"
};

// Folds the result and the error into one string so that both kinds of row fit the same table.
// ConvertSpelToCel needs no such wrapper because its result is compared directly.
std::string Groovy(std::string_view text) {
  auto r = ConvertGroovyToCel(text);
  return r ? *r : "error: " + r.error().Text();
}

TEST(LegacyFormsTest, GroovyForms) {
  // With def and return, the returned name selects which definition's expression is kept, so
  // "return b" yields 2. A helper.select call replaces the whole expression, and the text around
  // it does not appear in the result. The rewrites of ?. and .first() apply inside a bracketed
  // literal only: [x?.y] becomes [x.y], while a bare x?.y stays as it is.
  const FormCase cases[] = {
      // def/return
      {"def total = price * qty; return total", "price * qty"},
      {"  def total = price * qty ;\n return total  ", "price * qty"},
      {"def a = 1; def b = 2; return b", "2"},
      {"def total = price * qty; return sum",
       "error: complex return statement not supported yet: return sum"},
      {"def total; return total",
       "error: invalid def statement format: def total"},
      {"x = 1; return x; y = def z",
       "error: no def statement found in expression: x = 1; return x; y = "
       "def z"},
      // helper.select
      {"helper.select(element.amount).trim()",
       "helper_select_field(helper, element, \"amount\")"},
      {"helper.select(element)", "helper_select(helper, element)"},
      {"prefix + helper.select( element.a.b ) + suffix",
       "helper_select_field(helper, element, \"a.b\")"},
      {"helper.select(element[\"a.b\"])",
       "helper_select(helper, element[\"a.b\"])"},
      {"helper.select(f(element)",
       "error: unmatched parentheses in helper.select call: "
       "helper.select(f(element)"},
      // literals
      {"[name: element.title, total: a + b]",
       "{\"name\": element.title, \"total\": a+ b}"},
      {"[1, 2]", "[1, 2]"},
      {"[a: [1, 2], b: [c: 1]]", "{\"a\": [1, 2], \"b\": [\"c\": 1]}"},
      {"[x?.y]", "[x.y]"},
      {"[list.first()]", "[list[0]]"},
      {"// total\n\n[total: a]\n  // end", "{\"total\": a}"},
      {"[ : 1]", "[ : 1]"},
      // quoted texts and the rest
      {"'abc'", "abc"},
      {"\"abc\"", "abc"},
      {"'", "'"},
      {"\"", "\""},
      {"x?.y", "x?.y"},
      {"list.first()", "list.first()"},
      {"// note\nvalue", "// note\nvalue"},
  };
  for (const FormCase& c : cases) EXPECT_EQ(Groovy(c.text), c.want) << c.text;
}

TEST(LegacyFormsTest, SpelForms) {
  // A method call turns into a function call with the receiver as its first argument, and a chain
  // nests from the left: metadata.get('a').get("b") becomes get(get(metadata, 'a'), "b"). Text
  // that only looks like a call stays unchanged, whether it is quoted, has no receiver or lacks
  // its closing parenthesis.
  const FormCase cases[] = {
      {"#value > 0", "value > 0"},
      {"value > 0", "value > 0"},
      {"#metadata.a + #dataObject.b + #document.c + #family.d + #attribute.e",
       "metadata.a + dataObject.b + document.c + family.d + attribute.e"},
      {"#other == '#x'", "other == 'x'"},
      {"attribute.getDataFeatures()", "getDataFeatures(attribute)"},
      {"#attribute.getDataFeatures().get('currency') == 'EUR'",
       "get(getDataFeatures(attribute), 'currency') == 'EUR'"},
      {"metadata.get('a').get(\"b\")", "get(get(metadata, 'a'), \"b\")"},
      {"m[0].get(k.get('x'))", "get(m[0], get(k, 'x'))"},
      {"f(a).get(1)", "get(f(a), 1)"},
      {"'.get(1)' + x", "'.get(1)' + x"},
      {".get(1)", ".get(1)"},
      {"x.get(1", "x.get(1"},
  };
  for (const FormCase& c : cases) {
    EXPECT_EQ(ConvertSpelToCel(c.text), c.want) << c.text;
  }
}

TEST(LegacyFormsTest, MapDetection) {
  // The check takes the content between the brackets, not the literal itself, so "[a: 1]" is
  // refused. A plain name must come first, and blanks or tabs may stand between it and the colon.
  EXPECT_TRUE(LooksLikeMap("a: 1"));
  EXPECT_TRUE(LooksLikeMap("a  \t: 1"));
  EXPECT_TRUE(LooksLikeMap("a: [1]"));
  EXPECT_FALSE(LooksLikeMap(":a"));
  EXPECT_FALSE(LooksLikeMap("   "));
  EXPECT_FALSE(LooksLikeMap("[a: 1]"));
  EXPECT_FALSE(LooksLikeMap("'x' : 1"));
  EXPECT_EQ(ConvertMapContent("a :1, b c: d"), "\"a\":1, b\"c\": d");
}

}  // namespace
}  // namespace morvix::service::cel
