// The declarations an expression is checked and planned against: variables
// with their types, and functions with their overloads, over the standard
// library of CEL.
#ifndef MORVIX_SERVICE_CEL_ENV_H_
#define MORVIX_SERVICE_CEL_ENV_H_

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "service/cel/types.h"
#include "service/cel/value.h"

namespace morvix::service::cel {

// What one evaluation may spend: comprehension iterations, and elements
// created (list elements, map entries, and bytes of joined texts counted per
// 64). Passing either limit fails the evaluation with
// "evaluation budget exceeded", which no operator can absorb.
struct EvalLimits {
  int64_t max_iterations = 1000000;
  int64_t max_elements = 1000000;
};

inline constexpr char kBudgetExceeded[] = "evaluation budget exceeded";

// The state of one evaluation of a program: what is left of its budget and
// where its variables are.
class EvalState {
 public:
  explicit EvalState(const EvalLimits& limits)
      : iterations_left_(limits.max_iterations),
        elements_left_(limits.max_elements) {}

  // Counts `n` created elements; false once the budget is spent.
  bool Charge(int64_t n) {
    elements_left_ -= n;
    if (elements_left_ < 0) exceeded_ = true;
    return !exceeded_;
  }
  bool Iterate() {
    if (--iterations_left_ < 0) exceeded_ = true;
    return !exceeded_;
  }
  bool exceeded() const { return exceeded_; }

  // Variables of the evaluation by slot, and comprehension variables.
  const Value* globals = nullptr;
  const bool* bound = nullptr;
  Value* locals = nullptr;

 private:
  int64_t iterations_left_;
  int64_t elements_left_;
  bool exceeded_ = false;
};

// A function's implementation: it receives the evaluated arguments (the
// receiver first for a receiver-style call, none of them an error) and
// dispatches on their kinds itself.
using FunctionImpl = Value (*)(std::span<const Value> args, EvalState& ctx);

struct FunctionDecl {
  std::string name;
  std::vector<OverloadSignature> overloads;
  FunctionImpl impl = nullptr;
};

// "no matching overload for 'f' applied to '(int, string)'".
Value NoMatchingOverload(std::string_view function,
                         std::span<const Value> args);

class Environment {
 public:
  // An environment with the standard library and nothing declared.
  Environment() = default;

  void DeclareVariable(std::string name, CheckType type = CheckType::kDyn);
  // Fails with "function <name> already declared" for a name declared
  // before in this environment.
  Status DeclareFunction(FunctionDecl decl);
  // Names are resolved in this namespace first ("a.b" lets `c` name
  // "a.b.c", then "a.c", then "c").
  void SetContainer(std::string container) {
    container_ = std::move(container);
  }

  const CheckType* FindVariable(std::string_view name) const;
  // Functions of this environment first, then the standard library.
  const FunctionDecl* FindFunction(std::string_view name) const;
  const std::string& container() const { return container_; }

 private:
  std::map<std::string, CheckType, std::less<>> variables_;
  std::map<std::string, FunctionDecl, std::less<>> functions_;
  std::string container_;
};

// The standard library: operators, size, string functions, conversions and
// the timestamp and duration accessors.
const FunctionDecl* FindStandardFunction(std::string_view name);

}  // namespace morvix::service::cel

#endif  // MORVIX_SERVICE_CEL_ENV_H_
