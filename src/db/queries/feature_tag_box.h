// Named statements over the annotation tables of a document: feature types,
// features and their node links, tags and their node links, and the one
// rectangular bounding box a node may have.
#ifndef MORVIX_DB_QUERIES_FEATURE_TAG_BOX_H_
#define MORVIX_DB_QUERIES_FEATURE_TAG_BOX_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "db/connection.h"

namespace morvix::db {

// ---------------------------------------------------------------------------
// Rows

struct ContentNodeFeatureType {
  int64_t ID = 0;
  std::string Name;
  static constexpr auto Columns() {
    return std::tuple(Col("ID", &ContentNodeFeatureType::ID),
                      Col("Name", &ContentNodeFeatureType::Name));
  }
};

struct ContentNodeFeature {
  int64_t ID = 0;
  int64_t FeatureTypeID = 0;
  std::optional<std::string> Data;
  static constexpr auto Columns() {
    return std::tuple(Col("ID", &ContentNodeFeature::ID),
                      Col("FeatureTypeID", &ContentNodeFeature::FeatureTypeID),
                      Col("Data", &ContentNodeFeature::Data));
  }
};

// A feature with its type's name (the feature key).
struct FeatureRow {
  int64_t ID = 0;
  int64_t FeatureTypeID = 0;
  std::optional<std::string> Data;
  std::string TypeName;
  static constexpr auto Columns() {
    return std::tuple(Col("ID", &FeatureRow::ID),
                      Col("FeatureTypeID", &FeatureRow::FeatureTypeID),
                      Col("Data", &FeatureRow::Data),
                      Col("TypeName", &FeatureRow::TypeName));
  }
};

// One node link of a feature.
struct FeatureWithNodeLinkRow {
  FeatureRow Feature;
  int64_t ContentNodeID = 0;
  static constexpr auto Columns() {
    return std::tuple(
        Col("Feature", &FeatureWithNodeLinkRow::Feature),
        Col("ContentNodeID", &FeatureWithNodeLinkRow::ContentNodeID));
  }
};

struct FeatureTypeWithCountRow {
  int64_t ID = 0;
  std::string Name;
  int64_t Count = 0;
  static constexpr auto Columns() {
    return std::tuple(Col("ID", &FeatureTypeWithCountRow::ID),
                      Col("Name", &FeatureTypeWithCountRow::Name),
                      Col("Count", &FeatureTypeWithCountRow::Count));
  }
};

// A tag row. `Data` is the tag's JSON as bytes; NULL reads as absent.
struct ContentNodeTag {
  int64_t ID = 0;
  std::string Name;
  std::optional<std::string> TagValue;
  std::optional<int64_t> StartPos;
  std::optional<int64_t> EndPos;
  std::optional<std::string> Uuid;
  std::optional<Bytes> Data;
  std::optional<double> Confidence;
  std::optional<std::string> GroupUuid;
  std::optional<std::string> ParentGroupUuid;
  std::optional<int64_t> CellIndex;
  std::optional<int64_t> Idx;
  std::optional<std::string> Note;
  std::optional<std::string> Status;
  std::optional<std::string> OwnerUri;
  std::optional<int64_t> IsDirty;
  static constexpr auto Columns() {
    return std::tuple(
        Col("ID", &ContentNodeTag::ID), Col("Name", &ContentNodeTag::Name),
        Col("TagValue", &ContentNodeTag::TagValue),
        Col("StartPos", &ContentNodeTag::StartPos),
        Col("EndPos", &ContentNodeTag::EndPos),
        Col("Uuid", &ContentNodeTag::Uuid), Col("Data", &ContentNodeTag::Data),
        Col("Confidence", &ContentNodeTag::Confidence),
        Col("GroupUuid", &ContentNodeTag::GroupUuid),
        Col("ParentGroupUuid", &ContentNodeTag::ParentGroupUuid),
        Col("CellIndex", &ContentNodeTag::CellIndex),
        Col("Idx", &ContentNodeTag::Idx), Col("Note", &ContentNodeTag::Note),
        Col("Status", &ContentNodeTag::Status),
        Col("OwnerUri", &ContentNodeTag::OwnerUri),
        Col("IsDirty", &ContentNodeTag::IsDirty));
  }
};

// One node link of a tag.
struct TagWithNodeLinkRow {
  ContentNodeTag Tag;
  int64_t ContentNodeID = 0;
  static constexpr auto Columns() {
    return std::tuple(Col("Tag", &TagWithNodeLinkRow::Tag),
                      Col("ContentNodeID", &TagWithNodeLinkRow::ContentNodeID));
  }
};

// A tag matched by name prefix, once per node it marks.
struct TagWithNodeRow {
  ContentNodeTag Tag;
  int64_t NodeID = 0;
  static constexpr auto Columns() {
    return std::tuple(Col("Tag", &TagWithNodeRow::Tag),
                      Col("NodeID", &TagWithNodeRow::NodeID));
  }
};

struct RectangularBoundingBoxRow {
  int64_t ContentNodeID = 0;
  double X1 = 0;
  double Y1 = 0;
  double X2 = 0;
  double Y2 = 0;
  static constexpr auto Columns() {
    return std::tuple(
        Col("ContentNodeID", &RectangularBoundingBoxRow::ContentNodeID),
        Col("X1", &RectangularBoundingBoxRow::X1),
        Col("Y1", &RectangularBoundingBoxRow::Y1),
        Col("X2", &RectangularBoundingBoxRow::X2),
        Col("Y2", &RectangularBoundingBoxRow::Y2));
  }
};

// ---------------------------------------------------------------------------
// Parameters

// A row of mrvx_content_node_feature_links.
struct ContentNodeFeatureLink {
  int64_t ContentNodeID = 0;
  int64_t FeatureID = 0;
  static constexpr auto Columns() {
    return std::tuple(
        Col("ContentNodeID", &ContentNodeFeatureLink::ContentNodeID),
        Col("FeatureID", &ContentNodeFeatureLink::FeatureID));
  }
};

// A row of mrvx_content_node_tag_links.
struct ContentNodeTagLink {
  int64_t ContentNodeID = 0;
  int64_t TagID = 0;
  static constexpr auto Columns() {
    return std::tuple(Col("ContentNodeID", &ContentNodeTagLink::ContentNodeID),
                      Col("TagID", &ContentNodeTagLink::TagID));
  }
};

// ---------------------------------------------------------------------------
// Statements of the feature family

// ---------------------------------------------------------------------------
// Statements of the tag family

// ---------------------------------------------------------------------------
// Statements of the bounding-box family

// ---------------------------------------------------------------------------

// The feature, tag and bounding-box statements, one operation each, run on
// one connection. Errors pass up unchanged; a one-row read that finds nothing
// fails with ErrNoRows.
class FeatureTagBoxQueries {
 public:
  explicit FeatureTagBoxQueries(Connection* conn) : conn_(conn) {}

  // Features.
  Result<int64_t> CountFeatures();
  Result<ContentNodeFeature> CreateFeature(const ContentNodeFeature& row);
  Result<ContentNodeFeatureType> CreateFeatureType(const std::string& name);
  Status DeleteFeature(int64_t id);
  Result<FeatureRow> GetFeatureByID(int64_t id);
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
  Status UpdateRectangularBoundingBox(const RectangularBoundingBoxRow& row);

 protected:
  Connection* conn_;
};

}  // namespace morvix::db

#endif  // MORVIX_DB_QUERIES_FEATURE_TAG_BOX_H_
