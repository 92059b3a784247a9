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
  static constexpr auto Columns() {
    return std::tuple(
        Col("ID", &AuditRevision::ID),
        Col("RevisionTimestamp", &AuditRevision::RevisionTimestamp),
        Col("Username", &AuditRevision::Username),
        Col("Comment", &AuditRevision::Comment));
  }
};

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
  static constexpr auto Columns() {
    return std::tuple(
        Col("ID", &DataObjectAudit::ID),
        Col("DataObjectID", &DataObjectAudit::DataObjectID),
        Col("AuditRevisionID", &DataObjectAudit::AuditRevisionID),
        Col("RevisionType", &DataObjectAudit::RevisionType),
        Col("Uuid", &DataObjectAudit::Uuid),
        Col("ChangeSequence", &DataObjectAudit::ChangeSequence),
        Col("StoreID", &DataObjectAudit::StoreID),
        Col("StoreRef", &DataObjectAudit::StoreRef),
        Col("DocumentFamilyID", &DataObjectAudit::DocumentFamilyID),
        Col("DocumentFamilyRef", &DataObjectAudit::DocumentFamilyRef),
        Col("TaxonomyRef", &DataObjectAudit::TaxonomyRef),
        Col("Path", &DataObjectAudit::Path),
        Col("ParentID", &DataObjectAudit::ParentID),
        Col("SourceOrdering", &DataObjectAudit::SourceOrdering),
        Col("PreviousPath", &DataObjectAudit::PreviousPath));
  }
};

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
  static constexpr auto Columns() {
    return std::tuple(
        Col("ID", &DataAttributeAudit::ID),
        Col("DataAttributeID", &DataAttributeAudit::DataAttributeID),
        Col("AuditRevisionID", &DataAttributeAudit::AuditRevisionID),
        Col("RevisionType", &DataAttributeAudit::RevisionType),
        Col("DataObjectID", &DataAttributeAudit::DataObjectID),
        Col("Uuid", &DataAttributeAudit::Uuid),
        Col("ChangeSequence", &DataAttributeAudit::ChangeSequence),
        Col("Tag", &DataAttributeAudit::Tag),
        Col("TagUuid", &DataAttributeAudit::TagUuid),
        Col("OwnerUri", &DataAttributeAudit::OwnerUri),
        Col("Path", &DataAttributeAudit::Path),
        Col("TypeAtCreation", &DataAttributeAudit::TypeAtCreation),
        Col("Confidence", &DataAttributeAudit::Confidence),
        Col("Value", &DataAttributeAudit::Value),
        Col("DateValue", &DataAttributeAudit::DateValue),
        Col("DecimalValue", &DataAttributeAudit::DecimalValue),
        Col("BooleanValue", &DataAttributeAudit::BooleanValue),
        Col("StringValue", &DataAttributeAudit::StringValue),
        Col("PreviousValue", &DataAttributeAudit::PreviousValue),
        Col("PreviousDateValue", &DataAttributeAudit::PreviousDateValue),
        Col("PreviousDecimalValue", &DataAttributeAudit::PreviousDecimalValue),
        Col("PreviousBooleanValue", &DataAttributeAudit::PreviousBooleanValue),
        Col("PreviousStringValue", &DataAttributeAudit::PreviousStringValue));
  }
};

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
  static constexpr auto Columns() {
    return std::tuple(
        Col("ID", &TagAudit::ID), Col("TagID", &TagAudit::TagID),
        Col("AuditRevisionID", &TagAudit::AuditRevisionID),
        Col("RevisionType", &TagAudit::RevisionType),
        Col("Name", &TagAudit::Name), Col("TagValue", &TagAudit::TagValue),
        Col("Uuid", &TagAudit::Uuid), Col("GroupUuid", &TagAudit::GroupUuid),
        Col("ParentGroupUuid", &TagAudit::ParentGroupUuid),
        Col("Confidence", &TagAudit::Confidence), Col("Note", &TagAudit::Note),
        Col("Status", &TagAudit::Status), Col("OwnerUri", &TagAudit::OwnerUri),
        Col("PreviousTagValue", &TagAudit::PreviousTagValue),
        Col("PreviousConfidence", &TagAudit::PreviousConfidence),
        Col("PreviousNote", &TagAudit::PreviousNote),
        Col("PreviousStatus", &TagAudit::PreviousStatus));
  }
};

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
