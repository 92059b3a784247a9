// Tree navigation and editing of ContentNode, and the document-order sort.
#include <algorithm>
#include <deque>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "model/content_node.h"
#include "model/errors.h"

namespace morvix::model {
namespace {

Error CycleAt(uint64_t id) {
  return ErrContentTreeCycle.Derive(Errorf("node {} is its own ancestor", id));
}

// The ids of `start` and of every stored ancestor of it, read upwards through
// `repo`. A missing node ends the chain; a loop is an error.
Result<std::unordered_set<uint64_t>> SelfAndAncestorIds(
    ContentNodeRepository& repo, uint64_t start) {
  std::unordered_set<uint64_t> ids;
  std::optional<uint64_t> current = start;
  while (current.has_value()) {
    if (!ids.insert(*current).second) return Fail(CycleAt(*current));
    Result<ContentNodePtr> node = repo.GetByID(*current);
    if (!node.has_value()) {
      if (Is(node.error(), db::ErrNoRows)) break;
      return Fail(node.error());
    }
    if (*node == nullptr) break;
    current = (*node)->ParentID;
  }
  return ids;
}

// Refuses to place the stored node `node_id` under `parent_id` when that
// parent is the node itself or lies in its subtree.
Status RefuseMoveUnderOwnSubtree(ContentNodeRepository& repo, uint64_t node_id,
                                 uint64_t parent_id) {
  if (node_id == 0) return {};
  std::unordered_set<uint64_t> chain =
      MORVIX_TRY(SelfAndAncestorIds(repo, parent_id));
  if (chain.contains(node_id)) {
    return Fail(ErrMoveUnderOwnSubtree.Derive(
        Errorf("node {} under node {}", node_id, parent_id)));
  }
  return {};
}

Result<int64_t> NextIndex(int64_t index) {
  if (index == std::numeric_limits<int64_t>::max()) {
    return Fail(NewValidationError("child index out of range"));
  }
  return index + 1;
}

uint64_t Distance(int64_t a, int64_t b) {
  return a > b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b)
               : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
}

}  // namespace

Status ContentNode::NeedsRepo() const {
  if (repo_ == nullptr) return Fail(ErrRepositoryNotInitialized);
  return {};
}

void ContentNode::WireFrom(ContentNode& node) const {
  if (repos_ != nullptr) {
    node.SetRepositoryManager(repos_);
  } else {
    node.SetRepositories(repo_, type_repo_);
  }
}

Result<ContentNodeList> ContentNode::GetChildren() const {
  MORVIX_TRY(CheckDocumentOpen());
  MORVIX_TRY(NeedsRepo());
  ContentNodeList children = MORVIX_TRY(repo_->GetChildren(ID));
  for (const ContentNodePtr& child : children) WireFrom(*child);
  return children;
}

Result<ContentNodePtr> ContentNode::GetParent() const {
  if (!ParentID.has_value()) return ContentNodePtr();
  MORVIX_TRY(CheckDocumentOpen());
  MORVIX_TRY(NeedsRepo());
  ContentNodePtr parent = MORVIX_TRY(repo_->GetByID(*ParentID));
  if (parent != nullptr) WireFrom(*parent);
  return parent;
}

Result<ContentNodeList> ContentNode::GetSiblings() const {
  if (!ParentID.has_value()) return ContentNodeList();
  MORVIX_TRY(CheckDocumentOpen());
  MORVIX_TRY(NeedsRepo());
  ContentNodeList siblings = MORVIX_TRY(repo_->GetSiblings(ID));
  for (const ContentNodePtr& sibling : siblings) WireFrom(*sibling);
  return siblings;
}

Result<ContentNodeList> ContentNode::GetAncestors() const {
  MORVIX_TRY(CheckDocumentOpen());
  MORVIX_TRY(NeedsRepo());
  ContentNodeList ancestors = MORVIX_TRY(repo_->GetAncestors(ID));
  for (const ContentNodePtr& node : ancestors)
    node->SetRepositoryManager(repos_);
  return ancestors;
}

Result<ContentNodeList> ContentNode::GetDescendants() const {
  MORVIX_TRY(CheckDocumentOpen());
  MORVIX_TRY(NeedsRepo());
  ContentNodeList descendants = MORVIX_TRY(repo_->GetDescendants(ID));
  for (const ContentNodePtr& node : descendants) {
    node->SetRepositoryManager(repos_);
  }
  return descendants;
}

