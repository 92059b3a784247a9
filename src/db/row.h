// Row structs and their column lists. Each table has one row struct (nullable
// columns are std::optional) that reads are scanned into and that writes bind
// from. Its static Columns() names the fields in the order the statements
// select and insert them:
//
//   struct ContentNodeType {
//     int64_t ID = 0;
//     std::string Name;
//     static constexpr auto Columns() {
//       return std::tuple(Col("ID", &ContentNodeType::ID),
//                         Col("Name", &ContentNodeType::Name));
//     }
//   };
//
// Reading (Scan), binding (AllColumns, WithoutKey, KeyLast), equality and the
// printing of tests are derived from that list, so a new column costs one line
// in the struct and one in its list (and the statements' SQL). A field whose
// type is itself a row (a join that reads one table's row plus a column)
// stands for all of that row's columns.
#ifndef MORVIX_DB_ROW_H_
#define MORVIX_DB_ROW_H_

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace morvix::db {

template <typename Row, typename T>
struct Column {
  using Type = T;
  std::string_view name;
  T Row::*member;
};

template <typename Row, typename T>
constexpr Column<Row, T> Col(std::string_view name, T Row::*member) {
  return {name, member};
}

template <typename Row>
concept TableRow = requires {
  Row::Columns();
};

// Calls fn(column) for each column of Row, in order.
template <TableRow Row, typename Fn>
constexpr void ForEachColumn(Fn&& fn) {
  std::apply([&](const auto&... column) { (fn(column), ...); }, Row::Columns());
}

template <TableRow Row>
constexpr size_t ColumnCount() {
  return std::tuple_size_v<decltype(Row::Columns())>;
}

// Which columns of a row a write binds, and in which order.
enum class BindOrder {
  kAll,         // every column in order
  kWithoutKey,  // every column but the first (an INSERT that makes the id)
  kKeyLast,     // every column but the first, then the first (UPDATE ... WHERE)
};

template <TableRow Row, BindOrder Order>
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

// Rows compare equal when every column does.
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
