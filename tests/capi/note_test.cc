// Notes through the C interface: the two JSON shapes, lookups, threads of
// replies, not-found answers, refused input, and a round trip through a
// saved file.
#include <string>

#include "host.h"
#include "saved_document.h"

namespace {

using host::Take;

// Fixture for the note tests. They share doc_ from the base, and the round trip puts a new handle
// into it, so helpers read doc_ at the time of the call.
class NoteTest : public host::DocumentTest {
 protected:
  // Stores a note and gives its id. The check is an EXPECT because an ASSERT cannot return from a
  // function with a value, so after a failure the test goes on with id 0.
  uint64_t Create(const char* json) {
    const uint64_t id = DocumentCreateNote(doc_, json);
    EXPECT_NE(id, 0u) << host::Last().message;
    return id;
  }
  // Counts notes by their "noteType" key, which the record shape writes even for a note created
  // without a type. A property of that name would be counted too.
  int Count() {
    const std::string all = Take(DocumentGetAllNotes(doc_));
    int n = 0;
    for (size_t at = all.find("\"noteType\""); at != std::string::npos;
         at = all.find("\"noteType\"", at + 1)) {
      ++n;
    }
    return n;
  }
  host::ScratchDir dir_;
};

TEST_F(NoteTest, EmptyDocument) {
  EXPECT_EQ(Take(DocumentGetAllNotes(doc_)), "[]");
  EXPECT_EQ(Take(DocumentGetRootNotes(doc_)), "[]");
  EXPECT_EQ(Take(DocumentGetNotesByType(doc_, "TEXT")), "[]");
  EXPECT_EQ(Take(DocumentGetNotesByDataObjectID(doc_, 1)), "[]");
  // A single lookup that finds nothing gives the JSON text "null", not a null pointer, and a null
  // uuid counts as not found rather than as an error.
  EXPECT_EQ(Take(DocumentGetNoteByUUID(doc_, "nobody")), "null");
  EXPECT_EQ(Take(DocumentGetNoteByUUID(doc_, nullptr)), "null");
  EXPECT_NO_LAST_ERROR();
}

TEST_F(NoteTest, RecordAndObjectShapes) {
  const uint64_t id =
      Create(R"({"ID":99,"uuid":"n-1","content":"a<b","noteType":"TEXT",)"
             R"("properties":{"z":1,"a":[true]},)"
             R"("createdOn":"2024-05-01T09:30:00.25+02:00"})");
  // The id in the input is ignored for a new note, so the expected texts are built from the
  // returned one.
  EXPECT_NE(id, 99u);
  const std::string id_text = std::to_string(id);
  // The record: field order, empty fields left out, fractions kept.
  EXPECT_EQ(Take(DocumentGetAllNotes(doc_)),
            R"([{"id":)" + id_text +
                R"(,"uuid":"n-1","content":"a\u003cb","noteType":"TEXT",)"
                R"("properties":{"a":[true],"z":1},)"
                R"("createdOn":"2024-05-01T09:30:00.25+02:00"}])");
  // The object: ascending keys, texts always, no fractions.
  const std::string object =
      R"({"content":"a\u003cb","createdOn":"2024-05-01T09:30:00+02:00",)"
      R"("groupUuid":"","id":)" +
      id_text +
      R"(,"noteType":"TEXT","properties":{"a":[true],"z":1},)"
      R"("title":"","uuid":"n-1"})";
  EXPECT_EQ(Take(DocumentGetNoteByUUID(doc_, "n-1")), object);
  EXPECT_EQ(Take(DocumentGetNotesByType(doc_, "TEXT")), "[" + object + "]");
  EXPECT_EQ(Take(DocumentGetRootNotes(doc_)), "[" + object + "]");
}

TEST_F(NoteTest, ThreadsGroupsAndUpdates) {
  const uint64_t root = Create(R"({"content":"q","noteType":"Q",)"
                               R"("groupUuid":"g"})");
  const std::string reply_json = R"({"content":"a","noteType":"A",)"
                                 R"("parentNoteId":)" +
                                 std::to_string(root) + "}";
  const uint64_t reply = Create(reply_json.c_str());
  // The reply does not take over its parent's group "g": its own groupUuid is empty.
  EXPECT_EQ(Take(DocumentGetChildNotes(doc_, root)),
            R"([{"content":"a","groupUuid":"","id":)" + std::to_string(reply) +
                R"(,"noteType":"A","parentNoteId":)" + std::to_string(root) +
                R"(,"title":"","uuid":""}])");
  EXPECT_EQ(Take(DocumentGetChildNotes(doc_, reply)), "[]");
  EXPECT_NE(Take(DocumentGetNotesByGroupUUID(doc_, "g")), "[]");
  // The reply has an empty groupUuid, yet asking for the empty group lists nothing.
  EXPECT_EQ(Take(DocumentGetNotesByGroupUUID(doc_, "")), "[]");

  // An update replaces the whole note: groupUuid is left out here, so the stored "g" becomes empty
  // in the listing below.
  const std::string update = R"({"id":)" + std::to_string(root) +
                             R"(,"content":"edited","noteType":"Q"})";
  EXPECT_EQ(DocumentUpdateNote(doc_, update.c_str()), 1);
  EXPECT_EQ(Take(DocumentGetRootNotes(doc_)),
            R"([{"content":"edited","groupUuid":"","id":)" +
                std::to_string(root) +
                R"(,"noteType":"Q","title":"","uuid":""}])");
  // Deleting the question deletes its answer.
  EXPECT_EQ(DocumentDeleteNote(doc_, root), 1);
  EXPECT_EQ(Take(DocumentGetAllNotes(doc_)), "[]");
  // Deleting an id that is already gone still returns 1 and sets no error.
  EXPECT_EQ(DocumentDeleteNote(doc_, root), 1);
  EXPECT_NO_LAST_ERROR();
}

TEST_F(NoteTest, RefusedInputStoresNothing) {
  struct BadNote {
    const char* json;
    const char* message;
    bool parses;  // then an update (of no note: id 0) succeeds
  };
  // All but the last case fail while the JSON is read. The last one reads well but names a data
  // object that does not exist, so only storing it fails.
  const BadNote cases[] = {
      {"{", "failed to unmarshal note JSON: ", false},
      {"[]",
       "failed to unmarshal note JSON: json: cannot unmarshal array "
       "into a note",
       false},
      {R"({"content":5})",
       "failed to unmarshal note JSON: json: cannot unmarshal number into "
       "field \"content\" of type string",
       false},
      {R"({"dataObjectId":-1})",
       "failed to unmarshal note JSON: json: cannot unmarshal number into "
       "field \"dataObjectId\" of type uint64",
       false},
      {R"({"createdOn":"yesterday"})",
       "failed to unmarshal note JSON: json: cannot read field \"createdOn\" "
       "as a time: ",
       false},
      {R"({"dataObjectId":12345})", "failed to create note: ", true},
  };
  for (const BadNote& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(DocumentCreateNote(doc_, c.json), 0u);
    EXPECT_LAST_ERROR_PREFIX(100, c.message);
    // The last case has no id, so its update matches no note and returns 1, while unreadable JSON
    // returns 0.
    EXPECT_EQ(DocumentUpdateNote(doc_, c.json), c.parses ? 1 : 0);
    // Clears the error so that the next case cannot pass on a message left by this one.
    ClearError();
  }
  EXPECT_EQ(DocumentCreateNote(doc_, nullptr), 0u);
  EXPECT_LAST_ERROR(100, "note JSON is null");
  EXPECT_EQ(DocumentUpdateNote(doc_, nullptr), 0);
  EXPECT_LAST_ERROR(100, "note JSON is null");
  EXPECT_EQ(Count(), 0);

  // The uuid must be unique when given. Notes without one do not collide, as the thread test
  // stores two of them.
  Create(R"({"uuid":"u"})");
  EXPECT_EQ(DocumentCreateNote(doc_, R"({"uuid":"u"})"), 0u);
  EXPECT_LAST_ERROR_PREFIX(100, "failed to create note: UNIQUE constraint");
  EXPECT_EQ(Count(), 1);
}

TEST_F(NoteTest, RoundTripThroughSavedFile) {
  const uint64_t id = Create(
      R"({"uuid":"keep","title":"T","content":"c","noteType":"N",)"
      R"("groupUuid":"g","properties":{"n":1.5},)"
      R"("createdOn":"2024-01-02T03:04:05.5Z","updatedOn":"2024-01-03T00:00:00Z"})");
  // The record shape is compared because it keeps the half second of createdOn, which the object
  // shape would drop.
  const std::string before = Take(DocumentGetAllNotes(doc_));
  doc_ = host::SaveCloseReopen(doc_, dir_.File("notes.mrvx"));
  ASSERT_NE(doc_, 0u);
  EXPECT_EQ(Take(DocumentGetAllNotes(doc_)), before);
  // Equal listings could both lack a field, so the id and updatedOn are looked for in the first
  // one.
  EXPECT_NE(before.find(R"("id":)" + std::to_string(id)), std::string::npos);
  EXPECT_NE(before.find(R"("updatedOn":"2024-01-03T00:00:00Z")"),
            std::string::npos);
}

}  // namespace
