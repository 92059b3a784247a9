/*
 * Turns formula text into a tree or one joined error string, and consults a cache service before
 * parsing.
 */
#include "formula/parse_cache.h"

#include <any>

#include "formula/parser.h"

namespace morvix::formula {

Result<ExpressionPtr> Parse(std::string_view text) {
  ParseOutcome outcome = ParseFormula(text);
  if (!outcome.errors.empty()) {
    std::string list;
    for (size_t i = 0; i < outcome.errors.size(); ++i) {
      if (i > 0) list += ' ';
      list += outcome.errors[i];
    }
    return Fail("syntax errors: [" + list + "]");
  }
  if (!outcome.tree) return Fail("failed to parse formula");
  return outcome.tree;
}

Result<ExpressionPtr> ParseCache::Parse(std::string_view text) const {
  if (std::optional<std::any> hit = service_->Get(kFormulaAstCache, text)) {
    // The pointer form of any_cast gives null on another type, so a foreign or empty entry counts
    // as a miss.
    if (const ExpressionPtr* tree = std::any_cast<ExpressionPtr>(&*hit);
        tree != nullptr && *tree) {
      return *tree;
    }
  }
  // The qualifier picks the free function; a bare Parse would call this method again.
  ExpressionPtr tree = MORVIX_TRY(formula::Parse(text));
  service_->Set(kFormulaAstCache, text, std::any(tree));
  return tree;
}

int64_t ParseCache::Size() const {
  return service_->GetStats(kFormulaAstCache).ItemCount;
}

}  // namespace morvix::formula
