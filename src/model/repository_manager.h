// The per-document set of repositories. The storage layer builds one per
// document on the document's database connection; the document, and every
// node read through it, hold it by shared_ptr, so its repositories stay valid
// (and fail cleanly on the closed connection) after the document is closed.
//
// It hands out only repositories that exist, as references, never null.
// Adding a repository: its interface in model/, its implementation in
// storage/, one field in Repositories and one accessor here, and the line in
// storage::NewRepositoryManager that builds it.
#ifndef MORVIX_MODEL_REPOSITORY_MANAGER_H_
#define MORVIX_MODEL_REPOSITORY_MANAGER_H_

#include <functional>
#include <memory>

#include "common/error.h"
#include "db/read_transaction.h"

namespace morvix::db {
class Connection;
}  // namespace morvix::db

namespace morvix::model {

class ContentNodeTypeRepository;
class FeatureRepository;
class MetadataRepository;
// Extraction results.
class ContentExceptionRepository;
class DataAttributeRepository;
class DataExceptionRepository;
class DataObjectRepository;
class DocumentKnowledgeFeatureRepository;
class DocumentTaxonValidationRepository;
class KnowledgeFeatureRepository;
class KnowledgeItemRepository;
class TaxonomyRepository;
class ValidationRepository;
// Review records: notes, native documents, processing steps, external data,
// audit history.
class AuditRepository;
class ExternalDataRepository;
class NativeDocumentRepository;
class NoteRepository;
class ProcessingStepRepository;
class NodeBulkReader;
class NodeLabellingCache;
class NodeNavigator;
class NodeWriter;
class RectangularBoundingBoxRepository;
class TagRepository;

class RepositoryManager {
 public:
  // Every pointer must be set; a missing one is a programming error and
  // aborts the process.
  struct Repositories {
    std::shared_ptr<NodeWriter> node_writer;
    std::shared_ptr<NodeNavigator> node_navigator;
    std::shared_ptr<NodeLabellingCache> node_labelling_cache;
    std::shared_ptr<NodeBulkReader> node_bulk_reader;
    std::shared_ptr<ContentNodeTypeRepository> content_node_types;
    std::shared_ptr<MetadataRepository> metadata;
    // Extraction results.
    std::shared_ptr<DataObjectRepository> data_objects;
    std::shared_ptr<DataAttributeRepository> data_attributes;
    std::shared_ptr<DataExceptionRepository> data_exceptions;
    std::shared_ptr<ContentExceptionRepository> content_exceptions;
    std::shared_ptr<TaxonomyRepository> taxonomies;
    std::shared_ptr<ValidationRepository> validations;
    std::shared_ptr<DocumentTaxonValidationRepository>
        document_taxon_validations;
    std::shared_ptr<KnowledgeItemRepository> knowledge_items;
    std::shared_ptr<KnowledgeFeatureRepository> knowledge_features;
    std::shared_ptr<DocumentKnowledgeFeatureRepository>
        document_knowledge_features;
    // Review records.
    std::shared_ptr<NoteRepository> notes;
    std::shared_ptr<NativeDocumentRepository> native_documents;
    std::shared_ptr<ProcessingStepRepository> processing_steps;
    std::shared_ptr<ExternalDataRepository> external_data;
    std::shared_ptr<AuditRepository> audit;
    // Annotations: tags, features and bounding boxes.
    std::shared_ptr<TagRepository> tags;
    std::shared_ptr<FeatureRepository> features;
    std::shared_ptr<RectangularBoundingBoxRepository> bounding_boxes;
  };

  explicit RepositoryManager(Repositories repositories);

  NodeWriter& NodeWrites() const { return *r_.node_writer; }
  NodeNavigator& Navigation() const { return *r_.node_navigator; }
  NodeLabellingCache& NodeLabelling() const { return *r_.node_labelling_cache; }
  NodeBulkReader& NodeBulkReads() const { return *r_.node_bulk_reader; }
  ContentNodeTypeRepository& ContentNodeTypes() const {
    return *r_.content_node_types;
  }
  MetadataRepository& Metadata() const { return *r_.metadata; }
  // Extraction results.
  DataObjectRepository& DataObjects() const { return *r_.data_objects; }
  DataAttributeRepository& DataAttributes() const {
    return *r_.data_attributes;
  }
  DataExceptionRepository& DataExceptions() const {
    return *r_.data_exceptions;
  }
  ContentExceptionRepository& ContentExceptions() const {
    return *r_.content_exceptions;
  }
  TaxonomyRepository& Taxonomies() const { return *r_.taxonomies; }
  ValidationRepository& Validations() const { return *r_.validations; }
  DocumentTaxonValidationRepository& DocumentTaxonValidations() const {
    return *r_.document_taxon_validations;
  }
  KnowledgeItemRepository& KnowledgeItems() const {
    return *r_.knowledge_items;
  }
  KnowledgeFeatureRepository& KnowledgeFeatures() const {
    return *r_.knowledge_features;
  }
  DocumentKnowledgeFeatureRepository& DocumentKnowledgeFeatures() const {
    return *r_.document_knowledge_features;
  }
  // Review records.
  NoteRepository& Notes() const { return *r_.notes; }
  NativeDocumentRepository& NativeDocuments() const {
    return *r_.native_documents;
  }
  ProcessingStepRepository& ProcessingSteps() const {
    return *r_.processing_steps;
  }
  ExternalDataRepository& ExternalData() const { return *r_.external_data; }
  AuditRepository& Audit() const { return *r_.audit; }
  TagRepository& Tags() const { return *r_.tags; }
  FeatureRepository& Features() const { return *r_.features; }
  RectangularBoundingBoxRepository& BoundingBoxes() const {
    return *r_.bounding_boxes;
  }

 private:
  Repositories r_;
};

using RepositoryManagerPtr = std::shared_ptr<RepositoryManager>;

// Builds a document's manager on its connection (the storage layer's
// NewRepositoryManager).
using RepositoryFactory =
    std::function<RepositoryManagerPtr(std::shared_ptr<db::Connection>)>;

}  // namespace morvix::model

#endif  // MORVIX_MODEL_REPOSITORY_MANAGER_H_
