/*
 * Runs the migration's SQL with positional parameters and returns rows as maps from column name to
 * value. NativeDB takes the connection lock, checks the transaction, then prepares, binds and
 * steps a statement. InTransaction hands its callback a second NativeDB on the same connection,
 * marked as inside a transaction, and that mark is what makes CheckTransaction refuse work once
 * the transaction is gone. The probes at the end pass on errors that IsConversionFailure
 * recognises and turn other query errors into false or 0.
 */
#include "legacy/migration_db.h"

#include <fmt/format.h>

#include <optional>

#include "common/base64.h"
#include "common/uuid.h"
#include "db/errors.h"
#include "legacy/msgpack.h"

namespace morvix::legacy {
namespace {

constexpr std::string_view kBase64Prefix = "base64:";

// What the last statement did: rows changed and the last inserted row id.
constexpr db::Statement kLastChanges{"SELECT changes(), last_insert_rowid()"};

// Binds in list order, so the first value goes to the first placeholder, and stops at the first
// value that cannot be bound.
Status BindAll(db::Binder binder, std::span<const SqlValue> params) {
  for (const SqlValue& param : params) {
    Status bound = std::visit(
        [&binder](const auto& v) -> Status {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            return binder.Bind(std::nullopt);
          } else if constexpr (std::is_same_v<T, std::string>) {
            return binder.Bind(std::string_view(v));
          } else if constexpr (std::is_same_v<T, Blob>) {
            return binder.Bind(std::span<const uint8_t>(v.bytes));
          } else {
            return binder.Bind(v);
          }
        },
        param);
    MORVIX_TRY(bound);
  }
  return {};
}

// The kind is taken from the stored value of this row, not from the column's declared type, so one
// column may give different alternatives in different rows.
Result<MapRow> ReadMapRow(db::RowReader reader) {
  std::map<std::string, SqlValue, std::less<>> values;
  const int columns = reader.ColumnCount();
  for (int i = 0; i < columns; ++i) {
    SqlValue value;
    reader.Seek(i);
    switch (reader.ColumnKind(i)) {
      case db::RowReader::Kind::kNull:
        // A NULL leaves `value` as constructed, but the column is still entered in the map below.
        break;
      case db::RowReader::Kind::kInteger: {
        int64_t v = 0;
        MORVIX_TRY(reader.Read(v));
        value = v;
        break;
      }
      case db::RowReader::Kind::kFloat: {
        double v = 0;
        MORVIX_TRY(reader.Read(v));
        value = v;
        break;
      }
      case db::RowReader::Kind::kText: {
        std::string v;
        MORVIX_TRY(reader.Read(v));
        value = std::move(v);
        break;
      }
      case db::RowReader::Kind::kBlob: {
        db::Bytes v;
        MORVIX_TRY(reader.Read(v));
        value = Blob{std::move(v)};
        break;
      }
    }
    const std::string_view name = reader.ColumnName(i);
    // SQLite names every column of these statements; no name means it ran
    // out of memory.
    if (name.empty()) {
      return Fail(db::ErrStorageFailure.WithMessage(
          "sql: no name for a result column: out of memory"));
    }
    // When two result columns share a name the later one wins: SELECT 1 AS a, 2 AS a leaves a = 2.
    values.insert_or_assign(std::string(name), std::move(value));
  }
  return MapRow(std::move(values));
}

}  // namespace

SqlValue Nullable(const std::optional<std::string>& v) {
  if (!v.has_value()) return std::monostate();
  return *v;
}

SqlValue Nullable(const std::optional<int64_t>& v) {
  if (!v.has_value()) return std::monostate();
  return *v;
}

// ---------------------------------------------------------------------------
// MapRow

const SqlValue* MapRow::Find(std::string_view column) const {
  auto it = values_.find(column);
  return it == values_.end() ? nullptr : &it->second;
}

// A column that is not in the result counts as NULL, so a misspelt name does not show up as an
// error.
bool MapRow::IsNull(std::string_view column) const {
  const SqlValue* v = Find(column);
  return v == nullptr || std::holds_alternative<std::monostate>(*v);
}

// Reals are truncated, 2.9 to 2, and give 0 when they do not fit. Text is not parsed: "12" gives
// 0.
int64_t MapRow::GetInt64(std::string_view column) const {
  const SqlValue* v = Find(column);
  if (v == nullptr) return 0;
  if (const auto* i = std::get_if<int64_t>(v)) return *i;
  if (const auto* d = std::get_if<double>(v)) {
    return msgpack::TruncateToInt64(*d).value_or(0);
  }
  return 0;
}

// A blob's bytes are taken over unchanged as text; numbers are not formatted and give "".
std::string MapRow::GetString(std::string_view column) const {
  const SqlValue* v = Find(column);
  if (v == nullptr) return "";
  if (const auto* s = std::get_if<std::string>(v)) return *s;
  if (const auto* b = std::get_if<Blob>(v)) {
    return std::string(b->bytes.begin(), b->bytes.end());
  }
  return "";
}

