#include "db/queries/audit.h"

namespace morvix::db {
Status Scan(RowReader& r, AuditRevision& row) {
  MORVIX_TRY(r(row.ID));
  // A revision without a readable time has no timestamp.
  Time timestamp;
  MORVIX_TRY(r.Read(timestamp));
  if (timestamp.IsZero()) {
    row.RevisionTimestamp.reset();
  } else {
    row.RevisionTimestamp = timestamp;
  }
  return r(row.Username, row.Comment);
}

Status Scan(RowReader& r, DataObjectAudit& row) {
  return r(row.ID, row.DataObjectID, row.AuditRevisionID, row.RevisionType,
           row.Uuid, row.ChangeSequence, row.StoreID, row.StoreRef,
           row.DocumentFamilyID, row.DocumentFamilyRef, row.TaxonomyRef,
           row.Path, row.ParentID, row.SourceOrdering, row.PreviousPath);
}

Status Scan(RowReader& r, DataAttributeAudit& row) {
  MORVIX_TRY(r(row.ID, row.DataAttributeID, row.AuditRevisionID,
               row.RevisionType, row.DataObjectID, row.Uuid, row.ChangeSequence,
               row.Tag, row.TagUuid, row.OwnerUri, row.Path, row.TypeAtCreation,
               row.Confidence, row.Value));
  MORVIX_TRY(r.Read(row.DateValue));
  MORVIX_TRY(r(row.DecimalValue, row.BooleanValue, row.StringValue,
               row.PreviousValue));
  MORVIX_TRY(r.Read(row.PreviousDateValue));
  return r(row.PreviousDecimalValue, row.PreviousBooleanValue,
           row.PreviousStringValue);
}

Status Scan(RowReader& r, TagAudit& row) {
  return r(row.ID, row.TagID, row.AuditRevisionID, row.RevisionType, row.Name,
           row.TagValue, row.Uuid, row.GroupUuid, row.ParentGroupUuid,
           row.Confidence, row.Note, row.Status, row.OwnerUri,
           row.PreviousTagValue, row.PreviousConfidence, row.PreviousNote,
           row.PreviousStatus);
}

Result<AuditRevision> AuditQueries::GetAuditRevisionByID(int64_t id) {
  return conn_->QueryOne<AuditRevision>(kGetAuditRevisionByID, id);
}

Result<std::vector<AuditRevision>> AuditQueries::ListAuditRevisions() {
  return conn_->QueryMany<AuditRevision>(kListAuditRevisions);
}

Result<std::vector<DataObjectAudit>>
AuditQueries::ListDataObjectAuditsByDataObjectID(int64_t data_object_id) {
  return conn_->QueryMany<DataObjectAudit>(kListDataObjectAuditsByDataObjectID,
                                           data_object_id);
}

Result<std::vector<DataObjectAudit>>
AuditQueries::ListDataObjectAuditsByRevisionID(int64_t revision_id) {
  return conn_->QueryMany<DataObjectAudit>(kListDataObjectAuditsByRevisionID,
                                           revision_id);
}

Result<std::vector<DataAttributeAudit>>
AuditQueries::ListDataAttributeAuditsByDataAttributeID(
    int64_t data_attribute_id) {
  return conn_->QueryMany<DataAttributeAudit>(
      kListDataAttributeAuditsByDataAttributeID, data_attribute_id);
}

Result<std::vector<DataAttributeAudit>>
AuditQueries::ListDataAttributeAuditsByRevisionID(int64_t revision_id) {
  return conn_->QueryMany<DataAttributeAudit>(
      kListDataAttributeAuditsByRevisionID, revision_id);
}

Result<std::vector<TagAudit>> AuditQueries::ListTagAuditsByTagID(
    int64_t tag_id) {
  return conn_->QueryMany<TagAudit>(kListTagAuditsByTagID, tag_id);
}

Result<std::vector<TagAudit>> AuditQueries::ListTagAuditsByRevisionID(
    int64_t revision_id) {
  return conn_->QueryMany<TagAudit>(kListTagAuditsByRevisionID, revision_id);
}

}  // namespace morvix::db
