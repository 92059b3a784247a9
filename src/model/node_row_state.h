// What a node object knows of its stored row besides the record itself: how
// fresh the record is (RowFreshness, kept in the object) and the row's ids as
// an operation may name them (StoredRow, handed out by
// ContentNode::RowLocked). content_node_row.cc holds the rule that sets them.
#ifndef MORVIX_MODEL_NODE_ROW_STATE_H_
#define MORVIX_MODEL_NODE_ROW_STATE_H_

#include <atomic>
#include <cstdint>
#include <optional>

#include "common/error.h"
#include "model/node_records.h"

namespace morvix::model {

class ContentNode;

// The freshness of a node object's record across rollbacks of the host's
// transaction, in one word: a large selection makes many nodes, and one
// more word each costs it more than its instructions. Changed only under
// the document's lock held exclusively; read under it, and without it by
// ContentNode::CheckPresent (the word is atomic, its accesses relaxed:
// plain loads and stores).
class RowFreshness {
 public:
  RowFreshness() = default;
  // Read at `epoch`.
  explicit RowFreshness(uint64_t epoch) : bits_(Pack(epoch, 0, 0)) {}
  RowFreshness(const RowFreshness& other) : bits_(other.load()) {}
  RowFreshness& operator=(const RowFreshness& other) {
    store(other.load());
    return *this;
  }

  // The lock's epoch when the object last read its row, changed it, or
  // wrote it as a new row (see DocumentLock::Epoch); 54 bits outlast any
  // document (a transaction a nanosecond would take half a year).
  uint64_t epoch() const { return load() & kEpochMask; }
  // The record is as the row was at `epoch`, or was changed then.
  void ReadAt(uint64_t epoch) {
    store((load() & ~kEpochMask) | (epoch & kEpochMask));
  }

  // Fields changed in memory only (the type, the index), written with the
  // object's next write.
  NodeFieldSet unwritten() const {
    return static_cast<NodeFieldSet>((load() >> kUnwrittenShift) & 0x3f);
  }
  void ChangedInMemory(NodeFieldSet fields) {
    SetUnwritten(unwritten() | fields);
  }
  // After a write of the row, which wrote them too; or, where a write
  // failed, what they were before it.
  void SetUnwritten(NodeFieldSet fields) {
    store((load() & ~(uint64_t{0x3f} << kUnwrittenShift)) |
          (uint64_t{fields & 0x3fu} << kUnwrittenShift));
  }
  // Stored as a new row at `epoch`: everything is written.
  void Created(uint64_t epoch) {
    ReadAt(epoch);
    SetUnwritten(0);
  }

  // The row is gone: the transaction that created it was rolled back (or,
  // for a node not stored, its parent's was), or it was no longer there
  // when the object read it again after a rollback. The parent is gone too
  // where `parent_gone`.
  bool gone() const { return (load() & kGone) != 0; }
  bool parent_gone() const { return (load() & kParentGone) != 0; }
  void Gone(bool parent_gone) {
    store((load() & ~kParentGone) | kGone | (parent_gone ? kParentGone : 0));
  }

  // The row was read again without its text, for a write that replaces the
  // text (by that write, or by the look-up of its handle before it: see
  // ContentNode::CheckPresent), and after such a write that failed and could
  // not read the text either. Every read guard reads the text first.
  bool text_unread() const { return (load() & kTextUnread) != 0; }
  // Gone or its text unread: either way a read cannot go on at once.
  bool gone_or_text_unread() const {
    return (load() & (kGone | kTextUnread)) != 0;
  }
  void SetTextUnread(bool unread) {
    store((load() & ~kTextUnread) | (unread ? kTextUnread : 0));
  }

 private:
  static constexpr uint64_t kEpochMask = (uint64_t{1} << 54) - 1;
  static constexpr int kUnwrittenShift = 54;
  static constexpr uint64_t kGone = uint64_t{1} << 60;
  static constexpr uint64_t kParentGone = uint64_t{1} << 61;
  static constexpr uint64_t kTextUnread = uint64_t{1} << 62;
  static constexpr uint64_t Pack(uint64_t epoch, uint64_t unwritten,
                                 uint64_t flags) {
    return (epoch & kEpochMask) | (unwritten << kUnwrittenShift) | flags;
  }

  uint64_t load() const { return bits_.load(std::memory_order_relaxed); }
  void store(uint64_t bits) { bits_.store(bits, std::memory_order_relaxed); }

  std::atomic<uint64_t> bits_{0};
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
  // refuses: ErrNodeGone, or ErrParentNotStored for a node never stored
  // whose parent is gone.
  Result<int64_t> Write() const;
  // The id of the row to place a node under (0: store this node first); a
  // gone node refuses as Write does.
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
