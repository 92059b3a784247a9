// The checker: resolves identifiers against the environment's variables
// (qualified names and the container included), and checks that every call
// names a declared function with an overload that fits the argument types
// known before evaluation. Unchecked, it only resolves names, leaving what
// cannot be resolved to fail at evaluation.
#ifndef MORVIX_SERVICE_CEL_CHECKER_H_
#define MORVIX_SERVICE_CEL_CHECKER_H_

#include <vector>

#include "service/cel/ast.h"
#include "service/cel/env.h"
#include "service/cel/issues.h"

namespace morvix::service::cel {

// Annotates the tree (types, variable candidates, type literals) and returns
// the issues found; none when `check` is false.
std::vector<Issue> Check(const Environment& env, Expr& root, bool check);

// The static type denoted by a type name ("int", "google.protobuf.Timestamp"),
// as a type value; nothing for other names.
std::optional<Value> TypeValueOfName(std::string_view name);

}  // namespace morvix::service::cel

#endif  // MORVIX_SERVICE_CEL_CHECKER_H_
