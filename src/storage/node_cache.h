// The labelling cache of content nodes: every node of a document with its
// text, and every child list, held in memory so that node and child reads
// need no statement. It answers as the database does: child lists in the
// order of the children statement (index ascending, no index first, then id)
// and node texts as the concatenation of their stored parts.
//
// It is filled by one ordered read of the nodes with their parts, straight
// into its own compact form (see NodeCache::Builder): the nodes in one
// array, their texts in a few large buffers that the records it hands out
// share instead of copying.
//
// The cache guards itself with a lock of its own; it never calls out while
// holding it (but for the pure test that Sibling is given).
#ifndef MORVIX_STORAGE_NODE_CACHE_H_
#define MORVIX_STORAGE_NODE_CACHE_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/shared_text.h"
#include "model/node_records.h"

namespace morvix::storage {

using model::NodeRecord;

// True when `a` comes before `b` among siblings: no index first, then index
// ascending, then id ascending.
bool SiblingLess(const db::ContentNode& a, const db::ContentNode& b);
inline bool SiblingLess(const NodeRecord& a, const NodeRecord& b) {
  return SiblingLess(a.Row, b.Row);
}

// One node as the cache holds it; its type is a place in the cache's list
// of type names.
struct CachedNode {
  db::ContentNode row;
  SharedText content;
  uint32_t type = 0;
};

// Places in the cache's node array by node id. Ids of one document are
// mostly dense, so most places sit in an array indexed by id (one read, no
// hashing, neighbours by id side by side); ids far beyond the number of
// places, which a crafted file may hold, go to a hash map instead.
class NodePlaces {
 public:
  // Room for `count` places, which also lets the array take ids up to a
  // few times `count` before they are entered.
  void Reserve(size_t count);
  // The place of the node with this id, or null.
  const uint32_t* Find(int64_t id) const {
    if (id >= 0 && static_cast<uint64_t>(id) < dense_.size()) {
      const uint32_t* place = &dense_[static_cast<size_t>(id)];
      return *place == kNone ? nullptr : place;
    }
    if (sparse_.empty()) return nullptr;
    auto it = sparse_.find(id);
    return it == sparse_.end() ? nullptr : &it->second;
  }
  // Enters or replaces the place of `id`.
  void Set(int64_t id, uint32_t place);
  void Erase(int64_t id);

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // Whether the array may grow to hold `id`: up to a few slots per place.
  bool Dense(int64_t id) const;

  std::vector<uint32_t> dense_;  // kNone where no node has the id
  std::unordered_map<int64_t, uint32_t> sparse_;
  size_t size_ = 0;
  size_t reserved_ = 0;
};

// What the cache holds while loaded.
struct NodeCacheState {
  std::vector<CachedNode> nodes;
  NodePlaces place;
  // Child ids per parent id, in sibling order.
  std::unordered_map<int64_t, std::vector<int64_t>> children;
  std::vector<std::string> types;
  std::unordered_map<std::string, uint32_t> type_by_name;
  // Places in `nodes` per type, ascending. A slot's type never changes (a
  // node that changes type moves to a new slot) but to "removed", so each
  // list holds a slot once; slots removed since are skipped when read.
  std::vector<std::vector<uint32_t>> of_type;
};

class NodeCache {
 public:
  // What a load reads into, in the order of the read: nodes grouped by
  // parent, each parent's children in sibling order, a node's parts right
  // after the node.
  class Builder {
   public:
    Builder();
    // A node type; nodes of types never added are left out (as the reads
    // that join the type table leave them out).
    void AddType(int64_t id, std::string name);
    // Takes room for `nodes` nodes at once (a hint; more may come).
    void Reserve(size_t nodes);
    // One row of the read: a node with one of its parts, or with none.
    void Add(db::NodePartRow& row);

   private:
    friend class NodeCache;
    struct PendingPart {
      int64_t id = 0;
      int64_t pos = 0;
      std::string text;
    };
    // Gives the node added last its text.
    void FinishNode();
    // A copy of `text` in the buffers the texts share.
    SharedText Keep(std::string_view text);

    NodeCacheState state_;
    std::unordered_map<int64_t, uint32_t> type_by_id_;
    std::shared_ptr<std::vector<std::unique_ptr<char[]>>> buffers_;
    size_t used_ = 0;  // bytes taken of the last buffer
    size_t room_ = 0;  // and free at its end
    bool started_ = false;
    int64_t current_id_ = 0;
    bool current_kept_ = false;
    // The child list being filled (the rows come grouped by parent).
    int64_t siblings_parent_ = 0;
    std::vector<int64_t>* siblings_ = nullptr;
    // The parts of the node added last (the first part_count_ of them).
    std::vector<PendingPart> parts_;
    size_t part_count_ = 0;
  };

  NodeCache() = default;
  NodeCache(const NodeCache&) = delete;
  NodeCache& operator=(const NodeCache&) = delete;

  bool loaded() const;

  // Replaces whatever was loaded with what `built` holds. `pinned_generation`
  // is given when the nodes were read inside a transaction that may still
  // roll back: the cache then holds only while the connection's rollback
  // generation stays at that value (see DropIfRolledBack).
  void Load(Builder built,
            std::optional<uint64_t> pinned_generation = std::nullopt);
  // Drops everything; the cache is then not loaded.
  void Clear();
  // Drops everything when the cache was loaded inside a transaction and the
  // connection has rolled back since (`current_generation` differs).
  void DropIfRolledBack(uint64_t current_generation);

  // Nothing while not loaded; otherwise the cached node, or none.
  std::optional<std::optional<NodeRecord>> Find(int64_t id) const;
  // Nothing while not loaded; otherwise copies of the nodes whose type name
  // is `type_name`, by id.
  std::optional<std::vector<NodeRecord>> OfType(
      std::string_view type_name) const;
  // Nothing while not loaded; otherwise the children in sibling order
  // (empty for a node without children or without an entry).
  std::optional<std::vector<NodeRecord>> Children(int64_t parent_id) const;
  // Nothing while not loaded; otherwise the nearest sibling after
  // (`forward`) or before the cached node `id`, in its parent's child list,
  // that `accept` takes, or none (also when `id` is not cached or has no
  // parent). `accept` must not take locks.
  std::optional<std::optional<NodeRecord>> Sibling(
      int64_t id, bool forward,
      const std::function<bool(const NodeRecord&)>& accept) const;

  // The writes below do nothing while the cache is not loaded.
  //
  // Enters a new node or replaces the cached one, keeping every child list
  // in sibling order (a changed parent or index moves it).
  void Put(const NodeRecord& node);
  // As Put, but only for a node that is cached already; true when it was.
  bool Replace(const NodeRecord& node);
  // Removes the nodes with these ids, their places in their parents' lists,
  // and their own child lists.
  void Remove(const std::vector<int64_t>& ids);
  // Replaces the cached text of a node.
  void SetContent(int64_t id, SharedText content);

 private:
  NodeRecord RecordLocked(const CachedNode& node) const;
  const CachedNode* FindLocked(int64_t id) const;
  uint32_t TypeLocked(const std::string& name);
  void PutLocked(const NodeRecord& node);
  void InsertChildLocked(int64_t parent_id, const db::ContentNode& row);
  void EraseChildLocked(int64_t parent_id, int64_t id);

  mutable std::shared_mutex mu_;
  // Written under mu_; read without it by loaded().
  std::atomic<bool> loaded_{false};
  std::optional<uint64_t> pinned_generation_;
  NodeCacheState state_;
};

}  // namespace morvix::storage

#endif  // MORVIX_STORAGE_NODE_CACHE_H_
