// The dictionary form of a content node and its subtree.
#include "capi/export.h"
#include "capi/feature_json.h"
#include "capi/handles.h"
#include "model/content_node.h"
#include "morvix/morvix.h"

using morvix::Result;
using morvix::capi::LookupNode;
using morvix::capi::NewHostString;
using morvix::capi::Run;

char* NodeToDict(uint64_t node) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto n = MORVIX_TRY(LookupNode(node));
    return NewHostString(MORVIX_TRY(morvix::capi::NodeDictJson(*n)));
  });
}
