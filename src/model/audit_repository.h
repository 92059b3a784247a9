// The repository that reads a document's audit history. Nothing in the
// library writes that history: it exists only where a document file already
// holds it. Lists of audit records come in ascending record id and are empty,
// never an error, when nothing matches. (Conventions:
// model/node_repositories.h.)
#ifndef MORVIX_MODEL_AUDIT_REPOSITORY_H_
#define MORVIX_MODEL_AUDIT_REPOSITORY_H_

#include <cstdint>
#include <vector>

#include "common/error.h"
#include "model/stored_records.h"

namespace morvix::model {


class AuditRepository {
 public:
  virtual ~AuditRepository() = default;

  // ErrNotFound for an unknown id.
  virtual Result<AuditRevision> GetRevisionByID(uint64_t id) = 0;
  // Newest first, by the stored revision time.
  virtual Result<std::vector<AuditRevision>> ListRevisions() = 0;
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
