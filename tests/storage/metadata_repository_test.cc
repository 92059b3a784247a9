// The metadata row: its stored JSON text, and how stored texts (including
// the flat objects of converted older files) read back.
#include "storage/metadata_repository.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/connection.h"
#include "model/metadata.h"
#include "storage_fixture.h"
#include "testing/db_fixture.h"

namespace morvix::storage {
namespace {

using Json = nlohmann::json;

// Checks both directions between a DocumentMetadata and the JSON text kept in mrvx_metadata. Store
// and StoredText go to the table with plain SQL, so a test can fix the stored text and look at
// what Get returns, or call Set and look at the exact text written. DataJson turns the record's
// map into one JSON object for comparison. Further tests cover which row is read, what Set leaves
// behind, and when it skips the write.
class MetadataRepositoryTest : public StorageTest {
 protected:
  // Clears the table first so that Get has just this row to read. A nullopt is bound as NULL,
  // which is a different case from an empty text.
  void Store(const std::optional<std::string>& text) {
    Exec("DELETE FROM mrvx_metadata");
    ASSERT_TRUE(
        conn_->ExecSql("INSERT INTO mrvx_metadata (metadata) VALUES (?)", text)
            .has_value());
  }

  // Returns nullopt for a NULL column, and also after a failed query, which is recorded as a test
  // failure. The query has no ORDER BY, so the answer is definite only while the table holds one
  // row.
  std::optional<std::string> StoredText() {
    auto text = conn_->QueryOneSql<std::optional<std::string>>(
        "SELECT metadata FROM mrvx_metadata");
    EXPECT_TRUE(text.has_value());
    return text.value_or(std::nullopt);
  }

