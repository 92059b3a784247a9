#include "db/migrations.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "logging/logger.h"

namespace morvix::db {
namespace {

constexpr Statement kCreateMigrationsTable{
    R"sql(CREATE TABLE IF NOT EXISTS mrvx_schema_migrations (
    version INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    description TEXT,
    applied_at TEXT NOT NULL DEFAULT (datetime('now'))
))sql"};

constexpr Statement kListAppliedVersions{
    R"sql(SELECT version FROM mrvx_schema_migrations ORDER BY version)sql"};

// OR IGNORE works against the primary key on version: a second insert of version 1 leaves the
// first row, its applied_at included, as it was. The column list omits applied_at so that its
// default supplies the time.
constexpr Statement kRecordMigration{
    R"sql(INSERT OR IGNORE INTO mrvx_schema_migrations
    (version, name, description)
VALUES (?, ?, ?))sql"};

constexpr Statement kFindTable{
    R"sql(SELECT name FROM sqlite_master
WHERE type = 'table' AND name = ?)sql"};

// The last condition skips rows whose uuid already equals their group_uuid, so running it again
// changes nothing.
constexpr Statement kCopyGroupUuidToUuid{
    R"sql(UPDATE mrvx_data_objects SET uuid = group_uuid
WHERE group_uuid IS NOT NULL AND group_uuid != ''
  AND uuid IS NOT NULL AND uuid != group_uuid)sql"};

// Only rows without a parent are filled in, so existing links survive. Where no row has the wanted
// uuid the subquery yields NULL and parent_id stays NULL.
constexpr Statement kSetParentIDFromGroupUuid{
    R"sql(UPDATE mrvx_data_objects SET parent_id = (
    SELECT p.id FROM mrvx_data_objects p
    WHERE p.uuid = mrvx_data_objects.parent_group_uuid)
WHERE parent_group_uuid IS NOT NULL AND parent_group_uuid != ''
  AND parent_id IS NULL)sql"};

constexpr Statement kCreateDataObjectParentIndex{
    R"sql(CREATE INDEX IF NOT EXISTS idx_data_objects_parent_id
ON mrvx_data_objects(parent_id))sql"};

// The names of a table's columns, in its order.
using ColumnNames = std::vector<std::string>;

}  // namespace

// What a step does besides adding its column.
struct StepExtras {
  // Logs each stage ("Migration <version>: ..."), not only a change or a
  // failure.
  bool traced = false;
  // Told the columns the table had before the step.
  void (*found)(const ColumnNames& columns) = nullptr;
  // Runs once the column has been added; logs its own failures, which never
  // fail the step.
  void (*added)(Executor& exec, const ColumnNames& columns) = nullptr;
};

