// The reader-writer lock of one document, shared by the document and by every
// node object read through it (nodes keep it after the document is gone).
//
// The thread contract: every public operation on a document or on one of its
// nodes runs under this lock, shared for reads (reads of a node's fields
// included) and exclusive for writes; a read-then-write (the next child index,
// then the insert) is one exclusive section. The lock is not re-entrant: a
// public operation takes it once and calls private helpers that assume it is
// held; it never calls a locking public operation while holding it.
//
// Lock order, everywhere: this lock, then the connection's lock
// (db::Connection::Lock), then the caches' own locks. Nothing that holds a
// later lock ever waits for an earlier one.
#ifndef MORVIX_MODEL_DOCUMENT_LOCK_H_
#define MORVIX_MODEL_DOCUMENT_LOCK_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/read_transaction.h"
#include "db/write_run.h"
#include "model/node_records.h"

namespace morvix::model {

// How an operation holds the lock. Document's WithRepos takes any of these,
// ContentNode's kRead or kWrite (a node's reads of one statement take its
// ReadLockOneStatement).
// - kRead: shared, in a read frame (db::ReadFrame): every statement of the
//   operation reads one state of the file, begun at its first statement.
// - kReadOneStatement: shared, without a frame, for a read that runs one
//   statement at most and so sees one state anyway (a transaction around
//   it would only cost). Name it only where that holds.
// - kExclusiveRead: exclusive, in a read frame: a read that fills what the
//   document keeps in memory (its metadata) and writes nothing.
// - kWrite: exclusive, for a change; a write of several statements, or one
//   that reads stored data and writes from it, makes itself one write
//   transaction of the file (see NodeWriter::HoldingWriteLock, Atomically
//   and InWriteSteps).
struct ReadAccess {};
struct ReadOneStatementAccess {};
struct ExclusiveReadAccess {};
struct WriteAccess {};
inline constexpr ReadAccess kRead{};
inline constexpr ReadOneStatementAccess kReadOneStatement{};
inline constexpr ExclusiveReadAccess kExclusiveRead{};
inline constexpr WriteAccess kWrite{};

class DocumentLock {
 public:
  // `conn` is the document's connection (null for a lock of nodes without a
  // document): what a write section of this lock writes on.
  explicit DocumentLock(const db::Connection* conn = nullptr) : conn_(conn) {}

  using SharedGuard = std::shared_lock<std::shared_mutex>;

  // A hold of the lock, exclusive, for a write section: from here until it
  // is let go, what the section reads of stored data comes from the file,
  // never from a labelling snapshot (see Writing; the builds that check
  // rules mark a db::WriteRun for the whole section). Holds nothing when
  // made empty.
  class WriteGuard {
   public:
    WriteGuard() = default;
    explicit WriteGuard(DocumentLock& lock)
        : lock_(lock.mu_), owner_(&lock), run_(lock.conn_) {
      lock.writing_ = true;
    }
    WriteGuard(WriteGuard&& other) noexcept
        : lock_(std::move(other.lock_)),
          owner_(std::exchange(other.owner_, nullptr)),
          run_(std::move(other.run_)) {}
    WriteGuard& operator=(WriteGuard&&) = delete;
    ~WriteGuard() {
      if (owner_ != nullptr) owner_->writing_ = false;
    }

   private:
    std::unique_lock<std::shared_mutex> lock_;
    DocumentLock* owner_ = nullptr;
    db::WriteRun run_;
  };

  // A hold of the lock, exclusive, in a read frame. The frame ends (its
  // transaction, if it began one, is committed) before the lock is let go.
  class ExclusiveReadGuard {
   public:
    explicit ExclusiveReadGuard(std::shared_mutex& mu) : lock_(mu) {}

   private:
    std::unique_lock<std::shared_mutex> lock_;
    db::ReadFrame frame_;  // declared last: ended first
  };

  SharedGuard ReadOneStatement() { return SharedGuard(mu_); }
  ExclusiveReadGuard ExclusiveRead() { return ExclusiveReadGuard(mu_); }
  WriteGuard Write() { return WriteGuard(*this); }
  // Whether a write section holds the lock (see WriteGuard); asked under
  // the lock.
  bool Writing() const { return writing_; }

  // ReadOneStatement of a lock that may be absent (a node never given a
  // document): an absent lock gives a guard that holds nothing.
  static SharedGuard ReadOneStatement(DocumentLock* lock) {
    return lock ? lock->ReadOneStatement() : SharedGuard();
  }

  // A hold of the lock, shared at first, that can become exclusive and
  // shared again (letting go in between): for a read that must first bring
  // what it reads up to date. Holds nothing for an absent lock.
  class SwitchingGuard {
   public:
    SwitchingGuard() = default;
    explicit SwitchingGuard(DocumentLock* lock) : lock_(lock) {
      if (lock_ != nullptr) lock_->mu_.lock_shared();
    }
    SwitchingGuard(SwitchingGuard&& other) noexcept
        : lock_(std::exchange(other.lock_, nullptr)),
          exclusive_(other.exclusive_) {}
    SwitchingGuard& operator=(SwitchingGuard&&) = delete;
    ~SwitchingGuard() {
      if (lock_ == nullptr) return;
      if (exclusive_) {
        lock_->mu_.unlock();
      } else {
        lock_->mu_.unlock_shared();
      }
    }

