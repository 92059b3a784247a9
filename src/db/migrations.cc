#include "db/migrations.h"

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

constexpr Statement kRecordMigration{
    R"sql(INSERT OR IGNORE INTO mrvx_schema_migrations
    (version, name, description)
VALUES (?, ?, ?))sql"};

constexpr Statement kFindTable{
    R"sql(SELECT name FROM sqlite_master
WHERE type = 'table' AND name = ?)sql"};

constexpr Statement kDataObjectColumns{
    R"sql(PRAGMA table_info(mrvx_data_objects))sql"};

constexpr Statement kAddDataObjectParentID{
    R"sql(ALTER TABLE mrvx_data_objects ADD COLUMN parent_id INTEGER)sql"};

constexpr Statement kCopyGroupUuidToUuid{
    R"sql(UPDATE mrvx_data_objects SET uuid = group_uuid
WHERE group_uuid IS NOT NULL AND group_uuid != ''
  AND uuid IS NOT NULL AND uuid != group_uuid)sql"};

constexpr Statement kSetParentIDFromGroupUuid{
    R"sql(UPDATE mrvx_data_objects SET parent_id = (
    SELECT p.id FROM mrvx_data_objects p
    WHERE p.uuid = mrvx_data_objects.parent_group_uuid)
WHERE parent_group_uuid IS NOT NULL AND parent_group_uuid != ''
  AND parent_id IS NULL)sql"};

constexpr Statement kCreateDataObjectParentIndex{
    R"sql(CREATE INDEX IF NOT EXISTS idx_data_objects_parent_id
ON mrvx_data_objects(parent_id))sql"};

constexpr Statement kContentNodeColumns{
    R"sql(PRAGMA table_info(mrvx_content_nodes))sql"};

constexpr Statement kAddContentNodeVirtual{
    R"sql(ALTER TABLE mrvx_content_nodes
ADD COLUMN virtual INTEGER DEFAULT 0)sql"};

bool TableExists(Executor& exec, std::string_view name, Status* failure) {
  const Value args[] = {std::string(name)};
  auto rows = exec.Query(kFindTable.sql, args);
  if (!rows) {
    if (failure != nullptr) *failure = Fail(rows.error());
    return false;
  }
  return !rows->empty();
}

const std::string* TextOf(const ValueRow& row, const std::string& column) {
  auto it = row.find(column);
  if (it == row.end()) return nullptr;
  return std::get_if<std::string>(&it->second);
}

// An ALTER TABLE that fails because the column is there already.
bool IsDuplicateColumn(const Error& err) {
  return err.Text().find("duplicate column") != std::string::npos;
}

Status AddParentIdToDataObjects(Executor& exec) {
  logging::Info("Migration 1: Checking mrvx_data_objects table");
  Status query_failure;
  if (!TableExists(exec, "mrvx_data_objects", &query_failure)) {
    if (!query_failure) {
      logging::Info("Migration 1: Error querying for table", "error",
                    query_failure.error());
    } else {
      logging::Info(
          "Migration 1: Table doesn't exist, schema DDL will create it");
    }
    return {};
  }
  logging::Info("Migration 1: Table exists, checking columns");
  auto columns = exec.Query(kDataObjectColumns.sql);
  if (!columns) {
    logging::Info("Migration 1: Error querying table info", "error",
                  columns.error());
    return {};
  }
  logging::Info("Migration 1: Got column info", "columnCount",
                static_cast<int64_t>(columns->size()));
  bool has_parent_id = false;
  bool has_parent_group_uuid = false;
  bool has_group_uuid = false;
  for (const ValueRow& row : *columns) {
    const std::string* name = TextOf(row, "name");
    if (name == nullptr) continue;
    logging::Debug("Migration 1: Found column", "name", *name);
    has_parent_id |= *name == "parent_id";
    has_parent_group_uuid |= *name == "parent_group_uuid";
    has_group_uuid |= *name == "group_uuid";
  }
  logging::Info("Migration 1: Column check results", "hasParentID",
                has_parent_id, "hasParentGroupUUID", has_parent_group_uuid,
                "hasGroupUUID", has_group_uuid);
  if (has_parent_id) {
    logging::Info("Migration 1: parent_id already exists, skipping");
    return {};
  }
  Status added = exec.Exec(kAddDataObjectParentID.sql);
  if (!added) {
    if (IsDuplicateColumn(added.error())) return {};
    // Recording the step now would leave the file without the column for
    // good; failing lets the next opening try again.
    logging::Warn("Failed to add parent_id column", "error", added.error());
    return Fail(Wrap("failed to add parent_id column", added.error()));
  }
  logging::Info("Added parent_id column to mrvx_data_objects table");

  if (has_group_uuid && has_parent_group_uuid) {
    Status uuids = exec.Exec(kCopyGroupUuidToUuid.sql);
    if (!uuids) {
      logging::Warn("Failed to migrate group_uuid to uuid", "error",
                    uuids.error());
    }
    Status parents = exec.Exec(kSetParentIDFromGroupUuid.sql);
    if (!parents) {
      logging::Warn("Failed to migrate parent_group_uuid to parent_id", "error",
                    parents.error());
    } else {
      logging::Info("Migrated parent_group_uuid to parent_id");
    }
  }
  Status index = exec.Exec(kCreateDataObjectParentIndex.sql);
  if (!index) {
    logging::Warn("Failed to create parent_id index", "error", index.error());
  }
  return {};
}

