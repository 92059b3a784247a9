// Turning formula texts into expression trees, with a process-wide cache of
// the trees of texts already parsed.
#ifndef MORVIX_FORMULA_PARSE_CACHE_H_
#define MORVIX_FORMULA_PARSE_CACHE_H_

#include <cstdint>
#include <string_view>

#include "cache/cache_service.h"
#include "common/error.h"
#include "formula/expression.h"

namespace morvix::formula {

// The named cache holding parsed trees, keyed by the exact formula text.
inline constexpr std::string_view kFormulaAstCache = "formula-ast";

// The tree of a formula text, or "syntax errors: [<message> <message> ...]"
// listing every lexical and syntax error in the order met. Stores nothing.
Result<ExpressionPtr> Parse(std::string_view text);

class ParseCache {
 public:
  explicit ParseCache(
      cache::CacheService& service = cache::GetGlobalCacheService())
      : service_(&service) {}

  // The cached tree of the text, parsing and storing it on a miss. Texts that
  // fail to parse are never stored.
  Result<ExpressionPtr> Parse(std::string_view text) const;
  // Entries held by the cache (expired ones included until swept).
  int64_t Size() const;

 private:
  cache::CacheService* service_;
};

}  // namespace morvix::formula

#endif  // MORVIX_FORMULA_PARSE_CACHE_H_
