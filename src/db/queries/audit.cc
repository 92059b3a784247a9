#include "db/queries/audit.h"

namespace morvix::db {
namespace {

constexpr Statement kGetAuditRevisionByID{
    R"sql(-- name: GetAuditRevisionByID :one
SELECT id, revision_timestamp, username, comment
FROM mrvx_audit_revisions
WHERE id = ?)sql"};

constexpr Statement kListAuditRevisions{R"sql(-- name: ListAuditRevisions :many
SELECT id, revision_timestamp, username, comment
FROM mrvx_audit_revisions
ORDER BY revision_timestamp DESC)sql"};

constexpr Statement kListDataObjectAuditsByDataObjectID{
    R"sql(-- name: ListDataObjectAuditsByDataObjectID :many
SELECT id, data_object_id, audit_revision_id, revision_type, uuid,
    change_sequence, store_id, store_ref, document_family_id,
    document_family_ref, taxonomy_ref, path, parent_id, source_ordering,
    previous_path
FROM mrvx_data_object_audits
WHERE data_object_id = ?
ORDER BY id)sql"};

constexpr Statement kListDataObjectAuditsByRevisionID{
    R"sql(-- name: ListDataObjectAuditsByRevisionID :many
SELECT id, data_object_id, audit_revision_id, revision_type, uuid,
    change_sequence, store_id, store_ref, document_family_id,
    document_family_ref, taxonomy_ref, path, parent_id, source_ordering,
    previous_path
FROM mrvx_data_object_audits
WHERE audit_revision_id = ?
ORDER BY id)sql"};

constexpr Statement kListDataAttributeAuditsByDataAttributeID{
    R"sql(-- name: ListDataAttributeAuditsByDataAttributeID :many
SELECT id, data_attribute_id, audit_revision_id, revision_type, data_object_id,
    uuid, change_sequence, tag, tag_uuid, owner_uri, path, type_at_creation,
    confidence, value, date_value, decimal_value, boolean_value, string_value,
    previous_value, previous_date_value, previous_decimal_value,
    previous_boolean_value, previous_string_value
FROM mrvx_data_attribute_audits
WHERE data_attribute_id = ?
ORDER BY id)sql"};

constexpr Statement kListDataAttributeAuditsByRevisionID{
    R"sql(-- name: ListDataAttributeAuditsByRevisionID :many
SELECT id, data_attribute_id, audit_revision_id, revision_type, data_object_id,
    uuid, change_sequence, tag, tag_uuid, owner_uri, path, type_at_creation,
    confidence, value, date_value, decimal_value, boolean_value, string_value,
    previous_value, previous_date_value, previous_decimal_value,
    previous_boolean_value, previous_string_value
FROM mrvx_data_attribute_audits
WHERE audit_revision_id = ?
ORDER BY id)sql"};

constexpr Statement kListTagAuditsByTagID{
    R"sql(-- name: ListTagAuditsByTagID :many
SELECT id, tag_id, audit_revision_id, revision_type, name, tag_value, uuid,
    group_uuid, parent_group_uuid, confidence, note, status, owner_uri,
    previous_tag_value, previous_confidence, previous_note, previous_status
FROM mrvx_tag_audits
WHERE tag_id = ?
ORDER BY id)sql"};

constexpr Statement kListTagAuditsByRevisionID{
    R"sql(-- name: ListTagAuditsByRevisionID :many
SELECT id, tag_id, audit_revision_id, revision_type, name, tag_value, uuid,
    group_uuid, parent_group_uuid, confidence, note, status, owner_uri,
    previous_tag_value, previous_confidence, previous_note, previous_status
FROM mrvx_tag_audits
WHERE audit_revision_id = ?
ORDER BY id)sql"};

}  // namespace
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
