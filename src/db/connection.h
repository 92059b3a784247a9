// The one SQLite connection of a document database: statements prepared once
// and reused, savepoints and write transactions, and a closed state that
// answers every call with an error and never touches a freed handle. Rows are
// read and parameters bound through db/row_io.h.
#ifndef MORVIX_DB_CONNECTION_H_
#define MORVIX_DB_CONNECTION_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/error.h"
#include "db/errors.h"
#include "db/read_transaction.h"
#include "db/row_io.h"
#include "db/write_run.h"

// SQLite's connection handle; sqlite3.h itself stays inside db/.
struct sqlite3;

namespace morvix::db {

// A named statement: constant SQL text with positional "?" parameters. Its
// address identifies its prepared form on every connection, so statements
// must have static storage duration (declare them `constexpr` at namespace
// scope). A statement that reads rows of a row struct names the result
// columns it gives (kResultColumns of the row; db/sql.h fills them in): the
// statement is refused when it is first prepared if their number differs.
struct Statement {
  std::string_view sql;
  std::span<const std::string_view> columns = {};
};

// A statement with its name, as a statement family lists them (the
// statement-shape test runs them all).
struct NamedStatement {
  std::string_view name;
  const Statement* statement;
};

struct ExecResult {
  int64_t rows_affected = 0;
  int64_t last_insert_id = 0;
};

class Connection;

// For statements run only for their effect: drops the row counts.
inline Status Discard(Result<ExecResult> done) {
  if (!done) return Fail(done.error());
  return {};
}

// A prepared statement borrowed from a connection's cache (or owned, for
// ad-hoc SQL). It is reset and its bindings cleared when released.
class PreparedStatement {
 public:
  PreparedStatement() = default;
  PreparedStatement(PreparedStatement&& other) noexcept;
  PreparedStatement& operator=(PreparedStatement&& other) noexcept;
  ~PreparedStatement();

  // Steps once: true when a row is ready, false when done.
  Result<bool> Step();
  // Whether the statement only reads (a write commits when it runs to its
  // end).
  bool ReadOnly() const;
  // The current row's columns, and the statement's parameters from 1.
  RowReader Row() const { return RowReader(stmt_); }
  Binder Params() const { return Binder(stmt_); }

 private:
  friend class Connection;
  // The failure of a step that answered `rc`, the transaction open before
  // it where `was_open`.
  [[gnu::noinline]] Result<bool> Failed(int rc, bool was_open);
  PreparedStatement(Connection* conn, sqlite3_stmt* stmt, bool* in_use,
                    const Statement* key, bool owned)
      : conn_(conn), stmt_(stmt), in_use_(in_use), key_(key), owned_(owned) {}
  void Release();

  Connection* conn_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  bool* in_use_ = nullptr;
  const Statement* key_ = nullptr;
  bool owned_ = false;
  // Taken at the first step, which begins the statement's run: whether it
  // only reads, and whether a transaction was open then (a failed step
  // that finds none open has ended it; see Connection::EndedBy).
  bool stepped_ = false;
  bool read_only_ = false;
  bool was_open_ = false;
};

// How a connection meets its database file.
struct OpenOptions {
  // The file is a working copy of the library's own that nothing else opens
  // and that is deleted when its document closes: the connection takes the
  // file's locks once and keeps them (locking mode EXCLUSIVE), instead of
  // taking and releasing them around every statement, and never syncs it
  // (synchronous OFF), since a crash loses the copy anyway; a rollback
  // journal is kept in memory (journal mode MEMORY; a WAL file stays WAL).
  bool working_copy = false;
};

class Connection {
 public:
  static constexpr int kBusyTimeoutMs = 5000;

