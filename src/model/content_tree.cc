// Tree navigation and editing of ContentNode, and the document-order sort.
#include <algorithm>
#include <bit>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/error.h"
#include "model/content_node.h"
#include "model/document_lock.h"
#include "model/errors.h"
#include "model/node_blocks.h"
#include "model/node_repositories.h"

namespace morvix::model {
namespace {

// The ids of `start` and of every stored ancestor of it, read upwards. A
// missing node ends the chain; a loop is an error.
Result<std::unordered_set<int64_t>> SelfAndAncestorIds(NodeNavigator& nav,
                                                       int64_t start) {
  std::unordered_set<int64_t> ids;
  std::optional<int64_t> current = start;
  while (current.has_value()) {
    if (!ids.insert(*current).second) return Fail(ContentTreeCycleAt(*current));
    Result<NodeRecord> node = nav.GetByID(*current);
    if (!node.has_value()) {
      if (Is(node.error(), ErrNotFound)) break;
      return Fail(node.error());
    }
    current = node->Row.ParentID;
  }
  return ids;
}

// Refuses to place the stored node `node_id` under `parent_id` when that
// parent is the node itself or lies in its subtree.
Status RefuseMoveUnderOwnSubtree(NodeNavigator& nav, int64_t node_id,
                                 int64_t parent_id) {
  if (node_id == 0) return {};
  std::unordered_set<int64_t> chain =
      MORVIX_TRY(SelfAndAncestorIds(nav, parent_id));
  if (chain.contains(node_id)) {
    return Fail(ErrMoveUnderOwnSubtree.DeriveKeepingIdentity(
        Errorf("node {} under node {}", node_id, parent_id)));
  }
  return {};
}

// Child indexes stay within what hosts hold them in, a C int.
constexpr int64_t kMaxChildIndex = std::numeric_limits<int32_t>::max();

Result<int64_t> NextChildIndex(int64_t index) {
  if (index >= kMaxChildIndex) {
    return Fail(NewValidationError("child index out of range"));
  }
  return index + 1;
}

uint64_t IndexDistance(int64_t a, int64_t b) {
  return a > b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b)
               : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
}

}  // namespace

ContentNodePtr ContentNode::NewRelative(NodeRecord record) const {
  return std::make_shared<ContentNode>(std::move(record), RelativeLinks());
}

Result<ContentNodeList> ContentNode::Relatives(
    Result<NodeRecords> records) const {
  if (!records.has_value()) return Fail(records.error());
  ContentNodeList nodes;
  nodes.reserve(records->size());
  NodeBlocks blocks;
  const LinksPtr links = RelativeLinks();
  for (NodeRecord& record : *records) {
    nodes.push_back(
        blocks.Make(std::move(record), links, records->size() - nodes.size()));
  }
  return nodes;
}

Result<ContentNodePtr> ContentNode::Relative(
    Result<std::optional<NodeRecord>> record) const {
  if (!record.has_value()) return Fail(record.error());
  if (!record->has_value()) return ContentNodePtr();
  return NewRelative(std::move(**record));
}

Result<ContentNodeList> ContentNode::GetChildrenLocked() const {
  MORVIX_TRY(CheckDocumentOpenLocked());
  MORVIX_TRY(NeedsRepositoriesLocked());
  return Relatives(links().repos->Navigation().GetChildrenOf(record_));
}

Result<ContentNodeList> ContentNode::GetChildren() const {
  auto guard = DocumentLock::Read(links().lock);
  return GetChildrenLocked();
}

Result<ContentNodePtr> ContentNode::GetParent() const {
  auto guard = DocumentLock::Read(links().lock);
  if (!record_.Row.ParentID.has_value()) return ContentNodePtr();
  MORVIX_TRY(CheckDocumentOpenLocked());
  MORVIX_TRY(NeedsRepositoriesLocked());
  Result<NodeRecord> parent =
      links().repos->Navigation().GetByID(*record_.Row.ParentID);
  if (!parent.has_value()) return Fail(parent.error());
  return NewRelative(std::move(*parent));
}

Result<ContentNodeList> ContentNode::GetSiblings() const {
  auto guard = DocumentLock::Read(links().lock);
  if (!record_.Row.ParentID.has_value()) return ContentNodeList();
  MORVIX_TRY(CheckDocumentOpenLocked());
  MORVIX_TRY(NeedsRepositoriesLocked());
  return Relatives(links().repos->Navigation().GetSiblings(record_.Row.ID));
}

