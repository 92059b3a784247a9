// Conversion of legacy node features (the table ft, or the older pair f and
// f_value) into current features and their links. Two kinds become columns
// instead: "spatial:bbox" a bounding box row, "textract:confidence" a node's
// confidence score; "textract:block_id" is dropped and "tag:" features are
// left to the tag conversion.
#ifndef MORVIX_LEGACY_FEATURE_CONVERSION_H_
#define MORVIX_LEGACY_FEATURE_CONVERSION_H_

#include "common/error.h"
#include "legacy/migration_db.h"

namespace morvix::legacy {

// Which legacy feature tables a file has: f with f_value wins over ft.
enum class FeatureLayout { kNone, kF, kFt };
Result<FeatureLayout> DetectFeatureLayout(MigrationDB& db);

// Features, links, boxes and confidences; fails only when the feature query
// fails, or on a failure of the conversion itself (IsConversionFailure).
// Rows that cannot be decoded or written are counted or logged.
Status MigrateGeneralFeatures(MigrationDB& db);

// The parts of MigrateGeneralFeatures, for tests: each answers the error of
// its query or a failure of the conversion itself, and logs or counts
// everything else.
Status MigrateBoundingBoxFields(MigrationDB& db, FeatureLayout layout);
Status MigrateConfidenceFields(MigrationDB& db, FeatureLayout layout);
// Deletes the feature types that became columns; fails only on a failure of
// the conversion itself.
Status CleanupEmbeddedFieldFeatureTypes(MigrationDB& db);

}  // namespace morvix::legacy

#endif  // MORVIX_LEGACY_FEATURE_CONVERSION_H_
