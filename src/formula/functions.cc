/*
 * Keeps the table of built-in formula functions, serves lookups by name from a hash map, and
 * compiles regular expressions through a shared cache. One table feeds both the list of names and
 * the registration, so the two cannot drift apart. A registry is filled first and read afterwards,
 * since the pointers it hands out lead into its own map.
 */
#include "formula/functions.h"

#include <algorithm>
#include <any>
#include <atomic>

#include "cache/cache_service.h"
#include "formula/builtins.h"

namespace morvix::formula {
namespace {

struct Builtin {
  std::string_view name;
  Result<Value> (*fn)(const EvaluationContext&, const std::vector<Value>&);
};

// Built on first use and never destroyed, so it stays usable while other static objects are torn
// down.
const std::vector<Builtin>& Builtins() {
  static const auto* table = new std::vector<Builtin>{
      {"sum", builtins::Sum},
      {"average", builtins::Average},
      {"min", builtins::Min},
      {"max", builtins::Max},
      {"abs", builtins::Abs},
      {"ceil", builtins::Ceil},
      {"floor", builtins::Floor},
      {"round", builtins::Round},
      {"stdDeviation", builtins::StdDeviation},
      {"decimalPlaces", builtins::DecimalPlaces},
      {"concat", builtins::Concat},
      {"substring", builtins::Substring},
      {"lowercase", builtins::Lowercase},
      {"uppercase", builtins::Uppercase},
      {"trim", builtins::Trim},
      {"replace", builtins::Replace},
      {"split", builtins::Split},
      {"strlen", builtins::Strlen},
      {"length", builtins::Length},
      {"len", builtins::Length},
      {"if", builtins::If},
      {"ifNull", builtins::IfNull},
      {"sumifs", builtins::SumIfs},
      {"countifs", builtins::CountIfs},
      {"isNull", builtins::IsNull},
      {"isBlank", builtins::IsBlank},
      {"contains", builtins::Contains},
      {"startswith", builtins::StartsWith},
      {"endswith", builtins::EndsWith},
      {"dateMath", builtins::DateMath},
      {"isdate", builtins::IsDate},
      {"isbeforedate", builtins::IsBeforeDate},
      {"isafterdate", builtins::IsAfterDate},
      {"daysBetween", builtins::DaysBetween},
      {"weeksBetween", builtins::WeeksBetween},
      {"monthsBetween", builtins::MonthsBetween},
      {"validateDate", builtins::ValidateDate},
      {"formatdate", builtins::FormatDate},
      {"regex", builtins::Regex},
      {"confidence", builtins::Confidence},
      {"count", builtins::Count},
  };
  return *table;
}

}  // namespace

const Function* StandardFunctionRegistry::GetFunction(
    std::string_view name) const {
  // A name without capitals is already its own key and is looked up without building a string;
  // only a spelling such as SUM pays for FunctionKey.
  const bool lower = std::none_of(name.begin(), name.end(),
                                  [](char c) { return c >= 'A' && c <= 'Z'; });
  auto it = lower ? functions_.find(name) : functions_.find(FunctionKey(name));
  return it == functions_.end() ? nullptr : &it->second;
}

void StandardFunctionRegistry::RegisterFunction(std::string_view name,
                                                Function fn) {
  functions_[FunctionKey(name)] = std::move(fn);
}

const std::vector<std::string_view>& BuiltinFunctionNames() {
  static const auto* names = [] {
    auto* v = new std::vector<std::string_view>();
    for (const Builtin& b : Builtins()) v->push_back(b.name);
    return v;
  }();
  return *names;
}

// StandardFunctionRegistry replaces an entry of the same key, so a function meant to override a
// built-in has to be registered after this call.
void RegisterBuiltinFunctions(FunctionRegistry& registry) {
  for (const Builtin& b : Builtins()) registry.RegisterFunction(b.name, b.fn);
}

Result<std::shared_ptr<const RE2>> GetCompiledPattern(
    std::string_view pattern) {
  static std::atomic<cache::CacheService*> service{nullptr};
  cache::CacheService* s = service.load(std::memory_order_acquire);
  if (s == nullptr) {
    s = &cache::GetGlobalCacheService();
    service.store(s, std::memory_order_release);
  }
  if (std::optional<std::any> hit = s->Get(kRegexFormulaCache, pattern)) {
    // The pointer form of any_cast gives null instead of throwing when the entry holds another
    // type, so such an entry counts as a miss.
    if (const auto* re = std::any_cast<std::shared_ptr<const RE2>>(&*hit);
        re != nullptr && *re) {
      return *re;
    }
  }
  RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_shared<const RE2>(pattern, options);
  if (!re->ok()) {
    return Fail(Errorf("error parsing regexp: {}", re->error()));
  }
  // The stored type must stay exactly the one named in the any_cast above, or no lookup would hit.
  // Threads that miss the same pattern together each compile and store it.
  s->Set(kRegexFormulaCache, pattern, std::any(re));
  return re;
}

}  // namespace morvix::formula