Result<ContentNodeList> ContentNode::GetPath() const {
  MORVIX_TRY(CheckDocumentOpen());
  MORVIX_TRY(NeedsRepo());
  ContentNodeList path = MORVIX_TRY(repo_->GetNodePath(ID));
  for (const ContentNodePtr& node : path) WireFrom(*node);
  return path;
}

Result<int64_t> ContentNode::GetDepth() const {
  MORVIX_TRY(CheckDocumentOpen());
  MORVIX_TRY(NeedsRepo());
  ContentNodeList path = MORVIX_TRY(repo_->GetNodePath(ID));
  if (path.size() <= 1) return 0;
  return static_cast<int64_t>(path.size()) - 1;
}

Result<int64_t> ContentNode::GetPage() const {
  MORVIX_TRY(CheckDocumentOpen());
  MORVIX_TRY(NeedsRepo());
  if (Type == "page") return Index.value_or(0);
  ContentNodeList ancestors = MORVIX_TRY(repo_->GetAncestors(ID));
  for (const ContentNodePtr& node : ancestors) {
    if (node->Type == "page") return node->Index.value_or(0);
  }
  return 0;
}

Result<std::string> ContentNode::GetAllContent(std::string_view separator,
                                               bool trim) const {
  MORVIX_TRY(CheckDocumentOpen());
  MORVIX_TRY(NeedsRepo());
  return repo_->GetAllContent(ID, separator, trim);
}

bool ContentNode::IsFirstChild() const {
  if (!ParentID.has_value()) return true;
  return !Index.has_value() || *Index == 0;
}

Result<bool> ContentNode::IsLastChild() const {
  if (!ParentID.has_value() || !Index.has_value()) return true;
  ContentNodePtr parent = MORVIX_TRY(GetParent());
  if (parent == nullptr) return true;
  ContentNodeList siblings = MORVIX_TRY(parent->GetChildren());
  int64_t largest = -1;
  bool any = false;
  for (const ContentNodePtr& node : siblings) {
    if (!node->Index.has_value()) continue;
    if (!any || *node->Index > largest) largest = *node->Index;
    any = true;
  }
  return *Index >= largest;
}

Result<bool> ContentNode::IsLeaf() const {
  ContentNodeList children = MORVIX_TRY(GetChildren());
  return children.empty();
}

Result<ContentNodePtr> ContentNode::FirstChild() const {
  ContentNodeList children = MORVIX_TRY(GetChildren());
  if (children.empty()) return ContentNodePtr();
  ContentNodePtr best;
  for (const ContentNodePtr& child : children) {
    if (!child->Index.has_value()) continue;
    if (best == nullptr || *child->Index < *best->Index) best = child;
  }
  return best != nullptr ? best : children.front();
}

Result<ContentNodePtr> ContentNode::LastChild() const {
  ContentNodeList children = MORVIX_TRY(GetChildren());
  if (children.empty()) return ContentNodePtr();
  ContentNodePtr best;
  for (const ContentNodePtr& child : children) {
    if (!child->Index.has_value()) continue;
    if (best == nullptr || *child->Index > *best->Index) best = child;
  }
  return best != nullptr ? best : children.back();
}

Result<std::optional<int64_t>> ContentNode::GetFirstChildIndex() const {
  ContentNodeList children = MORVIX_TRY(GetChildren());
  std::optional<int64_t> result;
  for (const ContentNodePtr& child : children) {
    if (child->Index.has_value() && (!result || *child->Index < *result)) {
      result = child->Index;
    }
  }
  return result;
}

Result<std::optional<int64_t>> ContentNode::GetLastChildIndex() const {
  ContentNodeList children = MORVIX_TRY(GetChildren());
  std::optional<int64_t> result;
  for (const ContentNodePtr& child : children) {
    if (child->Index.has_value() && (!result || *child->Index > *result)) {
      result = child->Index;
    }
  }
  return result;
}

Result<ContentNodePtr> ContentNode::GetNodeAtIndex(int64_t index) const {
  ContentNodeList children = MORVIX_TRY(GetChildren());
  for (const ContentNodePtr& child : children) {
    if (child->Index == index) return child;
  }
  std::optional<int64_t> lowest;
  std::optional<int64_t> highest;
  ContentNodePtr nearest;
  for (const ContentNodePtr& child : children) {
    if (!child->Index.has_value()) continue;
    int64_t idx = *child->Index;
    if (idx != -1) {
      if (!lowest || idx < *lowest) lowest = idx;
      if (!highest || idx > *highest) highest = idx;
    }
    if (nearest == nullptr ||
        Distance(idx, index) < Distance(*nearest->Index, index)) {
      nearest = child;
    }
  }
  if (!lowest || !highest || index < *lowest || index > *highest) {
    return ContentNodePtr();
  }
  auto placeholder = std::make_shared<ContentNode>();
  placeholder->ParentID = ID;
  placeholder->Index = index;
  placeholder->Virtual = true;
  placeholder->TypeID = nearest->TypeID;
  placeholder->Type = nearest->Type;
  placeholder->SetRepositories(repo_, type_repo_);
  return placeholder;
}

