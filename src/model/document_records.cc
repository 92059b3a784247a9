// The review-record operations of Document: notes, processing steps,
// external data and native documents, each a locked pass-through to its
// repository.
#include <nlohmann/json.hpp>
#include <utility>

#include "db/connection.h"
#include "model/document.h"
#include "model/document_lock.h"
#include "model/document_record_repositories.h"
#include "model/errors.h"
#include "model/note_repository.h"
#include "model/review_records.h"

namespace morvix::model {
namespace {

// Gives callers of Document access to the records kept beside the tree, taking the document's lock
// before a repository is touched. Most operations go through WithRepos with a mode that says
// whether they read or write; the others take the guard themselves and use repos_ directly.
// Operations that need several repository calls to act as one, such as replacing the steps or
// looking up a key and then storing it, also run inside a transaction of db_. The error made here
// is shared by the setter and the getter of external data, so both refuse an empty key alike.
Error EmptyExternalDataKey() {
  return NewValidationError("external data key cannot be empty");
}

}  // namespace

// --- Notes ---

Result<std::vector<Note>> Document::GetAllNotes() {
  // This mode goes with operations that make a single reading call; whatever may change a record
  // asks for kWrite.
  return WithRepos(kReadOneStatement, [&](RepositoryManager& repos) {
    return repos.Notes().FindAll();
  });
}

Result<std::vector<Note>> Document::GetNotesByDataObjectID(
    uint64_t data_object_id) {
  return WithRepos(kReadOneStatement, [&](RepositoryManager& repos) {
    return repos.Notes().FindByDataObjectID(data_object_id);
  });
}

Result<std::vector<Note>> Document::GetNotesByDataAttributeID(
    uint64_t data_attribute_id) {
  return WithRepos(kReadOneStatement, [&](RepositoryManager& repos) {
    return repos.Notes().FindByDataAttributeID(data_attribute_id);
  });
}

// The result type has no place for "no such note", unlike the native document lookups below, which
// return an optional.
Result<Note> Document::GetNoteByUuid(std::string_view uuid) {
  return WithRepos(kReadOneStatement, [&](RepositoryManager& repos) {
    return repos.Notes().GetByUuid(uuid);
  });
}

Result<std::vector<Note>> Document::GetNotesByType(std::string_view note_type) {
  return WithRepos(kReadOneStatement, [&](RepositoryManager& repos) {
    return repos.Notes().FindByType(note_type);
  });
}

Result<std::vector<Note>> Document::GetNotesByGroupUuid(
    std::string_view group_uuid) {
  return WithRepos(kReadOneStatement, [&](RepositoryManager& repos) {
    return repos.Notes().FindByGroupUuid(group_uuid);
  });
}

Result<std::vector<Note>> Document::GetRootNotes() {
  return WithRepos(kReadOneStatement, [&](RepositoryManager& repos) {
    return repos.Notes().FindRootNotes();
  });
}

Result<std::vector<Note>> Document::GetChildNotes(uint64_t parent_note_id) {
  return WithRepos(kReadOneStatement, [&](RepositoryManager& repos) {
    return repos.Notes().FindChildNotes(parent_note_id);
  });
}

// The caller's own object is handed on, so whatever the repository sets in it is seen by the
// caller.
Status Document::CreateNote(Note& note) {
  return WithRepos(kWrite, [&](RepositoryManager& repos) {
    return repos.Notes().Create(note);
  });
}

Status Document::UpdateNote(const Note& note) {
  return WithRepos(kWrite, [&](RepositoryManager& repos) {
    return repos.Notes().Update(note);
  });
}

Status Document::DeleteNote(uint64_t id) {
  return WithRepos(kWrite, [&](RepositoryManager& repos) {
    return repos.Notes().Delete(id);
  });
}

// --- Processing steps ---

Result<std::vector<ProcessingStep>> Document::GetAllProcessingSteps() {
  return WithRepos(kReadOneStatement, [&](RepositoryManager& repos) {
    return repos.ProcessingSteps().FindAll();
  });
}

// The step is not const because the repository sets its ID.
Status Document::CreateProcessingStep(ProcessingStep& step) {
  return WithRepos(kWrite, [&](RepositoryManager& repos) {
    return repos.ProcessingSteps().Create(step);
  });
}

Status Document::DeleteAllProcessingSteps() {
  return WithRepos(kWrite, [&](RepositoryManager& repos) {
    return repos.ProcessingSteps().DeleteAll();
  });
}

// Calls the repository directly instead of DeleteAllProcessingSteps and CreateProcessingStep, so
// that one guard and one transaction span the whole exchange and no other user of the document
// sees the steps half replaced. An empty vector just clears them.
Status Document::ReplaceProcessingSteps(std::vector<ProcessingStep>& steps) {
  auto guard = lock_->Write();
  // A closed document is reported with the same prefix as a failed delete, with ErrDocumentClosed
  // as the cause.
  if (IsClosed()) {
    return Fail(
        Wrap("failed to clear existing processing steps", ErrDocumentClosed));
  }
  ProcessingStepRepository& repo = repos_->ProcessingSteps();
  return db_->InWriteTransaction([&]() -> Status {
    MORVIX_TRY_WRAP(repo.DeleteAll(),
                    "failed to clear existing processing steps");
    for (ProcessingStep& step : steps) {
      // Sets the ID in the caller's vector as it goes, so after a failure the earlier entries may
      // already carry one.
      MORVIX_TRY_WRAP(repo.Create(step), "failed to create processing step");
    }
    return {};
  });
}

// --- External data ---

Status Document::SetExternalData(std::string_view key, JsonMap value) {
  return WithRepos(kWrite, [&](RepositoryManager& repos) -> Status {
    // GetByKey finds nothing under the empty key, so without this check each call would create one
    // more record.
    if (key.empty()) return Fail(EmptyExternalDataKey());
    ExternalDataRepository& repo = repos.ExternalData();
    // Looked up and written in one write transaction of the file: a key
    // another connection stores meanwhile is never stored twice.
    return db_->InWriteSteps([&]() -> Status {
      // A failed lookup is not reported: the record is then created.
      Result<std::optional<ExternalData>> found = repo.GetByKey(key);
      // Two layers: the outer one says whether the lookup worked, the inner one whether there is a
      // record. Only with both is there an ID to update.
      if (found.has_value() && found->has_value()) {
        ExternalData& record = **found;
        // Only the value changes; the record keeps its ID, by which Update finds it. `value` is
        // moved in just one of the two branches.
        record.Value = JsonValue(std::move(value));
        return repo.Update(record);
      }
      ExternalData record{.Key = std::string(key),
                          .Value = JsonValue(std::move(value))};
      return repo.Create(record);
    });
  });
}

// Reading a missing key stores it with an empty object: asking for "a" in a document without it
// returns {} and makes GetExternalDataKeys list "a" from then on.
Result<JsonMap> Document::GetExternalData(std::string_view key) {
  // Exclusive: a missing key is written.
  return WithRepos(kWrite, [&](RepositoryManager& repos) -> Result<JsonMap> {
    if (key.empty()) return Fail(EmptyExternalDataKey());
    ExternalDataRepository& repo = repos.ExternalData();
    // Looked up once, and a key not stored yet stored, in one transaction of
    // the file that takes the write lock only to store: a key another
    // connection stores meanwhile is never stored twice.
    return db_->InWriteStepsFromRead([&]() -> Result<JsonMap> {
      // Unlike in SetExternalData, a failed lookup ends the call with its error, and nothing is
      // created.
      std::optional<ExternalData> found = MORVIX_TRY(repo.GetByKey(key));
      if (found.has_value()) {
        if (found->Value.has_value() && found->Value->is_object()) {
          // Moves out of the local record only; the stored value is untouched.
          return std::move(found->Value->get_ref<JsonMap&>());
        }
        // A stored value that is missing or not an object, such as a list, reads as an empty map
        // and is not rewritten.
        return JsonMap{};
      }
      // Stored as an empty object rather than null, so the next read passes the is_object test
      // above.
      ExternalData record{.Key = std::string(key),
                          .Value = JsonValue(JsonMap{})};
      MORVIX_TRY(repo.Create(record));
      return JsonMap{};
    });
  });
}

// With no way to report an error, a closed document and a failed read both give an empty list,
// just like a document without external data.
std::vector<std::string> Document::GetExternalDataKeys() {
  auto guard = ReadLockOneStatement();
  std::vector<std::string> keys;
  if (IsClosed()) return keys;
  Result<std::vector<ExternalData>> all = repos_->ExternalData().FindAll();
  if (!all.has_value()) return keys;
  keys.reserve(all->size());
  // Keys keep the order of FindAll, by ascending id rather than by name.
  for (ExternalData& record : *all) keys.push_back(std::move(record.Key));
  return keys;
}

// --- Native documents ---

Result<std::vector<NativeDocument>> Document::GetNativeDocuments() {
  auto guard = ReadLockOneStatement();
  return repos_->NativeDocuments().FindAll();
}

// Success alone does not mean a document was found; the optional inside has to be checked too.
Result<std::optional<NativeDocument>> Document::GetNativeDocumentByID(
    uint64_t id) {
  auto guard = ReadLockOneStatement();
  return repos_->NativeDocuments().GetByID(id);
}

Result<std::optional<NativeDocument>> Document::GetFirstNativeDocument() {
  auto guard = ReadLockOneStatement();
  return repos_->NativeDocuments().GetFirst();
}

Result<std::optional<NativeDocument>> Document::GetNativeDocumentByFilename(
    std::string_view filename) {
  auto guard = ReadLockOneStatement();
  return repos_->NativeDocuments().GetByFilename(filename);
}

// The record is stored as given, so the caller has to set Size to match Data beforehand.
Status Document::CreateNativeDocument(NativeDocument& document) {
  auto guard = lock_->Write();
  return repos_->NativeDocuments().Create(document);
}

// Success does not show that the document existed, as a missing id is no error.
Status Document::DeleteNativeDocument(uint64_t id) {
  auto guard = lock_->Write();
  return repos_->NativeDocuments().Delete(id);
}

Status Document::DeleteAllNativeDocuments() {
  auto guard = lock_->Write();
  return repos_->NativeDocuments().DeleteAll();
}

}  // namespace morvix::model
