// A node's parent and children, and the edits that change the tree's shape.
#include <fmt/format.h>

#include <climits>
#include <optional>
#include <string>

#include "capi/export.h"
#include "capi/handles.h"
#include "capi/runtime.h"
#include "model/content_node.h"
#include "morvix/morvix.h"

namespace morvix::capi {
namespace {

// The nodes of a host handle array; an array counts only when the pointer is
// not NULL and the count positive.
Result<model::ContentNodeList> AdoptedNodes(const uint64_t* handles,
                                            int count) {
  model::ContentNodeList nodes;
  if (handles == nullptr || count <= 0) return nodes;
  for (int i = 0; i < count; ++i) {
    auto node = LookupNode(
        handles[i],
        {fmt::format("invalid child handle at index {}", i),
         fmt::format("child handle at index {} does not contain a content node",
                     i)});
    if (!node) return Fail(node.error());
    nodes.push_back(std::move(*node));
  }
  return nodes;
}

// The nodes of a delete or keep list: unknown handles are skipped; no list at
// all without a pointer and a positive count.
std::optional<model::ContentNodeList> NodeList(const uint64_t* handles,
                                               int count) {
  if (handles == nullptr || count <= 0) return std::nullopt;
  model::ContentNodeList nodes;
  for (int i = 0; i < count; ++i) {
    if (NodePtr node = FindNode(handles[i])) nodes.push_back(std::move(node));
  }
  return nodes;
}

}  // namespace
}  // namespace morvix::capi

using morvix::Fail;
using morvix::Result;
using morvix::Wrap;
using morvix::capi::LookupNode;
using morvix::capi::NamedNode;
using morvix::capi::NodePtr;
using morvix::capi::RegisterNode;
using morvix::capi::RegisterNodeOrZero;
using morvix::capi::Run;
using morvix::capi::RunNodeArray;

uint64_t GetNodeParent(uint64_t node) {
  return Run<uint64_t>(0, [&]() -> Result<uint64_t> {
    auto n = MORVIX_TRY(LookupNode(node));
    return RegisterNodeOrZero(MORVIX_TRY(n->GetParent()));
  });
}

int GetNodeChildCount(uint64_t node) {
  return Run(-1, [&]() -> Result<int> {
    auto n = MORVIX_TRY(LookupNode(node));
    auto children = MORVIX_TRY(n->GetChildren());
    if (children.size() > static_cast<size_t>(INT_MAX))
      return Fail("too many children");
    return static_cast<int>(children.size());
  });
}

uint64_t GetNodeChild(uint64_t node, int position) {
  return Run<uint64_t>(0, [&]() -> Result<uint64_t> {
    auto n = MORVIX_TRY(LookupNode(node));
    auto children = MORVIX_TRY(n->GetChildren());
    if (position < 0 || static_cast<size_t>(position) >= children.size())
      return 0;
    return RegisterNode(std::move(children[position]));
  });
}

uint64_t* GetNodeChildren(uint64_t node, int* count) {
  return RunNodeArray(count, [&]() -> Result<morvix::model::ContentNodeList> {
    auto n = MORVIX_TRY(LookupNode(node));
    return n->GetChildren();
  });
}

int AddNodeChild(uint64_t parent, uint64_t child, int index) {
  return Run(0, [&]() -> Result<int> {
    auto p = MORVIX_TRY(LookupNode(parent, NamedNode("parent")));
    auto c = MORVIX_TRY(LookupNode(child, NamedNode("child")));
    MORVIX_TRY(p->AddChild(
        *c, index < 0 ? std::nullopt : std::optional<int64_t>(index)));
    return 1;
  });
}

int RemoveNodeChild(uint64_t parent, uint64_t child) {
  return Run(0, [&]() -> Result<int> {
    auto p = MORVIX_TRY(LookupNode(parent, NamedNode("parent")));
    auto c = MORVIX_TRY(LookupNode(child, NamedNode("child")));
    MORVIX_TRY(p->RemoveChild(*c));
    return 1;
  });
}

int ReparentNode(uint64_t node, uint64_t newParent, int index) {
  return Run(0, [&]() -> Result<int> {
    auto n = MORVIX_TRY(LookupNode(node, NamedNode("node")));
    if (newParent == 0) {
      MORVIX_TRY(n->Reparent(std::nullopt, index));
      return 1;
    }
    auto p = MORVIX_TRY(LookupNode(newParent, NamedNode("new parent")));
    if (!n->SharesLockWith(*p)) return Fail(morvix::model::ErrForeignNode);
    MORVIX_TRY(n->ReparentUnder(*p, index));
    return 1;
  });
}

int AdoptNodeChildren(uint64_t parent, const uint64_t* nodes, int count,
                      int replace) {
  return Run(0, [&]() -> Result<int> {
    auto p = MORVIX_TRY(LookupNode(parent, NamedNode("parent")));
    auto adopted = MORVIX_TRY(morvix::capi::AdoptedNodes(nodes, count));
    MORVIX_TRY(p->AdoptChildren(adopted, replace != 0));
    return 1;
  });
}

int DeleteNodeChildren(uint64_t parent, const uint64_t* toDelete,
                       int deleteCount, const uint64_t* toKeep, int keepCount) {
  return Run(0, [&]() -> Result<int> {
    auto p = MORVIX_TRY(LookupNode(parent, NamedNode("parent")));
    MORVIX_TRY(p->DeleteChildren(morvix::capi::NodeList(toDelete, deleteCount),
                                 morvix::capi::NodeList(toKeep, keepCount)));
    return 1;
  });
}

int DeleteContentNode(uint64_t node) {
  return Run(0, [&]() -> Result<int> {
    auto n = MORVIX_TRY(LookupNode(node));
    MORVIX_TRY(n->DeleteFromParent());
    morvix::capi::GetRuntime().handles.DeleteHandle(node);
    return 1;
  });
}
