/*
 * Moves knowledge records between the model types and the queries behind the shared adapter. Items
 * pass through a row conversion in both directions, while document features are handed to the
 * queries as they are. Create writes the id of the inserted row back into the caller's record, and
 * ReplaceAll runs DeleteAll and Create inside one atomic step. Failures travel upward through
 * MORVIX_TRY, which leaves the function at the first one.
 */
#include "storage/knowledge_repository.h"

#include <optional>
#include <utility>

#include "storage/converters.h"
#include "storage/query_adapter.h"

namespace morvix::storage {

// Either of the two map fields can fail to serialize, and then no row is returned, so Create
// reaches its insert only with a complete row.
Result<db::KnowledgeItem> KnowledgeItemToRow(const model::KnowledgeItem& k) {
  db::KnowledgeItem row;
  row.ID = k.ID;
  row.Uuid = k.Uuid;
  row.SequenceOrder = k.SequenceOrder;
  row.Description = TextToDb(k.Description);
  row.Slug = TextToDb(k.Slug);
  row.Title = TextToDb(k.Title);
  row.KnowledgeItemTypeRef = TextToDb(k.KnowledgeItemTypeRef);
  row.Properties = MORVIX_TRY(JsonMapToDb(k.Properties));
  row.ExternalID = TextToDb(k.ExternalID);
  row.KnowledgeItemType = MORVIX_TRY(JsonMapToDb(k.KnowledgeItemType));
  row.KnowledgeSetID = TextToDb(k.KnowledgeSetID);
  row.Active = BoolToDb(k.Active);
  row.SearchText = TextToDb(k.SearchText);
  return row;
}

model::KnowledgeItem KnowledgeItemToDomain(const db::KnowledgeItem& row) {
  model::KnowledgeItem k;
  k.ID = row.ID;
  k.Uuid = row.Uuid;
  k.SequenceOrder = row.SequenceOrder.value_or(0);
  k.Description = TextFromDb(row.Description);
  k.Slug = TextFromDb(row.Slug);
  k.Title = TextFromDb(row.Title);
  k.KnowledgeItemTypeRef = TextFromDb(row.KnowledgeItemTypeRef);
  k.Properties = JsonMapFromDb(row.Properties);
  k.ExternalID = TextFromDb(row.ExternalID);
  k.KnowledgeItemType = JsonMapFromDb(row.KnowledgeItemType);
  k.KnowledgeSetID = TextFromDb(row.KnowledgeSetID);
  k.Active = !row.Active.has_value() || *row.Active == 1;
  k.SearchText = TextFromDb(row.SearchText);
  return k;
}

// ---------------------------------------------------------------------------
// Knowledge items

Result<std::vector<model::KnowledgeItem>> KnowledgeItemRepository::FindAll() {
  return RowsToDomain(q_->GetAllKnowledgeItems(), KnowledgeItemToDomain);
}

Status KnowledgeItemRepository::Create(model::KnowledgeItem& item) {
  db::KnowledgeItem row = MORVIX_TRY(KnowledgeItemToRow(item));
  // Only the id is taken from the returned row; the item's other fields stay as the caller set
  // them.
  item.ID = MORVIX_TRY(q_->CreateKnowledgeItem(row)).ID;
  return {};
}

Status KnowledgeItemRepository::DeleteAll() {
  return q_->DeleteAllKnowledgeItems();
}

Status KnowledgeItemRepository::ReplaceAll(
    std::vector<model::KnowledgeItem>& items) {
  // The lambda has to return an error for Atomically to undo the deletion, so both steps go
  // through MORVIX_TRY. An empty vector simply leaves the table empty.
  return q_->Atomically([&]() -> Status {
    MORVIX_TRY(DeleteAll());
    for (model::KnowledgeItem& item : items) MORVIX_TRY(Create(item));
    return {};
  });
}

Status KnowledgeFeatureRepository::DeleteAll() {
  return q_->DeleteAllKnowledgeFeatures();
}

// ---------------------------------------------------------------------------
// Document knowledge features

Result<std::vector<model::DocumentKnowledgeFeature>>
DocumentKnowledgeFeatureRepository::FindAll() {
  return q_->GetAllDocumentKnowledgeFeatures();
}

Status DocumentKnowledgeFeatureRepository::Create(
    model::DocumentKnowledgeFeature& feature) {
  feature.ID = MORVIX_TRY(q_->CreateDocumentKnowledgeFeature(feature)).ID;
  return {};
}

Status DocumentKnowledgeFeatureRepository::DeleteAll() {
  return q_->DeleteAllDocumentKnowledgeFeatures();
}

Status DocumentKnowledgeFeatureRepository::ReplaceAll(
    std::vector<model::DocumentKnowledgeFeature>& features) {
  return q_->Atomically([&]() -> Status {
    MORVIX_TRY(DeleteAll());
    // Creates in vector order and by reference, so that each new id lands in the caller's vector.
    for (auto& feature : features) MORVIX_TRY(Create(feature));
    return {};
  });
}

}  // namespace morvix::storage
