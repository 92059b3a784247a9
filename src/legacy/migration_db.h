// The narrow database interface the conversion of the older layout works
// through: statements with bound parameters, rows read as loose maps from
// column name to value, and one transaction around the whole conversion.
#ifndef MORVIX_LEGACY_MIGRATION_DB_H_
#define MORVIX_LEGACY_MIGRATION_DB_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/error.h"
#include "db/connection.h"
#include "logging/logger.h"

namespace morvix::legacy {

// A byte string, as opposed to a text.
struct Blob {
  std::vector<uint8_t> bytes;
  bool operator==(const Blob&) const = default;
};

// One column value: null, an integer, a float, a text or a byte string.
using SqlValue =
    std::variant<std::monostate, int64_t, double, std::string, Blob>;
using Params = std::vector<SqlValue>;

// An optional text or integer as a parameter (null when absent).
SqlValue Nullable(const std::optional<std::string>& v);
SqlValue Nullable(const std::optional<int64_t>& v);

// A statement's transaction was rolled back underneath it (SQLite does so on
// some I/O and memory failures); nothing more may be written.
inline const Error ErrTransactionLost{
    "the conversion's transaction is no longer active"};

// A failure of the conversion's own means outside the database (the random
// source); its message is the cause's.
inline const Error ErrConversionMeans{"the conversion cannot go on"};

// Whether `error` is a failure of the conversion itself: the database could
// not do its work (db::IsStorageFailure: memory, I/O, a full disk, a
// damaged file, the time limit), the transaction is gone, or the conversion's
// own means failed (ErrConversionMeans). Such a failure ends the conversion,
// and with it the opening; any other failure of a row, a statement or a
// probe belongs to what it read or wrote and is logged and skipped.
bool IsConversionFailure(const Error& error);

// One result row: the value of each column by name.
class MapRow {
 public:
  MapRow() = default;
  explicit MapRow(std::map<std::string, SqlValue, std::less<>> values)
      : values_(std::move(values)) {}

  // True for an absent column or a null value.
  bool IsNull(std::string_view column) const;
  // An integer as it is; a float truncated toward zero (0 when it is not
  // finite or outside the 64-bit range); anything else 0.
  int64_t GetInt64(std::string_view column) const;
  // A text as it is, a byte string as text, anything else "".
  std::string GetString(std::string_view column) const;
  // A byte string as it is; a text beginning "base64:" decoded from Base64
  // after that prefix (the whole text when that fails); any other text as
  // its bytes; anything else empty.
  std::vector<uint8_t> GetBytes(std::string_view column) const;
  // Nothing for null; otherwise GetInt64.
  std::optional<int64_t> GetNullableInt64(std::string_view column) const;
  // Nothing for null; a text or byte string as text; any other value "".
  std::optional<std::string> GetNullableString(std::string_view column) const;

  bool operator==(const MapRow&) const = default;

 private:
  const SqlValue* Find(std::string_view column) const;

  std::map<std::string, SqlValue, std::less<>> values_;
};

class MigrationDB {
 public:
  virtual ~MigrationDB() = default;

  // A statement without parameters.
  virtual Status Exec(std::string_view sql) = 0;
  // A statement with parameters; the number of rows it changed.
  virtual Result<int64_t> ExecParams(std::string_view sql,
                                     std::span<const SqlValue> params) = 0;
  // An INSERT; the id of the row it inserted.
  virtual Result<int64_t> Insert(std::string_view sql,
                                 std::span<const SqlValue> params) = 0;
  // Every row, in the order the database returns them.
  virtual Result<std::vector<MapRow>> Query(
      std::string_view sql, std::span<const SqlValue> params = {}) = 0;
  // Calls `fn` for each row as it is read; stops at its first failure.
  virtual Status QueryEach(std::string_view sql,
                           std::span<const SqlValue> params,
                           const std::function<Status(const MapRow&)>& fn) = 0;
  // The first row, or nothing when there is none.
  Result<std::optional<MapRow>> QueryRow(std::string_view sql,
                                         std::span<const SqlValue> params = {});
  // Runs `fn` inside one transaction, committed when it succeeds and rolled
  // back when it fails; inside an open transaction it simply runs `fn`.
  virtual Status InTransaction(
      const std::function<Status(MigrationDB&)>& fn) = 0;
};

// MigrationDB over the connection of a document database, optionally bound
// to a transaction open on it. It never closes the connection.
class NativeDB final : public MigrationDB {
 public:
  explicit NativeDB(db::Connection& conn, bool in_transaction = false)
      : conn_(conn), in_transaction_(in_transaction) {}

  Status Exec(std::string_view sql) override;
  Result<int64_t> ExecParams(std::string_view sql,
                             std::span<const SqlValue> params) override;
  Result<int64_t> Insert(std::string_view sql,
                         std::span<const SqlValue> params) override;
  Result<std::vector<MapRow>> Query(
      std::string_view sql, std::span<const SqlValue> params = {}) override;
  Status QueryEach(std::string_view sql, std::span<const SqlValue> params,
                   const std::function<Status(const MapRow&)>& fn) override;
  Status InTransaction(const std::function<Status(MigrationDB&)>& fn) override;

 private:
  // Runs a statement to its end; the connection's changes() and
  // last_insert_rowid() after it.
  Result<std::pair<int64_t, int64_t>> Run(std::string_view sql,
                                          std::span<const SqlValue> params);
  // Fails with ErrTransactionLost when bound to a transaction that is gone.
  Status CheckTransaction() const;

  db::Connection& conn_;
  bool in_transaction_;
};

// Runs `fn` on each row of `sql`: a failure of `fn` comes back as it is, a
// failure to read the rows wrapped as "<read_error>: …".
Status ForEachRow(MigrationDB& db, std::string_view sql,
                  std::span<const SqlValue> params, std::string_view read_error,
                  const std::function<Status(const MapRow&)>& fn);

// A failed write of a row: logged at warn as `warning` with `fields` and the
// key "error" and skipped, unless it is a failure of the conversion itself,
// which is given back.
template <typename... Fields>
Status SkipRow(const Error& error, std::string_view warning,
               const Fields&... fields);

// A new random uuid for a converted row; a failure of the random source is
// a failure of the conversion (ErrConversionMeans).
Result<std::string> NewRowUuid();

// Whether a table of that name exists (views and indexes do not count); a
// query that fails answers false, unless it is a failure of the conversion
// itself, which is given back.
Result<bool> TableExists(MigrationDB& db, std::string_view table);
// Whether `table` has a column of exactly that name, as TableExists answers.
// `table` is one of the conversion's own names.
Result<bool> ColumnExists(MigrationDB& db, std::string_view table,
                          std::string_view column);
// The rows of `table` (one of the conversion's own names), for the log; 0
// when it does not exist or cannot be counted, as TableExists answers.
Result<int64_t> CountRows(MigrationDB& db, std::string_view table);

// ---------------------------------------------------------------------------

template <typename... Fields>
Status SkipRow(const Error& error, std::string_view warning,
               const Fields&... fields) {
  if (IsConversionFailure(error)) return Fail(error);
  logging::Warn(warning, fields..., "error", error);
  return {};
}

}  // namespace morvix::legacy

#endif  // MORVIX_LEGACY_MIGRATION_DB_H_
