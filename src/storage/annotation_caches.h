// The labelling caches of the annotation repositories: every tag or feature
// link of a document (LinkCache) and every bounding box (BoxCache) held in
// memory, so that a node's annotations need no statement while labelling
// runs. They answer as the database does: a node's items in ascending item
// id, each item held once and shared by every node linked to it, so that a
// change to an item shows on every node.
//
// Rollbacks: a cache loaded or written while a transaction is open may hold
// rows that the transaction's rollback undoes. Such a cache is pinned to the
// connection's rollback generation of that moment and dropped as soon as the
// generation moves on (DropIfRolledBack, called before every use).
//
// Each cache guards itself with a lock of its own and never calls out while
// holding it. The writes below do nothing while the cache is not loaded.
#ifndef MORVIX_STORAGE_ANNOTATION_CACHES_H_
#define MORVIX_STORAGE_ANNOTATION_CACHES_H_

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/bounding_box.h"

namespace morvix::storage {

// What every labelling cache shares: its lock, its loaded flag, and the
// rollback pin.
class LabellingCacheBase {
 public:
  LabellingCacheBase() = default;
  LabellingCacheBase(const LabellingCacheBase&) = delete;
  LabellingCacheBase& operator=(const LabellingCacheBase&) = delete;
  virtual ~LabellingCacheBase() = default;

  bool loaded() const {
    std::shared_lock lock(mu_);
    return loaded_;
  }

  // Drops everything; the cache is then not loaded.
  void Clear() {
    std::unique_lock lock(mu_);
    ClearLocked();
    loaded_ = false;
    pinned_generation_.reset();
  }

  // Drops everything when the cache may hold rows of a transaction and the
  // connection has rolled back since (`current_generation` moved on).
  void DropIfRolledBack(uint64_t current_generation) {
    {
      std::shared_lock lock(mu_);
      if (!loaded_ || !pinned_generation_.has_value() ||
          *pinned_generation_ == current_generation) {
        return;
      }
    }
    Clear();
  }

  // Before the cache takes a write that has just succeeded: drops it when a
  // rollback made it stale, and pins it while `in_transaction` (the write
  // may still be rolled back).
  void BeforeWrite(uint64_t current_generation, bool in_transaction) {
    DropIfRolledBack(current_generation);
    std::unique_lock lock(mu_);
    if (loaded_ && in_transaction && !pinned_generation_.has_value()) {
      pinned_generation_ = current_generation;
    }
  }

 protected:
  // Marks the cache loaded with what the caller just put in (lock held);
  // `pinned_generation` is given when it was read inside a transaction.
  void MarkLoadedLocked(std::optional<uint64_t> pinned_generation) {
    loaded_ = true;
    pinned_generation_ = pinned_generation;
  }
  // Drops the contents (lock held).
  virtual void ClearLocked() = 0;

  mutable std::shared_mutex mu_;
  bool loaded_ = false;

 private:
  std::optional<uint64_t> pinned_generation_;
};

// Items (with an int64_t `ID`) linked to nodes.
template <typename Item>
class LinkCache final : public LabellingCacheBase {
 public:
  // Replaces whatever was loaded with these links (node id, item).
  // `pinned_generation` is given when they were read inside a transaction.
  void Load(std::vector<std::pair<int64_t, Item>> links,
            std::optional<uint64_t> pinned_generation) {
    std::unordered_map<int64_t, Item> items;
    std::unordered_map<int64_t, Linked> by_node;
    for (auto& [node, item] : links) {
      const int64_t id = item.ID;
      by_node[node].push_back(
          &items.insert_or_assign(id, std::move(item)).first->second);
    }
    for (auto& [node, linked] : by_node) {
      std::sort(linked.begin(), linked.end(), ByID);
      linked.erase(std::unique(linked.begin(), linked.end()), linked.end());
    }
    std::unique_lock lock(mu_);
    items_.swap(items);
    by_node_.swap(by_node);
    MarkLoadedLocked(pinned_generation);
  }

  // Nothing while not loaded; otherwise copies of the node's items by id.
  std::optional<std::vector<Item>> ForNode(int64_t node) const {
    std::shared_lock lock(mu_);
    if (!loaded_) return std::nullopt;
    std::vector<Item> out;
    auto it = by_node_.find(node);
    if (it == by_node_.end()) return out;
    out.reserve(it->second.size());
    for (const Item* item : it->second) out.push_back(*item);
    return out;
  }

  // Nothing while not loaded; otherwise a copy of the node's first item (by
  // id) that `pred` accepts, or nothing when none does.
  template <typename Pred>
  std::optional<std::optional<Item>> FirstForNode(int64_t node,
                                                  Pred pred) const {
    std::shared_lock lock(mu_);
    if (!loaded_) return std::nullopt;
    auto it = by_node_.find(node);
    if (it != by_node_.end()) {
      for (const Item* item : it->second) {
        if (pred(*item)) return std::optional<Item>(*item);
      }
    }
    return std::optional<Item>();
  }

