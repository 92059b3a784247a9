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

// The row count of each legacy table that exists, in a fixed order. A table
// that cannot be probed or counted is left out or counted 0; a failure of
// the conversion itself (IsConversionFailure) is given back.
using LegacyStats = std::vector<std::pair<std::string, int64_t>>;
Result<LegacyStats> GetOldTableStats(MigrationDB& db);

// The entry the database opener calls, inside the transaction it opened
// with foreign keys off (see db::LegacyLayout): converts the older layout
// when NeedsConversion and answers true; otherwise logs "Migration not
// needed - old schema not found or new schema already has data" at info,
// changes nothing and answers false. Fails with "migration failed: …"
// around the failed step's error, and on any failure of the conversion
// itself (IsConversionFailure: memory, I/O, ...), which no converter skips;
// the opener then rolls everything back.
Result<bool> MigrateOldSchema(db::Connection& conn, bool delete_legacy_tables);

// What follows the commit of a conversion: the file compacted when the
// legacy tables were dropped, and the closing log record. Never fails, not
// even for want of memory.
void FinishConversion(db::Connection& conn, bool delete_legacy_tables);

// The conversion in a transaction of its own, for a database known to need
// it, with foreign keys off meanwhile, verified before the commit. Fails
// with "failed to disable foreign keys: …" or "migration failed: …" around
// the failed step's error; then nothing of the conversion stays behind.
Status ConvertOldSchema(MigrationDB& db, bool delete_legacy_tables);

// Logs, for each legacy table that had rows, whether its current table has
// any now. Fails only with a failure of the conversion itself
// (IsConversionFailure), which would otherwise be logged as a table
// without rows.
Status VerifyMigration(MigrationDB& db, const LegacyStats& stats);

// Drops the legacy tables (and the tag conversion's working table) when
// `drop`; a failure is logged and skipped, unless it is a failure of the
// conversion itself (IsConversionFailure).
Status CleanupLegacyTables(MigrationDB& db, bool drop);

}  // namespace morvix::legacy

#endif  // MORVIX_LEGACY_CONVERSION_H_
