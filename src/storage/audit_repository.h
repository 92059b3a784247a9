// Reads of the audit history in mrvx_audit_revisions and the audit tables of
// data objects, data attributes and tags. NULL columns read as absent fields
// (a stored empty text as a present empty text); a revision time that is not
// stored, or not readable as a time, reads as the zero time; the attribute
// confidence is narrowed to single precision; a stored flag is true when it
// is not 0; revision types are returned as stored.
#ifndef MORVIX_STORAGE_AUDIT_REPOSITORY_H_
#define MORVIX_STORAGE_AUDIT_REPOSITORY_H_

#include <memory>
#include <vector>

#include "db/rows/audit.h"
#include "model/audit.h"
#include "model/audit_repository.h"

namespace morvix::storage {

class NativeAdapter;

class AuditRepository final : public model::AuditRepository {
 public:
  explicit AuditRepository(std::shared_ptr<NativeAdapter> queries)
      : q_(std::move(queries)) {}

  Result<model::AuditRevision> GetRevisionByID(uint64_t id) override;
  Result<std::vector<model::AuditRevision>> ListRevisions() override;
  Result<std::vector<model::DataObjectAudit>>
  ListDataObjectAuditsByDataObjectID(uint64_t data_object_id) override;
  Result<std::vector<model::DataObjectAudit>> ListDataObjectAuditsByRevisionID(
      uint64_t revision_id) override;
  Result<std::vector<model::DataAttributeAudit>>
  ListDataAttributeAuditsByDataAttributeID(uint64_t data_attribute_id) override;
  Result<std::vector<model::DataAttributeAudit>>
  ListDataAttributeAuditsByRevisionID(uint64_t revision_id) override;
  Result<std::vector<model::TagAudit>> ListTagAuditsByTagID(
      uint64_t tag_id) override;
  Result<std::vector<model::TagAudit>> ListTagAuditsByRevisionID(
      uint64_t revision_id) override;

 private:
  std::shared_ptr<NativeAdapter> q_;
};

}  // namespace morvix::storage

#endif  // MORVIX_STORAGE_AUDIT_REPOSITORY_H_
