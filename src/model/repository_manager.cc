/*
 * Takes over a document's set of repositories and checks once, at construction, that none is null,
 * which is what lets the accessors in the header dereference their pointers without a test.
 */
#include "model/repository_manager.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "model/node_repositories.h"

namespace morvix::model {

RepositoryManager::RepositoryManager(Repositories repositories)
    : r_(std::move(repositories)) {
  // A field added to Repositories needs its test here too, or a null one goes unnoticed until its
  // accessor dereferences it.
  if (!r_.node_writer || !r_.node_navigator || !r_.node_labelling_cache ||
      !r_.node_bulk_reader || !r_.content_node_types || !r_.metadata ||
      // Extraction results.
      !r_.data_objects || !r_.data_attributes || !r_.data_exceptions ||
      !r_.content_exceptions || !r_.taxonomies || !r_.validations ||
      !r_.document_taxon_validations || !r_.knowledge_items ||
      !r_.knowledge_features || !r_.document_knowledge_features ||
      // Review records.
      !r_.notes || !r_.native_documents || !r_.processing_steps ||
      !r_.external_data || !r_.audit ||
      // Annotations.
      !r_.tags || !r_.features || !r_.bounding_boxes) {
    std::fputs("repository manager built with a missing repository\n", stderr);
    std::abort();
  }
}

}  // namespace morvix::model
