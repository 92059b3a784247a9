/*
 * Builds multi-row INSERT statements and runs them, falling back to single rows when a statement
 * is refused. InsertRows tries the rows together and repeats them one by one after an ordinary
 * error; InsertLinks removes duplicates and then goes through InsertRows. Both rely on
 * InsertStatement for the SQL, so the bound values must follow the column order of the
 * BatchTarget.
 */
#include "legacy/batch_insert.h"

#include <algorithm>

#include "logging/logger.h"

namespace morvix::legacy {

// At least one row is needed: with zero the text would end after VALUES, which is why InsertRows
// returns early for an empty span.
std::string InsertStatement(const BatchTarget& target, size_t rows) {
  std::string tuple = "(";
  for (size_t i = 0; i < target.columns.size(); ++i) {
    tuple += i == 0 ? "?" : ", ?";
  }
  tuple += ")";
  std::string sql = "INSERT INTO ";
  sql += target.table;
  sql += " (";
  for (size_t i = 0; i < target.columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += target.columns[i];
  }
  sql += ") VALUES ";
  // Upper bound on the growth: three columns make a 9-character tuple, so two rows reserve 22 more
  // characters and use 20.
  sql.reserve(sql.size() + rows * (tuple.size() + 2));
  for (size_t i = 0; i < rows; ++i) {
    if (i > 0) sql += ", ";
    sql += tuple;
  }
  return sql;
}

Result<std::vector<bool>> InsertRows(
    MigrationDB& db, const BatchTarget& target, std::span<const Params> rows,
    std::string_view batch_warning,
    const std::function<void(size_t row, const Error& error)>& row_failed) {
  std::vector<bool> stored(rows.size(), false);
  if (rows.empty()) return stored;
  Params all;
  all.reserve(rows.size() * target.columns.size());
  for (const Params& row : rows) all.insert(all.end(), row.begin(), row.end());
  Result<int64_t> batch =
      db.ExecParams(InsertStatement(target, rows.size()), all);
  if (batch) {
    stored.assign(rows.size(), true);
    return stored;
  }
  // Tested before the retry, so that a failure of the conversion itself ends the work instead of
  // being logged against single rows.
  if (IsConversionFailure(batch.error())) return Fail(batch.error());
  logging::Warn(batch_warning, "error", batch.error());
  const std::string single = InsertStatement(target, 1);
  for (size_t i = 0; i < rows.size(); ++i) {
    Result<int64_t> one = db.ExecParams(single, rows[i]);
    if (one) {
      stored[i] = true;
    } else if (IsConversionFailure(one.error())) {
      return Fail(one.error());
    } else {
      row_failed(i, one.error());
    }
  }
  return stored;
}

Result<int64_t> InsertLinks(MigrationDB& db, const BatchTarget& target,
                            std::span<const NodeLink> links,
                            std::string_view batch_warning,
                            std::string_view row_warning,
                            std::string_view id_key) {
  std::vector<NodeLink> distinct;
  std::vector<Params> rows;
  for (const NodeLink& link : links) {
    if (std::find(distinct.begin(), distinct.end(), link) != distinct.end()) {
      continue;
    }
    distinct.push_back(link);
    // Pushed together with distinct, so the row index handed to the callback below also finds the
    // link.
    rows.push_back({link.content_node_id, link.target_id});
  }
  std::vector<bool> stored = MORVIX_TRY(InsertRows(
      db, target, rows, batch_warning, [&](size_t row, const Error& error) {
        logging::Warn(row_warning, "contentNodeId",
                      distinct[row].content_node_id, id_key,
                      distinct[row].target_id, "error", error);
      }));
  return static_cast<int64_t>(std::count(stored.begin(), stored.end(), true));
}

}  // namespace morvix::legacy
