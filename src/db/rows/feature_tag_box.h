// The rows of the annotation tables: feature types, features and their node
// links, tags and their node links, and the rectangular bounding box a node
// may have.
#ifndef MORVIX_DB_ROWS_FEATURE_TAG_BOX_H_
#define MORVIX_DB_ROWS_FEATURE_TAG_BOX_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/row.h"

namespace morvix::db {

struct ContentNodeFeatureType {
  static constexpr std::string_view kTable = "mrvx_content_node_feature_types";
  int64_t ID = 0;
  std::string Name;
  static constexpr auto Columns() {
    return std::tuple(Col("id", &ContentNodeFeatureType::ID),
                      Col("name", &ContentNodeFeatureType::Name));
  }
};

struct ContentNodeFeature {
  static constexpr std::string_view kTable = "mrvx_content_node_features";
  int64_t ID = 0;
  int64_t FeatureTypeID = 0;
  std::optional<std::string> Data;
  static constexpr auto Columns() {
    return std::tuple(
        Col("id", &ContentNodeFeature::ID),
        Col("feature_type_id", &ContentNodeFeature::FeatureTypeID),
        Col("data", &ContentNodeFeature::Data));
  }
};

// A feature with its type's name (the feature key), read from the features
// aliased f joined to their types aliased ft.
struct FeatureRow {
  int64_t ID = 0;
  int64_t FeatureTypeID = 0;
  std::optional<std::string> Data;
  std::string TypeName;
  static constexpr auto Columns() {
    return std::tuple(Col("id", &FeatureRow::ID),
                      Col("feature_type_id", &FeatureRow::FeatureTypeID),
                      Col("data", &FeatureRow::Data),
                      Col("feature_type_name", &FeatureRow::TypeName)
                          .Expr("ft.name"));
  }
};

// One node link (alias l) of a feature.
struct FeatureWithNodeLinkRow {
  FeatureRow Feature;
  int64_t ContentNodeID = 0;
  static constexpr auto Columns() {
    return std::tuple(
        Col(&FeatureWithNodeLinkRow::Feature),
        Col("content_node_id", &FeatureWithNodeLinkRow::ContentNodeID)
            .Of("l"));
  }
};

// A feature type (alias ft) with the number of its features (alias f).
struct FeatureTypeWithCountRow {
  int64_t ID = 0;
  std::string Name;
  int64_t Count = 0;
  static constexpr auto Columns() {
    return std::tuple(
        Col("id", &FeatureTypeWithCountRow::ID),
        Col("name", &FeatureTypeWithCountRow::Name),
        Col("count", &FeatureTypeWithCountRow::Count).Expr("COUNT(f.id)"));
  }
};

// A tag row. `Data` is the tag's JSON as bytes; NULL reads as absent.
struct ContentNodeTag {
  static constexpr std::string_view kTable = "mrvx_content_node_tags";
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
    using R = ContentNodeTag;
    return std::tuple(
        Col("id", &R::ID), Col("name", &R::Name),
        Col("tag_value", &R::TagValue),
        Col("start_pos", &R::StartPos), Col("end_pos", &R::EndPos),
        Col("uuid", &R::Uuid),
        Col("data", &R::Data),
        Col("confidence", &R::Confidence),
        Col("group_uuid", &R::GroupUuid),
        Col("parent_group_uuid", &R::ParentGroupUuid),
        Col("cell_index", &R::CellIndex), Col("idx", &R::Idx),
        Col("note", &R::Note),
        Col("status", &R::Status),
        Col("owner_uri", &R::OwnerUri),
        Col("is_dirty", &R::IsDirty));
  }
};

// One node link (alias l) of a tag (alias t).
struct TagWithNodeLinkRow {
  ContentNodeTag Tag;
  int64_t ContentNodeID = 0;
  static constexpr auto Columns() {
    return std::tuple(
        Col(&TagWithNodeLinkRow::Tag).Of("t"),
        Col("content_node_id", &TagWithNodeLinkRow::ContentNodeID).Of("l"));
  }
};

// A tag (alias t) matched by name prefix, once per node (alias n) it marks.
struct TagWithNodeRow {
  ContentNodeTag Tag;
  int64_t NodeID = 0;
  static constexpr auto Columns() {
    return std::tuple(Col(&TagWithNodeRow::Tag).Of("t"),
                      Col("node_id", &TagWithNodeRow::NodeID).Expr("n.id"));
  }
};

struct RectangularBoundingBoxRow {
  static constexpr std::string_view kTable = "mrvx_rectangular_bounding_boxes";
  int64_t ContentNodeID = 0;
  double X1 = 0;
  double Y1 = 0;
  double X2 = 0;
  double Y2 = 0;
  static constexpr auto Columns() {
    using R = RectangularBoundingBoxRow;
    return std::tuple(Col("content_node_id", &R::ContentNodeID),
                      Col("x1", &R::X1), Col("y1", &R::Y1), Col("x2", &R::X2),
                      Col("y2", &R::Y2));
  }
};

struct ContentNodeFeatureLink {
  static constexpr std::string_view kTable = "mrvx_content_node_feature_links";
  int64_t ContentNodeID = 0;
  int64_t FeatureID = 0;
  static constexpr auto Columns() {
    return std::tuple(
        Col("content_node_id", &ContentNodeFeatureLink::ContentNodeID),
        Col("feature_id", &ContentNodeFeatureLink::FeatureID));
  }
};

struct ContentNodeTagLink {
  static constexpr std::string_view kTable = "mrvx_content_node_tag_links";
  int64_t ContentNodeID = 0;
  int64_t TagID = 0;
  static constexpr auto Columns() {
    return std::tuple(
        Col("content_node_id", &ContentNodeTagLink::ContentNodeID),
        Col("tag_id", &ContentNodeTagLink::TagID));
  }
};

}  // namespace morvix::db

#endif  // MORVIX_DB_ROWS_FEATURE_TAG_BOX_H_