  // Opens (creating when missing) the database `name` exactly as given to
  // SQLite (a name beginning "file:" is read as a URI; see
  // HostPathForSqlite) and applies the per-connection settings: busy timeout
  // 5000 ms, synchronous NORMAL, locking mode NORMAL (both changed for a
  // working copy, see OpenOptions), foreign keys on, defensive mode,
  // untrusted schema, the file's triggers and views off; extensions are
  // never loadable; the journal mode stays as the file has it. SQLite's own
  // per-connection mutex is off: the connection's lock below guards every
  // call.
  static Result<std::shared_ptr<Connection>> Open(std::string_view name,
                                                  OpenOptions options = {});

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const std::string& name() const { return name_; }
  bool IsClosed() const;
  // Finalizes every statement and closes the handle. Closing twice is a no-op.
  Status Close();

  // Runs a statement, discarding any rows.
  template <typename... Args>
  Result<ExecResult> Exec(const Statement& st, const Args&... args);
  // Ad-hoc SQL (one statement), prepared for this call only.
  template <typename... Args>
  Result<ExecResult> ExecSql(std::string_view sql, const Args&... args);
  // Runs a script of statements without parameters.
  Status ExecScript(std::string_view sql);

  // First row, or ErrNoRows. Further rows are ignored (a writing statement
  // still runs to its end, so that its commit is checked).
  template <typename Row, typename... Args>
  Result<Row> QueryOne(const Statement& st, const Args&... args);
  template <typename Row, typename... Args>
  Result<Row> QueryOneSql(std::string_view sql, const Args&... args);
  // Every row, in the order SQLite delivers them; no partial list on failure.
  template <typename Row, typename... Args>
  Result<std::vector<Row>> QueryMany(const Statement& st, const Args&... args);
  template <typename Row, typename... Args>
  Result<std::vector<Row>> QueryManySql(std::string_view sql,
                                        const Args&... args);
  // Calls fn(RowReader&) -> Status for each row; stops at the first failure.
  template <typename Fn, typename... Args>
  Status QueryEach(const Statement& st, Fn&& fn, const Args&... args);
  // Calls fn(RowReader&) -> Result<bool> for each row until it answers true
  // (the rows after it are never read) or fails.
  template <typename Fn, typename... Args>
  Status QueryUntil(const Statement& st, Fn&& fn, const Args&... args);
  template <typename Fn, typename... Args>
  Status QueryEachSql(std::string_view sql, Fn&& fn, const Args&... args);

  // Runs fn() -> Status/Result as one write: kept on success, undone on
  // failure. With no transaction open it is a transaction of its own, begun
  // with BEGIN IMMEDIATE: the file's write lock is taken before fn reads
  // anything (waiting up to the busy timeout while another connection
  // writes), so that what fn reads stays as read until what it writes is
  // committed. Inside an open transaction it is a SAVEPOINT. Statements of
  // other threads wait until it ends.
  template <typename Fn>
  auto InWriteTransaction(Fn&& fn) -> decltype(fn()) {
    return RunWrite(WriteMode::kAllOrNothing, fn);
  }
  // Runs fn() -> Status/Result, a store in steps that writes from what it
  // reads, holding the file's write lock throughout as InWriteTransaction
  // does; but a step that fails keeps what the steps before it wrote: with
  // no transaction open, the transaction of its own is committed whatever
  // fn answers (only an exception or a refused commit undoes it). Inside an
  // open transaction, and where no other connection can write the database
  // (see ContentVersion), fn just runs: its steps are kept as they go.
  template <typename Fn>
  auto InWriteSteps(Fn&& fn) -> decltype(fn()) {
    return RunWrite(WriteMode::kSteps, fn);
  }
  // Runs fn() -> Status/Result as InWriteSteps does, for a store that
  // writes only for some answers of its reads (a lookup that stores what it
  // does not find): one transaction of the file that takes the write lock
  // at fn's first write instead of at its start, so that a call that writes
  // nothing never waits for another connection's write. Where that first
  // write finds another connection writing, or the file written since fn's
  // reads began (SQLite refuses it as busy, without waiting), nothing of
  // fn's is kept and fn runs once more in InWriteSteps; so fn must answer
  // the same when run again after such a failure.
  template <typename Fn>
  auto InWriteStepsFromRead(Fn&& fn) -> decltype(fn()) {
    return RunWrite(WriteMode::kStepsFromRead, fn);
  }

