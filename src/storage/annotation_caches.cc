#include "storage/annotation_caches.h"

namespace morvix::storage {

bool BoxCache::loaded() const {
  std::shared_lock lock(mu_);
  return state_.loaded;
}

void BoxCache::Load(std::vector<model::RectangularBoundingBox> boxes,
                    std::optional<uint64_t> pinned_generation) {
  std::unordered_map<int64_t, model::RectangularBoundingBox> by_node;
  by_node.reserve(boxes.size());
  for (const auto& box : boxes)
    by_node.insert_or_assign(box.ContentNodeID, box);
  std::unique_lock lock(mu_);
  boxes_.swap(by_node);
  state_ = CacheState{.loaded = true, .pinned_generation = pinned_generation};
}

void BoxCache::Clear() {
  std::unordered_map<int64_t, model::RectangularBoundingBox> boxes;
  std::unique_lock lock(mu_);
  boxes_.swap(boxes);
  state_ = CacheState{};
}

void BoxCache::DropIfRolledBack(uint64_t current_generation) {
  {
    std::shared_lock lock(mu_);
    if (!state_.StaleAt(current_generation)) return;
  }
  Clear();
}

void BoxCache::Pin(uint64_t generation) {
  std::unique_lock lock(mu_);
  if (state_.loaded) state_.Pin(generation);
}

std::optional<std::optional<model::RectangularBoundingBox>> BoxCache::Find(
    int64_t node) const {
  std::shared_lock lock(mu_);
  if (!state_.loaded) return std::nullopt;
  auto it = boxes_.find(node);
  if (it == boxes_.end()) return std::optional<model::RectangularBoundingBox>();
  return std::optional<model::RectangularBoundingBox>(it->second);
}

void BoxCache::Put(const model::RectangularBoundingBox& box) {
  std::unique_lock lock(mu_);
  if (state_.loaded) boxes_.insert_or_assign(box.ContentNodeID, box);
}

void BoxCache::Replace(const model::RectangularBoundingBox& box) {
  std::unique_lock lock(mu_);
  if (!state_.loaded) return;
  auto it = boxes_.find(box.ContentNodeID);
  if (it != boxes_.end()) it->second = box;
}

void BoxCache::Remove(const std::vector<int64_t>& nodes) {
  std::unique_lock lock(mu_);
  if (!state_.loaded) return;
  for (int64_t node : nodes) boxes_.erase(node);
}

}  // namespace morvix::storage
