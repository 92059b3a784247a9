// The CEL parser: recursive descent over the lexer's tokens, building the
// syntax tree with the standard macros (has, all, exists, exists_one, map,
// filter) expanded. Nesting is bounded, so no text can exhaust the stack.
#ifndef MORVIX_SERVICE_CEL_PARSER_H_
#define MORVIX_SERVICE_CEL_PARSER_H_

#include <string_view>
#include <vector>

#include "service/cel/ast.h"
#include "service/cel/issues.h"

namespace morvix::service::cel {

// Deepest nesting of the tree (and of the parser's own recursion).
inline constexpr int kMaxNestingDepth = 200;
// Longest expression text, in code points.
inline constexpr size_t kMaxExpressionCodePoints = 100000;

struct ParseOptions {
  bool macros = true;
};

struct ParseResult {
  ExprPtr expr;               // null when there are issues
  std::vector<Issue> issues;  // the first problem found
};

ParseResult Parse(std::string_view source, const ParseOptions& options = {});

}  // namespace morvix::service::cel

#endif  // MORVIX_SERVICE_CEL_PARSER_H_
