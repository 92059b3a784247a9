// Conversion of the legacy knowledge tables: each blob of
// document_knowledge_features and knowledge holds a list of maps, one per
// document knowledge feature or knowledge item.
#ifndef MORVIX_LEGACY_KNOWLEDGE_CONVERSION_H_
#define MORVIX_LEGACY_KNOWLEDGE_CONVERSION_H_

#include "common/error.h"
#include "legacy/migration_db.h"
#include "legacy/msgpack.h"

namespace morvix::legacy {

// The twelve column values of a knowledge item, in the table's column order
// (uuid, sequence_order, description, slug, title, knowledge_item_type_ref,
// properties, external_id, knowledge_item_type, knowledge_set_id, active,
// search_text). Fails only when no random uuid can be made.
Result<Params> KnowledgeItemValues(const msgpack::Value::Map& item);

// Each fails only when its legacy table cannot be read.
Status MigrateDocumentKnowledgeFeatures(MigrationDB& db);
Status MigrateKnowledge(MigrationDB& db);

}  // namespace morvix::legacy

#endif  // MORVIX_LEGACY_KNOWLEDGE_CONVERSION_H_
