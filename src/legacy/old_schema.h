// Detection of the older, untyped document layout and the hooks through which
// the database opener meets it and its conversion.
#ifndef MORVIX_LEGACY_OLD_SCHEMA_H_
#define MORVIX_LEGACY_OLD_SCHEMA_H_

#include <array>
#include <string_view>

#include "common/error.h"
#include "db/connection.h"
#include "db/database.h"
#include "db/schema.h"

namespace morvix::legacy {

// The tables of the older layout.
inline constexpr std::array<std::string_view, 11> kLegacyTables = {
    "content_exceptions",
    "ed",
    "metadata",
    "steps",
    "validations",
    "n_type",
    "f_type",
    "cn",
    "cnp",
    "document_knowledge_features",
    "knowledge"};

// The current tables the older ones are converted into; a row in any of
// them means the conversion has been done.
inline constexpr std::array<std::string_view, 11> kCounterpartTables = {
    "mrvx_content_exceptions",
    "mrvx_external_data",
    "mrvx_metadata",
    "mrvx_processing_steps",
    "mrvx_validations",
    "mrvx_content_node_types",
    "mrvx_content_node_feature_types",
    "mrvx_content_nodes",
    "mrvx_content_node_parts",
    "mrvx_document_knowledge_features",
    "mrvx_knowledge_items"};

// True when any older-layout table exists or when no table named like
// 'mrvx_%' exists at all (an empty database counts), judged from the tables
// as the opener read them. Logs its decision at debug.
bool HasOldSchema(const db::SchemaObjects& objects);
// The same, reading sqlite_master once; a failed read counts as no table.
// Never fails, changes nothing.
bool HasOldSchemaRaw(db::Connection& conn);

// True when an older-layout table exists and none of kCounterpartTables
// holds a row (a missing or unreadable table holds none). Fails only when
// the database fails (IsConversionFailure).
Result<bool> NeedsConversion(db::Connection& conn);

// The detector above and the conversion (legacy/conversion.h), for
// db::WithLegacyLayout.
db::LegacyLayout LegacyLayoutHooks();

}  // namespace morvix::legacy

#endif  // MORVIX_LEGACY_OLD_SCHEMA_H_
