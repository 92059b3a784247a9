#include "capi/handles.h"

#include <climits>
#include <cstdlib>

#include "capi/runtime.h"
#include "common/huge_pages.h"
#include "model/content_node.h"
#include "model/document.h"
#include "model/errors.h"

namespace morvix::capi {

Result<AcquiredDocument> AcquireDocument(uint64_t handle) {
  auto lease = GetRuntime().handles.AcquireDocument(handle);
  if (!lease.has_value()) return Fail("invalid document handle");
  return AcquiredDocument(std::move(*lease));
}

Result<DocumentPtr> LookupDocument(uint64_t handle) {
  auto found = GetRuntime().handles.Get(handle);
  if (!found.has_value()) return Fail("invalid document handle");
  if (found->kind != ObjectKind::kDocument)
    return Fail("handle does not contain a document");
  return std::static_pointer_cast<model::Document>(std::move(found->object));
}

const NodeRole& PlainNode() {
  static const NodeRole* plain = new NodeRole{
      "invalid node handle", "handle does not contain a content node"};
  return *plain;
}

NodeRole NamedNode(const std::string& role) {
  return {"invalid " + role + " handle",
          role + " handle does not contain a content node"};
}

namespace {

// A node that may be gone after a rollback answers as the handle that
// deleted it does: as an unknown one (see ContentNode::CheckPresent).
[[gnu::noinline]] Result<NodePtr> IfPresent(NodePtr node, const NodeRole& role,
                                            bool replacing_text) {
  MORVIX_TRY(AnswerGone(node->CheckPresent(replacing_text), role));
  return node;
}

// The node `handle` names, whether or not it is present.
inline Result<NodePtr> NodeOfHandle(uint64_t handle, const NodeRole& role) {
  auto found = GetRuntime().handles.Get(handle);
  if (!found.has_value()) return Fail(role.unknown);
  if (found->kind != ObjectKind::kContentNode) return Fail(role.wrong_kind);
  return std::static_pointer_cast<model::ContentNode>(std::move(found->object));
}

// The look-up of both: in line, so that a node known to be present costs a
// check of its epoch. What it answers holds once the call has the node's
// lock: a node it found gone stays gone, and one it found present is found
// gone there if a rollback came in between (see handles.h).
[[gnu::always_inline]] inline Result<NodePtr> Lookup(uint64_t handle,
                                                     const NodeRole& role,
                                                     bool replacing_text) {
  NodePtr node = MORVIX_TRY(NodeOfHandle(handle, role));
  if (!node->KnownPresent()) [[unlikely]] {
    return IfPresent(std::move(node), role, replacing_text);
  }
  return node;
}

}  // namespace

Result<NodePtr> LookupNode(uint64_t handle, const NodeRole& role) {
  return Lookup(handle, role, /*replacing_text=*/false);
}

Result<NodePtr> LookupNodeReplacingText(uint64_t handle) {
  return Lookup(handle, PlainNode(), /*replacing_text=*/true);
}

NodePtr FindNode(uint64_t handle) {
  auto found = GetRuntime().handles.Get(handle);
  if (!found.has_value() || found->kind != ObjectKind::kContentNode)
    return nullptr;
  NodePtr node =
      std::static_pointer_cast<model::ContentNode>(std::move(found->object));
  if (!node->CheckPresent()) return nullptr;
  return node;
}

bool IsGoneNodeError(const Error& err) { return Is(err, model::ErrNodeGone); }

Error GoneAs(const Error& err, const NodeRole& role) {
  if (IsGoneNodeError(err)) return Error(role.unknown);
  return err;
}

Error GoneArgumentError(std::initializer_list<NodeArgument> args) {
  for (const NodeArgument& arg : args) {
    if (arg.node != nullptr && arg.node->KnownGone()) {
      return Error(arg.role->unknown);
    }
  }
  return Error(args.begin()->role->unknown);
}

std::optional<size_t> FirstKnownGone(const NodePtrList& nodes) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i]->KnownGone()) return i;
  }
  return std::nullopt;
}

uint64_t RegisterDocument(DocumentPtr document) {
  return GetRuntime().handles.Store(ObjectKind::kDocument, std::move(document));
}

uint64_t RegisterNode(NodePtr node) {
  // The node's document stays open while the host holds the node, even
  // after the document's own handle is freed.
  std::shared_ptr<model::Document> owner =
      node != nullptr ? node->GetOwner() : nullptr;
  return GetRuntime().handles.Store(ObjectKind::kContentNode, std::move(node),
                                    std::move(owner));
}

uint64_t RegisterNodeOrZero(NodePtr node) {
  return node == nullptr ? 0 : RegisterNode(std::move(node));
}

namespace {

// Registers every node (each keeping its document alive, as RegisterNode)
// under consecutive handles, taking them from `nodes`; the first handle.
uint64_t RegisterAll(NodePtrList& nodes) {
  const std::vector<model::ContentNode::OwnerRun> owners =
      model::ContentNode::OwnersOf(nodes);
  size_t run = 0;
  std::shared_ptr<void> kept;  // the owner of the run
  if (!owners.empty()) kept = owners[0].owner;
  return GetRuntime().handles.StoreEach(
      ObjectKind::kContentNode, nodes.size(), [&](size_t i) {
        if (owners[run].end <= i) {
          while (owners[run].end <= i) ++run;
          kept = owners[run].owner;
        }
        return HandleRegistry::NewEntry{std::move(nodes[i]), &kept};
      });
}

}  // namespace

std::vector<uint64_t> RegisterNodes(const NodePtrList& nodes) {
  std::vector<uint64_t> handles(nodes.size());
  NodePtrList taken = nodes;
  const uint64_t first = RegisterAll(taken);
  for (size_t i = 0; i < nodes.size(); ++i) handles[i] = first + i;
  return handles;
}

Result<uint64_t*> NewHostNodeArray(NodePtrList nodes, int* count) {
  *count = 0;
  const size_t size = nodes.size();
  if (size == 0) return nullptr;
  if (size > static_cast<size_t>(INT_MAX))
    return Fail("too many nodes for a handle array");
  auto* out = static_cast<uint64_t*>(std::malloc(sizeof(uint64_t) * size));
  if (out == nullptr) return Fail("failed to allocate memory for handles");
  PreferHugePages(out, sizeof(uint64_t) * size);
  try {
    const uint64_t first = RegisterAll(nodes);
    for (size_t i = 0; i < size; ++i) out[i] = first + i;
  } catch (...) {
    std::free(out);
    throw;
  }
  *count = static_cast<int>(size);
  return out;
}

}  // namespace morvix::capi
