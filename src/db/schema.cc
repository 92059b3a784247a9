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

// The script cut into statements once, with the names of the tables and
// indexes it creates.
struct SchemaPlan {
  std::vector<std::string> statements;
  std::string names_json;  // a JSON array of the object names
  int64_t object_count = 0;
};

std::string_view ObjectName(std::string_view statement) {
  for (std::string_view head :
       {"CREATE TABLE IF NOT EXISTS ", "CREATE INDEX IF NOT EXISTS ",
        "CREATE UNIQUE INDEX IF NOT EXISTS "}) {
    if (!statement.starts_with(head)) continue;
    std::string_view rest = statement.substr(head.size());
    return rest.substr(0, rest.find_first_of(" \t\n("));
  }
  return {};
}

const SchemaPlan& Plan() {
  static const SchemaPlan* plan = [] {
    auto* p = new SchemaPlan();
    p->statements = SplitSqlStatements(kSchemaSql);
    p->names_json = "[";
    for (const std::string& statement : p->statements) {
      std::string_view name = ObjectName(Trim(statement));
      if (name.empty()) continue;
      if (p->object_count++ > 0) p->names_json += ",";
      p->names_json += "\"" + std::string(name) + "\"";
    }
    p->names_json += "]";
    return p;
  }();
  return *plan;
}

inline constexpr Statement kCountSchemaObjects{
    "SELECT count(*) FROM sqlite_master WHERE type IN ('table', 'index') "
    "AND name IN (SELECT value FROM json_each(?))"};

}  // namespace

bool SchemaIsComplete(Connection& conn) {
  const SchemaPlan& plan = Plan();
  auto count = conn.QueryOne<int64_t>(kCountSchemaObjects, plan.names_json);
  return count.has_value() && *count == plan.object_count;
}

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
  // Every statement is IF NOT EXISTS: on a file that already has the whole
  // layout, running them would change nothing.
  if (SchemaIsComplete(conn)) return {};
  for (const std::string& statement : Plan().statements) {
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