Result<ContentNodeList> ContentNode::GetAncestors() const {
  return WithRepos(kRead, [&](RepositoryManager& repos) {
    return Relatives(repos.Navigation().GetAncestors(record_.Row.ID));
  });
}

Result<ContentNodeList> ContentNode::GetDescendants() const {
  return WithRepos(kRead, [&](RepositoryManager& repos) {
    return Relatives(repos.Navigation().GetDescendants(record_.Row.ID));
  });
}

Result<ContentNodeList> ContentNode::GetPath() const {
  return WithRepos(kRead, [&](RepositoryManager& repos) {
    return Relatives(repos.Navigation().GetNodePath(record_.Row.ID));
  });
}

Result<int64_t> ContentNode::GetDepth() const {
  return WithRepos(kRead, [&](RepositoryManager& repos) -> Result<int64_t> {
    NodeRecords path =
        MORVIX_TRY(repos.Navigation().GetNodePath(record_.Row.ID));
    if (path.size() <= 1) return 0;
    return static_cast<int64_t>(path.size()) - 1;
  });
}

Result<int64_t> ContentNode::GetPage() const {
  return WithRepos(kRead, [&](RepositoryManager& repos) -> Result<int64_t> {
    if (record_.Type == "page") return record_.Row.Idx.value_or(0);
    NodeRecords ancestors =
        MORVIX_TRY(repos.Navigation().GetAncestors(record_.Row.ID));
    for (const NodeRecord& node : ancestors) {
      if (node.Type == "page") return node.Row.Idx.value_or(0);
    }
    return 0;
  });
}

Result<std::string> ContentNode::GetAllContent(std::string_view separator,
                                               bool trim) const {
  return WithRepos(kRead, [&](RepositoryManager& repos) {
    return repos.Navigation().GetAllContent(record_.Row.ID, separator, trim);
  });
}

Result<bool> ContentNode::IsLastChild() const {
  auto guard = DocumentLock::Read(links().lock);
  if (!record_.Row.ParentID.has_value() || !record_.Row.Idx.has_value()) {
    return true;
  }
  MORVIX_TRY(CheckDocumentOpenLocked());
  MORVIX_TRY(NeedsRepositoriesLocked());
  NodeRecords siblings = MORVIX_TRY(
      links().repos->Navigation().GetChildren(*record_.Row.ParentID));
  int64_t largest = -1;
  bool any = false;
  for (const NodeRecord& node : siblings) {
    if (!node.Row.Idx.has_value()) continue;
    if (!any || *node.Row.Idx > largest) largest = *node.Row.Idx;
    any = true;
  }
  return *record_.Row.Idx >= largest;
}

Result<bool> ContentNode::IsLeaf() const {
  auto guard = DocumentLock::Read(links().lock);
  ContentNodeList children = MORVIX_TRY(GetChildrenLocked());
  return children.empty();
}

Result<ContentNodePtr> ContentNode::FirstChild() const {
  auto guard = DocumentLock::Read(links().lock);
  ContentNodeList children = MORVIX_TRY(GetChildrenLocked());
  if (children.empty()) return ContentNodePtr();
  ContentNodePtr best;
  for (const ContentNodePtr& child : children) {
    const auto& idx = child->record_.Row.Idx;
    if (!idx.has_value()) continue;
    if (best == nullptr || *idx < *best->record_.Row.Idx) best = child;
  }
  return best != nullptr ? best : children.front();
}

Result<ContentNodePtr> ContentNode::LastChild() const {
  auto guard = DocumentLock::Read(links().lock);
  ContentNodeList children = MORVIX_TRY(GetChildrenLocked());
  if (children.empty()) return ContentNodePtr();
  ContentNodePtr best;
  for (const ContentNodePtr& child : children) {
    const auto& idx = child->record_.Row.Idx;
    if (!idx.has_value()) continue;
    if (best == nullptr || *idx > *best->record_.Row.Idx) best = child;
  }
  return best != nullptr ? best : children.back();
}

Result<std::optional<int64_t>> ContentNode::GetFirstChildIndex() const {
  auto guard = DocumentLock::Read(links().lock);
  ContentNodeList children = MORVIX_TRY(GetChildrenLocked());
  std::optional<int64_t> result;
  for (const ContentNodePtr& child : children) {
    const auto& idx = child->record_.Row.Idx;
    if (idx.has_value() && (!result || *idx < *result)) result = idx;
  }
  return result;
}

