// Named statements that read the audit history a document file holds:
// revisions and the audit rows of data objects, data attributes and tags.
// Nothing here writes audit history.
#ifndef MORVIX_DB_QUERIES_AUDIT_H_
#define MORVIX_DB_QUERIES_AUDIT_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"
#include "db/connection.h"
#include "db/rows/audit.h"

namespace morvix::db {

// Revision kinds of the audit rows.
inline constexpr int64_t kRevisionTypeAdd = 0;
inline constexpr int64_t kRevisionTypeMod = 1;
inline constexpr int64_t kRevisionTypeDel = 2;

// Reads of the audit history. Lists come in the order rows were written;
// revisions newest first by their stored timestamp text.
class AuditQueries {
 public:
  explicit AuditQueries(Connection* conn) : conn_(conn) {}

  // Every statement of the family, by name.
  static std::span<const NamedStatement> Statements();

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
