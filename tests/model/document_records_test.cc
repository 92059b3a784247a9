// The review-record operations of a document: notes, processing steps,
// external data and native documents, through save and reopen, on a closed
// document, and with failures midway.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "db/database.h"
#include "model/review_records.h"
#include "model_fixture.h"
#include "testing/temp_dir.h"

namespace morvix::model {
namespace {

using ::testing::ElementsAre;
using testkit::ErrorIs;
using testkit::HasErrorText;
using ::testing::IsEmpty;
using testkit::IsOk;
using testkit::IsOkAndHolds;
using Json = nlohmann::json;

// Most tests write records through doc_ and read them back through its getters, with direct SQL
// where the stored row itself matters. The helpers reduce notes and steps to their ids or uuids,
// so that a list can be compared in one line.
class DocumentRecordsTest : public ModelTest {
 protected:
  // The document saved to a file and opened again from it.
  DocumentPtr SavedAndReopened() {
    const std::string path = dir_.Path("saved.mrvx");
    EXPECT_THAT(SaveCopy(*doc_, path), IsOk());
    auto database = db::NewDatabase(path);
    EXPECT_THAT(database, IsOk());
    // The function returns a value, so it cannot use the fatal ASSERT macros. It returns null
    // instead, and the caller must check for that before using the document.
    if (!database.has_value()) return nullptr;
    std::shared_ptr<db::Database> opened = std::move(*database);
    // The database is shared between this list and the closer below, so it outlives this function
    // whichever of the two lets go first.
    reopened_.push_back(opened);
    auto doc = Document::New(
        DocumentParts{.repos = storage::NewRepositoryManager(opened->conn()),
                      .db = opened->conn(),
                      .closer = [opened] { return opened->Close(); },
                      .mrvx_path = path},
        {});
    EXPECT_THAT(doc, IsOk());
    return doc.value_or(nullptr);
  }

  std::vector<uint64_t> NoteIds(const Result<std::vector<Note>>& notes) {
    std::vector<uint64_t> ids;
    // A failed result gives an empty list, and the ids otherwise keep the order in which the notes
    // came.
    if (notes.has_value()) {
      for (const Note& n : *notes) ids.push_back(n.ID);
    }
    return ids;
  }

  std::vector<std::string> StepUuids() {
    std::vector<std::string> uuids;
    auto steps = doc_->GetAllProcessingSteps();
    EXPECT_THAT(steps, IsOk());
    // If reading failed, the expectation above has already recorded it and the loop runs over an
    // empty vector.
    for (const ProcessingStep& s :
         steps.value_or(std::vector<ProcessingStep>{}))
      uuids.push_back(s.Uuid);
    return uuids;
  }

