// Converters of the legacy tables that map one to one onto current tables:
// node types, feature types, content nodes and content node parts are copied
// inside the database keeping their ids; content exceptions, external data,
// metadata and validations are read row by row, their MessagePack blobs
// written as JSON text. Each fails only when its legacy table cannot be read
// (or a copy fails); a row that cannot be written is logged and skipped.
#ifndef MORVIX_LEGACY_TABLE_CONVERTERS_H_
#define MORVIX_LEGACY_TABLE_CONVERTERS_H_

#include "common/error.h"
#include "legacy/migration_db.h"

namespace morvix::legacy {

Status MigrateContentExceptions(MigrationDB& db);
Status MigrateExternalData(MigrationDB& db);
// A metadata row whose blob cannot be decoded, or whose value the document
// would not read as its metadata record (not a map, an "id" that is not a
// count, a "data" that is not a map), is logged at warn "Failed to migrate
// metadata" and skipped: the document opens with the other rows.
Status MigrateMetadata(MigrationDB& db);
Status MigrateValidations(MigrationDB& db);
Status MigrateNodeTypes(MigrationDB& db);
Status MigrateFeatureTypes(MigrationDB& db);
Status MigrateContentNodes(MigrationDB& db);
Status MigrateContentNodeParts(MigrationDB& db);

}  // namespace morvix::legacy

#endif  // MORVIX_LEGACY_TABLE_CONVERTERS_H_
