// The audit history a document file may hold: revisions and the audit
// records of data objects, data attributes and tags. Read only.
#include <string>

#include "capi/audit_json.h"
#include "capi/document_export.h"
#include "model/document.h"
#include "morvix/morvix.h"

using morvix::Result;
using morvix::capi::AcquireDocument;
using morvix::capi::DocumentJsonExport;
using morvix::capi::NewHostString;
using morvix::capi::Run;
using morvix::model::Document;

// The fetched vector goes to a list converter, so a document without revisions gives an empty
// array rather than null.
char* DocumentListAuditRevisions(uint64_t document) {
  return DocumentJsonExport(
      document, "failed to list audit revisions",
      [](Document& doc) { return doc.ListAuditRevisions(); },
      "failed to marshal audit revisions", morvix::capi::AuditRevisionsJson);
}

// Uses the single-record converter, so the JSON is one object and not an array of one.
char* DocumentGetAuditRevision(uint64_t document, uint32_t revisionID) {
  return DocumentJsonExport(
      document, "failed to get audit revision",
      [&](Document& doc) { return doc.GetAuditRevision(revisionID); },
      "failed to marshal audit revision", morvix::capi::AuditRevisionJson);
}

// Selects by data object across revisions, while DocumentGetDataObjectAuditsByRevision selects by
// revision. Both share one converter, so a host can parse their records alike.
char* DocumentGetDataObjectAuditHistory(uint64_t document,
                                        uint32_t dataObjectID) {
  return DocumentJsonExport(
      document, "failed to get data object audit history",
      [&](Document& doc) {
        return doc.GetDataObjectAuditHistory(dataObjectID);
      },
      "failed to marshal data object audits",
      morvix::capi::DataObjectAuditsJson);
}

// The ID names the data attribute, which the records carry as "dataAttributeId"; their "id" is
// that of the audit record itself.
char* DocumentGetDataAttributeAuditHistory(uint64_t document,
                                           uint32_t dataAttributeID) {
  return DocumentJsonExport(
      document, "failed to get data attribute audit history",
      [&](Document& doc) {
        return doc.GetDataAttributeAuditHistory(dataAttributeID);
      },
      "failed to marshal data attribute audits",
      morvix::capi::DataAttributeAuditsJson);
}

// Takes the tag's own ID, not the ID of an audit record or a revision.
char* DocumentGetTagAuditHistory(uint64_t document, uint32_t tagID) {
  return DocumentJsonExport(
      document, "failed to get tag audit history",
      [&](Document& doc) { return doc.GetTagAuditHistory(tagID); },
      "failed to marshal tag audits", morvix::capi::TagAuditsJson);
}

// Its marshalling message is the same as that of the history call for data objects; only the fetch
// message tells the two apart.
char* DocumentGetDataObjectAuditsByRevision(uint64_t document,
                                            uint32_t revisionID) {
  return DocumentJsonExport(
      document, "failed to get data object audits by revision",
      [&](Document& doc) {
        return doc.GetDataObjectAuditsByRevision(revisionID);
      },
      "failed to marshal data object audits",
      morvix::capi::DataObjectAuditsJson);
}

// Runs the same query that DocumentGetRevisionDetails uses for its attribute part, but returns the
// bare array.
char* DocumentGetDataAttributeAuditsByRevision(uint64_t document,
                                               uint32_t revisionID) {
  return DocumentJsonExport(
      document, "failed to get data attribute audits by revision",
      [&](Document& doc) {
        return doc.GetDataAttributeAuditsByRevision(revisionID);
      },
      "failed to marshal data attribute audits",
      morvix::capi::DataAttributeAuditsJson);
}

// Returns the tag records of one revision as a bare array, in the shape that the history call for
// a tag gives.
char* DocumentGetTagAuditsByRevision(uint64_t document, uint32_t revisionID) {
  return DocumentJsonExport(
      document, "failed to get tag audits by revision",
      [&](Document& doc) { return doc.GetTagAuditsByRevision(revisionID); },
      "failed to marshal tag audits", morvix::capi::TagAuditsJson);
}

// Combines four queries into one object, so it spells out the steps that DocumentJsonExport
// handles for a single query. Each step has its own message, and a failure in any of them fails
// the whole call instead of returning partial details.
char* DocumentGetRevisionDetails(uint64_t document, uint32_t revisionID) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    // The local keeps hold of the document until the lambda ends, so the four reads and the
    // conversion work on the same one.
    auto doc = MORVIX_TRY(AcquireDocument(document));
    // Read first, so a failed revision lookup is reported as such before any audit records are
    // loaded.
    auto revision = MORVIX_TRY_WRAP(doc->GetAuditRevision(revisionID),
                                    "failed to get revision");
    auto objects =
        MORVIX_TRY_WRAP(doc->GetDataObjectAuditsByRevision(revisionID),
                        "failed to get data object audits");
    auto attributes =
        MORVIX_TRY_WRAP(doc->GetDataAttributeAuditsByRevision(revisionID),
                        "failed to get data attribute audits");
    auto tags = MORVIX_TRY_WRAP(doc->GetTagAuditsByRevision(revisionID),
                                "failed to get tag audits");
    // The host string is made last, once the conversion has succeeded, so the earlier failure
    // paths have no string to release.
    return NewHostString(MORVIX_TRY_WRAP(
        morvix::capi::RevisionDetailsJson(revision, objects, attributes, tags),
        "failed to marshal revision details"));
  });
}