Result<std::optional<int64_t>> ContentNode::GetLastChildIndex() const {
  auto guard = DocumentLock::Read(links().lock);
  ContentNodeList children = MORVIX_TRY(GetChildrenLocked());
  std::optional<int64_t> result;
  for (const ContentNodePtr& child : children) {
    const auto& idx = child->record_.Row.Idx;
    if (idx.has_value() && (!result || *idx > *result)) result = idx;
  }
  return result;
}

Result<ContentNodePtr> ContentNode::GetNodeAtIndex(int64_t index) const {
  auto guard = DocumentLock::Read(links().lock);
  ContentNodeList children = MORVIX_TRY(GetChildrenLocked());
  for (const ContentNodePtr& child : children) {
    if (child->record_.Row.Idx == index) return child;
  }
  std::optional<int64_t> lowest;
  std::optional<int64_t> highest;
  ContentNodePtr nearest;
  for (const ContentNodePtr& child : children) {
    if (!child->record_.Row.Idx.has_value()) continue;
    int64_t idx = *child->record_.Row.Idx;
    if (idx != -1) {
      if (!lowest || idx < *lowest) lowest = idx;
      if (!highest || idx > *highest) highest = idx;
    }
    if (nearest == nullptr ||
        IndexDistance(idx, index) <
            IndexDistance(*nearest->record_.Row.Idx, index)) {
      nearest = child;
    }
  }
  if (!lowest || !highest || index < *lowest || index > *highest) {
    return ContentNodePtr();
  }
  NodeRecord placeholder;
  placeholder.Row.ParentID = record_.Row.ID;
  placeholder.Row.Idx = index;
  placeholder.Row.Virtual = 1;
  placeholder.Row.ContentNodeTypeID = nearest->record_.Row.ContentNodeTypeID;
  placeholder.Type = nearest->record_.Type;
  // The tree's repositories only; the nodes reached from it get them all.
  const LinksPtr relatives = RelativeLinks();
  auto links = std::make_shared<Links>(*relatives);
  links->tree_only = true;
  links->relatives = relatives;
  return std::make_shared<ContentNode>(std::move(placeholder),
                                       LinksPtr(std::move(links)));
}

Result<ContentNodePtr> ContentNode::NextNodeLocked(
    std::string_view type_pattern, bool skip_virtual, bool include_empty,
    bool forward) const {
  MORVIX_TRY(NeedsRepositoriesLocked());
  NodeNavigator& nav = links().repos->Navigation();
  return Relative(forward ? nav.NextNode(record_.Row.ID, type_pattern,
                                         skip_virtual, include_empty, 1)
                          : nav.PreviousNode(record_.Row.ID, type_pattern,
                                             skip_virtual, include_empty, 1));
}

Result<ContentNodePtr> ContentNode::NextNode(std::string_view type_pattern,
                                             bool skip_virtual,
                                             bool include_empty,
                                             TraverseOption) const {
  auto guard = DocumentLock::Read(links().lock);
  return NextNodeLocked(type_pattern, skip_virtual, include_empty, true);
}

Result<ContentNodePtr> ContentNode::PreviousNode(std::string_view type_pattern,
                                                 bool skip_virtual,
                                                 bool include_empty,
                                                 TraverseOption) const {
  auto guard = DocumentLock::Read(links().lock);
  return NextNodeLocked(type_pattern, skip_virtual, include_empty, false);
}

Result<bool> ContentNode::HasNextNode(std::string_view type_pattern,
                                      bool skip_virtual) const {
  auto guard = DocumentLock::Read(links().lock);
  ContentNodePtr node =
      MORVIX_TRY(NextNodeLocked(type_pattern, skip_virtual, true, true));
  return node != nullptr;
}

Result<bool> ContentNode::HasPreviousNode(std::string_view type_pattern,
                                          bool skip_virtual) const {
  auto guard = DocumentLock::Read(links().lock);
  ContentNodePtr node =
      MORVIX_TRY(NextNodeLocked(type_pattern, skip_virtual, false, false));
  return node != nullptr;
}

// ---------------------------------------------------------------------------
// Editing.