Result<ContentNodePtr> ContentNode::NextNode(std::string_view type_pattern,
                                             bool skip_virtual,
                                             bool include_empty,
                                             TraverseOption option) const {
  MORVIX_TRY(NeedsRepo());
  ContentNodePtr node = MORVIX_TRY(
      repo_->NextNode(ID, type_pattern, skip_virtual, include_empty, option));
  if (node != nullptr) WireFrom(*node);
  return node;
}

Result<ContentNodePtr> ContentNode::PreviousNode(std::string_view type_pattern,
                                                 bool skip_virtual,
                                                 bool include_empty,
                                                 TraverseOption option) const {
  MORVIX_TRY(NeedsRepo());
  ContentNodePtr node = MORVIX_TRY(repo_->PreviousNode(
      ID, type_pattern, skip_virtual, include_empty, option));
  if (node != nullptr) WireFrom(*node);
  return node;
}

Result<bool> ContentNode::HasNextNode(std::string_view type_pattern,
                                      bool skip_virtual) const {
  ContentNodePtr node =
      MORVIX_TRY(NextNode(type_pattern, skip_virtual, true, 1));
  return node != nullptr;
}

Result<bool> ContentNode::HasPreviousNode(std::string_view type_pattern,
                                          bool skip_virtual) const {
  ContentNodePtr node =
      MORVIX_TRY(PreviousNode(type_pattern, skip_virtual, false, 1));
  return node != nullptr;
}

Status ContentNode::AddChild(ContentNode& child, std::optional<int64_t> index) {
  MORVIX_TRY(CheckDocumentOpen());
  MORVIX_TRY(NeedsRepo());
  if (&child == this) {
    return Fail(
        ErrMoveUnderOwnSubtree.Derive(Errorf("node {} under itself", ID)));
  }
  if (ID == 0) {
    MORVIX_TRY(repo_->Create(*this));
  } else {
    MORVIX_TRY(RefuseMoveUnderOwnSubtree(*repo_, child.ID, ID));
  }
  child.ParentID = ID;
  if (index.has_value()) {
    ContentNodeList current = MORVIX_TRY(repo_->GetChildren(ID));
    child.Index = index;
    for (const ContentNodePtr& sibling : current) {
      if (!sibling->Index.has_value() || *sibling->Index < *index) continue;
      sibling->Index = MORVIX_TRY(NextIndex(*sibling->Index));
      MORVIX_TRY(repo_->Update(*sibling));
    }
  } else {
    std::optional<int64_t> largest = MORVIX_TRY(repo_->MaxChildIndex(ID));
    child.Index = largest ? MORVIX_TRY(NextIndex(*largest)) : 0;
  }
  if (child.Virtual) return {};
  if (child.ID != 0) return repo_->Update(child);
  return repo_->Create(child);
}

Status ContentNode::AddChildWithIndex(ContentNode& child, int64_t index) {
  if (index < 0) return AddChild(child, std::nullopt);
  return AddChild(child, index);
}

Result<ContentNodePtr> ContentNode::AddChildContent(
    std::string_view type_name, std::string content,
    std::optional<int64_t> index) {
  if (type_repo_ == nullptr) return Fail(ErrRepositoryNotInitialized);
  ContentNodeType type = MORVIX_TRY(type_repo_->GetOrCreate(type_name));
  auto node = std::make_shared<ContentNode>();
  node->Type = std::string(type_name);
  node->TypeID = type.ID;
  node->Content = std::move(content);
  WireFrom(*node);
  MORVIX_TRY(AddChild(*node, index));
  return node;
}

Status ContentNode::RemoveChild(const ContentNode& child) {
  MORVIX_TRY(CheckDocumentOpen());
  MORVIX_TRY(NeedsRepo());
  if (!child.ParentID.has_value() || *child.ParentID != ID) {
    return Fail(NewValidationError(
        fmt::format("node {} is not a child of node {}", child.ID, ID)));
  }
  return repo_->Delete(child.ID);
}

