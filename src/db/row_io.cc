/*
 * Converts between SQLite's stored values and C++ fields, one column or parameter at a time. A
 * read asks for the current column's type, which also keeps a handle to its value, then converts
 * that value and moves on to the next column. A failed conversion leaves the position where it
 * was, so the error names the column that failed. Optional fields settle NULL before the
 * conversion. Binding works the same way from parameter 1: the position moves only after SQLite
 * accepts a value, and texts and blobs are copied, so the caller's buffers need not outlive the
 * call.
 */
#include "db/row_io.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <bit>

#include "db/sqlite_error.h"

namespace morvix::db {
namespace {

// Type names for the conversion errors. The callers deal with NULL first, so the default case
// stands for text.
const char* SqliteTypeName(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "int64";
    case SQLITE_FLOAT:
      return "float64";
    case SQLITE_BLOB:
      return "[]uint8";
    default:
      return "string";
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// RowReader

bool RowReader::IsNull(int column) const {
  // Looks at the column without moving the reader, so ReadColumn can test for NULL and still read
  // the same column afterwards.
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

// Leaves column_ as it is: the ReadAs that follows takes value_ and advances. Calling a ReadAs
// without this first would convert the value of an earlier column.
int RowReader::NextType() {
  value_ = sqlite3_column_value(stmt_, column_);
  return sqlite3_value_type(value_);
}

int RowReader::ColumnCount() const { return sqlite3_column_count(stmt_); }

std::string_view RowReader::ColumnName(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name != nullptr ? std::string_view(name) : std::string_view();
}

RowReader::Kind RowReader::ColumnKind(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      return Kind::kInteger;
    case SQLITE_FLOAT:
      return Kind::kFloat;
    case SQLITE_TEXT:
      return Kind::kText;
    case SQLITE_BLOB:
      return Kind::kBlob;
    default:
      return Kind::kNull;
  }
}

// Names the column at column_, counted from 0, so it must be built before the reader advances.
Error RowReader::NullError(const char* type_name) const {
  const char* name = sqlite3_column_name(stmt_, column_);
  return Errorf(
      "sql: Scan error on column index {}, name \"{}\": converting NULL to {} "
      "is unsupported",
      column_, name != nullptr ? name : "", type_name);
}

// Accepts integers, and floats that hold a whole number in range: 3.0 reads as 3, while 3.5 fails.
// Text is refused even when it spells a number.
Status RowReader::ReadAs(int type, int64_t& out) {
  if (type == SQLITE_NULL) return Fail(NullError("int64"));
  if (type == SQLITE_FLOAT) {
    double d = sqlite3_value_double(value_);
    // The bounds are -2^63, which fits, and 2^63, which does not. They are tested before the cast
    // because casting a double outside the range of int64_t is undefined; written as a negation,
    // the test also refuses NaN.
    if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18) ||
        d != static_cast<double>(static_cast<int64_t>(d))) {
      return Fail(Errorf(
          "sql: Scan error on column index {}: converting float64 {} to int64",
          column_, d));
    }
  } else if (type != SQLITE_INTEGER) {
    return Fail(
        Errorf("sql: Scan error on column index {}: converting {} to int64 is "
               "unsupported",
               column_, SqliteTypeName(type)));
  }
  out = sqlite3_value_int64(value_);
  ++column_;
  return {};
}

// Integers are accepted too; beyond 2^53 in magnitude they may be rounded to the nearest double.
Status RowReader::ReadAs(int type, double& out) {
  if (type == SQLITE_NULL) return Fail(NullError("float64"));
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) {
    return Fail(Errorf(
        "sql: Scan error on column index {}: converting {} to float64 is "
        "unsupported",
        column_, SqliteTypeName(type)));
  }
  out = sqlite3_value_double(value_);
  ++column_;
  return {};
}

