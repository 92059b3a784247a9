/*
 * Builds the table of standard functions once, by running each part's registration, and answers
 * lookups by name with a pointer into it, or null for an unknown name.
 */
#include "service/cel/stdlib_internal.h"

namespace morvix::service::cel {
namespace stdlib {

void Add(Table& table, std::string_view name, FunctionImpl impl, std::string id,
         std::initializer_list<CheckType> params, CheckType result,
         bool receiver_style) {
  auto [it, inserted] = table.try_emplace(std::string(name));
  FunctionDecl& decl = it->second;
  // Only the first registration of a name sets its impl; later ones add just a signature.
  if (inserted) {
    decl.name = std::string(name);
    decl.impl = impl;
  }
  decl.overloads.push_back(
      OverloadSignature{std::move(id), params, result, receiver_style});
}

Value Overflow() { return Value::Error("integer overflow"); }

Value ErrorValue(const Error& err) { return Value::Error(err.Text()); }

}  // namespace stdlib

const FunctionDecl* FindStandardFunction(std::string_view name) {
  // Never freed, so returned pointers stay valid until exit.
  static const stdlib::Table* table = [] {
    auto* t = new stdlib::Table();
    stdlib::AddOperators(*t);
    stdlib::AddStringFunctions(*t);
    stdlib::AddConversions(*t);
    stdlib::AddTimeFunctions(*t);
    return t;
  }();
  auto it = table->find(name);
  return it == table->end() ? nullptr : &it->second;
}

}  // namespace morvix::service::cel
