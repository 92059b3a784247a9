// The bounding box repository: the one box a content node may have, and the
// labelling cache of every node's box. The storage layer implements it; the
// model reaches it through RepositoryManager::BoundingBoxes(). Checking the
// order of the coordinates is the model's task.
//
// The conventions of model/node_repositories.h hold. While the labelling
// cache is loaded, a node's box comes from memory and answers exactly as the
// database would; the cache is dropped by ClearCache and whenever the
// connection rolls back writes it may hold.
#ifndef MORVIX_MODEL_BOUNDING_BOX_REPOSITORY_H_
#define MORVIX_MODEL_BOUNDING_BOX_REPOSITORY_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "common/error.h"
#include "model/bounding_box.h"

namespace morvix::model {

class RectangularBoundingBoxRepository {
 public:
  virtual ~RectangularBoundingBoxRepository() = default;

  // The node's box, or nothing when it has none (from the labelling cache
  // while it is loaded).
  virtual Result<std::optional<RectangularBoundingBox>> GetByContentNodeID(
      int64_t node_id) = 0;
  // The same as the file holds it, for a write that works from it (see
  // FeatureRepository::FindStoredByKey); a write of the box keeps the
  // labelling cache as it stores it.
  virtual Result<std::optional<RectangularBoundingBox>>
  GetStoredByContentNodeID(int64_t node_id) = 0;
  // The boxes of the node's children as the file holds them, in child
  // order, for a write that works from them; a child whose box cannot be
  // read counts as one without a box.
  virtual Result<std::vector<RectangularBoundingBox>> GetStoredChildBoxes(
      int64_t node_id) = 0;
  // A second box for one node, or a box for an unknown node, fails with the
  // database's constraint error.
  virtual Status Create(const RectangularBoundingBox& box) = 0;
  // Rewrites the coordinates of the node's box (none is no error).
  virtual Status Update(const RectangularBoundingBox& box) = 0;
  // Deletes the node's box (none is no error).
  virtual Status Delete(int64_t node_id) = 0;
  // Every box by node id.
  virtual Result<std::vector<RectangularBoundingBox>> ListAll() = 0;

  // Labelling cache: loads every box (a failure changes nothing), or drops
  // what was loaded.
  virtual Status PreloadCache() = 0;
  virtual void ClearCache() = 0;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_BOUNDING_BOX_REPOSITORY_H_
