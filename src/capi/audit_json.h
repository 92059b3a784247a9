// The audit history as the audit exports write it: one JSON object per
// record with its keys in ascending order, optional fields only when set,
// times in RFC 3339 without fractions of a second, and each revision type
// also by name ("revisionTypeName").
#ifndef MORVIX_CAPI_AUDIT_JSON_H_
#define MORVIX_CAPI_AUDIT_JSON_H_

#include <string>
#include <vector>

#include "common/error.h"
#include "model/audit.h"

namespace morvix::capi {

Result<std::string> AuditRevisionJson(const model::AuditRevision& revision);
Result<std::string> AuditRevisionsJson(
    const std::vector<model::AuditRevision>& revisions);
Result<std::string> DataObjectAuditsJson(
    const std::vector<model::DataObjectAudit>& audits);
Result<std::string> DataAttributeAuditsJson(
    const std::vector<model::DataAttributeAudit>& audits);
Result<std::string> TagAuditsJson(const std::vector<model::TagAudit>& audits);
// {"dataAttributeAudits":[...],"dataObjectAudits":[...],"revision":{...},
//  "tagAudits":[...]}
Result<std::string> RevisionDetailsJson(
    const model::AuditRevision& revision,
    const std::vector<model::DataObjectAudit>& objects,
    const std::vector<model::DataAttributeAudit>& attributes,
    const std::vector<model::TagAudit>& tags);

}  // namespace morvix::capi

#endif  // MORVIX_CAPI_AUDIT_JSON_H_
