// The labelling cache of content nodes: every node of a document with its
// text, and every child list, held in memory so that node and child reads
// need no statement. It answers as the database does: child lists in the
// order of the children statement (index ascending, no index first, then id)
// and node texts as the concatenation of their stored parts.
//
// It is filled by one ordered read of the nodes with their parts, straight
// into its own compact form (see NodeCache::Builder): the nodes in one
// array, found by id through another, the child lists back to back, their
// texts in a few large buffers that the records it hands out share instead
// of copying.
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
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/shared_text.h"
#include "model/node_records.h"
#include "model/node_repositories.h"

namespace morvix::storage {

using model::NodeRecord;

// True when `a` comes before `b` among siblings: no index first, then index
// ascending, then id ascending.
bool SiblingLess(const db::ContentNode& a, const db::ContentNode& b);
inline bool SiblingLess(const NodeRecord& a, const NodeRecord& b) {
  return SiblingLess(a.Row, b.Row);
}

// One node as the cache holds it, compactly (the cache holds every node of
// a document): the fields of its row, with a flag for each optional one
// that is set; its type as a place in the cache's list of type names; its
// text as a piece of the cache's text buffers, or (flagged kOwnText, for a
// text written after the load) a text that the cache keeps by node id.
struct CachedNode {
  enum Flag : uint8_t {
    kParent = 1,
    kIdx = 2,
    kConfidence = 4,
    kVirtual = 8,
    kOwnText = 16,
  };
  int64_t id = 0;
  int64_t parent_id = 0;
  int64_t type_id = 0;
  int64_t idx = 0;
  double confidence = 0;
  int64_t virtual_value = 0;
  const char* text = nullptr;
  uint32_t text_size = 0;
  uint32_t type = 0;
  uint8_t flags = 0;

  bool Has(Flag flag) const { return (flags & flag) != 0; }
  std::optional<int64_t> Parent() const {
    return Has(kParent) ? std::optional<int64_t>(parent_id) : std::nullopt;
  }
  std::optional<int64_t> Idx() const {
    return Has(kIdx) ? std::optional<int64_t>(idx) : std::nullopt;
  }
  std::string_view Text() const { return {text, text_size}; }
  db::ContentNode Row() const;
  // The row's fields (the text and type are set apart).
  void SetRow(const db::ContentNode& row);
};

// Numbers (places in an array) by node id. Ids of one document are mostly
// dense, so most numbers sit in an array indexed by id (one read, no
// hashing, neighbours by id side by side); ids far beyond the ids expected,
// which a crafted file may hold, go to a hash map instead.
class IdIndex {
 public:
  // Room for `count` numbers, which also lets the array take ids up to a
  // few times `count` (the ids of `count` nodes) before they are entered.
  void Reserve(size_t count);
  // The number of ids entered.
  size_t size() const { return size_; }
  // The number of `id`, or null.
  const uint32_t* Find(int64_t id) const {
    if (id >= 0 && static_cast<uint64_t>(id) < dense_.size()) {
      const uint32_t* number = &dense_[static_cast<size_t>(id)];
      return *number == kNone ? nullptr : number;
    }
    if (sparse_.empty()) return nullptr;
    auto it = sparse_.find(id);
    return it == sparse_.end() ? nullptr : &it->second;
  }
  // Enters or replaces the number of `id`.
  void Set(int64_t id, uint32_t number);
  void Erase(int64_t id);

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // Whether the array may grow to hold `id`: up to a few slots per number
  // entered or reserved.
  bool Dense(int64_t id) const;

  std::vector<uint32_t> dense_;  // kNone where no number is entered
  std::unordered_map<int64_t, uint32_t> sparse_;
  size_t size_ = 0;
  size_t reserved_ = 0;
};

// Child ids per parent id, each list in sibling order. The lists a load
// reads come grouped by parent, and are kept back to back in one array; a
// list that changes afterwards gets a vector of its own.
class ChildLists {
 public:
  // Room for the lists of `nodes` nodes.
  void Reserve(size_t nodes);
  // The list of `parent` (empty when it has none).
  std::span<const int64_t> Find(int64_t parent) const;
  // Adds `child` at the end of the list of `parent`.
  void Append(int64_t parent, int64_t child);
  // The list of `parent` to change, made empty when it has none; valid
  // until the next call.
  std::vector<int64_t>& Get(int64_t parent);
  void Erase(int64_t parent);
  // Calls `fn` with every list, as a span it may reorder.
  template <typename Fn>
  void ForEach(Fn fn) {
    for (List& list : lists_) fn(Span(list));
  }

 private:
  struct List {
    // Packed: `size` ids from `begin` of packed_; else `own`.
    bool packed = false;
    uint32_t begin = 0;
    uint32_t size = 0;
    std::vector<int64_t> own;
  };
  std::span<int64_t> Span(List& list);
  // The place in lists_ for a new list of `parent`.
  uint32_t NewList(int64_t parent);

  IdIndex index_;  // parent id to place in lists_
  std::vector<List> lists_;
  std::vector<uint32_t> unused_;  // places of erased lists
  std::vector<int64_t> packed_;
  uint32_t last_packed_ = UINT32_MAX;  // the list at the end of packed_
};

// The texts of the nodes a load reads, copied back to back into large
// buffers that the records handed out share.
class TextStore {
 public:
  // A copy of `text` in the buffers.
  std::string_view Keep(std::string_view text);
  SharedText Share(std::string_view kept) const {
    return SharedText(buffers_, kept);
  }

