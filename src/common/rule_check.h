// Rules the library relies on that a later change could break without any
// test failing for it (no write builds on the labelling snapshot, no second
// read within one extraction run) are checked where they are relied on, in
// the builds the tests run: MORVIX_CHECKS, on wherever the tests are built
// (see CMakeLists.txt). There a broken rule stops the process with a message
// that names it, so every test meets it; other builds leave the checks out
// and pay nothing for them.
#ifndef MORVIX_COMMON_RULE_CHECK_H_
#define MORVIX_COMMON_RULE_CHECK_H_

#include <string_view>

namespace morvix {

#ifdef MORVIX_CHECKS
inline constexpr bool kCheckRules = true;
#else
inline constexpr bool kCheckRules = false;
#endif

// Writes "morvix: rule broken: <rule>" to standard error and aborts.
[[noreturn]] void RuleBroken(std::string_view rule);

}  // namespace morvix

#endif  // MORVIX_COMMON_RULE_CHECK_H_
