// The repositories of the reference knowledge kept with a document:
// knowledge items, knowledge features (only emptied) and the document's
// references to knowledge features. (Conventions:
// model/node_repositories.h.)
#ifndef MORVIX_MODEL_KNOWLEDGE_REPOSITORIES_H_
#define MORVIX_MODEL_KNOWLEDGE_REPOSITORIES_H_

#include <vector>

#include "common/error.h"
#include "model/review_records.h"

namespace morvix::model {

class KnowledgeItemRepository {
 public:
  virtual ~KnowledgeItemRepository() = default;

  // Ordered by sequence order (none first), then id.
  virtual Result<std::vector<KnowledgeItem>> FindAll() = 0;
  // Sets item.ID. A uuid already stored fails with the database's
  // uniqueness error.
  virtual Status Create(KnowledgeItem& item) = 0;
  virtual Status DeleteAll() = 0;
  // Deletes every stored item and stores these in order (setting their
  // ids), as one step: on failure the previous rows stay.
  virtual Status ReplaceAll(std::vector<KnowledgeItem>& items) = 0;
};

class KnowledgeFeatureRepository {
 public:
  virtual ~KnowledgeFeatureRepository() = default;

  virtual Status DeleteAll() = 0;
};

class DocumentKnowledgeFeatureRepository {
 public:
  virtual ~DocumentKnowledgeFeatureRepository() = default;

  // By id.
  virtual Result<std::vector<DocumentKnowledgeFeature>> FindAll() = 0;
  // Sets feature.ID.
  virtual Status Create(DocumentKnowledgeFeature& feature) = 0;
  virtual Status DeleteAll() = 0;
  // As KnowledgeItemRepository::ReplaceAll.
  virtual Status ReplaceAll(
      std::vector<DocumentKnowledgeFeature>& features) = 0;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_KNOWLEDGE_REPOSITORIES_H_
