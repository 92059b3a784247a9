// The bounding box of a content node, spoken of as origin and size.
#include <optional>

#include "capi/export.h"
#include "capi/feature_json.h"
#include "capi/handles.h"
#include "model/content_node.h"
#include "morvix/morvix.h"

using morvix::Result;
using morvix::capi::NewHostString;
using morvix::capi::NodePtr;
using morvix::capi::Run;
using morvix::capi::RunOnNode;

// The four values go to the model in the order the parser gives them, and nothing is set unless
// the text reads. A parse error goes out as it is; the phrase marks a failure of the model's own
// call.
int SetNodeBBox(uint64_t node, const char* bboxJson) {
  return RunOnNode(0, node, [&](const NodePtr& n) -> Result<int> {
    auto box = MORVIX_TRY(morvix::capi::ParseBoxJson(bboxJson));
    MORVIX_TRY_WRAP(n->SetBoundingBox(box[0], box[1], box[2], box[3]),
                    "failed to set bounding box");
    return 1;
  });
}

char* GetNodeBBox(uint64_t node) {
  return RunOnNode<char*>(
      nullptr, node, [&](const NodePtr& n) -> Result<char*> {
        auto box =
            MORVIX_TRY_WRAP(n->GetBoundingBox(), "failed to get bounding box");
        // A node without a box is a success that answers NULL, the same value a failed call gives,
        // so NULL alone does not mean an error.
        if (!box.has_value()) return nullptr;
        return NewHostString(MORVIX_TRY(morvix::capi::BoxJson(*box)));
      });
}

int HasNodeBBox(uint64_t node) {
  return RunOnNode(0, node, [&](const NodePtr& n) -> Result<int> {
    auto box =
        MORVIX_TRY_WRAP(n->GetBoundingBox(), "failed to check bounding box");
    // 0 means no box here and is also the fallback of a failed call.
    return box.has_value() ? 1 : 0;
  });
}

int SetBboxFromChildren(uint64_t node) {
  return RunOnNode(0, node, [&](const NodePtr& n) -> Result<int> {
    MORVIX_TRY_WRAP(n->SetBboxFromChildren(),
                    "failed to set bbox from children");
    return 1;
  });
}

int ClearNodeBBox(uint64_t node) {
  return RunOnNode(0, node, [&](const NodePtr& n) -> Result<int> {
    MORVIX_TRY(n->ClearBoundingBox());
    return 1;
  });
}
