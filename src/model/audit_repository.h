// Repository interface of the audit history (read only).
#ifndef MORVIX_MODEL_AUDIT_REPOSITORY_H_
#define MORVIX_MODEL_AUDIT_REPOSITORY_H_

#include <cstdint>
#include <vector>

#include "common/error.h"
#include "model/audit.h"

namespace morvix::model {

class AuditRepository {
 public:
  virtual ~AuditRepository() = default;

  // db::ErrNoRows for an unknown id.
  virtual Result<AuditRevision> GetRevisionByID(uint64_t id) = 0;
  // Newest revision first.
  virtual Result<std::vector<AuditRevision>> ListRevisions() = 0;
  // The lists below are in ascending record id.
  virtual Result<std::vector<DataObjectAudit>>
  ListDataObjectAuditsByDataObjectID(uint64_t data_object_id) = 0;
  virtual Result<std::vector<DataObjectAudit>> ListDataObjectAuditsByRevisionID(
      uint64_t revision_id) = 0;
  virtual Result<std::vector<DataAttributeAudit>>
  ListDataAttributeAuditsByDataAttributeID(uint64_t data_attribute_id) = 0;
  virtual Result<std::vector<DataAttributeAudit>>
  ListDataAttributeAuditsByRevisionID(uint64_t revision_id) = 0;
  virtual Result<std::vector<TagAudit>> ListTagAuditsByTagID(
      uint64_t tag_id) = 0;
  virtual Result<std::vector<TagAudit>> ListTagAuditsByRevisionID(
      uint64_t revision_id) = 0;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_AUDIT_REPOSITORY_H_