  // Begins a read of several statements that sees one state of the file:
  // another connection's write is seen whole or not at all. With no
  // transaction open that is a read transaction of its own (a deferred
  // BEGIN: the first statement takes the file's read lock, or its snapshot
  // of the write-ahead log), ended when the returned object goes; the
  // connection's lock is held until then, so that no other thread's
  // statement runs inside it. Keep it to the read itself: while it is open a
  // writer on another connection to a file with a rollback journal waits.
  // Inside an open transaction (the host's, a write, or a read begun
  // before), which reads one state already, and where nothing else can
  // change the database (see NoOtherWriter), it begins nothing. No
  // statement inside it may write.
  Result<ReadTransaction> BeginRead();

  // The connection lock, held by every call above for its whole run; hold
  // it to make several calls one step that no other thread comes between.
  // Lock order: the document's lock (model::DocumentLock), then this lock,
  // then the caches' own locks; never the other way round.
  std::unique_lock<std::recursive_mutex> Lock() {
    return std::unique_lock<std::recursive_mutex>(mu_);
  }
  // A transaction that spans the calls made until it is committed or rolled
  // back (the host's): BEGIN IMMEDIATE, COMMIT and ROLLBACK, each prepared
  // once per connection (finalized by Close) and reset as soon as it has
  // run, as every statement is. A statement SQLite refuses (a begin inside
  // a transaction, a commit without one) fails with SQLite's error.
  Status BeginImmediate();
  Status Commit();
  Status Rollback();
  // Whether a transaction is open on the connection (begun by BEGIN, or a
  // savepoint), so that what is written now may still be rolled back; not
  // a read transaction of BeginRead's.
  bool InTransaction() const;
  // A statement that fails with an error which ends SQLite's transaction
  // (an I/O error, a full disk, memory) takes everything written in it
  // away. So that no write goes on from there in statements of their own,
  // the connection then refuses every statement that writes or begins a
  // write (BEGIN IMMEDIATE, a write's BEGIN, SAVEPOINT), with "sql: the
  // transaction was rolled back by an earlier error: <that error>", until
  // the transaction's owner ends it: its COMMIT, which fails with that
  // error, its ROLLBACK, or RollbackQuietly; nothing else does. Reads still
  // run, also in a transaction begun meanwhile (BeginRead's), whose own
  // COMMIT or ROLLBACK ends that read alone and leaves the error in place.
  //
  // The error that ended the open write's transaction, while its owner has
  // not ended it.
  std::optional<Error> EndedBy() const;
  // What a write is refused with meanwhile ("sql: the transaction was
  // rolled back by an earlier error: <that error>"), for a step that must
  // not begin (a save); nothing while no error ended a transaction.
  std::optional<Error> EndedWriteError() const;
  // Rolls back the open transaction, if any, and ends one that an error
  // ended already (see EndedBy): the owner's end, on its ways out of a
  // transaction it began and did not commit (see RollbackOnExit). Needs no
  // memory: the statement was prepared when the connection opened.
  void RollbackQuietly() noexcept;

  // Borrows the cached prepared form of `st` (or a fresh one while the
  // cached one is in use by an outer read on this thread).
  Result<PreparedStatement> Prepare(const Statement& st);
  // Prepares ad-hoc SQL; `sql` must hold exactly one statement.
  Result<PreparedStatement> PrepareSql(std::string_view sql);
  // Steps a prepared (and bound) statement to its end, discarding rows.
  Result<ExecResult> Run(PreparedStatement& ps);

  // The last SQLite error of this connection as an Error (ErrOutOfMemory or
  // marked as ErrStorageFailure where it is one, see IsStorageFailure).
  Error LastError(int rc) const;

  // Switches foreign-key enforcement on or off through the connection's
  // settings, which takes no memory and so does not fail for want of it
  // (the pragma is compiled first); also inside a transaction, where the
  // pragma does nothing. Answers whether enforcement is on now.
  Result<bool> SetForeignKeys(bool on);

  // Replaces the attached database `schema` by a read-only copy, in memory,
  // of the main database of `source` as that connection sees it: with the
  // changes of a transaction it holds open, which no other connection sees.
  Status LoadAttachedFrom(std::string_view schema, Connection& source);