Status ContentNode::AddChildLocked(ContentNode& child,
                                   std::optional<int64_t> index) {
  MORVIX_TRY(CheckDocumentOpenLocked());
  MORVIX_TRY(NeedsRepositoriesLocked());
  MORVIX_TRY(CheckSameDocument(child));
  if (&child == this) {
    return Fail(ErrMoveUnderOwnSubtree.DeriveKeepingIdentity(
        Errorf("node {} under itself", record_.Row.ID)));
  }
  NodeWriter& writes = links().repos->NodeWrites();
  NodeNavigator& nav = links().repos->Navigation();
  if (record_.Row.ID == 0) {
    MORVIX_TRY(writes.Create(record_));
  } else {
    MORVIX_TRY(
        RefuseMoveUnderOwnSubtree(nav, child.record_.Row.ID, record_.Row.ID));
  }
  std::optional<int64_t> child_index = index;
  NodeRecords shifted;
  if (index.has_value()) {
    // Only the children at `index` or after move up, read through the
    // index: placing a child after the last reads no other child. Every
    // shift is worked out (and refused when one would leave the range)
    // before the first is written.
    std::optional<int64_t> largest =
        MORVIX_TRY(nav.MaxChildIndex(record_.Row.ID));
    if (largest.has_value() && *largest >= *index) {
      for (const db::ChildIndex& sibling :
           MORVIX_TRY(nav.ChildIndexesFrom(record_.Row.ID, *index))) {
        NodeRecord& moved = shifted.emplace_back();
        moved.Row.ID = sibling.ID;
        moved.Row.ParentID = record_.Row.ID;
        moved.Row.Idx = MORVIX_TRY(NextChildIndex(sibling.Idx));
      }
    }
  } else {
    // Read and written in one exclusive section, so two appends under one
    // parent never get the same index.
    std::optional<int64_t> largest =
        MORVIX_TRY(nav.MaxChildIndex(record_.Row.ID));
    child_index = largest ? MORVIX_TRY(NextChildIndex(*largest)) : 0;
  }
  for (const NodeRecord& sibling : shifted) {
    MORVIX_TRY(writes.UpdateFields(sibling, kNodeIndex));
  }
  const Place before = child.PlaceLocked();
  child.record_.Row.ParentID = record_.Row.ID;
  child.record_.Row.Idx = child_index;
  if (child.record_.Row.Virtual.value_or(0) != 0) return {};
  Status written;
  if (child.record_.Row.ID != 0) {
    written = child.WritePlaceLocked(writes, true);
  } else {
    written = writes.Create(child.record_);
    if (written) child.unwritten_ = 0;
  }
  if (!written) child.RestorePlaceLocked(before);
  return written;
}

Status ContentNode::AddChild(ContentNode& child, std::optional<int64_t> index) {
  auto guard = DocumentLock::Write(links().lock);
  return AddChildLocked(child, index);
}

Status ContentNode::AddChildWithIndex(ContentNode& child, int64_t index) {
  if (index < 0) return AddChild(child, std::nullopt);
  return AddChild(child, index);
}

Result<ContentNodePtr> ContentNode::AddChildContent(
    std::string_view type_name, std::string content,
    std::optional<int64_t> index) {
  auto guard = DocumentLock::Write(links().lock);
  MORVIX_TRY(NeedsRepositoriesLocked());
  db::ContentNodeType type =
      MORVIX_TRY(links().repos->ContentNodeTypes().GetOrCreate(type_name));
  NodeRecord record;
  record.Type = std::string(type_name);
  record.Content = std::move(content);
  record.Row.ContentNodeTypeID = type.ID;
  record.Row.Virtual = 0;
  ContentNodePtr node = NewRelative(std::move(record));
  MORVIX_TRY(AddChildLocked(*node, index));
  return node;
}

Status ContentNode::RemoveChildLocked(const ContentNode& child) {
  MORVIX_TRY(CheckDocumentOpenLocked());
  MORVIX_TRY(NeedsRepositoriesLocked());
  MORVIX_TRY(CheckSameDocument(child));
  if (!child.record_.Row.ParentID.has_value() ||
      *child.record_.Row.ParentID != record_.Row.ID) {
    return Fail(NewValidationError(
        fmt::format("node {} is not a child of node {}",
                    std::bit_cast<uint64_t>(child.record_.Row.ID),
                    std::bit_cast<uint64_t>(record_.Row.ID))));
  }
  return links().repos->NodeWrites().Delete(child.record_.Row.ID);
}

Status ContentNode::RemoveChild(const ContentNode& child) {
  auto guard = DocumentLock::Write(links().lock);
  return RemoveChildLocked(child);
}

