#include "storage/data_object_repository.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "storage/converters.h"

namespace morvix::storage {

db::DataObject DataObjectFromDomain(const model::DataObject& o) {
  db::DataObject row;
  row.ID = IdToDb(o.ID);
  row.Uuid = OptTextToDb(o.Uuid);
  row.ChangeSequence = o.ChangeSequence;
  row.CreatedOn = o.CreatedOn;
  row.UpdatedOn = o.UpdatedOn;
  row.StoreID = OptIdToDb(o.StoreID);
  row.StoreRef = OptTextToDb(o.StoreRef);
  row.DocumentFamilyID = OptIdToDb(o.DocumentFamilyID);
  row.DocumentFamilyRef = OptTextToDb(o.DocumentFamilyRef);
  row.TaxonomyRef = OptTextToDb(o.TaxonomyRef);
  row.Path = OptTextToDb(o.Path);
  row.ParentID = OptIdToDb(o.ParentID);
  row.SourceOrdering = OptTextToDb(o.SourceOrdering);
  return row;
}

model::DataObject DataObjectToDomain(const db::DataObject& row) {
  model::DataObject o;
  o.ID = IdFromDb(row.ID);
  o.Uuid = row.Uuid;
  o.ChangeSequence = row.ChangeSequence;
  o.CreatedOn = row.CreatedOn;
  o.UpdatedOn = row.UpdatedOn;
  o.StoreID = OptIdFromDb(row.StoreID);
  o.StoreRef = row.StoreRef;
  o.DocumentFamilyID = OptIdFromDb(row.DocumentFamilyID);
  o.DocumentFamilyRef = row.DocumentFamilyRef;
  o.TaxonomyRef = row.TaxonomyRef;
  o.Path = row.Path;
  o.ParentID = OptIdFromDb(row.ParentID);
  o.SourceOrdering = row.SourceOrdering;
  return o;
}

db::DataAttribute DataAttributeFromDomain(const model::DataAttribute& a) {
  db::DataAttribute row;
  row.ID = IdToDb(a.ID);
  row.Uuid = TextToDb(a.Uuid);
  row.ChangeSequence = a.ChangeSequence;
  row.CreatedOn = TimeToDb(a.CreatedOn);
  row.UpdatedOn = TimeToDb(a.UpdatedOn);
  row.DataObjectID = IdToDb(a.DataObjectID);
  row.Value = OptTextToDb(a.Value);
  row.Truncated = BoolToDb(a.Truncated);
  row.Tag = OptTextToDb(a.Tag);
  row.TagUuid = OptTextToDb(a.TagUuid);
  row.OwnerUri = OptTextToDb(a.OwnerURI);
  row.Path = OptTextToDb(a.Path);
  row.DateValue = a.DateValue;
  row.DecimalValue = a.DecimalValue;
  if (a.BooleanValue.has_value()) row.BooleanValue = BoolToDb(*a.BooleanValue);
  row.StringValue = OptTextToDb(a.StringValue);
  row.TypeAtCreation = OptTextToDb(a.TypeAtCreation);
  if (a.Confidence.has_value()) {
    row.Confidence = static_cast<double>(*a.Confidence);
  }
  row.DataFeatures = JsonMapToDb(a.DataFeatures).value_or(std::nullopt);
  return row;
}

model::DataAttribute DataAttributeToDomain(const db::DataAttribute& row) {
  model::DataAttribute a;
  a.ID = IdFromDb(row.ID);
  a.Uuid = TextFromDb(row.Uuid);
  a.ChangeSequence = row.ChangeSequence.value_or(0);
  a.CreatedOn = TimeFromDb(row.CreatedOn);
  a.UpdatedOn = TimeFromDb(row.UpdatedOn);
  a.DataObjectID = IdFromDb(row.DataObjectID);
  a.Value = row.Value;
  a.Truncated = BoolFromDb(row.Truncated);
  a.Tag = row.Tag;
  a.TagUuid = row.TagUuid;
  a.OwnerURI = row.OwnerUri;
  a.Path = row.Path;
  a.DateValue = row.DateValue;
  a.DecimalValue = row.DecimalValue;
  if (row.BooleanValue.has_value()) a.BooleanValue = *row.BooleanValue != 0;
  a.StringValue = row.StringValue;
  a.TypeAtCreation = row.TypeAtCreation;
  if (row.Confidence.has_value()) {
    a.Confidence = static_cast<float>(*row.Confidence);
  }
  a.DataFeatures = JsonMapFromDb(row.DataFeatures);
  return a;
}

// ---------------------------------------------------------------------------
// Data objects

Result<model::DataObject> DataObjectRepository::GetByID(uint64_t id) {
  return DataObjectToDomain(MORVIX_TRY(q_->GetDataObjectByID(IdToDb(id))));
}

Result<model::DataObject> DataObjectRepository::FindByUuid(
    std::string_view uuid) {
  return DataObjectToDomain(
      MORVIX_TRY(q_->GetDataObjectByUuid(TextToDb(uuid))));
}

Result<std::vector<model::DataObject>> DataObjectRepository::FindAll() {
  return RowsToDomain(q_->ListAllDataObjects(), DataObjectToDomain);
}

Result<std::vector<model::DataObject>> DataObjectRepository::FindByParentID(
    uint64_t parent_id) {
  return RowsToDomain(q_->ListDataObjectsByParentID(IdToDb(parent_id)),
                     DataObjectToDomain);
}

Result<int64_t> DataObjectRepository::Count() { return q_->CountDataObjects(); }

Status DataObjectRepository::Create(model::DataObject& object) {
  db::DataObject row =
      MORVIX_TRY(q_->CreateDataObject(DataObjectFromDomain(object)));
  object.ID = IdFromDb(row.ID);
  return {};
}

Status DataObjectRepository::Update(const model::DataObject& object) {
  return q_->UpdateDataObject(DataObjectFromDomain(object));
}

Status DataObjectRepository::Delete(uint64_t id) {
  return q_->DeleteDataObject(IdToDb(id));
}

Status DataObjectRepository::DeleteAll() { return q_->DeleteAllDataObjects(); }

// ---------------------------------------------------------------------------
// Data attributes

Result<model::DataAttribute> DataAttributeRepository::GetByID(uint64_t id) {
  return DataAttributeToDomain(
      MORVIX_TRY(q_->GetDataAttributeByID(IdToDb(id))));
}

Result<std::vector<model::DataAttribute>>
DataAttributeRepository::FindByDataObjectID(uint64_t data_object_id) {
  return RowsToDomain(
      q_->ListDataAttributesByDataObjectID(IdToDb(data_object_id)),
      DataAttributeToDomain);
}

Status DataAttributeRepository::Create(model::DataAttribute& attribute) {
  db::DataAttribute row =
      MORVIX_TRY(q_->CreateDataAttribute(DataAttributeFromDomain(attribute)));
  attribute.ID = IdFromDb(row.ID);
  return {};
}

Status DataAttributeRepository::Update(const model::DataAttribute& attribute) {
  return q_->UpdateDataAttribute(DataAttributeFromDomain(attribute));
}

Status DataAttributeRepository::Delete(uint64_t id) {
  return q_->DeleteDataAttribute(IdToDb(id));
}

Status DataAttributeRepository::DeleteAll() {
  return q_->DeleteAllDataAttributes();
}

}  // namespace morvix::storage
