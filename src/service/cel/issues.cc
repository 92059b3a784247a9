/*
 * Renders issues as text, finding line and column from the byte offset.
 */
#include "service/cel/issues.h"

#include <fmt/format.h>

#include "common/utf8.h"

namespace morvix::service::cel {

std::string FormatIssues(std::string_view source,
                         const std::vector<Issue>& issues) {
  std::string out;
  for (const Issue& issue : issues) {
    // An offset past the end is pulled back to the end of the source.
    size_t offset = std::min(issue.offset, source.size());
    size_t nl =
        offset == 0 ? std::string_view::npos : source.rfind('\n', offset - 1);
    size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
    size_t line = 1;
    for (size_t i = 0; i < line_start; ++i) line += source[i] == '\n';
    size_t line_end = source.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = source.size();
    size_t column = RuneCount(source.substr(line_start, offset - line_start));
    if (!out.empty()) out += '\n';
    out += fmt::format(
        "ERROR: <input>:{}:{}: {}\n | {}\n | {}^", line, column + 1,
        issue.message,
        SanitizeUtf8(source.substr(line_start, line_end - line_start)),
        std::string(column, '.'));
  }
  return out;
}

}  // namespace morvix::service::cel
