/*
 * Answers each audit read with a single call to the shared query adapter and hands back what that
 * call returns, errors included. Ids pass through IdToDb first, and no state is kept between
 * calls, so their order does not matter.
 */
#include "storage/audit_repository.h"

#include "storage/converters.h"
#include "storage/query_adapter.h"

namespace morvix::storage {

Result<model::AuditRevision> AuditRepository::GetRevisionByID(uint64_t id) {
  return q_->GetAuditRevisionByID(IdToDb(id));
}

Result<std::vector<model::AuditRevision>> AuditRepository::ListRevisions() {
  return q_->ListAuditRevisions();
}

// Takes the id of the data object, not of a revision; both are uint64_t, so the compiler does not
// catch a mix-up with the method below.
Result<std::vector<model::DataObjectAudit>>
AuditRepository::ListDataObjectAuditsByDataObjectID(uint64_t data_object_id) {
  return q_->ListDataObjectAuditsByDataObjectID(IdToDb(data_object_id));
}

Result<std::vector<model::DataObjectAudit>>
AuditRepository::ListDataObjectAuditsByRevisionID(uint64_t revision_id) {
  return q_->ListDataObjectAuditsByRevisionID(IdToDb(revision_id));
}

Result<std::vector<model::DataAttributeAudit>>
AuditRepository::ListDataAttributeAuditsByDataAttributeID(
    uint64_t data_attribute_id) {
  return q_->ListDataAttributeAuditsByDataAttributeID(
      IdToDb(data_attribute_id));
}

Result<std::vector<model::DataAttributeAudit>>
AuditRepository::ListDataAttributeAuditsByRevisionID(uint64_t revision_id) {
  return q_->ListDataAttributeAuditsByRevisionID(IdToDb(revision_id));
}

// Selects by tag id, across revisions; the next method selects by revision id, across tags.
Result<std::vector<model::TagAudit>> AuditRepository::ListTagAuditsByTagID(
    uint64_t tag_id) {
  return q_->ListTagAuditsByTagID(IdToDb(tag_id));
}

Result<std::vector<model::TagAudit>> AuditRepository::ListTagAuditsByRevisionID(
    uint64_t revision_id) {
  return q_->ListTagAuditsByRevisionID(IdToDb(revision_id));
}

}  // namespace morvix::storage
