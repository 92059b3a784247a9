// The JSON forms of tags at the C interface: the tag options and tag objects
// hosts send, and the tag records, tag maps, tag name entries, tagged nodes
// and tag instances they receive. Kept apart from the export files, which
// stay free of the JSON library.
#ifndef MORVIX_CAPI_TAG_JSON_H_
#define MORVIX_CAPI_TAG_JSON_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "model/content_node.h"
#include "model/tag.h"

namespace morvix::model {
struct TagInstance;
}  // namespace morvix::model

namespace morvix::capi {

// The options of TagNode; NULL is none. "invalid tag options JSON: ...".
Result<model::TagOptionsWithFixedPosition> ParseTagNodeOptions(
    const char* json);
// The tag of AddTag: "name" (required), "value", "confidence" and
// "group_uuid". "failed to parse tag JSON: ...", "tag JSON missing
// required 'name' field".
Result<model::Tag> ParseTagObject(const char* json);
// Parses `value_json` and stores it as the data of the node's first tag of
// that name. "failed to parse tag value JSON: ...".
Status UpdateNodeTagFromJson(model::ContentNode& node, std::string_view name,
                             const char* value_json);
// A JSON array of non-negative handle numbers. "failed to parse node handles
// JSON: ...".
Result<std::vector<uint64_t>> ParseHandleList(const char* json);

// Tag records in field order: "id", "name", "value", "startPos", "endPos",
// "uuid", "data" (Base64), "confidence", "groupUuid", "parentGroupUuid",
// "cellIndex", "index", "note", "status", "ownerUri", "isDirty".
Result<std::string> TagRecordsJson(const model::TagList& tags);
Result<std::string> TagRecordJson(const model::Tag& tag);
// Tag maps, keys sorted: "name" and "uuid" always, the other fields when
// set, "data" as its JSON value (or text).
Result<std::string> TagMapsJson(const model::TagList& tags);
// {"confidence", "group_uuid", "name", "value"} per tag.
Result<std::string> TagNameEntriesJson(const model::TagList& tags);
// {"content", "id", "index", "type", "uuid"} per node.
Result<std::string> TaggedNodesJson(const model::ContentNodeList& nodes);
// {"data", "nodeHandles", "tagName", "tagUuid", "value"}, `handles` being
// the new handles of the instance's nodes. Reads the nodes' texts: call it
// without holding the document's lock.
Result<std::string> TagInstanceJson(const model::TagInstance& instance,
                                    const std::vector<uint64_t>& handles);
Result<std::string> TagInstancesJson(
    const std::vector<model::TagInstance>& instances,
    const std::vector<std::vector<uint64_t>>& handles);

}  // namespace morvix::capi

#endif  // MORVIX_CAPI_TAG_JSON_H_
