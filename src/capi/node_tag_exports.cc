// Tags of one content node: tagging it (or its children in a text range),
// reading, changing and removing its tags.
#include <optional>
#include <string>

#include "capi/export.h"
#include "capi/handles.h"
#include "capi/tag_json.h"
#include "model/content_node.h"
#include "morvix/morvix.h"

namespace morvix::capi {
namespace {

// The tag exports name the node's kind as the model does.
Result<NodePtr> LookupTaggedNode(uint64_t handle) {
  return LookupNode(
      handle, {"invalid node handle", "handle does not contain a ContentNode"});
}

}  // namespace
}  // namespace morvix::capi

using morvix::Result;
using morvix::Wrap;
using morvix::capi::HostText;
using morvix::capi::LookupNode;
using morvix::capi::LookupTaggedNode;
using morvix::capi::NewHostString;
using morvix::capi::Run;

int TagNode(uint64_t node, const char* tagName, const char* optionsJson) {
  return Run(0, [&]() -> Result<int> {
    auto n = MORVIX_TRY(LookupTaggedNode(node));
    auto parsed = MORVIX_TRY(morvix::capi::ParseTagNodeOptions(optionsJson));
    const auto& fixed = parsed.FixedPosition;
    if (fixed.HasFixedPosition) {
      MORVIX_TRY(n->TagChildrenByFixedPosition(
          HostText(tagName), fixed.StartPos, fixed.EndPos, fixed.SortByBbox,
          parsed.Options));
    } else {
      MORVIX_TRY(n->Tag(HostText(tagName), parsed.Options));
    }
    return 1;
  });
}

int AddTag(uint64_t node, const char* tagJson) {
  return Run(0, [&]() -> Result<int> {
    auto n = MORVIX_TRY(LookupTaggedNode(node));
    auto tag = MORVIX_TRY(morvix::capi::ParseTagObject(tagJson));
    MORVIX_TRY_WRAP(n->AddTag(tag), "failed to add tag");
    return 1;
  });
}

char* GetNodeTags(uint64_t node) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto n = MORVIX_TRY(LookupTaggedNode(node));
    auto tags = MORVIX_TRY(n->GetTags());
    return NewHostString(MORVIX_TRY(morvix::capi::TagRecordsJson(tags)));
  });
}

char* GetNodeTag(uint64_t node, const char* tagName) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto n = MORVIX_TRY(LookupTaggedNode(node));
    auto tag = n->GetTagByName(HostText(tagName));
    if (!tag.has_value() || !tag->has_value()) return NewHostString("{}");
    return NewHostString(MORVIX_TRY(morvix::capi::TagRecordJson(**tag)));
  });
}

int HasNodeTag(uint64_t node, const char* tagName) {
  return Run(0, [&]() -> Result<int> {
    auto n = MORVIX_TRY(LookupTaggedNode(node));
    return n->HasTag(HostText(tagName)) ? 1 : 0;
  });
}

int UpdateNodeTag(uint64_t node, const char* tagName, const char* valueJson) {
  return Run(0, [&]() -> Result<int> {
    auto n = MORVIX_TRY(LookupTaggedNode(node));
    MORVIX_TRY(
        morvix::capi::UpdateNodeTagFromJson(*n, HostText(tagName), valueJson));
    return 1;
  });
}

int RemoveNodeTag(uint64_t node, const char* tagName) {
  return Run(0, [&]() -> Result<int> {
    auto n = MORVIX_TRY(LookupTaggedNode(node));
    MORVIX_TRY(n->RemoveTag(HostText(tagName)));
    return 1;
  });
}

int RemoveAllNodeTags(uint64_t node) {
  return Run(0, [&]() -> Result<int> {
    auto n = MORVIX_TRY(LookupNode(node));
    MORVIX_TRY(n->RemoveAllTags());
    return 1;
  });
}
