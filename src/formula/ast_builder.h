// Turns the pieces a formula parse recognises into expression tree nodes:
// literal typing, string escapes, attribute paths and the left-leaning
// shape of operator chains.
#ifndef MORVIX_FORMULA_AST_BUILDER_H_
#define MORVIX_FORMULA_AST_BUILDER_H_

#include <string>
#include <string_view>
#include <vector>

#include "formula/expression.h"
#include "formula/lexer.h"

namespace morvix::formula {

class AstBuilder {
 public:
  // A number literal: a 64-bit integer when it fits, else the nearest
  // double, else (beyond the double range) the digits as a text.
  static ExpressionPtr Number(std::string_view text);
  // A string literal from its token text, quotes included.
  static ExpressionPtr String(std::string_view token_text);
  static ExpressionPtr Keyword(int token_type);
  // The path between the braces of an IDENTIFIER token.
  static ExpressionPtr AttributeReference(std::string_view token_text);
  // Operands e1..en and the operator tokens between them, leaning left:
  // ((e1 op1 e2) op2 e3) ...
  static ExpressionPtr Chain(std::vector<ExpressionPtr> operands,
                             const std::vector<int>& operators);
  // The operator text of a binary operator token ("=" for EQ).
  static std::string_view OperatorText(int token_type);
};

// Undoes \' \\ \n \r \t and \" in string content; any other backslash stays.
std::string ProcessEscapeSequences(std::string_view content);

}  // namespace morvix::formula

#endif  // MORVIX_FORMULA_AST_BUILDER_H_
