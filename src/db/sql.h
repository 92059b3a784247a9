// SQL texts generated from the column lists of db/row.h at compile time, so
// that a statement writes only what is its own (WHERE, ORDER BY, joins):
//
//   constexpr Statement kGetNoteByUuid =
//       Select<Note, "FROM mrvx_notes WHERE uuid = ?">;
//   constexpr Statement kCreateNote = InsertReturning<Note>;
//   constexpr Statement kUpdateNote = Update<Note>;
//
// Each is a constant with static storage: prepared once per connection and
// reused, like any named statement; a read carries its row's result columns.
// For use by the statement families inside db/.
#ifndef MORVIX_DB_SQL_H_
#define MORVIX_DB_SQL_H_

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/row.h"

namespace morvix::db {

// A string literal as a template argument: Select<Row, "FROM t">.
template <size_t N>
struct SqlText {
  char chars[N + 1] = {};
  constexpr SqlText() = default;
  constexpr SqlText(const char (&text)[N + 1]) {  // NOLINT: implicit
    for (size_t i = 0; i <= N; ++i) chars[i] = text[i];
  }
  constexpr std::string_view view() const { return {chars, N}; }
};
template <size_t N>
SqlText(const char (&)[N]) -> SqlText<N - 1>;

namespace sql {

// Appends texts to a buffer, or only counts them when there is none.
class Writer {
 public:
  constexpr explicit Writer(char* out = nullptr) : out_(out) {}
  constexpr Writer& operator<<(std::string_view text) {
    if (out_ != nullptr) {
      for (char c : text) out_[size_++] = c;
    } else {
      size_ += text.size();
    }
    return *this;
  }
  constexpr size_t size() const { return size_; }

