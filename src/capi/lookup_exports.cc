// Finding nodes without walking the tree, and counting them by type.
#include <string>
#include <vector>

#include "capi/export.h"
#include "capi/handles.h"
#include "common/json_writer.h"
#include "model/document.h"
#include "model/errors.h"
#include "morvix/morvix.h"

namespace morvix::capi {
namespace {

// Handles are written as unsigned 64-bit numbers in the order of the vector, so 7 and 9 become
// [7,9]. A reader must parse them as 64-bit integers, since a double cannot hold every value above
// 2^53 exactly.
Result<std::string> HandleListJson(const std::vector<uint64_t>& handles) {
  return WrapError(
      JsonArrayText(handles, [](JsonWriter& w, uint64_t h) { w.Uint(h); }),
      "failed to marshal node handles");
}

Result<std::string> TypeCountsJson(
    const std::vector<model::NodeTypeWithCount>& types) {
  return WrapError(
      JsonArrayText(types,
                    [](JsonWriter& w, const model::NodeTypeWithCount& t) {
                      // The keys go out in alphabetical order, for example
                      // {"count":3,"id":2,"name":"line"}. Keep that order if a field is added, so
                      // the text stays predictable.
                      w.BeginObject().Key("count").Int(t.Count);
                      w.Key("id").Uint(t.ID).Key("name").String(t.Name);
                      w.EndObject();
                    }),
      "failed to marshal node types");
}

Result<model::ContentNodeList> SelectNodesByType(model::Document& doc,
                                                 std::string_view type) {
  return WrapError(doc.SelectNodesByType(type, -1),
                   "failed to select nodes by type");
}

}  // namespace
}  // namespace morvix::capi

using morvix::Fail;
using morvix::Result;
using morvix::Wrap;
using morvix::capi::AcquireDocument;
using morvix::capi::HostText;
using morvix::capi::LookupDocument;
using morvix::capi::NewHostString;
using morvix::capi::RegisterNode;
using morvix::capi::RegisterNodeOrZero;
using morvix::capi::Run;

uint64_t GetNodeByUUID(uint64_t document, const char* uuid) {
  return Run<uint64_t>(0, [&]() -> Result<uint64_t> {
    auto doc = MORVIX_TRY(LookupDocument(document));
    return RegisterNodeOrZero(MORVIX_TRY_WRAP(
        doc->GetNodeByUuid(HostText(uuid)), "failed to get node by UUID"));
  });
}

uint64_t GetNodeByNumericID(uint64_t document, uint64_t id) {
  return Run<uint64_t>(0, [&]() -> Result<uint64_t> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    auto node = doc->GetNodeByID(id);
    if (!node) {
      // An unknown ID is an ordinary answer here: 0 is returned as a value and not through Fail.
      // Any other error takes the failure route, with the phrase put in front of it.
      if (morvix::Is(node.error(), morvix::ErrNotFound)) return 0;
      return Fail(Wrap("failed to get node by ID", node.error()));
    }
    // The node is moved out of the result, so it must not be read after this line.
    return RegisterNode(std::move(*node));
  });
}

char* GetNodesByType(uint64_t document, const char* nodeType) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    auto nodes =
        MORVIX_TRY(morvix::capi::SelectNodesByType(*doc, HostText(nodeType)));
    std::vector<uint64_t> handles;
    handles.reserve(nodes.size());
    // Each node is given its own handle, in the order of the selection. The list holds only
    // moved-from nodes afterwards, so the JSON is built from the handles alone.
    for (auto& node : nodes) handles.push_back(RegisterNode(std::move(node)));
    return NewHostString(MORVIX_TRY(morvix::capi::HandleListJson(handles)));
  });
}

int64_t GetNodeCountByTypeName(uint64_t document, const char* nodeType) {
  // Failure is -1 and not 0, because 0 is a real count for a type that no node has.
  return Run<int64_t>(-1, [&]() -> Result<int64_t> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    return MORVIX_TRY_WRAP(doc->GetNodeCountByType(HostText(nodeType)),
                           "failed to get node count");
  });
}

char* GetNodeTypesWithCounts(uint64_t document) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    auto types = MORVIX_TRY_WRAP(doc->GetNodeTypesWithCounts(),
                                 "failed to get node types");
    return NewHostString(MORVIX_TRY(morvix::capi::TypeCountsJson(types)));
  });
}