    void ToExclusive() {
      DocumentLock* lock = std::exchange(lock_, nullptr);
      lock->mu_.unlock_shared();
      exclusive_ = true;
      lock->mu_.lock();
      lock_ = lock;
    }
    void ToShared() {
      DocumentLock* lock = std::exchange(lock_, nullptr);
      lock->mu_.unlock();
      exclusive_ = false;
      lock->mu_.lock_shared();
      lock_ = lock;
    }

   private:
    DocumentLock* lock_ = nullptr;
    bool exclusive_ = false;
  };
  // A SwitchingGuard that has done its switching, in a read frame begun
  // only then: a frame that began a transaction holds the connection's
  // lock, which must not be held while this lock is waited for. The frame
  // ends first.
  struct FramedSwitchingGuard {
    SwitchingGuard guard;
    db::ReadFrame frame;
  };

  // Whether the document of this lock is closed (or gone: a document
  // closes itself when its last reference goes). Set once, by the close;
  // nodes ask it on every operation without touching the document.
  bool DocumentClosed() const {
    return document_closed_.load(std::memory_order_acquire);
  }
  void MarkDocumentClosed() {
    document_closed_.store(true, std::memory_order_release);
  }

  // --- The host's transactions, as node objects need them ---
  //
  // A node object keeps what it read of its stored row. A rollback of the
  // host's transaction makes that stale: a node object that read or wrote
  // its row before the rollback reads it again at its next operation, and
  // one whose row the transaction created no longer exists (the next node
  // stored may take its id). The changes below run under this lock held
  // exclusively; node objects ask under it, shared or exclusive.

  // Moves on when the host's transaction begins and when it is rolled back;
  // a node object keeps the one at which it read or wrote its row (see
  // content_node_row.cc, where nodes apply it).
  //
  // Not db::Connection::RollbackGeneration, for two reasons. That counter
  // moves on only at rollbacks, so it cannot name the transaction in which
  // a node was read or created, which is what tells a node whose row the
  // rollback took away (CreatedAndRolledBack) from one whose row it only
  // changed. It also moves on when the library undoes a write of its own
  // that failed (a savepoint rolled back), which leaves every node object
  // right already: nodes would read their rows again for nothing.
  uint64_t Epoch() const { return epoch_.load(std::memory_order_acquire); }
  // Whether a rollback came after `epoch`.
  bool RolledBackSince(uint64_t epoch) const {
    return epoch < rolled_back_at_.load(std::memory_order_acquire);
  }
  // Whether the node `id`, read or written at `epoch`, was created by the
  // transaction open then, which was rolled back.
  bool CreatedAndRolledBack(uint64_t epoch, int64_t id) const;
  // Whether a transaction open at `epoch` or later, and rolled back since,
  // wrote the row of node `id` (changed, deleted, or replaced its parts):
  // what a node object read of it before may be stale, where a node whose
  // row no rolled-back transaction wrote holds what the database holds.
  bool WrittenAndRolledBack(uint64_t epoch, int64_t id) const;

  // Makes room to remember a node about to be stored, so that remembering
  // it once stored, and at a rollback, needs no memory (it may throw,
  // before anything is written).
  void ExpectNodeCreated();
  // A node stored; remembered while the host's transaction is open.
  void NodeCreated(int64_t id) noexcept;
  // Node rows written (changed, deleted, or their parts replaced);
  // remembered while the host's transaction is open. Where memory runs out
  // every row counts as written.
  void NodesWritten(std::span<const int64_t> ids) noexcept;
  void TransactionBegun() noexcept;
  void TransactionCommitted() noexcept;
  void TransactionRolledBack() noexcept;

  // --- What a node row held before the host's transaction changed it ---
  //
  // A rollback brings a row back, but a node object holds what it wrote or
  // read in the transaction until it reads the row again; where the row is
  // deleted before that, the object answers what the row held before the
  // transaction changed it, never a value the rollback took away. So before
  // a node object changes its stored row's fields inside the host's
  // transaction (a setter, a move, a type), the lock keeps the object's
  // record as it is, the first time for each row in each transaction. A
  // rollback keeps them, one for each row (the latest).

  // Keeps `record` (row `record.Row.ID` as a node object holds it; its text
  // unread where `!text_known`, which then takes the text kept before)
  // while the host's transaction is open. May throw (no memory), before
  // anything is changed.
  void KeepBeforeChange(const NodeRecord& record, bool text_known);
  // What the row `id` held before a rolled-back transaction open at `epoch`
  // or later changed it through a node object; null when none did.
  const NodeRecord* HeldBefore(uint64_t epoch, int64_t id) const;

