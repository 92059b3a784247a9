/*
 * Collects one node's annotations into a single feature list, and finds nodes by their
 * annotations. Each node search first asks the labelling cache for ids and loads those nodes one
 * by one through Navigation; without a cached answer it runs one bulk read instead.
 */
#include "model/node_annotations.h"

#include <optional>
#include <utility>

#include "common/error.h"
#include "model/bounding_box.h"
#include "model/bounding_box_repository.h"
#include "model/feature_repository.h"
#include "model/node_repositories.h"
#include "model/tag_repository.h"

namespace morvix::model {
namespace {

// The nodes with these ids; ids no longer found are passed over.
Result<NodeRecords> NodesByIds(RepositoryManager& repos,
                               const std::vector<int64_t>& ids) {
  NodeRecords nodes;
  nodes.reserve(ids.size());
  for (int64_t id : ids) {
    Result<NodeRecord> node = repos.Navigation().GetByID(id);
    if (node.has_value()) {
      nodes.push_back(std::move(*node));
    } else if (!Is(node.error(), ErrNotFound)) {
      // Only a missing node is tolerated; any other error drops the nodes gathered so far and
      // fails the whole read.
      return Fail(node.error());
    }
  }
  return nodes;
}

}  // namespace

Result<std::vector<Feature>> ReadNodeFeatures(RepositoryManager& repos,
                                              int64_t node_id) {
  std::vector<Feature> features =
      MORVIX_TRY_WRAP(repos.Features().FindByContentNodeID(node_id),
                      "failed to fetch features");
  TagList tags = MORVIX_TRY_WRAP(repos.Tags().FindByContentNodeID(node_id),
                                 "failed to fetch tags");
  for (Feature& feature : ConsolidateTagsToFeatures(tags)) {
    features.push_back(std::move(feature));
  }
  Result<std::optional<RectangularBoundingBox>> box =
      repos.BoundingBoxes().GetByContentNodeID(node_id);
  // Two levels are checked: the read succeeded, and it found a box. With two stored features, tags
  // of one name and a box, the list has four entries, the box last.
  if (box.has_value() && box->has_value()) {
    features.push_back(BoundingBoxFeature(**box));
  }
  return features;
}

Result<NodeRecords> NodesWithTagName(RepositoryManager& repos,
                                     std::string_view name) {
  // An empty id list is still an answer: it gives no nodes and does not fall through to the bulk
  // read.
  if (auto ids = repos.Tags().CachedNodeIDsWithName(name); ids.has_value()) {
    return NodesByIds(repos, *ids);
  }
  // Limit 0 means no limit.
  return repos.NodeBulkReads().SelectNodesByTag(name, 0);
}

Result<NodeRecords> TaggedNodes(RepositoryManager& repos) {
  if (auto ids = repos.Tags().CachedTaggedNodeIDs(); ids.has_value()) {
    return NodesByIds(repos, *ids);
  }
  return repos.NodeBulkReads().GetAllTaggedNodes();
}

Result<NodeRecords> NodesWithFeature(RepositoryManager& repos,
                                     std::string_view type,
                                     std::string_view name) {
  // The cache looks up type and name as one combined key, while the bulk read below takes them
  // separately.
  if (auto ids = repos.Features().CachedNodeIDsWithKey(FeatureKey(type, name));
      ids.has_value()) {
    return NodesByIds(repos, *ids);
  }
  return repos.NodeBulkReads().SelectNodesByFeature(type, name, 0);
}

}  // namespace morvix::model
