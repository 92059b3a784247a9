// Notes: every field through a store and a read on a second connection, the
// stored forms of empty fields and properties, the lookups and the schema's
// rules (unique uuids, replies deleted with their note).
#include "storage/note_repository.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/connection.h"
#include "model/note_repository.h"
#include "storage_fixture.h"
#include "testing/row_printing.h"

namespace morvix::storage {
namespace {

using ::testing::ElementsAre;
using testkit::ErrorIs;
using ::testing::IsEmpty;
using testkit::IsOk;
using Json = nlohmann::json;

// Writes go through the repository of manager_, while Column reads the raw row over conn_, so a
// test can tell the stored form from what the repository makes of it.
class NoteRepositoryTest : public StorageTest {
 protected:
  model::NoteRepository& Notes() { return manager_->Notes(); }

  // Takes the note by value: the id that Create sets lands in this copy and is returned from it.
  uint64_t Add(model::Note note) {
    EXPECT_THAT(Notes().Create(note), IsOk());
    return note.ID;
  }

  // Keeps the order of the result, so the ElementsAre checks also pin the order of a lookup. An
  // error result gives an empty list.
  static std::vector<uint64_t> NoteIds(
      const Result<std::vector<model::Note>>& notes) {
    std::vector<uint64_t> ids;
    if (notes.has_value()) {
      for (const model::Note& n : *notes) ids.push_back(n.ID);
    }
    return ids;
  }

