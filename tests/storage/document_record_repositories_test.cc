// Native documents, processing steps and external data in their tables: the
// stored forms, the lookups and the all-or-nothing step deletion.
#include "storage/document_record_repositories.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "db/connection.h"
#include "model/document_record_repositories.h"
#include "storage_fixture.h"
#include "testing/db_fixture.h"

namespace morvix::storage {
namespace {

using ::testing::ElementsAre;
using testkit::IsOk;
using testkit::IsOkAndHolds;
using ::testing::Optional;
using Json = nlohmann::json;

// Gives the tests below short access to the repository and a way to store a document in one call.
class NativeDocumentRepositoryTest : public StorageTest {
 protected:
  model::NativeDocumentRepository& Docs() {
    return manager_->NativeDocuments();
  }
  // A negative size stands for "as many as there are bytes"; a test passes its own to make the two
  // differ. The helper checks with EXPECT because ASSERT can only be used in functions returning
  // void. The id it returns is the one Create put into the record.
  uint64_t Add(std::string filename, std::vector<uint8_t> data,
               std::string checksum = "", int64_t size = -1) {
    model::NativeDocument d{.Filename = std::move(filename),
                            .MimeType = "application/pdf",
                            .Data = std::move(data),
                            .Checksum = std::move(checksum)};
    d.Size = size >= 0 ? size : static_cast<int64_t>(d.Data.size());
    EXPECT_THAT(Docs().Create(d), IsOk());
    return d.ID;
  }
};

TEST_F(NativeDocumentRepositoryTest, RoundTripAndStoredForms) {
  // The zero byte and 0xff show that the data is kept as binary: handled as a C string it would
  // end after the first byte.
  const std::vector<uint8_t> bytes = {'%', 0, 'P', 0xff};
  const uint64_t id = Add("a.pdf", bytes, "", /*size=*/100);
  // The size is stored as given, here 100 for 4 bytes, and not worked out from the data. An empty
  // checksum becomes NULL and reads back as an empty string.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_native_documents "
                  "WHERE checksum IS NULL AND size = 100 AND length(data) = 4"),
            1);
  ASSERT_OK_AND_ASSIGN(auto read,
                       FreshManager()->NativeDocuments().GetByID(id));
  // A lookup has two levels: the result says whether the query worked, and the optional inside
  // says whether a document was found.
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->Filename, "a.pdf");
  EXPECT_EQ(read->MimeType, "application/pdf");
  EXPECT_EQ(read->Data, bytes);
  EXPECT_EQ(read->Size, 100);
  EXPECT_EQ(read->Checksum, "");

  // No bytes at all are stored as an empty blob, not refused as NULL.
  const uint64_t empty = Add("e.txt", {}, "md5");
  ASSERT_OK_AND_ASSIGN(auto e, Docs().GetByID(empty));
  ASSERT_TRUE(e.has_value());
  EXPECT_TRUE(e->Data.empty());
  EXPECT_EQ(e->Checksum, "md5");
}

// A lookup without a match succeeds with an empty optional. On an empty table that goes for
// GetFirst too.
TEST_F(NativeDocumentRepositoryTest, Lookups) {
  EXPECT_THAT(Docs().GetFirst(), IsOkAndHolds(::testing::Eq(std::nullopt)));
  EXPECT_THAT(Docs().GetByID(7), IsOkAndHolds(::testing::Eq(std::nullopt)));
  // Two documents may share a filename. GetFirst and GetByFilename then both return the one with
  // the lowest id.
  const uint64_t a = Add("same.pdf", {1});
  const uint64_t b = Add("same.pdf", {2});
  const uint64_t c = Add("other.pdf", {3});
  ASSERT_OK_AND_ASSIGN(auto first, Docs().GetFirst());
  EXPECT_EQ(first->ID, a);
  ASSERT_OK_AND_ASSIGN(auto by_name, Docs().GetByFilename("same.pdf"));
  EXPECT_EQ(by_name->ID, a);
  // Filenames are compared with regard to case.
  EXPECT_THAT(Docs().GetByFilename("SAME.pdf"),
              IsOkAndHolds(::testing::Eq(std::nullopt)));
  ASSERT_OK_AND_ASSIGN(auto all, Docs().FindAll());
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].ID, c);

  ASSERT_THAT(Docs().Delete(a), IsOk());
  ASSERT_THAT(Docs().Delete(a), IsOk());  // already gone: no error
  // With the first document gone, the next lowest id moves up.
  ASSERT_OK_AND_ASSIGN(first, Docs().GetFirst());
  EXPECT_EQ(first->ID, b);
  ASSERT_THAT(Docs().DeleteAll(), IsOk());
  EXPECT_THAT(Docs().GetFirst(), IsOkAndHolds(::testing::Eq(std::nullopt)));
}