Status RowReader::ReadAs(int type, std::string& out) {
  if (type == SQLITE_NULL) return Fail(NullError("string"));
  // The text is asked for before its size: this call may convert the value (a number becomes its
  // decimal text), and the byte count must be that of the converted form. Using the count rather
  // than a terminator keeps embedded zero bytes.
  const auto* text = sqlite3_value_text(value_);
  int size = sqlite3_value_bytes(value_);
  if (text == nullptr || size <= 0) {
    out.clear();
  } else {
    out.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
  }
  ++column_;
  return {};
}

// Unlike the other plain reads, NULL is no error here and gives empty bytes. An optional field
// still tells the two apart, since ReadOptional handles NULL before coming here.
Status RowReader::ReadAs(int type, Bytes& out) {
  if (type == SQLITE_NULL) {
    out.clear();
    ++column_;
    return {};
  }
  const auto* data = static_cast<const uint8_t*>(sqlite3_value_blob(value_));
  int size = sqlite3_value_bytes(value_);
  if (data == nullptr || size <= 0) {
    out.clear();
  } else {
    out.assign(data, data + size);
  }
  ++column_;
  return {};
}

Status RowReader::ReadAs(int type, Time& out) {
  if (type == SQLITE_NULL) return Fail(NullError("time.Time"));
  // Time columns are read leniently, as stored files hold them: an integer
  // counts seconds since 1970 (milliseconds beyond 10^12 in magnitude), and a
  // text that is no time reads as the zero time.
  if (type == SQLITE_INTEGER) {
    int64_t v = sqlite3_value_int64(value_);
    ++column_;
    constexpr int64_t kMillisThreshold = 1'000'000'000'000;
    if (v > kMillisThreshold || v < -kMillisThreshold) {
      // For example 1700000000123 gives 1700000000 seconds and 123000000 nanoseconds. Division
      // truncates toward zero, so a negative count gives a negative nanosecond part as well.
      // Exactly 10^12 still counts as seconds.
      out = Time::FromUnix(v / 1000, (v % 1000) * 1'000'000);
    } else {
      out = Time::FromUnix(v, 0);
    }
    return {};
  }
  // Floats and blobs come this way too, read as text and then parsed. The text read advances the
  // column, so this path must not do so again.
  std::string text;
  MORVIX_TRY(ReadAs(type, text));
  Result<Time> parsed = ParseDbTime(text);
  out = parsed ? *parsed : Time();
  return {};
}

Status RowReader::Read(int64_t& out) { return ReadAs(NextType(), out); }
Status RowReader::Read(double& out) { return ReadAs(NextType(), out); }
Status RowReader::Read(std::string& out) { return ReadAs(NextType(), out); }
Status RowReader::Read(Bytes& out) { return ReadAs(NextType(), out); }
Status RowReader::Read(Time& out) { return ReadAs(NextType(), out); }

Status RowReader::Read(uint64_t& out) {
  int64_t v = 0;
  MORVIX_TRY(Read(v));
  // Undoes the binding of unsigned ids: a stored -1 reads as 18446744073709551615.
  out = std::bit_cast<uint64_t>(v);
  return {};
}

Status RowReader::Read(bool& out) {
  int64_t v = 0;
  MORVIX_TRY(Read(v));
  out = v != 0;
  return {};
}

template <typename T>
Status RowReader::ReadOptional(std::optional<T>& out) {
  // NULL is settled here, so the ReadAs below never reports it as an error.
  const int type = NextType();
  if (type == SQLITE_NULL) {
    out.reset();
    ++column_;
    return {};
  }
  // A row object read again and again keeps its buffers.
  MORVIX_TRY(ReadAs(type, out.has_value() ? *out : out.emplace()));
  return {};
}

