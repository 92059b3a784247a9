/*
 * Exercises MigrateTags, which turns tag features of the old file into rows of
 * mrvx_content_node_tags and links from nodes to those tags. The old features come in two layouts:
 * ft holds the value in the row, while f points to a row in f_value. Each test creates one layout,
 * inserts encoded tag lists with Ft or F, migrates, and compares tags, links and log records. The
 * layouts share most rules but differ for tags without a uuid. CleanupTagFeatureTypes is checked
 * after a migration, as it removes the tag types from the new type table.
 */
#include "legacy/tag_conversion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "converter_fixture.h"
#include "testing/status_matchers.h"

namespace morvix::legacy {
namespace {

namespace mp = morvix::testkit::mp;
using morvix::testkit::HasErrorText;
using morvix::testkit::IsOk;
using morvix::testkit::IsOkAndHolds;
using ::testing::MatchesRegex;

// The order of these columns is the order of the fields in the expected rows below, so a change
// here shifts those texts.
constexpr std::string_view kTagColumns =
    "SELECT id, name, tag_value, uuid, data, confidence, start_pos, end_pos, "
    "group_uuid, parent_group_uuid, cell_index, idx, note, status, "
    "owner_uri, is_dirty FROM mrvx_content_node_tags ORDER BY id";
constexpr std::string_view kLinks =
    "SELECT content_node_id, tag_id FROM mrvx_content_node_tag_links ORDER BY "
    "tag_id, content_node_id";

class TagConversionTest : public ConverterTest {
 protected:
  // Foreign keys are off because the tests link tags to nodes they do not create, such as 10 and
  // 11. Types 1 and 2 are tag types in different letter case, and type 3 is not a tag type.
  void SetUp() override {
    ConverterTest::SetUp();
    Exec(
        "PRAGMA foreign_keys = OFF;"
        "CREATE TABLE f_type (id INTEGER PRIMARY KEY, name TEXT);"
        "INSERT INTO f_type VALUES (1, 'tag:person'), (2, 'TAG:upper'), "
        "(3, 'layout:kind');");
  }