  // The map as one JSON object (a source record as its JSON object).
  static Json DataJson(const model::DocumentMetadata& md) {
    // Data is dereferenced unchecked, so callers must first make sure that the record has a map.
    Json out = Json::object();
    for (const auto& [key, value] : *md.Data) out[key] = value.ToJson();
    return out;
  }
};

TEST_F(MetadataRepositoryTest, EmptyTableReadsEmptyRecord) {
  auto md = manager_->Metadata().Get();
  ASSERT_TRUE(md.has_value());
  // An empty table is a success with a blank record, not a "no rows" error.
  EXPECT_EQ(md->ID, 0u);
  EXPECT_FALSE(md->Data.has_value());
}

TEST_F(MetadataRepositoryTest, RoundTripWithReservedKeysAndEmptyUserMap) {
  auto source = std::make_shared<model::SourceMetadata>();
  source->OriginalFilename = "a<b>.pdf";
  source->MimeType = "application/pdf";
  source->Checksum = "abc";

  model::DocumentMetadata md;
  md.ID = 7;
  md.Set("uuid", Json("doc-1"));
  md.Set("version", Json("6.0.0"));
  md.Set("labels", Json::array({"x", "y"}));
  md.Set("mixins", Json::array());
  md.Set("source", model::MetadataValue(source));
  md.Set("statusId", Json(12));
  md.Set("metadata", Json::object());
  ASSERT_TRUE(manager_->Metadata().Set(md).has_value());

  // Compact, "id" before "data", map keys sorted, the source record in its
  // own field order, HTML characters escaped.
  EXPECT_EQ(StoredText(),
            R"({"id":7,"data":{"labels":["x","y"],"metadata":{},"mixins":[],)"
            R"("source":{"originalFilename":"a\u003cb\u003e.pdf",)"
            R"("checksum":"abc","mimeType":"application/pdf"},)"
            R"("statusId":12,"uuid":"doc-1","version":"6.0.0"}})");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_metadata"), 1);

  // A fresh manager has to build the record from the stored text and cannot hand back the objects
  // set above.
  auto read = FreshManager()->Metadata().Get();
  ASSERT_TRUE(read.has_value()) << read.error().Text();
  EXPECT_EQ(read->ID, 7u);
  ASSERT_TRUE(read->Data.has_value());
  EXPECT_EQ(DataJson(*read),
            Json::parse(R"({"labels":["x","y"],"metadata":{},"mixins":[],
              "source":{"originalFilename":"a<b>.pdf","checksum":"abc",
                        "mimeType":"application/pdf"},
              "statusId":12.0,"uuid":"doc-1","version":"6.0.0"})"));
  // The number went in as the integer 12 and reads back as floating point. The comparison above
  // cannot tell, since nlohmann::json treats 12 and 12.0 as equal, so the type is checked by
  // itself.
  EXPECT_TRUE(read->Get("statusId")->json().is_number_float());
  EXPECT_TRUE(read->Get("metadata")->json().is_object());
  EXPECT_TRUE(read->Get("metadata")->json().empty());
}

TEST_F(MetadataRepositoryTest, EmptyRecordsAreWrittenAsObjects) {
  struct Case {
    int64_t id;
    bool with_map;
    const char* stored;
  };
  // An id of 0 is left out of the text. A missing map is left out too, while an empty one is
  // written as "data":{}.
  for (const Case& c : {Case{0, false, "{}"}, Case{0, true, R"({"data":{}})"},
                        Case{3, false, R"({"id":3})"}}) {
    model::DocumentMetadata md;
    md.ID = c.id;
    if (c.with_map) md.Data.emplace();
    ASSERT_TRUE(manager_->Metadata().Set(md).has_value());
    EXPECT_EQ(StoredText(), c.stored);
  }
  // A null record converts successfully to no text at all, unlike a blank record, which gives
  // "{}".
  auto none = MetadataFromDomain(nullptr);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

TEST_F(MetadataRepositoryTest, StoredTextsReadBack) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    int64_t id;
    std::optional<std::string> data;  // JSON of the map; nullopt: no map
  };
  // A filled "data" object becomes the map. Without one the whole object does, so
  // {"id":3,"data":{}} yields id 3 and a map that holds both "id" and "data". In the flat shape
  // the keys of a "metadata" object are laid over the outer ones: uuid "outer" becomes "inner",
  // "extra" is added, and "metadata" itself stays. A "metadata" that is a number is simply kept as
  // a value.
  const std::vector<Case> cases = {
      {"null column", std::nullopt, 0, std::nullopt},
      {"empty text", "", 0, std::nullopt},
      {"json null", "null", 0, std::nullopt},
      {"empty object", "{}", 0, "{}"},
      {"data only", R"({"data":{"k":"v"}})", 0, R"({"k":"v"})"},
      {"keys in any case", R"({"ID":4,"Data":{"k":1}})", 4, R"({"k":1.0})"},
      {"id with empty data", R"({"id":3,"data":{}})", 3,
       R"({"id":3.0,"data":{}})"},
      {"older flat shape with metadata object",
       R"({"uuid":"outer","metadata":{"uuid":"inner","extra":true}})", 0,
       R"({"uuid":"inner","extra":true,
           "metadata":{"uuid":"inner","extra":true}})"},
      {"older flat shape with metadata number",
       R"({"source":"s","metadata":5})", 0, R"({"source":"s","metadata":5.0})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store(c.stored);
    auto md = manager_->Metadata().Get();
    ASSERT_TRUE(md.has_value()) << md.error().Text();
    EXPECT_EQ(md->ID, c.id);
    // Has to stop the test on a mismatch, because DataJson below would otherwise dereference a
    // missing map.
    ASSERT_EQ(md->Data.has_value(), c.data.has_value());
    if (c.data.has_value()) {
      EXPECT_EQ(DataJson(*md), Json::parse(*c.data));
    }
  }
}

TEST_F(MetadataRepositoryTest, MalformedTextsFailAndStayStored) {
  // In turn: not an object, "data" not an object, then an id that is negative, fractional or a
  // string, and last a text that is not JSON.
  for (const char* stored : {"[1,2]", R"({"data":5})", R"({"id":-1})",
                             R"({"id":1.5})", R"({"id":"7"})", "{not json"}) {
    Store(std::string(stored));
    auto md = manager_->Metadata().Get();
    EXPECT_FALSE(md.has_value()) << stored;
    // A failed Get must leave the row as it was, neither cleared nor rewritten.
    EXPECT_EQ(StoredText(), stored);
  }
}

TEST_F(MetadataRepositoryTest, FirstRowIsReadAndSetReplacesAll) {
  Exec(R"(INSERT INTO mrvx_metadata (id, metadata) VALUES
          (20, '{"id":2}'), (10, '{"id":1}'))");
  auto md = manager_->Metadata().Get();
  ASSERT_TRUE(md.has_value());
  // Row 10 was inserted second but has the lower row id, so its record, with ID 1, is the one
  // read.
  EXPECT_EQ(md->ID, 1u);
  model::DocumentMetadata next;
  next.ID = 9;
  ASSERT_TRUE(manager_->Metadata().Set(next).has_value());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_metadata"), 1);
  EXPECT_EQ(StoredText(), R"({"id":9})");
}

// Writing the record that the one stored row holds already writes nothing;
// anything else (another text, several rows, no row) is written.
TEST_F(MetadataRepositoryTest, UnchangedRecordIsNotWrittenAgain) {
  struct UnchangedCase {
    const char* name;
    const char* rows;  // VALUES of the stored rows, or "" for none
    bool written;
  };
  const UnchangedCase cases[] = {
      {"the same text", R"(('{"id":9}'))", false},
      {"another text", R"(('{"id":8}'))", true},
      {"NULL", "(NULL)", true},
      {"two rows", R"(('{"id":9}'), ('{"id":9}'))", true},
      {"no row", "", true},
  };
  model::DocumentMetadata record;
  record.ID = 9;
  for (const UnchangedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM mrvx_metadata");
    // With no rows to insert, the statement would end after VALUES and be a syntax error.
    if (*c.rows != '\0') {
      Exec(std::string("INSERT INTO mrvx_metadata (metadata) VALUES ") +
           c.rows);
    }
    // Makes a write visible: while inserts are refused, Set can succeed only if it does not try
    // one.
    testkit::FailWrites(*conn_, "INSERT", "mrvx_metadata", "metadata written");
    Status set = manager_->Metadata().Set(record);
    // Must be lifted before the next round, whose own INSERT would be refused as well.
    testkit::AllowWrites(*conn_, "INSERT", "mrvx_metadata");
    if (c.written) {
      // Failure is the wanted result here, as it shows that Set tried to insert. Two rows count as
      // a change even though both hold the right text.
      EXPECT_FALSE(set.has_value());
    } else {
      EXPECT_TRUE(set.has_value()) << set.error().Text();
    }
  }
}

}  // namespace
}  // namespace morvix::storage
