// The built-in functions of the selector language and the process-wide
// cache of the regular expressions they compile.
#ifndef MORVIX_SELECTOR_FUNCTIONS_H_
#define MORVIX_SELECTOR_FUNCTIONS_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "selector/eval_context.h"
#include "selector/value.h"

namespace morvix::selector {

// The named cache of compiled patterns, shared by every engine.
inline constexpr std::string_view kRegexSelectorCache = "regex-selector";

// What a built-in function gives.
enum class ResultType : uint8_t {
  kBoolean,
  kText,
  kInteger,
  kNumber,  // an integer or a decimal
};

// What a built-in function reads besides its arguments.
enum class Reads : uint8_t {
  kArguments,  // nothing: its value depends on its arguments alone
  kNode,       // the context's node
  kPosition,   // the context's position
  kSize,       // the size of the context's list
};

// The repository lookup that can answer a predicate calling the function
// with text literals (see ClassifyPredicate).
enum class Lookup : uint8_t {
  kNone,
  kTag,      // nodes with a tag: hasTag(), hasTag('name')
  kFeature,  // nodes with a stored feature: hasFeature('type', 'name')
};

// A built-in function and what the parser, the planner and the evaluator
// need to know of it. Adding a function takes its body and one row of the
// table in functions.cc.
struct BuiltinFunction {
  std::string_view name;
  // The caller's context and the argument values, in the order written, to
  // a value or an error.
  Result<Value> (*body)(const EvalContext& ctx, const std::vector<Value>& args);
  ResultType result;
  Reads reads;
  Lookup lookup = Lookup::kNone;
  // False for a function that is registered but refused at the call ("id").
  bool callable = true;
};

// The sixteen built-in functions in the order they are registered (the
// engine's `functions`, filled by registerBuiltinFunctions): content,
// contentRegex, node_type, typeRegex, hasTag, tagRegex, hasFeature,
// hasFeatureValue, uuid, id, index, count, last, position, true, false.
std::span<const BuiltinFunction> BuiltinFunctions();
// The built-in function named `name` (exactly, case included), or null.
const BuiltinFunction* FindBuiltinFunction(std::string_view name);

}  // namespace morvix::selector

#endif  // MORVIX_SELECTOR_FUNCTIONS_H_
