/*
 * Reads and writes notes by handing each call to one statement of the query adapter shared with
 * the document's other repositories, keeping no cache of its own. Ids and uuids are first
 * converted to their database form, and a statement's error goes back to the caller.
 */
#include "storage/note_repository.h"

#include "storage/converters.h"
#include "storage/query_adapter.h"

namespace morvix::storage {

Result<model::Note> NoteRepository::GetByUuid(std::string_view uuid) {
  return q_->GetNoteByUuid(TextToDb(uuid));
}

Result<std::vector<model::Note>> NoteRepository::FindAll() {
  return q_->ListAllNotes();
}

Result<std::vector<model::Note>> NoteRepository::FindByDataObjectID(
    uint64_t data_object_id) {
  return q_->ListNotesByDataObjectID(IdToDb(data_object_id));
}

Result<std::vector<model::Note>> NoteRepository::FindByDataAttributeID(
    uint64_t data_attribute_id) {
  return q_->ListNotesByDataAttributeID(IdToDb(data_attribute_id));
}

Result<std::vector<model::Note>> NoteRepository::FindByType(
    std::string_view note_type) {
  // The type is passed unconverted because it is stored as given: an empty type is a text of its
  // own, not NULL.
  return q_->ListNotesByType(note_type);
}

Result<std::vector<model::Note>> NoteRepository::FindByGroupUuid(
    std::string_view group_uuid) {
  return q_->ListNotesByGroupUuid(TextToDb(group_uuid));
}

Result<std::vector<model::Note>> NoteRepository::FindRootNotes() {
  return q_->ListRootNotes();
}

Result<std::vector<model::Note>> NoteRepository::FindChildNotes(
    uint64_t parent_note_id) {
  return q_->ListChildNotes(IdToDb(parent_note_id));
}

Status NoteRepository::Create(model::Note& note) {
  // Only the id is copied back; the note's other fields stay as the caller passed them.
  note.ID = MORVIX_TRY(q_->CreateNote(note)).ID;
  return {};
}

Status NoteRepository::Update(const model::Note& note) {
  return q_->UpdateNote(note);
}

Status NoteRepository::Delete(uint64_t id) {
  return q_->DeleteNote(IdToDb(id));
}

Status NoteRepository::DeleteAll() { return q_->DeleteAllNotes(); }

}  // namespace morvix::storage
