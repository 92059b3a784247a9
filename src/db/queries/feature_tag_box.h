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
};

struct ContentNodeFeature {
  int64_t ID = 0;
  int64_t FeatureTypeID = 0;
  std::optional<std::string> Data;
};

// A feature with its type's name (the feature key).
struct FeatureRow {
  int64_t ID = 0;
  int64_t FeatureTypeID = 0;
  std::string TypeName;
  std::optional<std::string> Data;
};

// One node link of a feature.
struct FeatureWithNodeLinkRow {
  int64_t ID = 0;
  int64_t FeatureTypeID = 0;
  std::optional<std::string> Data;
  std::string FeatureTypeName;
  int64_t ContentNodeID = 0;
};

struct FeatureTypeWithCountRow {
  int64_t ID = 0;
  std::string Name;
  int64_t Count = 0;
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
};

// One node link of a tag.
struct TagWithNodeLinkRow {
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
  int64_t ContentNodeID = 0;
};

// A tag matched by name prefix, once per node it marks.
struct TagWithNodeRow {
  int64_t ID = 0;
  std::string Name;
  std::optional<std::string> UUID;
  std::optional<std::string> TagValue;
  std::optional<Bytes> Data;
  std::optional<double> Confidence;
  std::optional<std::string> GroupUUID;
  std::optional<std::string> ParentGroupUUID;
  std::optional<int64_t> StartPos;
  std::optional<int64_t> EndPos;
  std::optional<int64_t> CellIndex;
  std::optional<int64_t> Idx;
  std::optional<std::string> Note;
  std::optional<std::string> Status;
  std::optional<std::string> OwnerUri;
  std::optional<int64_t> IsDirty;
  int64_t NodeID = 0;
};

struct RectangularBoundingBoxRow {
  int64_t ContentNodeID = 0;
  double X1 = 0;
  double Y1 = 0;
  double X2 = 0;
  double Y2 = 0;
};

Status Scan(RowReader& r, ContentNodeFeatureType& row);
Status Scan(RowReader& r, ContentNodeFeature& row);
Status Scan(RowReader& r, FeatureRow& row);
Status Scan(RowReader& r, FeatureWithNodeLinkRow& row);
Status Scan(RowReader& r, FeatureTypeWithCountRow& row);
Status Scan(RowReader& r, ContentNodeTag& row);
Status Scan(RowReader& r, TagWithNodeLinkRow& row);
Status Scan(RowReader& r, TagWithNodeRow& row);
Status Scan(RowReader& r, RectangularBoundingBoxRow& row);

// ---------------------------------------------------------------------------
// Parameters

struct CreateFeatureParams {
  int64_t FeatureTypeID = 0;
  std::optional<std::string> Data;
};

struct UpdateFeatureParams {
  int64_t ID = 0;
  int64_t FeatureTypeID = 0;
  std::optional<std::string> Data;
};

struct AddFeatureToNodeParams {
  int64_t ContentNodeID = 0;
  int64_t FeatureID = 0;
};

struct RemoveFeatureFromNodeParams {
  int64_t ContentNodeID = 0;
  int64_t FeatureID = 0;
};

struct CreateTagParams {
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
};

struct UpdateTagParams {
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
};

struct AddTagToNodeParams {
  int64_t ContentNodeID = 0;
  int64_t TagID = 0;
};

struct RemoveTagFromNodeParams {
  int64_t ContentNodeID = 0;
  int64_t TagID = 0;
};

struct CreateRectangularBoundingBoxParams {
  int64_t ContentNodeID = 0;
  double X1 = 0;
  double Y1 = 0;
  double X2 = 0;
  double Y2 = 0;
};

struct UpdateRectangularBoundingBoxParams {
  int64_t ContentNodeID = 0;
  double X1 = 0;
  double Y1 = 0;
  double X2 = 0;
  double Y2 = 0;
};

// ---------------------------------------------------------------------------
// Statements of the feature family

inline constexpr Statement kCountFeatures{
    "-- name: CountFeatures :one\n"
    "SELECT COUNT(*) as count FROM mrvx_content_node_features\n"};

inline constexpr Statement kCreateFeature{
    "-- name: CreateFeature :one\n"
    "INSERT INTO mrvx_content_node_features (feature_type_id, data)\n"
    "VALUES (?, ?)\n"
    "RETURNING id, feature_type_id, data\n"};

inline constexpr Statement kCreateFeatureType{
    "-- name: CreateFeatureType :one\n"
    "INSERT INTO mrvx_content_node_feature_types (name)\n"
    "VALUES (?)\n"
    "RETURNING id, name\n"};

