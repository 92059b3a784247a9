// The one SQLite connection of a document database: statements prepared once
// and reused, typed binding and reading, savepoints, and a closed state that
// answers every call with an error and never touches a freed handle.
#ifndef MORVIX_DB_CONNECTION_H_
#define MORVIX_DB_CONNECTION_H_

#include <atomic>
#include <bit>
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
#include "common/json_value.h"
#include "common/time_codec.h"
#include "db/errors.h"
#include "db/read_transaction.h"
#include "db/row.h"
#include "db/write_run.h"

// SQLite's handle types; sqlite3.h itself stays inside db/.
struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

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

// Reads the columns of the current row in order, one call per field.
class RowReader {
 public:
  explicit RowReader(sqlite3_stmt* stmt) : stmt_(stmt) {}

  template <typename... Fields>
  Status operator()(Fields&... fields) {
    Status status;
    ((status = status ? Read(fields) : status), ...);
    return status;
  }

  Status Read(int64_t& out);
  Status Read(uint64_t& out);
  Status Read(double& out);
  Status Read(std::string& out);
  Status Read(Bytes& out);
  Status Read(bool& out);
  Status Read(Time& out);
  Status Read(std::optional<int64_t>& out);
  Status Read(std::optional<uint64_t>& out);
  Status Read(std::optional<double>& out);
  Status Read(std::optional<float>& out);
  Status Read(std::optional<bool>& out);
  Status Read(std::optional<std::string>& out);
  Status Read(std::optional<Bytes>& out);
  Status Read(std::optional<Time>& out);
  // A JSON map kept as its JSON text: NULL, an empty text and a text that is
  // not a JSON object read as no map (never an error); numbers read back as
  // doubles.
  Status Read(OptionalJsonMap& out);
  // A text column as a view of SQLite's copy, valid until the statement
  // steps again or is reset: for reads that copy it somewhere themselves.
  Status Read(std::optional<std::string_view>& out);

  int column() const { return column_; }
  sqlite3_stmt* statement() const { return stmt_; }
  bool IsNull(int column) const;
  // For statements whose columns are known only when they run.
  enum class Kind { kNull, kInteger, kFloat, kText, kBlob };
  int ColumnCount() const;
  // Empty when SQLite has no name (out of memory).
  std::string_view ColumnName(int column) const;
  Kind ColumnKind(int column) const;
  // Moves to a given column (to skip or re-read).
  void Seek(int column) { column_ = column; }
  // Reads one column into `field` as column `C` of a column list says
  // (see db/row.h): a nested row is scanned whole.
  template <typename C, typename T>
  Status ReadColumn(T& field);

 private:
  // The reads of the next column once its storage type (an SQLite type
  // code) has been asked for, so that each column's type is read once.
  Status ReadAs(int type, int64_t& out);
  Status ReadAs(int type, double& out);
  Status ReadAs(int type, std::string& out);
  Status ReadAs(int type, Bytes& out);
  Status ReadAs(int type, Time& out);
  template <typename T>
  Status ReadOptional(std::optional<T>& out);
  // The storage type of the next column; its value is then read from
  // `value_` (the reader runs under the connection's lock, which is what
  // SQLite asks of a column value read this way).
  int NextType();
  Error NullError(const char* type_name) const;

  sqlite3_stmt* stmt_;
  sqlite3_value* value_ = nullptr;
  int column_ = 0;
};

// Binds parameters 1..n in order.
class Binder {
 public:
  explicit Binder(sqlite3_stmt* stmt) : stmt_(stmt) {}

  template <typename... Args>
  Status operator()(const Args&... args) {
    Status status;
    ((status = status ? Bind(args) : status), ...);
    return status;
  }

  Status Bind(std::nullopt_t);
  Status Bind(std::nullptr_t);
  Status Bind(int64_t v);
  // An unsigned id, as the signed integer of the same bits.
  Status Bind(uint64_t v) { return Bind(std::bit_cast<int64_t>(v)); }
  Status Bind(int v) { return Bind(static_cast<int64_t>(v)); }
  Status Bind(bool v) { return Bind(static_cast<int64_t>(v ? 1 : 0)); }
  Status Bind(double v);
  Status Bind(float v) { return Bind(static_cast<double>(v)); }
  // Text; an empty text is stored as '' (never NULL).
  Status Bind(std::string_view v);
  Status Bind(const std::string& v) { return Bind(std::string_view(v)); }
  Status Bind(const char* v);
  // A blob; an empty blob is stored as an empty blob (never NULL).
  Status Bind(std::span<const uint8_t> v);
  Status Bind(const Bytes& v) { return Bind(std::span<const uint8_t>(v)); }
  // A time, stored as the database text form.
  Status Bind(const Time& v);
  // A JSON map as its JSON text (compact, keys in byte order); fails when a
  // value in it has no JSON form (NaN, infinities).
  Status Bind(const JsonMap& v);
  // The same, but NULL for a map that has no JSON form.
  Status BindOrNull(const JsonMap& v);
  // NULL for no map.
  Status Bind(const OptionalJsonMap& v);
  template <typename T>
  Status Bind(const std::optional<T>& v) {
    if (!v.has_value()) return Bind(std::nullopt);
    return Bind(*v);
  }
  // The columns of a row (see db/row.h).
  template <TableRow Row>
  Status Bind(const Row& row) {
    return Bind(AllColumns(row));
  }
  template <TableRow Row, BindOrder Order, BindRule Rule>
  Status Bind(BoundRow<Row, Order, Rule> bound);
  // Binds `field` as column `C` of a column list says (see db/row.h), or,
  // by the rule kAsGiven, as the field holds it.
  template <typename C, BindRule Rule = BindRule::kStored, typename T>
  Status BindColumn(const T& field);

