/*
 * Builds the leaves and operator chains of a formula's expression tree from token texts and token
 * types. Literals and attribute paths become single nodes, string contents passing through the
 * escape decoder first, and a run of operands is folded into nested binary nodes that carry the
 * operator's text. The builder keeps no state, so the calls depend on each other only through the
 * nodes passed in.
 */
#include "formula/ast_builder.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace morvix::formula {

ExpressionPtr AstBuilder::Number(std::string_view text) {
  if (text.find('.') == std::string_view::npos) {
    // Without a point the text must hold digits only, as each character is taken as c - '0'
    // unchecked.
    uint64_t v = 0;
    bool fits = true;
    for (char c : text) {
      uint64_t d = static_cast<uint64_t>(c - '0');
      // Tests v * 10 + d against the int64 maximum before computing it. With v =
      // 922337203685477580 a last digit 7 still fits, while 8 lowers the bound to
      // 922337203685477579 and sends the number to the double path.
      if (v > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - d) /
                  10) {
        fits = false;
        break;
      }
      v = v * 10 + d;
    }
    if (fits) {
      return std::make_shared<LiteralExpression>(
          Value::Int(static_cast<int64_t>(v)));
    }
  }
  // strtod needs a terminating null, which a string_view does not promise.
  std::string copy(text);
  errno = 0;
  double d = std::strtod(copy.c_str(), nullptr);
  if (std::isinf(d)) {
    return std::make_shared<LiteralExpression>(Value::Text(std::move(copy)));
  }
  return std::make_shared<LiteralExpression>(Value::Double(d));
}

ExpressionPtr AstBuilder::String(std::string_view token_text) {
  // Drops one delimiter at each end, so the token must still have both.
  std::string_view content = token_text.substr(1, token_text.size() - 2);
  return std::make_shared<LiteralExpression>(
      Value::Text(ProcessEscapeSequences(content)));
}

ExpressionPtr AstBuilder::Keyword(int token_type) {
  if (token_type == kTrue)
    return std::make_shared<LiteralExpression>(Value::Bool(true));
  if (token_type == kFalse)
    return std::make_shared<LiteralExpression>(Value::Bool(false));
  // Every token type other than kTrue and kFalse ends here as a default Value.
  return std::make_shared<LiteralExpression>(Value());
}

ExpressionPtr AstBuilder::AttributeReference(std::string_view token_text) {
  return std::make_shared<AttributeReferenceExpression>(
      std::string(token_text.substr(1, token_text.size() - 2)));
}

std::string_view AstBuilder::OperatorText(int token_type) {
  switch (token_type) {
    case kOr:
      return "||";
    case kAnd:
      return "&&";
    case kEq:
      return "=";
    case kNeq:
      return "!=";
    case kLt:
      return "<";
    case kGt:
      return ">";
    case kLte:
      return "<=";
    case kGte:
      return ">=";
    case kAdd:
      return "+";
    case kSub:
      return "-";
    case kMul:
      return "*";
    case kDiv:
      return "/";
  }
  return "";
}

// Needs at least one operand and an operator for each gap between operands; a single operand comes
// back unwrapped. Leaning left makes 10 - 4 - 3 group as (10 - 4) - 3 = 3, not 9.
ExpressionPtr AstBuilder::Chain(std::vector<ExpressionPtr> operands,
                                const std::vector<int>& operators) {
  ExpressionPtr tree = std::move(operands[0]);
  for (size_t i = 1; i < operands.size(); ++i) {
    tree = std::make_shared<BinaryExpression>(
        std::move(tree), std::string(OperatorText(operators[i - 1])),
        std::move(operands[i]));
  }
  return tree;
}

std::string ProcessEscapeSequences(std::string_view content) {
  std::string out;
  out.reserve(content.size());
  for (size_t i = 0; i < content.size(); ++i) {
    char c = content[i];
    if (c == '\\' && i + 1 < content.size()) {
      char n = content[i + 1];
      char replacement = 0;
      switch (n) {
        case '\'':
          replacement = '\'';
          break;
        case '\\':
          replacement = '\\';
          break;
        case '"':
          replacement = '"';
          break;
        case 'n':
          replacement = '\n';
          break;
        case 'r':
          replacement = '\r';
          break;
        case 't':
          replacement = '\t';
          break;
      }
      // Zero means no known escape: the backslash is copied below and the next character gets its
      // own turn. On a match both characters are consumed, so an escaped backslash followed by n
      // yields a backslash and n, not a line break.
      if (replacement != 0) {
        out.push_back(replacement);
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace morvix::formula
