// The rows of the audit history a document file holds: revisions and the
// audit rows of data objects, data attributes and tags, as the model keeps
// them (ids unsigned, flags as flags).
#ifndef MORVIX_DB_ROWS_AUDIT_H_
#define MORVIX_DB_ROWS_AUDIT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/row.h"

namespace morvix::db {

// One audit transaction. A stored text that is not a readable time reads as
// the zero time.
struct AuditRevision {
  static constexpr std::string_view kTable = "mrvx_audit_revisions";
  uint64_t ID = 0;
  // Not optional, unlike the two texts below: a caller can't tell an unreadable stored time from a
  // stored zero time, so test for the zero time before showing or sorting by it.
  Time RevisionTimestamp;
  std::optional<std::string> Username;
  std::optional<std::string> Comment;
  // Pairs column names with member pointers, which keep a name tied to its field even if the
  // members are reordered. A member left out of this tuple has no column, as
  // ContentException::UpdatedAt shows in review.h.
  static constexpr auto Columns() {
    using R = AuditRevision;
    return std::tuple(Col("id", &R::ID),
                      Col("revision_timestamp", &R::RevisionTimestamp),
                      Col("username", &R::Username),
                      Col("comment", &R::Comment));
  }
};

// Kind of change of an audit row: 0 added, 1 modified, 2 deleted.
struct DataObjectAudit {
  static constexpr std::string_view kTable = "mrvx_data_object_audits";
  uint64_t ID = 0;
  uint64_t DataObjectID = 0;
  // The ID of the AuditRevision this change belongs to. The row has no time or user of its own;
  // both are read from that revision.
  uint64_t AuditRevisionID = 0;
  // Starts at 0, which is also the code for "added", so a row built for a change or a deletion
  // must set 1 or 2 itself.
  int64_t RevisionType = 0;
  std::optional<std::string> Uuid;
  std::optional<int64_t> ChangeSequence;
  std::optional<uint64_t> StoreID;
  std::optional<std::string> StoreRef;
  std::optional<uint64_t> DocumentFamilyID;
  std::optional<std::string> DocumentFamilyRef;
  std::optional<std::string> TaxonomyRef;
  std::optional<std::string> Path;
  std::optional<uint64_t> ParentID;
  std::optional<std::string> SourceOrdering;
  // The one earlier value this row keeps. For the other fields, a former value has to be sought in
  // an earlier audit row of the same data object.
  std::optional<std::string> PreviousPath;
  static constexpr auto Columns() {
    using R = DataObjectAudit;
    // Unlike DataObject::Columns(), no text here is marked EmptyAsNull, so this list does not ask
    // for "" to be stored as NULL; "" and absent are different values.
    return std::tuple(
        Col("id", &R::ID), Col("data_object_id", &R::DataObjectID),
        Col("audit_revision_id", &R::AuditRevisionID),
        Col("revision_type", &R::RevisionType), Col("uuid", &R::Uuid),
        Col("change_sequence", &R::ChangeSequence),
        Col("store_id", &R::StoreID), Col("store_ref", &R::StoreRef),
        Col("document_family_id", &R::DocumentFamilyID),
        Col("document_family_ref", &R::DocumentFamilyRef),
        Col("taxonomy_ref", &R::TaxonomyRef), Col("path", &R::Path),
        Col("parent_id", &R::ParentID),
        Col("source_ordering", &R::SourceOrdering),
        Col("previous_path", &R::PreviousPath));
  }
};

// A time column that holds text which is not a time reads as the zero time.
struct DataAttributeAudit {
  static constexpr std::string_view kTable = "mrvx_data_attribute_audits";
  uint64_t ID = 0;
  uint64_t DataAttributeID = 0;
  uint64_t AuditRevisionID = 0;
  int64_t RevisionType = 0;
  uint64_t DataObjectID = 0;
  std::optional<std::string> Uuid;
  // Optional here, while DataAttribute reads a NULL change sequence as 0: an absent number stays
  // distinct from a recorded 0.
  std::optional<int64_t> ChangeSequence;
  std::optional<std::string> Tag;
  std::optional<std::string> TagUuid;
  std::optional<std::string> OwnerUri;
  std::optional<std::string> Path;
  // A taxon type name.
  std::optional<std::string> TypeAtCreation;
  // A float, as in DataAttribute, while TagAudit holds a double. Widened to double, 0.1f gives
  // about 0.100000001, so an exact comparison with 0.1 fails.
  std::optional<float> Confidence;
  std::optional<std::string> Value;
  std::optional<Time> DateValue;
  std::optional<double> DecimalValue;
  // Three states: absent, false and true. Testing the optional itself asks whether a value is
  // there, so a present false passes that test; dereference it to get the flag.
  std::optional<bool> BooleanValue;
  std::optional<std::string> StringValue;
  // The five Previous fields mirror Value and its typed forms above. Tag, path, owner and
  // confidence have no such pair, so this row alone doesn't show what they were before.
  std::optional<std::string> PreviousValue;
  std::optional<Time> PreviousDateValue;
  std::optional<double> PreviousDecimalValue;
  std::optional<bool> PreviousBooleanValue;
  std::optional<std::string> PreviousStringValue;
  static constexpr auto Columns() {
    using R = DataAttributeAudit;
    return std::tuple(
        Col("id", &R::ID), Col("data_attribute_id", &R::DataAttributeID),
        Col("audit_revision_id", &R::AuditRevisionID),
        Col("revision_type", &R::RevisionType),
        Col("data_object_id", &R::DataObjectID), Col("uuid", &R::Uuid),
        Col("change_sequence", &R::ChangeSequence), Col("tag", &R::Tag),
        Col("tag_uuid", &R::TagUuid), Col("owner_uri", &R::OwnerUri),
        Col("path", &R::Path), Col("type_at_creation", &R::TypeAtCreation),
        Col("confidence", &R::Confidence), Col("value", &R::Value),
        Col("date_value", &R::DateValue),
        Col("decimal_value", &R::DecimalValue),
        Col("boolean_value", &R::BooleanValue),
        Col("string_value", &R::StringValue),
        Col("previous_value", &R::PreviousValue),
        Col("previous_date_value", &R::PreviousDateValue),
        Col("previous_decimal_value", &R::PreviousDecimalValue),
        Col("previous_boolean_value", &R::PreviousBooleanValue),
        Col("previous_string_value", &R::PreviousStringValue));
  }
};

// One change of a tag, tied to its revision by AuditRevisionID. The value, confidence, note and
// status each have a Previous partner, so their change can be read from a single row; the name and
// the group uuids have none.
struct TagAudit {
  static constexpr std::string_view kTable = "mrvx_tag_audits";
  uint64_t ID = 0;
  // Unsigned, while ContentNodeTag::ID is signed: comparing the two converts the signed side, and
  // -1 would become 18446744073709551615.
  uint64_t TagID = 0;
  uint64_t AuditRevisionID = 0;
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
  // Absent differs from 0.0, which is a confidence in its own right; check for presence before
  // working out a difference from Confidence.
  std::optional<double> PreviousConfidence;
  std::optional<std::string> PreviousNote;
  std::optional<std::string> PreviousStatus;
  static constexpr auto Columns() {
    using R = TagAudit;
    return std::tuple(
        Col("id", &R::ID), Col("tag_id", &R::TagID),
        Col("audit_revision_id", &R::AuditRevisionID),
        Col("revision_type", &R::RevisionType), Col("name", &R::Name),
        Col("tag_value", &R::TagValue), Col("uuid", &R::Uuid),
        Col("group_uuid", &R::GroupUuid),
        Col("parent_group_uuid", &R::ParentGroupUuid),
        Col("confidence", &R::Confidence), Col("note", &R::Note),
        Col("status", &R::Status), Col("owner_uri", &R::OwnerUri),
        Col("previous_tag_value", &R::PreviousTagValue),
        Col("previous_confidence", &R::PreviousConfidence),
        Col("previous_note", &R::PreviousNote),
        Col("previous_status", &R::PreviousStatus));
  }
};

}  // namespace morvix::db

#endif  // MORVIX_DB_ROWS_AUDIT_H_
