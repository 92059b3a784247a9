// A read of several statements that sees one state of the database file
// (see db::Connection::BeginRead), ended when it goes out of scope.
#ifndef MORVIX_DB_READ_TRANSACTION_H_
#define MORVIX_DB_READ_TRANSACTION_H_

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

}  // namespace morvix::db

#endif  // MORVIX_DB_READ_TRANSACTION_H_
