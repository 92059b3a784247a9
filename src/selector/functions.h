// The built-in functions of the selector language and the process-wide
// cache of the regular expressions they compile.
#ifndef MORVIX_SELECTOR_FUNCTIONS_H_
#define MORVIX_SELECTOR_FUNCTIONS_H_

#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"
#include "selector/eval_context.h"

namespace morvix::selector {

// The named cache of compiled patterns, shared by every engine.
inline constexpr std::string_view kRegexSelectorCache = "regex-selector";

// Puts the sixteen built-in functions into `table` under their names:
// content, contentRegex, node_type, typeRegex, hasTag, tagRegex, hasFeature,
// hasFeatureValue, uuid, id, index, count, last, position, true, false.
void RegisterBuiltinFunctions(FunctionTable& table);

// Whether a selector may call `name`: the fifteen names above except "id",
// which is registered but refused.
bool IsCallableFunction(std::string_view name);

// The compiled pattern (RE2 syntax, case-sensitive, unanchored search), from
// the run's cache service when it has one; the run keeps it (ctx.Run must be
// set). Fails with "invalid regex pattern: <compiler message>".
Result<const re2::RE2*> CompiledRegex(const EvalContext& ctx,
                                      std::string_view pattern);

// The trimmed, non-empty contents of `node` and its whole subtree in
// pre-order, joined by single blanks; a node whose children cannot be read
// contributes only its own content.
Result<std::string> DeepText(Evaluation& run, const NodePtr& node);

}  // namespace morvix::selector

#endif  // MORVIX_SELECTOR_FUNCTIONS_H_
