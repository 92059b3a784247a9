// Row structs and their column lists. Each table has one row struct (nullable
// columns are std::optional) that reads are scanned into and that writes bind
// from. Its static Columns() names, in order, the SQL column behind each
// stored field; a table's row also names its table:
//
//   struct Note {
//     static constexpr std::string_view kTable = "mrvx_notes";
//     uint64_t ID = 0;
//     std::string Uuid;
//     Time CreatedOn;
//     static constexpr auto Columns() {
//       return std::tuple(Col("id", &Note::ID),
//                         Col("uuid", &Note::Uuid).EmptyAsNull(),
//                         Col("created_on", &Note::CreatedOn).EmptyAsNull());
//     }
//   };
//
// Everything else is derived from that list by small templates: reading
// (Scan), binding (AllColumns, WithoutKey, KeyLast), equality, the printing
// of tests, and the SQL texts of the statements (db/sql.h: the select list,
// the insert column and value lists, RETURNING, the update SET list and the
// many-row insert). Fields not in the list live in memory only.
//
// A column's field type says how it is stored: integers, unsigned ids (the
// signed integer of the same bits), doubles, floats, flags (1 or 0), texts,
// bytes, times (the database text form), JSON maps (their JSON text), each
// optional for a nullable column. Options on the column change that:
//   EmptyAsNull()     the empty value (an empty text or map, the zero time,
//                     id 0, a present but empty text) is written as NULL,
//                     and NULL reads as the empty value;
//   NullReadsEmpty()  NULL reads as the empty value (0, false, ''), a value
//                     is written as it is;
//   InsertOnly()      written by the insert, left as stored by the update;
//   NullWithoutJson() a JSON map with a value that has no JSON form (NaN,
//                     infinities) is written as NULL instead of failing.
// The first column is the key: inserts leave it to the database (WithoutKey),
// updates bind it last for their WHERE (KeyLast).
//
// A field whose type is itself a row (a join that reads one table's row
// beside other columns) stands for all of that row's columns: Col(&R::Node).
// For joins, Of("t") reads a column (or a nested row's columns) from the
// table aliased t, and Expr("...") selects an expression under the column's
// name.
//
// Adding a column or a query
// --------------------------
// A new column of an existing table, once the schema has it (its CREATE
// TABLE in db/schema_sql.cc and, for older files, a row in the list of
// schema-version steps in db/migrations.cc), takes two places in code: the field in the table's row
// struct (db/rows/<family>.h) and its Col(...) line in the column list.
// Every statement of the table (reads, inserts, RETURNING, updates, the
// many-row insert of extraction results) and the older-layout conversion of
// tags, features and boxes take it from the list, and so do equality and the
// printing of tests; the statement-shape test (tests/db/statement_shape_test)
// fails if a statement's result columns no longer match its row. A model
// record that is its row (tags, boxes, notes, native documents, data objects,
// attributes, data and content exceptions, processing steps, audit rows,
// ...) has the new field at once; a record with a model type of its own (its
// meaning differs: knowledge items, taxonomies, ...) also takes the field
// there and a line in its converter in storage/.
//
// Counted on the tag and note tables: a new nullable tag column is one line
// in ContentNodeTag and one in its column list, one in the CREATE TABLE, a
// row in the list of steps in db/migrations.cc for older files (version,
// name, description, table, column and its definition: one function adds
// any step's column where the table lacks it), that step's row in the table
// of expected steps in tests/db/database_test.cc, and one in the conversion
// test that builds its own tag table (tests/legacy/tag_conversion_test.cc):
// six edits in five files. A new note column is the same five without that
// test. database_test also opens, for every step, a file whose table lacks
// the step's column and checks that it gets the columns of a new file.
// Hosts see the value only once its JSON key is written and read too: for
// a tag in model/tag.h and tag.cc (the options field and its copy, the
// record map's reader and writer) and capi/tag_json.cc; for a note in
// capi/note_json.cc (two writers, one reader).
//
// A new query takes four edits in its family's two files
// (db/queries/<family>.h and .cc): in the .cc the statement, built from the
// row's lists and holding only what is its own (for example
// `constexpr Statement kGetNoteByUuid = Select<Note, "FROM mrvx_notes WHERE
// uuid = ?">;`), its entry in the family's statement list (which the
// statement-shape test runs), and the method's few lines; in the header the
// method's declaration. Editing a family's header recompiles the family, the
// repositories that run its statements and their tests; the row headers
// need nothing but this file.
#ifndef MORVIX_DB_ROW_H_
#define MORVIX_DB_ROW_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json_value.h"
#include "common/optional_json.h"
#include "common/time_codec.h"

namespace morvix::db {

using Bytes = std::vector<uint8_t>;

// Options of a column (see above); a column's options are part of its type.
enum ColumnOption : unsigned {
  kEmptyAsNull = 1u << 0,
  kNullReadsEmpty = 1u << 1,
  kInsertOnly = 1u << 2,
  kNullWithoutJson = 1u << 3,
};

template <typename Row, typename T, unsigned Options = 0>
struct Column {
  using Type = T;
  static constexpr unsigned kOptions = Options;

  // The SQL column name; empty for a nested row.
  std::string_view name;
  T Row::*member;
  // The alias of the table the column is read from, when a join needs one.
  std::string_view table = {};
  // The expression selected under `name`, when it is not a column.
  std::string_view expr = {};

