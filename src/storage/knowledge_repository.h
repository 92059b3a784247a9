// Knowledge items (mrvx_knowledge_items), knowledge features (only emptied)
// and document knowledge features (mrvx_document_knowledge_features), with
// the conversions between rows and records. Map fields are stored as JSON
// object texts and read back as none when the text is NULL, empty or not a
// JSON object.
#ifndef MORVIX_STORAGE_KNOWLEDGE_REPOSITORY_H_
#define MORVIX_STORAGE_KNOWLEDGE_REPOSITORY_H_

#include <memory>
#include <vector>

#include "common/error.h"
#include "db/rows/review.h"
#include "model/knowledge_repositories.h"

namespace morvix::storage {

class NativeAdapter;

class KnowledgeItemRepository final : public model::KnowledgeItemRepository {
 public:
  explicit KnowledgeItemRepository(std::shared_ptr<NativeAdapter> queries)
      : q_(std::move(queries)) {}

  Result<std::vector<model::KnowledgeItem>> FindAll() override;
  Status Create(model::KnowledgeItem& item) override;
  Status DeleteAll() override;
  // Inside a savepoint.
  Status ReplaceAll(std::vector<model::KnowledgeItem>& items) override;

 private:
  std::shared_ptr<NativeAdapter> q_;
};

class KnowledgeFeatureRepository final
    : public model::KnowledgeFeatureRepository {
 public:
  explicit KnowledgeFeatureRepository(std::shared_ptr<NativeAdapter> queries)
      : q_(std::move(queries)) {}

  Status DeleteAll() override;

 private:
  std::shared_ptr<NativeAdapter> q_;
};

class DocumentKnowledgeFeatureRepository final
    : public model::DocumentKnowledgeFeatureRepository {
 public:
  explicit DocumentKnowledgeFeatureRepository(
      std::shared_ptr<NativeAdapter> queries)
      : q_(std::move(queries)) {}

  Result<std::vector<model::DocumentKnowledgeFeature>> FindAll() override;
  Status Create(model::DocumentKnowledgeFeature& feature) override;
  Status DeleteAll() override;
  // Inside a savepoint.
  Status ReplaceAll(
      std::vector<model::DocumentKnowledgeFeature>& features) override;

 private:
  std::shared_ptr<NativeAdapter> q_;
};

// Empty texts NULL, the sequence order and active flag always; a map the
// JSON writer cannot write fails. Reading: NULL sequence order 0, active
// true for NULL or 1 only.
Result<db::KnowledgeItem> KnowledgeItemToRow(const model::KnowledgeItem& item);
model::KnowledgeItem KnowledgeItemToDomain(const db::KnowledgeItem& row);

}  // namespace morvix::storage

#endif  // MORVIX_STORAGE_KNOWLEDGE_REPOSITORY_H_
