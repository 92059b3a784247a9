// Named statements over the annotation tables of a document: feature types,
// features and their node links, tags and their node links, and the one
// rectangular bounding box a node may have.
#ifndef MORVIX_DB_QUERIES_FEATURE_TAG_BOX_H_
#define MORVIX_DB_QUERIES_FEATURE_TAG_BOX_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"
#include "db/connection.h"
#include "db/rows/feature_tag_box.h"

namespace morvix::db {

// The feature, tag and bounding-box statements, one operation each, run on
// one connection. Errors pass up unchanged; a one-row read that finds nothing
// fails with ErrNoRows.
class FeatureTagBoxQueries {
 public:
  explicit FeatureTagBoxQueries(Connection* conn) : conn_(conn) {}

  // Every statement of the family, by name.
  static std::span<const NamedStatement> Statements();

  // Features.
  Result<int64_t> CountFeatures();
  Result<ContentNodeFeature> CreateFeature(const ContentNodeFeature& row);
  Result<ContentNodeFeatureType> CreateFeatureType(const std::string& name);
  Status DeleteFeature(int64_t id);
  Result<FeatureRow> GetFeatureByID(int64_t id);
  // The node's first feature (by id) whose key is `key`.
  Result<FeatureRow> GetFeatureOfNodeByKey(int64_t content_node_id,
                                           const std::string& key);
  Result<ContentNodeFeatureType> GetFeatureTypeByName(const std::string& name);
  Result<std::vector<FeatureRow>> ListAllFeatures();
  Result<std::vector<FeatureWithNodeLinkRow>> ListAllFeaturesWithNodeLinks();
  Result<std::vector<FeatureTypeWithCountRow>> ListFeatureTypesWithCounts();
  Result<std::vector<FeatureRow>> ListFeaturesByContentNodeID(
      int64_t content_node_id);
  Status RemoveAllFeaturesFromNode(int64_t content_node_id);
  Status UpdateFeature(const ContentNodeFeature& row);
  Status AddFeatureToNode(const ContentNodeFeatureLink& link);
  Status RemoveFeatureFromNode(const ContentNodeFeatureLink& link);

  // Tags.
  Result<int64_t> CountTags();
  Result<ContentNodeTag> CreateTag(const ContentNodeTag& row);
  Status DeleteTag(int64_t id);
  Result<ContentNodeTag> GetTagByID(int64_t id);
  Result<ContentNodeTag> GetTagByName(const std::string& name);
  Result<std::vector<ContentNodeTag>> ListAllTags();
  Result<std::vector<TagWithNodeLinkRow>> ListAllTagsWithNodeLinks();
  Result<std::vector<int64_t>> ListNodeIDsByTagID(int64_t tag_id);
  Result<std::vector<ContentNodeTag>> ListTagsByContentNodeID(
      int64_t content_node_id);
  Result<std::vector<ContentNodeTag>> ListTagsByName(const std::string& name);
  // `pattern` is a LIKE pattern, bound as a parameter ("%" and "_" are
  // wildcards; ASCII letters match regardless of case).
  Result<std::vector<TagWithNodeRow>> ListTagsWithNodesByPrefix(
      const std::string& pattern);
  Status RemoveAllTagsFromNode(int64_t content_node_id);
  Status UpdateTag(const ContentNodeTag& row);
  Status AddTagToNode(const ContentNodeTagLink& link);
  Status RemoveTagFromNode(const ContentNodeTagLink& link);

  // Bounding boxes.
  Result<RectangularBoundingBoxRow> CreateRectangularBoundingBox(
      const RectangularBoundingBoxRow& row);
  Status DeleteRectangularBoundingBox(int64_t content_node_id);
  Result<RectangularBoundingBoxRow> GetRectangularBoundingBoxByContentNodeID(
      int64_t content_node_id);
  Result<std::vector<RectangularBoundingBoxRow>> ListRectangularBoundingBoxes();
  // The boxes of the children of `parent_id`, in sibling order. A child
  // whose box row cannot be read as a box (a crafted file) is left out, as
  // a child without a box is.
  Result<std::vector<RectangularBoundingBoxRow>> ListChildBoxes(
      int64_t parent_id);
  // Whether the node had a box to rewrite.
  Result<bool> UpdateRectangularBoundingBox(
      const RectangularBoundingBoxRow& row);

 protected:
  Connection* conn_;
};

}  // namespace morvix::db

#endif  // MORVIX_DB_QUERIES_FEATURE_TAG_BOX_H_
