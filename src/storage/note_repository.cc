#include "storage/note_repository.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "storage/converters.h"

namespace morvix::storage {
namespace {

Result<std::vector<model::Note>> NotesToDomain(
    Result<std::vector<db::Note>> rows) {
  return RowsToDomain(std::move(rows),
                      [](const db::Note& row) { return NoteToDomain(row); });
}

}  // namespace

model::Note NoteToDomain(const db::Note& row) {
  model::Note note{
      .ID = IdFromDb(row.ID),
      .Uuid = TextFromDb(row.Uuid),
      .Title = TextFromDb(row.Title),
      .Content = row.Content,
      .NoteType = row.NoteType,
      .DataObjectID = OptIdFromDb(row.DataObjectID),
      .DataAttributeID = OptIdFromDb(row.DataAttributeID),
      .GroupUuid = TextFromDb(row.GroupUuid),
      .ParentNoteID = OptIdFromDb(row.ParentNoteID),
      .CreatedOn = TimeFromDb(row.CreatedOn),
      .UpdatedOn = TimeFromDb(row.UpdatedOn),
  };
  note.Properties = JsonMapFromDb(row.Properties);
  return note;
}

db::Note NoteFromDomain(const model::Note& note) {
  return db::Note{
      .ID = IdToDb(note.ID),
      .Uuid = TextToDb(note.Uuid),
      .Title = TextToDb(note.Title),
      .Content = note.Content,
      .NoteType = note.NoteType,
      .DataObjectID = OptIdToDb(note.DataObjectID),
      .DataAttributeID = OptIdToDb(note.DataAttributeID),
      .GroupUuid = TextToDb(note.GroupUuid),
      .ParentNoteID = OptIdToDb(note.ParentNoteID),
      .Properties = NonEmptyJsonMapToDb(note.Properties),
      .CreatedOn = TimeToDb(note.CreatedOn),
      .UpdatedOn = TimeToDb(note.UpdatedOn),
  };
}

Result<model::Note> NoteRepository::GetByUuid(std::string_view uuid) {
  return NoteToDomain(MORVIX_TRY(q_->GetNoteByUuid(TextToDb(uuid))));
}

Result<std::vector<model::Note>> NoteRepository::FindAll() {
  return NotesToDomain(q_->ListAllNotes());
}

Result<std::vector<model::Note>> NoteRepository::FindByDataObjectID(
    uint64_t data_object_id) {
  return NotesToDomain(q_->ListNotesByDataObjectID(IdToDb(data_object_id)));
}

Result<std::vector<model::Note>> NoteRepository::FindByDataAttributeID(
    uint64_t data_attribute_id) {
  return NotesToDomain(
      q_->ListNotesByDataAttributeID(IdToDb(data_attribute_id)));
}

Result<std::vector<model::Note>> NoteRepository::FindByType(
    std::string_view note_type) {
  return NotesToDomain(q_->ListNotesByType(note_type));
}

Result<std::vector<model::Note>> NoteRepository::FindByGroupUuid(
    std::string_view group_uuid) {
  return NotesToDomain(q_->ListNotesByGroupUuid(TextToDb(group_uuid)));
}

Result<std::vector<model::Note>> NoteRepository::FindRootNotes() {
  return NotesToDomain(q_->ListRootNotes());
}

Result<std::vector<model::Note>> NoteRepository::FindChildNotes(
    uint64_t parent_note_id) {
  return NotesToDomain(q_->ListChildNotes(IdToDb(parent_note_id)));
}

Status NoteRepository::Create(model::Note& note) {
  db::Note row = MORVIX_TRY(q_->CreateNote(NoteFromDomain(note)));
  note.ID = IdFromDb(row.ID);
  return {};
}

Status NoteRepository::Update(const model::Note& note) {
  return q_->UpdateNote(NoteFromDomain(note));
}

Status NoteRepository::Delete(uint64_t id) {
  return q_->DeleteNote(IdToDb(id));
}

Status NoteRepository::DeleteAll() { return q_->DeleteAllNotes(); }

}  // namespace morvix::storage