Status ContentNode::DeleteChildren(
    const std::optional<ContentNodeList>& to_delete,
    const std::optional<ContentNodeList>& to_keep) {
  MORVIX_TRY(NeedsRepo());
  ContentNodeList children = MORVIX_TRY(GetChildren());
  auto ids_of = [](const ContentNodeList& nodes) {
    std::unordered_set<uint64_t> ids;
    for (const ContentNodePtr& node : nodes) ids.insert(node->ID);
    return ids;
  };
  ContentNodeList chosen;
  if (to_delete.has_value()) {
    std::unordered_set<uint64_t> ids = ids_of(*to_delete);
    for (const ContentNodePtr& c : children) {
      if (ids.contains(c->ID)) chosen.push_back(c);
    }
  } else if (to_keep.has_value()) {
    std::unordered_set<uint64_t> ids = ids_of(*to_keep);
    for (const ContentNodePtr& c : children) {
      if (!ids.contains(c->ID)) chosen.push_back(c);
    }
  } else {
    chosen = std::move(children);
  }
  for (const ContentNodePtr& c : chosen) MORVIX_TRY(RemoveChild(*c));
  return {};
}

Status ContentNode::AdoptChildren(const ContentNodeList& nodes,
                                  bool remove_others) {
  MORVIX_TRY(NeedsRepo());
  ContentNodeList current = MORVIX_TRY(GetChildren());
  if (ID != 0) {
    std::unordered_set<uint64_t> chain =
        MORVIX_TRY(SelfAndAncestorIds(*repo_, ID));
    for (const ContentNodePtr& node : nodes) {
      if (node->ID != 0 && chain.contains(node->ID)) {
        return Fail(ErrMoveUnderOwnSubtree.Derive(
            Errorf("node {} under node {}", node->ID, ID)));
      }
    }
  }
  std::unordered_set<uint64_t> adopted;
  for (const ContentNodePtr& node : nodes) adopted.insert(node->ID);
  std::unordered_set<uint64_t> existing;
  for (const ContentNodePtr& c : current) existing.insert(c->ID);
  if (remove_others) {
    for (const ContentNodePtr& c : current) {
      if (!adopted.contains(c->ID)) MORVIX_TRY(RemoveChild(*c));
    }
  }
  int64_t position = 0;
  for (const ContentNodePtr& node : nodes) {
    if (!existing.contains(node->ID)) node->ParentID = ID;
    node->Index = position++;
    MORVIX_TRY(repo_->Update(*node));
  }
  return {};
}

Status ContentNode::Reparent(std::optional<uint64_t> parent_id, int64_t index) {
  MORVIX_TRY(CheckDocumentOpen());
  MORVIX_TRY(NeedsRepo());
  if (parent_id.has_value()) {
    MORVIX_TRY(RefuseMoveUnderOwnSubtree(*repo_, ID, *parent_id));
  }
  ParentID = parent_id;
  if (index >= 0) Index = index;
  MORVIX_TRY_WRAP(repo_->Update(*this), "failed to reparent node");
  return {};
}

Status SortByDocumentOrderWithRepo(ContentNodeList& nodes,
                                   ContentNodeRepository& repo) {
  if (nodes.size() < 2) return {};
  std::unordered_map<uint64_t, ContentNodePtr> by_id;
  for (const ContentNodePtr& node : nodes) by_id[node->ID] = node;

  std::vector<std::vector<int64_t>> paths;
  paths.reserve(nodes.size());
  for (const ContentNodePtr& node : nodes) {
    std::deque<int64_t> path;
    std::unordered_set<uint64_t> seen;
    ContentNodePtr current = node;
    while (true) {
      path.push_front(current->Index.value_or(0));
      if (!current->ParentID.has_value()) break;
      uint64_t parent_id = *current->ParentID;
      if (!seen.insert(parent_id).second) return Fail(CycleAt(parent_id));
      auto it = by_id.find(parent_id);
      if (it == by_id.end()) {
        ContentNodePtr parent = MORVIX_TRY(repo.GetByID(parent_id));
        if (parent == nullptr) return Fail(db::ErrNoRows);
        it = by_id.emplace(parent_id, std::move(parent)).first;
      }
      current = it->second;
    }
    paths.emplace_back(path.begin(), path.end());
  }

  std::vector<size_t> order(nodes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return std::lexicographical_compare(paths[a].begin(), paths[a].end(),
                                        paths[b].begin(), paths[b].end());
  });
  ContentNodeList sorted;
  sorted.reserve(nodes.size());
  for (size_t i : order) sorted.push_back(nodes[i]);
  nodes = std::move(sorted);
  return {};
}

}  // namespace morvix::model