  // Stops every statement still running at `deadline` with "sql: stopped at
  // the time limit"; nullopt lifts the limit. A backstop against work that
  // would otherwise run for ever (opening a crafted file).
  void SetDeadline(
      std::optional<std::chrono::steady_clock::time_point> deadline);

  // Moves on whenever written rows may have been undone (a transaction rolled
  // back, or a savepoint rolled back to), so that what a repository keeps in
  // memory about stored rows can tell it may be stale.
  uint64_t RollbackGeneration() const {
    return rollback_generation_.load(std::memory_order_acquire);
  }

  // Whether no other connection can write the database: an in-memory
  // database, or a working copy whose locks this connection keeps. What
  // this connection wrote last is then what the file holds.
  bool NoOtherWriter() const { return exclusive_; }

  // A number that moves on with every statement that may change the
  // database (writes and schema changes), every rollback on this
  // connection and its close; nothing when another connection may change
  // the database too (see NoOtherWriter). While it answers the same number,
  // everything read since it was taken is still what is stored. Needs no lock:
  // callers that compare it hold their document's lock, which keeps writers
  // out.
  std::optional<uint64_t> ContentVersion() const {
    if (!NoOtherWriter()) return std::nullopt;
    return content_version_.load(std::memory_order_acquire);
  }
  // A number that moves on with every statement of this connection's that
  // may change the database (whether or not another connection writes),
  // but not with a rollback, which only takes back what they changed: an
  // unchanged number says that this connection wrote nothing in between,
  // and so that a rollback since undid nothing.
  uint64_t OwnChangeCount() const {
    return own_changes_.load(std::memory_order_acquire);
  }

 private:
  friend class PreparedStatement;
  friend class ReadTransaction;
  friend class ReadFrame;
  struct CachedStatement {
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
  };

  Connection(sqlite3* db, std::string name, bool exclusive)
      : db_(db), name_(std::move(name)), exclusive_(exclusive) {}
  // How a write runs: InWriteTransaction, InWriteSteps and
  // InWriteStepsFromRead, each as its comment says.
  enum class WriteMode { kAllOrNothing, kSteps, kStepsFromRead };
  // The one runner of the three.
  template <typename Fn>
  auto RunWrite(WriteMode mode, Fn& fn) -> decltype(fn());
  // What BeginWrite began: a transaction of its own, or a savepoint inside
  // an open one.
  enum class WriteScope { kTransaction, kSavepoint };
  // A transaction of its own begins with BEGIN IMMEDIATE, or with a deferred
  // BEGIN when `deferred` (its first write then takes the write lock).
  Result<WriteScope> BeginWrite(bool deferred = false);
  // Whether the last statement was a first write that the open transaction,
  // which has read, could not take the write lock for: another connection
  // writing, or the file written since the transaction's reads began.
  bool WriteLockRefused() const;
  Status EndWrite(WriteScope scope, bool commit);
  // Undoes what BeginWrite began, on the way out of an exception.
  void AbandonWrite(WriteScope scope) noexcept;
  // Until a write has ended, an exception (running out of memory) takes it
  // back on its way out; cleared once the write has ended.
  struct AbandonOnExit {
    Connection* conn;
    WriteScope scope;
    ~AbandonOnExit() {
      if (conn != nullptr) conn->AbandonWrite(scope);
    }
  };
  // Ends the read transaction BeginRead began; never leaves one open.
  void EndRead() noexcept;
  // Rolls back the open transaction, if any, leaving EndedBy as it is.
  void RollbackOpen() noexcept;
  // The answer of a statement `sql` once an error ended the transaction
  // (see EndedBy), without running it: one that begins or writes is
  // refused; the owner's COMMIT fails with the error and its ROLLBACK has
  // nothing left to do, either forgetting the error. Nothing for one that
  // only reads, nor for the COMMIT or ROLLBACK of a transaction begun
  // since (which can only have read): it runs.
  [[gnu::noinline]] std::optional<Result<bool>> AnswerAfterEnd(
      std::string_view sql, bool read_only);
  // The refusal of a statement that would write after the transaction
  // ended (see EndedBy).
  Error EndedError() const;
  // Notes that a statement `sql` failed with `error`, the transaction open
  // before it (`was_open`): where SQLite ended it, nothing more is written
  // until its owner ends it.
  void NoteFailure(std::string_view sql, bool was_open, const Error& error);
  // Binds the thread's waiting read frame to this connection and begins its
  // transaction here, when one is needed (see ReadFrame).
  Status BeginFrameRead();