 private:
  char* out_;
  size_t size_ = 0;
};

// The text a generator writes, built once at compile time.
template <auto Generate>
constexpr auto Build() {
  constexpr size_t size = [] {
    Writer counter;
    Generate(counter);
    return counter.size();
  }();
  SqlText<size> text;
  Writer writer(text.chars);
  Generate(writer);
  return text;
}
template <auto Generate>
inline constexpr auto kText = Build<Generate>();

// The select list of Row: "a, b" or, read from the table aliased by `alias`,
// "t.a, t.b"; a nested row's columns come from its own alias when it has one.
template <TableRow Row>
constexpr void SelectList(Writer& w, std::string_view alias, bool& first) {
  ForEachColumn<Row>([&](const auto& column) {
    using Field = ColumnType<decltype(column)>;
    const std::string_view table =
        column.table.empty() ? alias : column.table;
    if constexpr (TableRow<Field>) {
      SelectList<Field>(w, table, first);
    } else {
      if (!first) w << ", ";
      first = false;
      if (!column.expr.empty()) {
        w << column.expr << " AS " << column.name;
      } else {
        if (!table.empty()) w << table << ".";
        w << column.name;
      }
    }
  });
}

// The plain column names of a table's row, optionally without the key or
// the insert-only columns, with `suffix` after each (" = ?" for SET lists).
template <StoredRow Row>
constexpr void NameList(Writer& w, bool with_key, bool with_insert_only,
                        std::string_view suffix) {
  bool first = true;
  size_t index = 0;
  ForEachColumn<Row>([&](const auto& column) {
    static_assert(!TableRow<ColumnType<decltype(column)>>,
                  "a table's row holds no nested rows");
    const bool key = index++ == 0;
    if (key && !with_key) return;
    if (!with_insert_only &&
        (kColumnOptions<decltype(column)> & kInsertOnly) != 0) {
      return;
    }
    if (!first) w << ", ";
    first = false;
    w << column.name << suffix;
  });
}

template <StoredRow Row>
constexpr std::string_view KeyName() {
  return std::get<0>(kColumnsOf<Row>).name;
}

// "(?, ?, …)" for the columns an insert binds.
template <StoredRow Row>
constexpr void ValueTuple(Writer& w, bool with_key) {
  constexpr size_t kAll = ColumnCount<Row>();
  const size_t n = with_key ? kAll : kAll - 1;
  w << "(";
  for (size_t i = 0; i < n; ++i) w << (i == 0 ? "?" : ", ?");
  w << ")";
}

template <StoredRow Row>
constexpr void InsertHead(Writer& w, bool with_key) {
  w << "INSERT INTO " << Row::kTable << " (";
  NameList<Row>(w, with_key, true, "");
  w << ") VALUES ";
}

template <TableRow Row, bool Distinct, SqlText Alias, SqlText... Tail>
constexpr void SelectText(Writer& w) {
  w << (Distinct ? "SELECT DISTINCT " : "SELECT ");
  bool first = true;
  SelectList<Row>(w, Alias.view(), first);
  ((w << "\n" << Tail.view()), ...);
}

template <StoredRow Row, bool WithKey, bool Returning, size_t Rows>
constexpr void InsertText(Writer& w) {
  InsertHead<Row>(w, WithKey);
  for (size_t i = 0; i < Rows; ++i) {
    if (i > 0) w << ", ";
    ValueTuple<Row>(w, WithKey);
  }
  if (Returning) {
    w << "\nRETURNING ";
    bool first = true;
    SelectList<Row>(w, "", first);
  }
}

template <StoredRow Params, TableRow Returned>
constexpr void InsertParamsText(Writer& w) {
  InsertHead<Params>(w, true);
  ValueTuple<Params>(w, true);
  w << "\nRETURNING ";
  bool first = true;
  SelectList<Returned>(w, "", first);
}

template <StoredRow Row>
constexpr void UpdateText(Writer& w) {
  w << "UPDATE " << Row::kTable << "\nSET ";
  NameList<Row>(w, false, false, " = ?");
  w << "\nWHERE " << KeyName<Row>() << " = ?";
}

}  // namespace sql

// SELECT <Row's columns> followed by the statement's own lines.
template <TableRow Row, SqlText... Tail>
inline constexpr Statement Select{
    sql::kText<&sql::SelectText<Row, false, SqlText<0>{}, Tail...>>.view(),
    kResultColumns<Row>};

// SELECT DISTINCT <Row's columns> followed by the statement's own lines.
template <TableRow Row, SqlText... Tail>
inline constexpr Statement SelectDistinct{
    sql::kText<&sql::SelectText<Row, true, SqlText<0>{}, Tail...>>.view(),
    kResultColumns<Row>};

// SELECT with the row's columns read from the table aliased `Alias`.
template <TableRow Row, SqlText Alias, SqlText... Tail>
inline constexpr Statement SelectOf{
    sql::kText<&sql::SelectText<Row, false, Alias, Tail...>>.view(),
    kResultColumns<Row>};

// A statement of the caller's own that reads Row: its text must give Row's
// result columns (the statement-shape test checks their names).
template <TableRow Row, SqlText Text>
inline constexpr Statement Reads{Text.view(), kResultColumns<Row>};

// INSERT of every column but the key (bind WithoutKey).
template <StoredRow Row>
inline constexpr Statement Insert{
    sql::kText<&sql::InsertText<Row, false, false, 1>>.view()};

// INSERT of every column, the key included (bind AllColumns).
template <StoredRow Row>
inline constexpr Statement InsertWithKey{
    sql::kText<&sql::InsertText<Row, true, false, 1>>.view()};

// INSERT of every column but the key, RETURNING the stored row.
template <StoredRow Row>
inline constexpr Statement InsertReturning{
    sql::kText<&sql::InsertText<Row, false, true, 1>>.view(),
    kResultColumns<Row>};

// INSERT of every column, the key included, RETURNING the stored row.
template <StoredRow Row>
inline constexpr Statement InsertWithKeyReturning{
    sql::kText<&sql::InsertText<Row, true, true, 1>>.view(),
    kResultColumns<Row>};

// INSERT of every column of a parameter row (one without a key column),
// RETURNING the stored row as `Returned` reads it.
template <StoredRow Params, TableRow Returned>
inline constexpr Statement InsertParamsReturning{
    sql::kText<&sql::InsertParamsText<Params, Returned>>.view(),
    kResultColumns<Returned>};

// INSERT of `Rows` rows, every column but the key of each.
template <StoredRow Row, size_t Rows>
inline constexpr Statement InsertRows{
    sql::kText<&sql::InsertText<Row, false, false, Rows>>.view()};

// UPDATE of every column but the key and the insert-only ones, WHERE the key
// (bind KeyLast).
template <StoredRow Row>
inline constexpr Statement Update{sql::kText<&sql::UpdateText<Row>>.view()};

// InsertRows for a count known only when it runs (the last, shorter batch of
// a many-row write): the same text, built for that call.
template <StoredRow Row>
std::string InsertRowsText(size_t rows, bool with_key = false) {
  sql::Writer counter;
  sql::InsertHead<Row>(counter, with_key);
  std::string head(counter.size(), '\0');
  sql::Writer head_writer(head.data());
  sql::InsertHead<Row>(head_writer, with_key);
  sql::Writer tuple_counter;
  sql::ValueTuple<Row>(tuple_counter, with_key);
  std::string tuple(tuple_counter.size(), '\0');
  sql::Writer tuple_writer(tuple.data());
  sql::ValueTuple<Row>(tuple_writer, with_key);
  std::string text = std::move(head);
  text.reserve(text.size() + rows * (tuple.size() + 2));
  for (size_t i = 0; i < rows; ++i) {
    if (i > 0) text += ", ";
    text += tuple;
  }
  return text;
}

// Writes `rows` (every column but the key, bound by `Rule`) with many-row
// INSERTs: `Full` (InsertRows<Row, Batch>) for each full batch, prepared once
// per connection, and a statement of its own for a last, shorter one. Gives
// each row the id it was stored under: the rows of one statement get
// consecutive ids, in order. Nothing else runs on the connection meanwhile.
template <const Statement& Full, size_t Batch,
          BindRule Rule = BindRule::kStored, StoredRow Row>
Status InsertMany(Connection& conn, std::span<Row* const> rows) {
  const auto& key = std::get<0>(kColumnsOf<Row>);
  using Key = ColumnType<decltype(key)>;
  auto lock = conn.Lock();
  for (size_t start = 0; start < rows.size(); start += Batch) {
    const size_t n = std::min(Batch, rows.size() - start);
    PreparedStatement ps =
        n == Batch ? MORVIX_TRY(conn.Prepare(Full))
                   : MORVIX_TRY(conn.PrepareSql(InsertRowsText<Row>(n)));
    Binder binder = ps.Params();
    for (size_t i = start; i < start + n; ++i) {
      MORVIX_TRY(
          binder.Bind(BoundRow<Row, BindOrder::kWithoutKey, Rule>{*rows[i]}));
    }
    const ExecResult done = MORVIX_TRY(conn.Run(ps));
    const int64_t first = done.last_insert_id - static_cast<int64_t>(n) + 1;
    for (size_t i = 0; i < n; ++i) {
      (*rows[start + i]).*key.member =
          static_cast<Key>(first + static_cast<int64_t>(i));
    }
  }
  return {};
}

}  // namespace morvix::db

#endif  // MORVIX_DB_SQL_H_
