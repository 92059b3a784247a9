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

// The messages of the child handle at `index` of a host handle array.
NodeRole ChildAt(int index) {
  // Builds both messages for one position, so index 2 gives "invalid child handle at index 2". The
  // index is the zero-based place in the host's array, not the handle's value.
  return {
      fmt::format("invalid child handle at index {}", index),
      fmt::format("child handle at index {} does not contain a content node",
                  index)};
}

// The nodes of a host handle array; an array counts only when the pointer is
// not NULL and the count positive.
Result<model::ContentNodeList> AdoptedNodes(const uint64_t* handles,
                                            int count) {
  model::ContentNodeList nodes;
  // A null pointer or a count of 0 or less is not an error: the caller gets an empty list and goes
  // on with it.
  if (handles == nullptr || count <= 0) return nodes;
  for (int i = 0; i < count; ++i) {
    // The first bad handle ends the whole call with its index in the message. This is stricter
    // than NodeList, which passes over such handles.
    auto node = LookupNode(handles[i], ChildAt(i));
    if (!node) return Fail(node.error());
    nodes.push_back(std::move(*node));
  }
  return nodes;
}

// An adoption that found a node gone answers as for an unknown handle: the
// parent's, or the first gone child's at its index.
Error GoneAdoptionError(const model::ContentNode& parent,
                        const NodeRole& parent_role,
                        const model::ContentNodeList& adopted) {
  // The parent is checked first, then the children in array order, so when several nodes are gone
  // the host hears about one of them in a fixed order. If none is known to be gone, the answer
  // falls back to the parent's message.
  if (parent.KnownGone()) return Error(parent_role.unknown);
  if (const std::optional<size_t> i = FirstKnownGone(adopted)) {
    return Error(ChildAt(static_cast<int>(*i)).unknown);
  }
  return Error(parent_role.unknown);
}