 private:
  Status Check(int rc);

  sqlite3_stmt* stmt_;
  int index_ = 1;
};

// How a type reads itself from the columns of a row: a row struct through its
// column list, a scalar from the first column. Other types may define
// `Status Scan(RowReader&, T&)` next to themselves.
inline Status Scan(RowReader& r, int64_t& v) { return r.Read(v); }
inline Status Scan(RowReader& r, double& v) { return r.Read(v); }
inline Status Scan(RowReader& r, std::string& v) { return r.Read(v); }
inline Status Scan(RowReader& r, std::optional<int64_t>& v) {
  return r.Read(v);
}
inline Status Scan(RowReader& r, std::optional<std::string>& v) {
  return r.Read(v);
}
inline Status Scan(RowReader& r, std::optional<double>& v) { return r.Read(v); }

namespace internal {

// Whether a field holds its type's empty value (see kEmptyAsNull).
inline bool IsEmptyValue(const std::string& v) { return v.empty(); }
inline bool IsEmptyValue(const Time& v) { return v.IsZero(); }
inline bool IsEmptyValue(int64_t v) { return v == 0; }
inline bool IsEmptyValue(uint64_t v) { return v == 0; }
inline bool IsEmptyValue(const Bytes& v) { return v.empty(); }
inline bool IsEmptyValue(const JsonMap& v) { return v.empty(); }
inline bool IsEmptyValue(const OptionalJsonMap& v) {
  return !v.has_value() || v->empty();
}
template <typename T>
bool IsEmptyValue(const std::optional<T>& v) {
  return !v.has_value() || IsEmptyValue(*v);
}

// Reads the columns of `row` in its column list's order.
template <TableRow Row>
Status ScanColumns(RowReader& r, Row& row) {
  Status status;
  ForEachColumn<Row>([&](const auto& column) {
    if (status.has_value()) {
      status = r.ReadColumn<std::remove_cvref_t<decltype(column)>>(
          row.*column.member);
    }
  });
  return status;
}

Error ColumnCountError(int given, size_t read);

}  // namespace internal

template <typename C, typename T>
Status RowReader::ReadColumn(T& field) {
  if constexpr (TableRow<T>) {
    return internal::ScanColumns(*this, field);
  } else {
    if constexpr ((C::kOptions & (kEmptyAsNull | kNullReadsEmpty)) != 0) {
      if (IsNull(column_)) {
        field = T{};
        ++column_;
        return {};
      }
    }
    return Read(field);
  }
}

template <typename C, BindRule Rule, typename T>
Status Binder::BindColumn(const T& field) {
  if constexpr (Rule == BindRule::kStored &&
                (C::kOptions & kEmptyAsNull) != 0) {
    if (internal::IsEmptyValue(field)) return Bind(std::nullopt);
  }
  if constexpr ((C::kOptions & kNullWithoutJson) != 0) {
    static_assert(std::is_same_v<T, OptionalJsonMap>);
    if (!field.has_value()) return Bind(std::nullopt);
    return BindOrNull(*field);
  } else {
    return Bind(field);
  }
}

// A row read through its column list. The statement must give exactly the
// row's columns (a failure names both counts).
template <TableRow Row>
Status Scan(RowReader& r, Row& row) {
  constexpr size_t kColumns = ResultColumnCount<Row>();
  if (r.column() == 0 && static_cast<size_t>(r.ColumnCount()) != kColumns) {
    return Fail(internal::ColumnCountError(r.ColumnCount(), kColumns));
  }
  return internal::ScanColumns(r, row);
}

