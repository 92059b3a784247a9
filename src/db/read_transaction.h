// A read of several statements that sees one state of the database file
// (see db::Connection::BeginRead), ended when it goes out of scope.
#ifndef MORVIX_DB_READ_TRANSACTION_H_
#define MORVIX_DB_READ_TRANSACTION_H_

#include <cstdint>
#include <mutex>
#include <utility>

namespace morvix::db {

class Connection;

// Holds the connection's lock and the read transaction it began; one made
// by default holds nothing (a read that needs no transaction of its own).
class ReadTransaction {
 public:
  ReadTransaction() = default;
  ReadTransaction(ReadTransaction&& other) noexcept
      : conn_(std::exchange(other.conn_, nullptr)),
        lock_(std::move(other.lock_)) {}
  ReadTransaction& operator=(ReadTransaction&& other) noexcept {
    if (this != &other) {
      End();
      conn_ = std::exchange(other.conn_, nullptr);
      lock_ = std::move(other.lock_);
    }
    return *this;
  }
  ~ReadTransaction() { End(); }

  // Whether this object began a read transaction (and ends it): false where
  // the reads see one state without one of their own.
  bool began() const { return conn_ != nullptr; }

 private:
  friend class Connection;
  ReadTransaction(Connection* conn, std::unique_lock<std::recursive_mutex> lock)
      : conn_(conn), lock_(std::move(lock)) {}
  // Ends the transaction, then lets the lock go.
  void End() noexcept;

  Connection* conn_ = nullptr;
  std::unique_lock<std::recursive_mutex> lock_;
};

// The frame of a read operation, made of any number of statements, that
// sees one state of the file: the read frame of the document lock's read
// guards (model/document_lock.h). Made on a thread, it begins nothing. The
// first statement that thread then prepares, on whichever connection,
// begins a read transaction there first (as Connection::BeginRead does:
// none where a transaction is open already or where no other connection
// can change the database), held until the outermost frame of the thread
// goes; statements on other connections run as without a frame. So a read
// that the labelling cache answers, or that runs no statement, costs no
// transaction. A write begun inside a frame that has not begun ends the
// frame's part in it: the write runs as it would without one. Frames nest:
// one made inside another adds nothing.
class ReadFrame {
 public:
  ReadFrame() noexcept { ++Depth(); }
  ReadFrame(ReadFrame&& other) noexcept
      : active_(std::exchange(other.active_, false)) {}
  ReadFrame& operator=(ReadFrame&&) = delete;
  ~ReadFrame() {
    if (!active_) return;
    Thread& t = Of();
    // Only a frame that a statement bound to a connection has anything to
    // end.
    if (--t.depth == 0 && t.conn != nullptr) End();
  }

 private:
  friend class Connection;
  // What the frames of a thread share: how deep they nest, the connection
  // their transaction is on (once a statement chose it) and whether they
  // began it (and hold that connection's lock).
  struct Thread {
    uint32_t depth = 0;
    Connection* conn = nullptr;
    bool began = false;
  };
  // The library is loaded with dlopen by most hosts: its thread-locals keep
  // the default model (see db/write_run.h).
  static Thread& Of() noexcept {
    static thread_local constinit Thread t;
    return t;
  }
  static uint32_t& Depth() noexcept { return Of().depth; }
  // Whether a frame of this thread waits for its first statement.
  static bool Pending() noexcept {
    const Thread& t = Of();
    return t.depth != 0 && t.conn == nullptr;
  }
  // Ends what the outermost frame began.
  static void End() noexcept;

  bool active_ = true;
};

}  // namespace morvix::db

#endif  // MORVIX_DB_READ_TRANSACTION_H_
