// Reading a list statement's rows into model records, one conversion each,
// in the statement's order; a failed statement gives its error and no list.
#ifndef MORVIX_STORAGE_CONVERT_ROWS_H_
#define MORVIX_STORAGE_CONVERT_ROWS_H_

#include <utility>
#include <vector>

#include "common/error.h"

namespace morvix::storage {

template <typename Row, typename Convert>
auto ConvertRows(Result<std::vector<Row>> rows, Convert&& convert)
    -> Result<std::vector<decltype(convert(rows->front()))>> {
  if (!rows) return Fail(rows.error());
  std::vector<decltype(convert(rows->front()))> out;
  out.reserve(rows->size());
  for (const Row& row : *rows) out.push_back(convert(row));
  return out;
}

}  // namespace morvix::storage

#endif  // MORVIX_STORAGE_CONVERT_ROWS_H_
