#include "legacy/old_schema.h"

#include <fmt/format.h>

#include "legacy/conversion.h"
#include "logging/logger.h"

namespace morvix::legacy {
namespace {

bool TableExists(db::Connection& conn, std::string_view name) {
  auto found = conn.QueryOneSql<int64_t>(
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?",
      name);
  return found.has_value() && *found > 0;
}

bool AnyLegacyTable(db::Connection& conn) {
  for (std::string_view table : kLegacyTables) {
    if (TableExists(conn, table)) return true;
  }
  return false;
}

bool AnyCounterpartRow(db::Connection& conn) {
  for (std::string_view table : kCounterpartTables) {
    // The names are our own constants, never outside input.
    auto has_row = conn.QueryOneSql<int64_t>(
        fmt::format("SELECT EXISTS (SELECT 1 FROM {})", table));
    if (has_row.has_value() && *has_row != 0) return true;
  }
  return false;
}

}  // namespace

bool HasOldSchemaRaw(db::Connection& conn) {
  bool has_legacy = AnyLegacyTable(conn);
  auto current = conn.QueryOneSql<int64_t>(
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name LIKE "
      "'mrvx_%'");
  bool has_current = current.has_value() && *current > 0;
  bool old_schema = has_legacy || !has_current;
  logging::Debug("Old schema detection", "hasLegacyTables", has_legacy,
                 "hasCurrentTables", has_current, "hasOldSchema", old_schema);
  return old_schema;
}

bool NeedsConversion(db::Connection& conn) {
  return AnyLegacyTable(conn) && !AnyCounterpartRow(conn);
}

db::LegacyLayout LegacyLayoutHooks() {
  return db::LegacyLayout{
      .detect = HasOldSchemaRaw,
      .convert = MigrateOldSchema,
  };
}

}  // namespace morvix::legacy
