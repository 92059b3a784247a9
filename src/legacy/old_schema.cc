/*
 * Decides whether a database has the older layout and whether its content still has to be
 * converted. The first answer comes from table names alone, the second from queries for older
 * tables and for rows in their current counterparts. Query failures pass through CountOr, which
 * turns them into a default unless the conversion itself has failed. LegacyLayoutHooks hands the
 * detector and the conversion steps to the opener.
 */
#include "legacy/old_schema.h"

#include <fmt/format.h>

#include <algorithm>

#include "legacy/conversion.h"
#include "legacy/migration_db.h"
#include "logging/logger.h"

namespace morvix::legacy {
namespace {

// A query's answer, or `otherwise` when it fails for any reason but a
// failure of the conversion itself (IsConversionFailure), which is given
// back.
Result<int64_t> CountOr(Result<int64_t> count, int64_t otherwise) {
  if (count) return count;
  if (IsConversionFailure(count.error())) return Fail(count.error());
  return otherwise;
}

Result<bool> TableExists(db::Connection& conn, std::string_view name) {
  const int64_t found = MORVIX_TRY(CountOr(
      conn.QueryOneSql<int64_t>(
          "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
          "name = ?",
          name),
      0));
  return found > 0;
}

Result<bool> AnyLegacyTable(db::Connection& conn) {
  for (std::string_view table : kLegacyTables) {
    if (MORVIX_TRY(TableExists(conn, table))) return true;
  }
  return false;
}

// A name that LIKE 'mrvx_%' matches: "mrvx" in any case, then at least one
// character.
bool LooksCurrent(std::string_view name) {
  // Also keeps the index below in range. "mrvx" alone fails, "MRVXa" passes.
  if (name.size() < 5) return false;
  for (size_t i = 0; i < 4; ++i) {
    const char c = name[i];
    const char lower =
        c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != "mrvx"[i]) return false;
  }
  return true;
}

Result<bool> AnyCounterpartRow(db::Connection& conn) {
  for (std::string_view table : kCounterpartTables) {
    // The names are our own constants, never outside input.
    const int64_t has_row = MORVIX_TRY(CountOr(
        conn.QueryOneSql<int64_t>(
            fmt::format("SELECT EXISTS (SELECT 1 FROM {})", table)),
        0));
    if (has_row != 0) return true;
  }
  return false;
}

}  // namespace

// An older table decides the matter even beside current ones: "ed" with "mrvx_metadata" gives
// true, "mrvx_metadata" alone false, and a lone unrelated table true.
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
  // After a failed read the empty set has no current table, so the answer is true.
  return HasOldSchema(objects ? *objects : db::SchemaObjects());
}

// The counterparts are queried only if an older table exists. Unlike HasOldSchema, this answers
// false for an empty database.
Result<bool> NeedsConversion(db::Connection& conn) {
  return MORVIX_TRY(AnyLegacyTable(conn)) &&
         !MORVIX_TRY(AnyCounterpartRow(conn));
}

db::LegacyLayout LegacyLayoutHooks() {
  return db::LegacyLayout{
      .detect = HasOldSchema,
      .convert = MigrateOldSchema,
      .finish = FinishConversion,
  };
}

}  // namespace morvix::legacy