inline constexpr Statement kDeleteFeature{
    "-- name: DeleteFeature :exec\n"
    "DELETE FROM mrvx_content_node_features\n"
    "WHERE id = ?\n"};

inline constexpr Statement kGetFeatureByID{
    "-- name: GetFeatureByID :one\n"
    "SELECT f.id, f.feature_type_id, f.data, ft.name as feature_type_name\n"
    "FROM mrvx_content_node_features f\n"
    "JOIN mrvx_content_node_feature_types ft ON f.feature_type_id = ft.id\n"
    "WHERE f.id = ?\n"};

inline constexpr Statement kGetFeatureTypeByName{
    "-- name: GetFeatureTypeByName :one\n"
    "SELECT id, name FROM mrvx_content_node_feature_types\n"
    "WHERE name = ?\n"};

inline constexpr Statement kListAllFeatures{
    "-- name: ListAllFeatures :many\n"
    "SELECT f.id, f.feature_type_id, f.data, ft.name as feature_type_name\n"
    "FROM mrvx_content_node_features f\n"
    "JOIN mrvx_content_node_feature_types ft ON f.feature_type_id = ft.id\n"
    "ORDER BY f.id\n"};

inline constexpr Statement kListAllFeaturesWithNodeLinks{
    "-- name: ListAllFeaturesWithNodeLinks :many\n"
    "SELECT f.id, f.feature_type_id, f.data, ft.name as feature_type_name, "
    "l.content_node_id\n"
    "FROM mrvx_content_node_features f\n"
    "JOIN mrvx_content_node_feature_types ft ON f.feature_type_id = ft.id\n"
    "JOIN mrvx_content_node_feature_links l ON f.id = l.feature_id\n"
    "ORDER BY l.content_node_id, f.id\n"};

inline constexpr Statement kListFeatureTypesWithCounts{
    "-- name: ListFeatureTypesWithCounts :many\n"
    "SELECT ft.id, ft.name, COUNT(f.id) as count\n"
    "FROM mrvx_content_node_feature_types ft\n"
    "LEFT JOIN mrvx_content_node_features f ON f.feature_type_id = ft.id\n"
    "GROUP BY ft.id, ft.name\n"
    "ORDER BY ft.id\n"};

inline constexpr Statement kListFeaturesByContentNodeID{
    "-- name: ListFeaturesByContentNodeID :many\n"
    "SELECT f.id, f.feature_type_id, f.data, ft.name as feature_type_name\n"
    "FROM mrvx_content_node_features f\n"
    "JOIN mrvx_content_node_feature_types ft ON f.feature_type_id = ft.id\n"
    "JOIN mrvx_content_node_feature_links l ON f.id = l.feature_id\n"
    "WHERE l.content_node_id = ?\n"
    "ORDER BY f.id\n"};

inline constexpr Statement kRemoveAllFeaturesFromNode{
    "-- name: RemoveAllFeaturesFromNode :exec\n"
    "DELETE FROM mrvx_content_node_feature_links\n"
    "WHERE content_node_id = ?\n"};

inline constexpr Statement kUpdateFeature{
    "-- name: UpdateFeature :exec\n"
    "UPDATE mrvx_content_node_features\n"
    "SET feature_type_id = ?, data = ?\n"
    "WHERE id = ?\n"};

inline constexpr Statement kAddFeatureToNode{
    "-- name: AddFeatureToNode :exec\n"
    "INSERT INTO mrvx_content_node_feature_links (content_node_id, "
    "feature_id)\n"
    "VALUES (?, ?)\n"};

inline constexpr Statement kRemoveFeatureFromNode{
    "-- name: RemoveFeatureFromNode :exec\n"
    "DELETE FROM mrvx_content_node_feature_links\n"
    "WHERE content_node_id = ? AND feature_id = ?\n"};

// ---------------------------------------------------------------------------
// Statements of the tag family

inline constexpr Statement kCountTags{
    "-- name: CountTags :one\n"
    "SELECT COUNT(*) as count FROM mrvx_content_node_tags\n"};

inline constexpr Statement kCreateTag{
    "-- name: CreateTag :one\n"
    "INSERT INTO mrvx_content_node_tags (\n"
    "    name, tag_value, start_pos, end_pos, uuid, data, confidence, "
    "group_uuid, parent_group_uuid, cell_index, idx, note, status, owner_uri, "
    "is_dirty\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "RETURNING id, name, tag_value, start_pos, end_pos, uuid, data, "
    "confidence, group_uuid, parent_group_uuid, cell_index, idx, note, status, "
    "owner_uri, is_dirty\n"};

