// Turning selector texts into syntax trees: a hand-written recursive-descent
// parser of the selector grammar, with the grammar's precedence and choices
// between alternatives, and its messages for syntax errors.
#ifndef MORVIX_SELECTOR_PARSER_H_
#define MORVIX_SELECTOR_PARSER_H_

#include <string_view>

#include "common/error.h"
#include "selector/ast.h"

namespace morvix::selector {

// The deepest nesting a selector may have: of the syntax tree, and of
// expressions inside parentheses, brackets, arguments and unary minus.
inline constexpr int kMaxNesting = 256;

// The syntax tree of a selector text. Fails with
// - "selector nesting too deep" beyond kMaxNesting;
// - "syntax errors: [line 1:2 <message> ...]" listing every lexical and
//   syntax error in the order met;
// - "failed to parse selector: visitor returned nil" for a filter
//   expression followed by "/" or "//" and a path («$v/a», «a[$v/b]»),
//   which has no form in the syntax tree.
Result<ExpressionPtr> Parse(std::string_view text);

}  // namespace morvix::selector

#endif  // MORVIX_SELECTOR_PARSER_H_
