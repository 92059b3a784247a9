// Notes: free-text remarks kept with a document, on the document, a data
// object or a data attribute, threaded by their parent note.
#include <string>
#include <vector>

#include "capi/export.h"
#include "capi/handles.h"
#include "capi/note_json.h"
#include "db/connection.h"
#include "model/document.h"
#include "model/review_records.h"
#include "morvix/morvix.h"

namespace morvix::capi {
namespace {

using NoteList = std::vector<model::Note>;
using NoteListJson = Result<std::string> (*)(const NoteList&);

// The frame of the list readers: the model's list under `get_phrase`, the
// JSON under "failed to marshal notes".
template <typename Get>
char* NoteListExport(uint64_t document, std::string_view get_phrase,
                     NoteListJson to_json, Get&& get) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    NoteList notes = MORVIX_TRY_WRAP(get(*doc), get_phrase);
    if (notes.empty()) return NewHostString("[]");
    return NewHostString(
        MORVIX_TRY_WRAP(to_json(notes), "failed to marshal notes"));
  });
}

}  // namespace
}  // namespace morvix::capi

using morvix::Fail;
using morvix::Result;
using morvix::capi::AcquireDocument;
using morvix::capi::HostText;
using morvix::capi::NewHostString;
using morvix::capi::NoteListExport;
using morvix::capi::NoteObjectsJson;
using morvix::capi::NoteRecordsJson;
using morvix::capi::Run;
using morvix::model::Document;

char* DocumentGetAllNotes(uint64_t document) {
  return NoteListExport(document, "failed to get notes", NoteRecordsJson,
                        [&](Document& doc) { return doc.GetAllNotes(); });
}

char* DocumentGetNotesByDataObjectID(uint64_t document, uint64_t dataObjectID) {
  return NoteListExport(
      document, "failed to get notes by data object ID", NoteRecordsJson,
      [&](Document& doc) { return doc.GetNotesByDataObjectID(dataObjectID); });
}

char* DocumentGetNotesByDataAttributeID(uint64_t document,
                                        uint64_t dataAttributeID) {
  return NoteListExport(document, "failed to get notes by data attribute ID",
                        NoteRecordsJson, [&](Document& doc) {
                          return doc.GetNotesByDataAttributeID(dataAttributeID);
                        });
}

uint64_t DocumentCreateNote(uint64_t document, const char* noteJson) {
  return Run<uint64_t>(0, [&]() -> Result<uint64_t> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    if (noteJson == nullptr) return Fail("note JSON is null");
    morvix::model::Note note = MORVIX_TRY_WRAP(
        morvix::capi::ParseNoteJson(noteJson), "failed to unmarshal note JSON");
    MORVIX_TRY_WRAP(doc->CreateNote(note), "failed to create note");
    return note.ID;
  });
}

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
  return Run<int>(0, [&]() -> Result<int> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    MORVIX_TRY_WRAP(doc->DeleteNote(noteID), "failed to delete note");
    return 1;
  });
}

char* DocumentGetNoteByUUID(uint64_t document, const char* uuid) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    Result<morvix::model::Note> note = doc->GetNoteByUuid(HostText(uuid));
    if (!note.has_value()) {
      if (morvix::Is(note.error(), morvix::db::ErrNoRows)) {
        return NewHostString("null");
      }
      return Fail(morvix::Wrap("failed to get note by UUID", note.error()));
    }
    return NewHostString(MORVIX_TRY_WRAP(morvix::capi::NoteObjectJson(*note),
                                         "failed to marshal note"));
  });
}

char* DocumentGetNotesByType(uint64_t document, const char* noteType) {
  return NoteListExport(
      document, "failed to get notes by type", NoteObjectsJson,
      [&](Document& doc) { return doc.GetNotesByType(HostText(noteType)); });
}

char* DocumentGetNotesByGroupUUID(uint64_t document, const char* groupUUID) {
  return NoteListExport(document, "failed to get notes by group UUID",
                        NoteObjectsJson, [&](Document& doc) {
                          return doc.GetNotesByGroupUuid(HostText(groupUUID));
                        });
}

char* DocumentGetRootNotes(uint64_t document) {
  return NoteListExport(document, "failed to get root notes", NoteObjectsJson,
                        [&](Document& doc) { return doc.GetRootNotes(); });
}

char* DocumentGetChildNotes(uint64_t document, uint64_t parentNoteID) {
  return NoteListExport(
      document, "failed to get child notes", NoteObjectsJson,
      [&](Document& doc) { return doc.GetChildNotes(parentNoteID); });
}
