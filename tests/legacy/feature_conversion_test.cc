/*
 * Runs MigrateGeneralFeatures on small legacy databases and checks where each feature ends up: as
 * a JSON row with a link to its node, as a bounding box row, or as a confidence score on the node
 * itself. The fixture supplies the nodes and feature types; each test adds its own legacy tables
 * in one script, runs the migration and reads the current tables back as text. The captured logs
 * are checked as well, because a row that is skipped does not make the migration fail and shows up
 * there instead.
 */
#include "legacy/feature_conversion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "converter_fixture.h"
#include "testing/status_matchers.h"

namespace morvix::legacy {
namespace {

namespace mp = morvix::testkit::mp;
using morvix::testkit::HasErrorText;
using morvix::testkit::IsOk;
using morvix::testkit::IsOkAndHolds;

// Kept out of SetUp because one test needs a database with no feature table at all, and then one
// whose ft lacks these columns.
constexpr std::string_view kFtTable =
    "CREATE TABLE ft (id INTEGER, cn_id INTEGER, f_type INTEGER, binary_value "
    "BLOB, single INTEGER, tag_uuid TEXT);";

class FeatureConversionTest : public ConverterTest {
 protected:
  void SetUp() override {
    ConverterTest::SetUp();
    // The type names decide the path of a feature: ids 1 and 2 become columns, 3 is dropped, 4 and
    // 6 are tags in two letter cases, and 5 is an ordinary feature. The types are copied to the
    // current table as well, since the migration deletes from there the ones it has turned into
    // columns.
    Exec(
        "PRAGMA foreign_keys = OFF;"
        "CREATE TABLE f_type (id INTEGER PRIMARY KEY, name TEXT);"
        "INSERT INTO f_type VALUES (1, 'spatial:bbox'), "
        "(2, 'textract:confidence'), (3, 'textract:block_id'), "
        "(4, 'tag:x'), (5, 'layout:kind'), (6, 'TAG:upper');"
        "INSERT INTO mrvx_content_node_feature_types SELECT * FROM f_type;"
        "INSERT INTO mrvx_content_node_types VALUES (1, 'line');"
        "INSERT INTO mrvx_content_nodes (id, content_node_type_id) VALUES "
        "(1, 1), (2, 1), (3, 1), (4, 1), (5, 1), (6, 1);");
  }

