// The labelling cache of content nodes: every node of a document with its
// text, and every child list, held in memory so that node and child reads
// need no statement. It answers as the database does: child lists in the
// order of the children statement (index ascending, no index first, then id)
// and node texts as the concatenation of their stored parts.
//
// The cache guards itself with a lock of its own; it never calls out while
// holding it.
#ifndef MORVIX_STORAGE_NODE_CACHE_H_
#define MORVIX_STORAGE_NODE_CACHE_H_

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/node_records.h"

namespace morvix::storage {

using model::NodeRecord;

// True when `a` comes before `b` among siblings: no index first, then index
// ascending, then id ascending.
bool SiblingLess(const NodeRecord& a, const NodeRecord& b);

class NodeCache {
 public:
  NodeCache() = default;
  NodeCache(const NodeCache&) = delete;
  NodeCache& operator=(const NodeCache&) = delete;

  bool loaded() const;

  // Replaces whatever was loaded with these nodes. `pinned_generation` is
  // given when the nodes were read inside a transaction that may still roll
  // back: the cache then holds only while the connection's rollback
  // generation stays at that value (see DropIfRolledBack).
  void Load(std::vector<NodeRecord> nodes,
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
  // Nothing while not loaded; otherwise copies of the children in sibling
  // order (empty for a node without children or without an entry).
  std::optional<std::vector<NodeRecord>> Children(int64_t parent_id) const;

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
  void SetContent(int64_t id, std::string content);

 private:
  void PutLocked(const NodeRecord& node);
  void InsertChildLocked(const NodeRecord& node);
  void EraseChildLocked(int64_t parent_id, int64_t id);

  mutable std::shared_mutex mu_;
  bool loaded_ = false;
  std::optional<uint64_t> pinned_generation_;
  std::unordered_map<int64_t, NodeRecord> nodes_;
  // Child ids per parent id, kept in sibling order.
  std::unordered_map<int64_t, std::vector<int64_t>> children_;
};

}  // namespace morvix::storage

#endif  // MORVIX_STORAGE_NODE_CACHE_H_
