// The function registry of formulas and the built-in functions.
#ifndef MORVIX_FORMULA_FUNCTIONS_H_
#define MORVIX_FORMULA_FUNCTIONS_H_

#include <re2/re2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "formula/expression.h"

namespace morvix::formula {

// The named cache of compiled patterns of `regex` and `isdate`.
inline constexpr std::string_view kRegexFormulaCache = "regex-formula";

// Functions by lower-cased name; filled once, then only read.
class StandardFunctionRegistry final : public FunctionRegistry {
 public:
  const Function* GetFunction(std::string_view name) const override;
  // Stores under the lower-cased name, replacing an earlier function.
  void RegisterFunction(std::string_view name, Function fn) override;
  size_t Size() const { return functions_.size(); }

 private:
  // Looks names up without copying them.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>()(name);
    }
  };
  std::unordered_map<std::string, Function, NameHash, std::equal_to<>>
      functions_;
};

// The names of the 41 built-in functions in registration order.
const std::vector<std::string_view>& BuiltinFunctionNames();

// Registers the built-ins in the order of BuiltinFunctionNames().
void RegisterBuiltinFunctions(FunctionRegistry& registry);

// The compiled RE2 pattern for `pattern`, from the "regex-formula" cache or
// compiled and stored there; a compile error is returned (with RE2's
// message) and not stored.
Result<std::shared_ptr<const RE2>> GetCompiledPattern(std::string_view pattern);

}  // namespace morvix::formula

#endif  // MORVIX_FORMULA_FUNCTIONS_H_