std::vector<uint8_t> MapRow::GetBytes(std::string_view column) const {
  const SqlValue* v = Find(column);
  if (v == nullptr) return {};
  if (const auto* b = std::get_if<Blob>(v)) return b->bytes;
  if (const auto* s = std::get_if<std::string>(v)) {
    // The text "base64:AQI=" gives the bytes 1 and 2. If the part after the prefix does not
    // decode, the whole text is returned as bytes, prefix included.
    if (s->starts_with(kBase64Prefix)) {
      auto decoded =
          Base64Decode(std::string_view(*s).substr(kBase64Prefix.size()));
      if (decoded) return std::move(*decoded);
    }
    return std::vector<uint8_t>(s->begin(), s->end());
  }
  return {};
}

std::optional<int64_t> MapRow::GetNullableInt64(std::string_view column) const {
  // Only NULL or a missing column gives nothing; a value of an unsuitable kind, such as a text,
  // still gives 0.
  if (IsNull(column)) return std::nullopt;
  return GetInt64(column);
}

std::optional<std::string> MapRow::GetNullableString(
    std::string_view column) const {
  if (IsNull(column)) return std::nullopt;
  return GetString(column);
}

// ---------------------------------------------------------------------------
// MigrationDB

Result<std::optional<MapRow>> MigrationDB::QueryRow(
    std::string_view sql, std::span<const SqlValue> params) {
  std::optional<MapRow> first;
  // All rows are read and held before the first is picked, so the SQL itself should keep the
  // result small.
  std::vector<MapRow> rows = MORVIX_TRY(Query(sql, params));
  if (!rows.empty()) first = std::move(rows.front());
  return first;
}

// ---------------------------------------------------------------------------
// NativeDB

Status NativeDB::CheckTransaction() const {
  // SQLite can roll a transaction back by itself after some errors, such as a full disk. Later
  // statements would then commit one by one, outside the transaction the caller relies on, so they
  // are refused.
  if (in_transaction_ && !conn_.InTransaction()) {
    return Fail(ErrTransactionLost);
  }
  return {};
}

Result<std::pair<int64_t, int64_t>> NativeDB::Run(
    std::string_view sql, std::span<const SqlValue> params) {
  // Held until the counts are read, so that no other user of the connection can change them in
  // between. Inside InTransaction the same thread already holds this lock, so it must be
  // re-entrant.
  auto lock = conn_.Lock();
  MORVIX_TRY(CheckTransaction());
  {
    // The block ends the statement before its counts are queried. Any rows it yields are stepped
    // over and dropped, so that it runs to completion.
    db::PreparedStatement ps = MORVIX_TRY(conn_.PrepareSql(sql));
    MORVIX_TRY(BindAll(ps.Params(), params));
    while (MORVIX_TRY(ps.Step())) {
    }
  }
  std::pair<int64_t, int64_t> counts;
  MORVIX_TRY(conn_.QueryEach(kLastChanges, [&](db::RowReader& r) {
    return r(counts.first, counts.second);
  }));
  return counts;
}

Status NativeDB::Exec(std::string_view sql) {
  MORVIX_TRY(Run(sql, {}));
  return {};
}

// The count is SQLite's changes(), which only INSERT, UPDATE and DELETE set; after other
// statements it still shows an earlier one.
Result<int64_t> NativeDB::ExecParams(std::string_view sql,
                                     std::span<const SqlValue> params) {
  auto counts = MORVIX_TRY(Run(sql, params));
  return counts.first;
}

// The row id is the connection's last inserted one, so it belongs to this statement only if a row
// was really inserted.
Result<int64_t> NativeDB::Insert(std::string_view sql,
                                 std::span<const SqlValue> params) {
  auto counts = MORVIX_TRY(Run(sql, params));
  return counts.second;
}

// The statement stays open and the lock held while `fn` runs. `fn` may run other statements on
// this connection, as the knowledge conversion does when it inserts while reading, but SQLite does
// not define whether changes to the table being read show up in later rows.
Status NativeDB::QueryEach(std::string_view sql,
                           std::span<const SqlValue> params,
                           const std::function<Status(const MapRow&)>& fn) {
  auto lock = conn_.Lock();
  MORVIX_TRY(CheckTransaction());
  db::PreparedStatement ps = MORVIX_TRY(conn_.PrepareSql(sql));
  MORVIX_TRY(BindAll(ps.Params(), params));
  while (MORVIX_TRY(ps.Step())) {
    MapRow row = MORVIX_TRY(ReadMapRow(ps.Row()));
    // The first error from `fn` ends the reading and is returned unchanged.
    MORVIX_TRY(fn(row));
  }
  return {};
}

