// Named statements that read the audit history a document file holds:
// revisions and the audit rows of data objects, data attributes and tags.
// Nothing here writes audit history.
#ifndef MORVIX_DB_QUERIES_AUDIT_H_
#define MORVIX_DB_QUERIES_AUDIT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/time_codec.h"
#include "db/connection.h"

namespace morvix::db {

// Revision kinds of the audit rows.
inline constexpr int64_t kRevisionTypeAdd = 0;
inline constexpr int64_t kRevisionTypeMod = 1;
inline constexpr int64_t kRevisionTypeDel = 2;

// One audit transaction. RevisionTimestamp is absent when the stored text is
// not a readable time or is the zero time.
struct AuditRevision {
  int64_t ID = 0;
  std::optional<Time> RevisionTimestamp;
  std::optional<std::string> Username;
  std::optional<std::string> Comment;

  friend bool operator==(const AuditRevision&, const AuditRevision&) = default;
};
Status Scan(RowReader& r, AuditRevision& row);

struct DataObjectAudit {
  int64_t ID = 0;
  int64_t DataObjectID = 0;
  int64_t AuditRevisionID = 0;
  int64_t RevisionType = 0;
  std::optional<std::string> Uuid;
  std::optional<int64_t> ChangeSequence;
  std::optional<int64_t> StoreID;
  std::optional<std::string> StoreRef;
  std::optional<int64_t> DocumentFamilyID;
  std::optional<std::string> DocumentFamilyRef;
  std::optional<std::string> TaxonomyRef;
  std::optional<std::string> Path;
  std::optional<int64_t> ParentID;
  std::optional<std::string> SourceOrdering;
  std::optional<std::string> PreviousPath;

  friend bool operator==(const DataObjectAudit&,
                         const DataObjectAudit&) = default;
};
Status Scan(RowReader& r, DataObjectAudit& row);

// A time column that holds text which is not a time reads as the zero time.
struct DataAttributeAudit {
  int64_t ID = 0;
  int64_t DataAttributeID = 0;
  int64_t AuditRevisionID = 0;
  int64_t RevisionType = 0;
  int64_t DataObjectID = 0;
  std::optional<std::string> Uuid;
  std::optional<int64_t> ChangeSequence;
  std::optional<std::string> Tag;
  std::optional<std::string> TagUuid;
  std::optional<std::string> OwnerUri;
  std::optional<std::string> Path;
  std::optional<std::string> TypeAtCreation;
  std::optional<double> Confidence;
  std::optional<std::string> Value;
  std::optional<Time> DateValue;
  std::optional<double> DecimalValue;
  std::optional<int64_t> BooleanValue;
  std::optional<std::string> StringValue;
  std::optional<std::string> PreviousValue;
  std::optional<Time> PreviousDateValue;
  std::optional<double> PreviousDecimalValue;
  std::optional<int64_t> PreviousBooleanValue;
  std::optional<std::string> PreviousStringValue;

  friend bool operator==(const DataAttributeAudit&,
                         const DataAttributeAudit&) = default;
};
Status Scan(RowReader& r, DataAttributeAudit& row);

struct TagAudit {
  int64_t ID = 0;
  int64_t TagID = 0;
  int64_t AuditRevisionID = 0;
  int64_t RevisionType = 0;
  std::optional<std::string> Name;
  std::optional<std::string> TagValue;
  std::optional<std::string> Uuid;
  std::optional<std::string> GroupUuid;
  std::optional<std::string> ParentGroupUuid;
  std::optional<double> Confidence;
  std::optional<std::string> Note;
  std::optional<std::string> Status;
  std::optional<std::string> OwnerUri;
  std::optional<std::string> PreviousTagValue;
  std::optional<double> PreviousConfidence;
  std::optional<std::string> PreviousNote;
  std::optional<std::string> PreviousStatus;

