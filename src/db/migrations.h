// The schema-version registry: numbered steps that bring document files of
// earlier builds up to the current layout, recorded in mrvx_schema_migrations.
#ifndef MORVIX_DB_MIGRATIONS_H_
#define MORVIX_DB_MIGRATIONS_H_

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/error.h"
#include "db/connection.h"

namespace morvix::db {

// A column value of its own stored kind.
using Value = std::variant<std::monostate, int64_t, double, std::string, Bytes>;
// One result row: column name to value.
using ValueRow = std::map<std::string, Value>;

// What the registry needs of a database.
class Executor {
 public:
  virtual ~Executor() = default;
  // Runs one statement with positional arguments.
  virtual Status Exec(std::string_view sql, std::span<const Value> args) = 0;
  Status Exec(std::string_view sql) { return Exec(sql, {}); }
  // Runs one query with positional arguments and reads every row.
  virtual Result<std::vector<ValueRow>> Query(std::string_view sql,
                                              std::span<const Value> args) = 0;
  Result<std::vector<ValueRow>> Query(std::string_view sql) {
    return Query(sql, {});
  }
};

// The Executor over an open connection; errors pass through unchanged.
class NativeExecutor final : public Executor {
 public:
  explicit NativeExecutor(Connection& conn) : conn_(conn) {}
  using Executor::Exec;
  using Executor::Query;
  Status Exec(std::string_view sql, std::span<const Value> args) override;
  Result<std::vector<ValueRow>> Query(std::string_view sql,
                                      std::span<const Value> args) override;

 private:
  Connection& conn_;
};

// The table the registry records its steps in.
inline constexpr std::string_view kMigrationsTable = "mrvx_schema_migrations";

using Version = int64_t;

// What a step does besides adding its column (see migrations.cc).
struct StepExtras;

// One step of the registry: it adds one column to one table of files written
// before the table had it. A file without the table (the schema script then
// creates it with the column), or whose table has the column, is left as it
// is, and the step is recorded all the same.
struct Migration {
  Version version;
  std::string_view name;
  std::string_view description;
  std::string_view table;
  std::string_view column;
  // The column's type and constraints, as ADD COLUMN takes them after its
  // name; SQLite appends "<column> <definition>" to the table's stored CREATE
  // text.
  std::string_view definition;
  const StepExtras* extras = nullptr;
};

// The registry, in ascending version order.
std::span<const Migration> Migrations();

// Runs one step. Failing to look at the table skips the step; an ALTER TABLE
// that fails for any reason but "duplicate column" fails it, so that it is
// not recorded and a later opening tries again.
Status ApplyMigration(Executor& exec, const Migration& step);

// Runs every step not yet recorded, in order, recording each after it
// succeeds. A failing step stops the run and is not recorded.
// `table_exists` tells that mrvx_schema_migrations is known to be there.
Status ApplyMigrations(Executor& exec, bool table_exists = false);
// The recorded versions; creates mrvx_schema_migrations when missing (unless
// `table_exists` tells it is there).
Result<std::set<Version>> GetAppliedVersions(Executor& exec,
                                             bool table_exists = false);
// Records a step; a version already recorded keeps its row.
Status RecordMigration(Executor& exec, Version version, std::string_view name,
                       std::string_view description);

}  // namespace morvix::db

#endif  // MORVIX_DB_MIGRATIONS_H_
