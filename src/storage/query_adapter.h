// The one query object that every repository of a document runs its
// statements through: every named statement of the document database over
// the document's connection, plus the means to make a repository operation of
// several statements all-or-nothing.
#ifndef MORVIX_STORAGE_QUERY_ADAPTER_H_
#define MORVIX_STORAGE_QUERY_ADAPTER_H_

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "common/rule_check.h"
#include "db/connection.h"
#include "db/queries/queries.h"
#include "storage/cache_read.h"

namespace morvix::storage {

class NativeAdapter : public db::Queries {
 public:
  explicit NativeAdapter(std::shared_ptr<db::Connection> conn)
      : db::Queries(std::move(conn)) {}

  // Runs fn() -> Status/Result as one write (see
  // db::Connection::InWriteTransaction): everything it wrote is kept when it
  // succeeds and undone when it fails, and no other connection writes to the
  // file between what it reads and what it writes. Nests inside an outer
  // transaction.
  template <typename Fn>
  auto Atomically(Fn&& fn) -> decltype(fn()) {
    return connection()->InWriteTransaction(std::forward<Fn>(fn));
  }

  // Runs fn() -> Status/Result as a store in steps that writes from what it
  // reads (see db::Connection::InWriteSteps): no other connection writes to
  // the file in between, and a failing step keeps what came before it.
  template <typename Fn>
  auto InWriteSteps(Fn&& fn) -> decltype(fn()) {
    return connection()->InWriteSteps(std::forward<Fn>(fn));
  }

  // Makes the statements that follow, until the returned object goes, one
  // read of one state of the file (see db::Connection::BeginRead).
  Result<db::ReadTransaction> BeginRead() { return connection()->BeginRead(); }

  // Holds off every other statement on the connection for as long as the
  // lock is held (it may be taken again by the same thread). Repositories
  // with an in-memory cache hold it across a write and the cache update that
  // follows it, so the cache changes in the order the database does.
  std::unique_lock<std::recursive_mutex> Lock() { return connection()->Lock(); }

  // Whether a transaction begun by someone else is open on the connection,
  // so that what is written now may still be rolled back. Only while holding
  // Lock().
  bool InOuterTransaction() const { return connection()->InTransaction(); }

  // Changes whenever a transaction or savepoint on the connection is rolled
  // back.
  uint64_t RollbackGeneration() const {
    return connection()->RollbackGeneration();
  }

  // See db::Connection::ContentVersion.
  std::optional<uint64_t> ContentVersion() const {
    return connection()->ContentVersion();
  }

  // Whether no other connection can write the file (see
  // db::Connection::NoOtherWriter): a labelling cache then holds what the
  // file holds, and a write in steps needs no transaction of its own.
  bool NoOtherWriter() const { return connection()->NoOtherWriter(); }

  // The answer of a labelling cache to a read, or nothing where the cache
  // may not give it: the one place that decides whether a cache answers.
  // `answer` asks the cache (nothing while it is not loaded). A read of the
  // snapshot asked inside a write of the library's own stops the builds
  // that check rules (common/rule_check.h), whether or not a cache is
  // loaded: loaded, the same call would build the write on the snapshot.
  template <typename Answer>
  auto FromCache(CacheRead read, Answer&& answer) const -> decltype(answer()) {
    if (read == CacheRead::kFile && !NoOtherWriter()) {
      return std::nullopt;
    }
    if constexpr (kCheckRules) {
      if (read == CacheRead::kSnapshot) CheckSnapshotRead();
    }
    return answer();
  }

  // The id of the node type named `name`, creating the type when asked;
  // remembered per document, since every node written names its type.
  // A rollback on the connection forgets everything remembered.
  Result<db::ContentNodeType> TypeByName(const std::string& name, bool create);
  // Forgets the remembered types (after a type row is deleted).
  void ForgetTypes();

 private:
  // Stops the process when a write of the library's own runs on this
  // thread (check builds only).
  void CheckSnapshotRead() const;

  std::mutex types_mu_;
  uint64_t types_generation_ = 0;
  std::unordered_map<std::string, int64_t> type_ids_;
};

}  // namespace morvix::storage

#endif  // MORVIX_STORAGE_QUERY_ADAPTER_H_
