#include "storage/node_cache.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace morvix::storage {

bool SiblingLess(const NodeRecord& a, const NodeRecord& b) {
  if (a.Row.Idx != b.Row.Idx) {
    if (!a.Row.Idx.has_value()) return true;
    if (!b.Row.Idx.has_value()) return false;
    return *a.Row.Idx < *b.Row.Idx;
  }
  return a.Row.ID < b.Row.ID;
}

bool NodeCache::loaded() const {
  std::shared_lock lock(mu_);
  return loaded_;
}

void NodeCache::Load(std::vector<NodeRecord> nodes,
                     std::optional<uint64_t> pinned_generation) {
  std::unordered_map<int64_t, NodeRecord> by_id;
  by_id.reserve(nodes.size());
  std::unordered_map<int64_t, std::vector<int64_t>> children;
  for (NodeRecord& node : nodes) {
    if (node.Row.ParentID.has_value()) {
      children[*node.Row.ParentID].push_back(node.Row.ID);
    }
    int64_t id = node.Row.ID;
    by_id.insert_or_assign(id, std::move(node));
  }
  for (auto& [parent, ids] : children) {
    std::sort(ids.begin(), ids.end(), [&by_id](int64_t a, int64_t b) {
      return SiblingLess(by_id.at(a), by_id.at(b));
    });
  }
  std::unique_lock lock(mu_);
  nodes_ = std::move(by_id);
  children_ = std::move(children);
  loaded_ = true;
  pinned_generation_ = pinned_generation;
}

void NodeCache::Clear() {
  std::unordered_map<int64_t, NodeRecord> nodes;
  std::unordered_map<int64_t, std::vector<int64_t>> children;
  {
    std::unique_lock lock(mu_);
    nodes.swap(nodes_);
    children.swap(children_);
    loaded_ = false;
    pinned_generation_.reset();
  }
  // The maps are freed here, outside the lock.
}

void NodeCache::DropIfRolledBack(uint64_t current_generation) {
  {
    std::shared_lock lock(mu_);
    if (!loaded_ || !pinned_generation_.has_value() ||
        *pinned_generation_ == current_generation) {
      return;
    }
  }
  Clear();
}

std::optional<std::optional<NodeRecord>> NodeCache::Find(int64_t id) const {
  std::shared_lock lock(mu_);
  if (!loaded_) return std::nullopt;
  auto it = nodes_.find(id);
  if (it == nodes_.end()) return std::optional<NodeRecord>();
  return std::optional<NodeRecord>(it->second);
}

std::optional<std::vector<NodeRecord>> NodeCache::OfType(
    std::string_view type_name) const {
  std::shared_lock lock(mu_);
  if (!loaded_) return std::nullopt;
  std::vector<NodeRecord> out;
  for (const auto& [id, node] : nodes_) {
    if (node.Type == type_name) out.push_back(node);
  }
  std::sort(out.begin(), out.end(),
            [](const NodeRecord& a, const NodeRecord& b) {
              return a.Row.ID < b.Row.ID;
            });
  return out;
}

std::optional<std::vector<NodeRecord>> NodeCache::Children(
    int64_t parent_id) const {
  std::shared_lock lock(mu_);
  if (!loaded_) return std::nullopt;
  std::vector<NodeRecord> out;
  auto it = children_.find(parent_id);
  if (it == children_.end()) return out;
  out.reserve(it->second.size());
  for (int64_t id : it->second) {
    auto node = nodes_.find(id);
    if (node != nodes_.end()) out.push_back(node->second);
  }
  return out;
}

void NodeCache::InsertChildLocked(const NodeRecord& node) {
  if (!node.Row.ParentID.has_value()) return;
  std::vector<int64_t>& ids = children_[*node.Row.ParentID];
  auto pos = std::lower_bound(ids.begin(), ids.end(), node,
                              [this](int64_t id, const NodeRecord& n) {
                                return SiblingLess(nodes_.at(id), n);
                              });
  ids.insert(pos, node.Row.ID);
}

void NodeCache::EraseChildLocked(int64_t parent_id, int64_t id) {
  auto it = children_.find(parent_id);
  if (it == children_.end()) return;
  std::erase(it->second, id);
  if (it->second.empty()) children_.erase(it);
}

void NodeCache::Put(const NodeRecord& node) {
  std::unique_lock lock(mu_);
  if (loaded_) PutLocked(node);
}

bool NodeCache::Replace(const NodeRecord& node) {
  std::unique_lock lock(mu_);
  if (!loaded_ || !nodes_.contains(node.Row.ID)) return false;
  PutLocked(node);
  return true;
}

void NodeCache::PutLocked(const NodeRecord& node) {
  auto it = nodes_.find(node.Row.ID);
  if (it != nodes_.end()) {
    const NodeRecord& old = it->second;
    bool same_place =
        old.Row.ParentID == node.Row.ParentID && old.Row.Idx == node.Row.Idx;
    if (same_place) {
      it->second = node;
      return;
    }
    if (old.Row.ParentID.has_value())
      EraseChildLocked(*old.Row.ParentID, node.Row.ID);
    it->second = node;
  } else {
    nodes_.emplace(node.Row.ID, node);
  }
  InsertChildLocked(node);
}

void NodeCache::Remove(const std::vector<int64_t>& ids) {
  std::unique_lock lock(mu_);
  if (!loaded_) return;
  for (int64_t id : ids) {
    auto it = nodes_.find(id);
    if (it != nodes_.end()) {
      if (it->second.Row.ParentID.has_value()) {
        EraseChildLocked(*it->second.Row.ParentID, id);
      }
      nodes_.erase(it);
    }
    children_.erase(id);
  }
}

void NodeCache::SetContent(int64_t id, std::string content) {
  std::unique_lock lock(mu_);
  if (!loaded_) return;
  auto it = nodes_.find(id);
  if (it != nodes_.end()) it->second.Content = std::move(content);
}

}  // namespace morvix::storage