  // Nothing while not loaded; otherwise the ids of the nodes linked to at
  // least one item that `pred` accepts, ascending.
  template <typename Pred>
  std::optional<std::vector<int64_t>> NodesWith(Pred pred) const {
    std::shared_lock lock(mu_);
    if (!loaded_) return std::nullopt;
    std::vector<int64_t> out;
    for (const auto& [node, linked] : by_node_) {
      for (const Item* item : linked) {
        if (pred(*item)) {
          out.push_back(node);
          break;
        }
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // Links the node to `item`, which becomes the cached form of that item.
  void Link(int64_t node, const Item& item) {
    std::unique_lock lock(mu_);
    if (!loaded_) return;
    LinkLocked(by_node_[node], item);
  }

  void Unlink(int64_t node, int64_t item_id) {
    std::unique_lock lock(mu_);
    if (!loaded_) return;
    auto it = by_node_.find(node);
    if (it == by_node_.end()) return;
    std::erase_if(it->second,
                  [item_id](const Item* item) { return item->ID == item_id; });
    if (it->second.empty()) by_node_.erase(it);
  }

  // Drops the links of these nodes (after an unlink of all, or a delete).
  void UnlinkNodes(const std::vector<int64_t>& nodes) {
    std::unique_lock lock(mu_);
    if (!loaded_) return;
    for (int64_t node : nodes) by_node_.erase(node);
  }

  // Makes the node's items that `same` accepts exactly `items`, each the
  // cached form of that item from now on: for a write that has read every
  // item of that key the node holds in the file, so that the cache holds the
  // key as the file does, whatever another connection changed there since
  // the load (tags, of which a node may hold several under one name).
  template <typename Pred>
  void ReplaceMatching(int64_t node, Pred same, std::span<const Item> items) {
    std::unique_lock lock(mu_);
    if (!loaded_) return;
    ReplaceMatchingLocked(node, same, items);
  }

  // As ReplaceMatching, for a write that has read only the node's first
  // item of the key from the file (`first`; none when the file holds none),
  // a key that a node holds once. The item, when the node holds it under
  // that key already, only takes its new form: the node's other items of
  // the key, which only a file that gives a node one key twice has, stay as
  // loaded, since the read does not tell whether the file still holds them.
  template <typename Pred>
  void ReplaceFirstMatching(int64_t node, Pred same,
                            const std::optional<Item>& first) {
    std::unique_lock lock(mu_);
    if (!loaded_) return;
    if (auto it = by_node_.find(node);
        first.has_value() && it != by_node_.end()) {
      const Linked& linked = it->second;
      auto pos = std::lower_bound(linked.begin(), linked.end(), &*first, ByID);
      if (pos != linked.end() && (*pos)->ID == first->ID && same(**pos)) {
        items_.at(first->ID) = *first;
        return;
      }
    }
    ReplaceMatchingLocked(node, same,
                          first.has_value() ? std::span<const Item>(&*first, 1)
                                            : std::span<const Item>());
  }

  // Replaces the cached form of an item that is cached.
  void Replace(const Item& item) {
    std::unique_lock lock(mu_);
    if (!loaded_) return;
    auto it = items_.find(item.ID);
    if (it != items_.end()) it->second = item;
  }

  // Drops an item and all of its links.
  void Erase(int64_t item_id) {
    std::unique_lock lock(mu_);
    if (!loaded_) return;
    auto found = items_.find(item_id);
    if (found == items_.end()) return;
    const Item* erased = &found->second;
    for (auto it = by_node_.begin(); it != by_node_.end();) {
      std::erase(it->second, erased);
      it = it->second.empty() ? by_node_.erase(it) : std::next(it);
    }
    items_.erase(found);
  }

 private:
  // A node's items, ascending by id; each points into items_, which keeps
  // its values in place until they are erased.
  using Linked = std::vector<const Item*>;

  static bool ByID(const Item* a, const Item* b) { return a->ID < b->ID; }

  // ReplaceMatching with the lock held.
  template <typename Pred>
  void ReplaceMatchingLocked(int64_t node, Pred same,
                             std::span<const Item> items) {
    Linked& linked = by_node_[node];
    std::erase_if(linked, [&](const Item* cached) {
      return same(*cached) &&
             std::none_of(items.begin(), items.end(), [cached](const Item& i) {
               return i.ID == cached->ID;
             });
    });
    for (const Item& item : items) LinkLocked(linked, item);
    if (linked.empty()) by_node_.erase(node);
  }

  // Enters `item` as the cached form of that item and links it in `linked`
  // (lock held).
  void LinkLocked(Linked& linked, const Item& item) {
    const Item* cached = &items_.insert_or_assign(item.ID, item).first->second;
    auto pos = std::lower_bound(linked.begin(), linked.end(), cached, ByID);
    if (pos == linked.end() || (*pos)->ID != item.ID) {
      linked.insert(pos, cached);
    }
  }

  void ClearLocked() override {
    by_node_.clear();
    items_.clear();
  }

  std::unordered_map<int64_t, Item> items_;
  std::unordered_map<int64_t, Linked> by_node_;
};

// The box of every node that has one.
class BoxCache final : public LabellingCacheBase {
 public:
  void Load(std::vector<model::RectangularBoundingBox> boxes,
            std::optional<uint64_t> pinned_generation);

  // Nothing while not loaded; otherwise the node's box, or none.
  std::optional<std::optional<model::RectangularBoundingBox>> Find(
      int64_t node) const;
  // Enters or replaces the node's box.
  void Put(const model::RectangularBoundingBox& box);
  void Remove(const std::vector<int64_t>& nodes);

 private:
  void ClearLocked() override { boxes_.clear(); }

  std::unordered_map<int64_t, model::RectangularBoundingBox> boxes_;
};

}  // namespace morvix::storage

#endif  // MORVIX_STORAGE_ANNOTATION_CACHES_H_
