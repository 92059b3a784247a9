/*
 * Runs the converters for processing steps, knowledge items and document knowledge features
 * against small old-style tables and compares the mrvx_ tables they fill. A test encodes
 * MessagePack blobs, stores them through Blobs, calls the converter on the native database handle,
 * then reads rows back with Dump and log records through logs_. Blobs that cannot be read are
 * logged and passed over, while a table lacking the expected column fails the step.
 * ParseProcessingSteps is also called directly on JSON text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "converter_fixture.h"
#include "legacy/knowledge_conversion.h"
#include "legacy/step_conversion.h"
#include "testing/status_matchers.h"

namespace morvix::legacy {
namespace {

namespace mp = morvix::testkit::mp;
using morvix::testkit::HasErrorText;
using morvix::testkit::IsOk;
using ::testing::MatchesRegex;

class StepsKnowledgeTest : public ConverterTest {
 protected:
  // Creates the table with the single column obj and inserts one row per blob, in the order given.
  // The expected ids in the tests follow from that order. It can be called once per table name in
  // a test, as CREATE TABLE fails on a name that exists.
  void Blobs(std::string_view table, const std::vector<mp::Bytes>& blobs) {
    std::string script = "CREATE TABLE " + std::string(table) + " (obj BLOB);";
    for (const mp::Bytes& blob : blobs) {
      script += "INSERT INTO " + std::string(table) + " VALUES (" +
                mp::SqlBlob(blob) + ");";
    }
    Exec(script);
  }
};

// Encodes one step as a map. An empty id or name leaves its key out instead of storing an empty
// text, so a test can leave a step unnamed or supply an "id" of another kind through more.
mp::Bytes Step(std::string_view id, std::string_view name,
               std::vector<std::pair<std::string_view, mp::Bytes>> more = {}) {
  std::vector<std::pair<std::string_view, mp::Bytes>> entries;
  if (!id.empty()) entries.emplace_back("id", mp::Str(id));
  if (!name.empty()) entries.emplace_back("name", mp::Str(name));
  for (auto& entry : more) entries.push_back(std::move(entry));
  return mp::Map(entries);
}

TEST_F(StepsKnowledgeTest, StepTreesAreFlattenedWithTheirRelationships) {
  // The walk is depth first: root gets id 1, its child c1 id 2, the internal step i1 below c1 id
  // 3, and shared id 4.
  const mp::Bytes tree = mp::Array(
      {Step("root", "pipeline",
            {{"startTimestamp", mp::Str("2024-01-02 03:04:05")},
             {"duration", mp::Int32(1500)},
             {"metadata", mp::Map({{"b", mp::FixInt(1)}, {"a", mp::Str("x")}})},
             {"presentationMetadata", mp::Map({})},
             {"children",
              mp::Array({Step("c1", "ocr",
                              {{"internalSteps", mp::Array({Step("i1", "")})}}),
                         Step("shared", "classify")})}})});
  Blobs("steps", {tree,
                  // One step object instead of a list, reusing a known step
                  // under a new parent.
                  Step("p2", "other",
                       {{"CHILDREN", mp::Array({Step("shared", "classify")})}}),
                  // A step without id and name; a blob that is not MessagePack.
                  Step("", ""),
                  mp::Bytes{0xc1},
                  // The wrong kind for "id" makes the whole blob unreadable.
                  Step("", "", {{"id", mp::FixInt(3)}}),
                  {}});
  ASSERT_THAT(MigrateProcessingSteps(native()), IsOk());
  // The empty presentationMetadata map is stored as NULL, and the keys of metadata come out
  // sorted. "shared" occurs in two blobs but has one row, since a known step id is reused. Steps
  // without an id get a fresh uuid, so rows 6 and 7 can only be matched by pattern.
  EXPECT_THAT(
      Dump("SELECT id, uuid, name, start_timestamp, duration, metadata, "
           "presentation_metadata FROM mrvx_processing_steps ORDER BY id"),
      MatchesRegex(
          "1\\|root\\|pipeline\\|2024-01-02 03:04:05\\|1500\\|"
          "\\{\"a\":\"x\",\"b\":1\\}\\|NULL; "
          "2\\|c1\\|ocr\\|NULL\\|NULL\\|NULL\\|NULL; "
          "3\\|i1\\|unknown\\|NULL\\|NULL\\|NULL\\|NULL; "
          "4\\|shared\\|classify\\|NULL\\|NULL\\|NULL\\|NULL; "
          "5\\|p2\\|other\\|NULL\\|NULL\\|NULL\\|NULL; "
          "6\\|[0-9a-f-]{36}\\|unknown\\|NULL\\|NULL\\|NULL\\|NULL; "
          // The undecodable blob reads as "{}": one step without id or name.
          "7\\|[0-9a-f-]{36}\\|unknown\\|NULL\\|NULL\\|NULL\\|NULL"));
  // Children and internal steps differ just in relationship_type. Step 4 appears under both 1 and
  // 5, which is how a reused step keeps two parents. The upper-case "CHILDREN" key of p2 is read
  // like "children".
  EXPECT_EQ(Dump("SELECT parent_step_id, child_step_id, relationship_type FROM "
                 "mrvx_processing_step_relationships ORDER BY id"),
            "1|2|parent_child; 2|3|internal; 1|4|parent_child; "
            "5|4|parent_child");
  // The count is of steps stored, not of blobs: six blobs give four, one, one and one steps, and
  // the last two give none.
  EXPECT_EQ(logs_.With("Migrated processing_steps records")[0]["count"], 7);
  EXPECT_EQ(logs_.Count("Failed to parse processing steps JSON"), 1u);
}

TEST_F(StepsKnowledgeTest, ParsingStepsFollowsTheRecordsKinds) {
  // A lone object is accepted if it reads as a step. The fractional duration prevents that here,
  // and the error reported is the one for the list form.
  EXPECT_THAT(ParseProcessingSteps(R"({"Id": "a", "duration": 1.5})"),
              HasErrorText("json: processing steps must be a list"));
  // The allowance for a single object holds at the top level; "children" has to be a list.
  EXPECT_THAT(ParseProcessingSteps(R"([{"children": {"id": "x"}}])"),
              HasErrorText("json: cannot read \"children\" of a processing "
                           "step as a list of steps"));
  auto steps = ParseProcessingSteps(R"({"ID": "a", "Name": "n"})");
  ASSERT_THAT(steps, IsOk());
  ASSERT_EQ(steps->size(), 1u);
  EXPECT_EQ((*steps)[0].id, "a");
  EXPECT_EQ((*steps)[0].name, "n");
  EXPECT_THAT(ParseProcessingSteps("null"), IsOk());
}

TEST_F(StepsKnowledgeTest, KnowledgeItemsTakeOnlyTheKindsThatCount) {
  // The integer encoding matters. sequenceOrder as Int64(-2) is kept and Float64(3.9) is cut to 3,
  // but FixInt(5) counts as absent and gives 0. In the same way active as FixInt(0) leaves the
  // default 1, while Int64(0) stores 0.
  const mp::Bytes items = mp::Array({
      mp::Map({{"uuid", mp::Str("")},
               {"id", mp::Str("ext-1")},
               {"sequenceOrder", mp::Float64(3.9)},
               {"title", mp::Str("T")},
               {"knowledgeItemType",
                mp::Map({{"slug", mp::Str("kind")}, {"id", mp::Str("k")}})},
               {"properties", mp::Map({{"p", mp::Bool(true)}})},
               {"knowledge_set_id", mp::Str("set")},
               {"active", mp::Bool(false)},
               {"search_text", mp::Str("find")}}),
      mp::Map({{"uuid", mp::Str("u-2")},
               {"sequenceOrder", mp::FixInt(5)},
               {"active", mp::FixInt(0)},
               {"knowledgeItemType", mp::Str("plain")}}),
      mp::Map({{"uuid", mp::Str("u-3")},
               {"sequenceOrder", mp::Int64(-2)},
               {"active", mp::Int64(0)},
               {"properties", mp::Nil()}}),
      // A uuid already stored is refused on its own.
      mp::Map({{"uuid", mp::Str("u-2")}}),
  });
  Blobs("knowledge", {items, mp::Bytes{0xc1}, {}});
  ASSERT_THAT(MigrateKnowledge(native()), IsOk());
  // An empty uuid is replaced by a fresh one, and "id" goes to external_id. A knowledgeItemType
  // map gives its slug as the reference and is kept whole as JSON; a plain text becomes the
  // reference alone. Absent or nil properties become {}.
  EXPECT_THAT(
      Dump("SELECT uuid, sequence_order, description, slug, title, "
           "knowledge_item_type_ref, properties, external_id, "
           "knowledge_item_type, knowledge_set_id, active, search_text FROM "
           "mrvx_knowledge_items ORDER BY id"),
      MatchesRegex("[0-9a-f-]{36}\\|3\\|\\|\\|T\\|kind\\|\\{\"p\":true\\}\\|"
                   "ext-1\\|\\{\"id\":\"k\",\"slug\":\"kind\"\\}\\|set\\|0\\|"
                   "find; "
                   "u-2\\|0\\|\\|\\|\\|plain\\|\\{\\}\\|\\|\\|\\|1\\|; "
                   "u-3\\|-2\\|\\|\\|\\|\\|\\{\\}\\|\\|\\|\\|0\\|"));
  EXPECT_EQ(logs_.Count("Failed to migrate knowledge item"), 1u);
  EXPECT_EQ(logs_.Count("Failed to unmarshal knowledge"), 1u);
  // The repeated u-2 is refused by itself, so the other three items of its blob are still stored
  // and counted.
  EXPECT_EQ(logs_.With("Migrated knowledge_items records")[0]["count"], 3);
}

TEST_F(StepsKnowledgeTest, DocumentKnowledgeFeaturesFromMessagePackOrJson) {
  const std::string json =
      R"([{"knowledgeFeatureRef": "j", "properties": {"n": 2}}])";
  // The JSON text starts with '[', byte 0x5b, which by itself is a valid MessagePack integer, 91.
  // A converter that settled for the first value it could decode would lose row j.
  Blobs("document_knowledge_features",
        {mp::Array({mp::Map({{"knowledgeFeatureRef", mp::Str("r")}}),
                    mp::Map({{"knowledgeFeatureRef", mp::FixInt(1)},
                             {"properties", mp::Array({mp::FixInt(1)})}})}),
         mp::Bytes(json.begin(), json.end()), mp::Str("neither")});
  ASSERT_THAT(MigrateDocumentKnowledgeFeatures(native()), IsOk());
  // A reference of the wrong kind turns into an empty text and its row stays. Properties may be a
  // list as well as a map, and become {} when absent.
  EXPECT_EQ(Dump("SELECT knowledge_feature_ref, properties FROM "
                 "mrvx_document_knowledge_features ORDER BY id"),
            R"(r|{}; |[1]; j|{"n":2})");
  EXPECT_EQ(logs_.Count("Failed to unmarshal document_knowledge_features"), 1u);
}

TEST_F(StepsKnowledgeTest, MissingTablesAreSkippedAndUnreadableOnesFail) {
  // No source table exists yet, and each of the three converters treats that as nothing to do.
  EXPECT_THAT(MigrateProcessingSteps(native()), IsOk());
  EXPECT_THAT(MigrateKnowledge(native()), IsOk());
  EXPECT_THAT(MigrateDocumentKnowledgeFeatures(native()), IsOk());
  Exec("CREATE TABLE steps (other BLOB)");
  EXPECT_THAT(MigrateProcessingSteps(native()),
              HasErrorText("failed to read steps table: no such column: obj"));
}

}  // namespace
}  // namespace morvix::legacy