  friend bool operator==(const TagAudit&, const TagAudit&) = default;
};
Status Scan(RowReader& r, TagAudit& row);

inline constexpr Statement kGetAuditRevisionByID{
    R"sql(-- name: GetAuditRevisionByID :one
SELECT id, revision_timestamp, username, comment
FROM mrvx_audit_revisions
WHERE id = ?)sql"};

inline constexpr Statement kListAuditRevisions{
    R"sql(-- name: ListAuditRevisions :many
SELECT id, revision_timestamp, username, comment
FROM mrvx_audit_revisions
ORDER BY revision_timestamp DESC)sql"};

inline constexpr Statement kListDataObjectAuditsByDataObjectID{
    R"sql(-- name: ListDataObjectAuditsByDataObjectID :many
SELECT id, data_object_id, audit_revision_id, revision_type, uuid,
    change_sequence, store_id, store_ref, document_family_id,
    document_family_ref, taxonomy_ref, path, parent_id, source_ordering,
    previous_path
FROM mrvx_data_object_audits
WHERE data_object_id = ?
ORDER BY id)sql"};

inline constexpr Statement kListDataObjectAuditsByRevisionID{
    R"sql(-- name: ListDataObjectAuditsByRevisionID :many
SELECT id, data_object_id, audit_revision_id, revision_type, uuid,
    change_sequence, store_id, store_ref, document_family_id,
    document_family_ref, taxonomy_ref, path, parent_id, source_ordering,
    previous_path
FROM mrvx_data_object_audits
WHERE audit_revision_id = ?
ORDER BY id)sql"};

inline constexpr Statement kListDataAttributeAuditsByDataAttributeID{
    R"sql(-- name: ListDataAttributeAuditsByDataAttributeID :many
SELECT id, data_attribute_id, audit_revision_id, revision_type, data_object_id,
    uuid, change_sequence, tag, tag_uuid, owner_uri, path, type_at_creation,
    confidence, value, date_value, decimal_value, boolean_value, string_value,
    previous_value, previous_date_value, previous_decimal_value,
    previous_boolean_value, previous_string_value
FROM mrvx_data_attribute_audits
WHERE data_attribute_id = ?
ORDER BY id)sql"};

inline constexpr Statement kListDataAttributeAuditsByRevisionID{
    R"sql(-- name: ListDataAttributeAuditsByRevisionID :many
SELECT id, data_attribute_id, audit_revision_id, revision_type, data_object_id,
    uuid, change_sequence, tag, tag_uuid, owner_uri, path, type_at_creation,
    confidence, value, date_value, decimal_value, boolean_value, string_value,
    previous_value, previous_date_value, previous_decimal_value,
    previous_boolean_value, previous_string_value
FROM mrvx_data_attribute_audits
WHERE audit_revision_id = ?
ORDER BY id)sql"};

inline constexpr Statement kListTagAuditsByTagID{
    R"sql(-- name: ListTagAuditsByTagID :many
SELECT id, tag_id, audit_revision_id, revision_type, name, tag_value, uuid,
    group_uuid, parent_group_uuid, confidence, note, status, owner_uri,
    previous_tag_value, previous_confidence, previous_note, previous_status
FROM mrvx_tag_audits
WHERE tag_id = ?
ORDER BY id)sql"};

inline constexpr Statement kListTagAuditsByRevisionID{
    R"sql(-- name: ListTagAuditsByRevisionID :many
SELECT id, tag_id, audit_revision_id, revision_type, name, tag_value, uuid,
    group_uuid, parent_group_uuid, confidence, note, status, owner_uri,
    previous_tag_value, previous_confidence, previous_note, previous_status
FROM mrvx_tag_audits
WHERE audit_revision_id = ?
ORDER BY id)sql"};

// Reads of the audit history. Lists come in the order rows were written;
// revisions newest first by their stored timestamp text.
class AuditQueries {
 public:
  explicit AuditQueries(Connection* conn) : conn_(conn) {}

  Result<AuditRevision> GetAuditRevisionByID(int64_t id);
  Result<std::vector<AuditRevision>> ListAuditRevisions();
  Result<std::vector<DataObjectAudit>> ListDataObjectAuditsByDataObjectID(
      int64_t data_object_id);
  Result<std::vector<DataObjectAudit>> ListDataObjectAuditsByRevisionID(
      int64_t revision_id);
  Result<std::vector<DataAttributeAudit>>
  ListDataAttributeAuditsByDataAttributeID(int64_t data_attribute_id);
  Result<std::vector<DataAttributeAudit>> ListDataAttributeAuditsByRevisionID(
      int64_t revision_id);
  Result<std::vector<TagAudit>> ListTagAuditsByTagID(int64_t tag_id);
  Result<std::vector<TagAudit>> ListTagAuditsByRevisionID(int64_t revision_id);

 protected:
  Connection* conn_;
};

}  // namespace morvix::db

#endif  // MORVIX_DB_QUERIES_AUDIT_H_