namespace {

// Compares with exact case, while SQLite ignores case in column names. A table with `Parent_ID`
// therefore gets as far as the ALTER TABLE, where IsDuplicateColumn catches it.
bool Has(const ColumnNames& columns, std::string_view name) {
  return std::ranges::find(columns, name) != columns.end();
}

// The message prefix is fixed text, not built from the step, so this callback suits version 1
// alone.
void ReportGroupColumns(const ColumnNames& columns) {
  logging::Info("Migration 1: Column check results", "hasParentID",
                Has(columns, "parent_id"), "hasParentGroupUUID",
                Has(columns, "parent_group_uuid"), "hasGroupUUID",
                Has(columns, "group_uuid"));
}

// Files of the layout before parent_id linked data objects through group
// uuids: the links become parent ids.
void CarryGroupLinksOver(Executor& exec, const ColumnNames& columns) {
  // Both columns must exist, since the two updates name them and would not prepare without them.
  // The uuid copy has to come first because parents are looked up by uuid: with parent row 7 (uuid
  // 'a', group_uuid 'g') and a child whose parent_group_uuid is 'g', the child finds row 7 only
  // after its uuid has become 'g'.
  if (Has(columns, "group_uuid") && Has(columns, "parent_group_uuid")) {
    Status uuids = exec.Exec(kCopyGroupUuidToUuid.sql);
    if (!uuids) {
      logging::Warn("Failed to migrate group_uuid to uuid", "error",
                    uuids.error());
    }
    // Runs even if the copy failed; parents whose uuid already matches can still be linked.
    Status parents = exec.Exec(kSetParentIDFromGroupUuid.sql);
    if (!parents) {
      logging::Warn("Failed to migrate parent_group_uuid to parent_id", "error",
                    parents.error());
    } else {
      logging::Info("Migrated parent_group_uuid to parent_id");
    }
  }
  // Outside the condition, so tables that never had the group columns get the index too.
  Status index = exec.Exec(kCreateDataObjectParentIndex.sql);
  if (!index) {
    logging::Warn("Failed to create parent_id index", "error", index.error());
  }
}

// The registry keeps a pointer to this object, so it needs static storage.
constexpr StepExtras kParentIdExtras{
    .traced = true, .found = ReportGroupColumns, .added = CarryGroupLinksOver};

// Each step adds one column; a file keeps the rows (version, name,
// description) of the steps it has had, so those never change. A new column
// of an existing table takes one row here with the next version, and the
// same row in the tests' table of expected steps.
constexpr Migration kRegistry[] = {
    {.version = 1,
     .name = "add_parent_id_to_data_objects",
     .description = "Add parent_id column to mrvx_data_objects for "
                    "parent-child relationships",
     .table = "mrvx_data_objects",
     .column = "parent_id",
     .definition = "INTEGER",
     .extras = &kParentIdExtras},
    {.version = 2,
     .name = "add_virtual_to_content_nodes",
     .description =
         "Add virtual column to mrvx_content_nodes for virtual node support",
     .table = "mrvx_content_nodes",
     .column = "virtual",
     .definition = "INTEGER DEFAULT 0"},
};

// A traced step's own records, "Migration <version>: <what>".
class StepTrace {
 public:
  // Keeps a reference to the step, which must outlive the trace.
  StepTrace(const Migration& step, bool on) : step_(step), on_(on) {}

  // Lets a caller avoid formatting a message that Info would then drop.
  bool on() const { return on_; }

  template <typename... Args>
  void Info(std::string_view what, const Args&... args) const {
    // Both tests come before Message, so a silent step formats nothing here.
    if (on_ && logging::Enabled(logging::Level::kInfo)) {
      logging::Info(Message(what), args...);
    }
  }
  template <typename... Args>
  void Debug(std::string_view what, const Args&... args) const {
    if (on_ && logging::Enabled(logging::Level::kDebug)) {
      logging::Debug(Message(what), args...);
    }
  }

 private:
  std::string Message(std::string_view what) const {
    return fmt::format("Migration {}: {}", step_.version, what);
  }

  const Migration& step_;
  bool on_;
};

// Returns null both for a missing column and for a value that is not text. The pointer refers into
// `row` and lasts no longer than that entry.
const std::string* TextOf(const ValueRow& row, const std::string& column) {
  auto it = row.find(column);
  if (it == row.end()) return nullptr;
  return std::get_if<std::string>(&it->second);
}

// An ALTER TABLE that fails because the column is there already.
bool IsDuplicateColumn(const Error& err) {
  // SQLite reports this case under its general error code, so the message text is what tells it
  // apart; an executor must pass that text on.
  return err.Text().find("duplicate column") != std::string::npos;
}

template <typename T>
Result<T> ReadValue(RowReader& r) {
  T value{};
  MORVIX_TRY(r.Read(value));
  return value;
}

// Integers pass as they are and doubles are cut toward zero, so 2.9 gives 2. The bounds are -2^63
// inclusive and 2^63 exclusive, which keeps the cast defined; NaN fails both comparisons. Text,
// blobs and null give no version.
std::optional<Version> VersionOf(const Value& value) {
  if (const auto* i = std::get_if<int64_t>(&value)) return *i;
  if (const auto* d = std::get_if<double>(&value)) {
    double whole = std::trunc(*d);
    if (whole >= -9.2233720368547758e18 && whole < 9.2233720368547758e18) {
      return static_cast<Version>(whole);
    }
  }
  return std::nullopt;
}

// Binds in span order, so arguments must follow the order of the placeholders. The first failing
// bind ends the loop.
Status BindValues(Binder binder, std::span<const Value> args) {
  for (const Value& arg : args) {
    MORVIX_TRY(std::visit(
        [&](const auto& v) -> Status {
          using T = std::decay_t<decltype(v)>;
          // std::monostate is the null alternative of Value and is bound as SQL NULL.
          if constexpr (std::is_same_v<T, std::monostate>) {
            return binder.Bind(std::nullopt);
          } else {
            return binder.Bind(v);
          }
        },
        arg));
  }
  return {};
}

}  // namespace

