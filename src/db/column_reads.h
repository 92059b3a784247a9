// Reads of single columns for the statements a tree walk runs once per node:
// a value of the column's usual storage type is taken straight from SQLite,
// any other goes to the row reader, with its conversions and messages, so
// that the results are the reader's own. For use inside db/ only.
#ifndef MORVIX_DB_COLUMN_READS_H_
#define MORVIX_DB_COLUMN_READS_H_

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>

#include "db/row_io.h"

namespace morvix::db::columns {

inline Status Read(RowReader& r, int column, int64_t& out) {
  sqlite3_value* v = sqlite3_column_value(r.statement(), column);
  if (sqlite3_value_type(v) == SQLITE_INTEGER) {
    out = sqlite3_value_int64(v);
    return {};
  }
  r.Seek(column);
  return r.Read(out);
}

inline Status Read(RowReader& r, int column, std::optional<int64_t>& out) {
  sqlite3_value* v = sqlite3_column_value(r.statement(), column);
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
      out.reset();
      return {};
    case SQLITE_INTEGER:
      out = sqlite3_value_int64(v);
      return {};
    default:
      r.Seek(column);
      return r.Read(out);
  }
}

inline Status Read(RowReader& r, int column, double& out) {
  sqlite3_value* v = sqlite3_column_value(r.statement(), column);
  const int type = sqlite3_value_type(v);
  if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) {
    out = sqlite3_value_double(v);
    return {};
  }
  r.Seek(column);
  return r.Read(out);
}

inline Status Read(RowReader& r, int column, std::optional<double>& out) {
  sqlite3_value* v = sqlite3_column_value(r.statement(), column);
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
      out.reset();
      return {};
    case SQLITE_FLOAT:
    case SQLITE_INTEGER:
      out = sqlite3_value_double(v);
      return {};
    default:
      r.Seek(column);
      return r.Read(out);
  }
}

inline Status Read(RowReader& r, int column, std::string& out) {
  sqlite3_value* v = sqlite3_column_value(r.statement(), column);
  if (sqlite3_value_type(v) == SQLITE_TEXT) {
    const auto* text = sqlite3_value_text(v);
    const int size = sqlite3_value_bytes(v);
    if (text == nullptr || size <= 0) {
      out.clear();
    } else {
      out.assign(reinterpret_cast<const char*>(text),
                 static_cast<size_t>(size));
    }
    return {};
  }
  r.Seek(column);
  return r.Read(out);
}

inline Status Read(RowReader& r, int column,
                   std::optional<std::string_view>& out) {
  sqlite3_value* v = sqlite3_column_value(r.statement(), column);
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
      out.reset();
      return {};
    case SQLITE_TEXT: {
      const auto* text = sqlite3_value_text(v);
      const int size = sqlite3_value_bytes(v);
      if (text == nullptr || size <= 0) {
        out.emplace();
      } else {
        out.emplace(reinterpret_cast<const char*>(text),
                    static_cast<size_t>(size));
      }
      return {};
    }
    default:
      r.Seek(column);
      return r.Read(out);
  }
}

}  // namespace morvix::db::columns

#endif  // MORVIX_DB_COLUMN_READS_H_