  // A legacy ft row.
  static std::string Ft(int id, std::string_view node, int type,
                        const mp::Bytes& blob,
                        std::string_view tag_uuid = "NULL") {
    // The node and the tag uuid go in as raw SQL text, which lets a caller pass NULL; a real uuid
    // must therefore bring its own quotes, as in "'t-1'".
    return "INSERT INTO ft VALUES (" + std::to_string(id) + ", " +
           std::string(node) + ", " + std::to_string(type) + ", " +
           mp::SqlBlob(blob) + ", 0, " + std::string(tag_uuid) + ");";
  }
};

TEST_F(FeatureConversionTest, FtLayoutFeaturesBoxesAndConfidences) {
  // Rows 1 to 3 are stored, but 2 has no node and 3 has node 0, so there are three features and
  // one link. Of rows 15 and 16, an undecodable blob and an empty one, neither is stored and one
  // counts as failed.
  Exec(std::string(kFtTable) + Ft(1, "1", 5, mp::Array({mp::Str("heading")})) +
       Ft(2, "NULL", 5, mp::Str("no node")) + Ft(3, "0", 5, mp::FixInt(3)) +
       // Not a tag type, but carrying a tag uuid: no step converts it.
       Ft(4, "1", 5, mp::FixInt(4), "'t-1'") +
       Ft(5, "1", 1,
          mp::Array({mp::Doubles({1, 2, 3, 4}), mp::Doubles({5, 6, 7, 8})})) +
       Ft(6, "2", 1, mp::Array({mp::Doubles({1, 2, 3})})) +
       Ft(7, "3", 1, mp::Array({})) +
       Ft(8, "4", 1, mp::Array({mp::Doubles({0.1234567, 0.2, 0.3, 0.4})})) +
       Ft(9, "5", 1, mp::Array({mp::Doubles({std::nan(""), 0, 1, 1})})) +
       Ft(10, "1", 2, mp::Doubles({0.87, 0.5})) +
       Ft(11, "2", 2, mp::Array({mp::FixInt(1)})) +
       Ft(12, "3", 2, mp::Array({})) + Ft(13, "1", 3, mp::Str("block")) +
       Ft(14, "1", 4, mp::Array({mp::Map({})})) +
       Ft(15, "1", 5, mp::Bytes{0xc1}) + Ft(16, "1", 5, {}));
  ASSERT_THAT(MigrateGeneralFeatures(native()), IsOk());
  EXPECT_EQ(Dump("SELECT id, feature_type_id, data FROM "
                 "mrvx_content_node_features ORDER BY id"),
            R"(1|5|["heading"]; 2|5|"no node"; 3|5|3)");
  EXPECT_EQ(Dump("SELECT content_node_id, feature_id FROM "
                 "mrvx_content_node_feature_links"),
            "1|1");
  // Row 5 holds two boxes and the first is kept. Rows 6, 7 and 9 (three numbers, no box, a NaN)
  // leave no row, which matches the three errors logged below.
  EXPECT_EQ(Dump("SELECT * FROM mrvx_rectangular_bounding_boxes ORDER BY 1"),
            "1|1|2|3|4; 4|0.123457|0.2|0.3|0.4");
  // The first number of the list is the score, so row 10 gives 0.87 and not 0.5, and the integer
  // in row 11 is accepted. The empty list in row 12 is the one error.
  EXPECT_EQ(Dump("SELECT id, confidence_score FROM mrvx_content_nodes WHERE "
                 "confidence_score IS NOT NULL ORDER BY id"),
            "1|0.87; 2|1");
  const auto general = logs_.With("General features migration complete");
  ASSERT_EQ(general.size(), 1u);
  EXPECT_EQ(general[0]["features"], 3);
  EXPECT_EQ(general[0]["links"], 1);
  EXPECT_EQ(general[0]["failed"], 1);
  EXPECT_EQ(logs_.With("Migrated bounding box fields")[0]["errors"], 3);
  EXPECT_EQ(logs_.With("Migrated confidence score fields")[0]["errors"], 1);
  // The types that became columns are gone; the tag types stay for the tag
  // conversion.
  EXPECT_EQ(Dump("SELECT name FROM mrvx_content_node_feature_types ORDER BY "
                 "id"),
            "tag:x; layout:kind; TAG:upper");
}

// The expected texts follow from the binary value, not from the decimal literal. 123.45f is really
// 123.4499969..., so it becomes 123.449997, while 0.9f is 0.8999999... and rounds back to 0.9. The
// double nearest to 0.1234565 lies just below the half, so it rounds down to 0.123456.
TEST_F(FeatureConversionTest, BoxesAndConfidencesAreStoredWithSixDecimals) {
  struct NumberCase {
    mp::Bytes number;
    const char* stored;
  };
  // One case a node: its box's x1 and its confidence, as "%f" writes the
  // stored number (a 32-bit float widened exactly first).
  const NumberCase cases[] = {
      {mp::Float64(0.1234567), "0.123457"},
      {mp::Float32(0.9f), "0.9"},
      {mp::Float32(123.45f), "123.449997"},
      {mp::Float32(1234.5677f), "1234.567749"},
      {mp::Float64(0.1234565), "0.123456"},
      {mp::Float64(2.0000025), "2.000002"},
      {mp::Float64(-2.00000049), "-2"},
      {mp::Int64(7), "7"},
  };
  std::string script(kFtTable);
  // There are eight cases with a node each, and SetUp creates six nodes.
  script +=
      "INSERT INTO mrvx_content_nodes (id, content_node_type_id) VALUES "
      "(7, 1), (8, 1);";
  std::string boxes;
  std::string confidences;
  int id = 1;
  // Each case takes two feature ids, one for the box and one for the confidence. For i = 2 these
  // are ids 5 and 6 on node 3, and the box is expected as "3|123.449997|0.5|0.7|1".
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string node = std::to_string(i + 1);
    script += Ft(id++, node, 1,
                 mp::Array({mp::Array({cases[i].number, mp::Float64(0.5),
                                       mp::Float32(0.7f), mp::FixInt(1)})}));
    script += Ft(id++, node, 2, mp::Array({cases[i].number}));
    boxes += (i > 0 ? "; " : "") + node + "|" + cases[i].stored + "|0.5|0.7|1";
    confidences += (i > 0 ? "; " : "") + node + "|" + cases[i].stored;
  }
  Exec(script);
  ASSERT_THAT(MigrateGeneralFeatures(native()), IsOk());
  EXPECT_EQ(Dump("SELECT * FROM mrvx_rectangular_bounding_boxes ORDER BY 1"),
            boxes);
  EXPECT_EQ(Dump("SELECT id, confidence_score FROM mrvx_content_nodes ORDER "
                 "BY id"),
            confidences);
}

TEST_F(FeatureConversionTest, FLayoutWinsOverFt) {
  // Both layouts are present and the ft row would be valid on its own, so its absence from the
  // result shows that f was read. In the f layout the blob sits in f_value and is reached through
  // fvalue_id; the stored feature keeps the id from f, 10, and not the value's id, 100.
  Exec(std::string(kFtTable) + Ft(1, "1", 5, mp::FixInt(1)) +
       "CREATE TABLE f (id INTEGER PRIMARY KEY, cn_id INTEGER, f_type "
       "INTEGER, fvalue_id INTEGER, single INTEGER);"
       "CREATE TABLE f_value (id INTEGER PRIMARY KEY, binary_value BLOB, "
       "single INTEGER);"
       "INSERT INTO f VALUES (10, 2, 5, 100, 0), (11, 2, 1, 101, 0), "
       "(12, 3, 2, 102, 0), (13, 2, 6, 103, 0);"
       "INSERT INTO f_value VALUES (100, " +
       mp::SqlBlob(mp::Str("from f")) + ", 0), (101, " +
       mp::SqlBlob(mp::Array({mp::Doubles({1, 1, 2, 2})})) + ", 0), (102, " +
       mp::SqlBlob(mp::Array({mp::Float32(0.5f)})) + ", 0), (103, " +
       mp::SqlBlob(mp::FixInt(1)) + ", 0)");
  EXPECT_THAT(DetectFeatureLayout(native()), IsOkAndHolds(FeatureLayout::kF));
  ASSERT_THAT(MigrateGeneralFeatures(native()), IsOk());
  // "TAG:upper" is LIKE 'tag:%' and left to the tag conversion.
  EXPECT_EQ(Dump("SELECT id, data FROM mrvx_content_node_features"),
            R"(10|"from f")");
  EXPECT_EQ(Dump("SELECT * FROM mrvx_rectangular_bounding_boxes"), "2|1|1|2|2");
  EXPECT_EQ(Dump("SELECT confidence_score FROM mrvx_content_nodes WHERE id = "
                 "3"),
            "0.5");
}

TEST_F(FeatureConversionTest, ABadRowLosesNeitherItsBatchNorGetsALink) {
  // 250 features in three batches; feature id 150 appears twice, so its
  // batch fails as a whole and is written row by row; node 5 gets two
  // boxes.
  std::string script(kFtTable);
  for (int i = 1; i <= 250; ++i) {
    // i % 4 + 1 uses nodes 1 to 4 only, which leaves 5 and 6 for the special rows below. Row 150
    // goes to node 3, its duplicate to node 6. i % 100 stays within what a positive fixint can
    // hold.
    script += Ft(i, std::to_string(i % 4 + 1), 5, mp::FixInt(i % 100));
  }
  script += Ft(150, "6", 5, mp::Str("duplicate"));
  script += Ft(300, "5", 1, mp::Array({mp::Doubles({1, 1, 2, 2})}));
  script += Ft(301, "5", 1, mp::Array({mp::Doubles({3, 3, 4, 4})}));
  script += Ft(302, "6", 1, mp::Array({mp::Doubles({5, 5, 6, 6})}));
  Exec(script);
  ASSERT_THAT(MigrateGeneralFeatures(native()), IsOk());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_node_features"), 250);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_node_feature_links"), 250);
  // One of the two rows of id 150 was skipped, and its link with it: the
  // stored row is linked to its own node only.
  EXPECT_THAT(Dump("SELECT f.data = '\"duplicate\"', l.content_node_id = 6 "
                   "FROM mrvx_content_node_features f JOIN "
                   "mrvx_content_node_feature_links l ON l.feature_id = f.id "
                   "WHERE f.id = 150"),
              ::testing::AnyOf("1|1", "0|0"));
  EXPECT_EQ(logs_.Count("Failed to flush feature batch"), 1u);
  const auto skipped = logs_.With("Failed to migrate feature");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0]["id"], 150);
  // The second box of node 5 makes the batch fail, yet after the retry row by row the first box of
  // node 5 and the box of node 6 are both there.
  EXPECT_EQ(Dump("SELECT * FROM mrvx_rectangular_bounding_boxes ORDER BY 1"),
            "5|1|1|2|2; 6|5|5|6|6");
  EXPECT_EQ(logs_.Count("Failed to flush final bbox batch"), 1u);
  EXPECT_EQ(logs_.Count("Failed to migrate bounding box"), 1u);
}

TEST_F(FeatureConversionTest, OnlyTheFeatureQueryFailsTheStep) {
  EXPECT_THAT(MigrateGeneralFeatures(native()), IsOk());
  EXPECT_EQ(
      logs_.Count("No ft/f table found, skipping general features migration"),
      1u);
  Exec("CREATE TABLE ft (id INTEGER)");
  // The table exists but lacks the columns the query reads. The name of the missing column is left
  // open, so the test does not depend on the order of the columns in the query.
  EXPECT_THAT(MigrateGeneralFeatures(native()),
              HasErrorText(::testing::StartsWith(
                  "failed to query general features: no such column: ")));
}

}  // namespace
}  // namespace morvix::legacy