Status RowReader::Read(std::optional<int64_t>& out) {
  return ReadOptional(out);
}
Status RowReader::Read(std::optional<double>& out) { return ReadOptional(out); }
Status RowReader::Read(std::optional<uint64_t>& out) {
  std::optional<int64_t> v;
  MORVIX_TRY(ReadOptional(v));
  if (v.has_value()) {
    // Goes through a local signed optional, as SQLite has no unsigned integers; a failed read
    // leaves the caller's field untouched.
    out = std::bit_cast<uint64_t>(*v);
  } else {
    out.reset();
  }
  return {};
}
Status RowReader::Read(std::optional<float>& out) {
  std::optional<double> v;
  MORVIX_TRY(ReadOptional(v));
  if (v.has_value()) {
    // Floats are bound widened to double, which is exact, so narrowing gives back the same float.
    out = static_cast<float>(*v);
  } else {
    out.reset();
  }
  return {};
}
Status RowReader::Read(std::optional<bool>& out) {
  std::optional<int64_t> v;
  MORVIX_TRY(ReadOptional(v));
  if (v.has_value()) {
    // Any integer other than 0 reads as true, not just 1.
    out = *v != 0;
  } else {
    out.reset();
  }
  return {};
}
Status RowReader::Read(std::optional<std::string>& out) {
  return ReadOptional(out);
}
Status RowReader::Read(std::optional<Bytes>& out) { return ReadOptional(out); }
Status RowReader::Read(std::optional<Time>& out) { return ReadOptional(out); }

Status RowReader::Read(std::optional<std::string_view>& out) {
  const int type = NextType();
  // Advancing before the value is used is fine here: value_ already refers to it, and no type is
  // refused below.
  ++column_;
  if (type == SQLITE_NULL) {
    out.reset();
    return {};
  }
  const auto* text = sqlite3_value_text(value_);
  const int size = sqlite3_value_bytes(value_);
  if (text == nullptr || size <= 0) {
    // A present but empty view, so that '' stays distinct from NULL.
    out.emplace();
  } else {
    out.emplace(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
  }
  return {};
}

namespace internal {

Error ColumnCountError(int given, size_t read) {
  return Errorf("sql: result columns: the statement gives {}, the row reads {}",
                given, read);
}

}  // namespace internal

// ---------------------------------------------------------------------------
// Binder

Status Binder::Check(int rc) {
  // Each Bind ends in one call of this, which keeps index_ in step with the parameters. On failure
  // index_ still names the refused parameter, counted from 1.
  if (rc == SQLITE_OK) {
    ++index_;
    return {};
  }
  sqlite3* db = sqlite3_db_handle(stmt_);
  return Fail(CodeError(
      rc, fmt::format("sql: bind parameter {}: {}", index_,
                      db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc))));
}

Status Binder::Bind(std::nullopt_t) {
  return Check(sqlite3_bind_null(stmt_, index_));
}
Status Binder::Bind(std::nullptr_t) {
  return Check(sqlite3_bind_null(stmt_, index_));
}
Status Binder::Bind(int64_t v) {
  return Check(sqlite3_bind_int64(stmt_, index_, v));
}
Status Binder::Bind(double v) {
  return Check(sqlite3_bind_double(stmt_, index_, v));
}
Status Binder::Bind(std::string_view v) {
  // A null pointer would bind NULL; an empty text must stay ''.
  const char* data = v.data() != nullptr ? v.data() : "";
  return Check(sqlite3_bind_text64(stmt_, index_, data, v.size(),
                                   SQLITE_TRANSIENT, SQLITE_UTF8));
}
Status Binder::Bind(const char* v) {
  if (v == nullptr) return Bind(std::nullopt);
  return Bind(std::string_view(v));
}
Status Binder::Bind(std::span<const uint8_t> v) {
  // An empty span may have a null pointer, which sqlite3_bind_blob64 would store as NULL; a
  // zero-length zeroblob keeps it an empty blob.
  if (v.empty()) return Check(sqlite3_bind_zeroblob(stmt_, index_, 0));
  return Check(
      sqlite3_bind_blob64(stmt_, index_, v.data(), v.size(), SQLITE_TRANSIENT));
}
// The formatted text need only last for this call, because binding a text copies it.
Status Binder::Bind(const Time& v) { return Bind(FormatDbTime(v)); }

}  // namespace morvix::db
