// The per-document set of repositories: one query object over the document's
// connection, and every repository built over it. Building it runs no
// statement; a repository on a closed connection fails with the connection's
// error when it is used.
#ifndef MORVIX_STORAGE_REPOSITORY_MANAGER_H_
#define MORVIX_STORAGE_REPOSITORY_MANAGER_H_

#include <memory>

#include "db/connection.h"
#include "model/repository_manager.h"
#include "storage/content_node_repository.h"
#include "storage/content_node_type_repository.h"
#include "storage/metadata_repository.h"
#include "storage/query_adapter.h"

namespace morvix::storage {

class RepositoryManager final : public model::RepositoryManager {
 public:
  RepositoryManager(std::shared_ptr<db::Connection> conn,
                    std::shared_ptr<NativeAdapter> queries);

  std::shared_ptr<model::AuditRepository> Audit() const override {
    return nullptr;
  }
  std::shared_ptr<model::ContentExceptionRepository> ContentException()
      const override {
    return nullptr;
  }
  std::shared_ptr<model::ContentNodeRepository> ContentNode() const override {
    return content_node_;
  }
  std::shared_ptr<model::ContentNodeTypeRepository> ContentNodeType()
      const override {
    return content_node_type_;
  }
  std::shared_ptr<db::Connection> DB() const override { return conn_; }
  std::shared_ptr<model::DataAttributeRepository> DataAttribute()
      const override {
    return nullptr;
  }
  std::shared_ptr<model::DataExceptionRepository> DataException()
      const override {
    return nullptr;
  }
  std::shared_ptr<model::DataObjectRepository> DataObject() const override {
    return nullptr;
  }
  std::shared_ptr<model::DocumentKnowledgeFeatureRepository>
  DocumentKnowledgeFeature() const override {
    return nullptr;
  }
  std::shared_ptr<model::DocumentTaxonValidationRepository>
  DocumentTaxonValidation() const override {
    return nullptr;
  }
  std::shared_ptr<model::ExternalDataRepository> ExternalData() const override {
    return nullptr;
  }
  std::shared_ptr<model::FeatureRepository> Feature() const override {
    return nullptr;
  }
  std::shared_ptr<model::KnowledgeFeatureRepository> KnowledgeFeature()
      const override {
    return nullptr;
  }
  std::shared_ptr<model::KnowledgeItemRepository> KnowledgeItem()
      const override {
    return nullptr;
  }
  std::shared_ptr<model::MetadataRepository> Metadata() const override {
    return metadata_;
  }
  std::shared_ptr<model::NativeDocumentRepository> NativeDocument()
      const override {
    return nullptr;
  }
  std::shared_ptr<model::NoteRepository> Note() const override {
    return nullptr;
  }
  std::shared_ptr<model::ProcessingStepRepository> ProcessingStep()
      const override {
    return nullptr;
  }
  std::shared_ptr<model::RectangularBoundingBoxRepository>
  RectangularBoundingBox() const override {
    return nullptr;
  }
  std::shared_ptr<model::TagRepository> Tag() const override { return nullptr; }
  std::shared_ptr<model::TaxonomyRepository> Taxonomy() const override {
    return nullptr;
  }
  std::shared_ptr<model::ValidationRepository> Validation() const override {
    return nullptr;
  }

  // The query object shared by all repositories of this manager.
  const std::shared_ptr<NativeAdapter>& queries() const { return queries_; }
  // The node repository as its own class (labelling cache control).
  const std::shared_ptr<ContentNodeRepository>& content_nodes() const {
    return content_node_;
  }

 private:
  std::shared_ptr<db::Connection> conn_;
  std::shared_ptr<NativeAdapter> queries_;
  std::shared_ptr<ContentNodeRepository> content_node_;
  std::shared_ptr<ContentNodeTypeRepository> content_node_type_;
  std::shared_ptr<MetadataRepository> metadata_;
};

// The repository factory of the document model: a manager over a new query
// object on `conn`. A null connection is a programming error: it aborts with
// "unsupported DBConnection type: <nil>, expected *db.Connection".
model::RepositoryManagerPtr NewRepositoryManager(
    std::shared_ptr<db::Connection> conn);

// A manager whose repositories all use `queries`; `conn` is only handed back
// by DB().
std::shared_ptr<RepositoryManager> NewRepositoryManagerFromQueries(
    std::shared_ptr<db::Connection> conn,
    std::shared_ptr<NativeAdapter> queries);

}  // namespace morvix::storage

#endif  // MORVIX_STORAGE_REPOSITORY_MANAGER_H_
