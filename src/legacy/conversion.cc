/*
 * Runs the conversion of the legacy tables as a fixed list of steps, checks the result by row
 * counts and can drop the old tables. There are two ways in: MigrateOldSchema works inside a
 * transaction that the caller owns, with FinishConversion to follow the commit, while
 * ConvertOldSchema opens its own transaction and switches foreign keys around it. Both take the
 * legacy counts first, then run ConvertTables, then VerifyMigration with those counts. The counts
 * must be taken before the steps, because ConvertTables may drop the tables they describe.
 */
#include "legacy/conversion.h"

#include <new>
#include <nlohmann/json.hpp>

#include "legacy/blob_json.h"
#include "legacy/feature_conversion.h"
#include "legacy/knowledge_conversion.h"
#include "legacy/old_schema.h"
#include "legacy/step_conversion.h"
#include "legacy/table_converters.h"
#include "legacy/tag_conversion.h"
#include "logging/logger.h"

namespace morvix::legacy {
namespace {

// The legacy tables counted before the conversion, in this order.
constexpr std::string_view kCountedTables[] = {"content_exceptions",
                                               "ed",
                                               "metadata",
                                               "steps",
                                               "validations",
                                               "n_type",
                                               "f_type",
                                               "cn",
                                               "cnp",
                                               "f",
                                               "f_value",
                                               "ft",
                                               "document_knowledge_features",
                                               "knowledge"};

// Every table the conversion may leave behind, in the order they are dropped.
constexpr std::string_view kDroppedTables[] = {
    "cnp",      "ft",
    "f",        "cn",
    "f_value",  "n_type",
    "f_type",   "content_exceptions",
    "ed",       "metadata",
    "steps",    "validations",
    "ft_migr",  "document_knowledge_features",
    "knowledge"};

// One step of the conversion sequence; `table`, when set, is logged with
// its message.
struct ConversionStep {
  std::string_view message;
  Status (*convert)(MigrationDB&);
  // Put around the error of convert, so that the caller sees which step failed.
  std::string_view error_context;
  std::string_view table = {};
};

// The order carries dependencies: MigrateGeneralFeatures updates rows of mrvx_content_nodes and
// deletes rows of mrvx_content_node_feature_types, so the node and feature type steps have to come
// before it. Despite the array's name, its last entry converts the tags.
constexpr ConversionStep kStepsBeforeTags[] = {
    {"Migrating content_exceptions", MigrateContentExceptions,
     "failed to migrate content_exceptions"},
    {"Migrating external data", MigrateExternalData,
     "failed to migrate external data", "ed"},
    {"Migrating metadata", MigrateMetadata, "failed to migrate metadata"},
    {"Migrating processing steps", MigrateProcessingSteps,
     "failed to migrate processing steps"},
    {"Migrating validations", MigrateValidations,
     "failed to migrate validations"},
    {"Migrating node types", MigrateNodeTypes, "failed to migrate node types"},
    {"Migrating feature types", MigrateFeatureTypes,
     "failed to migrate feature types"},
    {"Migrating content nodes", MigrateContentNodes,
     "failed to migrate content nodes"},
    {"Migrating content node parts", MigrateContentNodeParts,
     "failed to migrate content node parts"},
    {"Migrating general features", MigrateGeneralFeatures,
     "failed to migrate general features"},
    {"Migrating tags", MigrateTags, "failed to migrate tags"},
};

constexpr ConversionStep kKnowledgeSteps[] = {
    {"Migrating document knowledge features", MigrateDocumentKnowledgeFeatures,
     "failed to migrate document knowledge features"},
    {"Migrating knowledge items", MigrateKnowledge,
     "failed to migrate knowledge items"},
};

Status RunStep(MigrationDB& tx, const ConversionStep& step) {
  if (!step.table.empty()) {
    logging::Debug(step.message, "table", step.table);
  } else {
    logging::Debug(step.message);
  }
  MORVIX_TRY_WRAP(step.convert(tx), step.error_context);
  return {};
}

Status ConvertTables(MigrationDB& tx, bool delete_legacy_tables) {
  for (const ConversionStep& step : kStepsBeforeTags) {
    MORVIX_TRY(RunStep(tx, step));
  }
  MORVIX_TRY(CleanupTagFeatureTypes(tx));
  for (const ConversionStep& step : kKnowledgeSteps) {
    MORVIX_TRY(RunStep(tx, step));
  }
  // Dropping comes last because the steps above read the legacy tables. It happens in the same
  // transaction, so a rollback brings the tables back.
  if (delete_legacy_tables) {
    logging::Debug("Cleaning up legacy tables");
    MORVIX_TRY(CleanupLegacyTables(tx, true));
  }
  return {};
}

// Takes the legacy statistics and logs the start of a conversion.
Result<LegacyStats> LogStart(MigrationDB& db) {
  LegacyStats stats = MORVIX_TRY(GetOldTableStats(db));
  nlohmann::json counts = nlohmann::json::object();
  JsonEmptier empty(counts);
  for (const auto& [table, count] : stats) counts[table] = count;
  logging::Info("Starting migration", "oldTableCounts", counts);
  return stats;
}

// After the conversion is committed: compacts the file when the legacy
// tables were dropped.
void EndConversion(MigrationDB& db, bool delete_legacy_tables) {
  if (delete_legacy_tables) {
    logging::Debug("Running VACUUM to compact database");
    // SQLite refuses VACUUM inside a transaction, hence the call only after the commit. A failure
    // costs only the compaction and is logged.
    if (Status vacuumed = db.Exec("VACUUM"); !vacuumed) {
      logging::Warn("Failed to vacuum database", "error", vacuumed.error());
    }
  }
  logging::Info("Migration completed successfully");
}

// Switches foreign keys back on. The document's connection must not go on
// without them: when the switch does not take, the opening fails.
Status EnableForeignKeys(MigrationDB& db) {
  if (Status on = db.Exec("PRAGMA foreign_keys = ON"); !on) {
    logging::Warn("Failed to re-enable foreign keys", "error", on.error());
  }
  auto row = db.QueryRow("PRAGMA foreign_keys");
  if (row && row->has_value() && (*row)->GetInt64("foreign_keys") == 1) {
    return {};
  }
  return Fail(Error("foreign keys are still off after the conversion"));
}

}  // namespace

Result<LegacyStats> GetOldTableStats(MigrationDB& db) {
  LegacyStats stats;
  for (std::string_view table : kCountedTables) {
    // A table that does not exist gets no entry, and VerifyMigration then treats its count as 0.
    if (MORVIX_TRY(TableExists(db, table))) {
      stats.emplace_back(std::string(table), MORVIX_TRY(CountRows(db, table)));
    }
  }
  return stats;
}

Result<bool> MigrateOldSchema(db::Connection& conn,
                              bool delete_legacy_tables) {
  if (!MORVIX_TRY(NeedsConversion(conn))) {
    logging::Info(
        "Migration not needed - old schema not found or new schema already "
        "has data");
    return false;
  }
  logging::Debug("Migration needed: old tables exist and new tables are empty");
  // Statements outside a transaction would each be committed on their own.
  if (!conn.InTransaction()) {
    return Fail(Error("the conversion runs only inside the opening's "
                      "transaction"));
  }
  // The transaction was found open just above and belongs to the caller; nothing in this function
  // commits it or rolls it back.
  NativeDB tx(conn, /*in_transaction=*/true);
  const LegacyStats stats = MORVIX_TRY(LogStart(tx));
  MORVIX_TRY_WRAP(ConvertTables(tx, delete_legacy_tables), "migration failed");
  // An empty counterpart table only produces a warning in this call, so an error from it means
  // that the counting itself failed.
  MORVIX_TRY(VerifyMigration(tx, stats));
  return true;
}

void FinishConversion(db::Connection& conn, bool delete_legacy_tables) {
  // The conversion is committed: running out of memory now costs a log
  // record or the compaction, never the opening.
  try {
    NativeDB db(conn);
    EndConversion(db, delete_legacy_tables);
  } catch (const std::bad_alloc&) {
  }
}

Status ConvertOldSchema(MigrationDB& db, bool delete_legacy_tables) {
  const LegacyStats stats = MORVIX_TRY(LogStart(db));
  // Must come before the transaction, because SQLite ignores the switch inside one.
  MORVIX_TRY_WRAP(db.Exec("PRAGMA foreign_keys = OFF"),
                  "failed to disable foreign keys");
  // Verified before the commit, as the opener does: a failure of the
  // verification itself leaves nothing behind either.
  Status converted = db.InTransaction([&](MigrationDB& tx) -> Status {
    MORVIX_TRY(ConvertTables(tx, delete_legacy_tables));
    return VerifyMigration(tx, stats);
  });
  // Run before the conversion's result is looked at, so that the connection gets its foreign keys
  // back after a failed conversion too.
  Status foreign_keys = EnableForeignKeys(db);
  // The conversion's own error wins over a foreign key error. When only the switch fails, the call
  // reports failure although the converted data is already committed.
  MORVIX_TRY_WRAP(std::move(converted), "migration failed");
  MORVIX_TRY(foreign_keys);
  EndConversion(db, delete_legacy_tables);
  return {};
}

Status VerifyMigration(MigrationDB& db, const LegacyStats& stats) {
  // The two arrays are paired by index, so an entry added to one needs its partner at the same
  // place in the other.
  for (size_t i = 0; i < kLegacyTables.size(); ++i) {
    const std::string_view old_table = kLegacyTables[i];
    const std::string_view new_table = kCounterpartTables[i];
    int64_t old_count = 0;
    for (const auto& [table, count] : stats) {
      if (table == old_table) old_count = count;
    }
    // Covers legacy tables that are absent from stats as well as empty ones: neither says anything
    // about what the new table should hold.
    if (old_count <= 0) continue;
    const int64_t new_count = MORVIX_TRY(CountRows(db, new_table));
    // Only complete emptiness is noticed: 500 old rows and 3 new ones pass as verified, since
    // steps may skip rows they cannot convert.
    if (new_count == 0) {
      logging::Warn("Migration verification: table has no records", "oldTable",
                    old_table, "oldCount", old_count, "newTable", new_table,
                    "newCount", new_count);
    } else {
      logging::Debug("Migration verified", "oldTable", old_table, "oldCount",
                     old_count, "newTable", new_table, "newCount", new_count);
    }
  }
  return {};
}

Status CleanupLegacyTables(MigrationDB& db, bool drop) {
  if (!drop) return {};
  for (std::string_view table : kDroppedTables) {
    // IF EXISTS would make a missing table harmless by itself; the probe also keeps it out of the
    // log.
    if (!MORVIX_TRY(TableExists(db, table))) continue;
    logging::Debug("Dropping old table", "table", table);
    // The names are the conversion's own constants.
    Status dropped =
        db.Exec("DROP TABLE IF EXISTS \"" + std::string(table) + "\"");
    if (!dropped) {
      MORVIX_TRY(SkipRow(dropped.error(), "Failed to drop table", "table",
                         table));
    }
  }
  return {};
}

}  // namespace morvix::legacy