inline constexpr Statement kDeleteTag{
    "-- name: DeleteTag :exec\n"
    "DELETE FROM mrvx_content_node_tags\n"
    "WHERE id = ?\n"};

inline constexpr Statement kGetTagByID{
    "-- name: GetTagByID :one\n"
    "SELECT id, name, tag_value, start_pos, end_pos, uuid, data, confidence, "
    "group_uuid, parent_group_uuid, cell_index, idx, note, status, owner_uri, "
    "is_dirty\n"
    "FROM mrvx_content_node_tags\n"
    "WHERE id = ?\n"};

inline constexpr Statement kGetTagByName{
    "-- name: GetTagByName :one\n"
    "SELECT id, name, tag_value, start_pos, end_pos, uuid, data, confidence, "
    "group_uuid, parent_group_uuid, cell_index, idx, note, status, owner_uri, "
    "is_dirty\n"
    "FROM mrvx_content_node_tags\n"
    "WHERE name = ?\n"
    "LIMIT 1\n"};

inline constexpr Statement kListAllTags{
    "-- name: ListAllTags :many\n"
    "SELECT id, name, tag_value, start_pos, end_pos, uuid, data, confidence, "
    "group_uuid, parent_group_uuid, cell_index, idx, note, status, owner_uri, "
    "is_dirty\n"
    "FROM mrvx_content_node_tags\n"
    "ORDER BY id\n"};

inline constexpr Statement kListAllTagsWithNodeLinks{
    "-- name: ListAllTagsWithNodeLinks :many\n"
    "SELECT t.id, t.name, t.tag_value, t.start_pos, t.end_pos, t.uuid, "
    "t.data, t.confidence, t.group_uuid, t.parent_group_uuid, t.cell_index, "
    "t.idx, t.note, t.status, t.owner_uri, t.is_dirty, l.content_node_id\n"
    "FROM mrvx_content_node_tags t\n"
    "JOIN mrvx_content_node_tag_links l ON t.id = l.tag_id\n"
    "ORDER BY l.content_node_id, t.id\n"};

inline constexpr Statement kListNodeIDsByTagID{
    "-- name: ListNodeIDsByTagID :many\n"
    "SELECT content_node_id\n"
    "FROM mrvx_content_node_tag_links\n"
    "WHERE tag_id = ?\n"
    "ORDER BY content_node_id\n"};

inline constexpr Statement kListTagsByContentNodeID{
    "-- name: ListTagsByContentNodeID :many\n"
    "SELECT t.id, t.name, t.tag_value, t.start_pos, t.end_pos, t.uuid, "
    "t.data, t.confidence, t.group_uuid, t.parent_group_uuid, t.cell_index, "
    "t.idx, t.note, t.status, t.owner_uri, t.is_dirty\n"
    "FROM mrvx_content_node_tags t\n"
    "JOIN mrvx_content_node_tag_links l ON t.id = l.tag_id\n"
    "WHERE l.content_node_id = ?\n"
    "ORDER BY t.id\n"};

inline constexpr Statement kListTagsByName{
    "-- name: ListTagsByName :many\n"
    "SELECT id, name, tag_value, start_pos, end_pos, uuid, data, confidence, "
    "group_uuid, parent_group_uuid, cell_index, idx, note, status, owner_uri, "
    "is_dirty\n"
    "FROM mrvx_content_node_tags\n"
    "WHERE name = ?\n"
    "ORDER BY id\n"};

inline constexpr Statement kListTagsWithNodesByPrefix{
    "-- name: ListTagsWithNodesByPrefix :many\n"
    "SELECT t.id, t.name, t.uuid, t.tag_value, t.data, t.confidence,\n"
    "       t.group_uuid, t.parent_group_uuid, t.start_pos, t.end_pos,\n"
    "       t.cell_index, t.idx, t.note, t.status, t.owner_uri, t.is_dirty,\n"
    "       n.id as node_id\n"
    "FROM mrvx_content_node_tags t\n"
    "JOIN mrvx_content_node_tag_links l ON t.id = l.tag_id\n"
    "JOIN mrvx_content_nodes n ON l.content_node_id = n.id\n"
    "WHERE t.name LIKE ?\n"
    "ORDER BY t.uuid, n.id\n"};

inline constexpr Statement kRemoveAllTagsFromNode{
    "-- name: RemoveAllTagsFromNode :exec\n"
    "DELETE FROM mrvx_content_node_tag_links\n"
    "WHERE content_node_id = ?\n"};