Status AddVirtualToContentNodes(Executor& exec) {
  if (!TableExists(exec, "mrvx_content_nodes", nullptr)) return {};
  auto columns = exec.Query(kContentNodeColumns.sql);
  if (!columns) return {};
  for (const ValueRow& row : *columns) {
    const std::string* name = TextOf(row, "name");
    if (name != nullptr && *name == "virtual") return {};
  }
  Status added = exec.Exec(kAddContentNodeVirtual.sql);
  if (!added) {
    if (IsDuplicateColumn(added.error())) return {};
    logging::Warn("Failed to add virtual column", "error", added.error());
    return Fail(Wrap("failed to add virtual column", added.error()));
  }
  logging::Info("Added virtual column to mrvx_content_nodes table");
  return {};
}

template <typename T>
Result<T> ReadValue(RowReader& r) {
  T value{};
  MORVIX_TRY(r.Read(value));
  return value;
}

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

Status BindValues(Binder binder, std::span<const Value> args) {
  for (const Value& arg : args) {
    MORVIX_TRY(std::visit(
        [&](const auto& v) -> Status {
          using T = std::decay_t<decltype(v)>;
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
  auto lock = conn_.Lock();
  PreparedStatement ps = MORVIX_TRY(conn_.PrepareSql(sql));
  MORVIX_TRY(BindValues(ps.Params(), args));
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
      row[names[i]] = std::move(value);
    }
  }
  return rows;
}

const std::vector<Migration>& Migrations() {
  static const std::vector<Migration> registry = {
      {1, "add_parent_id_to_data_objects",
       "Add parent_id column to mrvx_data_objects for parent-child "
       "relationships",
       AddParentIdToDataObjects},
      {2, "add_virtual_to_content_nodes",
       "Add virtual column to mrvx_content_nodes for virtual node support",
       AddVirtualToContentNodes},
  };
  return registry;
}

Result<std::set<Version>> GetAppliedVersions(Executor& exec,
                                             bool table_exists) {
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
  const Value args[] = {version, std::string(name), std::string(description)};
  return exec.Exec(kRecordMigration.sql, args);
}

Status ApplyMigrations(Executor& exec, bool table_exists) {
  const std::vector<Migration>& registry = Migrations();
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
    if (applied_versions->contains(m.version)) {
      logging::Debug("Migration already applied, skipping", "version",
                     m.version, "name", m.name);
      continue;
    }
    logging::Info("Applying migration", "version", m.version, "name", m.name);
    MORVIX_TRY_WRAP(
        m.apply(exec),
        fmt::format("failed to apply migration {} ({})", m.version, m.name));
    MORVIX_TRY_WRAP(RecordMigration(exec, m.version, m.name, m.description),
                    fmt::format("failed to record migration {}", m.version));
    logging::Info("Applied migration", "version", m.version, "name", m.name);
    ++applied;
  }
  if (applied > 0) {
    logging::Info("Migrations complete", "applied", applied, "total", total);
  }
  return {};
}

}  // namespace morvix::db
