// Turning selector texts into syntax trees: a hand-written recursive-descent
// parser of the selector grammar, with the grammar's precedence and choices
// between alternatives, and its messages for syntax errors.
#ifndef MORVIX_SELECTOR_PARSER_H_
#define MORVIX_SELECTOR_PARSER_H_

#include <string_view>

#include "common/error.h"
#include "selector/ast.h"

namespace morvix::selector {

// The deepest nesting a selector may have: of expressions inside
// parentheses, brackets, arguments, unary minus and the operands of
// operators that bind more tightly, and of the syntax tree as its walks
// recurse (Expression::Nesting). Length is not nesting: a union of any
// number of terms, a path of any number of steps or a chain of "or" has
// the nesting of one of its parts.
inline constexpr int kMaxNesting = 256;

// The syntax tree of a selector text, which must be one expression with
// nothing after it but white space. An XPath axis name followed by "::"
// that no axis token took («following-sibling::x», «ancestor-or-self::x»,
// «parent ::x») is read as a step on that axis; the evaluator refuses the
// axes it does not have.
// Fails with
// - "selector nesting too deep" beyond kMaxNesting;
// - "syntax errors: [line 1:2 <message> ...]" listing every lexical and
//   syntax error in the order met; input left after the expression is
//   "extraneous input '<token>' expecting <EOF>";
// - "failed to parse selector: visitor returned nil" for a filter
//   expression followed by "/" or "//" and a path («$v/a», «a[$v/b]»),
//   which has no form in the syntax tree.
Result<ExpressionPtr> Parse(std::string_view text);

}  // namespace morvix::selector

#endif  // MORVIX_SELECTOR_PARSER_H_
