#include "db/connection.h"

#include <sqlite3.h>

#include <limits>

#include "db/sqlite_error.h"
#include "db/sqlite_safety.h"

namespace morvix::db {
namespace {

// One name serves every level: savepoints nest, and RELEASE and ROLLBACK TO
// act on the innermost one of that name.
inline constexpr Statement kSavepoint{"SAVEPOINT mrvx_sp"};
inline constexpr Statement kRelease{"RELEASE mrvx_sp"};
inline constexpr Statement kRollbackTo{"ROLLBACK TO mrvx_sp"};
inline constexpr Statement kRollback{"ROLLBACK"};
inline constexpr Statement kBeginImmediate{"BEGIN IMMEDIATE"};
inline constexpr Statement kBeginRead{"BEGIN"};
inline constexpr Statement kCommit{"COMMIT"};

// Whether `sql` begins with the keyword `word`, in any case, after white
// space.
bool StartsWithKeyword(std::string_view sql, std::string_view word) {
  const size_t start = sql.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  sql.remove_prefix(start);
  if (sql.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    const char c = sql[i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) !=
        word[i]) {
      return false;
    }
  }
  if (sql.size() == word.size()) return true;
  const char next = sql[word.size()];
  return !((next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z') ||
           next == '_');
}

// ROLLBACK of the whole transaction, not ROLLBACK TO a savepoint.
bool RollsBackTransaction(std::string_view sql) {
  if (!StartsWithKeyword(sql, "ROLLBACK")) return false;
  const size_t end = sql.find_first_not_of(" \t\r\n");
  std::string_view rest = sql.substr(end + 8);
  if (StartsWithKeyword(rest, "TRANSACTION")) {
    rest.remove_prefix(rest.find_first_not_of(" \t\r\n") + 11);
  }
  return !StartsWithKeyword(rest, "TO");
}

bool CommitsTransaction(std::string_view sql) {
  return StartsWithKeyword(sql, "COMMIT") || StartsWithKeyword(sql, "END");
}

}  // namespace

// ---------------------------------------------------------------------------
// PreparedStatement

PreparedStatement::PreparedStatement(PreparedStatement&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      in_use_(std::exchange(other.in_use_, nullptr)),
      key_(std::exchange(other.key_, nullptr)),
      owned_(std::exchange(other.owned_, false)),
      stepped_(std::exchange(other.stepped_, false)),
      read_only_(other.read_only_),
      was_open_(other.was_open_) {}

PreparedStatement& PreparedStatement::operator=(
    PreparedStatement&& other) noexcept {
  if (this != &other) {
    Release();
    conn_ = std::exchange(other.conn_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    in_use_ = std::exchange(other.in_use_, nullptr);
    key_ = std::exchange(other.key_, nullptr);
    owned_ = std::exchange(other.owned_, false);
    stepped_ = std::exchange(other.stepped_, false);
    read_only_ = other.read_only_;
    was_open_ = other.was_open_;
  }
  return *this;
}

PreparedStatement::~PreparedStatement() { Release(); }

void PreparedStatement::Release() {
  if (stmt_ == nullptr) return;
  if (owned_) {
    sqlite3_finalize(stmt_);
  } else if (conn_->db_ == nullptr) {
    // The connection was closed while this statement was borrowed: Close
    // left it to the borrower to finalize.
    sqlite3_finalize(stmt_);
    conn_->cache_.erase(key_);
  } else {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    if (in_use_ != nullptr) *in_use_ = false;
  }
  stmt_ = nullptr;
  in_use_ = nullptr;
  key_ = nullptr;
  conn_ = nullptr;
}

bool PreparedStatement::ReadOnly() const {
  return stmt_ == nullptr || sqlite3_stmt_readonly(stmt_) != 0;
}

Result<bool> PreparedStatement::Step() {
  if (stmt_ == nullptr || conn_->db_ == nullptr) return Fail(ErrDatabaseClosed);
  if (!stepped_) [[unlikely]] {
    if (conn_->ended_by_.has_value()) {
      if (std::optional<Result<bool>> answer = conn_->AnswerAfterEnd(
              sqlite3_sql(stmt_), sqlite3_stmt_readonly(stmt_) != 0)) {
        return std::move(*answer);
      }
    }
    stepped_ = true;
    read_only_ = sqlite3_stmt_readonly(stmt_) != 0;
    was_open_ = sqlite3_get_autocommit(conn_->db_) == 0;
  }
  // BEGIN IMMEDIATE counts as a write for SQLite, but changes nothing
  // stored.
  if (!read_only_ && key_ != &kBeginImmediate) conn_->NoteChange();
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Failed(rc, was_open_);
}

Result<bool> PreparedStatement::Failed(int rc, bool was_open) {
  Error error = conn_->LastError(rc);
  conn_->NoteFailure(sqlite3_sql(stmt_), was_open, error);
  return Fail(std::move(error));
}

// ---------------------------------------------------------------------------
// Connection

Result<std::shared_ptr<Connection>> Connection::Open(std::string_view name,
                                                     OpenOptions options) {
  // SQLite reads a name only up to its first NUL byte.
  if (name.find('\0') != std::string_view::npos) {
    return Fail(Error("sql: database name holds a NUL byte"));
  }
  std::string name_text(name);
  // The handle is closed on every way out (running out of memory included)
  // until a connection owns it.
  struct Handle {
    sqlite3* db = nullptr;
    ~Handle() { sqlite3_close_v2(db); }
  } handle;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX |
              SQLITE_OPEN_URI;
  int rc = sqlite3_open_v2(name_text.c_str(), &handle.db, flags, nullptr);
  sqlite3* db = handle.db;
  if (rc != SQLITE_OK) {
    return Fail(Error(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  MORVIX_TRY(ApplySafetySettings(db));
  const bool exclusive = options.working_copy ||
                         sqlite3_db_filename(db, "main") == nullptr ||
                         *sqlite3_db_filename(db, "main") == '\0';
  auto* owner = new Connection(db, std::move(name_text), exclusive);
  handle.db = nullptr;
  std::shared_ptr<Connection> conn(owner);
  sqlite3_rollback_hook(
      db, [](void* self) { static_cast<Connection*>(self)->NoteRollback(); },
      conn.get());
  // The journal mode is left as the file has it. A working copy's locking
  // mode comes first, so that the lock taken to read the schema is kept.
  Status settings = conn->ExecScript(
      options.working_copy
          ? "PRAGMA locking_mode = EXCLUSIVE; PRAGMA synchronous = OFF; "
            "PRAGMA foreign_keys = ON;"
          : "PRAGMA synchronous = NORMAL; PRAGMA locking_mode = NORMAL; "
            "PRAGMA foreign_keys = ON;");
  // A working copy in a rollback journal mode keeps its journal in memory:
  // no journal file beside it, and nothing written twice. (WAL is a property
  // of the file that saving carries over, so a WAL copy stays in WAL.)
  if (settings && options.working_copy) {
    Result<std::string> mode =
        conn->QueryOneSql<std::string>("PRAGMA journal_mode");
    if (!mode.has_value()) {
      settings = Fail(mode.error());
    } else if (*mode != "wal") {
      settings = conn->ExecScript("PRAGMA journal_mode = MEMORY");
    }
  }
  // The statements that end a transaction or a savepoint are prepared now:
  // ending one then needs no memory.
  for (const Statement* ending :
       {&kRollbackTo, &kRelease, &kRollback, &kCommit, &kBeginRead}) {
    if (!settings) break;
    if (auto prepared = conn->Prepare(*ending); !prepared) {
      settings = Fail(prepared.error());
    }
  }
  if (!settings) {
    (void)conn->Close();
    return Fail(settings.error());
  }
  return conn;
}

Connection::~Connection() { (void)Close(); }

bool Connection::IsClosed() const {
  std::lock_guard lock(mu_);
  return db_ == nullptr;
}

Status Connection::Close() {
  std::lock_guard lock(mu_);
  if (db_ == nullptr) return {};
  // A statement still borrowed (a read in progress on this thread) is
  // finalized by its borrower once it is given back.
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (it->second.in_use) {
      ++it;
      continue;
    }
    sqlite3_finalize(it->second.stmt);
    it = cache_.erase(it);
  }
  int rc = sqlite3_close_v2(db_);
  db_ = nullptr;
  // Nothing read before the close is what is stored any more: what callers
  // keep at an earlier version (a node known to have no children) is not
  // taken for an answer, and they ask the database, which refuses.
  NoteChange();
  if (rc != SQLITE_OK) return Fail(Error(sqlite3_errstr(rc)));
  return {};
}

bool Connection::InTransaction() const {
  std::lock_guard lock(mu_);
  return db_ != nullptr && sqlite3_get_autocommit(db_) == 0 && !reading_;
}

void Connection::SetDeadline(
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::lock_guard lock(mu_);
  if (db_ == nullptr) return;
  deadline_reached_.store(false, std::memory_order_relaxed);
  if (!deadline.has_value()) {
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    return;
  }
  deadline_ = *deadline;
  // Called every thousand virtual machine steps; a non-zero answer
  // interrupts the statement.
  sqlite3_progress_handler(
      db_, 1000,
      [](void* self) -> int {
        auto* conn = static_cast<Connection*>(self);
        if (std::chrono::steady_clock::now() < conn->deadline_) return 0;
        conn->deadline_reached_.store(true, std::memory_order_relaxed);
        return 1;
      },
      this);
}

Error Connection::LastError(int rc) const {
  if (db_ == nullptr) return ErrDatabaseClosed;
  if ((rc & 0xff) == SQLITE_INTERRUPT &&
      deadline_reached_.load(std::memory_order_relaxed)) {
    return ErrStorageFailure.WithMessage("sql: stopped at the time limit");
  }
  int code = sqlite3_extended_errcode(db_);
  if ((rc & 0xff) == SQLITE_NOMEM || (code & 0xff) == SQLITE_NOMEM) {
    return ErrOutOfMemory;
  }
  const char* msg = sqlite3_errmsg(db_);
  if (msg == nullptr || (code == SQLITE_OK && rc != SQLITE_OK)) {
    return CodeError(rc, sqlite3_errstr(rc));
  }
  return CodeError(rc != SQLITE_OK ? rc : code, msg);
}

Result<bool> Connection::SetForeignKeys(bool on) {
  std::lock_guard lock(mu_);
  if (db_ == nullptr) return Fail(ErrDatabaseClosed);
  int now = 0;
  const int rc =
      sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FKEY, on ? 1 : 0, &now);
  if (rc != SQLITE_OK) return Fail(CodeError(rc, sqlite3_errstr(rc)));
  return now != 0;
}

Status Connection::LoadAttachedFrom(std::string_view schema,
                                    Connection& source) {
  sqlite3_int64 size = 0;
  unsigned char* image = nullptr;
  {
    std::lock_guard source_lock(source.mu_);
    if (source.db_ == nullptr) return Fail(ErrDatabaseClosed);
    // Read through the connection's own pages, so its uncommitted changes
    // are in the image.
    image = sqlite3_serialize(source.db_, "main", &size, 0);
    if (image == nullptr) {
      const int code = sqlite3_errcode(source.db_);
      return Fail(source.LastError(code != SQLITE_OK ? code : SQLITE_NOMEM));
    }
  }
  // An image taken in WAL mode says so in its header; in memory it is read
  // as a database with a rollback journal (the bytes "file format" 1).
  constexpr sqlite3_int64 kHeaderSize = 100;
  if (size >= kHeaderSize) {
    image[18] = 1;
    image[19] = 1;
  }
  std::lock_guard lock(mu_);
  if (db_ == nullptr) {
    sqlite3_free(image);
    return Fail(ErrDatabaseClosed);
  }
  NoteChange();
  const std::string name(schema);
  // Takes the image over, also when it fails.
  const int rc = sqlite3_deserialize(
      db_, name.c_str(), image, size, size,
      SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY);
  if (rc != SQLITE_OK) return Fail(LastError(rc));
  return {};
}

Status Connection::BeginFrameRead() {
  ReadFrame::Thread& frame = ReadFrame::Of();
  frame.conn = this;
  if (NoOtherWriter() || db_ == nullptr || sqlite3_get_autocommit(db_) == 0) {
    return {};
  }
  // Held until the frame ends, so that no other thread's statement runs
  // inside its transaction (the caller holds it too).
  mu_.lock();
  if (Status begun = Discard(Exec(kBeginRead)); !begun) {
    mu_.unlock();
    // The next statement tries again.
    frame.conn = nullptr;
    return begun;
  }
  reading_ = true;
  frame.began = true;
  return {};
}

void ReadFrame::End() noexcept {
  Thread& frame = Of();
  Connection* conn = std::exchange(frame.conn, nullptr);
  if (!std::exchange(frame.began, false)) return;
  conn->EndRead();
  conn->mu_.unlock();
}

Result<PreparedStatement> Connection::Prepare(const Statement& st) {
  if (db_ == nullptr) return Fail(ErrDatabaseClosed);
  if (ReadFrame::Pending()) [[unlikely]] {
    MORVIX_TRY(BeginFrameRead());
  }
  auto it = cache_.find(&st);
  if (it != cache_.end()) {
    if (!it->second.in_use) {
      it->second.in_use = true;
      return PreparedStatement(this, it->second.stmt, &it->second.in_use, &st,
                               false);
    }
    // Re-entered while an outer read still steps through it.
    return PrepareSql(st.sql);
  }
  // The cache's entry is made first: a statement prepared is never lost
  // to an allocation that fails after it (unfinalized, it would keep the
  // database open after the connection is closed).
  it = cache_.try_emplace(&st).first;
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc =
      sqlite3_prepare_v3(db_, st.sql.data(), static_cast<int>(st.sql.size()),
                         SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
  if (rc != SQLITE_OK || stmt == nullptr) {
    cache_.erase(it);
    if (rc != SQLITE_OK) return Fail(LastError(rc));
    return Fail(Error("sql: empty statement"));
  }
  // A statement that reads a row must give that row's columns: checked once
  // here, not on every row.
  if (!st.columns.empty() &&
      static_cast<size_t>(sqlite3_column_count(stmt)) != st.columns.size()) {
    const int given = sqlite3_column_count(stmt);
    sqlite3_finalize(stmt);
    cache_.erase(it);
    return Fail(internal::ColumnCountError(given, st.columns.size()));
  }
  it->second.stmt = stmt;
  it->second.in_use = true;
  return PreparedStatement(this, stmt, &it->second.in_use, &st, false);
}

Result<PreparedStatement> Connection::PrepareSql(std::string_view sql) {
  if (db_ == nullptr) return Fail(ErrDatabaseClosed);
  if (ReadFrame::Pending()) [[unlikely]] {
    MORVIX_TRY(BeginFrameRead());
  }
  if (sql.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return Fail(Error("sql: statement too long"));
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()),
                              &stmt, &tail);
  if (rc != SQLITE_OK) return Fail(LastError(rc));
  if (stmt == nullptr) return Fail(Error("sql: empty statement"));
  PreparedStatement ps(this, stmt, nullptr, nullptr, true);
  // Anything after the statement but white space or comments is refused.
  if (tail != nullptr) {
    sqlite3_stmt* extra = nullptr;
    const char* end = sql.data() + sql.size();
    int rc2 = sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail),
                                 &extra, nullptr);
    if (extra != nullptr) {
      sqlite3_finalize(extra);
      // Out of memory is no verdict on the text.
      if ((rc2 & 0xff) == SQLITE_NOMEM) return Fail(LastError(rc2));
      return Fail(Error("sql: text holds more than one statement"));
    }
    if (rc2 != SQLITE_OK) {
      // Out of memory, say, not the text's fault; a second statement that
      // does not even parse is refused all the same.
      Error error = LastError(rc2);
      if (IsStorageFailure(error)) return Fail(std::move(error));
      return Fail(Error("sql: text holds more than one statement"));
    }
  }
  return ps;
}

Result<ExecResult> Connection::Run(PreparedStatement& ps) {
  while (MORVIX_TRY(ps.Step())) {
  }
  return ExecResult{sqlite3_changes64(db_), sqlite3_last_insert_rowid(db_)};
}

Status Connection::ExecScript(std::string_view sql) {
  auto lock = Lock();
  if (db_ == nullptr) return Fail(ErrDatabaseClosed);
  if (ended_by_.has_value()) [[unlikely]] {
    // A script is taken to write unless it ends the transaction.
    if (std::optional<Result<bool>> answer =
            AnswerAfterEnd(sql, /*read_only=*/false)) {
      if (!*answer) return Fail(std::move(answer->error()));
      return {};
    }
  }
  NoteChange();
  std::string text(sql);
  const bool was_open = sqlite3_get_autocommit(db_) == 0;
  char* err = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (rc == SQLITE_OK) return {};
  Error error = LastError(rc);
  if ((rc & 0xff) != SQLITE_INTERRUPT) {
    std::string msg = err != nullptr ? err : sqlite3_errstr(rc);
    error = CodeError(rc, std::move(msg));
  }
  sqlite3_free(err);
  NoteFailure(sql, was_open, error);
  return Fail(std::move(error));
}

std::optional<Error> Connection::EndedBy() const {
  std::lock_guard lock(mu_);
  return ended_by_;
}

std::optional<Error> Connection::EndedWriteError() const {
  std::lock_guard lock(mu_);
  if (!ended_by_.has_value()) return std::nullopt;
  return EndedError();
}

std::optional<Result<bool>> Connection::AnswerAfterEnd(std::string_view sql,
                                                       bool read_only) {
  // The error left no transaction open: one open now was begun since, with
  // a plain BEGIN (a read's, or a copy's), and has only read. Its COMMIT or
  // ROLLBACK ends it alone, and the error stays for the owner.
  const bool begun_since = sqlite3_get_autocommit(db_) == 0;
  if (RollsBackTransaction(sql)) {
    if (begun_since) return std::nullopt;
    // What the transaction wrote is gone already.
    ended_by_.reset();
    return false;
  }
  if (CommitsTransaction(sql)) {
    if (begun_since) return std::nullopt;
    Error ended = EndedError();
    ended_by_.reset();
    return Fail(std::move(ended));
  }
  // A plain BEGIN may begin a read; a write begun with it is refused by
  // BeginWrite, and its first write here.
  if (!read_only || StartsWithKeyword(sql, "SAVEPOINT")) {
    return Fail(EndedError());
  }
  return std::nullopt;
}

Error Connection::EndedError() const {
  return Wrap("sql: the transaction was rolled back by an earlier error",
              *ended_by_);
}

void Connection::NoteFailure(std::string_view sql, bool was_open,
                             const Error& error) {
  // The owner's own COMMIT or ROLLBACK ends the transaction whatever it
  // answers; a read transaction ends with nothing written.
  if (!was_open || reading_ || sqlite3_get_autocommit(db_) == 0) return;
  if (RollsBackTransaction(sql) || CommitsTransaction(sql)) return;
  // A transaction begun after an earlier error ended the owner's has only
  // read: the owner's error is the one to tell.
  if (!ended_by_.has_value()) ended_by_ = error;
}

Status Connection::BeginImmediate() { return Discard(Exec(kBeginImmediate)); }

Status Connection::Commit() { return Discard(Exec(kCommit)); }

Status Connection::Rollback() { return Discard(Exec(kRollback)); }

void Connection::RollbackQuietly() noexcept {
  try {
    auto lock = Lock();
    ended_by_.reset();
    RollbackOpen();
  } catch (...) {
    // The lock could not be taken (a broken mutex): nothing was done.
  }
}

void Connection::RollbackOpen() noexcept {
  try {
    auto open = [&] {
      return db_ != nullptr && sqlite3_get_autocommit(db_) == 0;
    };
    if (open()) (void)Exec(kRollback);
    // The prepared statement may have had to be prepared again (a schema
    // change) and found no memory for it: once more, from the text.
    if (open()) (void)ExecScript("ROLLBACK");
  } catch (...) {
    // An error's text, or the text of the second try, found no memory.
  }
}

Result<Connection::WriteScope> Connection::BeginWrite(bool deferred) {
  if (db_ == nullptr) return Fail(ErrDatabaseClosed);
  if (reading_) return Fail(Error("sql: write inside a read transaction"));
  if (ended_by_.has_value()) return Fail(EndedError());
  // A frame that has read nothing yet leaves this connection to the write.
  if (ReadFrame::Pending()) ReadFrame::Of().conn = this;
  if (sqlite3_get_autocommit(db_) == 0) {
    MORVIX_TRY(Discard(Exec(kSavepoint)));
    return WriteScope::kSavepoint;
  }
  MORVIX_TRY(Discard(Exec(deferred ? kBeginRead : kBeginImmediate)));
  return WriteScope::kTransaction;
}

bool Connection::WriteLockRefused() const {
  // A read refused as busy leaves no transaction of the file open: it has
  // waited out the busy timeout already.
  return db_ != nullptr &&
         (sqlite3_extended_errcode(db_) & 0xff) == SQLITE_BUSY &&
         sqlite3_txn_state(db_, nullptr) == SQLITE_TXN_READ;
}

Result<ReadTransaction> Connection::BeginRead() {
  if (NoOtherWriter()) return ReadTransaction();
  auto lock = Lock();
  // Inside a read frame, the frame's transaction is the one.
  if (ReadFrame::Pending()) {
    MORVIX_TRY(BeginFrameRead());
    return ReadTransaction();
  }
  if (db_ == nullptr || sqlite3_get_autocommit(db_) == 0) {
    return ReadTransaction();
  }
  MORVIX_TRY(Discard(Exec(kBeginRead)));
  reading_ = true;
  return ReadTransaction(this, std::move(lock));
}

void Connection::EndRead() noexcept {
  // Its COMMIT, or its ROLLBACK, runs while the read is still marked as
  // open: it ends the read alone, never a transaction that an error ended
  // before the read began (see EndedBy).
  bool ended = false;
  try {
    // A statement that failed may have ended the transaction already.
    ended = db_ == nullptr || sqlite3_get_autocommit(db_) != 0 ||
            Discard(Exec(kCommit)).has_value();
  } catch (...) {
    // Only an error's text can have failed to be made.
  }
  // Nothing was written: rolling back loses nothing.
  if (!ended) RollbackOpen();
  reading_ = false;
}

void ReadTransaction::End() noexcept {
  if (conn_ == nullptr) return;
  conn_->EndRead();
  conn_ = nullptr;
  lock_ = {};
}

void Connection::AbandonWrite(WriteScope scope) noexcept {
  try {
    (void)EndWrite(scope, false);
  } catch (...) {
    // Only an error's text can have failed to be made.
  }
}

Status Connection::EndWrite(WriteScope scope, bool commit) {
  if (scope == WriteScope::kTransaction) {
    if (commit) {
      Status committed = Discard(Exec(kCommit));
      if (committed) return {};
      // A commit refused (a busy file, a full disk) may leave the
      // transaction open: nothing of it is stored.
      RollbackQuietly();
      return committed;
    }
    RollbackQuietly();
    return {};
  }
  // The transaction around the savepoint is gone, and the savepoint with
  // it: its owner ends it.
  if (ended_by_.has_value()) {
    if (commit) return Fail(EndedError());
    return {};
  }
  if (!commit) NoteRollback();
  if (commit) {
    Status released = Discard(Exec(kRelease));
    if (released) return {};
    // A failed release (e.g. a deferred constraint) must not leave it open.
    NoteRollback();
    (void)Exec(kRollbackTo);
    (void)Exec(kRelease);
    return released;
  }
  Status rolled_back = Discard(Exec(kRollbackTo));
  Status released = Discard(Exec(kRelease));
  return rolled_back ? released : rolled_back;
}

}  // namespace morvix::db
