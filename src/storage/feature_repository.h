// Features as stored: rows of mrvx_content_node_features, one feature type
// per feature key in mrvx_content_node_feature_types, the links to nodes in
// mrvx_content_node_feature_links, and the labelling cache of every node's
// features. Lock order inside: the connection's lock, then the cache's.
#ifndef MORVIX_STORAGE_FEATURE_REPOSITORY_H_
#define MORVIX_STORAGE_FEATURE_REPOSITORY_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/feature_repository.h"
#include "storage/annotation_caches.h"

namespace morvix::storage {

class NativeAdapter;

class FeatureRepository final : public model::FeatureRepository {
 public:
  explicit FeatureRepository(std::shared_ptr<NativeAdapter> queries)
      : q_(std::move(queries)) {}

  // The type row is created with the feature, in one step.
  Status Create(model::Feature& feature) override;
  Status Update(const model::Feature& feature) override;
  Status Delete(int64_t id) override;
  Status AddToNode(int64_t feature_id, int64_t node_id) override;
  Status RemoveFromNode(int64_t feature_id, int64_t node_id) override;
  Status RemoveAllFromNode(int64_t node_id) override;

  Result<model::Feature> GetByID(int64_t id) override;
  Result<std::vector<model::Feature>> FindAll() override;
  Result<int64_t> Count() override;
  Result<std::vector<model::Feature>> FindByContentNodeID(
      int64_t node_id) override;
  Result<std::optional<model::Feature>> FindStoredByKey(
      int64_t node_id, std::string_view key) override;
  Result<std::vector<model::FeatureTypeWithCount>> GetAllTypesWithCounts()
      override;
  Result<std::vector<model::FeatureWithNodeLink>> ListAllWithNodeLinks()
      override;

  std::optional<std::vector<int64_t>> CachedNodeIDsWithKey(
      std::string_view key) override;

  Status PreloadCache() override;
  void ClearCache() override;
  bool CacheLoaded() const { return cache_.loaded(); }

  // Forgets the links of deleted nodes (the database deleted them with the
  // nodes). Called with the connection's lock held.
  void ForgetNodes(const std::vector<int64_t>& node_ids);

 private:
  void DropStaleCache();
  // Before the cache takes a write that has just succeeded (connection lock
  // held).
  void PrepareCacheWrite();

  std::shared_ptr<NativeAdapter> q_;
  LinkCache<model::Feature> cache_;
};

// A feature read from a row: its key and its data ("" for NULL).
model::Feature FeatureFromRow(db::FeatureRow row);

}  // namespace morvix::storage

#endif  // MORVIX_STORAGE_FEATURE_REPOSITORY_H_