 private:
  // Made by the first text kept.
  std::shared_ptr<std::vector<std::unique_ptr<char[]>>> buffers_;
  size_t used_ = 0;  // bytes taken of the last buffer
  size_t room_ = 0;  // and free at its end
};

// What the cache holds while loaded.
struct NodeCacheState {
  std::vector<CachedNode> nodes;
  // Place in `nodes` by node id.
  IdIndex place;
  ChildLists children;
  TextStore texts;
  // The texts of nodes flagged kOwnText (written after the load), by id.
  std::unordered_map<int64_t, SharedText> own_texts;
  std::vector<std::string> types;
  std::unordered_map<std::string, uint32_t> type_by_name;
  // Places in `nodes` per type, ascending. A slot's type never changes (a
  // node that changes type moves to a new slot) but to "removed", so each
  // list holds a slot once; slots removed since are skipped when read.
  std::vector<std::vector<uint32_t>> of_type;
};

// As a CachedNodeView it reads its nodes without taking its lock (see
// model::CachedNodeView for when that is safe); a place is a node's slot.
class NodeCache final : public model::CachedNodeView {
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

    NodeCacheState state_;
    std::unordered_map<int64_t, uint32_t> type_by_id_;
    bool started_ = false;
    int64_t current_id_ = 0;
    bool current_kept_ = false;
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
  // Drops everything when the cache was loaded or written inside a
  // transaction and the connection has rolled back since
  // (`current_generation` differs).
  void DropIfRolledBack(uint64_t current_generation);
  // Before the cache takes a write that has just succeeded: drops it when a
  // rollback made it stale, and pins it while `in_transaction` (the write
  // may still be rolled back).
  void BeforeWrite(uint64_t current_generation, bool in_transaction);
  // Once no transaction is open any more: drops the cache when a rollback
  // made it stale, else keeps it without a pin, everything in it committed.
  void AfterCommit(uint64_t current_generation);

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

  // CachedNodeView, read without the lock.
  size_t NodeCount() const override;
  uint32_t PlaceOf(int64_t id) const override;
  int64_t IDAt(uint32_t place) const override;
  std::optional<int64_t> ParentAt(uint32_t place) const override;
  std::optional<int64_t> IndexAt(uint32_t place) const override;
  bool VirtualAt(uint32_t place) const override;
  std::string_view TypeAt(uint32_t place) const override;
  std::string_view TextAt(uint32_t place) const override;
  NodeRecord RecordAt(uint32_t place) const override;
  void Prefetch(uint32_t place) const override {
    __builtin_prefetch(&state_.nodes[place]);
  }
  std::span<const int64_t> ChildIDs(int64_t id) const override;
  LargeVector<uint32_t> PlacesOfType(std::string_view type_name,
                                     LargeVector<int64_t>& ids) const override;
  const Numbering* NumberingFor(size_t count) const override;

  // The writes below do nothing while the cache is not loaded.
  //
  // Enters a new node or replaces the cached one, keeping every child list
  // in sibling order (a changed parent or index moves it).
  void Put(const NodeRecord& node);
  // As Put, but only for a node that is cached already; true when it was.
  bool Replace(const NodeRecord& node);
  // As Replace, but the cached node takes only the fields `fields` of
  // `node` (kNodeType its type name and id, kNodeContent its text) and
  // keeps its own others.
  bool ReplaceFields(const NodeRecord& node, model::NodeFieldSet fields);
  // Removes the nodes with these ids, their places in their parents' lists,
  // and their own child lists.
  void Remove(const std::vector<int64_t>& ids);
  // Replaces the cached text of a node.
  void SetContent(int64_t id, SharedText content);

 private:
  NodeRecord RecordLocked(const CachedNode& node) const;
  const CachedNode* FindLocked(int64_t id) const;
  uint32_t TypeLocked(const std::string& name);
  // Put with the lock held; the text of a node that stays in its slot is
  // left as it is unless `with_text`.
  void PutLocked(const NodeRecord& node, bool with_text = true);
  // Gives `node` the text `content`, kept as a text of its own.
  void SetTextLocked(CachedNode& node, const SharedText& content);
  // Marks the slot unused and lets go of its text.
  void RemoveSlotLocked(CachedNode& node);
  void InsertChildLocked(int64_t parent_id, const CachedNode& node);
  void EraseChildLocked(int64_t parent_id, int64_t id);
  // Drops the numbering (a write that moves, adds or removes a node).
  void DropNumberingLocked();
  void NumberLocked() const;

  mutable std::shared_mutex mu_;
  // Written under mu_; read without it by loaded().
  std::atomic<bool> loaded_{false};
  std::optional<uint64_t> pinned_generation_;
  NodeCacheState state_;
  // The numbering of state_ (see model::CachedNodeView::Numbering), worked
  // out under mu_ when first asked for; numbered_ is set once it is and
  // cleared under mu_ by the writes that drop it.
  mutable Numbering numbering_;
  mutable std::atomic<bool> numbered_{false};
  // Asks for the numbering since it was last dropped.
  mutable std::atomic<uint32_t> numbering_asks_{0};
};

}  // namespace morvix::storage

#endif  // MORVIX_STORAGE_NODE_CACHE_H_
