// The records of a document's audit history (revisions and the states of
// data objects, data attributes, data exceptions and tags in each), and the
// interface of the audit service a document may hold. The system reads audit
// history but writes none.
#ifndef MORVIX_MODEL_AUDIT_H_
#define MORVIX_MODEL_AUDIT_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/time_codec.h"
#include "db/rows/audit.h"
#include "model/data_object.h"
#include "model/stored_records.h"
#include "model/tag.h"
#include "model/taxonomy.h"

namespace morvix::model {

// Kind of change: 0 added, 1 modified, 2 deleted.
using RevisionType = int64_t;
inline constexpr RevisionType kRevisionAdd = 0;
inline constexpr RevisionType kRevisionMod = 1;
inline constexpr RevisionType kRevisionDel = 2;
// "ADD", "MOD", "DEL", or "UNKNOWN" for any other value.
std::string_view RevisionTypeText(RevisionType type);

struct DataExceptionAudit {
  uint64_t ID = 0;
  uint64_t DataExceptionID = 0;
  uint64_t AuditRevisionID = 0;
  model::RevisionType RevisionType = 0;
  std::optional<std::string> Uuid;
  std::optional<std::string> Message;
  std::optional<std::string> ExceptionDetails;
  std::optional<std::string> ExceptionType;
  std::optional<std::string> Severity;
  std::optional<std::string> Path;
  std::optional<std::string> ClosingComment;
  bool Open = false;
  uint64_t DataObjectID = 0;
  std::optional<uint64_t> DataAttributeID;
  std::optional<std::string> PreviousMessage;
  std::optional<std::string> PreviousSeverity;
  std::optional<bool> PreviousOpen;
  std::optional<std::string> PreviousClosingComment;
};

// An open revision that changes belong to.
struct AuditContext {
  std::shared_ptr<AuditRevision> Revision;
};

// The audit service a document may hold; nothing in the system implements
// one.
class AuditServiceInterface {
 public:
  virtual ~AuditServiceInterface() = default;

  virtual Status AuditDataAttributeCreate(const AuditContext& ac,
                                          const DataAttribute& attribute) = 0;
  virtual Status AuditDataAttributeDelete(const AuditContext& ac,
                                          const DataAttribute& attribute) = 0;
  virtual Status AuditDataAttributeUpdate(const AuditContext& ac,
                                          const DataAttribute& before,
                                          const DataAttribute& after) = 0;
  virtual Status AuditDataExceptionCreate(const AuditContext& ac,
                                          const DataException& exception) = 0;
  virtual Status AuditDataExceptionDelete(const AuditContext& ac,
                                          const DataException& exception) = 0;
  virtual Status AuditDataExceptionUpdate(const AuditContext& ac,
                                          const DataException& before,
                                          const DataException& after) = 0;
  virtual Status AuditDataObjectCreate(const AuditContext& ac,
                                       const DataObject& object) = 0;
  virtual Status AuditDataObjectDelete(const AuditContext& ac,
                                       const DataObject& object) = 0;
  virtual Status AuditDataObjectUpdate(const AuditContext& ac,
                                       const DataObject& before,
                                       const DataObject& after) = 0;
  virtual Status AuditTagCreate(const AuditContext& ac, const Tag& tag) = 0;
  virtual Status AuditTagDelete(const AuditContext& ac, const Tag& tag) = 0;
  virtual Status AuditTagUpdate(const AuditContext& ac, const Tag& before,
                                const Tag& after) = 0;
  virtual Status CommitAudit(const AuditContext& ac) = 0;
  virtual Result<std::vector<DataAttributeAudit>> GetDataAttributeHistory(
      uint64_t attribute_id) = 0;
  virtual Result<std::vector<DataExceptionAudit>> GetDataExceptionHistory(
      uint64_t exception_id) = 0;
  virtual Result<std::vector<DataObjectAudit>> GetDataObjectHistory(
      uint64_t data_object_id) = 0;
  virtual Result<std::vector<TagAudit>> GetTagHistory(uint64_t tag_id) = 0;
  virtual Result<std::vector<AuditRevision>> ListRevisions() = 0;
  // An open revision, or null.
  virtual Result<std::shared_ptr<AuditContext>> StartAudit(
      const std::optional<std::string>& username,
      const std::optional<std::string>& comment) = 0;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_AUDIT_H_
