// Every named statement against the schema: it prepares, a read runs, and a
// statement that reads a row gives exactly that row's result columns, by
// name and in order. The hand-indexed reads of the tree rows read what their
// column lists say, and a read whose columns do not fit its row fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/queries/queries.h"
#include "db/sql.h"
#include "testing/db_fixture.h"
#include "testing/row_printing.h"
#include "testing/status_matchers.h"

namespace morvix::db {
namespace {

using ::testing::ElementsAreArray;

class StatementShapeTest : public testkit::DbTest {};

TEST_F(StatementShapeTest, EveryStatementGivesItsRowsColumns) {
  const std::span<const NamedStatement> families[] = {
      ContentTreeQueries::Statements(),
      ContentTreeQueries::SiblingStatements(),
      FeatureTagBoxQueries::Statements(),
      ExtractionQueries::Statements(),
      ReviewQueries::Statements(),
      AuditQueries::Statements(),
  };
  std::set<std::string_view> names;
  size_t with_rows = 0;
  for (std::span<const NamedStatement> family : families) {
    for (const NamedStatement& named : family) {
      SCOPED_TRACE(named.name);
      EXPECT_TRUE(names.insert(named.name).second) << "listed twice";
      ASSERT_OK_AND_ASSIGN(PreparedStatement ps,
                           conn_->Prepare(*named.statement));
      RowReader r = ps.Row();
      const std::span<const std::string_view> want =
          named.statement->columns;
      if (!want.empty()) {
        std::vector<std::string_view> got;
        for (int i = 0; i < r.ColumnCount(); ++i) {
          got.push_back(r.ColumnName(i));
        }
        EXPECT_THAT(got, ElementsAreArray(want));
        ++with_rows;
      }
      // Reads run (their parameters unbound, so NULL).
      if (ps.ReadOnly()) {
        EXPECT_OK(ps.Step());
      }
    }
  }
  EXPECT_GT(with_rows, 60u);
}

TEST_F(StatementShapeTest, ReadsWhoseColumnsDoNotFitTheirRowFail) {
  Exec("INSERT INTO mrvx_content_node_types (name) VALUES ('page')");
  // A named statement is refused when it is prepared.
  static constexpr Statement kShort =
      Reads<ContentNodeType, "SELECT id FROM mrvx_content_node_types">;
  EXPECT_THAT(conn_->Prepare(kShort),
              testkit::HasErrorText("sql: result columns: the statement "
                                    "gives 1, the row reads 2"));
  // A row read by ad-hoc SQL is checked as it is scanned.
  EXPECT_THAT(conn_->QueryManySql<ContentNodeType>(
                  "SELECT id, name, 1 FROM mrvx_content_node_types"),
              testkit::HasErrorText("sql: result columns: the statement "
                                    "gives 3, the row reads 2"));
  EXPECT_THAT(conn_->QueryOneSql<ContentNodeType>(
                  "SELECT id FROM mrvx_content_node_types"),
              testkit::HasErrorText("sql: result columns: the statement "
                                    "gives 1, the row reads 2"));
}

// Reads every row of `sql` twice, with the hand-indexed Scan and with the
// generic one, and expects the same row or the same failure. The fast row
// is reused from row to row, as the tree reads do (until a row fails, which
// ends those reads).
template <typename Row>
void ExpectFastScanReadsAsGeneric(Connection& conn, std::string_view sql,
                                  size_t want_rows) {
  Row fast;
  size_t rows = 0;
  Status run = conn.QueryEachSql(sql, [&](RowReader& r) -> Status {
    SCOPED_TRACE(++rows);
    Status fast_read = Scan(r, fast);
    r.Seek(0);
    Row generic;
    Status generic_read = Scan<Row>(r, generic);
    EXPECT_EQ(fast_read.has_value(), generic_read.has_value());
    if (fast_read.has_value() && generic_read.has_value()) {
      EXPECT_EQ(fast, generic);
    } else if (!fast_read.has_value() && !generic_read.has_value()) {
      EXPECT_EQ(fast_read.error().Text(), generic_read.error().Text());
    }
    if (!fast_read.has_value()) fast = Row();
    return {};
  });
  EXPECT_OK(run);
  EXPECT_EQ(rows, want_rows);
}

TEST_F(StatementShapeTest, FastTreeReadsReadAsTheColumnListsSay) {
  // Nodes of two types, with and without index, confidence, virtual flag
  // and parts; parts with text, an empty text and none.
  Exec(R"sql(
INSERT INTO mrvx_content_node_types (id, name) VALUES (1, 'page'), (2, 'line');
INSERT INTO mrvx_content_nodes
    (id, parent_id, content_node_type_id, idx, confidence_score, virtual)
VALUES (1, NULL, 1, NULL, NULL, NULL), (2, 1, 2, 0, 0.5, 0),
       (3, 1, 2, 1, 1, 1), (4, 1, 1, 2, NULL, NULL), (5, 4, 2, 0, 2.0, NULL);
INSERT INTO mrvx_content_node_parts (content_node_id, pos, content, content_idx)
VALUES (2, 0, 'a', NULL), (2, 1, '', NULL), (3, 0, NULL, 0), (5, 0, 'x', NULL);
)sql");
  static constexpr Statement kNodesWithParts =
      Select<NodeWithPartRow, MORVIX_NODE_WITH_PART_JOINS, "ORDER BY n.id, p.id">;
  static constexpr Statement kTree = Select<NodePartRow, R"sql(FROM mrvx_content_nodes n
LEFT JOIN mrvx_content_node_parts p ON p.content_node_id = n.id
ORDER BY n.id, p.id)sql">;
  {
    SCOPED_TRACE("nodes with parts");
    ExpectFastScanReadsAsGeneric<NodeWithPartRow>(*conn_, kNodesWithParts.sql,
                                                  6);
  }
  {
    SCOPED_TRACE("tree");
    ExpectFastScanReadsAsGeneric<NodePartRow>(*conn_, kTree.sql, 6);
  }

  // Values of other storage types than a column's usual one: the fast read
  // hands them to the generic one, and fails as it does.
  const char* kOdd[] = {
      "UPDATE mrvx_content_nodes SET idx = 2.5 WHERE id = 1",
      "UPDATE mrvx_content_nodes SET virtual = 'yes' WHERE id = 1",
      "UPDATE mrvx_content_nodes SET confidence_score = 'high' WHERE id = 1",
      "UPDATE mrvx_content_node_types SET name = 7 WHERE id = 1",
      "UPDATE mrvx_content_node_parts SET content = x'41' WHERE id = 1",
  };
  for (const char* odd : kOdd) {
    SCOPED_TRACE(odd);
    Exec("SAVEPOINT odd");
    Exec(odd);
    ExpectFastScanReadsAsGeneric<NodeWithPartRow>(
        *conn_, std::string(kNodesWithParts.sql) + " LIMIT 2", 2);
    ExpectFastScanReadsAsGeneric<NodePartRow>(
        *conn_, std::string(kTree.sql) + " LIMIT 2", 2);
    Exec("ROLLBACK TO odd; RELEASE odd");
  }
}

}  // namespace
}  // namespace morvix::db
