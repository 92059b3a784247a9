#include "db/schema.h"

namespace morvix::db {
namespace {

constexpr std::string_view kSpace = " \t\n\r\v\f";

std::string_view Trim(std::string_view s) {
  size_t begin = s.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  size_t end = s.find_last_not_of(kSpace);
  return s.substr(begin, end - begin + 1);
}

}  // namespace

std::vector<std::string> SplitSqlStatements(std::string_view script) {
  std::vector<std::string> statements;
  std::string current;
  auto finish = [&] {
    std::string_view trimmed = Trim(current);
    if (!trimmed.empty()) statements.emplace_back(trimmed);
    current.clear();
  };
  size_t start = 0;
  while (start <= script.size()) {
    size_t end = script.find('\n', start);
    if (end == std::string_view::npos) end = script.size();
    std::string_view line = script.substr(start, end - start);
    start = end + 1;
    std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.starts_with("--")) continue;
    current.append(line);
    current.push_back('\n');
    if (trimmed.ends_with(';')) finish();
  }
  finish();
  return statements;
}

Status ApplySchemaScript(Connection& conn) {
  for (const std::string& statement : SplitSqlStatements(kSchemaSql)) {
    std::string_view trimmed = Trim(statement);
    if (trimmed.empty() || trimmed.starts_with("--")) continue;
    Result<ExecResult> done = conn.ExecSql(trimmed);
    if (!done) {
      return Fail(Error::WithText(
          fmt::format("failed to execute DDL statement: {}\nStatement: {}",
                      done.error().Text(), trimmed),
          done.error()));
    }
  }
  return {};
}

}  // namespace morvix::db
