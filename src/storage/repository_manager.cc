/*
 * Wires up the storage of one document. The connection is wrapped in a single NativeAdapter and
 * the repositories are built over it, so they share its lock and its transaction state. The node,
 * tag, feature and bounding box repositories are made first because a delete listener ties them
 * together; the others are made while the result is filled in.
 */
#include "storage/repository_manager.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "storage/audit_repository.h"
#include "storage/bounding_box_repository.h"
#include "storage/content_node_repository.h"
#include "storage/content_node_type_repository.h"
#include "storage/data_object_repository.h"
#include "storage/document_record_repositories.h"
#include "storage/exception_repository.h"
#include "storage/feature_repository.h"
#include "storage/knowledge_repository.h"
#include "storage/metadata_repository.h"
#include "storage/note_repository.h"
#include "storage/query_adapter.h"
#include "storage/tag_repository.h"
#include "storage/taxonomy_repository.h"

namespace morvix::storage {

model::RepositoryManagerPtr NewRepositoryManager(
    std::shared_ptr<db::Connection> conn) {
  // Checked before the adapter is built. The return type has no place for an error, so the process
  // ends here instead.
  if (conn == nullptr) {
    std::fputs(
        "unsupported DBConnection type: <nil>, expected *db.Connection\n",
        stderr);
    std::abort();
  }
  // The adapter takes over this function's reference to the connection; conn is null from here on.
  auto queries = std::make_shared<NativeAdapter>(std::move(conn));
  auto nodes = std::make_shared<ContentNodeRepository>(queries);
  auto tags = std::make_shared<TagRepository>(queries);
  auto features = std::make_shared<FeatureRepository>(queries);
  auto boxes = std::make_shared<RectangularBoundingBoxRepository>(queries);
  // Deleting a node leaves its links in these caches until they are told. The captures are shared
  // pointers held by value, so the three repositories live as long as the listener.
  // TagRepository::ForgetNodes takes no lock itself, so the listener has to run with the
  // connection's lock held.
  nodes->SetDeleteListener([tags, features, boxes](const auto& ids) {
    tags->ForgetNodes(ids);
    features->ForgetNodes(ids);
    boxes->ForgetNodes(ids);
  });
  // The four node roles are one object, the one that carries the listener. Tags, features and
  // boxes must be the instances captured above: fresh ones would never hear of deleted nodes.
  return std::make_shared<model::RepositoryManager>(
      model::RepositoryManager::Repositories{
          .node_writer = nodes,
          .node_navigator = nodes,
          .node_labelling_cache = nodes,
          .node_bulk_reader = nodes,
          .content_node_types =
              std::make_shared<ContentNodeTypeRepository>(queries),
          .metadata = std::make_shared<MetadataRepository>(queries),
          // Extraction results.
          .data_objects = std::make_shared<DataObjectRepository>(queries),
          .data_attributes = std::make_shared<DataAttributeRepository>(queries),
          .data_exceptions = std::make_shared<DataExceptionRepository>(queries),
          .content_exceptions =
              std::make_shared<ContentExceptionRepository>(queries),
          .taxonomies = std::make_shared<TaxonomyRepository>(queries),
          .validations = std::make_shared<ValidationRepository>(queries),
          .document_taxon_validations =
              std::make_shared<DocumentTaxonValidationRepository>(queries),
          .knowledge_items = std::make_shared<KnowledgeItemRepository>(queries),
          .knowledge_features =
              std::make_shared<KnowledgeFeatureRepository>(queries),
          .document_knowledge_features =
              std::make_shared<DocumentKnowledgeFeatureRepository>(queries),
          // Review records.
          .notes = std::make_shared<NoteRepository>(queries),
          .native_documents =
              std::make_shared<NativeDocumentRepository>(queries),
          .processing_steps =
              std::make_shared<ProcessingStepRepository>(queries),
          .external_data = std::make_shared<ExternalDataRepository>(queries),
          .audit = std::make_shared<AuditRepository>(queries),
          .tags = tags,
          .features = features,
          .bounding_boxes = boxes,
      });
}

}  // namespace morvix::storage