  testkit::TempDir dir_;
  // Declared after dir_, so it is destroyed first and lets go of the databases before the
  // directory object that holds their files goes away.
  std::vector<std::shared_ptr<db::Database>> reopened_;
};

TEST_F(DocumentRecordsTest, RecordsRoundTripThroughSaveAndReopen) {
  // The time has a fraction of a second, so the equality checks after reopening also show that
  // milliseconds are kept.
  ASSERT_OK_AND_ASSIGN(Time when, ParseRfc3339("2024-05-01T09:30:00.123Z"));
  Note note{.Uuid = "n-1",
            .Title = "t",
            .Content = "c",
            .NoteType = "TEXT",
            .GroupUuid = "g",
            .Properties = JsonMap{{"k", Json("v")}},
            .CreatedOn = when};
  ASSERT_THAT(doc_->CreateNote(note), IsOk());
  // CreateNote writes the new id into the note it is given. The first note must therefore be
  // created before the reply can name it as its parent.
  Note reply{.Content = "re", .ParentNoteID = note.ID};
  ASSERT_THAT(doc_->CreateNote(reply), IsOk());

  ProcessingStep step{{.Uuid = "s-1",
                       .Name = "ocr",
                       .StartTimestamp = when,
                       .Duration = 1500,
                       .Metadata = JsonMap{{"engine", Json("x")}}}};
  ASSERT_THAT(doc_->CreateProcessingStep(step), IsOk());
  ASSERT_THAT(doc_->SetExternalData("https://a/b", {{"n", Json(1.5)}}), IsOk());
  // The data starts with a zero byte, so the comparison after reopening would fail if the bytes
  // were cut off as a C string.
  NativeDocument native{.Filename = "in.pdf",
                        .MimeType = "application/pdf",
                        .Data = {0, 1, 2},
                        .Size = 3,
                        .Checksum = "abc"};
  ASSERT_THAT(doc_->CreateNativeDocument(native), IsOk());

  // From here on everything is read through a second document on the saved file, so nothing that
  // doc_ holds in memory can make a check pass.
  DocumentPtr back = SavedAndReopened();
  ASSERT_NE(back, nullptr);
  ASSERT_OK_AND_ASSIGN(Note n, back->GetNoteByUuid("n-1"));
  EXPECT_EQ(n.ID, note.ID);
  EXPECT_EQ(n.Title, "t");
  EXPECT_EQ(n.GroupUuid, "g");
  // The properties are optional, hence the dereference. Wrapping them as Json compares them by
  // content with the parsed text.
  EXPECT_EQ(Json(*n.Properties), Json::parse(R"({"k":"v"})"));
  EXPECT_EQ(n.CreatedOn, when);
  // The reply shows up only under its parent: the root notes leave out any note that has one.
  EXPECT_THAT(NoteIds(back->GetChildNotes(note.ID)), ElementsAre(reply.ID));
  EXPECT_THAT(NoteIds(back->GetRootNotes()), ElementsAre(note.ID));

  ASSERT_OK_AND_ASSIGN(auto steps, back->GetAllProcessingSteps());
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].ID, step.ID);
  EXPECT_EQ(steps[0].Name, "ocr");
  EXPECT_EQ(steps[0].StartTimestamp, when);
  EXPECT_EQ(steps[0].Duration, 1500);
  EXPECT_EQ(Json(*steps[0].Metadata), Json::parse(R"({"engine":"x"})"));

  EXPECT_THAT(back->GetExternalData("https://a/b"),
              IsOkAndHolds(JsonMap{{"n", Json(1.5)}}));
  EXPECT_THAT(back->GetExternalDataKeys(), ElementsAre("https://a/b"));

  ASSERT_OK_AND_ASSIGN(auto natives, back->GetNativeDocuments());
  ASSERT_EQ(natives.size(), 1u);
  // This compares whole records, and it can hold only because CreateNativeDocument wrote the
  // stored id back into the local object.
  EXPECT_EQ(natives[0], native);
  EXPECT_THAT(back->GetFirstNativeDocument(), IsOkAndHolds(native));
  EXPECT_THAT(back->GetNativeDocumentByFilename("in.pdf"),
              IsOkAndHolds(native));
  ASSERT_THAT(back->Close(), IsOk());
}

TEST_F(DocumentRecordsTest, ClosedDocumentRefusesRecords) {
  // The key is stored while the document is still open, so the later refusals come from the
  // closing and not from a missing record.
  ASSERT_THAT(doc_->SetExternalData("k", {}), IsOk());
  ASSERT_THAT(doc_->Close(), IsOk());
  Note note;
  ProcessingStep step;
  std::vector<ProcessingStep> steps;
  auto closed = ErrorIs(ErrDocumentClosed);
  EXPECT_THAT(doc_->GetAllNotes(), closed);
  EXPECT_THAT(doc_->GetNotesByDataObjectID(1), closed);
  EXPECT_THAT(doc_->GetNotesByDataAttributeID(1), closed);
  EXPECT_THAT(doc_->GetNoteByUuid("u"), closed);
  EXPECT_THAT(doc_->GetNotesByType("T"), closed);
  EXPECT_THAT(doc_->GetNotesByGroupUuid("g"), closed);
  EXPECT_THAT(doc_->GetRootNotes(), closed);
  EXPECT_THAT(doc_->GetChildNotes(1), closed);
  EXPECT_THAT(doc_->CreateNote(note), closed);
  EXPECT_THAT(doc_->UpdateNote(note), closed);
  EXPECT_THAT(doc_->DeleteNote(1), closed);
  EXPECT_THAT(doc_->GetAllProcessingSteps(), closed);
  EXPECT_THAT(doc_->CreateProcessingStep(step), closed);
  EXPECT_THAT(doc_->DeleteAllProcessingSteps(), closed);
  // Replacing begins by clearing the old steps, and that is where a closed document is noticed.
  // The error therefore carries the prefix of the clearing step, and the full text is checked.
  EXPECT_THAT(doc_->ReplaceProcessingSteps(steps),
              HasErrorText("failed to clear existing processing steps: "
                           "document is closed"));
  EXPECT_THAT(doc_->SetExternalData("k", {}), closed);
  EXPECT_THAT(doc_->GetExternalData("k"), closed);
  // The key list is returned without a result around it, so there is no way to report an error: a
  // closed document gives an empty list even though "k" is stored.
  EXPECT_THAT(doc_->GetExternalDataKeys(), IsEmpty());
}

