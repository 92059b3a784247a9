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
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "common/rule_check.h"
#include "db/read_transaction.h"
#include "db/write_run.h"
#include "model/transaction_mark.h"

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
      lock.MarkExclusive(true);
    }
    WriteGuard(WriteGuard&& other) noexcept
        : lock_(std::move(other.lock_)),
          owner_(std::exchange(other.owner_, nullptr)),
          run_(std::move(other.run_)) {}
    WriteGuard& operator=(WriteGuard&&) = delete;
    ~WriteGuard() {
      if (owner_ == nullptr) return;
      owner_->writing_ = false;
      owner_->MarkExclusive(false);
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
    explicit ExclusiveReadGuard(DocumentLock& lock)
        : lock_(lock.mu_), owner_(&lock) {
      lock.MarkExclusive(true);
    }
    ExclusiveReadGuard(const ExclusiveReadGuard&) = delete;
    ExclusiveReadGuard& operator=(const ExclusiveReadGuard&) = delete;
    ~ExclusiveReadGuard() { owner_->MarkExclusive(false); }

   private:
    std::unique_lock<std::shared_mutex> lock_;
    DocumentLock* owner_;
    db::ReadFrame frame_;  // declared last: ended first
  };

  SharedGuard ReadOneStatement() { return SharedGuard(mu_); }
  ExclusiveReadGuard ExclusiveRead() { return ExclusiveReadGuard(*this); }
  WriteGuard Write() { return WriteGuard(*this); }
  // Whether a write section holds the lock (see WriteGuard); asked under
  // the lock.
  bool Writing() const { return writing_; }
  // Whether the lock is held exclusively, which asked under it says whether
  // the asking thread holds it so: known only where rules are checked
  // (common/rule_check.h), for the checks that rely on it; false elsewhere.
  bool HeldExclusively() const { return exclusive_; }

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
        lock_->MarkExclusive(false);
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
      lock->MarkExclusive(true);
      lock_ = lock;
    }
    // Lets the lock go for a moment: anything may happen in between.
    void ToShared() {
      DocumentLock* lock = std::exchange(lock_, nullptr);
      lock->MarkExclusive(false);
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
  // host's transaction makes that stale where the object read or changed
  // its row inside the transaction, and a node whose row the transaction
  // created no longer exists (the next node stored may take its id). The
  // lock keeps nothing per row for this: one epoch, the epoch of the last
  // rollback that undid a write, and for the open transaction the smallest
  // id it created and the mark its created nodes share. The changes below
  // run under this lock held exclusively; node objects ask under it, shared
  // or exclusive (content_node_row.cc applies the rule).

  // Moves on when the host's transaction begins and when it ends: odd
  // while one is open, so that the epoch a node object keeps tells whether
  // it read or changed its row inside a transaction.
  //
  // Not db::Connection::RollbackGeneration: that counter moves on only at
  // rollbacks, and also when the library undoes a write of its own that
  // failed (a savepoint rolled back), which leaves every node object right
  // already.
  uint64_t Epoch() const { return epoch_.load(std::memory_order_acquire); }
  // Whether a node object that read or changed its row at `epoch` must read
  // it again: it did so inside a transaction, and a rollback that undid a
  // write came since (that transaction's, or a later one's: which of them
  // was rolled back is not kept).
  bool RolledBackSince(uint64_t epoch) const {
    return (epoch & 1) != 0 &&
           epoch < rolled_back_at_.load(std::memory_order_acquire);
  }

  // The open transaction's mark for a node object whose row is `id` (or,
  // for a node not stored, whose parent's row is), when the open
  // transaction created that row; else an empty one. Asked under the lock
  // (held either way) as the object reads or stores its row.
  TransactionMarkRef MarkOfCreated(int64_t id) const {
    if (id < created_from_.load(std::memory_order_acquire)) return {};
    return MarkOfCreatedSlow();
  }

  // Makes the open transaction's mark before a node is stored, so that
  // learning of the node once stored needs no memory (it may throw, before
  // anything is written).
  void ExpectNodeCreated();
  // A node stored; remembered while the host's transaction is open.
  void NodeCreated(int64_t id) noexcept;
  void TransactionBegun() noexcept;
  void TransactionCommitted() noexcept;
  // The host's transaction is over without a commit; `wrote` whether
  // anything was written in it (a rollback that undid nothing leaves every
  // node object as it is).
  void TransactionRolledBack(bool wrote) noexcept;

 private:
  TransactionMarkRef MarkOfCreatedSlow() const;
  // Ends the open transaction's part: its mark learns the outcome.
  void EndTransaction(bool rolled_back) noexcept;

  void MarkExclusive(bool held) {
    if constexpr (kCheckRules) exclusive_ = held;
  }

  std::shared_mutex mu_;
  const db::Connection* const conn_;
  // A write section holds mu_ (see WriteGuard).
  bool writing_ = false;
  // mu_ is held exclusively (see HeldExclusively).
  bool exclusive_ = false;
  std::atomic<bool> document_closed_{false};
  std::atomic<uint64_t> epoch_{0};
  std::atomic<uint64_t> rolled_back_at_{0};
  bool in_transaction_ = false;
  // Bound: what follows is the open transaction's alone, two words, and
  // goes when it ends; nothing of a transaction stays here once it is over
  // (its mark lives on in the node objects of the rows it created, see
  // model/transaction_mark.h).
  //
  // The smallest id the open transaction created (the largest id when it
  // created none, or none is open). A row whose id is at least that, read
  // while the transaction is open, is one it created: before its first
  // node no row had such an id (ids come from the largest one given, or
  // above), and rows deleted since stay deleted while it is open.
  std::atomic<int64_t> created_from_{std::numeric_limits<int64_t>::max()};
  // The open transaction's mark, once it stores a node.
  TransactionMarkRef open_mark_;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_DOCUMENT_LOCK_H_
