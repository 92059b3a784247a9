// The dictionary form of a content node and its subtree.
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

char* NodeToDict(uint64_t node) {
  return RunOnNode<char*>(
      nullptr, node, [&](const NodePtr& n) -> Result<char*> {
        return NewHostString(MORVIX_TRY(morvix::capi::NodeDictJson(*n)));
      });
}
