#include "storage/audit_repository.h"

#include <utility>

#include "storage/converters.h"

namespace morvix::storage {
namespace {

std::optional<bool> OptFlagFromDb(std::optional<int64_t> value) {
  if (!value.has_value()) return std::nullopt;
  return *value != 0;
}

std::optional<float> OptFloatFromDb(std::optional<double> value) {
  if (!value.has_value()) return std::nullopt;
  return static_cast<float>(*value);
}

}  // namespace

model::AuditRevision AuditRevisionToDomain(const db::AuditRevision& row) {
  return model::AuditRevision{
      .ID = IdFromDb(row.ID),
      .RevisionTimestamp = TimeFromDb(row.RevisionTimestamp),
      .Username = row.Username,
      .Comment = row.Comment,
  };
}

model::DataObjectAudit DataObjectAuditToDomain(const db::DataObjectAudit& row) {
  return model::DataObjectAudit{
      .ID = IdFromDb(row.ID),
      .DataObjectID = IdFromDb(row.DataObjectID),
      .AuditRevisionID = IdFromDb(row.AuditRevisionID),
      .RevisionType = row.RevisionType,
      .Uuid = row.Uuid,
      .ChangeSequence = row.ChangeSequence,
      .StoreID = OptIdFromDb(row.StoreID),
      .StoreRef = row.StoreRef,
      .DocumentFamilyID = OptIdFromDb(row.DocumentFamilyID),
      .DocumentFamilyRef = row.DocumentFamilyRef,
      .TaxonomyRef = row.TaxonomyRef,
      .Path = row.Path,
      .ParentID = OptIdFromDb(row.ParentID),
      .SourceOrdering = row.SourceOrdering,
      .PreviousPath = row.PreviousPath,
  };
}

model::DataAttributeAudit DataAttributeAuditToDomain(
    const db::DataAttributeAudit& row) {
  return model::DataAttributeAudit{
      .ID = IdFromDb(row.ID),
      .DataAttributeID = IdFromDb(row.DataAttributeID),
      .AuditRevisionID = IdFromDb(row.AuditRevisionID),
      .RevisionType = row.RevisionType,
      .DataObjectID = IdFromDb(row.DataObjectID),
      .Uuid = row.Uuid,
      .ChangeSequence = row.ChangeSequence,
      .Tag = row.Tag,
      .TagUuid = row.TagUuid,
      .OwnerURI = row.OwnerUri,
      .Path = row.Path,
      .TypeAtCreation = row.TypeAtCreation,
      .Confidence = OptFloatFromDb(row.Confidence),
      .Value = row.Value,
      .DateValue = row.DateValue,
      .DecimalValue = row.DecimalValue,
      .BooleanValue = OptFlagFromDb(row.BooleanValue),
      .StringValue = row.StringValue,
      .PreviousValue = row.PreviousValue,
      .PreviousDateValue = row.PreviousDateValue,
      .PreviousDecimalValue = row.PreviousDecimalValue,
      .PreviousBooleanValue = OptFlagFromDb(row.PreviousBooleanValue),
      .PreviousStringValue = row.PreviousStringValue,
  };
}

model::TagAudit TagAuditToDomain(const db::TagAudit& row) {
  return model::TagAudit{
      .ID = IdFromDb(row.ID),
      .TagID = IdFromDb(row.TagID),
      .AuditRevisionID = IdFromDb(row.AuditRevisionID),
      .RevisionType = row.RevisionType,
      .Name = row.Name,
      .TagValue = row.TagValue,
      .Uuid = row.Uuid,
      .GroupUuid = row.GroupUuid,
      .ParentGroupUuid = row.ParentGroupUuid,
      .Confidence = row.Confidence,
      .Note = row.Note,
      .Status = row.Status,
      .OwnerURI = row.OwnerUri,
      .PreviousTagValue = row.PreviousTagValue,
      .PreviousConfidence = row.PreviousConfidence,
      .PreviousNote = row.PreviousNote,
      .PreviousStatus = row.PreviousStatus,
  };
}

Result<model::AuditRevision> AuditRepository::GetRevisionByID(uint64_t id) {
  return AuditRevisionToDomain(
      MORVIX_TRY(q_->GetAuditRevisionByID(IdToDb(id))));
}

Result<std::vector<model::AuditRevision>> AuditRepository::ListRevisions() {
  return RowsToDomain(q_->ListAuditRevisions(), AuditRevisionToDomain);
}

Result<std::vector<model::DataObjectAudit>>
AuditRepository::ListDataObjectAuditsByDataObjectID(uint64_t data_object_id) {
  return RowsToDomain(
      q_->ListDataObjectAuditsByDataObjectID(IdToDb(data_object_id)),
      DataObjectAuditToDomain);
}

Result<std::vector<model::DataObjectAudit>>
AuditRepository::ListDataObjectAuditsByRevisionID(uint64_t revision_id) {
  return RowsToDomain(q_->ListDataObjectAuditsByRevisionID(IdToDb(revision_id)),
                      DataObjectAuditToDomain);
}

Result<std::vector<model::DataAttributeAudit>>
AuditRepository::ListDataAttributeAuditsByDataAttributeID(
    uint64_t data_attribute_id) {
  return RowsToDomain(
      q_->ListDataAttributeAuditsByDataAttributeID(IdToDb(data_attribute_id)),
      DataAttributeAuditToDomain);
}

Result<std::vector<model::DataAttributeAudit>>
AuditRepository::ListDataAttributeAuditsByRevisionID(uint64_t revision_id) {
  return RowsToDomain(
      q_->ListDataAttributeAuditsByRevisionID(IdToDb(revision_id)),
      DataAttributeAuditToDomain);
}

Result<std::vector<model::TagAudit>> AuditRepository::ListTagAuditsByTagID(
    uint64_t tag_id) {
  return RowsToDomain(q_->ListTagAuditsByTagID(IdToDb(tag_id)),
                      TagAuditToDomain);
}

Result<std::vector<model::TagAudit>> AuditRepository::ListTagAuditsByRevisionID(
    uint64_t revision_id) {
  return RowsToDomain(q_->ListTagAuditsByRevisionID(IdToDb(revision_id)),
                      TagAuditToDomain);
}

}  // namespace morvix::storage