  template <typename Row>
  static Result<Row> ReadOne(PreparedStatement& ps);
  template <typename Row>
  static Result<std::vector<Row>> ReadAll(PreparedStatement& ps);
  template <typename Fn>
  static Status ReadEach(PreparedStatement& ps, Fn&& fn);
  void NoteRollback() {
    rollback_generation_.fetch_add(1, std::memory_order_acq_rel);
    content_version_.fetch_add(1, std::memory_order_acq_rel);
  }
  void NoteChange() {
    own_changes_.fetch_add(1, std::memory_order_acq_rel);
    content_version_.fetch_add(1, std::memory_order_acq_rel);
  }

  mutable std::recursive_mutex mu_;
  sqlite3* db_ = nullptr;
  std::string name_;
  // See NoOtherWriter.
  const bool exclusive_ = false;
  std::unordered_map<const Statement*, CachedStatement> cache_;
  // A read transaction of BeginRead's is open (its thread holds mu_).
  bool reading_ = false;
  // See EndedBy.
  std::optional<Error> ended_by_;
  std::atomic<uint64_t> rollback_generation_{0};
  std::atomic<uint64_t> content_version_{1};
  std::atomic<uint64_t> own_changes_{0};
  std::chrono::steady_clock::time_point deadline_;
  std::atomic<bool> deadline_reached_{false};
};

// Rolls back the transaction its holder began on every way out that did
// not commit it (Dismiss() once committed): an error returned, or an
// exception such as running out of memory.
class RollbackOnExit {
 public:
  explicit RollbackOnExit(Connection& conn) : conn_(&conn) {}
  ~RollbackOnExit() {
    if (conn_ != nullptr) conn_->RollbackQuietly();
  }
  RollbackOnExit(const RollbackOnExit&) = delete;
  RollbackOnExit& operator=(const RollbackOnExit&) = delete;
  void Dismiss() { conn_ = nullptr; }

