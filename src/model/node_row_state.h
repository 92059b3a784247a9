// What a node object knows of its stored row besides the record itself: how
// fresh the record is (RowFreshness, kept in the object) and the row's ids as
// an operation may name them (StoredRow, handed out by
// ContentNode::RowLocked). content_node_row.cc holds the rule that sets them.
#ifndef MORVIX_MODEL_NODE_ROW_STATE_H_
#define MORVIX_MODEL_NODE_ROW_STATE_H_

#include <cstdint>
#include <optional>

#include "common/error.h"
#include "model/node_records.h"

namespace morvix::model {

class ContentNode;

// The freshness of a node object's record across rollbacks of the host's
// transaction, in one word: a large selection makes many nodes, and one
// more word each costs it more than its instructions. Read and changed only
// under the document's lock held exclusively (reads of it also shared).
class RowFreshness {
 public:
  RowFreshness() = default;
  // Read at `epoch`.
  explicit RowFreshness(uint64_t epoch) : epoch_(epoch) {}

  // The lock's epoch when the object last read its row, or wrote it as a
  // new row (see DocumentLock::Epoch); 54 bits outlast any document (a
  // transaction a nanosecond would take half a year).
  uint64_t epoch() const { return epoch_; }
  // The record is as the row was at `epoch`.
  void ReadAt(uint64_t epoch) { epoch_ = epoch; }

  // Fields changed in memory only (the type, the index), written with the
  // object's next write.
  NodeFieldSet unwritten() const {
    return static_cast<NodeFieldSet>(unwritten_);
  }
  void ChangedInMemory(NodeFieldSet fields) { unwritten_ |= fields; }
  // After a write of the row, which wrote them too; or, where a write
  // failed, what they were before it.
  void SetUnwritten(NodeFieldSet fields) { unwritten_ = fields; }
  // Stored as a new row at `epoch`: everything is written.
  void Created(uint64_t epoch) {
    epoch_ = epoch;
    unwritten_ = 0;
  }

  // The row was created by a transaction that was rolled back (or, for a
  // node not stored, its parent's was), and so was the parent's where
  // `parent_gone` (the node's parent no longer exists either).
  bool gone() const { return gone_ != 0; }
  bool parent_gone() const { return parent_gone_ != 0; }
  void Gone(bool parent_gone) {
    gone_ = 1;
    parent_gone_ = parent_gone ? 1 : 0;
  }

  // The row was read again without its text, which the record then holds as
  // it was before the rollback: set only while a write that replaces the
  // text runs, and after one that failed and could not read the text
  // either. Every read guard reads the text first.
  bool text_unread() const { return text_unread_ != 0; }
  void SetTextUnread(bool unread) { text_unread_ = unread ? 1 : 0; }

 private:
  uint64_t epoch_ : 54 = 0;
  uint64_t unwritten_ : 6 = 0;
  uint64_t gone_ : 1 = 0;
  uint64_t parent_gone_ : 1 = 0;
  uint64_t text_unread_ : 1 = 0;
};
static_assert(sizeof(RowFreshness) == sizeof(uint64_t));

// A node's row as an operation may name it, taken under the lock
// (ContentNode::RowLocked): the only way to a node's ids.
class StoredRow {
 public:
  // The id to read the database by: 0 while the node is not stored, or
  // nothing for a gone node (the caller answers as for a deleted node).
  std::optional<int64_t> Read() const {
    if (gone_) return std::nullopt;
    return id_;
  }
  // The id of the node's parent to read by: nothing for a root or a parent
  // that is gone.
  std::optional<int64_t> Parent() const {
    if (parent_gone_) return std::nullopt;
    return parent_;
  }
  // The id to write the node's own row by (0 while not stored); a gone node
  // refuses: db::ErrNoRows, or ErrParentNotStored for a node never stored
  // whose parent is gone.
  Result<int64_t> Write() const;
  // The id of the row to place a node under (0: store this node first); a
  // gone node refuses with ErrParentNotStored.
  Result<int64_t> Hold() const;
  // Whether the node was stored (gone or not): a node never stored is
  // stored, or kept in memory, by the write that needs its row.
  bool Stored() const { return id_ != 0; }

 private:
  friend class ContentNode;
  int64_t id_ = 0;
  std::optional<int64_t> parent_;
  bool gone_ = false;
  bool parent_gone_ = false;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_NODE_ROW_STATE_H_
