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
#include "model/taxonomy_repositories.h"

namespace morvix::model {

// The lists the document keeps in memory beside the stored records.
struct ReviewLists {
  std::vector<DocumentTaxonValidation> validations;
  std::vector<ContentException> content_exceptions;
};

ReviewLists& Document::MutableReviewListsLocked() {
  if (review_lists_ == nullptr) review_lists_ = std::make_shared<ReviewLists>();
  return *review_lists_;
}

// ---------------------------------------------------------------------------
// Validations and knowledge

std::vector<DocumentTaxonValidation> Document::GetValidations() const {
  auto guard = lock_->Read();
  if (review_lists_ == nullptr) return {};
  return review_lists_->validations;
}

void Document::AddValidation(DocumentTaxonValidation validation) {
  auto guard = lock_->Write();
  MutableReviewListsLocked().validations.push_back(std::move(validation));
}

Result<std::vector<DocumentTaxonValidation>>
Document::GetAllDocumentTaxonValidations() {
  auto guard = lock_->Read();
  if (IsClosed()) return Fail(ErrDocumentClosed);
  return repos_->DocumentTaxonValidations().FindAll();
}

Status Document::SetValidations(
    std::vector<DocumentTaxonValidation> validations) {
  auto guard = lock_->Write();
  if (IsClosed()) return Fail(ErrDocumentClosed);
  MORVIX_TRY(repos_->DocumentTaxonValidations().ReplaceAll(validations));
  MutableReviewListsLocked().validations = std::move(validations);
  return {};
}

Status Document::DeleteAllDocumentTaxonValidations() {
  auto guard = lock_->Write();
  if (IsClosed()) return Fail(ErrDocumentClosed);
  MutableReviewListsLocked().validations.clear();
  return repos_->DocumentTaxonValidations().DeleteAll();
}

Result<std::vector<DocumentKnowledgeFeature>>
Document::GetDocumentKnowledgeFeatures() {
  auto guard = lock_->Read();
  if (IsClosed()) return Fail(ErrDocumentClosed);
  return repos_->DocumentKnowledgeFeatures().FindAll();
}

Status Document::SetDocumentKnowledgeFeatures(
    std::vector<DocumentKnowledgeFeature> features) {
  auto guard = lock_->Write();
  if (IsClosed()) return Fail(ErrDocumentClosed);
  return repos_->DocumentKnowledgeFeatures().ReplaceAll(features);
}

Status Document::DeleteAllDocumentKnowledgeFeatures() {
  auto guard = lock_->Write();
  if (IsClosed()) return Fail(ErrDocumentClosed);
  return repos_->DocumentKnowledgeFeatures().DeleteAll();
}

Result<std::vector<KnowledgeItem>> Document::GetKnowledge() {
  auto guard = lock_->Read();
  if (IsClosed()) return Fail(ErrDocumentClosed);
  return repos_->KnowledgeItems().FindAll();
}

Status Document::SetKnowledge(std::vector<KnowledgeItem> items) {
  auto guard = lock_->Write();
  if (IsClosed()) return Fail(ErrDocumentClosed);
  return repos_->KnowledgeItems().ReplaceAll(items);
}

// ---------------------------------------------------------------------------
// Content and data exceptions

std::vector<ContentException> Document::GetContentExceptions() const {
  auto guard = lock_->Read();
  if (review_lists_ == nullptr) return {};
  return review_lists_->content_exceptions;
}

void Document::AddContentException(ContentException exception) {
  auto guard = lock_->Write();
  MutableReviewListsLocked().content_exceptions.push_back(std::move(exception));
}

Status Document::AddException(ContentException& exception) {
  auto guard = lock_->Write();
  if (IsClosed()) return Fail(ErrDocumentClosed);
  MORVIX_TRY(repos_->ContentExceptions().Create(exception));
  MutableReviewListsLocked().content_exceptions.push_back(exception);
  return {};
}

Result<std::vector<ContentException>> Document::GetExceptions() {
  auto guard = lock_->Read();
  if (IsClosed()) return Fail(ErrDocumentClosed);
  return repos_->ContentExceptions().FindAll();
}

Result<std::vector<ContentException>> Document::GetOpenExceptions() {
  auto guard = lock_->Read();
  if (IsClosed()) return Fail(ErrDocumentClosed);
  return repos_->ContentExceptions().FindOpen();
}

Status Document::CloseException(uint64_t id, std::string_view comment) {
  auto guard = lock_->Write();
  if (IsClosed()) return Fail(ErrDocumentClosed);
  ContentExceptionRepository& repo = repos_->ContentExceptions();
  ContentException stored =
      MORVIX_TRY_WRAP(repo.GetByID(id), "failed to get exception");
  stored.Open = false;
  if (!comment.empty()) stored.ClosingComment = std::string(comment);
  MORVIX_TRY_WRAP(repo.Update(stored), "failed to update exception");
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
}

Status Document::ReplaceExceptions(std::vector<ContentException> exceptions) {
  auto guard = lock_->Write();
  if (IsClosed()) return Fail(ErrDocumentClosed);
  MORVIX_TRY(repos_->ContentExceptions().Transaction(
      [&](ContentExceptionRepository& repo) -> Status {
        MORVIX_TRY(repo.DeleteAll());
        for (ContentException& e : exceptions) MORVIX_TRY(repo.Create(e));
        return {};
      }));
  MutableReviewListsLocked().content_exceptions = std::move(exceptions);
  return {};
}

Result<std::vector<DataException>> Document::GetAllDataExceptions() {
  auto guard = lock_->Read();
  if (IsClosed()) return Fail(ErrDocumentClosed);
  return WrapError(repos_->DataExceptions().FindAll(),
                   "failed to retrieve data exceptions");
}

Status Document::CreateDataException(DataException& exception,
                                     const CallContext& ctx) {
  auto guard = lock_->Write();
  if (IsClosed()) return Fail(ErrDocumentClosed);
  MORVIX_TRY(repos_->DataExceptions().Create(exception));
  audit_hooks_.DataExceptionCreated(ctx, exception);
  return {};
}

// ---------------------------------------------------------------------------
// Data objects and data attributes

Result<std::vector<DataObject>> Document::GetAllDataObjects() {
  auto guard = lock_->Read();
  if (IsClosed()) return Fail(ErrDocumentClosed);
  return repos_->DataObjects().FindAll();
}

Result<DataObject> Document::GetDataObjectByUuid(std::string_view uuid) {
  auto guard = lock_->Read();
  if (IsClosed()) return Fail(ErrDocumentClosed);
  return repos_->DataObjects().FindByUuid(uuid);
}

Result<std::vector<DataObject>> Document::GetDataObjectsByParentID(
    uint64_t parent_id) {
  auto guard = lock_->Read();
  if (IsClosed()) return Fail(ErrDocumentClosed);
  return repos_->DataObjects().FindByParentID(parent_id);
}

Status Document::CreateDataObject(DataObject& object, const CallContext& ctx) {
  auto guard = lock_->Write();
  if (IsClosed()) return Fail(ErrDocumentClosed);
  MORVIX_TRY(repos_->DataObjects().Create(object));
  audit_hooks_.DataObjectCreated(ctx, object);
  return {};
}

Status Document::UpdateDataObject(const DataObject& object,
                                  const CallContext& ctx) {
  auto guard = lock_->Write();
  if (IsClosed()) return Fail(ErrDocumentClosed);
  DataObjectRepository& repo = repos_->DataObjects();
  Result<DataObject> before = repo.GetByID(object.ID);
  MORVIX_TRY(repo.Update(object));
  if (before) audit_hooks_.DataObjectUpdated(ctx, *before, object);
  return {};
}

Status Document::DeleteDataObject(uint64_t id, const CallContext& ctx) {
  auto guard = lock_->Write();
  if (IsClosed()) return Fail(ErrDocumentClosed);
  DataObjectRepository& repo = repos_->DataObjects();
  Result<DataObject> before = repo.GetByID(id);
  MORVIX_TRY(repo.Delete(id));
  if (before) audit_hooks_.DataObjectDeleted(ctx, *before);
  return {};
}

Result<DataAttribute> Document::GetDataAttributeByID(uint64_t id) {
  auto guard = lock_->Read();
  if (IsClosed()) return Fail(ErrDocumentClosed);
  return repos_->DataAttributes().GetByID(id);
}

Result<std::vector<DataAttribute>> Document::GetDataAttributes(
    uint64_t data_object_id) {
  auto guard = lock_->Read();
  if (IsClosed()) return Fail(ErrDocumentClosed);
  return repos_->DataAttributes().FindByDataObjectID(data_object_id);
}

Status Document::CreateDataAttribute(DataAttribute& attribute,
                                     const CallContext& ctx) {
  auto guard = lock_->Write();
  if (IsClosed()) return Fail(ErrDocumentClosed);
  MORVIX_TRY(repos_->DataAttributes().Create(attribute));
  audit_hooks_.DataAttributeCreated(ctx, attribute);
  return {};
}

Status Document::UpdateDataAttribute(const DataAttribute& attribute,
                                     const CallContext& ctx) {
  auto guard = lock_->Write();
  if (IsClosed()) return Fail(ErrDocumentClosed);
  DataAttributeRepository& repo = repos_->DataAttributes();
  Result<DataAttribute> before = repo.GetByID(attribute.ID);
  MORVIX_TRY(repo.Update(attribute));
  if (before) audit_hooks_.DataAttributeUpdated(ctx, *before, attribute);
  return {};
}

Status Document::DeleteDataAttribute(uint64_t id, const CallContext& ctx) {
  auto guard = lock_->Write();
  if (IsClosed()) return Fail(ErrDocumentClosed);
  DataAttributeRepository& repo = repos_->DataAttributes();
  Result<DataAttribute> before = repo.GetByID(id);
  MORVIX_TRY(repo.Delete(id));
  if (before) audit_hooks_.DataAttributeDeleted(ctx, *before);
  return {};
}

}  // namespace morvix::model
