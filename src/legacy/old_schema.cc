#include "legacy/old_schema.h"

#include <fmt/format.h>

#include <algorithm>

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

// A name that LIKE 'mrvx_%' matches: "mrvx" in any case, then at least one
// character.
bool LooksCurrent(std::string_view name) {
  if (name.size() < 5) return false;
  for (size_t i = 0; i < 4; ++i) {
    const char c = name[i];
    const char lower =
        c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != "mrvx"[i]) return false;
  }
  return true;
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

bool HasOldSchema(const db::SchemaObjects& objects) {
  bool has_legacy = false;
  bool has_current = false;
  for (const db::SchemaObjects::Object& object : objects.All()) {
    if (object.type != "table") continue;
    has_current |= LooksCurrent(object.name);
    has_legacy |= std::find(kLegacyTables.begin(), kLegacyTables.end(),
                            object.name) != kLegacyTables.end();
  }
  bool old_schema = has_legacy || !has_current;
  logging::Debug("Old schema detection", "hasLegacyTables", has_legacy,
                 "hasCurrentTables", has_current, "hasOldSchema", old_schema);
  return old_schema;
}

bool HasOldSchemaRaw(db::Connection& conn) {
  auto objects = db::SchemaObjects::Read(conn);
  return HasOldSchema(objects ? *objects : db::SchemaObjects());
}

bool NeedsConversion(db::Connection& conn) {
  return AnyLegacyTable(conn) && !AnyCounterpartRow(conn);
}

db::LegacyLayout LegacyLayoutHooks() {
  return db::LegacyLayout{
      .detect = HasOldSchema,
      .convert = MigrateOldSchema,
      .finish = FinishConversion,
  };
}

}  // namespace morvix::legacy