TEST_F(NativeDocumentRepositoryTest, ReadFailureIsAnError) {
  // A table that cannot be read must give an error, not the empty optional that means "no such
  // document".
  Exec("ALTER TABLE mrvx_native_documents RENAME TO moved");
  EXPECT_FALSE(Docs().GetByID(1).has_value());
  EXPECT_FALSE(Docs().GetFirst().has_value());
}

class ProcessingStepRepositoryTest : public StorageTest {
 protected:
  model::ProcessingStepRepository& Steps() {
    return manager_->ProcessingSteps();
  }
};

TEST_F(ProcessingStepRepositoryTest, StoredFormsRoundTrip) {
  // This step has its start time, duration and presentation metadata present but zero or empty,
  // while the second step leaves them unset. The test shows that storage keeps the two apart.
  model::ProcessingStep zero_start{
      {.Uuid = "s1", .Name = "ocr", .StartTimestamp = Time(), .Duration = 0}};
  zero_start.Metadata = Json::parse(R"({"b":2,"a":"x"})").get<model::JsonMap>();
  zero_start.PresentationMetadata = model::JsonMap{};
  // Children are not written by Create; the step reads back without any.
  zero_start.Children.push_back({{.Uuid = "child", .Name = "not stored"}});
  model::ProcessingStep unset{{.Uuid = "s2", .Name = "parse"}};
  ASSERT_THAT(Steps().Create(zero_start), IsOk());
  ASSERT_THAT(Steps().Create(unset), IsOk());
  EXPECT_GT(unset.ID, zero_start.ID);

  // The zero time is stored as a date in year 1 and the empty map as '{}', so neither turns into
  // NULL. The metadata was given with "b" first and is stored with its keys sorted.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_processing_steps WHERE "
                  "start_timestamp = '0001-01-01 00:00:00+00:00' AND "
                  "duration = 0 AND metadata = '{\"a\":\"x\",\"b\":2}' AND "
                  "presentation_metadata = '{}'"),
            1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_processing_steps WHERE "
                  "start_timestamp IS NULL AND duration IS NULL AND "
                  "metadata IS NULL"),
            1);

  ASSERT_OK_AND_ASSIGN(auto all, FreshManager()->ProcessingSteps().FindAll());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].Uuid, "s1");
  EXPECT_THAT(all[0].StartTimestamp, Optional(Time()));
  EXPECT_THAT(all[0].Duration, Optional(0));
  // nlohmann compares numbers by value, so 2 and 2.0 are equal here. The check covers the
  // contents, not the number type.
  EXPECT_EQ(Json(*all[0].Metadata), Json::parse(R"({"a":"x","b":2.0})"));
  ASSERT_TRUE(all[0].PresentationMetadata.has_value());
  EXPECT_TRUE(all[0].PresentationMetadata->empty());
  EXPECT_TRUE(all[0].Children.empty());
  EXPECT_FALSE(all[1].StartTimestamp.has_value());
  EXPECT_FALSE(all[1].Duration.has_value());
  EXPECT_FALSE(all[1].Metadata.has_value());
}

