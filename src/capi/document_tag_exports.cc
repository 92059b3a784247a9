// Tags across a whole document: tag names, tags by name and prefix, tagged
// nodes, and tag instances.
#include <string>
#include <vector>

#include "capi/document_json.h"
#include "capi/export.h"
#include "capi/handles.h"
#include "capi/tag_json.h"
#include "model/document.h"
#include "model/tag_instance.h"
#include "morvix/morvix.h"

namespace morvix::capi {
namespace {

// Answers tag queries on a document and adds tag instances, with nodes crossing to the host as
// integer handles. Reads go from the document handle through a model query to a JSON text or a
// handle array. Nodes found in tag instances are registered to get handles, and AddTagInstance
// goes the other way, from handles back to nodes. It resolves the whole handle list before it
// changes the document, and keeps that list so that a later failure can be tied to a position in
// it.
std::vector<uint64_t> NodeHandles(const model::TagInstance& instance) {
  return RegisterNodes(instance.Nodes);
}

// The messages of the node handle at `index` of a host's list.
NodeRole NodeAt(size_t index) {
  // The index is zero-based: when the second handle of a list is bad, the text names index 1.
  return {
      fmt::format("invalid node handle at index {}", index),
      fmt::format("handle at index {} does not contain a ContentNode", index)};
}

// The nodes of a host's handle list, each checked before anything changes.
Result<model::ContentNodeList> NodesOfHandles(
    const std::vector<uint64_t>& handles) {
  model::ContentNodeList nodes;
  nodes.reserve(handles.size());
  for (size_t i = 0; i < handles.size(); ++i) {
    // The first handle that cannot be resolved ends the loop, and the nodes gathered so far are
    // dropped with the local list.
    nodes.push_back(MORVIX_TRY(LookupNode(handles[i], NodeAt(i))));
  }
  return nodes;
}

// A failure for a node of the list that is gone answers as for an unknown
// handle, at the first gone node's index.
Status AnswerGoneAt(Status status, const model::ContentNodeList& nodes) {
  // Success and errors of other kinds pass through unchanged; only a gone node gets a new message,
  // which takes the place of the wrapped one.
  if (status.has_value() || !IsGoneNodeError(status.error())) return status;
  // FirstKnownGone may find no gone node in the list; the message then names index 0.
  return Fail(NodeAt(FirstKnownGone(nodes).value_or(0)).unknown);
}

}  // namespace
}  // namespace morvix::capi

using morvix::Result;
using morvix::capi::AcquireDocument;
using morvix::capi::HostText;
using morvix::capi::NewHostString;
using morvix::capi::Run;

char* GetDocumentAllTags(uint64_t document) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    // Errors are passed on as they come, without the context text that the lookups by name and by
    // prefix add.
    return NewHostString(
        MORVIX_TRY(morvix::capi::TextListJson(doc->GetAllTags())));
  });
}

char* GetTagsByName(uint64_t document, const char* tagName) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    auto tags = MORVIX_TRY_WRAP(doc->GetTagsByName(HostText(tagName)),
                                "failed to get tags by name");
    return NewHostString(MORVIX_TRY(morvix::capi::TagNameEntriesJson(tags)));
  });
}

char* GetTagsByPrefix(uint64_t document, const char* prefix) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    auto tags = MORVIX_TRY_WRAP(doc->GetTagsByPrefix(HostText(prefix)),
                                "failed to get tags by prefix");
    return NewHostString(MORVIX_TRY(morvix::capi::TagMapsJson(tags)));
  });
}

char* GetAllTaggedNodes(uint64_t document) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    auto nodes =
        MORVIX_TRY_WRAP(doc->GetAllTaggedNodes(), "failed to get tagged nodes");
    return NewHostString(MORVIX_TRY(morvix::capi::TaggedNodesJson(nodes)));
  });
}

uint64_t* GetTaggedNodesByTagUUID(uint64_t document, const char* tagUuid,
                                  int* count) {
  // The result is an array, not a text, so count must tell the host its length; RunNodeArray gets
  // the pointer for that.
  return morvix::capi::RunNodeArray(
      count, [&]() -> Result<morvix::model::ContentNodeList> {
        auto doc = MORVIX_TRY(AcquireDocument(document));
        return MORVIX_TRY_WRAP(doc->GetTaggedNodeByTagUuid(HostText(tagUuid)),
                               "failed to get nodes by tag UUID");
      });
}

char* GetTagInstances(uint64_t document, const char* tagName) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    auto instances = MORVIX_TRY_WRAP(doc->GetTagInstances(HostText(tagName)),
                                     "failed to get tag instances");
    // handles runs parallel to instances: handles[i] holds the node handles of instances[i].
    // Skipping an instance in the loop would shift the handles of those after it.
    std::vector<std::vector<uint64_t>> handles;
    handles.reserve(instances.size());
    for (const auto& instance : instances) {
      handles.push_back(morvix::capi::NodeHandles(instance));
    }
    return NewHostString(
        MORVIX_TRY(morvix::capi::TagInstancesJson(instances, handles)));
  });
}

char* GetTagInstance(uint64_t document, const char* tagName) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    auto instance = MORVIX_TRY_WRAP(doc->GetTagInstance(HostText(tagName)),
                                    "failed to get tag instance");
    // No instance is not an error: the body succeeds with NULL and nothing is recorded. The host
    // sees the same NULL as after a failure, so only the last error tells the two apart.
    if (!instance.has_value()) return nullptr;
    return NewHostString(MORVIX_TRY(morvix::capi::TagInstanceJson(
        *instance, morvix::capi::NodeHandles(*instance))));
  });
}

int AddTagInstance(uint64_t document, const char* tagName,
                   const char* nodeHandlesJson) {
  return Run(0, [&]() -> Result<int> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    // Parsing and handle lookup both come before AddTagInstance, so a malformed list or one bad
    // handle adds no instance.
    auto handles = MORVIX_TRY(morvix::capi::ParseHandleList(nodeHandlesJson));
    auto nodes = MORVIX_TRY(morvix::capi::NodesOfHandles(handles));
    // A node can resolve above and still be reported gone by the model. AnswerGoneAt needs the
    // same nodes, in the host's order, to name the right index.
    MORVIX_TRY(morvix::capi::AnswerGoneAt(
        WrapError(doc->AddTagInstance(HostText(tagName), nodes),
                  "failed to add tag instance"),
        nodes));
    return 1;
  });
}
