// Notes: free-text remarks kept with a document, on the document, a data
// object or a data attribute, threaded by their parent note.
#include <string>

#include "capi/document_export.h"
#include "capi/note_json.h"
#include "model/document.h"
#include "model/review_records.h"
#include "morvix/morvix.h"

using morvix::Fail;
using morvix::Result;
using morvix::capi::AcquireDocument;
using morvix::capi::DocumentChangeExport;
using morvix::capi::DocumentJsonExport;
using morvix::capi::HostText;
using morvix::capi::NewHostString;
using morvix::capi::NoteObjectsJson;
using morvix::capi::NoteRecordsJson;
using morvix::capi::Run;
using morvix::model::Document;

// The two messages tell the host which step failed: the first belongs to reading the notes, the
// second to turning them into JSON. NoteRecordsJson leaves empty fields out, so a note without a
// title has no "title" key in this answer.
char* DocumentGetAllNotes(uint64_t document) {
  return DocumentJsonExport(
      document, "failed to get notes",
      [&](Document& doc) { return doc.GetAllNotes(); },
      "failed to marshal notes", NoteRecordsJson);
}

char* DocumentGetNotesByDataObjectID(uint64_t document, uint64_t dataObjectID) {
  return DocumentJsonExport(
      document, "failed to get notes by data object ID",
      [&](Document& doc) { return doc.GetNotesByDataObjectID(dataObjectID); },
      "failed to marshal notes", NoteRecordsJson);
}

// Same record form as the list by data object; only the document call and the first message
// differ. The lambda captures the ID by reference, so it must run before this function returns.
char* DocumentGetNotesByDataAttributeID(uint64_t document,
                                        uint64_t dataAttributeID) {
  return DocumentJsonExport(
      document, "failed to get notes by data attribute ID",
      [&](Document& doc) {
        return doc.GetNotesByDataAttributeID(dataAttributeID);
      },
      "failed to marshal notes", NoteRecordsJson);
}

// Returns the note's ID, or 0 when any step fails, so the host has to test for 0 before using the
// answer as an ID.
uint64_t DocumentCreateNote(uint64_t document, const char* noteJson) {
  return Run<uint64_t>(0, [&]() -> Result<uint64_t> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    // The handle is looked up first, so a bad document handle is reported even when the JSON is
    // null as well. The null test has to precede ParseNoteJson, which takes the raw pointer.
    if (noteJson == nullptr) return Fail("note JSON is null");
    morvix::model::Note note = MORVIX_TRY_WRAP(
        morvix::capi::ParseNoteJson(noteJson), "failed to unmarshal note JSON");
    MORVIX_TRY_WRAP(doc->CreateNote(note), "failed to create note");
    return note.ID;
  });
}

// The JSON is read into a fresh note and not merged here with the stored one. A key the host
// leaves out therefore reaches UpdateNote as the field's default, not as its present value.
// Returns 1 on success and 0 on failure.
int DocumentUpdateNote(uint64_t document, const char* noteJson) {
  return Run<int>(0, [&]() -> Result<int> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    if (noteJson == nullptr) return Fail("note JSON is null");
    morvix::model::Note note = MORVIX_TRY_WRAP(
        morvix::capi::ParseNoteJson(noteJson), "failed to unmarshal note JSON");
    MORVIX_TRY_WRAP(doc->UpdateNote(note), "failed to update note");
    return 1;
  });
}

int DocumentDeleteNote(uint64_t document, uint64_t noteID) {
  return DocumentChangeExport(document, [&](Document& doc) {
    return morvix::WrapError(doc.DeleteNote(noteID), "failed to delete note");
  });
}

// Three outcomes reach the host: the note as an object, the text "null" when no note has that
// UUID, and a null pointer when something failed.
char* DocumentGetNoteByUUID(uint64_t document, const char* uuid) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    // The result is kept whole instead of being unwrapped by a macro, because the not-found error
    // must be told apart from the others before it is passed on.
    Result<morvix::model::Note> note = doc->GetNoteByUuid(HostText(uuid));
    if (!note.has_value()) {
      if (morvix::Is(note.error(), morvix::ErrNotFound)) {
        return NewHostString("null");
      }
      return Fail(morvix::Wrap("failed to get note by UUID", note.error()));
    }
    return NewHostString(MORVIX_TRY_WRAP(morvix::capi::NoteObjectJson(*note),
                                         "failed to marshal note"));
  });
}

// Unlike the lists by data object or attribute, this one writes note objects, in which "title",
// "groupUuid" and "uuid" appear even when empty. Swapping the writer would change the keys the
// host sees.
char* DocumentGetNotesByType(uint64_t document, const char* noteType) {
  return DocumentJsonExport(
      document, "failed to get notes by type",
      [&](Document& doc) { return doc.GetNotesByType(HostText(noteType)); },
      "failed to marshal notes", NoteObjectsJson);
}

char* DocumentGetNotesByGroupUUID(uint64_t document, const char* groupUUID) {
  return DocumentJsonExport(
      document, "failed to get notes by group UUID",
      [&](Document& doc) {
        return doc.GetNotesByGroupUuid(HostText(groupUUID));
      },
      "failed to marshal notes", NoteObjectsJson);
}

char* DocumentGetRootNotes(uint64_t document) {
  return DocumentJsonExport(
      document, "failed to get root notes",
      [&](Document& doc) { return doc.GetRootNotes(); },
      "failed to marshal notes", NoteObjectsJson);
}

// Passes the parent's ID straight to the document and answers with note objects, the same form as
// the root list, so a host can walk a thread level by level with one reader.
char* DocumentGetChildNotes(uint64_t document, uint64_t parentNoteID) {
  return DocumentJsonExport(
      document, "failed to get child notes",
      [&](Document& doc) { return doc.GetChildNotes(parentNoteID); },
      "failed to marshal notes", NoteObjectsJson);
}