TEST_F(ProcessingStepRepositoryTest, MetadataThatIsNoObjectReadsAsNone) {
  // One column holds valid JSON that is a list, the other text that is not JSON. Both read as no
  // metadata, and the step itself is still returned instead of failing the whole list.
  Exec(
      "INSERT INTO mrvx_processing_steps (uuid, name, metadata, "
      "presentation_metadata) VALUES ('u', 'n', '[1]', 'oops')");
  ASSERT_OK_AND_ASSIGN(auto all, Steps().FindAll());
  ASSERT_EQ(all.size(), 1u);
  EXPECT_FALSE(all[0].Metadata.has_value());
  EXPECT_FALSE(all[0].PresentationMetadata.has_value());
}

TEST_F(ProcessingStepRepositoryTest, FailuresWriteNothing) {
  model::ProcessingStep first{{.Uuid = "u"}};
  ASSERT_THAT(Steps().Create(first), IsOk());
  // Uuids are unique among steps. After the refused insert the record keeps its id of 0, so a
  // caller cannot take it for stored.
  model::ProcessingStep twin{{.Uuid = "u", .Name = "again"}};
  EXPECT_FALSE(Steps().Create(twin).has_value());
  EXPECT_EQ(twin.ID, 0);

  model::ProcessingStep nan{{.Uuid = "nan"}};
  // NaN cannot be written as JSON. Create refuses the step altogether and does not store it
  // without metadata.
  nan.Metadata = model::JsonMap{{"x", Json(std::nan(""))}};
  EXPECT_FALSE(Steps().Create(nan).has_value());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_processing_steps"), 1);
}

TEST_F(ProcessingStepRepositoryTest, DeleteAllTakesTheLinksAlongOrNothing) {
  // The rows are written with fixed ids so that the links can name them: step 1 is linked to step
  // 2 and to knowledge item 1. That makes one row in each link table and two steps.
  Exec(R"sql(
    INSERT INTO mrvx_processing_steps (id, uuid, name) VALUES (1, 'a', 'a'),
                                                             (2, 'b', 'b');
    INSERT INTO mrvx_knowledge_items (id, uuid) VALUES (1, 'k');
    INSERT INTO mrvx_processing_step_relationships
        (parent_step_id, child_step_id, relationship_type) VALUES (1, 2, 'x');
    INSERT INTO mrvx_processing_step_knowledge_items
        (processing_step_id, knowledge_item_id) VALUES (1, 1);
  )sql");
  // The counts are taken anew at each call, in the order relationships, item links, steps.
  auto counts = [&] {
    return std::vector<int64_t>{
        Count("SELECT COUNT(*) FROM mrvx_processing_step_relationships"),
        Count("SELECT COUNT(*) FROM mrvx_processing_step_knowledge_items"),
        Count("SELECT COUNT(*) FROM mrvx_processing_steps")};
  };
  // The last of the three deletions fails: the first two are undone.
  testkit::FailWrites(*conn_, "DELETE", "mrvx_processing_steps");
  EXPECT_FALSE(Steps().DeleteAll().has_value());
  // All counts are back at their starting values, so the three deletions share one transaction.
  EXPECT_THAT(counts(), ElementsAre(1, 1, 2));

  testkit::AllowWrites(*conn_, "DELETE", "mrvx_processing_steps");
  ASSERT_THAT(Steps().DeleteAll(), IsOk());
  EXPECT_THAT(counts(), ElementsAre(0, 0, 0));
  // Only the link to the knowledge item goes, not the item.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_knowledge_items"), 1);
}

class ExternalDataRepositoryTest : public StorageTest {
 protected:
  model::ExternalDataRepository& Data() { return manager_->ExternalData(); }
};

