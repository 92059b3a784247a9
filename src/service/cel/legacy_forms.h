// Rewriting of the two older expression forms into CEL by plain text
// transformations: the Groovy-style form of external-data expressions
// (def/return, helper.select(...), [key: value] map literals, quoted texts)
// and the SpEL-style form ("#" before variable names, receiver-style
// getDataFeatures() and get(...)).
#ifndef MORVIX_SERVICE_CEL_LEGACY_FORMS_H_
#define MORVIX_SERVICE_CEL_LEGACY_FORMS_H_

#include <string>
#include <string_view>

#include "common/error.h"

namespace morvix::service::cel {

// Fails with "no def statement found in expression: <text>", "invalid def
// statement format: <definition>", "complex return statement not supported
// yet: <return statement>" or "unmatched parentheses in helper.select call:
// <text>".
Result<std::string> ConvertGroovyToCel(std::string_view text);

// Never fails.
std::string ConvertSpelToCel(std::string_view text);

// The parts, exposed for tests.
Result<std::string> ConvertDefReturnPattern(std::string_view text);
Result<std::string> ConvertHelperSelectPattern(std::string_view text);
std::string ConvertGroovyArrayMapLiterals(std::string_view text);
std::string ConvertGroovyMapSyntax(std::string_view text);
bool LooksLikeMap(std::string_view inner);
std::string ConvertMapContent(std::string_view inner);
// Turns `X.getDataFeatures()` into `getDataFeatures(X)` and `X.get(K)` into
// `get(X, K)`, outside quoted texts.
std::string ConvertMethodCallsToFunctions(std::string_view text);

}  // namespace morvix::service::cel

#endif  // MORVIX_SERVICE_CEL_LEGACY_FORMS_H_
