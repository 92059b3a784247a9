/*
 * Renders a query's rows as one string, switching on the kind each value has at run time, so that
 * a test can compare a whole table with one literal.
 */
#include "converter_fixture.h"

#include <fmt/format.h>

namespace morvix::legacy {

std::string DumpRows(db::Connection& conn, std::string_view sql) {
  std::string out;
  Status read = conn.QueryEachSql(sql, [&out](db::RowReader& r) -> Status {
    // The separator depends on text already written, so a first row that renders as an empty
    // string gets no "; " after it.
    if (!out.empty()) out += "; ";
    for (int i = 0; i < r.ColumnCount(); ++i) {
      if (i > 0) out += "|";
      r.Seek(i);
      switch (r.ColumnKind(i)) {
        case db::RowReader::Kind::kNull:
          out += "NULL";
          break;
        case db::RowReader::Kind::kInteger: {
          int64_t v = 0;
          MORVIX_TRY(r.Read(v));
          out += std::to_string(v);
          break;
        }
        case db::RowReader::Kind::kFloat: {
          double v = 0;
          MORVIX_TRY(r.Read(v));
          out += fmt::format("{}", v);
          break;
        }
        default: {
          std::string v;
          MORVIX_TRY(r.Read(v));
          out += v;
          break;
        }
      }
    }
    return {};
  });
  // EXPECT lets the function go on and return the rows read before the failure.
  EXPECT_TRUE(read.has_value()) << sql << ": " << read.error().Text();
  return out;
}

}  // namespace morvix::legacy
