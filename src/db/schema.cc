/*
 * Turns the CREATE script into a plan built once per process, and compares databases with that
 * plan. The script is split into statements, and each statement's object name and kind are
 * recorded. One read of sqlite_master gives the objects a database holds; these are matched by
 * name and kind to refuse a foreign file, or counted to decide whether the script must run.
 * Applying the script goes through the same count first, so a database with the full layout gets
 * no DDL at all.
 */
#include "db/schema.h"

#include <unordered_map>

#include "db/migrations.h"

namespace morvix::db {
namespace {

// Includes the carriage return, so a script line ending in CR LF still trims to one that ends with
// ";".
constexpr std::string_view kSpace = " \t\n\r\v\f";

// Returns a view into the argument's own characters, so the result lives only as long as they do.
// For "  a b \n" begin is 2 and end is 4, which gives the three characters "a b".
std::string_view Trim(std::string_view s) {
  size_t begin = s.find_first_not_of(kSpace);
  // Text of nothing but whitespace has no first character to keep. Without this return, substr
  // would be called with npos and throw.
  if (begin == std::string_view::npos) return {};
  size_t end = s.find_last_not_of(kSpace);
  return s.substr(begin, end - begin + 1);
}

// The script cut into statements once, with the names of the tables and
// indexes it creates.
struct SchemaPlan {
  // In script order, which matters when they run: an index can only be created once its table
  // exists.
  std::vector<std::string> statements;
  // Counts the statements whose object was recognised, 31 tables and 50 indexes making 81. The
  // version table is in the name map but not in this count.
  int64_t object_count = 0;
  // Every name the library reads or writes, with the kind of object it must
  // be ("table" or "index"); the version table is the one name the script
  // does not create.
  std::unordered_map<std::string, std::string> kinds;
};

// Both views are borrowed: the kind points at a string literal and the name into the statement it
// was cut from. Both are empty when the statement was not recognised.
struct SchemaObject {
  std::string_view kind;
  std::string_view name;
};

// Recognises a statement by its exact opening text, case and single spaces included, then takes
// the name up to the first blank, newline or "(". "CREATE TABLE IF NOT EXISTS mrvx_notes (" gives
// table and mrvx_notes. The statement must already be trimmed, since leading whitespace would
// defeat the match.
SchemaObject ObjectOf(std::string_view statement) {
  struct Head {
    std::string_view text;
    std::string_view kind;
  };
  // No head is a prefix of another, so the order in which they are tried does not affect the
  // result.
  for (Head head : {Head{"CREATE TABLE IF NOT EXISTS ", "table"},
                    Head{"CREATE INDEX IF NOT EXISTS ", "index"},
                    Head{"CREATE UNIQUE INDEX IF NOT EXISTS ", "index"}}) {
    if (!statement.starts_with(head.text)) continue;
    std::string_view rest = statement.substr(head.text.size());
    // With no delimiter after the name, find_first_of gives npos and substr takes all the rest.
    return {head.kind, rest.substr(0, rest.find_first_of(" \t\n("))};
  }
  return {};
}

// Built on the first call; the language makes the initialisation of a local static run once even
// when threads race for it. The plan is never deleted, so the reference stays valid until the
// process ends, static destructors included.
const SchemaPlan& Plan() {
  static const SchemaPlan* plan = [] {
    auto* p = new SchemaPlan();
    p->statements = SplitSqlStatements(kSchemaSql);
    for (const std::string& statement : p->statements) {
      SchemaObject object = ObjectOf(Trim(statement));
      // A statement that is not recognised stays in the list and is still executed, but it has no
      // part in the completeness count or the kind check.
      if (object.name.empty()) continue;
      ++p->object_count;
      // The map makes its own strings from the borrowed views. A name that occurred twice would be
      // counted twice above but stored once, and the completeness count could then never be
      // reached, so names in the script must be unique.
      p->kinds.emplace(object.name, object.kind);
    }
    // Added after the loop so that its kind is checked like the others while object_count stays at
    // what the script creates.
    p->kinds.emplace(kMigrationsTable, "table");
    return p;
  }();
  return *plan;
}

// Triggers are left out. SQLite's own entries, such as sqlite_sequence and the automatic indexes
// behind UNIQUE constraints, do come back, and match no name in the plan.
constexpr Statement kListSchemaObjects{
    R"sql(SELECT type, name FROM sqlite_master
WHERE type IN ('table', 'index', 'view'))sql"};

}  // namespace

// Appends an empty object for each row and lets the reader fill its two strings in select-list
// order, so the query's columns and these arguments must stay in step.
Result<SchemaObjects> SchemaObjects::Read(Connection& conn) {
  SchemaObjects objects;
  MORVIX_TRY(conn.QueryEach(kListSchemaObjects, [&](RowReader& r) -> Status {
    // The reference holds only until the next emplace_back may move the vector's storage, so it is
    // used for this one row.
    Object& object = objects.objects_.emplace_back();
    return r(object.type, object.name);
  }));
  return objects;
}

// Compares the kind as well as the name, so a view or an index called `name` does not count as a
// table.
bool SchemaObjects::HasTable(std::string_view name) const {
  for (const Object& object : objects_) {
    if (object.type == "table" && object.name == name) return true;
  }
  return false;
}

// Looks up each object found in the database, not each one expected: names outside the plan pass,
// missing objects are not reported, and an empty database succeeds. The first mismatch in listing
// order is the one named in the error.
Status CheckSchemaObjectKinds(const SchemaObjects& objects) {
  const SchemaPlan& plan = Plan();
  for (const SchemaObjects::Object& object : objects.All()) {
    auto it = plan.kinds.find(object.name);
    if (it != plan.kinds.end() && it->second != object.type) {
      return Fail(Errorf("not a document file: {} is a {}, not a {}",
                         object.name, object.type, it->second));
    }
  }
  return {};
}

// Counts the plan's names present in the database and compares the total with object_count. This
// works because SQLite keeps names unique across tables, indexes and views, so no name is counted
// twice. With one index missing the count is 80 against 81 and the answer is false. Only names are
// compared here; columns are not looked at.
bool SchemaIsComplete(const SchemaObjects& objects) {
  const SchemaPlan& plan = Plan();
  int64_t found = 0;
  for (const SchemaObjects::Object& object : objects.All()) {
    // The version table is in the plan's map but not in object_count. If it were counted, a full
    // layout would give 82 instead of 81, and a layout lacking one index would reach 81 and pass
    // as complete. A view is skipped because it cannot stand for a table or index of the layout.
    if (object.type == "view" || object.name == kMigrationsTable) continue;
    found += plan.kinds.contains(object.name) ? 1 : 0;
  }
  return found == plan.object_count;
}

// A failed read counts as incomplete and its error is dropped here; ApplySchemaScript then goes on
// to run the statements, and reports whatever error they meet.
bool SchemaIsComplete(Connection& conn) {
  auto objects = SchemaObjects::Read(conn);
  return objects.has_value() && SchemaIsComplete(*objects);
}

// Collects lines in `current` until one ends a statement. Because only line ends are examined, two
// statements on one line stay together as one entry, and a ";" followed by a comment on the same
// line does not end the statement.
std::vector<std::string> SplitSqlStatements(std::string_view script) {
  std::vector<std::string> statements;
  std::string current;
  auto finish = [&] {
    std::string_view trimmed = Trim(current);
    // The trimmed view points into `current`, so it has to be copied into the list before the
    // buffer is cleared.
    if (!trimmed.empty()) statements.emplace_back(trimmed);
    current.clear();
  };
  size_t start = 0;
  // The bound is inclusive so that the last line is handled like the others; it sets start to size
  // + 1, which ends the loop. For "a;\nb", of size 4, start goes 0, 3, 5. An empty script makes
  // one pass over an empty line and yields nothing.
  while (start <= script.size()) {
    size_t end = script.find('\n', start);
    if (end == std::string_view::npos) end = script.size();
    std::string_view line = script.substr(start, end - start);
    start = end + 1;
    std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.starts_with("--")) continue;
    current.append(line);
    // Restores the newline that the line split removed, so that the last word of one line and the
    // first of the next do not run together.
    current.push_back('\n');
    if (trimmed.ends_with(';')) finish();
  }
  // Keeps a last statement that has no closing ";"; when nothing is left over, the empty check in
  // `finish` adds nothing.
  finish();
  return statements;
}

// With `known` given, the decision rests on that snapshot alone and the database is not read
// again, so it must still describe the database at the time of the call.
Status ApplySchemaScript(Connection& conn, const SchemaObjects* known) {
  // Every statement is IF NOT EXISTS: on a file that already has the whole
  // layout, running them would change nothing.
  if (known != nullptr ? SchemaIsComplete(*known) : SchemaIsComplete(conn)) {
    return {};
  }
  // All the statements run even if a single object is missing; IF NOT EXISTS passes over those
  // already there. Nothing is rolled back here when one fails, so objects made by earlier
  // statements remain unless the caller holds a transaction, and a later run fills in the rest.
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
