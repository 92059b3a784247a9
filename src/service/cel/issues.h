// Problems found in an expression text while parsing or checking, and their
// text form with line, column and a caret under the place.
#ifndef MORVIX_SERVICE_CEL_ISSUES_H_
#define MORVIX_SERVICE_CEL_ISSUES_H_

#include <string>
#include <string_view>
#include <vector>

namespace morvix::service::cel {

struct Issue {
  size_t offset = 0;  // byte offset in the source
  std::string message;
};

// One block per issue, joined by line breaks:
// "ERROR: <input>:1:5: undeclared reference to 'x' (in container '')\n"
// " | a + x\n"
// " | ....^"
// Lines count from 1, columns from 1 in code points.
std::string FormatIssues(std::string_view source,
                         const std::vector<Issue>& issues);

}  // namespace morvix::service::cel

#endif  // MORVIX_SERVICE_CEL_ISSUES_H_