TEST_F(DocumentRecordsTest, ReplacingStepsIsAllOrNothing) {
  std::vector<ProcessingStep> first = {{{.Uuid = "a", .Name = "one"}},
                                       {{.Uuid = "b", .Name = "two"}}};
  ASSERT_THAT(doc_->ReplaceProcessingSteps(first), IsOk());
  EXPECT_THAT(StepUuids(), ElementsAre("a", "b"));

  // The second step repeats the first one's uuid: nothing changes.
  std::vector<ProcessingStep> clash = {{{.Uuid = "c", .Name = "three"}},
                                       {{.Uuid = "c", .Name = "again"}}};
  // By the time the second insert fails, the old steps have been cleared and the first "c" has
  // been written. Finding exactly a and b afterwards shows that both changes were undone together.
  EXPECT_THAT(doc_->ReplaceProcessingSteps(clash),
              HasErrorText(
                  ::testing::StartsWith("failed to create processing step: ")));
  EXPECT_THAT(StepUuids(), ElementsAre("a", "b"));

  // Now the clearing itself is made to fail with a chosen text. The replacement must stop there,
  // without adding "d" next to the old steps.
  testkit::FailWrites(*conn_, "DELETE", "mrvx_processing_steps", "no delete");
  std::vector<ProcessingStep> other = {{{.Uuid = "d"}}};
  EXPECT_THAT(doc_->ReplaceProcessingSteps(other),
              HasErrorText("failed to clear existing processing steps: "
                           "no delete"));
  EXPECT_THAT(StepUuids(), ElementsAre("a", "b"));
  // Deletes must work again before the rest of the test, since both replacing and deleting all
  // steps need them.
  testkit::AllowWrites(*conn_, "DELETE", "mrvx_processing_steps");

  // Steps come back without the lists that are not stored.
  std::vector<ProcessingStep> nested = {{{.Uuid = "p", .Name = "parent"}}};
  nested[0].Children.push_back({{.Uuid = "kid", .Name = "child"}});
  ASSERT_THAT(doc_->ReplaceProcessingSteps(nested), IsOk());
  ASSERT_OK_AND_ASSIGN(auto steps, doc_->GetAllProcessingSteps());
  ASSERT_EQ(steps.size(), 1u);
  // Replacing fills the new ids into the caller's vector, as creating a single step does. The
  // child was given in memory only: one row comes back, and its list of children is empty.
  EXPECT_EQ(steps[0].ID, nested[0].ID);
  EXPECT_TRUE(steps[0].Children.empty());
  ASSERT_THAT(doc_->DeleteAllProcessingSteps(), IsOk());
  EXPECT_THAT(StepUuids(), IsEmpty());
}

