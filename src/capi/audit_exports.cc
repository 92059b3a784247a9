// The audit history a document file may hold: revisions and the audit
// records of data objects, data attributes and tags. Read only.
#include <string>
#include <vector>

#include "capi/audit_json.h"
#include "capi/export.h"
#include "capi/handles.h"
#include "model/document.h"
#include "morvix/morvix.h"

namespace morvix::capi {
namespace {

// The frame of the audit readers: the model's records under `get_phrase`,
// their JSON under `marshal_phrase`.
template <typename Get, typename ToJson>
char* AuditExport(uint64_t document, std::string_view get_phrase,
                  std::string_view marshal_phrase, Get&& get,
                  ToJson&& to_json) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    auto records = MORVIX_TRY_WRAP(get(*doc), get_phrase);
    return NewHostString(MORVIX_TRY_WRAP(to_json(records), marshal_phrase));
  });
}

}  // namespace
}  // namespace morvix::capi

using morvix::Result;
using morvix::capi::AcquireDocument;
using morvix::capi::AuditExport;
using morvix::capi::NewHostString;
using morvix::capi::Run;
using morvix::model::Document;

char* DocumentListAuditRevisions(uint64_t document) {
  return AuditExport(
      document, "failed to list audit revisions",
      "failed to marshal audit revisions",
      [](Document& doc) { return doc.ListAuditRevisions(); },
      morvix::capi::AuditRevisionsJson);
}

char* DocumentGetAuditRevision(uint64_t document, uint32_t revisionID) {
  return AuditExport(
      document, "failed to get audit revision",
      "failed to marshal audit revision",
      [&](Document& doc) { return doc.GetAuditRevision(revisionID); },
      morvix::capi::AuditRevisionJson);
}

char* DocumentGetDataObjectAuditHistory(uint64_t document,
                                        uint32_t dataObjectID) {
  return AuditExport(
      document, "failed to get data object audit history",
      "failed to marshal data object audits",
      [&](Document& doc) {
        return doc.GetDataObjectAuditHistory(dataObjectID);
      },
      morvix::capi::DataObjectAuditsJson);
}

char* DocumentGetDataAttributeAuditHistory(uint64_t document,
                                           uint32_t dataAttributeID) {
  return AuditExport(
      document, "failed to get data attribute audit history",
      "failed to marshal data attribute audits",
      [&](Document& doc) {
        return doc.GetDataAttributeAuditHistory(dataAttributeID);
      },
      morvix::capi::DataAttributeAuditsJson);
}

char* DocumentGetTagAuditHistory(uint64_t document, uint32_t tagID) {
  return AuditExport(
      document, "failed to get tag audit history",
      "failed to marshal tag audits",
      [&](Document& doc) { return doc.GetTagAuditHistory(tagID); },
      morvix::capi::TagAuditsJson);
}

char* DocumentGetDataObjectAuditsByRevision(uint64_t document,
                                            uint32_t revisionID) {
  return AuditExport(
      document, "failed to get data object audits by revision",
      "failed to marshal data object audits",
      [&](Document& doc) {
        return doc.GetDataObjectAuditsByRevision(revisionID);
      },
      morvix::capi::DataObjectAuditsJson);
}

char* DocumentGetDataAttributeAuditsByRevision(uint64_t document,
                                               uint32_t revisionID) {
  return AuditExport(
      document, "failed to get data attribute audits by revision",
      "failed to marshal data attribute audits",
      [&](Document& doc) {
        return doc.GetDataAttributeAuditsByRevision(revisionID);
      },
      morvix::capi::DataAttributeAuditsJson);
}

char* DocumentGetTagAuditsByRevision(uint64_t document, uint32_t revisionID) {
  return AuditExport(
      document, "failed to get tag audits by revision",
      "failed to marshal tag audits",
      [&](Document& doc) { return doc.GetTagAuditsByRevision(revisionID); },
      morvix::capi::TagAuditsJson);
}

char* DocumentGetRevisionDetails(uint64_t document, uint32_t revisionID) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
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
    return NewHostString(MORVIX_TRY_WRAP(
        morvix::capi::RevisionDetailsJson(revision, objects, attributes, tags),
        "failed to marshal revision details"));
  });
}