inline constexpr Statement kUpdateTag{
    "-- name: UpdateTag :exec\n"
    "UPDATE mrvx_content_node_tags\n"
    "SET name = ?, tag_value = ?, start_pos = ?, end_pos = ?, uuid = ?, "
    "data = ?,\n"
    "    confidence = ?, group_uuid = ?, parent_group_uuid = ?, "
    "cell_index = ?,\n"
    "    idx = ?, note = ?, status = ?, owner_uri = ?, is_dirty = ?\n"
    "WHERE id = ?\n"};

inline constexpr Statement kAddTagToNode{
    "-- name: AddTagToNode :exec\n"
    "INSERT INTO mrvx_content_node_tag_links (content_node_id, tag_id)\n"
    "VALUES (?, ?)\n"};

inline constexpr Statement kRemoveTagFromNode{
    "-- name: RemoveTagFromNode :exec\n"
    "DELETE FROM mrvx_content_node_tag_links\n"
    "WHERE content_node_id = ? AND tag_id = ?\n"};

// ---------------------------------------------------------------------------
// Statements of the bounding-box family

inline constexpr Statement kCreateRectangularBoundingBox{
    "-- name: CreateRectangularBoundingBox :one\n"
    "INSERT INTO mrvx_rectangular_bounding_boxes (content_node_id, x1, y1, x2, "
    "y2)\n"
    "VALUES (?, ?, ?, ?, ?)\n"
    "RETURNING content_node_id, x1, y1, x2, y2\n"};

inline constexpr Statement kDeleteRectangularBoundingBox{
    "-- name: DeleteRectangularBoundingBox :exec\n"
    "DELETE FROM mrvx_rectangular_bounding_boxes\n"
    "WHERE content_node_id = ?\n"};

inline constexpr Statement kGetRectangularBoundingBoxByContentNodeID{
    "-- name: GetRectangularBoundingBoxByContentNodeID :one\n"
    "SELECT content_node_id, x1, y1, x2, y2\n"
    "FROM mrvx_rectangular_bounding_boxes\n"
    "WHERE content_node_id = ?\n"};

inline constexpr Statement kListRectangularBoundingBoxes{
    "-- name: ListRectangularBoundingBoxes :many\n"
    "SELECT content_node_id, x1, y1, x2, y2\n"
    "FROM mrvx_rectangular_bounding_boxes\n"
    "ORDER BY content_node_id\n"};

inline constexpr Statement kUpdateRectangularBoundingBox{
    "-- name: UpdateRectangularBoundingBox :exec\n"
    "UPDATE mrvx_rectangular_bounding_boxes\n"
    "SET x1 = ?, y1 = ?, x2 = ?, y2 = ?\n"
    "WHERE content_node_id = ?\n"};

// ---------------------------------------------------------------------------

// The feature, tag and bounding-box statements, one operation each, run on
// one connection. Errors pass up unchanged; a one-row read that finds nothing
// fails with ErrNoRows.
class FeatureTagBoxQueries {
 public:
  explicit FeatureTagBoxQueries(Connection* conn) : conn_(conn) {}

  // Features.
  Result<int64_t> CountFeatures();
  Result<ContentNodeFeature> CreateFeature(const CreateFeatureParams& p);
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
  Status UpdateFeature(const UpdateFeatureParams& p);
  Status AddFeatureToNode(const AddFeatureToNodeParams& p);
  Status RemoveFeatureFromNode(const RemoveFeatureFromNodeParams& p);

  // Tags.
  Result<int64_t> CountTags();
  Result<ContentNodeTag> CreateTag(const CreateTagParams& p);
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
  Status UpdateTag(const UpdateTagParams& p);
  Status AddTagToNode(const AddTagToNodeParams& p);
  Status RemoveTagFromNode(const RemoveTagFromNodeParams& p);

  // Bounding boxes.
  Result<RectangularBoundingBoxRow> CreateRectangularBoundingBox(
      const CreateRectangularBoundingBoxParams& p);
  Status DeleteRectangularBoundingBox(int64_t content_node_id);
  Result<RectangularBoundingBoxRow> GetRectangularBoundingBoxByContentNodeID(
      int64_t content_node_id);
  Result<std::vector<RectangularBoundingBoxRow>> ListRectangularBoundingBoxes();
  Status UpdateRectangularBoundingBox(
      const UpdateRectangularBoundingBoxParams& p);

 protected:
  Connection* conn_;
};

}  // namespace morvix::db

#endif  // MORVIX_DB_QUERIES_FEATURE_TAG_BOX_H_
