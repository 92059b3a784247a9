// The parts of the standard library, each registering its functions into
// the one table that FindStandardFunction reads.
#ifndef MORVIX_SERVICE_CEL_STDLIB_INTERNAL_H_
#define MORVIX_SERVICE_CEL_STDLIB_INTERNAL_H_

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

#include "service/cel/env.h"

namespace morvix::service::cel::stdlib {

using Table = std::map<std::string, FunctionDecl, std::less<>>;

// Adds an overload to the function `name`, creating it with `impl`.
void Add(Table& table, std::string_view name, FunctionImpl impl, std::string id,
         std::initializer_list<CheckType> params, CheckType result,
         bool receiver_style = false);

void AddOperators(Table& table);
void AddStringFunctions(Table& table);
void AddConversions(Table& table);
void AddTimeFunctions(Table& table);

// Shared helpers of the parts.
Value Overflow();
// The error of a failed conversion or range check, as a value.
Value ErrorValue(const Error& err);

}  // namespace morvix::service::cel::stdlib

#endif  // MORVIX_SERVICE_CEL_STDLIB_INTERNAL_H_
