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
const NodeRole& TaggedNode() {
  // Built on first use and never destroyed, so the returned reference stays valid for the whole
  // run. The exports below pass it to RunOnNode to get this wording for a bad handle.
  static const NodeRole* tagged = new NodeRole{
      "invalid node handle", "handle does not contain a ContentNode"};
  return *tagged;
}

}  // namespace
}  // namespace morvix::capi

using morvix::Result;
using morvix::Wrap;
using morvix::capi::HostText;
using morvix::capi::NewHostString;
using morvix::capi::NodePtr;
using morvix::capi::NothingUnlessGone;
using morvix::capi::Run;
using morvix::capi::RunOnNode;
using morvix::capi::TaggedNode;

int TagNode(uint64_t node, const char* tagName, const char* optionsJson) {
  return RunOnNode(
      0, node,
      [&](const NodePtr& n) -> Result<int> {
        // The options are parsed in full before any tagging, so malformed JSON leaves the node and
        // its children untagged.
        auto parsed =
            MORVIX_TRY(morvix::capi::ParseTagNodeOptions(optionsJson));
        // This refers into parsed, which must stay alive until the tagging calls below are done.
        const auto& fixed = parsed.FixedPosition;
        // A fixed position sends the tag to the children within StartPos and EndPos; without one,
        // the node itself is tagged. The same Options go along on both paths.
        if (fixed.HasFixedPosition) {
          MORVIX_TRY(n->TagChildrenByFixedPosition(
              HostText(tagName), fixed.StartPos, fixed.EndPos, fixed.SortByBbox,
              parsed.Options));
        } else {
          MORVIX_TRY(n->Tag(HostText(tagName), parsed.Options));
        }
        return 1;
      },
      TaggedNode());
}

int AddTag(uint64_t node, const char* tagJson) {
  return RunOnNode(
      0, node,
      [&](const NodePtr& n) -> Result<int> {
        auto tag = MORVIX_TRY(morvix::capi::ParseTagObject(tagJson));
        MORVIX_TRY_WRAP(n->AddTag(tag), "failed to add tag");
        return 1;
      },
      TaggedNode());
}

char* GetNodeTags(uint64_t node) {
  return RunOnNode<char*>(
      nullptr, node,
      [&](const NodePtr& n) -> Result<char*> {
        auto tags = MORVIX_TRY(n->GetTags());
        return NewHostString(MORVIX_TRY(morvix::capi::TagRecordsJson(tags)));
      },
      TaggedNode());
}

char* GetNodeTag(uint64_t node, const char* tagName) {
  return RunOnNode<char*>(
      nullptr, node,
      [&](const NodePtr& n) -> Result<char*> {
        // A lookup that yields nothing arrives as an empty optional, while the errors that
        // NothingUnlessGone lets through still leave by way of MORVIX_TRY.
        const auto tag =
            MORVIX_TRY(NothingUnlessGone(n->GetTagByName(HostText(tagName))));
        // A missing tag gives an empty object, so the host can parse the answer like any other.
        // NULL is left for failure.
        if (!tag.has_value()) return NewHostString("{}");
        return NewHostString(MORVIX_TRY(morvix::capi::TagRecordJson(*tag)));
      },
      TaggedNode());
}

int HasNodeTag(uint64_t node, const char* tagName) {
  return RunOnNode(
      0, node,
      [&](const NodePtr& n) -> Result<int> {
        // Uses the same lookup as GetNodeTag, so the two agree on when a tag is missing. Here 0
        // stands for no tag and also for failure.
        const auto tag =
            MORVIX_TRY(NothingUnlessGone(n->GetTagByName(HostText(tagName))));
        return tag.has_value() ? 1 : 0;
      },
      TaggedNode());
}

int UpdateNodeTag(uint64_t node, const char* tagName, const char* valueJson) {
  return RunOnNode(
      0, node,
      [&](const NodePtr& n) -> Result<int> {
        // The value text goes to the helper as it came, and only the name is converted. The helper
        // gets the node itself and does both the reading of the JSON and the update.
        MORVIX_TRY(morvix::capi::UpdateNodeTagFromJson(*n, HostText(tagName),
                                                       valueJson));
        return 1;
      },
      TaggedNode());
}

int RemoveNodeTag(uint64_t node, const char* tagName) {
  return RunOnNode(
      0, node,
      [&](const NodePtr& n) -> Result<int> {
        MORVIX_TRY(n->RemoveTag(HostText(tagName)));
        return 1;
      },
      TaggedNode());
}

int RemoveAllNodeTags(uint64_t node) {
  // No role is passed here, so a bad handle is reported in RunOnNode's default wording and not in
  // TaggedNode's.
  return RunOnNode(0, node, [&](const NodePtr& n) -> Result<int> {
    MORVIX_TRY(n->RemoveAllTags());
    return 1;
  });
}
