// Reading a statement's result row into fields, and binding fields as its
// parameters: one rule for every type a row struct holds (see db/row.h),
// NULL included.
#ifndef MORVIX_DB_ROW_IO_H_
#define MORVIX_DB_ROW_IO_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/error.h"
#include "common/json_value.h"
#include "common/optional_json.h"
#include "common/time_codec.h"
#include "db/row.h"

// SQLite's handle types; sqlite3.h itself stays inside db/.
struct sqlite3_stmt;
struct sqlite3_value;

namespace morvix::db {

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

}  // namespace morvix::db

#endif  // MORVIX_DB_ROW_IO_H_