  constexpr Column<Row, T, Options | kEmptyAsNull> EmptyAsNull() const {
    return {name, member, table, expr};
  }
  constexpr Column<Row, T, Options | kNullReadsEmpty> NullReadsEmpty() const {
    return {name, member, table, expr};
  }
  constexpr Column<Row, T, Options | kInsertOnly> InsertOnly() const {
    return {name, member, table, expr};
  }
  constexpr Column<Row, T, Options | kNullWithoutJson> NullWithoutJson()
      const {
    return {name, member, table, expr};
  }
  constexpr Column Of(std::string_view alias) const {
    return {name, member, alias, expr};
  }
  constexpr Column Expr(std::string_view expression) const {
    return {name, member, table, expression};
  }
};

// Col("name", &Row::Field) names a column; Col(&Row::Nested) stands for the
// columns of a nested row. (An object rather than a function, so that a
// call never looks into the field's type, which may be incomplete here.)
struct ColumnMaker {
  template <typename Row, typename T>
  constexpr Column<Row, T> operator()(std::string_view name,
                                      T Row::*member) const {
    return {name, member};
  }
  template <typename Row, typename T>
  constexpr Column<Row, T> operator()(T Row::*member) const {
    return {std::string_view(), member};
  }
};
inline constexpr ColumnMaker Col{};

template <typename Row>
concept TableRow = requires { Row::Columns(); };

// A row that names its table, and so can be inserted and updated.
template <typename Row>
concept StoredRow = TableRow<Row> && requires {
  { Row::kTable } -> std::convertible_to<std::string_view>;
};

// The column list of Row, evaluated once at compile time.
template <TableRow Row>
inline constexpr auto kColumnsOf = Row::Columns();

// Calls fn(column) for each column of Row, in order.
template <TableRow Row, typename Fn>
constexpr void ForEachColumn(Fn&& fn) {
  std::apply([&](const auto&... column) { (fn(column), ...); },
             kColumnsOf<Row>);
}

template <typename C>
using ColumnType = typename std::remove_cvref_t<C>::Type;

template <typename C>
inline constexpr unsigned kColumnOptions = std::remove_cvref_t<C>::kOptions;

// The columns of Row's list (a nested row counts as one).
template <TableRow Row>
constexpr size_t ColumnCount() {
  return std::tuple_size_v<std::remove_cvref_t<decltype(kColumnsOf<Row>)>>;
}

// The result columns a read of Row gives (a nested row counts all of its).
template <TableRow Row>
constexpr size_t ResultColumnCount() {
  size_t n = 0;
  ForEachColumn<Row>([&](const auto& column) {
    using Field = ColumnType<decltype(column)>;
    if constexpr (TableRow<Field>) {
      n += ResultColumnCount<Field>();
    } else {
      ++n;
    }
  });
  return n;
}

namespace internal {

template <TableRow Row>
constexpr void ResultColumnNames(std::string_view* out, size_t& at) {
  ForEachColumn<Row>([&](const auto& column) {
    using Field = ColumnType<decltype(column)>;
    if constexpr (TableRow<Field>) {
      ResultColumnNames<Field>(out, at);
    } else {
      out[at++] = column.name;
    }
  });
}

template <TableRow Row>
constexpr auto ResultColumnNames() {
  std::array<std::string_view, ResultColumnCount<Row>()> names{};
  size_t at = 0;
  ResultColumnNames<Row>(names.data(), at);
  return names;
}

}  // namespace internal

// The names of the result columns a read of Row gives, in order: what the
// statements that read Row must select.
template <TableRow Row>
inline constexpr auto kResultColumns = internal::ResultColumnNames<Row>();

// Which columns of a row a write binds, and in which order.
enum class BindOrder {
  kAll,         // every column in order
  kWithoutKey,  // every column but the first (an INSERT that makes the id)
  kKeyLast,     // every column but the first and those written only by the
                // insert, then the first (UPDATE ... WHERE key = ?)
};

// How a write binds a row's values.
enum class BindRule {
  kStored,   // as the column list's options say (EmptyAsNull, ...)
  kAsGiven,  // each value as its field holds it: an absent optional is NULL,
             // a present empty text '', the zero time its text, id 0 the
             // number 0 (EmptyAsNull does not apply; NullWithoutJson does)
};

template <TableRow Row, BindOrder Order, BindRule Rule = BindRule::kStored>
struct BoundRow {
  const Row& row;
};

template <TableRow Row>
BoundRow<Row, BindOrder::kAll> AllColumns(const Row& row) {
  return {row};
}
template <TableRow Row>
BoundRow<Row, BindOrder::kWithoutKey> WithoutKey(const Row& row) {
  return {row};
}
template <TableRow Row>
BoundRow<Row, BindOrder::kKeyLast> KeyLast(const Row& row) {
  return {row};
}

// Rows compare equal when every column does (fields not in the list are not
// compared).
template <TableRow Row>
bool operator==(const Row& a, const Row& b) {
  bool equal = true;
  ForEachColumn<Row>([&](const auto& column) {
    equal = equal && a.*column.member == b.*column.member;
  });
  return equal;
}

}  // namespace morvix::db

#endif  // MORVIX_DB_ROW_H_