Result<std::vector<MapRow>> NativeDB::Query(std::string_view sql,
                                            std::span<const SqlValue> params) {
  std::vector<MapRow> rows;
  MORVIX_TRY(QueryEach(sql, params, [&rows](const MapRow& row) -> Status {
    rows.push_back(row);
    return {};
  }));
  return rows;
}

Status NativeDB::InTransaction(const std::function<Status(MigrationDB&)>& fn) {
  // A nested call joins the open transaction: its failure undoes nothing by itself, so the outer
  // callback must return the error to have the work rolled back.
  if (in_transaction_) return fn(*this);
  // No other statement comes between while the transaction is open.
  auto lock = conn_.Lock();
  // IMMEDIATE takes the write lock at once, so a competing writer makes this line fail and not a
  // later write halfway through.
  MORVIX_TRY_WRAP(db::Discard(conn_.ExecSql("BEGIN IMMEDIATE")),
                  "failed to begin transaction");
  // Also when `fn` throws (running out of memory in our own code); nothing
  // to do once the transaction has ended.
  db::RollbackOnExit rollback(conn_);
  NativeDB tx(conn_, /*in_transaction=*/true);
  Status done = fn(tx);
  if (done) {
    Status committed = db::Discard(conn_.ExecSql("COMMIT"));
    // A COMMIT that fails, for example because the database is busy, can leave the transaction
    // open. It is rolled back here, and the caller gets the commit's error.
    if (!committed && conn_.InTransaction()) {
      (void)conn_.ExecSql("ROLLBACK");
    }
    return committed;
  }
  Status rolled_back = db::Discard(conn_.ExecSql("ROLLBACK"));
  if (!rolled_back) {
    return Fail(Errorf("transaction failed: {}, rollback failed: {}",
                       done.error().Text(), rolled_back.error().Text()));
  }
  return done;
}

// ---------------------------------------------------------------------------
// Failures, rows and probes

bool IsConversionFailure(const Error& error) {
  // These errors concern the conversion as a whole and not a single row or query, so callers pass
  // them on where they would otherwise log or use a default.
  return db::IsStorageFailure(error) || Is(error, ErrTransactionLost) ||
         Is(error, ErrConversionMeans);
}

Status ForEachRow(MigrationDB& db, std::string_view sql,
                  std::span<const SqlValue> params, std::string_view read_error,
                  const std::function<Status(const MapRow&)>& fn) {
  // QueryEach returns errors of `fn` and of the reading alike. Keeping the callback's error here
  // lets it go back unchanged, while only a read failure gets the read_error text.
  std::optional<Error> stopped;
  Status read = db.QueryEach(sql, params, [&](const MapRow& row) -> Status {
    Status done = fn(row);
    if (!done) stopped = done.error();
    return done;
  });
  if (stopped.has_value()) return Fail(*stopped);
  MORVIX_TRY_WRAP(std::move(read), read_error);
  return {};
}

Result<std::string> NewRowUuid() {
  Result<std::string> uuid = NewUuidV4();
  // The error is recast as ErrConversionMeans so that IsConversionFailure recognises it; the
  // original text is kept.
  if (!uuid) return Fail(ErrConversionMeans.WithMessage(uuid.error().Text()));
  return uuid;
}

Result<bool> TableExists(MigrationDB& db, std::string_view table) {
  const SqlValue name{std::string(table)};
  auto row = db.QueryRow(
      "SELECT COUNT(*) as cnt FROM sqlite_master WHERE type='table' AND "
      "name=?",
      std::span(&name, 1));
  // Other query errors are answered as "no such table", which makes callers skip the table.
  if (!row) {
    if (IsConversionFailure(row.error())) return Fail(row.error());
    return false;
  }
  return row->has_value() && (*row)->GetInt64("cnt") > 0;
}

Result<bool> ColumnExists(MigrationDB& db, std::string_view table,
                          std::string_view column) {
  const SqlValue name{std::string(table)};
  auto rows =
      db.Query("SELECT name FROM pragma_table_info(?)", std::span(&name, 1));
  if (!rows) {
    if (IsConversionFailure(rows.error())) return Fail(rows.error());
    return false;
  }
  for (const MapRow& row : *rows) {
    if (row.GetString("name") == column) return true;
  }
  return false;
}

Result<int64_t> CountRows(MigrationDB& db, std::string_view table) {
  // Checked first so that a missing table counts as 0 without running a query that must fail.
  if (!MORVIX_TRY(TableExists(db, table))) return 0;
  // The names are the conversion's own constants.
  auto row =
      db.QueryRow(fmt::format("SELECT COUNT(*) as cnt FROM \"{}\"", table));
  if (!row) {
    if (IsConversionFailure(row.error())) return Fail(row.error());
    return 0;
  }
  if (!row->has_value()) return 0;
  return (*row)->GetInt64("cnt");
}

}  // namespace morvix::legacy
