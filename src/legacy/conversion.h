// The one-time conversion of a file in the older layout: every legacy table
// converted into the current tables inside one transaction, with foreign keys
// off meanwhile, verified by row counts afterwards, and the legacy tables
// kept or dropped (and the file compacted) as asked.
#ifndef MORVIX_LEGACY_CONVERSION_H_
#define MORVIX_LEGACY_CONVERSION_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "db/connection.h"
#include "legacy/migration_db.h"

namespace morvix::legacy {

// The row count of each legacy table that exists, in a fixed order.
using LegacyStats = std::vector<std::pair<std::string, int64_t>>;
LegacyStats GetOldTableStats(MigrationDB& db);

// Converts the older layout when NeedsConversion; otherwise logs
// "Migration not needed - old schema not found or new schema already has
// data" at info and changes nothing. The entry the database opener calls.
Status MigrateOldSchema(db::Connection& conn, bool delete_legacy_tables);

// The conversion itself, for a database known to need it. Fails with
// "failed to disable foreign keys: …" or "migration failed: …" around the
// failed step's error; then nothing of the conversion stays behind.
Status ConvertOldSchema(MigrationDB& db, bool delete_legacy_tables);

// Logs, for each legacy table that had rows, whether its current table has
// any now. Never fails.
void VerifyMigration(MigrationDB& db, const LegacyStats& stats);

// Drops the legacy tables (and the tag conversion's working table) when
// `drop`; a failure is logged and skipped.
void CleanupLegacyTables(MigrationDB& db, bool drop);

}  // namespace morvix::legacy

#endif  // MORVIX_LEGACY_CONVERSION_H_
