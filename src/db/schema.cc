#include "db/schema.h"

#include <optional>
#include <unordered_map>

#include "db/migrations.h"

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
  // Every name the library reads or writes, with the kind of object it must
  // be ("table" or "index").
  std::unordered_map<std::string, std::string> kinds;
  std::string used_names_json;
};

struct SchemaObject {
  std::string_view kind;
  std::string_view name;
};

SchemaObject ObjectOf(std::string_view statement) {
  struct Head {
    std::string_view text;
    std::string_view kind;
  };
  for (Head head : {Head{"CREATE TABLE IF NOT EXISTS ", "table"},
                    Head{"CREATE INDEX IF NOT EXISTS ", "index"},
                    Head{"CREATE UNIQUE INDEX IF NOT EXISTS ", "index"}}) {
    if (!statement.starts_with(head.text)) continue;
    std::string_view rest = statement.substr(head.text.size());
    return {head.kind, rest.substr(0, rest.find_first_of(" \t\n("))};
  }
  return {};
}

std::string JsonArray(const std::vector<std::string_view>& names) {
  std::string out = "[";
  for (std::string_view name : names) {
    if (out.size() > 1) out += ",";
    out += "\"" + std::string(name) + "\"";
  }
  return out + "]";
}

const SchemaPlan& Plan() {
  static const SchemaPlan* plan = [] {
    auto* p = new SchemaPlan();
    p->statements = SplitSqlStatements(kSchemaSql);
    std::vector<std::string_view> names;
    for (const std::string& statement : p->statements) {
      SchemaObject object = ObjectOf(Trim(statement));
      if (object.name.empty()) continue;
      names.push_back(object.name);
      p->kinds.emplace(object.name, object.kind);
    }
    p->object_count = static_cast<int64_t>(names.size());
    p->names_json = JsonArray(names);
    names.push_back(kMigrationsTable);
    p->kinds.emplace(kMigrationsTable, "table");
    p->used_names_json = JsonArray(names);
    return p;
  }();
  return *plan;
}

constexpr Statement kCountSchemaObjects{R"sql(-- name: CountSchemaObjects :one
SELECT count(*) FROM sqlite_master
WHERE type IN ('table', 'index')
  AND name IN (SELECT value FROM json_each(?)))sql"};

constexpr Statement kListNamedObjects{R"sql(-- name: ListNamedObjects :many
SELECT name, type FROM sqlite_master
WHERE type IN ('table', 'index', 'view')
  AND name IN (SELECT value FROM json_each(?)))sql"};

}  // namespace

Status CheckSchemaObjectKinds(Connection& conn) {
  const SchemaPlan& plan = Plan();
  std::optional<Error> wrong;
  MORVIX_TRY(conn.QueryEach(
      kListNamedObjects,
      [&](RowReader& r) -> Status {
        std::string name, type;
        MORVIX_TRY(r(name, type));
        auto it = plan.kinds.find(name);
        if (!wrong && it != plan.kinds.end() && it->second != type) {
          wrong = Errorf("not a document file: {} is a {}, not a {}", name,
                         type, it->second);
        }
        return {};
      },
      plan.used_names_json));
  if (wrong) return Fail(*wrong);
  return {};
}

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