 private:
  Connection* conn_;
};

// ---------------------------------------------------------------------------
// Template implementations.

template <typename Row>
Result<Row> Connection::ReadOne(PreparedStatement& ps) {
  bool has_row = MORVIX_TRY(ps.Step());
  if (!has_row) return Fail(ErrNoRows);
  Row row{};
  RowReader reader = ps.Row();
  MORVIX_TRY(Scan(reader, row));
  // A write (INSERT ... RETURNING) commits when it runs to its end; a
  // failure there must not pass for a stored row.
  if (!ps.ReadOnly()) {
    while (MORVIX_TRY(ps.Step())) {
    }
  }
  return row;
}

template <typename Row>
Result<std::vector<Row>> Connection::ReadAll(PreparedStatement& ps) {
  std::vector<Row> rows;
  while (MORVIX_TRY(ps.Step())) {
    RowReader reader = ps.Row();
    MORVIX_TRY(Scan(reader, rows.emplace_back()));
  }
  return rows;
}

template <typename Fn>
Status Connection::ReadEach(PreparedStatement& ps, Fn&& fn) {
  while (MORVIX_TRY(ps.Step())) {
    RowReader reader = ps.Row();
    MORVIX_TRY(fn(reader));
  }
  return {};
}

template <typename... Args>
Result<ExecResult> Connection::Exec(const Statement& st, const Args&... args) {
  auto lock = Lock();
  PreparedStatement ps = MORVIX_TRY(Prepare(st));
  MORVIX_TRY(ps.Params()(args...));
  return Run(ps);
}

template <typename... Args>
Result<ExecResult> Connection::ExecSql(std::string_view sql,
                                       const Args&... args) {
  auto lock = Lock();
  PreparedStatement ps = MORVIX_TRY(PrepareSql(sql));
  MORVIX_TRY(ps.Params()(args...));
  return Run(ps);
}

template <typename Row, typename... Args>
Result<Row> Connection::QueryOne(const Statement& st, const Args&... args) {
  auto lock = Lock();
  PreparedStatement ps = MORVIX_TRY(Prepare(st));
  MORVIX_TRY(ps.Params()(args...));
  return ReadOne<Row>(ps);
}

template <typename Row, typename... Args>
Result<Row> Connection::QueryOneSql(std::string_view sql, const Args&... args) {
  auto lock = Lock();
  PreparedStatement ps = MORVIX_TRY(PrepareSql(sql));
  MORVIX_TRY(ps.Params()(args...));
  return ReadOne<Row>(ps);
}

template <typename Row, typename... Args>
Result<std::vector<Row>> Connection::QueryMany(const Statement& st,
                                               const Args&... args) {
  auto lock = Lock();
  PreparedStatement ps = MORVIX_TRY(Prepare(st));
  MORVIX_TRY(ps.Params()(args...));
  return ReadAll<Row>(ps);
}

template <typename Row, typename... Args>
Result<std::vector<Row>> Connection::QueryManySql(std::string_view sql,
                                                  const Args&... args) {
  auto lock = Lock();
  PreparedStatement ps = MORVIX_TRY(PrepareSql(sql));
  MORVIX_TRY(ps.Params()(args...));
  return ReadAll<Row>(ps);
}

template <typename Fn, typename... Args>
Status Connection::QueryEach(const Statement& st, Fn&& fn,
                             const Args&... args) {
  auto lock = Lock();
  PreparedStatement ps = MORVIX_TRY(Prepare(st));
  MORVIX_TRY(ps.Params()(args...));
  return ReadEach(ps, std::forward<Fn>(fn));
}

template <typename Fn, typename... Args>
Status Connection::QueryUntil(const Statement& st, Fn&& fn,
                              const Args&... args) {
  auto lock = Lock();
  PreparedStatement ps = MORVIX_TRY(Prepare(st));
  MORVIX_TRY(ps.Params()(args...));
  while (MORVIX_TRY(ps.Step())) {
    RowReader reader = ps.Row();
    if (MORVIX_TRY(fn(reader))) break;
  }
  return {};
}

template <typename Fn, typename... Args>
Status Connection::QueryEachSql(std::string_view sql, Fn&& fn,
                                const Args&... args) {
  auto lock = Lock();
  PreparedStatement ps = MORVIX_TRY(PrepareSql(sql));
  MORVIX_TRY(ps.Params()(args...));
  return ReadEach(ps, std::forward<Fn>(fn));
}

template <typename Fn>
auto Connection::RunWrite(WriteMode mode, Fn& fn) -> decltype(fn()) {
  auto lock = Lock();
  const WriteRun run(this);
  if (mode != WriteMode::kAllOrNothing &&
      (NoOtherWriter() || InTransaction())) {
    return fn();
  }
  const WriteScope scope =
      MORVIX_TRY(BeginWrite(/*deferred=*/mode == WriteMode::kStepsFromRead));
  AbandonOnExit abandon{this, scope};
  auto result = fn();
  if (mode == WriteMode::kStepsFromRead && !result.has_value() &&
      scope == WriteScope::kTransaction && WriteLockRefused()) {
    (void)EndWrite(scope, /*commit=*/false);
    abandon.conn = nullptr;
    return RunWrite(WriteMode::kSteps, fn);
  }
  const bool commit = mode != WriteMode::kAllOrNothing || result.has_value();
  Status end = EndWrite(scope, commit);
  abandon.conn = nullptr;
  if (!result.has_value()) return result;
  if (!end.has_value()) return Fail(end.error());
  return result;
}

}  // namespace morvix::db

#endif  // MORVIX_DB_CONNECTION_H_
