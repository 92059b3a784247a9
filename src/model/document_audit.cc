// The audit side of Document: the audit history the file holds, and the
// audit service that the data-object, data-attribute and data-exception
// changes report to.
#include <utility>

#include "model/audit.h"
#include "model/audit_repository.h"
#include "model/document.h"
#include "model/document_lock.h"
#include "model/errors.h"

namespace morvix::model {

// Hands out the audit records held in the document's file and connects the document to the service
// that starts new audits. The readers share one shape: they take the one-statement read lock, keep
// it in guard until they return, and pass the repository's result on unchanged, errors included.
// SetAuditService and StartAudit meet in audit_hooks_, so a service has to be set before an audit
// can be started.
Result<std::vector<AuditRevision>> Document::ListAuditRevisions() {
  auto guard = ReadLockOneStatement();
  return repos_->Audit().ListRevisions();
}

Result<AuditRevision> Document::GetAuditRevision(uint64_t id) {
  auto guard = ReadLockOneStatement();
  return repos_->Audit().GetRevisionByID(id);
}

Result<std::vector<DataObjectAudit>> Document::GetDataObjectAuditHistory(
    uint64_t data_object_id) {
  auto guard = ReadLockOneStatement();
  return repos_->Audit().ListDataObjectAuditsByDataObjectID(data_object_id);
}

Result<std::vector<DataAttributeAudit>> Document::GetDataAttributeAuditHistory(
    uint64_t data_attribute_id) {
  auto guard = ReadLockOneStatement();
  return repos_->Audit().ListDataAttributeAuditsByDataAttributeID(
      data_attribute_id);
}

Result<std::vector<TagAudit>> Document::GetTagAuditHistory(uint64_t tag_id) {
  auto guard = ReadLockOneStatement();
  return repos_->Audit().ListTagAuditsByTagID(tag_id);
}

Result<std::vector<DataObjectAudit>> Document::GetDataObjectAuditsByRevision(
    uint64_t revision_id) {
  auto guard = ReadLockOneStatement();
  return repos_->Audit().ListDataObjectAuditsByRevisionID(revision_id);
}

Result<std::vector<DataAttributeAudit>>
Document::GetDataAttributeAuditsByRevision(uint64_t revision_id) {
  auto guard = ReadLockOneStatement();
  return repos_->Audit().ListDataAttributeAuditsByRevisionID(revision_id);
}

Result<std::vector<TagAudit>> Document::GetTagAuditsByRevision(
    uint64_t revision_id) {
  auto guard = ReadLockOneStatement();
  return repos_->Audit().ListTagAuditsByRevisionID(revision_id);
}

// Takes the write lock because it replaces the service that StartAudit uses under read access. The
// caller's shared pointer is moved on, so no extra reference is left here.
void Document::SetAuditService(std::shared_ptr<AuditServiceInterface> service) {
  auto guard = lock_->Write();
  audit_hooks_.SetService(std::move(service));
}

Result<std::shared_ptr<AuditContext>> Document::StartAudit(
    const std::optional<std::string>& username,
    const std::optional<std::string>& comment) {
  return WithRepos(
      kRead, [&](RepositoryManager&) -> Result<std::shared_ptr<AuditContext>> {
        const std::shared_ptr<AuditServiceInterface>& service =
            audit_hooks_.service();
        // Without a service there is nobody to open the audit, so the caller gets
        // ErrRepositoryNotInitialized and no context.
        if (service == nullptr) return Fail(ErrRepositoryNotInitialized);
        return service->StartAudit(username, comment);
      });
}

}  // namespace morvix::model