  // A nullopt stands for SQL NULL and an empty string for stored empty text. The column name is
  // pasted into the statement because a placeholder can only bind a value, as it does for the id.
  std::optional<std::string> Column(const std::string& column, uint64_t id) {
    auto v = conn_->QueryOneSql<std::optional<std::string>>(
        "SELECT " + column + " FROM mrvx_notes WHERE id = ?",
        static_cast<int64_t>(id));
    EXPECT_THAT(v, IsOk());
    return v.value_or(std::nullopt);
  }
};

TEST_F(NoteRepositoryTest, EveryFieldRoundTrips) {
  // The note below refers to object 5 and attribute 6, so their rows must exist before it is
  // stored.
  Exec("INSERT INTO mrvx_data_objects (id) VALUES (5)");
  Exec("INSERT INTO mrvx_data_attributes (id, data_object_id) VALUES (6, 5)");
  const uint64_t parent = Add({.Content = "first"});
  ASSERT_OK_AND_ASSIGN(Time created,
                       ParseRfc3339("2024-05-01T09:30:00.25+02:00"));
  model::Note note{
      .Uuid = "n-1",
      .Title = "Title",
      .Content = "text <b>",
      .NoteType = "REVIEW",
      .DataObjectID = 5,
      .DataAttributeID = 6,
      .GroupUuid = "g-1",
      .ParentNoteID = parent,
      .Properties =
          Json::parse(R"({"z":1,"a":{"k":[1,"x"]}})").get<model::JsonMap>(),
      .CreatedOn = created,
      .UpdatedOn = created,
  };
  ASSERT_THAT(Notes().Create(note), IsOk());
  EXPECT_GT(note.ID, parent);
  // The key z was given before a, yet the stored text has a first and no spaces.
  EXPECT_EQ(Column("properties", note.ID), R"({"a":{"k":[1,"x"]},"z":1})");
  // The time is stored in its own offset with its fraction: 09:30+02:00 stays as it is and does
  // not become 07:30 UTC.
  EXPECT_EQ(Column("created_on", note.ID), "2024-05-01 09:30:00.25+02:00");

  ASSERT_OK_AND_ASSIGN(model::Note read,
                       FreshManager()->Notes().GetByUuid("n-1"));
  // Every field as stored; numbers in the properties read back as doubles.
  model::Note want = note;
  want.Properties =
      Json::parse(R"({"a":{"k":[1.0,"x"]},"z":1.0})").get<model::JsonMap>();
  EXPECT_EQ(read, want);
  ASSERT_TRUE(read.Properties.has_value());
  // nlohmann::json compares 1 and 1.0 as equal, so the type of the number is checked on its own.
  EXPECT_TRUE(Json(*read.Properties)["z"].is_number_float());
}

TEST_F(NoteRepositoryTest, EmptyFieldsAndTheirStoredForms) {
  // The properties are present but empty here, which is not the same as leaving them out; both end
  // up as NULL.
  const uint64_t id = Add({.Properties = model::JsonMap{}});
  // Content and type are NOT NULL and kept empty; the rest is NULL.
  EXPECT_EQ(Column("content", id), "");
  EXPECT_EQ(Column("note_type", id), "");
  for (const char* column :
       {"uuid", "title", "group_uuid", "properties", "created_on"}) {
    EXPECT_EQ(Column(column, id), std::nullopt) << column;
  }
  ASSERT_OK_AND_ASSIGN(auto all, Notes().FindAll());
  ASSERT_EQ(all.size(), 1u);
  // NULL does not keep the empty map apart from a missing one, so what was stored as a map without
  // keys reads back as no map.
  EXPECT_FALSE(all[0].Properties.has_value());
  EXPECT_FALSE(all[0].DataObjectID.has_value());
  EXPECT_TRUE(all[0].CreatedOn.IsZero());
  // The empty type finds the note stored with it, not 'TEXT'.
  EXPECT_THAT(NoteIds(Notes().FindByType("")), ElementsAre(id));
  EXPECT_THAT(NoteIds(Notes().FindByType("TEXT")), IsEmpty());
}

TEST_F(NoteRepositoryTest, StoredPropertiesThatAreNoObjectReadAsNone) {
  const uint64_t id = Add({.Content = "c", .NoteType = "T"});
  // The first two are valid JSON but not objects; the last two do not parse at all.
  for (const char* stored : {"[1,2]", "\"text\"", "{broken", ""}) {
    SCOPED_TRACE(stored);
    // The statement needs no WHERE, since the table holds just the one note.
    ASSERT_TRUE(conn_->ExecSql("UPDATE mrvx_notes SET properties = ?", stored)
                    .has_value());
    ASSERT_OK_AND_ASSIGN(auto all, Notes().FindAll());
    ASSERT_EQ(all.size(), 1u);
    // Unusable properties cost neither the row nor its other fields: the note is still listed with
    // its id and content.
    EXPECT_EQ(all[0].ID, id);
    EXPECT_FALSE(all[0].Properties.has_value());
    EXPECT_EQ(all[0].Content, "c");
  }
}

TEST_F(NoteRepositoryTest, Lookups) {
  Exec("INSERT INTO mrvx_data_objects (id) VALUES (5)");
  // The notes form a chain, root with reply below it and deeper below that, and on_object stands
  // beside them without a parent.
  const uint64_t root = Add({.Uuid = "r", .NoteType = "A", .GroupUuid = "g"});
  const uint64_t reply = Add({.NoteType = "B", .ParentNoteID = root});
  const uint64_t deeper = Add({.NoteType = "A", .ParentNoteID = reply});
  const uint64_t on_object =
      Add({.NoteType = "A", .DataObjectID = 5, .GroupUuid = "g"});

  EXPECT_THAT(NoteIds(Notes().FindRootNotes()), ElementsAre(root, on_object));
  // Only direct replies count: deeper hangs below reply and is not listed for root.
  EXPECT_THAT(NoteIds(Notes().FindChildNotes(root)), ElementsAre(reply));
  EXPECT_THAT(NoteIds(Notes().FindChildNotes(deeper)), IsEmpty());
  EXPECT_THAT(NoteIds(Notes().FindByType("A")),
              ElementsAre(root, deeper, on_object));
  EXPECT_THAT(NoteIds(Notes().FindByGroupUuid("g")),
              ElementsAre(root, on_object));
  // reply and deeper have no group, but an empty group uuid does not find them, unlike the empty
  // type in FindByType.
  EXPECT_THAT(NoteIds(Notes().FindByGroupUuid("")), IsEmpty());
  EXPECT_THAT(NoteIds(Notes().FindByDataObjectID(5)), ElementsAre(on_object));
  EXPECT_THAT(NoteIds(Notes().FindByDataObjectID(99)), IsEmpty());
  // 5 is the id of a data object here, so on_object must not turn up in a lookup by attribute.
  EXPECT_THAT(NoteIds(Notes().FindByDataAttributeID(5)), IsEmpty());
  EXPECT_THAT(Notes().GetByUuid(""), ErrorIs(db::ErrNoRows));
  EXPECT_THAT(Notes().GetByUuid("nobody"), ErrorIs(db::ErrNoRows));
}

TEST_F(NoteRepositoryTest, SchemaRules) {
  const uint64_t first = Add({.Uuid = "same"});
  model::Note twin{.Uuid = "same", .Content = "twin"};
  EXPECT_FALSE(Notes().Create(twin).has_value());
  // A refused Create leaves the id of the caller's note at 0.
  EXPECT_EQ(twin.ID, 0u);
  // Notes without a uuid never collide.
  Add({});
  Add({});
  // These are first and the two without a uuid; the refused twin left no row.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_notes"), 3);

  // A missing data object is refused by the foreign key.
  model::Note orphan{.DataObjectID = 404};
  EXPECT_FALSE(Notes().Create(orphan).has_value());

  const uint64_t reply = Add({.ParentNoteID = first});
  Add({.ParentNoteID = reply});
  ASSERT_THAT(Notes().Delete(first), IsOk());
  // Five notes were stored before the delete. It takes first, its reply and the reply to that, so
  // the deletion reaches past the first level and 5 - 3 = 2 remain.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_notes"), 2);
  ASSERT_THAT(Notes().DeleteAll(), IsOk());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_notes"), 0);
}

TEST_F(NoteRepositoryTest, UpdateOverwritesEveryColumn) {
  ASSERT_OK_AND_ASSIGN(Time created, ParseRfc3339("2024-01-02T03:04:05Z"));
  const uint64_t id =
      Add({.Uuid = "u", .Content = "old", .CreatedOn = created});
  // Update writes the creation time too, so the change starts from the note as read, which carries
  // it along.
  ASSERT_OK_AND_ASSIGN(model::Note read, Notes().GetByUuid("u"));
  read.Content = "new";
  ASSERT_THAT(Notes().Update(read), IsOk());
  EXPECT_EQ(Column("content", id), "new");
  // The time came through the read and the update unchanged; a Z offset is stored as +00:00.
  EXPECT_EQ(Column("created_on", id), "2024-01-02 03:04:05+00:00");

  // A note built without a creation time clears it; an unknown id changes
  // nothing.
  ASSERT_THAT(Notes().Update({.ID = id, .Uuid = "u", .Content = "bare"}),
              IsOk());
  EXPECT_EQ(Column("created_on", id), std::nullopt);
  ASSERT_THAT(Notes().Update({.ID = 999, .Content = "ghost"}), IsOk());
  // The update of id 999 succeeded without inserting a row for it.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_notes"), 1);
}

}  // namespace
}  // namespace morvix::storage
