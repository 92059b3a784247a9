/*
 * Turns a pattern into a shared immutable RE2; the constructor reports bad syntax only through
 * ok(), so that is checked before sharing.
 */
#include "service/cel/regex.h"

namespace morvix::service::cel {

Result<std::shared_ptr<const RE2>> CompilePattern(std::string_view pattern) {
  RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_shared<const RE2>(pattern, options);
  if (!re->ok()) {
    return Fail("invalid regular expression: " + std::string(pattern) + ": " +
                re->error());
  }
  return re;
}

}  // namespace morvix::service::cel
