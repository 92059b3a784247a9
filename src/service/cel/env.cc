/*
 * Stores and looks up the variables and functions an expression may name, and builds the error
 * value for arguments no overload takes.
 */
#include "service/cel/env.h"

namespace morvix::service::cel {

Value NoMatchingOverload(std::string_view function,
                         std::span<const Value> args) {
  std::string types;
  for (const Value& a : args) {
    if (!types.empty()) types += ", ";
    types += TypeNameOf(a);
  }
  return Value::Error("no matching overload for '" + std::string(function) +
                      "' applied to '(" + types + ")'");
}

// Declaring a name again replaces its type, unlike DeclareFunction, which refuses.
void Environment::DeclareVariable(std::string name, CheckType type) {
  variables_[std::move(name)] = type;
}

Status Environment::DeclareFunction(FunctionDecl decl) {
  // Copied first, because decl is moved into the map while the message still needs the name.
  std::string name = decl.name;
  if (!functions_.emplace(name, std::move(decl)).second) {
    return Fail("function " + name + " already declared");
  }
  return {};
}

const CheckType* Environment::FindVariable(std::string_view name) const {
  auto it = variables_.find(name);
  return it == variables_.end() ? nullptr : &it->second;
}

const FunctionDecl* Environment::FindFunction(std::string_view name) const {
  auto it = functions_.find(name);
  // A function declared here hides the standard one entirely; their overloads are not merged.
  if (it != functions_.end()) return &it->second;
  return FindStandardFunction(name);
}

}  // namespace morvix::service::cel