template <TableRow Row, BindOrder Order, BindRule Rule>
Status Binder::Bind(BoundRow<Row, Order, Rule> bound) {
  Status status;
  size_t index = 0;
  ForEachColumn<Row>([&](const auto& column) {
    using C = std::remove_cvref_t<decltype(column)>;
    const bool key = index++ == 0;
    if (!status.has_value()) return;
    if (key && Order != BindOrder::kAll) return;
    if (Order == BindOrder::kKeyLast && (C::kOptions & kInsertOnly) != 0) {
      return;
    }
    status = BindColumn<C, Rule>(bound.row.*column.member);
  });
  if constexpr (Order == BindOrder::kKeyLast) {
    const auto& key = std::get<0>(kColumnsOf<Row>);
    if (status.has_value()) {
      using Key = std::remove_cvref_t<decltype(key)>;
      status = BindColumn<Key, Rule>(bound.row.*key.member);
    }
  }
  return status;
}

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
  PreparedStatement(Connection* conn, sqlite3_stmt* stmt, bool* in_use,
                    const Statement* key, bool owned)
      : conn_(conn), stmt_(stmt), in_use_(in_use), key_(key), owned_(owned) {}
  void Release();

  Connection* conn_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  bool* in_use_ = nullptr;
  const Statement* key_ = nullptr;
  bool owned_ = false;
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
  auto InWriteTransaction(Fn&& fn) -> decltype(fn());
  // Runs fn() -> Status/Result, a store in steps that writes from what it
  // reads, holding the file's write lock throughout as InWriteTransaction
  // does; but a step that fails keeps what the steps before it wrote: with
  // no transaction open, the transaction of its own is committed whatever
  // fn answers (only an exception or a refused commit undoes it). Inside an
  // open transaction, and where no other connection can write the database
  // (see ContentVersion), fn just runs: its steps are kept as they go.
  template <typename Fn>
  auto InWriteSteps(Fn&& fn) -> decltype(fn());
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
  auto InWriteStepsFromRead(Fn&& fn) -> decltype(fn());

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
  // change the database (see ContentVersion), it begins nothing. No
  // statement inside it may write.
  Result<ReadTransaction> BeginRead();

  // The connection lock, held by every call above for its whole run; hold
  // it to make several calls one step that no other thread comes between.
  // Lock order: the document's lock (model::DocumentLock), then this lock,
  // then the caches' own locks; never the other way round.
  std::unique_lock<std::recursive_mutex> Lock() {
    return std::unique_lock<std::recursive_mutex>(mu_);
  }
  // Whether a transaction is open on the connection (begun by BEGIN, or a
  // savepoint), so that what is written now may still be rolled back; not
  // a read transaction of BeginRead's.
  bool InTransaction() const;
  // Rolls back the open transaction, if any; for the ways out of one that
  // did not commit it (see RollbackOnExit). Needs no memory: the statement
  // was prepared when the connection opened.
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

  // A number that moves on with every statement that may change the
  // database (writes and schema changes), every rollback on this
  // connection and its close; nothing when another connection may change
  // the database too. While it answers the same number, everything read since it was
  // taken is still what is stored. Needs no lock: callers that compare it
  // hold their document's lock, which keeps writers out.
  std::optional<uint64_t> ContentVersion() const {
    if (!exclusive_) return std::nullopt;
    return content_version_.load(std::memory_order_acquire);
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
    NoteChange();
  }
  void NoteChange() {
    content_version_.fetch_add(1, std::memory_order_acq_rel);
  }

  mutable std::recursive_mutex mu_;
  sqlite3* db_ = nullptr;
  std::string name_;
  // No other connection can change the database (an in-memory database,
  // or a working copy whose locks this connection keeps).
  const bool exclusive_ = false;
  std::unordered_map<const Statement*, CachedStatement> cache_;
  // A read transaction of BeginRead's is open (its thread holds mu_).
  bool reading_ = false;
  std::atomic<uint64_t> rollback_generation_{0};
  std::atomic<uint64_t> content_version_{1};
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
auto Connection::InWriteTransaction(Fn&& fn) -> decltype(fn()) {
  auto lock = Lock();
  const WriteRun run(this);
  const WriteScope scope = MORVIX_TRY(BeginWrite());
  AbandonOnExit abandon{this, scope};
  auto result = fn();
  Status end = EndWrite(scope, result.has_value());
  abandon.conn = nullptr;
  if (!result.has_value()) return result;
  if (!end.has_value()) return Fail(end.error());
  return result;
}

template <typename Fn>
auto Connection::InWriteSteps(Fn&& fn) -> decltype(fn()) {
  auto lock = Lock();
  const WriteRun run(this);
  if (exclusive_ || InTransaction()) return fn();
  const WriteScope scope = MORVIX_TRY(BeginWrite());
  AbandonOnExit abandon{this, scope};
  auto result = fn();
  Status end = EndWrite(scope, /*commit=*/true);
  abandon.conn = nullptr;
  if (!result.has_value()) return result;
  if (!end.has_value()) return Fail(end.error());
  return result;
}

template <typename Fn>
auto Connection::InWriteStepsFromRead(Fn&& fn) -> decltype(fn()) {
  auto lock = Lock();
  const WriteRun run(this);
  if (exclusive_ || InTransaction()) return fn();
  const WriteScope scope = MORVIX_TRY(BeginWrite(/*deferred=*/true));
  AbandonOnExit abandon{this, scope};
  auto result = fn();
  if (!result.has_value() && scope == WriteScope::kTransaction &&
      WriteLockRefused()) {
    (void)EndWrite(scope, /*commit=*/false);
    abandon.conn = nullptr;
    return InWriteSteps(std::forward<Fn>(fn));
  }
  Status end = EndWrite(scope, /*commit=*/true);
  abandon.conn = nullptr;
  if (!result.has_value()) return result;
  if (!end.has_value()) return Fail(end.error());
  return result;
}

}  // namespace morvix::db

#endif  // MORVIX_DB_CONNECTION_H_
