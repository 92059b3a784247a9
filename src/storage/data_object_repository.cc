/*
 * Carries data objects and their attributes between model records and the query adapter. Lookups
 * convert the id or uuid to its stored form, run one query and widen the row that comes back into
 * a record, while list reads do the same row by row through RowsToDomain. Creates and updates hand
 * the record itself to the adapter. Both repositories hold only a shared pointer to the adapter,
 * and errors from it are passed on to the caller.
 */
#include "storage/data_object_repository.h"

#include <string>
#include <utility>

#include "storage/converters.h"
#include "storage/query_adapter.h"

namespace morvix::storage {
namespace {

// A record of the model whose stored part is `row`; its other fields empty.
template <typename Record, typename Row>
Record FromRow(Row row) {
  Record record;
  // Assigns just the base part of the record, so Record has to derive from Row. Fields that the
  // record adds on top keep the values its default construction gave them.
  static_cast<Row&>(record) = std::move(row);
  return record;
}

model::DataObject ObjectFromRow(db::DataObject row) {
  // A plain function rather than the template, so that it can be passed by name to RowsToDomain.
  return FromRow<model::DataObject>(std::move(row));
}

model::DataAttribute AttributeFromRow(db::DataAttribute row) {
  return FromRow<model::DataAttribute>(std::move(row));
}

}  // namespace

// ---------------------------------------------------------------------------
// Data objects

Result<model::DataObject> DataObjectRepository::GetByID(uint64_t id) {
  return ObjectFromRow(MORVIX_TRY(q_->GetDataObjectByID(IdToDb(id))));
}

Result<model::DataObject> DataObjectRepository::FindByUuid(
    std::string_view uuid) {
  // An empty uuid is passed to the query as NULL, not as an empty text.
  return ObjectFromRow(MORVIX_TRY(q_->GetDataObjectByUuid(TextToDb(uuid))));
}

Result<std::vector<model::DataObject>> DataObjectRepository::FindAll() {
  return RowsToDomain(q_->ListAllDataObjects(), ObjectFromRow);
}

Result<std::vector<model::DataObject>> DataObjectRepository::FindByParentID(
    uint64_t parent_id) {
  return RowsToDomain(q_->ListDataObjectsByParentID(IdToDb(parent_id)),
                      ObjectFromRow);
}

Result<int64_t> DataObjectRepository::Count() { return q_->CountDataObjects(); }

Status DataObjectRepository::Create(model::DataObject& object) {
  // Only the ID is taken from the returned row; the caller's other fields stay as they were. When
  // the insert fails, the function returns before the assignment and the ID is unchanged.
  object.ID = MORVIX_TRY(q_->CreateDataObject(object)).ID;
  return {};
}

Status DataObjectRepository::Update(const model::DataObject& object) {
  return q_->UpdateDataObject(object);
}

Status DataObjectRepository::Delete(uint64_t id) {
  return q_->DeleteDataObject(IdToDb(id));
}

Status DataObjectRepository::DeleteAll() { return q_->DeleteAllDataObjects(); }

// ---------------------------------------------------------------------------
// Data attributes

Result<model::DataAttribute> DataAttributeRepository::GetByID(uint64_t id) {
  return AttributeFromRow(MORVIX_TRY(q_->GetDataAttributeByID(IdToDb(id))));
}

Result<std::vector<model::DataAttribute>>
DataAttributeRepository::FindByDataObjectID(uint64_t data_object_id) {
  return RowsToDomain(
      q_->ListDataAttributesByDataObjectID(IdToDb(data_object_id)),
      AttributeFromRow);
}

Status DataAttributeRepository::Create(model::DataAttribute& attribute) {
  attribute.ID = MORVIX_TRY(q_->CreateDataAttribute(attribute)).ID;
  return {};
}

Status DataAttributeRepository::Update(const model::DataAttribute& attribute) {
  return q_->UpdateDataAttribute(attribute);
}

Status DataAttributeRepository::Delete(uint64_t id) {
  return q_->DeleteDataAttribute(IdToDb(id));
}

Status DataAttributeRepository::DeleteAll() {
  return q_->DeleteAllDataAttributes();
}

}  // namespace morvix::storage
