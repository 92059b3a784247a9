// Content parts as the host writes and reads them: a JSON array whose texts
// are text parts and whose numbers are child references ("[\"a\", 3]").
#ifndef MORVIX_CAPI_CONTENT_PARTS_JSON_H_
#define MORVIX_CAPI_CONTENT_PARTS_JSON_H_

#include <string>
#include <vector>

#include "common/error.h"
#include "model/node_records.h"

namespace morvix::capi {

Result<std::string> ContentPartsJson(
    const std::vector<model::ContentPart>& parts);
// NULL reads as no parts.
Result<std::vector<model::ContentPart>> ParseContentParts(const char* json);

}  // namespace morvix::capi

#endif  // MORVIX_CAPI_CONTENT_PARTS_JSON_H_
