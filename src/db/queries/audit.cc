/*
 * Reads audit history through fixed SQL statements, each bound to a row type and run by one method
 * on the shared connection. A revision is read by id or in the full list, while audit rows are
 * reached from two sides: by the audited item, for its history, or by the revision, for what it
 * recorded. The same statements are also published in a table by name.
 */
#include "db/queries/audit.h"

#include "db/sql.h"

namespace morvix::db {
namespace {

// The text starts at FROM because Select puts the columns of the row type ahead of it, so the row
// type and the table must agree.
constexpr Statement kGetAuditRevisionByID =
    Select<AuditRevision, "FROM mrvx_audit_revisions WHERE id = ?">;

// No second sort key follows the timestamp, so revisions with equal timestamps have no set order
// among themselves.
constexpr Statement kListAuditRevisions =
    Select<AuditRevision,
           "FROM mrvx_audit_revisions ORDER BY revision_timestamp DESC">;

constexpr Statement kListDataObjectAuditsByDataObjectID =
    Select<DataObjectAudit,
           "FROM mrvx_data_object_audits WHERE data_object_id = ? ORDER BY id">;

constexpr Statement kListDataObjectAuditsByRevisionID =
    Select<DataObjectAudit,
           "FROM mrvx_data_object_audits WHERE audit_revision_id = ? "
           "ORDER BY id">;

constexpr Statement kListDataAttributeAuditsByDataAttributeID =
    Select<DataAttributeAudit,
           "FROM mrvx_data_attribute_audits WHERE data_attribute_id = ? "
           "ORDER BY id">;

constexpr Statement kListDataAttributeAuditsByRevisionID =
    Select<DataAttributeAudit,
           "FROM mrvx_data_attribute_audits WHERE audit_revision_id = ? "
           "ORDER BY id">;

constexpr Statement kListTagAuditsByTagID =
    Select<TagAudit, "FROM mrvx_tag_audits WHERE tag_id = ? ORDER BY id">;

constexpr Statement kListTagAuditsByRevisionID =
    Select<TagAudit,
           "FROM mrvx_tag_audits WHERE audit_revision_id = ? ORDER BY id">;

// Filled by hand: a statement added above stays out of Statements() until it is listed here.
constexpr NamedStatement kAuditStatements[] = {
    {"GetAuditRevisionByID", &kGetAuditRevisionByID},
    {"ListAuditRevisions", &kListAuditRevisions},
    {"ListDataObjectAuditsByDataObjectID",
     &kListDataObjectAuditsByDataObjectID},
    {"ListDataObjectAuditsByRevisionID", &kListDataObjectAuditsByRevisionID},
    {"ListDataAttributeAuditsByDataAttributeID",
     &kListDataAttributeAuditsByDataAttributeID},
    {"ListDataAttributeAuditsByRevisionID",
     &kListDataAttributeAuditsByRevisionID},
    {"ListTagAuditsByTagID", &kListTagAuditsByTagID},
    {"ListTagAuditsByRevisionID", &kListTagAuditsByRevisionID},
};

}  // namespace

std::span<const NamedStatement> AuditQueries::Statements() {
  // The table has static storage, so the returned span stays valid after the call.
  return kAuditStatements;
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

// Covers data objects only; gathering all that revision 7 recorded also takes
// ListDataAttributeAuditsByRevisionID(7) and ListTagAuditsByRevisionID(7), three separate reads.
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
  // The id fills the statement's single placeholder; both tag statements take one integer, so
  // passing the wrong one would still compile.
  return conn_->QueryMany<TagAudit>(kListTagAuditsByTagID, tag_id);
}

Result<std::vector<TagAudit>> AuditQueries::ListTagAuditsByRevisionID(
    int64_t revision_id) {
  return conn_->QueryMany<TagAudit>(kListTagAuditsByRevisionID, revision_id);
}

}  // namespace morvix::db