  void UseFt() {
    Exec(
        "CREATE TABLE ft (id INTEGER PRIMARY KEY, cn_id INTEGER, f_type "
        "INTEGER, binary_value BLOB, single INTEGER, tag_uuid TEXT)");
  }
  // The value sits in a table of its own here, reached through fvalue_id.
  void UseF() {
    Exec(
        "CREATE TABLE f (id INTEGER PRIMARY KEY, cn_id INTEGER, f_type "
        "INTEGER, fvalue_id INTEGER, single INTEGER);"
        "CREATE TABLE f_value (id INTEGER PRIMARY KEY, binary_value BLOB, "
        "single INTEGER);");
  }
  // A feature row in the ft layout.
  void Ft(int id, std::string_view node, int type, const mp::Bytes& blob,
          std::string_view tag_uuid = "NULL") {
    Exec("INSERT INTO ft VALUES (" + std::to_string(id) + ", " +
         std::string(node) + ", " + std::to_string(type) + ", " +
         mp::SqlBlob(blob) + ", 0, " + std::string(tag_uuid) + ")");
  }
  // A feature row in the f layout, its value row with the same id.
  void F(int id, std::string_view node, int type, const mp::Bytes& blob) {
    Exec("INSERT INTO f VALUES (" + std::to_string(id) + ", " +
         std::string(node) + ", " + std::to_string(type) + ", " +
         std::to_string(id) + ", 0); INSERT INTO f_value VALUES (" +
         std::to_string(id) + ", " + mp::SqlBlob(blob) + ", 0)");
  }
};

TEST_F(TagConversionTest, InstancesWithoutUuidMergeOnlyInTheFLayout) {
  // The tag carries an index but neither a uuid nor a cell index, which are the two things the
  // layouts treat differently.
  const mp::Bytes no_uuid = mp::Array(
      {mp::Map({{"value", mp::Str("Ada")}, {"index", mp::FixInt(4)}})});
  UseF();
  F(1, "10", 1, no_uuid);
  F(2, "11", 1, no_uuid);
  ASSERT_THAT(MigrateTags(native()), IsOk());
  // One tag on both nodes; without a cell index the index stands in.
  EXPECT_EQ(Dump(kTagColumns),
            "1|person|Ada||NULL|1|NULL|NULL|NULL|NULL|4|4|NULL|NULL|NULL|0");
  EXPECT_EQ(Dump(kLinks), "10|1; 11|1");
  // The working table must not stay behind in the file.
  EXPECT_THAT(TableExists(native(), "ft_migr"), IsOkAndHolds(false));

  // Tags and links of the first half are removed so that the ids start at 1 again for the ft
  // layout.
  Exec(
      "DROP TABLE f; DROP TABLE f_value; DELETE FROM mrvx_content_node_tags;"
      "DELETE FROM mrvx_content_node_tag_links;");
  UseFt();
  Ft(1, "10", 1, no_uuid);
  Ft(2, "11", 1, no_uuid);
  ASSERT_THAT(MigrateTags(native()), IsOk());
  // In the ft layout a uuid is made up from the feature id and the node id, followed by digits, so
  // equal tags on nodes 10 and 11 stay two rows. The cell index is left NULL and not taken from
  // the index.
  EXPECT_THAT(Dump("SELECT id, uuid, cell_index, idx FROM "
                   "mrvx_content_node_tags ORDER BY id"),
              MatchesRegex("1\\|tag-1-10-[0-9]+\\|NULL\\|4; "
                           "2\\|tag-2-11-[0-9]+\\|NULL\\|4"));
}

TEST_F(TagConversionTest, FieldsOfATagMap) {
  UseFt();
  Ft(1, "10", 1,
     mp::Array({mp::Map({
         {"value",
          mp::Array({mp::Str("a"), mp::Str(""), mp::Str("b"), mp::FixInt(3)})},
         {"uuid", mp::Str("u-1")},
         {"confidence", mp::Float64(0.5)},
         {"start", mp::Uint64(3)},
         {"end", mp::Float64(7.9)},
         {"cell_index", mp::Int16(2)},
         {"group_uuid", mp::Str("g")},
         {"parent_group_uuid", mp::Str("pg")},
         {"note", mp::Str("it's")},
         {"status", mp::Str("ok")},
         {"owner_uri", mp::Str("o")},
         {"is_dirty", mp::Bool(true)},
         {"data", mp::Map({{"k", mp::Str("<v>")}})},
         {"unknown", mp::Str("ignored")},
     })}));
  struct ConfidenceCase {
    mp::Bytes confidence;
    const char* stored;
  };
  // A confidence that is absent or of a kind that does not count is stored as 1, which is also
  // what the text "0.9" gives. Int64(2) shows that the value is not limited to 1.
  const ConfidenceCase confidences[] = {
      {mp::FixInt(1), "1"},  // a short integer encoding counts as missing
      {mp::Int64(2), "2"},
      {mp::Float32(0.25f), "0.25"},
      {mp::Str("0.9"), "1"},
      // Six decimals as "%f" writes the stored number, a 32-bit float
      // widened exactly first.
      {mp::Float32(0.9f), "0.9"},
      {mp::Float64(0.1234567), "0.123457"},
      {mp::Float32(123.45f), "123.449997"},
  };
  int id = 2;
  for (const ConfidenceCase& c : confidences) {
    // Distinct uuids keep these tags from merging, so each confidence has a row of its own. The
    // empty data map is there to show that it is stored as NULL.
    Ft(id, "10", 1,
       mp::Array({mp::Map({{"uuid", mp::Str("c-" + std::to_string(id))},
                           {"confidence", c.confidence},
                           {"data", mp::Map({})}})}));
    ++id;
  }
  ASSERT_THAT(MigrateTags(native()), IsOk());
  EXPECT_EQ(Dump("SELECT * FROM (" + std::string(kTagColumns) + ") LIMIT 1"),
            R"(1|person|a b|u-1|{"k":"\u003cv\u003e"}|0.5|3|7|g|pg|2|NULL|)"
            R"(it's|ok|o|1)");
  EXPECT_EQ(Dump("SELECT confidence, data FROM mrvx_content_node_tags WHERE "
                 "id > 1 ORDER BY id"),
            "1|NULL; 2|NULL; 0.25|NULL; 1|NULL; 0.9|NULL; 0.123457|NULL; "
            "123.449997|NULL");
}

// The data of a converted tag is JSON text, as every other converted JSON
// column is, so that a reader of the file compares and queries it as text.
TEST_F(TagConversionTest, DataIsStoredAsJsonText) {
  const mp::Bytes tag = mp::Array({mp::Map(
      {{"uuid", mp::Str("u")}, {"data", mp::Map({{"q", mp::FixInt(1)}})}})});
  for (bool f_layout : {false, true}) {
    SCOPED_TRACE(f_layout ? "f" : "ft");
    // Both layouts are dropped before each pass, so the migration finds just the one under test.
    Exec(
        "DROP TABLE IF EXISTS ft; DROP TABLE IF EXISTS f; DROP TABLE IF "
        "EXISTS f_value; DELETE FROM mrvx_content_node_tags;");
    if (f_layout) {
      UseF();
      F(1, "10", 1, tag);
    } else {
      UseFt();
      Ft(1, "10", 1, tag);
    }
    ASSERT_THAT(MigrateTags(native()), IsOk());
    // SQLite does not take a blob as equal to a text even when their bytes agree, so a blob
    // binding would fail the first two checks while the text looked right in a dump.
    EXPECT_EQ(Dump("SELECT typeof(data), data = '{\"q\":1}', "
                   "json_extract(data, '$.q') FROM mrvx_content_node_tags"),
              "text|1|1");
  }
}

TEST_F(TagConversionTest, NamesIdsAndRowsThatCannotBeRead) {
  // The existing row 7 makes new tags start at 8 instead of 1.
  Exec("INSERT INTO mrvx_content_node_tags (id, name) VALUES (7, 'old')");
  UseFt();
  const mp::Bytes tag = mp::Array({mp::Map({{"uuid", mp::Str("u")}})});
  Ft(1, "10", 2, tag);  // TAG:upper keeps its whole name
  Ft(2, "10", 1, mp::Map({{"uuid", mp::Str("single map")}}));
  Ft(3, "10", 1, {});
  Ft(4, "NULL", 1, tag);
  Ft(5, "11", 1, tag);
  Ft(6, "11", 1, tag);  // a second instance on a linked node adds nothing
  const std::string json = R"([{"uuid": "j", "start": 2}])";
  Ft(7, "12", 1, mp::Bytes(json.begin(), json.end()));
  Ft(8, "13", 3, tag);  // not a tag type
  ASSERT_THAT(MigrateTags(native()), IsOk());
  // Rows 1, 5 and 7 give tags 8, 9 and 10. Rows 1 and 5 share the uuid u but have different names,
  // so they are not merged. Row 7 is JSON text in place of MessagePack and is read too.
  EXPECT_EQ(Dump("SELECT id, name, uuid, start_pos FROM "
                 "mrvx_content_node_tags ORDER BY id"),
            "7|old|NULL|NULL; 8|TAG:upper|u|NULL; 9|person|u|NULL; "
            "10|person|j|2");
  EXPECT_EQ(Dump(kLinks), "10|8; 11|9; 12|10");
  const auto done = logs_.With("Tag migration complete");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0]["tags"], 3);
  EXPECT_EQ(done[0]["links"], 3);
  // Rows 2, 3, 4, 6 and 8 add nothing, yet failed is 2: a row without effect is not necessarily a
  // failed one.
  EXPECT_EQ(done[0]["failed"], 2);

