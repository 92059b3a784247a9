// The operations of Document on extraction results and review records: each
// takes the document lock, refuses a closed document, makes its repository
// call and, for data objects, attributes and data exceptions, runs the audit
// hook after a successful change.
#include <utility>

#include "db/connection.h"
#include "model/data_object_repositories.h"
#include "model/document.h"
#include "model/document_lock.h"
#include "model/errors.h"
#include "model/exception_repositories.h"
#include "model/knowledge_repositories.h"
#include "model/review_lists.h"
#include "model/taxonomy.h"
#include "model/taxonomy_repositories.h"

namespace morvix::model {

// Works on two stores: rows reached through the repositories, and review_lists_, the validations
// and content exceptions held in memory. MutableReviewListsLocked creates the lists on the first
// change, so callers must hold the write lock, and readers take a null pointer as empty lists.
// SetValidations, AddException and ReplaceExceptions write the rows first and touch the lists only
// once that succeeded. GetValidations and GetContentExceptions answer from memory, whereas
// GetAllDocumentTaxonValidations and GetExceptions ask the repository, so the two may differ.
// Changes to data objects and attributes pass through audit_hooks_ after the row is written.
ReviewLists& Document::MutableReviewListsLocked() {
  if (review_lists_ == nullptr) review_lists_ = std::make_shared<ReviewLists>();
  return *review_lists_;
}

// ---------------------------------------------------------------------------
// Taxonomies, validations and knowledge

Status Document::ReplaceTaxonomies(
    RepositoryManager& repos, db::Connection& db,
    const std::vector<std::shared_ptr<Taxonomy>>& taxonomies) {
  // Create gets each taxonomy by non-const reference and can change its ID. The IDs held on entry
  // are saved so that a taxonomy whose row is undone gets its old one back. The entries are
  // dereferenced unchecked, so none may be null.
  std::vector<uint64_t> ids;
  ids.reserve(taxonomies.size());
  for (const auto& taxonomy : taxonomies) ids.push_back(taxonomy->ID);
  TaxonomyRepository& store = repos.Taxonomies();
  // A failing insert ends the step without undoing it: the delete and the
  // taxonomies stored before it are kept.
  Status stopped;
  Status committed = db.InWriteTransaction([&]() -> Status {
    MORVIX_TRY_WRAP(store.DeleteAll(), "failed to delete existing taxonomies");
    for (size_t i = 0; i < taxonomies.size(); ++i) {
      Taxonomy& taxonomy = *taxonomies[i];
      // Undone alone: a savepoint inside the transaction.
      Status created = db.InWriteTransaction(
          [&]() -> Status { return store.Create(taxonomy); });
      // With three taxonomies and a failure on the second, the first stays stored, the second gets
      // its old ID back, the third is not tried, and the caller receives the second's error.
      if (!created) {
        taxonomy.ID = ids[i];
        stopped = WrapError(std::move(created),
                            "failed to create taxonomy " + taxonomy.Ref);
        break;
      }
    }
    // Reports success even when stopped is set: an error returned here would undo the whole
    // transaction, and with it the delete and the taxonomies already stored.
    return {};
  });
  // The outer transaction failed, so no new row remains and all IDs go back, including those of
  // taxonomies whose own Create had succeeded.
  if (!committed) {
    for (size_t i = 0; i < taxonomies.size(); ++i) {
      taxonomies[i]->ID = ids[i];
    }
    return committed;
  }
  // Still the default success value unless the loop broke off.
  return stopped;
}

std::vector<DocumentTaxonValidation> Document::GetValidations() const {
  auto guard = ReadLockOneStatement();
  if (review_lists_ == nullptr) return {};
  // Returned as a copy made under the lock, so the caller can go on using it while others change
  // the list.
  return review_lists_->validations;
}

// Changes only the list in memory; no row is written, so GetAllDocumentTaxonValidations does not
// pick it up from here. A later SetValidations replaces the list and drops the entry.
void Document::AddValidation(DocumentTaxonValidation validation) {
  auto guard = lock_->Write();
  MutableReviewListsLocked().validations.push_back(std::move(validation));
}

Result<std::vector<DocumentTaxonValidation>>
Document::GetAllDocumentTaxonValidations() {
  return WithRepos(kReadOneStatement, [&](RepositoryManager& repos) {
    return repos.DocumentTaxonValidations().FindAll();
  });
}

Status Document::SetValidations(
    std::vector<DocumentTaxonValidation> validations) {
  return WithRepos(kWrite, [&](RepositoryManager& repos) -> Status {
    // Must come before the move below, which empties the vector. A failure returns here and leaves
    // the list in memory as it was.
    MORVIX_TRY(repos.DocumentTaxonValidations().ReplaceAll(validations));
    MutableReviewListsLocked().validations = std::move(validations);
    return {};
  });
}

Status Document::DeleteAllDocumentTaxonValidations() {
  return WithRepos(kWrite, [&](RepositoryManager& repos) -> Status {
    MutableReviewListsLocked().validations.clear();
    return repos.DocumentTaxonValidations().DeleteAll();
  });
}

Result<std::vector<DocumentKnowledgeFeature>>
Document::GetDocumentKnowledgeFeatures() {
  return WithRepos(kReadOneStatement, [&](RepositoryManager& repos) {
    return repos.DocumentKnowledgeFeatures().FindAll();
  });
}

// Features, like the knowledge items below, have no counterpart in review_lists_, so the
// repository's status is the whole result.
Status Document::SetDocumentKnowledgeFeatures(
    std::vector<DocumentKnowledgeFeature> features) {
  return WithRepos(kWrite, [&](RepositoryManager& repos) {
    return repos.DocumentKnowledgeFeatures().ReplaceAll(features);
  });
}

Status Document::DeleteAllDocumentKnowledgeFeatures() {
  return WithRepos(kWrite, [&](RepositoryManager& repos) {
    return repos.DocumentKnowledgeFeatures().DeleteAll();
  });
}

Result<std::vector<KnowledgeItem>> Document::GetKnowledge() {
  return WithRepos(kReadOneStatement, [&](RepositoryManager& repos) {
    return repos.KnowledgeItems().FindAll();
  });
}

Status Document::SetKnowledge(std::vector<KnowledgeItem> items) {
  return WithRepos(kWrite, [&](RepositoryManager& repos) {
    return repos.KnowledgeItems().ReplaceAll(items);
  });
}

// ---------------------------------------------------------------------------
// Content and data exceptions

std::vector<ContentException> Document::GetContentExceptions() const {
  auto guard = ReadLockOneStatement();
  if (review_lists_ == nullptr) return {};
  return review_lists_->content_exceptions;
}

// Adds to the list in memory without storing a row; AddException is the one that does both.
void Document::AddContentException(ContentException exception) {
  auto guard = lock_->Write();
  MutableReviewListsLocked().content_exceptions.push_back(std::move(exception));
}

Status Document::AddException(ContentException& exception) {
  return WithRepos(kWrite, [&](RepositoryManager& repos) -> Status {
    MORVIX_TRY(repos.ContentExceptions().Create(exception));
    // Copied after Create, so the list entry carries whatever Create wrote into the caller's
    // object. CloseException later finds entries by that ID.
    MutableReviewListsLocked().content_exceptions.push_back(exception);
    return {};
  });
}

Result<std::vector<ContentException>> Document::GetExceptions() {
  return WithRepos(kReadOneStatement, [&](RepositoryManager& repos) {
    return repos.ContentExceptions().FindAll();
  });
}

Result<std::vector<ContentException>> Document::GetOpenExceptions() {
  return WithRepos(kReadOneStatement, [&](RepositoryManager& repos) {
    return repos.ContentExceptions().FindOpen();
  });
}

Status Document::CloseException(uint64_t id, std::string_view comment) {
  return WithRepos(kWrite, [&](RepositoryManager& repos) -> Status {
    ContentExceptionRepository& repo = repos.ContentExceptions();
    // The row is read and written back in one write transaction of the
    // file, so that no other connection's change to it is lost.
    MORVIX_TRY(db_->InWriteSteps([&]() -> Status {
      ContentException stored =
          MORVIX_TRY_WRAP(repo.GetByID(id), "failed to get exception");
      stored.Open = false;
      if (!comment.empty()) stored.ClosingComment = std::string(comment);
      MORVIX_TRY_WRAP(repo.Update(stored), "failed to update exception");
      return {};
    }));
    // Reached only after the row was updated. Missing lists, or lists without this ID, are no
    // error: the exception may be stored without being held in memory. No lists are created just
    // for closing.
    if (review_lists_ != nullptr) {
      for (ContentException& e : review_lists_->content_exceptions) {
        if (e.ID == id) {
          e.Open = false;
          e.ClosingComment = std::string(comment);
          break;
        }
      }
    }
    return {};
  });
}

Status Document::ReplaceExceptions(std::vector<ContentException> exceptions) {
  return WithRepos(kWrite, [&](RepositoryManager& repos) -> Status {
    // The delete and the inserts share one repository transaction. The first failing step ends it,
    // and the error returns before the list in memory is replaced.
    MORVIX_TRY(repos.ContentExceptions().Transaction(
        [&](ContentExceptionRepository& repo) -> Status {
          MORVIX_TRY(repo.DeleteAll());
          // Iterates by non-const reference so that what Create sets in each element is still
          // there when the vector is moved into the list.
          for (ContentException& e : exceptions) MORVIX_TRY(repo.Create(e));
          return {};
        }));
    MutableReviewListsLocked().content_exceptions = std::move(exceptions);
    return {};
  });
}

Result<std::vector<DataException>> Document::GetAllDataExceptions() {
  return WithRepos(kReadOneStatement, [&](RepositoryManager& repos) {
    return WrapError(repos.DataExceptions().FindAll(),
                     "failed to retrieve data exceptions");
  });
}

Status Document::CreateDataException(DataException& exception,
                                     const CallContext& ctx) {
  return WithRepos(kWrite, [&](RepositoryManager& repos) -> Status {
    MORVIX_TRY(repos.DataExceptions().Create(exception));
    // Runs only once the row exists, so a failed insert is not reported to the audit side. The
    // outcome of the call depends on the insert alone.
    audit_hooks_.DataExceptionCreated(ctx, exception);
    return {};
  });
}

// ---------------------------------------------------------------------------
// Data objects and data attributes

Result<std::vector<DataObject>> Document::GetAllDataObjects() {
  return WithRepos(kReadOneStatement, [&](RepositoryManager& repos) {
    return repos.DataObjects().FindAll();
  });
}

Result<DataObject> Document::GetDataObjectByUuid(std::string_view uuid) {
  return WithRepos(kReadOneStatement, [&](RepositoryManager& repos) {
    return repos.DataObjects().FindByUuid(uuid);
  });
}

Result<std::vector<DataObject>> Document::GetDataObjectsByParentID(
    uint64_t parent_id) {
  return WithRepos(kReadOneStatement, [&](RepositoryManager& repos) {
    return repos.DataObjects().FindByParentID(parent_id);
  });
}

Status Document::CreateDataObject(DataObject& object, const CallContext& ctx) {
  return WithRepos(kWrite, [&](RepositoryManager& repos) -> Status {
    MORVIX_TRY(repos.DataObjects().Create(object));
    // Passed after Create, so the hook sees the object as Create left it.
    audit_hooks_.DataObjectCreated(ctx, object);
    return {};
  });
}

Status Document::UpdateDataObject(const DataObject& object,
                                  const CallContext& ctx) {
  return WithRepos(kWrite, [&](RepositoryManager& repos) -> Status {
    DataObjectRepository& repo = repos.DataObjects();
    // Read first, because the update overwrites the values the hook has to compare with.
    Result<DataObject> before = repo.GetByID(object.ID);
    MORVIX_TRY(repo.Update(object));
    // A failed read of the old row does not stop the update; it only means the hook is not called,
    // as there is no earlier state to give it.
    if (before) audit_hooks_.DataObjectUpdated(ctx, *before, object);
    return {};
  });
}

Status Document::DeleteDataObject(uint64_t id, const CallContext& ctx) {
  return WithRepos(kWrite, [&](RepositoryManager& repos) -> Status {
    DataObjectRepository& repo = repos.DataObjects();
    // The hook needs the whole former object, and after the delete only the ID would be left.
    Result<DataObject> before = repo.GetByID(id);
    // Its status decides the result, whether or not the read above found a row.
    MORVIX_TRY(repo.Delete(id));
    if (before) audit_hooks_.DataObjectDeleted(ctx, *before);
    return {};
  });
}

Result<DataAttribute> Document::GetDataAttributeByID(uint64_t id) {
  return WithRepos(kReadOneStatement, [&](RepositoryManager& repos) {
    return repos.DataAttributes().GetByID(id);
  });
}

Result<std::vector<DataAttribute>> Document::GetDataAttributes(
    uint64_t data_object_id) {
  return WithRepos(kReadOneStatement, [&](RepositoryManager& repos) {
    return repos.DataAttributes().FindByDataObjectID(data_object_id);
  });
}

Status Document::CreateDataAttribute(DataAttribute& attribute,
                                     const CallContext& ctx) {
  return WithRepos(kWrite, [&](RepositoryManager& repos) -> Status {
    MORVIX_TRY(repos.DataAttributes().Create(attribute));
    // Skipped when Create fails, since MORVIX_TRY has already returned by then.
    audit_hooks_.DataAttributeCreated(ctx, attribute);
    return {};
  });
}

Status Document::UpdateDataAttribute(const DataAttribute& attribute,
                                     const CallContext& ctx) {
  return WithRepos(kWrite, [&](RepositoryManager& repos) -> Status {
    DataAttributeRepository& repo = repos.DataAttributes();
    // Looked up by the ID inside the attribute, so that ID must name the stored row being changed.
    // The read has to precede the update to capture the old values.
    Result<DataAttribute> before = repo.GetByID(attribute.ID);
    MORVIX_TRY(repo.Update(attribute));
    if (before) audit_hooks_.DataAttributeUpdated(ctx, *before, attribute);
    return {};
  });
}

Status Document::DeleteDataAttribute(uint64_t id, const CallContext& ctx) {
  return WithRepos(kWrite, [&](RepositoryManager& repos) -> Status {
    DataAttributeRepository& repo = repos.DataAttributes();
    Result<DataAttribute> before = repo.GetByID(id);
    MORVIX_TRY(repo.Delete(id));
    // Uses the copy taken before the delete; when that read failed, the attribute is deleted
    // without a hook call.
    if (before) audit_hooks_.DataAttributeDeleted(ctx, *before);
    return {};
  });
}

}  // namespace morvix::model
