/*
 * Keeps boxes by node id under the base class's lock, which Find shares and the writers take
 * alone.
 */
#include "storage/annotation_caches.h"

namespace morvix::storage {

void BoxCache::Load(std::vector<model::RectangularBoundingBox> boxes,
                    std::optional<uint64_t> pinned_generation) {
  // Built before locking, so readers wait only for the swap; of two boxes for one node, the later
  // wins.
  std::unordered_map<int64_t, model::RectangularBoundingBox> by_node;
  by_node.reserve(boxes.size());
  for (const auto& box : boxes)
    by_node.insert_or_assign(box.ContentNodeID, box);
  std::unique_lock lock(mu_);
  boxes_.swap(by_node);
  MarkLoadedLocked(pinned_generation);
}

std::optional<std::optional<model::RectangularBoundingBox>> BoxCache::Find(
    int64_t node) const {
  std::shared_lock lock(mu_);
  if (!loaded_) return std::nullopt;
  auto it = boxes_.find(node);
  // The outer optional is set and the inner one empty: the cache is loaded and knows the node has
  // no box.
  if (it == boxes_.end()) return std::optional<model::RectangularBoundingBox>();
  return std::optional<model::RectangularBoundingBox>(it->second);
}

void BoxCache::Put(const model::RectangularBoundingBox& box) {
  std::unique_lock lock(mu_);
  if (loaded_) boxes_.insert_or_assign(box.ContentNodeID, box);
}

void BoxCache::Remove(const std::vector<int64_t>& nodes) {
  std::unique_lock lock(mu_);
  if (!loaded_) return;
  for (int64_t node : nodes) boxes_.erase(node);
}

}  // namespace morvix::storage
