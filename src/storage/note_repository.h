// Notes in mrvx_notes. Empty uuid, title and group uuid texts are stored as
// NULL and read back empty; content and type are stored as given, the empty
// text included; properties are stored as one compact JSON object (NULL when
// there are none, or none with a JSON form) and a stored text that is not a
// JSON object reads back as no properties; the zero time is stored as NULL.
#ifndef MORVIX_STORAGE_NOTE_REPOSITORY_H_
#define MORVIX_STORAGE_NOTE_REPOSITORY_H_

#include <memory>
#include <vector>

#include "db/rows/review.h"
#include "model/note_repository.h"
#include "model/review_records.h"

namespace morvix::storage {

class NativeAdapter;

class NoteRepository final : public model::NoteRepository {
 public:
  explicit NoteRepository(std::shared_ptr<NativeAdapter> queries)
      : q_(std::move(queries)) {}

  Result<model::Note> GetByUuid(std::string_view uuid) override;
  Result<std::vector<model::Note>> FindAll() override;
  Result<std::vector<model::Note>> FindByDataObjectID(
      uint64_t data_object_id) override;
  Result<std::vector<model::Note>> FindByDataAttributeID(
      uint64_t data_attribute_id) override;
  Result<std::vector<model::Note>> FindByType(
      std::string_view note_type) override;
  Result<std::vector<model::Note>> FindByGroupUuid(
      std::string_view group_uuid) override;
  Result<std::vector<model::Note>> FindRootNotes() override;
  Result<std::vector<model::Note>> FindChildNotes(
      uint64_t parent_note_id) override;
  Status Create(model::Note& note) override;
  Status Update(const model::Note& note) override;
  Status Delete(uint64_t id) override;
  Status DeleteAll() override;

 private:
  std::shared_ptr<NativeAdapter> q_;
};

}  // namespace morvix::storage

#endif  // MORVIX_STORAGE_NOTE_REPOSITORY_H_