// The nodes of a delete or keep list: unknown handles are skipped; no list at
// all without a pointer and a positive count.
std::optional<model::ContentNodeList> NodeList(const uint64_t* handles,
                                               int count) {
  // No list and an empty list are different answers. A null pointer gives nullopt, while two
  // unknown handles with a count of 2 give a list that is present but has no nodes. Keep the two
  // apart, since DeleteChildren receives them as different values.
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
using morvix::Status;
using morvix::capi::AnswerGone;
using morvix::capi::LookupNode;
using morvix::capi::NamedNode;
using morvix::capi::NodePtr;
using morvix::capi::NodeRole;
using morvix::capi::RegisterNode;
using morvix::capi::RegisterNodeOrZero;
using morvix::capi::Run;
using morvix::capi::RunNodeArrayOnNode;
using morvix::capi::RunOnNode;

uint64_t GetNodeParent(uint64_t node) {
  return RunOnNode<uint64_t>(0, node, [](const NodePtr& n) -> Result<uint64_t> {
    return RegisterNodeOrZero(MORVIX_TRY(n->GetParent()));
  });
}

// Failure is -1 because 0 is a valid count for a node without children.
int GetNodeChildCount(uint64_t node) {
  return RunOnNode(-1, node, [](const NodePtr& n) -> Result<int> {
    auto children = MORVIX_TRY(n->GetChildren());
    // The limit is tested before the cast, as a larger size would not fit the int that the host
    // receives.
    if (children.size() > static_cast<size_t>(INT_MAX))
      return Fail("too many children");
    return static_cast<int>(children.size());
  });
}

// A position outside the list gives 0 without recording an error here. With three children,
// positions 0 to 2 give handles and both 3 and -1 give 0.
uint64_t GetNodeChild(uint64_t node, int position) {
  return RunOnNode<uint64_t>(
      0, node, [&](const NodePtr& n) -> Result<uint64_t> {
        auto children = MORVIX_TRY(n->GetChildren());
        if (position < 0 || static_cast<size_t>(position) >= children.size())
          return 0;
        // Only the chosen child is registered; the rest of the fetched list is dropped without
        // handles.
        return RegisterNode(std::move(children[position]));
      });
}

uint64_t* GetNodeChildren(uint64_t node, int* count) {
  return RunNodeArrayOnNode(count, node,
                            [](const NodePtr& n) { return n->GetChildren(); });
}

// Both handles are resolved under their own role names, so an error says whether the parent or the
// child was at fault.
int AddNodeChild(uint64_t parent, uint64_t child, int index) {
  return Run(0, [&]() -> Result<int> {
    const NodeRole parent_role = NamedNode("parent");
    const NodeRole child_role = NamedNode("child");
    auto p = MORVIX_TRY(LookupNode(parent, parent_role));
    auto c = MORVIX_TRY(LookupNode(child, child_role));
    // A negative index is turned into "no position" before the call, while 0 and above are passed
    // as the position. The pointer and role pairs let AnswerGone name the node that is gone.
    MORVIX_TRY(
        AnswerGone(p->AddChild(*c, index < 0 ? std::nullopt
                                             : std::optional<int64_t>(index)),
                   {{p.get(), &parent_role}, {c.get(), &child_role}}));
    return 1;
  });
}

int RemoveNodeChild(uint64_t parent, uint64_t child) {
  return Run(0, [&]() -> Result<int> {
    const NodeRole parent_role = NamedNode("parent");
    const NodeRole child_role = NamedNode("child");
    auto p = MORVIX_TRY(LookupNode(parent, parent_role));
    auto c = MORVIX_TRY(LookupNode(child, child_role));
    MORVIX_TRY(AnswerGone(p->RemoveChild(*c),
                          {{p.get(), &parent_role}, {c.get(), &child_role}}));
    return 1;
  });
}

// Moves a node under a new parent, or leaves it without one when newParent is 0.
int ReparentNode(uint64_t node, uint64_t newParent, int index) {
  return Run(0, [&]() -> Result<int> {
    const NodeRole node_role = NamedNode("node");
    auto n = MORVIX_TRY(LookupNode(node, node_role));
    // 0 has to be handled before the lookup, because it stands for "no parent" here and must not
    // be treated as a handle.
    if (newParent == 0) {
      MORVIX_TRY(AnswerGone(n->Reparent(std::nullopt, index), node_role));
      return 1;
    }
    const NodeRole parent_role = NamedNode("new parent");
    auto p = MORVIX_TRY(LookupNode(newParent, parent_role));
    // Nodes that do not share a lock are refused before the move starts, so ReparentUnder is only
    // reached with two nodes under the same lock.
    if (!n->SharesLockWith(*p)) return Fail(morvix::model::ErrForeignNode);
    MORVIX_TRY(AnswerGone(n->ReparentUnder(*p, index),
                          {{n.get(), &node_role}, {p.get(), &parent_role}}));
    return 1;
  });
}

int AdoptNodeChildren(uint64_t parent, const uint64_t* nodes, int count,
                      int replace) {
  return Run(0, [&]() -> Result<int> {
    const NodeRole parent_role = NamedNode("parent");
    auto p = MORVIX_TRY(LookupNode(parent, parent_role));
    auto adopted = MORVIX_TRY(morvix::capi::AdoptedNodes(nodes, count));
    // The status is kept instead of being returned at once, because a gone-node error must first
    // be matched against the parent and the adopted nodes to find the right message.
    Status done = p->AdoptChildren(adopted, replace != 0);
    if (!done && morvix::capi::IsGoneNodeError(done.error())) {
      return Fail(morvix::capi::GoneAdoptionError(*p, parent_role, adopted));
    }
    // Success passes through here, and any error other than a gone node leaves unchanged.
    MORVIX_TRY(std::move(done));
    return 1;
  });
}

// Each list is optional on its own. Unknown handles in either are skipped silently, so a stale
// handle in the keep list protects nothing and raises no error.
int DeleteNodeChildren(uint64_t parent, const uint64_t* toDelete,
                       int deleteCount, const uint64_t* toKeep, int keepCount) {
  return Run(0, [&]() -> Result<int> {
    const NodeRole parent_role = NamedNode("parent");
    auto p = MORVIX_TRY(LookupNode(parent, parent_role));
    MORVIX_TRY(AnswerGone(
        p->DeleteChildren(morvix::capi::NodeList(toDelete, deleteCount),
                          morvix::capi::NodeList(toKeep, keepCount)),
        parent_role));
    return 1;
  });
}

int DeleteContentNode(uint64_t node) {
  return RunOnNode(0, node, [&](const NodePtr& n) -> Result<int> {
    MORVIX_TRY(n->DeleteFromParent());
    // The handle is removed only after the node has left its parent. If DeleteFromParent fails,
    // the macro returns first and the host's handle stays registered.
    morvix::capi::GetRuntime().handles.DeleteHandle(node);
    return 1;
  });
}