TEST_F(DocumentRecordsTest, ExternalData) {
  // Setting a key twice keeps one record holding the second map.
  ASSERT_THAT(doc_->SetExternalData("k", {{"v", Json(1.0)}}), IsOk());
  ASSERT_THAT(doc_->SetExternalData("k", {{"v", Json(2.0)}}), IsOk());
  EXPECT_THAT(doc_->GetExternalData("k"),
              IsOkAndHolds(JsonMap{{"v", Json(2.0)}}));
  EXPECT_THAT(doc_->GetExternalDataKeys(), ElementsAre("k"));

  // A missing key is stored with an empty map.
  EXPECT_THAT(doc_->GetExternalData("new"), IsOkAndHolds(JsonMap{}));
  // Reading a key that does not exist adds a record, so a lookup here also writes. The key is
  // listed from then on.
  EXPECT_THAT(doc_->GetExternalDataKeys(), ElementsAre("k", "new"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_external_data "
                  "WHERE key = 'new' AND data = '{}'"),
            1);

  // A stored value that is no map reads as an empty map and stays.
  Exec("INSERT INTO mrvx_external_data (key, data) VALUES ('list', '[1,2]')");
  EXPECT_THAT(doc_->GetExternalData("list"), IsOkAndHolds(JsonMap{}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_external_data "
                  "WHERE key = 'list' AND data = '[1,2]'"),
            1);

  // The empty key is refused rather than stored anew on every call.
  EXPECT_THAT(doc_->GetExternalData(""),
              HasErrorText("external data key cannot be empty"));
  EXPECT_THAT(doc_->SetExternalData("", {}),
              HasErrorText("external data key cannot be empty"));
  // The three records are k, new and list, so neither call with the empty key left a row behind.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_external_data"), 3);

  // Without the table the keys are empty and a lookup fails.
  Exec("ALTER TABLE mrvx_external_data RENAME TO moved");
  // The same failure shows in two ways: the key list swallows it and comes back empty, while the
  // lookup returns an error.
  EXPECT_THAT(doc_->GetExternalDataKeys(), IsEmpty());
  EXPECT_FALSE(doc_->GetExternalData("k").has_value());
}

TEST_F(DocumentRecordsTest, NoteFailuresComeBackUnchanged) {
  Note note{.Uuid = "u"};
  ASSERT_THAT(doc_->CreateNote(note), IsOk());
  EXPECT_THAT(doc_->GetNoteByUuid("other"), ErrorIs(ErrNotFound));
  // The twin repeats the uuid of a stored note. The database's own constraint text must reach the
  // caller, which is why only a part of the message is matched.
  Note twin{.Uuid = "u"};
  EXPECT_THAT(doc_->CreateNote(twin),
              HasErrorText(::testing::HasSubstr("UNIQUE constraint failed")));
  note.Content = "changed";
  ASSERT_THAT(doc_->UpdateNote(note), IsOk());
  // The note is read again from storage, because the local object would show the new content even
  // if the update had written nothing.
  ASSERT_OK_AND_ASSIGN(Note read, doc_->GetNoteByUuid("u"));
  EXPECT_EQ(read.Content, "changed");
  ASSERT_THAT(doc_->DeleteNote(note.ID), IsOk());
  EXPECT_THAT(NoteIds(doc_->GetAllNotes()), IsEmpty());
}

TEST_F(DocumentRecordsTest, NativeDocumentsNotFoundAreNone) {
  // For native documents, not finding one is a success holding nullopt, whether it is sought by
  // id, by filename or as the first. Notes differ: an unknown uuid there gives ErrNotFound.
  EXPECT_THAT(doc_->GetNativeDocumentByID(1),
              IsOkAndHolds(::testing::Eq(std::nullopt)));
  EXPECT_THAT(doc_->GetFirstNativeDocument(),
              IsOkAndHolds(::testing::Eq(std::nullopt)));
  EXPECT_THAT(doc_->GetNativeDocumentByFilename("x"),
              IsOkAndHolds(::testing::Eq(std::nullopt)));
  NativeDocument d{.Filename = "x"};
  ASSERT_THAT(doc_->CreateNativeDocument(d), IsOk());
  // Deleting goes by the id that creating wrote into d. Deleting all afterwards meets an empty
  // table and must still succeed.
  ASSERT_THAT(doc_->DeleteNativeDocument(d.ID), IsOk());
  ASSERT_THAT(doc_->DeleteAllNativeDocuments(), IsOk());
  EXPECT_THAT(doc_->GetNativeDocuments(), IsOkAndHolds(IsEmpty()));
}

}  // namespace
}  // namespace morvix::model