Status NativeExecutor::Exec(std::string_view sql, std::span<const Value> args) {
  // Declared before the statement, so it is destroyed after it and the lock covers the statement's
  // whole life.
  auto lock = conn_.Lock();
  PreparedStatement ps = MORVIX_TRY(conn_.PrepareSql(sql));
  MORVIX_TRY(BindValues(ps.Params(), args));
  // Rows are discarded, but stepping must go on to the end for the statement to complete.
  while (MORVIX_TRY(ps.Step())) {
  }
  return {};
}

Result<std::vector<ValueRow>> NativeExecutor::Query(
    std::string_view sql, std::span<const Value> args) {
  auto lock = conn_.Lock();
  PreparedStatement ps = MORVIX_TRY(conn_.PrepareSql(sql));
  MORVIX_TRY(BindValues(ps.Params(), args));
  RowReader header = ps.Row();
  const int count = header.ColumnCount();
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    std::string_view name = header.ColumnName(i);
    // sqlite3_column_name gives null when memory runs out; an empty name is treated as that case
    // and ends the query before any row is read.
    if (name.empty()) return Fail(Error("sql: out of memory"));
    names.emplace_back(name);
  }
  std::vector<ValueRow> rows;
  while (MORVIX_TRY(ps.Step())) {
    ValueRow& row = rows.emplace_back();
    RowReader r = ps.Row();
    for (int i = 0; i < count; ++i) {
      Value value;
      r.Seek(i);
      // Reads each value as the kind it is stored in, so SQLite converts nothing. For kNull,
      // `value` simply keeps its initial std::monostate.
      switch (r.ColumnKind(i)) {
        case RowReader::Kind::kInteger:
          value = MORVIX_TRY(ReadValue<int64_t>(r));
          break;
        case RowReader::Kind::kFloat:
          value = MORVIX_TRY(ReadValue<double>(r));
          break;
        case RowReader::Kind::kText:
          value = MORVIX_TRY(ReadValue<std::string>(r));
          break;
        case RowReader::Kind::kBlob:
          value = MORVIX_TRY(ReadValue<Bytes>(r));
          break;
        case RowReader::Kind::kNull:
          break;
      }
      // Rows are keyed by name, so of two columns with the same name the later one wins: `SELECT 1
      // AS a, 2 AS a` yields a single entry, 2.
      row[names[i]] = std::move(value);
    }
  }
  return rows;
}

std::span<const Migration> Migrations() { return kRegistry; }

// An OK status makes ApplyMigrations record the step. The `found` callback runs before the column
// test, so it is told the columns even when nothing needs adding.
Status ApplyMigration(Executor& exec, const Migration& step) {
  static constexpr StepExtras kNone;
  const StepExtras& extras = step.extras != nullptr ? *step.extras : kNone;
  const StepTrace trace(step, extras.traced);
  if (trace.on()) trace.Info(fmt::format("Checking {} table", step.table));
  const Value table[] = {std::string(step.table)};
  auto tables = exec.Query(kFindTable.sql, table);
  if (!tables) {
    trace.Info("Error querying for table", "error", tables.error());
    return {};
  }
  if (tables->empty()) {
    trace.Info("Table doesn't exist, schema DDL will create it");
    return {};
  }
  trace.Info("Table exists, checking columns");
  auto rows = exec.Query(fmt::format("PRAGMA table_info({})", step.table));
  if (!rows) {
    trace.Info("Error querying table info", "error", rows.error());
    return {};
  }
  trace.Info("Got column info", "columnCount",
             static_cast<int64_t>(rows->size()));
  ColumnNames columns;
  for (const ValueRow& row : *rows) {
    const std::string* name = TextOf(row, "name");
    if (name == nullptr) continue;
    trace.Debug("Found column", "name", *name);
    columns.push_back(*name);
  }
  if (extras.found != nullptr) extras.found(columns);
  if (Has(columns, step.column)) {
    if (trace.on()) {
      trace.Info(fmt::format("{} already exists, skipping", step.column));
    }
    return {};
  }
  // Version 2 becomes `ALTER TABLE mrvx_content_nodes ADD COLUMN virtual INTEGER DEFAULT 0`, after
  // which existing rows read 0 in that column.
  Status added =
      exec.Exec(fmt::format("ALTER TABLE {} ADD COLUMN {} {}", step.table,
                            step.column, step.definition));
  if (!added) {
    if (IsDuplicateColumn(added.error())) return {};
    // Recording the step now would leave the file without the column for
    // good; failing lets the next opening try again.
    const std::string what = fmt::format("add {} column", step.column);
    logging::Warn("Failed to " + what, "error", added.error());
    return Fail(Wrap("failed to " + what, added.error()));
  }
  if (logging::Enabled(logging::Level::kInfo)) {
    logging::Info(
        fmt::format("Added {} column to {} table", step.column, step.table));
  }
  // Must follow the ALTER TABLE, because the callback writes and indexes the new column. `columns`
  // still lists the table as it was before.
  if (extras.added != nullptr) extras.added(exec, columns);
  return {};
}

