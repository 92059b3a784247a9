// Compiling the regular expressions that `matches` tests, with RE2 (which
// runs in time linear in the text) and without logging to standard error.
#ifndef MORVIX_SERVICE_CEL_REGEX_H_
#define MORVIX_SERVICE_CEL_REGEX_H_

#include <re2/re2.h>

#include <memory>
#include <string_view>

#include "common/error.h"

namespace morvix::service::cel {

// Fails with "invalid regular expression: <pattern>: <reason>".
Result<std::shared_ptr<const RE2>> CompilePattern(std::string_view pattern);

}  // namespace morvix::service::cel

#endif  // MORVIX_SERVICE_CEL_REGEX_H_
