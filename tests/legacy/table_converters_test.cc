/*
 * Checks the converters that copy one old table each into its mrvx_ counterpart: content
 * exceptions, external data, metadata, validations, and the type, node and part tables of the
 * content tree. Each test writes old rows with Exec, runs a converter on the native handle and
 * compares the new rows and the log. Two ways of failing are kept apart. A metadata blob that does
 * not fit is skipped with a log record, whereas a failing SQL statement is returned as the error
 * of the step. An absent source table is no error.
 */
#include "legacy/table_converters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "converter_fixture.h"
#include "testing/status_matchers.h"

namespace morvix::legacy {
namespace {

namespace mp = morvix::testkit::mp;
using morvix::testkit::HasErrorText;
using morvix::testkit::IsOk;
using ::testing::MatchesRegex;

class TableConvertersTest : public ConverterTest {};

// The message column is declared without a type, so SQLite keeps the 3 in row 9 as an integer.
// Declared TEXT, it would have been stored as '3' and the case would not arise.
TEST_F(TableConvertersTest, ContentExceptionsKeepIdsAndGetFreshUuids) {
  // An older table without exception_type_id.
  Exec(
      "CREATE TABLE content_exceptions (id INTEGER PRIMARY KEY, tag TEXT, "
      "message, exception_details TEXT, group_uuid TEXT, tag_uuid TEXT, "
      "exception_type TEXT, severity TEXT, node_uuid TEXT);"
      "INSERT INTO content_exceptions VALUES (5, 't', 'm', 'd', 'g', 'tu', "
      "'type', 'error', '12'), (9, NULL, 3, NULL, NULL, NULL, NULL, NULL, "
      "NULL)");
  ASSERT_THAT(MigrateContentExceptions(native()), IsOk());
  // The old table has no open column, so both rows show 1 for it, and exception_type_id, which
  // this table lacks too, reads as NULL instead of failing the query.
  EXPECT_EQ(Dump("SELECT id, node_uuid, exception_type, exception_type_id, "
                 "message, severity, open, tag, tag_uuid, group_uuid, "
                 "exception_details, path, closing_comment, created_on FROM "
                 "mrvx_content_exceptions ORDER BY id"),
            "5|12|type|NULL|m|error|1|t|tu|g|d|NULL|NULL|NULL; "
            // A number in a text column reads as an empty text.
            "9|NULL|NULL|NULL||NULL|1|NULL|NULL|NULL|NULL|NULL|NULL|NULL");
  const std::string uuids =
      Dump("SELECT uuid FROM mrvx_content_exceptions ORDER BY id");
  EXPECT_THAT(uuids, MatchesRegex("[0-9a-f-]{36}; [0-9a-f-]{36}"));
  // A uuid has 36 characters and Dump puts "; " between rows, so the second uuid starts at 38.
  EXPECT_NE(uuids.substr(0, 36), uuids.substr(38));
  EXPECT_EQ(logs_.With("Migrated content_exception records")[0]["count"], 2);
}

TEST_F(TableConvertersTest, ExternalDataKeysWithAndWithoutKeyColumn) {
  Exec(
      "CREATE TABLE ed (obj BLOB);"
      "INSERT INTO ed (rowid, obj) VALUES (4, " +
      mp::SqlBlob(mp::Map({{"a", mp::FixInt(1)}})) +
      "), (7, X'C1'), (9, NULL)");
  ASSERT_THAT(MigrateExternalData(native()), IsOk());
  // Without a key column the names come from the rows: the first row, 4, becomes "default", and
  // the later ones carry their rowid, as in external_data_7.
  EXPECT_EQ(Dump("SELECT key, data FROM mrvx_external_data ORDER BY id"),
            R"(default|{"a":1}; external_data_7|{}; external_data_9|{})");
  EXPECT_EQ(logs_.Count("Using legacy ed schema (obj only, no key column)"),
            1u);
  // Rows 7 and 9 both end up as {}, but just one failure is logged: 0xC1 is a byte MessagePack
  // leaves unused, while NULL is simply no data.
  EXPECT_EQ(logs_.Count("Failed to convert MessagePack"), 1u);

  Exec(
      "DROP TABLE ed; DELETE FROM mrvx_external_data;"
      "CREATE TABLE ed (key TEXT, obj BLOB);"
      "INSERT INTO ed VALUES ('k', 'base64:" +
      std::string("gaFiww==") + "')");  // {"b": true}
  // With a key column the stored key is used as it is. The obj value is text here, and the
  // "base64:" prefix marks it for decoding before it is read as MessagePack.
  ASSERT_THAT(MigrateExternalData(native()), IsOk());
  EXPECT_EQ(Dump("SELECT key, data FROM mrvx_external_data"),
            R"(k|{"b":true})");
}

TEST_F(TableConvertersTest, MetadataAndValidationsBecomeJsonText) {
  Exec(
      "CREATE TABLE metadata (id INTEGER PRIMARY KEY, metadata BLOB);"
      "INSERT INTO metadata VALUES (3, " +
      mp::SqlBlob(mp::Map({{"uuid", mp::Str("u")}})) +
      "), (4, X'');"
      "CREATE TABLE validations (obj BLOB);"
      "INSERT INTO validations (rowid, obj) VALUES (8, " +
      mp::SqlBlob(mp::Array({mp::Str("v")})) + ")");
  ASSERT_THAT(MigrateMetadata(native()), IsOk());
  ASSERT_THAT(MigrateValidations(native()), IsOk());
  // Metadata keeps its id, and validations, whose old table has no id column, take the rowid, here
  // 8.
  EXPECT_EQ(Dump("SELECT id, metadata FROM mrvx_metadata ORDER BY id"),
            R"(3|{"uuid":"u"}; 4|{})");
  EXPECT_EQ(Dump("SELECT id, validations FROM mrvx_validations"), R"(8|["v"])");
  // An empty blob is no failure.
  EXPECT_EQ(logs_.Count("Failed to convert MessagePack"), 0u);
}

TEST_F(TableConvertersTest, MetadataThatWouldNotReadIsSkipped) {
  // error is just the beginning of the logged text, because the message for the cut-off blob goes
  // on with the decoder's own detail.
  struct MetadataCase {
    mp::Bytes blob;
    const char* error;
  };
  // The first rows have a top-level value that is no map, then comes a blob that ends early, then
  // maps with a field of the wrong kind. "ID" is matched to the field id regardless of case, and
  // -1 is refused although it is an integer.
  const MetadataCase cases[] = {
      {mp::Str("hello"),
       "json: cannot unmarshal string into the metadata record"},
      {mp::Array({mp::FixInt(1)}),
       "json: cannot unmarshal array into the metadata record"},
      {mp::FixInt(7), "json: cannot unmarshal number into the metadata record"},
      {mp::Float64(1.5),
       "json: cannot unmarshal number into the metadata record"},
      // A map of two entries that ends after the first.
      {mp::Bytes{0x82, 0xa1, 'a', 0x01}, "failed to decode MessagePack: "},
      {mp::Map({{"ID", mp::Str("x")}}),
       "json: cannot unmarshal string into the metadata field id"},
      {mp::Map({{"id", mp::Int8(-1)}}),
       "json: cannot unmarshal number into the metadata field id"},
      {mp::Map({{"data", mp::Array({})}}),
       "json: cannot unmarshal array into the metadata field data"},
  };
  std::string script =
      "CREATE TABLE metadata (id INTEGER PRIMARY KEY, metadata BLOB);";
  // Case i gets id i + 1, so the eight bad rows have ids 1 to 8 and come before the good rows 20
  // and 21. The log check below relies on this numbering.
  for (size_t i = 0; i < std::size(cases); ++i) {
    script += "INSERT INTO metadata VALUES (" + std::to_string(i + 1) + ", " +
              mp::SqlBlob(cases[i].blob) + ");";
  }
  // A nil value inside data is kept, and a blob that is nil as a whole is accepted and stored as
  // the text null.
  script += "INSERT INTO metadata VALUES (20, " +
            mp::SqlBlob(mp::Map({{"id", mp::FixInt(2)},
                                 {"data", mp::Map({{"k", mp::Nil()}})}})) +
            "), (21, " + mp::SqlBlob(mp::Nil()) + ");";
  Exec(script);
  ASSERT_THAT(MigrateMetadata(native()), IsOk());
  // The rows that read stay, whatever came before them.
  EXPECT_EQ(Dump("SELECT id, metadata FROM mrvx_metadata ORDER BY id"),
            R"(20|{"data":{"k":null},"id":2}; 21|null)");
  const auto skipped = logs_.With("Failed to migrate metadata");
  // The size has to match before the loop, which indexes skipped by case.
  ASSERT_EQ(skipped.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(skipped[i]["id"], i + 1);
    EXPECT_THAT(skipped[i]["error"].get<std::string>(),
                ::testing::StartsWith(cases[i].error))
        << i;
  }
  EXPECT_EQ(logs_.With("Migrated metadata records")[0]["count"], 2);
}

TEST_F(TableConvertersTest, TreeTablesAreCopiedKeepingIds) {
  Exec(
      "CREATE TABLE n_type (id INTEGER PRIMARY KEY, name TEXT);"
      "INSERT INTO n_type VALUES (4, 'root'), (9, 'line');"
      "CREATE TABLE f_type (id INTEGER PRIMARY KEY, name TEXT);"
      "INSERT INTO f_type VALUES (2, 'spatial:bbox');"
      "CREATE TABLE cn (id INTEGER PRIMARY KEY, nt INTEGER, pid INTEGER, "
      "idx INTEGER);"
      // Node 8's type does not exist: foreign keys are not checked here.
      "INSERT INTO cn VALUES (1, 4, NULL, 0), (7, 9, 1, 3), (8, 99, 1, 4);"
      "CREATE TABLE cnp (id INTEGER PRIMARY KEY, cn_id INTEGER, pos INTEGER, "
      "content TEXT, content_idx INTEGER);"
      "INSERT INTO cnp VALUES (1, 7, 0, 'text', NULL), (2, 1, 1, 'ref', 0);"
      "PRAGMA foreign_keys = OFF;");
  // The braced list compiles because these converters share one signature; one with other
  // parameters would need a call of its own. Types are converted before the nodes that name them,
  // and nodes before their parts.
  for (auto convert : {MigrateNodeTypes, MigrateFeatureTypes,
                       MigrateContentNodes, MigrateContentNodeParts}) {
    ASSERT_THAT(convert(native()), IsOk());
  }
  EXPECT_EQ(Dump("SELECT id, name FROM mrvx_content_node_types ORDER BY id"),
            "4|root; 9|line");
  EXPECT_EQ(Dump("SELECT * FROM mrvx_content_node_feature_types"),
            "2|spatial:bbox");
  // Old rows hold the type before the parent and new rows the reverse: (7, 9, 1, 3) becomes
  // 7|1|9|3. The trailing NULL and 0 fill columns that cn does not have.
  EXPECT_EQ(Dump("SELECT * FROM mrvx_content_nodes ORDER BY id"),
            "1|NULL|4|0|NULL|0; 7|1|9|3|NULL|0; 8|1|99|4|NULL|0");
  // A part without a child index stays a text part.
  EXPECT_EQ(Dump("SELECT * FROM mrvx_content_node_parts ORDER BY id"),
            "1|7|0|text|NULL; 2|1|1|ref|0");
  EXPECT_EQ(logs_.With("Migrated content_node records (pure SQL)")[0]["count"],
            3);

  Exec(
      "INSERT INTO cnp VALUES (3, 7, NULL, 'no pos', NULL);"
      "DELETE FROM mrvx_content_node_parts");
  // The parts are copied by a single failing statement, so one row without a position fails the
  // step; it is not skipped and logged as a bad metadata row is. The converted parts were deleted
  // first so that the second run does not meet ids 1 and 2 again.
  EXPECT_THAT(MigrateContentNodeParts(native()),
              HasErrorText("failed to migrate content node parts: NOT NULL "
                           "constraint failed: mrvx_content_node_parts.pos"));
}

TEST_F(TableConvertersTest, MissingTablesAreSkippedAndUnreadableOnesFail) {
  for (auto convert :
       {MigrateContentExceptions, MigrateExternalData, MigrateMetadata,
        MigrateValidations, MigrateNodeTypes, MigrateFeatureTypes,
        MigrateContentNodes, MigrateContentNodeParts}) {
    EXPECT_THAT(convert(native()), IsOk());
  }
  EXPECT_EQ(logs_.Count("Old metadata table not found, skipping migration"),
            1u);
  // Both tables exist now but lack a needed column, which is an error, unlike an absent table.
  Exec("CREATE TABLE metadata (other TEXT); CREATE TABLE n_type (id INTEGER)");
  EXPECT_THAT(
      MigrateMetadata(native()),
      HasErrorText("failed to read metadata table: no such column: id"));
  EXPECT_THAT(MigrateNodeTypes(native()),
              HasErrorText("failed to migrate node types: no such column: "
                           "name"));
}

}  // namespace
}  // namespace morvix::legacy