  Exec("INSERT INTO mrvx_content_node_feature_types SELECT * FROM f_type");
  EXPECT_THAT(CleanupTagFeatureTypes(native()), IsOk());
  // TAG:upper goes together with tag:person, so the cleanup ignores letter case, although the
  // migration strips just the lower-case prefix from a name.
  EXPECT_EQ(Dump("SELECT name FROM mrvx_content_node_feature_types"),
            "layout:kind");
}

// The CHECK is written on the name column but tests uuid, so the refused tag is the one whose uuid
// is 'bad'.
TEST_F(TagConversionTest, NoLinkNamesATagThatCouldNotBeStored) {
  // A tag table that refuses one name: the file may carry its own.
  Exec(
      "DROP TABLE mrvx_content_node_tags;"
      "CREATE TABLE mrvx_content_node_tags (id INTEGER PRIMARY KEY, name "
      "TEXT NOT NULL CHECK (uuid <> 'bad'), tag_value TEXT, start_pos "
      "INTEGER, end_pos INTEGER, uuid TEXT, data BLOB, confidence REAL, "
      "group_uuid TEXT, parent_group_uuid TEXT, cell_index INTEGER, idx "
      "INTEGER, note TEXT, status TEXT, owner_uri TEXT, is_dirty INTEGER)");
  UseFt();
  // 230 distinct tags on node 1, the 150th refused; then a second instance
  // of the refused tag and of a good one on node 2.
  int id = 1;
  // The tag's position is also its id, so the refused tag is 150 and u3 is tag 3.
  for (int i = 1; i <= 230; ++i) {
    const std::string uuid = i == 150 ? "bad" : "u" + std::to_string(i);
    Ft(id++, "1", 1, mp::Array({mp::Map({{"uuid", mp::Str(uuid)}})}));
  }
  Ft(id++, "2", 1, mp::Array({mp::Map({{"uuid", mp::Str("bad")}})}));
  Ft(id++, "2", 1, mp::Array({mp::Map({{"uuid", mp::Str("u3")}})}));
  ASSERT_THAT(MigrateTags(native()), IsOk());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_node_tags"), 229);
  // Node 1 has 229 links, one per stored tag, and node 2 adds one for u3. The second instance of
  // the refused tag must not add a link to id 150, which has no row.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_node_tag_links"), 230);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_node_tag_links WHERE "
                  "tag_id NOT IN (SELECT id FROM mrvx_content_node_tags)"),
            0);
  EXPECT_EQ(Dump("SELECT tag_id FROM mrvx_content_node_tag_links WHERE "
                 "content_node_id = 2"),
            "3");
  // One batch fails because of tag 150, and its tags are then tried singly. That is why 229 tags
  // are stored and a single one is reported by id.
  EXPECT_EQ(logs_.Count("Failed to batch insert tags"), 1u);
  const auto refused = logs_.With("Failed to migrate tag");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0]["id"], 150);
}

TEST_F(TagConversionTest, OnlyTheWorkingTableAndQueryFailTheStep) {
  EXPECT_THAT(MigrateTags(native()), IsOk());
  EXPECT_EQ(logs_.Count("No ft/f table found, skipping tag migration"), 1u);
  // Having f without f_value is an error and not a skip, since the query that fills the working
  // table cannot run.
  Exec("CREATE TABLE f (id INTEGER)");
  EXPECT_THAT(MigrateTags(native()),
              HasErrorText(::testing::StartsWith(
                  "failed to populate ft_migr: no such table: f_value")));
}

}  // namespace
}  // namespace morvix::legacy
