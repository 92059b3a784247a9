/*
 * Turns audit records into JSON text for the document exports. One builder per record type fills a
 * JSON object, ListOf applies a builder to a vector, and the public functions hand the finished
 * tree to ToJson and pass on its result. Lists and revision details share the builders, so a
 * change to a builder shows in both. Optional fields without a value are left out, not written as
 * null.
 */
#include "capi/audit_json.h"

#include <nlohmann/json.hpp>

#include "common/json_writer.h"

namespace morvix::capi {
namespace {

using Json = nlohmann::json;

// Tests for presence, not for truth, so a stored false, zero or empty string is still written. A
// boolean value of false gives "booleanValue": false, while a missing one gives no key.
template <typename T>
void PutIf(Json& out, const char* key, const std::optional<T>& value) {
  if (value.has_value()) out[key] = *value;
}

// Times need their own helper because they are written as formatted text, not as the stored value.
void PutTimeIf(Json& out, const char* key, const std::optional<Time>& value) {
  if (value.has_value()) out[key] = FormatRfc3339Seconds(*value);
}

// Writes the type twice, as its value and as readable text, so that readers need no table of their
// own.
void PutRevisionType(Json& out, model::RevisionType type) {
  out["revisionType"] = type;
  out["revisionTypeName"] = std::string(model::RevisionTypeText(type));
}

// The ID and timestamp are present in every revision; the username and comment may be missing.
Json RevisionObject(const model::AuditRevision& r) {
  Json out = Json::object();
  out["id"] = r.ID;
  out["revisionTimestamp"] = FormatRfc3339Seconds(r.RevisionTimestamp);
  PutIf(out, "username", r.Username);
  PutIf(out, "comment", r.Comment);
  return out;
}

// Here "id" identifies the audit record, "dataObjectId" the object it describes and
// "auditRevisionId" the revision it belongs to.
Json DataObjectAuditObject(const model::DataObjectAudit& a) {
  Json out = Json::object();
  out["id"] = a.ID;
  out["dataObjectId"] = a.DataObjectID;
  out["auditRevisionId"] = a.AuditRevisionID;
  PutRevisionType(out, a.RevisionType);
  PutIf(out, "uuid", a.Uuid);
  PutIf(out, "changeSequence", a.ChangeSequence);
  PutIf(out, "storeId", a.StoreID);
  PutIf(out, "storeRef", a.StoreRef);
  PutIf(out, "documentFamilyId", a.DocumentFamilyID);
  PutIf(out, "documentFamilyRef", a.DocumentFamilyRef);
  PutIf(out, "taxonomyRef", a.TaxonomyRef);
  PutIf(out, "path", a.Path);
  PutIf(out, "parentId", a.ParentID);
  PutIf(out, "sourceOrdering", a.SourceOrdering);
  return out;
}

// Carries the owning data object's ID as well as the attribute's, so a record can be placed
// without a second lookup.
Json DataAttributeAuditObject(const model::DataAttributeAudit& a) {
  Json out = Json::object();
  out["id"] = a.ID;
  out["dataAttributeId"] = a.DataAttributeID;
  out["auditRevisionId"] = a.AuditRevisionID;
  out["dataObjectId"] = a.DataObjectID;
  PutRevisionType(out, a.RevisionType);
  PutIf(out, "uuid", a.Uuid);
  PutIf(out, "changeSequence", a.ChangeSequence);
  PutIf(out, "tag", a.Tag);
  PutIf(out, "tagUuid", a.TagUuid);
  PutIf(out, "ownerUri", a.OwnerUri);
  PutIf(out, "path", a.Path);
  PutIf(out, "typeAtCreation", a.TypeAtCreation);
  // Converted to double, the default floating-point type of nlohmann::json, and therefore written
  // without PutIf.
  if (a.Confidence.has_value()) {
    out["confidence"] = static_cast<double>(*a.Confidence);
  }
  PutIf(out, "value", a.Value);
  PutTimeIf(out, "dateValue", a.DateValue);
  PutIf(out, "decimalValue", a.DecimalValue);
  PutIf(out, "booleanValue", a.BooleanValue);
  PutIf(out, "stringValue", a.StringValue);
  // The previous values mirror the current ones, and each is left out separately. A record holding
  // only the strings "b" now and "a" before has "stringValue" and "previousStringValue" but no
  // other value keys.
  PutIf(out, "previousValue", a.PreviousValue);
  PutTimeIf(out, "previousDateValue", a.PreviousDateValue);
  PutIf(out, "previousDecimalValue", a.PreviousDecimalValue);
  PutIf(out, "previousBooleanValue", a.PreviousBooleanValue);
  PutIf(out, "previousStringValue", a.PreviousStringValue);
  return out;
}

Json TagAuditObject(const model::TagAudit& a) {
  Json out = Json::object();
  out["id"] = a.ID;
  out["tagId"] = a.TagID;
  out["auditRevisionId"] = a.AuditRevisionID;
  PutRevisionType(out, a.RevisionType);
  PutIf(out, "name", a.Name);
  PutIf(out, "tagValue", a.TagValue);
  PutIf(out, "uuid", a.Uuid);
  PutIf(out, "groupUuid", a.GroupUuid);
  PutIf(out, "parentGroupUuid", a.ParentGroupUuid);
  PutIf(out, "confidence", a.Confidence);
  PutIf(out, "note", a.Note);
  PutIf(out, "status", a.Status);
  PutIf(out, "ownerUri", a.OwnerUri);
  // Earlier values exist for the tag value, confidence, note and status only; the other fields
  // have no previous counterpart.
  PutIf(out, "previousTagValue", a.PreviousTagValue);
  PutIf(out, "previousConfidence", a.PreviousConfidence);
  PutIf(out, "previousNote", a.PreviousNote);
  PutIf(out, "previousStatus", a.PreviousStatus);
  return out;
}

// Both arguments must agree on Record, so pairing a vector with the wrong builder does not
// compile. Starting from an explicit array matters for empty input, since a default-constructed
// Json would be null. The order of the records is kept.
template <typename Record>
Json ListOf(const std::vector<Record>& records, Json (*object)(const Record&)) {
  Json out = Json::array();
  for (const Record& record : records) out.push_back(object(record));
  return out;
}

}  // namespace

Result<std::string> AuditRevisionJson(const model::AuditRevision& revision) {
  return ToJson(RevisionObject(revision));
}

Result<std::string> AuditRevisionsJson(
    const std::vector<model::AuditRevision>& revisions) {
  return ToJson(ListOf(revisions, RevisionObject));
}

Result<std::string> DataObjectAuditsJson(
    const std::vector<model::DataObjectAudit>& audits) {
  return ToJson(ListOf(audits, DataObjectAuditObject));
}

Result<std::string> DataAttributeAuditsJson(
    const std::vector<model::DataAttributeAudit>& audits) {
  return ToJson(ListOf(audits, DataAttributeAuditObject));
}

Result<std::string> TagAuditsJson(const std::vector<model::TagAudit>& audits) {
  return ToJson(ListOf(audits, TagAuditObject));
}

// All three lists are present even when empty, so a reader can index them without checking for the
// key.
Result<std::string> RevisionDetailsJson(
    const model::AuditRevision& revision,
    const std::vector<model::DataObjectAudit>& objects,
    const std::vector<model::DataAttributeAudit>& attributes,
    const std::vector<model::TagAudit>& tags) {
  // By default nlohmann::json keeps object keys sorted by name, so the order of these assignments
  // does not affect the tree.
  Json out = Json::object();
  out["revision"] = RevisionObject(revision);
  out["dataObjectAudits"] = ListOf(objects, DataObjectAuditObject);
  out["dataAttributeAudits"] = ListOf(attributes, DataAttributeAuditObject);
  out["tagAudits"] = ListOf(tags, TagAuditObject);
  return ToJson(out);
}

}  // namespace morvix::capi
