// Many-row writes of the conversion: up to kBatchRows rows per INSERT, every
// value bound as a parameter. A statement that fails is retried row by row,
// so that one bad row costs only itself.
#ifndef MORVIX_LEGACY_BATCH_INSERT_H_
#define MORVIX_LEGACY_BATCH_INSERT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "db/row.h"
#include "legacy/migration_db.h"

namespace morvix::legacy {

// The most rows one statement writes.
inline constexpr size_t kBatchRows = 100;

// A table and the columns a batch fills, in the order of each row's values.
struct BatchTarget {
  std::string_view table;
  std::span<const std::string_view> columns;
};

// The target of a table's row: its table and every column of its list, the
// key included, in list order.
template <db::StoredRow Row>
constexpr BatchTarget TargetOf() {
  return {Row::kTable, db::kResultColumns<Row>};
}

// The values of a table's row in its column list's order, as TargetOf
// names them: the row the repositories write, stored the same way.
template <db::StoredRow Row>
Params RowParams(const Row& row);

// "INSERT INTO <table> (<columns>) VALUES (?, …), …" for `rows` rows.
std::string InsertStatement(const BatchTarget& target, size_t rows);

// Inserts `rows` with one statement. When it fails, `batch_warning` is logged
// at warn and the rows are inserted one at a time; a row that fails on its
// own is handed to `row_failed` (which logs it) and left out. Answers, for
// each row, whether it was stored. A failure of the conversion itself
// (IsConversionFailure) is given back instead, and nothing more is written.
Result<std::vector<bool>> InsertRows(
    MigrationDB& db, const BatchTarget& target, std::span<const Params> rows,
    std::string_view batch_warning,
    const std::function<void(size_t row, const Error& error)>& row_failed);

// A link from a content node to a feature or tag.
struct NodeLink {
  int64_t content_node_id;
  int64_t target_id;
  bool operator==(const NodeLink&) const = default;
};

// Inserts each distinct link of `links` once, in order, into a table of
// (content node id, target id) columns, as InsertRows does; a link that
// fails on its own is logged at warn as `row_warning` with the keys
// "contentNodeId" and `id_key`. Answers the number of links stored.
Result<int64_t> InsertLinks(MigrationDB& db, const BatchTarget& target,
                            std::span<const NodeLink> links,
                            std::string_view batch_warning,
                            std::string_view row_warning,
                            std::string_view id_key);

// ---------------------------------------------------------------------------

namespace internal {

inline SqlValue ToSqlValue(int64_t v) { return v; }
inline SqlValue ToSqlValue(double v) { return v; }
inline SqlValue ToSqlValue(const std::string& v) { return v; }
inline SqlValue ToSqlValue(const db::Bytes& v) { return Blob{v}; }
template <typename T>
SqlValue ToSqlValue(const std::optional<T>& v) {
  if (!v.has_value()) return std::monostate();
  return ToSqlValue(*v);
}

}  // namespace internal

template <db::StoredRow Row>
Params RowParams(const Row& row) {
  Params params;
  params.reserve(db::ColumnCount<Row>());
  db::ForEachColumn<Row>([&](const auto& column) {
    static_assert(db::kColumnOptions<decltype(column)> == 0,
                  "the conversion writes plain columns only");
    params.push_back(internal::ToSqlValue(row.*column.member));
  });
  return params;
}

}  // namespace morvix::legacy

#endif  // MORVIX_LEGACY_BATCH_INSERT_H_