TEST_F(ExternalDataRepositoryTest, ValueEncodings) {
  // Each case gives the value handed to Create, the text expected in the column and the value
  // expected back. For the last two an empty optional means NULL and no value.
  struct ExternalCase {
    const char* name;
    std::optional<Json> value;
    std::optional<std::string> stored;
    std::optional<Json> read;
  };
  const std::string list_text = "[1,\"a\"]";
  // Strings are stored bare, without JSON quotes, and reading tries the column as JSON before
  // taking it as plain text. So "abc" survives, but the string "42" comes back as the number 42.
  // Binary values are stored as their bytes and read by the same rule, which turns the bytes of a
  // list into a list. An empty string is stored as NULL, and a JSON null is stored as 'null' but
  // reads as no value.
  const std::vector<ExternalCase> cases = {
      {"text", Json("abc"), "abc", Json("abc")},
      {"text of a number", Json("42"), "42", Json(42.0)},
      {"map", Json::parse(R"({"b":[true],"a":1})"), R"({"a":1,"b":[true]})",
       Json::parse(R"({"a":1.0,"b":[true]})")},
      {"bytes of a JSON list",
       Json::binary(std::vector<uint8_t>(list_text.begin(), list_text.end())),
       list_text, Json::parse(R"([1.0,"a"])")},
      {"number", Json(2.5), "2.5", Json(2.5)},
      {"empty text", Json(""), std::nullopt, std::nullopt},
      {"no value", std::nullopt, std::nullopt, std::nullopt},
      {"json null", Json(nullptr), "null", std::nullopt},
  };
  for (const ExternalCase& c : cases) {
    SCOPED_TRACE(c.name);
    model::ExternalData record{.Key = c.name, .Value = c.value};
    ASSERT_THAT(Data().Create(record), IsOk());
    // The column is read with plain SQL, so the stored text is checked apart from the repository's
    // decoding. The optional keeps NULL distinct from an empty text.
    auto stored = conn_->QueryOneSql<std::optional<std::string>>(
        "SELECT data FROM mrvx_external_data WHERE id = ?",
        static_cast<int64_t>(record.ID));
    EXPECT_THAT(stored, IsOkAndHolds(c.stored));
    ASSERT_OK_AND_ASSIGN(auto read, Data().GetByKey(c.name));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->Value, c.read);
  }
}

TEST_F(ExternalDataRepositoryTest, KeysAndUpdates) {
  // A record without a key is stored with a NULL key. Looking up the empty key does not find it,
  // though the row is there and later reads back with an empty key.
  model::ExternalData keyless{.Value = Json("v")};
  ASSERT_THAT(Data().Create(keyless), IsOk());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_external_data WHERE key IS NULL"),
            1);
  EXPECT_THAT(Data().GetByKey(""), IsOkAndHolds(::testing::Eq(std::nullopt)));

  // Keys need not be unique; the lookup returns the record stored first. It compares the whole
  // key, so one more slash at the end is a different key.
  model::ExternalData first{.Key = "https://x/y?q=1", .Value = Json("1")};
  model::ExternalData second{.Key = "https://x/y?q=1", .Value = Json("2")};
  ASSERT_THAT(Data().Create(first), IsOk());
  ASSERT_THAT(Data().Create(second), IsOk());
  ASSERT_OK_AND_ASSIGN(auto found, Data().GetByKey("https://x/y?q=1"));
  EXPECT_EQ(found->ID, first.ID);
  EXPECT_THAT(Data().GetByKey("https://x/y?q=1/"),
              IsOkAndHolds(::testing::Eq(std::nullopt)));

  found->Value = Json::parse(R"({"k":"v"})");
  ASSERT_THAT(Data().Update(*found), IsOk());
  ASSERT_THAT(Data().Delete(second.ID), IsOk());
  ASSERT_OK_AND_ASSIGN(auto all, FreshManager()->ExternalData().FindAll());
  // The record without a key and the updated first one are left, in id order.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].Key, "");
  EXPECT_EQ(all[1].Value, Json::parse(R"({"k":"v"})"));
}

}  // namespace
}  // namespace morvix::storage