Result<std::set<Version>> GetAppliedVersions(Executor& exec,
                                             bool table_exists) {
  // Passing false for an existing table costs one statement with no effect; passing true for a
  // missing one makes the SELECT below fail.
  if (!table_exists) {
    MORVIX_TRY_WRAP(exec.Exec(kCreateMigrationsTable.sql),
                    "failed to create migrations table");
  }
  auto rows = MORVIX_TRY_WRAP(exec.Query(kListAppliedVersions.sql),
                              "failed to query applied migrations");
  std::set<Version> versions;
  for (const ValueRow& row : rows) {
    auto it = row.find("version");
    if (it == row.end()) continue;
    if (auto v = VersionOf(it->second)) versions.insert(*v);
  }
  return versions;
}

Status RecordMigration(Executor& exec, Version version, std::string_view name,
                       std::string_view description) {
  // The order matches the column list of kRecordMigration. Value holds std::string, so the views
  // are copied.
  const Value args[] = {version, std::string(name), std::string(description)};
  return exec.Exec(kRecordMigration.sql, args);
}

Status ApplyMigrations(Executor& exec, bool table_exists) {
  const std::span<const Migration> registry = Migrations();
  const auto total = static_cast<int64_t>(registry.size());
  logging::Info("ApplyMigrations called", "totalMigrations", total);
  auto applied_versions = GetAppliedVersions(exec, table_exists);
  if (!applied_versions) {
    logging::Error("Failed to get applied versions", "error",
                   applied_versions.error());
    return Fail(
        Wrap("failed to get applied versions", applied_versions.error()));
  }
  if (logging::Enabled(logging::Level::kInfo)) {
    const nlohmann::json listed = *applied_versions;
    logging::Info("Got applied versions", "count",
                  static_cast<int64_t>(applied_versions->size()), "versions",
                  listed);
  }
  int64_t applied = 0;
  for (const Migration& m : registry) {
    // Tests each version by itself, not against the highest recorded one: a file that records only
    // version 2 still gets step 1.
    if (applied_versions->contains(m.version)) {
      logging::Debug("Migration already applied, skipping", "version",
                     m.version, "name", m.name);
      continue;
    }
    logging::Info("Applying migration", "version", m.version, "name", m.name);
    MORVIX_TRY_WRAP(
        ApplyMigration(exec, m),
        fmt::format("failed to apply migration {} ({})", m.version, m.name));
    // If this insert fails the new column stays. The next run finds it present, changes nothing
    // and records the step then.
    MORVIX_TRY_WRAP(RecordMigration(exec, m.version, m.name, m.description),
                    fmt::format("failed to record migration {}", m.version));
    logging::Info("Applied migration", "version", m.version, "name", m.name);
    // Counts recorded steps, including those that found nothing to change.
    ++applied;
  }
  if (applied > 0) {
    logging::Info("Migrations complete", "applied", applied, "total", total);
  }
  return {};
}

}  // namespace morvix::db
