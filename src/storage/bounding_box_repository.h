// Bounding boxes as stored: at most one row per node in
// mrvx_rectangular_bounding_boxes, keyed by the node's id, and the labelling
// cache of every box. Lock order inside: the connection's lock, then the
// cache's.
#ifndef MORVIX_STORAGE_BOUNDING_BOX_REPOSITORY_H_
#define MORVIX_STORAGE_BOUNDING_BOX_REPOSITORY_H_

#include <memory>
#include <optional>
#include <vector>

#include "model/bounding_box_repository.h"
#include "storage/annotation_caches.h"
#include "storage/cache_read.h"

namespace morvix::storage {

class NativeAdapter;

class RectangularBoundingBoxRepository final
    : public model::RectangularBoundingBoxRepository {
 public:
  explicit RectangularBoundingBoxRepository(
      std::shared_ptr<NativeAdapter> queries)
      : q_(std::move(queries)) {}

  Result<std::optional<model::RectangularBoundingBox>> GetByContentNodeID(
      int64_t node_id) override;
  Result<std::optional<model::RectangularBoundingBox>> GetStoredByContentNodeID(
      int64_t node_id) override;
  Result<std::vector<model::RectangularBoundingBox>> GetStoredChildBoxes(
      int64_t node_id) override;
  Status Create(const model::RectangularBoundingBox& box) override;
  Status Update(const model::RectangularBoundingBox& box) override;
  Status Delete(int64_t node_id) override;
  Result<std::vector<model::RectangularBoundingBox>> ListAll() override;

  Status PreloadCache() override;
  void ClearCache() override;
  bool CacheLoaded() const { return cache_.loaded(); }

  // Forgets the boxes of deleted nodes (the database deleted them with the
  // nodes). Called with the connection's lock held.
  void ForgetNodes(const std::vector<int64_t>& node_ids);

 private:
  // Before the cache takes a write that has just succeeded (connection lock
  // held).
  void PrepareCacheWrite();
  // The node's box, from the cache where it answers `read`.
  Result<std::optional<model::RectangularBoundingBox>> BoxOf(int64_t node_id,
                                                             CacheRead read);
  // The node's box read from the database.
  Result<std::optional<model::RectangularBoundingBox>> ReadBox(int64_t node_id);

  std::shared_ptr<NativeAdapter> q_;
  BoxCache cache_;
};

}  // namespace morvix::storage

#endif  // MORVIX_STORAGE_BOUNDING_BOX_REPOSITORY_H_
