// The per-document set of repositories. The storage layer builds one per
// document on the document's database connection; the document, and every
// node read through it, hold it by shared_ptr, so its repositories stay valid
// (and fail cleanly on the closed connection) after the document is closed.
#ifndef MORVIX_MODEL_REPOSITORY_MANAGER_H_
#define MORVIX_MODEL_REPOSITORY_MANAGER_H_

#include <functional>
#include <memory>

#include "db/connection.h"
#include "model/audit_repository.h"
#include "model/content_node_repository.h"
#include "model/extraction_repositories.h"
#include "model/labelling_repositories.h"
#include "model/review_repositories.h"

namespace morvix::model {

// Each accessor returns the same repository object on every call; null means
// the manager has no such repository (callers test for it).
class RepositoryManager {
 public:
  virtual ~RepositoryManager() = default;

  virtual std::shared_ptr<AuditRepository> Audit() const = 0;
  virtual std::shared_ptr<ContentExceptionRepository> ContentException()
      const = 0;
  virtual std::shared_ptr<ContentNodeRepository> ContentNode() const = 0;
  virtual std::shared_ptr<ContentNodeTypeRepository> ContentNodeType()
      const = 0;
  // The database connection the manager was built on.
  virtual std::shared_ptr<db::Connection> DB() const = 0;
  virtual std::shared_ptr<DataAttributeRepository> DataAttribute() const = 0;
  virtual std::shared_ptr<DataExceptionRepository> DataException() const = 0;
  virtual std::shared_ptr<DataObjectRepository> DataObject() const = 0;
  virtual std::shared_ptr<DocumentKnowledgeFeatureRepository>
  DocumentKnowledgeFeature() const = 0;
  virtual std::shared_ptr<DocumentTaxonValidationRepository>
  DocumentTaxonValidation() const = 0;
  virtual std::shared_ptr<ExternalDataRepository> ExternalData() const = 0;
  virtual std::shared_ptr<FeatureRepository> Feature() const = 0;
  virtual std::shared_ptr<KnowledgeFeatureRepository> KnowledgeFeature()
      const = 0;
  virtual std::shared_ptr<KnowledgeItemRepository> KnowledgeItem() const = 0;
  virtual std::shared_ptr<MetadataRepository> Metadata() const = 0;
  virtual std::shared_ptr<NativeDocumentRepository> NativeDocument() const = 0;
  virtual std::shared_ptr<NoteRepository> Note() const = 0;
  virtual std::shared_ptr<ProcessingStepRepository> ProcessingStep() const = 0;
  virtual std::shared_ptr<RectangularBoundingBoxRepository>
  RectangularBoundingBox() const = 0;
  virtual std::shared_ptr<TagRepository> Tag() const = 0;
  virtual std::shared_ptr<TaxonomyRepository> Taxonomy() const = 0;
  virtual std::shared_ptr<ValidationRepository> Validation() const = 0;
};

using RepositoryManagerPtr = std::shared_ptr<RepositoryManager>;

// Builds a document's manager on its connection (the storage layer's
// NewRepositoryManager).
using RepositoryFactory =
    std::function<RepositoryManagerPtr(std::shared_ptr<db::Connection>)>;

}  // namespace morvix::model

#endif  // MORVIX_MODEL_REPOSITORY_MANAGER_H_
