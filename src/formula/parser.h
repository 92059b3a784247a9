// The formula parser: recursive descent over the tokens of the lexer, with
// the recovery of a classic LL parser (single-token deletion and insertion,
// resynchronisation on the follow sets of the rules in progress), so that
// one malformed text yields every message it would in the grammar's own
// terms. Builds the expression tree as it goes; the tree is kept only when
// no error was reported.
#ifndef MORVIX_FORMULA_PARSER_H_
#define MORVIX_FORMULA_PARSER_H_

#include <string>
#include <string_view>
#include <vector>

#include "formula/expression.h"

namespace morvix::formula {

// Nesting of parentheses, calls, lists, indexes and prefix operators.
inline constexpr int kMaxNesting = 200;
// Levels of operators nested in one another; a chain such as 1 + 2 + 3 is
// one level, however long.
inline constexpr int kMaxTreeDepth = 1000;

struct ParseOutcome {
  ExpressionPtr tree;               // null when there are errors
  std::vector<std::string> errors;  // "line %d:%d %s", in order met
};

// Lexes and parses one formula text.
ParseOutcome ParseFormula(std::string_view text);

}  // namespace morvix::formula

#endif  // MORVIX_FORMULA_PARSER_H_
