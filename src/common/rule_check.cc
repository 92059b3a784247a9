/*
 * Names the broken rule on standard error, flushes the message and aborts the process.
 */
#include "common/rule_check.h"

#include <cstdio>
#include <cstdlib>

namespace morvix {

void RuleBroken(std::string_view rule) {
  std::fprintf(stderr, "morvix: rule broken: %.*s\n",
               static_cast<int>(rule.size()), rule.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace morvix
