// Prints the rows of the query layer in test failures as
// "{ID: 1, Name: "a", ParentID: (nullopt)}", from their column lists.
#ifndef MORVIX_TESTS_TESTING_ROW_PRINTING_H_
#define MORVIX_TESTS_TESTING_ROW_PRINTING_H_

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <type_traits>

#include "common/optional_json.h"
#include "db/row.h"

namespace morvix {

// A JSON map column as "(nullopt)" or its entries.
inline void PrintTo(const OptionalJsonMap& map, std::ostream* os) {
  if (!map.has_value()) {
    *os << "(nullopt)";
    return;
  }
  *os << ::testing::PrintToString(*map);
}

}  // namespace morvix

namespace morvix::db {

template <TableRow Row>
void PrintTo(const Row& row, std::ostream* os) {
  *os << "{";
  bool first = true;
  ForEachColumn<Row>([&](const auto& column) {
    if (!first) *os << ", ";
    first = false;
    *os << column.name << ": " << ::testing::PrintToString(row.*column.member);
  });
  *os << "}";
}

}  // namespace morvix::db

#endif  // MORVIX_TESTS_TESTING_ROW_PRINTING_H_
