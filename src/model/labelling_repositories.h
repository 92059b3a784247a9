// Repository interfaces of the node annotations: tags, features and bounding
// boxes, each with a labelling cache that answers the per-node lookups from
// memory while it is loaded. (Conventions: content_node_repository.h.)
#ifndef MORVIX_MODEL_LABELLING_REPOSITORIES_H_
#define MORVIX_MODEL_LABELLING_REPOSITORIES_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "model/bounding_box.h"
#include "model/content_node_repository.h"
#include "model/feature.h"
#include "model/tag.h"

namespace morvix::model {

class TagRepository {
 public:
  virtual ~TagRepository() = default;

  virtual Result<Tag> GetByID(uint64_t id) = 0;
  // One tag with exactly that name; db::ErrNoRows when none.
  virtual Result<Tag> GetByName(std::string_view name) = 0;
  // Inserts the tag and sets tag.ID.
  virtual Status Create(Tag& tag) = 0;
  virtual Status Update(const Tag& tag) = 0;
  virtual Status Delete(uint64_t id) = 0;
  // Every tag row, by id.
  virtual Result<std::vector<Tag>> FindAll() = 0;
  virtual Result<int64_t> Count() = 0;
  // The node's tags by tag id (from the cache while it is loaded).
  virtual Result<std::vector<Tag>> FindByContentNodeID(uint64_t node_id) = 0;
  virtual Result<std::vector<Tag>> FindAllWithName(std::string_view name) = 0;
  // Bare node records (no content, no repositories), by node id.
  virtual Result<ContentNodeList> GetNodesByTagID(uint64_t tag_id) = 0;
  virtual Status AddToNode(uint64_t tag_id, uint64_t node_id) = 0;
  virtual Status RemoveFromNode(uint64_t tag_id, uint64_t node_id) = 0;
  virtual Status RemoveAllFromNode(uint64_t node_id) = 0;
  // Links of tags whose name is LIKE `prefix` followed by "%".
  virtual Result<std::vector<TagWithNodeRow>> FindByPrefix(
      std::string_view prefix) = 0;
  virtual Result<std::vector<TagWithNodeLink>> ListAllWithNodeLinks() = 0;
  virtual Status PreloadCache() = 0;
  virtual void ClearCache() = 0;
};

class FeatureRepository {
 public:
  virtual ~FeatureRepository() = default;

  virtual Result<Feature> GetByID(uint64_t id) = 0;
  // Creates the feature type named by the whole `Value` when missing,
  // inserts the row and sets feature.ID.
  virtual Status Create(Feature& feature) = 0;
  virtual Status Update(const Feature& feature) = 0;
  virtual Status Delete(uint64_t id) = 0;
  virtual Result<std::vector<Feature>> FindAll() = 0;
  virtual Result<int64_t> Count() = 0;
  // The node's features by id (from the cache while it is loaded).
  virtual Result<std::vector<Feature>> FindByContentNodeID(
      uint64_t node_id) = 0;
  virtual Status AddToNode(uint64_t feature_id, uint64_t node_id) = 0;
  virtual Status RemoveFromNode(uint64_t feature_id, uint64_t node_id) = 0;
  virtual Status RemoveAllFromNode(uint64_t node_id) = 0;
  virtual Result<std::vector<FeatureTypeWithCount>> GetAllTypesWithCounts() = 0;
  virtual Result<std::vector<FeatureWithNodeLink>> ListAllWithNodeLinks() = 0;
  virtual Status PreloadCache() = 0;
  virtual void ClearCache() = 0;
};

class RectangularBoundingBoxRepository {
 public:
  virtual ~RectangularBoundingBoxRepository() = default;

  // The node's box, or nothing (no error) when it has none.
  virtual Result<std::optional<RectangularBoundingBox>> GetByContentNodeID(
      uint64_t node_id) = 0;
  virtual Status Create(const RectangularBoundingBox& box) = 0;
  virtual Status Update(const RectangularBoundingBox& box) = 0;
  virtual Status Delete(uint64_t node_id) = 0;
  // By node id.
  virtual Result<std::vector<RectangularBoundingBox>> ListAll() = 0;
  virtual Status PreloadCache() = 0;
  virtual void ClearCache() = 0;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_LABELLING_REPOSITORIES_H_
