// The repository of a document's notes. Lists come in ascending note id and
// are empty, never an error, when nothing matches; errors of the database
// come back unchanged. (Conventions: model/node_repositories.h.)
#ifndef MORVIX_MODEL_NOTE_REPOSITORY_H_
#define MORVIX_MODEL_NOTE_REPOSITORY_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "model/stored_records.h"

namespace morvix::model {


class NoteRepository {
 public:
  virtual ~NoteRepository() = default;

  // ErrNotFound when no note has the uuid (always for the empty uuid).
  virtual Result<Note> GetByUuid(std::string_view uuid) = 0;
  virtual Result<std::vector<Note>> FindAll() = 0;
  virtual Result<std::vector<Note>> FindByDataObjectID(
      uint64_t data_object_id) = 0;
  virtual Result<std::vector<Note>> FindByDataAttributeID(
      uint64_t data_attribute_id) = 0;
  // The empty type finds the notes stored with an empty type.
  virtual Result<std::vector<Note>> FindByType(std::string_view note_type) = 0;
  // The empty group uuid finds nothing.
  virtual Result<std::vector<Note>> FindByGroupUuid(
      std::string_view group_uuid) = 0;
  // The notes that answer no other note.
  virtual Result<std::vector<Note>> FindRootNotes() = 0;
  // The direct replies to a note.
  virtual Result<std::vector<Note>> FindChildNotes(uint64_t parent_note_id) = 0;
  // Stores the note and sets its ID (left as it was on failure).
  virtual Status Create(Note& note) = 0;
  // Overwrites every column of the note with the note's ID from the note,
  // the creation time included; an ID that names no note changes nothing.
  virtual Status Update(const Note& note) = 0;
  // Deleting a note deletes its replies, at every depth.
  virtual Status Delete(uint64_t id) = 0;
  virtual Status DeleteAll() = 0;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_NOTE_REPOSITORY_H_
