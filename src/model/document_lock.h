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
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace morvix::model {

// How an operation holds the lock: shared to read, exclusive to write. The
// WithRepos helpers of Document and ContentNode take one of these.
struct ReadAccess {};
struct WriteAccess {};
inline constexpr ReadAccess kRead{};
inline constexpr WriteAccess kWrite{};

class DocumentLock {
 public:
  using ReadGuard = std::shared_lock<std::shared_mutex>;
  using WriteGuard = std::unique_lock<std::shared_mutex>;

  ReadGuard Read() { return ReadGuard(mu_); }
  WriteGuard Write() { return WriteGuard(mu_); }

  // Guards of a lock that may be absent (a node never given a document):
  // an absent lock gives a guard that holds nothing.
  static ReadGuard Read(const std::shared_ptr<DocumentLock>& lock) {
    return lock ? lock->Read() : ReadGuard();
  }
  static WriteGuard Write(const std::shared_ptr<DocumentLock>& lock) {
    return lock ? lock->Write() : WriteGuard();
  }

  // The guard of `access`; the static ones of a lock that may be absent.
  ReadGuard Hold(ReadAccess) { return Read(); }
  WriteGuard Hold(WriteAccess) { return Write(); }
  static ReadGuard Hold(const std::shared_ptr<DocumentLock>& lock, ReadAccess) {
    return Read(lock);
  }
  static WriteGuard Hold(const std::shared_ptr<DocumentLock>& lock,
                         WriteAccess) {
    return Write(lock);
  }

  // Whether the document of this lock is closed (or gone: a document
  // closes itself when its last reference goes). Set once, by the close;
  // nodes ask it on every operation without touching the document.
  bool DocumentClosed() const {
    return document_closed_.load(std::memory_order_acquire);
  }
  void MarkDocumentClosed() {
    document_closed_.store(true, std::memory_order_release);
  }

 private:
  std::shared_mutex mu_;
  std::atomic<bool> document_closed_{false};
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_DOCUMENT_LOCK_H_