Status ContentNode::DeleteChildren(
    const std::optional<ContentNodeList>& to_delete,
    const std::optional<ContentNodeList>& to_keep) {
  auto guard = DocumentLock::Write(links().lock);
  MORVIX_TRY(NeedsRepositoriesLocked());
  for (const auto* list : {&to_delete, &to_keep}) {
    if (!list->has_value()) continue;
    for (const ContentNodePtr& node : **list) {
      MORVIX_TRY(CheckSameDocument(*node));
    }
  }
  ContentNodeList children = MORVIX_TRY(GetChildrenLocked());
  auto ids_of = [](const ContentNodeList& nodes) {
    std::unordered_set<int64_t> ids;
    for (const ContentNodePtr& node : nodes) ids.insert(node->record_.Row.ID);
    return ids;
  };
  ContentNodeList chosen;
  if (to_delete.has_value()) {
    std::unordered_set<int64_t> ids = ids_of(*to_delete);
    for (const ContentNodePtr& c : children) {
      if (ids.contains(c->record_.Row.ID)) chosen.push_back(c);
    }
  } else if (to_keep.has_value()) {
    std::unordered_set<int64_t> ids = ids_of(*to_keep);
    for (const ContentNodePtr& c : children) {
      if (!ids.contains(c->record_.Row.ID)) chosen.push_back(c);
    }
  } else {
    chosen = std::move(children);
  }
  for (const ContentNodePtr& c : chosen) MORVIX_TRY(RemoveChildLocked(*c));
  return {};
}

Status ContentNode::AdoptChildren(const ContentNodeList& nodes,
                                  bool remove_others) {
  auto guard = DocumentLock::Write(links().lock);
  MORVIX_TRY(NeedsRepositoriesLocked());
  for (const ContentNodePtr& node : nodes) {
    MORVIX_TRY(CheckSameDocument(*node));
  }
  ContentNodeList current = MORVIX_TRY(GetChildrenLocked());
  if (record_.Row.ID != 0) {
    std::unordered_set<int64_t> chain = MORVIX_TRY(
        SelfAndAncestorIds(links().repos->Navigation(), record_.Row.ID));
    for (const ContentNodePtr& node : nodes) {
      const int64_t id = node->record_.Row.ID;
      if (id != 0 && chain.contains(id)) {
        return Fail(ErrMoveUnderOwnSubtree.DeriveKeepingIdentity(
            Errorf("node {} under node {}", id, record_.Row.ID)));
      }
    }
  }
  std::unordered_set<int64_t> adopted;
  for (const ContentNodePtr& node : nodes) adopted.insert(node->record_.Row.ID);
  std::unordered_set<int64_t> existing;
  for (const ContentNodePtr& c : current) existing.insert(c->record_.Row.ID);
  if (remove_others) {
    for (const ContentNodePtr& c : current) {
      if (!adopted.contains(c->record_.Row.ID)) {
        MORVIX_TRY(RemoveChildLocked(*c));
      }
    }
  }
  int64_t position = 0;
  for (const ContentNodePtr& node : nodes) {
    const Place before = node->PlaceLocked();
    if (!existing.contains(node->record_.Row.ID)) {
      node->record_.Row.ParentID = record_.Row.ID;
    }
    node->record_.Row.Idx = position++;
    Status written = node->WritePlaceLocked(links().repos->NodeWrites(), true);
    if (!written) {
      node->RestorePlaceLocked(before);
      return written;
    }
  }
  return {};
}

Status ContentNode::Reparent(std::optional<uint64_t> parent_id, int64_t index) {
  return WithRepos(kWrite, [&](RepositoryManager& repos) -> Status {
    std::optional<int64_t> parent;
    if (parent_id.has_value()) parent = std::bit_cast<int64_t>(*parent_id);
    if (parent.has_value()) {
      MORVIX_TRY(RefuseMoveUnderOwnSubtree(repos.Navigation(), record_.Row.ID,
                                           *parent));
    }
    const Place before = PlaceLocked();
    record_.Row.ParentID = parent;
    if (index >= 0) record_.Row.Idx = index;
    Status written = WritePlaceLocked(repos.NodeWrites(), index >= 0);
    if (!written) RestorePlaceLocked(before);
    return WrapError(std::move(written), "failed to reparent node");
  });
}

}  // namespace morvix::model