  // The entries of the rollback history (for tests of its bound).
  size_t RolledBackEntries() const {
    return written_rows_.size() + created_rows_.size() + created_again_.size() +
           held_.size();
  }

 private:
  // Ids first to last, both included.
  using IdRange = std::pair<int64_t, int64_t>;
  // Rows, and the latest epoch of a rolled-back transaction that wrote them.
  struct WrittenRows {
    int64_t first;
    int64_t last;
    uint64_t epoch;
  };
  // Rows, and the first and the latest epoch of a rolled-back transaction
  // that created them.
  struct CreatedRows {
    int64_t first;
    int64_t last;
    uint64_t first_epoch;
    uint64_t last_epoch;
  };
  // Rows a rolled-back transaction created after writing rows of their ids
  // or above (see created_again_).
  struct CreatedAgain {
    uint64_t epoch;
    int64_t first;
    int64_t last;
  };

  // Drops what the open transaction kept of the rows it changed (it
  // committed, or another begins).
  void ForgetChanging() noexcept;
  void FoldCreated(uint64_t epoch) noexcept;
  void FoldWritten(uint64_t epoch) noexcept;
  void AddCreatedAgain(int64_t id);
  void SortCreatedAgain(uint64_t epoch) noexcept;

  std::shared_mutex mu_;
  const db::Connection* const conn_;
  // A write section holds mu_ (see WriteGuard).
  bool writing_ = false;
  std::atomic<bool> document_closed_{false};
  std::atomic<uint64_t> epoch_{0};
  std::atomic<uint64_t> rolled_back_at_{0};
  bool in_transaction_ = false;
  // The ids of the nodes the open transaction created, in the order made,
  // and of the rows it wrote, with the largest of those.
  std::vector<IdRange> created_;
  std::vector<IdRange> written_;
  bool wrote_every_row_ = false;
  bool wrote_rows_ = false;
  int64_t written_max_ = 0;

  // What rolled-back transactions did, by row. Bound: each list holds
  // sorted ranges of ids that do not overlap, so it never has more entries
  // than there are rows those transactions wrote or created, however many
  // rollbacks came (created_again_ aside, below); each rollback folds its
  // rows in, and the scratch list beside it (the fold's output) has room
  // for at most twice as many.
  //
  // The latest epoch at which a rolled-back transaction wrote a row
  // answers WrittenAndRolledBack exactly: one at `epoch` or later wrote it
  // if and only if the latest did. A transaction that counted every row as
  // written sets every_row_written_at_ instead.
  std::vector<WrittenRows> written_rows_;
  std::vector<WrittenRows> written_scratch_;
  uint64_t every_row_written_at_ = 0;
  // For created rows the first and the latest such epoch are enough. Node
  // ids come from AUTOINCREMENT: an id that a committed row ever held is
  // never given again, while the ids a rolled-back transaction took are
  // given again by the next insert. So every rolled-back creation of an id
  // comes before any node that keeps it, and a handle naming the id with an
  // epoch from the first of those creations to the latest is a handle of a
  // node they made (a handle of a node that keeps the id has a later
  // epoch; at the epochs in between no node had the id).
  std::vector<CreatedRows> created_rows_;
  std::vector<CreatedRows> created_scratch_;
  // How many ranges of the open transaction the fold into created_rows_,
  // as it stands, has room for (see ExpectNodeCreated).
  size_t created_room_ = 0;
  // A table that gives an id again (one made without AUTOINCREMENT) lets a
  // transaction delete a node and give its id to a new one; the rollback
  // brings the deleted node back, and its handles of any epoch must not
  // count as gone. The node writer reports the delete first, so a creation
  // of an id no larger than one the transaction wrote is kept here, by
  // epoch, and answers for that epoch only: one entry per such creation,
  // which no AUTOINCREMENT table ever makes.
  std::vector<CreatedAgain> created_again_;

  // For a row: what it held before a rolled-back transaction changed it
  // (and that transaction's epoch; none yet while no rolled-back one did),
  // and what it held before the open transaction changed it, which its
  // rollback makes the first (KeepBeforeChange).
  struct HeldRow {
    uint64_t epoch = 0;
    std::optional<NodeRecord> before;
    std::optional<NodeRecord> changing;
  };
  // Bound: one entry per row, kept only for a row that a rolled-back
  // transaction changed through a node object (one the open transaction
  // changes has its entry until it ends), each the row's fields once: never
  // more entries than rows the document has held, however many
  // transactions came. An entry outlives its row, whose stale handles it
  // answers (a later row given its id has handles of later epochs, which
  // it does not answer).
  std::unordered_map<int64_t, HeldRow> held_;
  // The entries of the rows the open transaction changed (their
  // `changing`), which stay where they are until it ends; a rollback goes
  // through them without memory.
  std::vector<std::pair<int64_t, HeldRow*>> changing_;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_DOCUMENT_LOCK_H_
