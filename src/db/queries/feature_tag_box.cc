#include "db/queries/feature_tag_box.h"

#include <utility>

namespace morvix::db {
namespace {

constexpr Statement kCountFeatures{R"sql(-- name: CountFeatures :one
SELECT COUNT(*) as count FROM mrvx_content_node_features)sql"};

constexpr Statement kCreateFeature{R"sql(-- name: CreateFeature :one
INSERT INTO mrvx_content_node_features (feature_type_id, data)
VALUES (?, ?)
RETURNING id, feature_type_id, data)sql"};

constexpr Statement kCreateFeatureType{R"sql(-- name: CreateFeatureType :one
INSERT INTO mrvx_content_node_feature_types (name)
VALUES (?)
RETURNING id, name)sql"};

constexpr Statement kDeleteFeature{R"sql(-- name: DeleteFeature :exec
DELETE FROM mrvx_content_node_features
WHERE id = ?)sql"};

constexpr Statement kGetFeatureByID{R"sql(-- name: GetFeatureByID :one
SELECT f.id, f.feature_type_id, f.data, ft.name as feature_type_name
FROM mrvx_content_node_features f
JOIN mrvx_content_node_feature_types ft ON f.feature_type_id = ft.id
WHERE f.id = ?)sql"};

constexpr Statement kGetFeatureTypeByName{
    R"sql(-- name: GetFeatureTypeByName :one
SELECT id, name FROM mrvx_content_node_feature_types
WHERE name = ?)sql"};

constexpr Statement kListAllFeatures{R"sql(-- name: ListAllFeatures :many
SELECT f.id, f.feature_type_id, f.data, ft.name as feature_type_name
FROM mrvx_content_node_features f
JOIN mrvx_content_node_feature_types ft ON f.feature_type_id = ft.id
ORDER BY f.id)sql"};

constexpr Statement kListAllFeaturesWithNodeLinks{
    R"sql(-- name: ListAllFeaturesWithNodeLinks :many
SELECT f.id, f.feature_type_id, f.data, ft.name as feature_type_name, l.content_node_id
FROM mrvx_content_node_features f
JOIN mrvx_content_node_feature_types ft ON f.feature_type_id = ft.id
JOIN mrvx_content_node_feature_links l ON f.id = l.feature_id
ORDER BY l.content_node_id, f.id)sql"};

constexpr Statement kListFeatureTypesWithCounts{
    R"sql(-- name: ListFeatureTypesWithCounts :many
SELECT ft.id, ft.name, COUNT(f.id) as count
FROM mrvx_content_node_feature_types ft
LEFT JOIN mrvx_content_node_features f ON f.feature_type_id = ft.id
GROUP BY ft.id, ft.name
ORDER BY ft.id)sql"};

constexpr Statement kListFeaturesByContentNodeID{
    R"sql(-- name: ListFeaturesByContentNodeID :many
SELECT f.id, f.feature_type_id, f.data, ft.name as feature_type_name
FROM mrvx_content_node_features f
JOIN mrvx_content_node_feature_types ft ON f.feature_type_id = ft.id
JOIN mrvx_content_node_feature_links l ON f.id = l.feature_id
WHERE l.content_node_id = ?
ORDER BY f.id)sql"};

constexpr Statement kRemoveAllFeaturesFromNode{
    R"sql(-- name: RemoveAllFeaturesFromNode :exec
DELETE FROM mrvx_content_node_feature_links
WHERE content_node_id = ?)sql"};

constexpr Statement kUpdateFeature{R"sql(-- name: UpdateFeature :exec
UPDATE mrvx_content_node_features
SET feature_type_id = ?, data = ?
WHERE id = ?)sql"};

constexpr Statement kAddFeatureToNode{R"sql(-- name: AddFeatureToNode :exec
INSERT INTO mrvx_content_node_feature_links (content_node_id, feature_id)
VALUES (?, ?))sql"};

constexpr Statement kRemoveFeatureFromNode{
    R"sql(-- name: RemoveFeatureFromNode :exec
DELETE FROM mrvx_content_node_feature_links
WHERE content_node_id = ? AND feature_id = ?)sql"};

constexpr Statement kCountTags{R"sql(-- name: CountTags :one
SELECT COUNT(*) as count FROM mrvx_content_node_tags)sql"};

constexpr Statement kCreateTag{R"sql(-- name: CreateTag :one
INSERT INTO mrvx_content_node_tags (
    name, tag_value, start_pos, end_pos, uuid, data, confidence, group_uuid, parent_group_uuid, cell_index, idx, note, status, owner_uri, is_dirty
) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
RETURNING id, name, tag_value, start_pos, end_pos, uuid, data, confidence, group_uuid, parent_group_uuid, cell_index, idx, note, status, owner_uri, is_dirty)sql"};

constexpr Statement kDeleteTag{R"sql(-- name: DeleteTag :exec
DELETE FROM mrvx_content_node_tags
WHERE id = ?)sql"};

constexpr Statement kGetTagByID{R"sql(-- name: GetTagByID :one
SELECT id, name, tag_value, start_pos, end_pos, uuid, data, confidence, group_uuid, parent_group_uuid, cell_index, idx, note, status, owner_uri, is_dirty
FROM mrvx_content_node_tags
WHERE id = ?)sql"};

constexpr Statement kGetTagByName{R"sql(-- name: GetTagByName :one
SELECT id, name, tag_value, start_pos, end_pos, uuid, data, confidence, group_uuid, parent_group_uuid, cell_index, idx, note, status, owner_uri, is_dirty
FROM mrvx_content_node_tags
WHERE name = ?
LIMIT 1)sql"};

constexpr Statement kListAllTags{R"sql(-- name: ListAllTags :many
SELECT id, name, tag_value, start_pos, end_pos, uuid, data, confidence, group_uuid, parent_group_uuid, cell_index, idx, note, status, owner_uri, is_dirty
FROM mrvx_content_node_tags
ORDER BY id)sql"};

constexpr Statement kListAllTagsWithNodeLinks{
    R"sql(-- name: ListAllTagsWithNodeLinks :many
SELECT t.id, t.name, t.tag_value, t.start_pos, t.end_pos, t.uuid, t.data, t.confidence, t.group_uuid, t.parent_group_uuid, t.cell_index, t.idx, t.note, t.status, t.owner_uri, t.is_dirty, l.content_node_id
FROM mrvx_content_node_tags t
JOIN mrvx_content_node_tag_links l ON t.id = l.tag_id
ORDER BY l.content_node_id, t.id)sql"};

constexpr Statement kListNodeIDsByTagID{R"sql(-- name: ListNodeIDsByTagID :many
SELECT content_node_id
FROM mrvx_content_node_tag_links
WHERE tag_id = ?
ORDER BY content_node_id)sql"};

constexpr Statement kListTagsByContentNodeID{
    R"sql(-- name: ListTagsByContentNodeID :many
SELECT t.id, t.name, t.tag_value, t.start_pos, t.end_pos, t.uuid, t.data, t.confidence, t.group_uuid, t.parent_group_uuid, t.cell_index, t.idx, t.note, t.status, t.owner_uri, t.is_dirty
FROM mrvx_content_node_tags t
JOIN mrvx_content_node_tag_links l ON t.id = l.tag_id
WHERE l.content_node_id = ?
ORDER BY t.id)sql"};

constexpr Statement kListTagsByName{R"sql(-- name: ListTagsByName :many
SELECT id, name, tag_value, start_pos, end_pos, uuid, data, confidence, group_uuid, parent_group_uuid, cell_index, idx, note, status, owner_uri, is_dirty
FROM mrvx_content_node_tags
WHERE name = ?
ORDER BY id)sql"};

constexpr Statement kListTagsWithNodesByPrefix{
    R"sql(-- name: ListTagsWithNodesByPrefix :many
SELECT t.id, t.name, t.tag_value, t.start_pos, t.end_pos, t.uuid, t.data, t.confidence, t.group_uuid, t.parent_group_uuid, t.cell_index, t.idx, t.note, t.status, t.owner_uri, t.is_dirty,
       n.id as node_id
FROM mrvx_content_node_tags t
JOIN mrvx_content_node_tag_links l ON t.id = l.tag_id
JOIN mrvx_content_nodes n ON l.content_node_id = n.id
WHERE t.name LIKE ?
ORDER BY t.uuid, n.id)sql"};

constexpr Statement kRemoveAllTagsFromNode{
    R"sql(-- name: RemoveAllTagsFromNode :exec
DELETE FROM mrvx_content_node_tag_links
WHERE content_node_id = ?)sql"};

constexpr Statement kUpdateTag{R"sql(-- name: UpdateTag :exec
UPDATE mrvx_content_node_tags
SET name = ?, tag_value = ?, start_pos = ?, end_pos = ?, uuid = ?, data = ?,
    confidence = ?, group_uuid = ?, parent_group_uuid = ?, cell_index = ?,
    idx = ?, note = ?, status = ?, owner_uri = ?, is_dirty = ?
WHERE id = ?)sql"};

constexpr Statement kAddTagToNode{R"sql(-- name: AddTagToNode :exec
INSERT INTO mrvx_content_node_tag_links (content_node_id, tag_id)
VALUES (?, ?))sql"};

constexpr Statement kRemoveTagFromNode{R"sql(-- name: RemoveTagFromNode :exec
DELETE FROM mrvx_content_node_tag_links
WHERE content_node_id = ? AND tag_id = ?)sql"};

constexpr Statement kCreateRectangularBoundingBox{
    R"sql(-- name: CreateRectangularBoundingBox :one
INSERT INTO mrvx_rectangular_bounding_boxes (content_node_id, x1, y1, x2, y2)
VALUES (?, ?, ?, ?, ?)
RETURNING content_node_id, x1, y1, x2, y2)sql"};

constexpr Statement kDeleteRectangularBoundingBox{
    R"sql(-- name: DeleteRectangularBoundingBox :exec
DELETE FROM mrvx_rectangular_bounding_boxes
WHERE content_node_id = ?)sql"};

constexpr Statement kGetRectangularBoundingBoxByContentNodeID{
    R"sql(-- name: GetRectangularBoundingBoxByContentNodeID :one
SELECT content_node_id, x1, y1, x2, y2
FROM mrvx_rectangular_bounding_boxes
WHERE content_node_id = ?)sql"};

constexpr Statement kListRectangularBoundingBoxes{
    R"sql(-- name: ListRectangularBoundingBoxes :many
SELECT content_node_id, x1, y1, x2, y2
FROM mrvx_rectangular_bounding_boxes
ORDER BY content_node_id)sql"};

constexpr Statement kUpdateRectangularBoundingBox{
    R"sql(-- name: UpdateRectangularBoundingBox :exec
UPDATE mrvx_rectangular_bounding_boxes
SET x1 = ?, y1 = ?, x2 = ?, y2 = ?
WHERE content_node_id = ?)sql"};

}  // namespace
// ---------------------------------------------------------------------------
// Features

Result<int64_t> FeatureTagBoxQueries::CountFeatures() {
  return conn_->QueryOne<int64_t>(kCountFeatures);
}

Result<ContentNodeFeature> FeatureTagBoxQueries::CreateFeature(
    const ContentNodeFeature& row) {
  return conn_->QueryOne<ContentNodeFeature>(kCreateFeature, WithoutKey(row));
}

Result<ContentNodeFeatureType> FeatureTagBoxQueries::CreateFeatureType(
    const std::string& name) {
  return conn_->QueryOne<ContentNodeFeatureType>(kCreateFeatureType, name);
}

Status FeatureTagBoxQueries::DeleteFeature(int64_t id) {
  return Discard(conn_->Exec(kDeleteFeature, id));
}

Result<FeatureRow> FeatureTagBoxQueries::GetFeatureByID(int64_t id) {
  return conn_->QueryOne<FeatureRow>(kGetFeatureByID, id);
}

Result<ContentNodeFeatureType> FeatureTagBoxQueries::GetFeatureTypeByName(
    const std::string& name) {
  return conn_->QueryOne<ContentNodeFeatureType>(kGetFeatureTypeByName, name);
}

Result<std::vector<FeatureRow>> FeatureTagBoxQueries::ListAllFeatures() {
  return conn_->QueryMany<FeatureRow>(kListAllFeatures);
}

Result<std::vector<FeatureWithNodeLinkRow>>
FeatureTagBoxQueries::ListAllFeaturesWithNodeLinks() {
  return conn_->QueryMany<FeatureWithNodeLinkRow>(
      kListAllFeaturesWithNodeLinks);
}

Result<std::vector<FeatureTypeWithCountRow>>
FeatureTagBoxQueries::ListFeatureTypesWithCounts() {
  return conn_->QueryMany<FeatureTypeWithCountRow>(kListFeatureTypesWithCounts);
}

Result<std::vector<FeatureRow>>
FeatureTagBoxQueries::ListFeaturesByContentNodeID(int64_t content_node_id) {
  return conn_->QueryMany<FeatureRow>(kListFeaturesByContentNodeID,
                                      content_node_id);
}

Status FeatureTagBoxQueries::RemoveAllFeaturesFromNode(
    int64_t content_node_id) {
  return Discard(conn_->Exec(kRemoveAllFeaturesFromNode, content_node_id));
}

Status FeatureTagBoxQueries::UpdateFeature(const ContentNodeFeature& row) {
  return Discard(conn_->Exec(kUpdateFeature, KeyLast(row)));
}

Status FeatureTagBoxQueries::AddFeatureToNode(
    const ContentNodeFeatureLink& link) {
  return Discard(conn_->Exec(kAddFeatureToNode, link));
}

Status FeatureTagBoxQueries::RemoveFeatureFromNode(
    const ContentNodeFeatureLink& link) {
  return Discard(conn_->Exec(kRemoveFeatureFromNode, link));
}

// ---------------------------------------------------------------------------
// Tags

Result<int64_t> FeatureTagBoxQueries::CountTags() {
  return conn_->QueryOne<int64_t>(kCountTags);
}

Result<ContentNodeTag> FeatureTagBoxQueries::CreateTag(
    const ContentNodeTag& row) {
  return conn_->QueryOne<ContentNodeTag>(kCreateTag, WithoutKey(row));
}

Status FeatureTagBoxQueries::DeleteTag(int64_t id) {
  return Discard(conn_->Exec(kDeleteTag, id));
}

Result<ContentNodeTag> FeatureTagBoxQueries::GetTagByID(int64_t id) {
  return conn_->QueryOne<ContentNodeTag>(kGetTagByID, id);
}

Result<ContentNodeTag> FeatureTagBoxQueries::GetTagByName(
    const std::string& name) {
  return conn_->QueryOne<ContentNodeTag>(kGetTagByName, name);
}

Result<std::vector<ContentNodeTag>> FeatureTagBoxQueries::ListAllTags() {
  return conn_->QueryMany<ContentNodeTag>(kListAllTags);
}

Result<std::vector<TagWithNodeLinkRow>>
FeatureTagBoxQueries::ListAllTagsWithNodeLinks() {
  return conn_->QueryMany<TagWithNodeLinkRow>(kListAllTagsWithNodeLinks);
}

Result<std::vector<int64_t>> FeatureTagBoxQueries::ListNodeIDsByTagID(
    int64_t tag_id) {
  return conn_->QueryMany<int64_t>(kListNodeIDsByTagID, tag_id);
}

Result<std::vector<ContentNodeTag>>
FeatureTagBoxQueries::ListTagsByContentNodeID(int64_t content_node_id) {
  return conn_->QueryMany<ContentNodeTag>(kListTagsByContentNodeID,
                                          content_node_id);
}

Result<std::vector<ContentNodeTag>> FeatureTagBoxQueries::ListTagsByName(
    const std::string& name) {
  return conn_->QueryMany<ContentNodeTag>(kListTagsByName, name);
}

Result<std::vector<TagWithNodeRow>>
FeatureTagBoxQueries::ListTagsWithNodesByPrefix(const std::string& pattern) {
  return conn_->QueryMany<TagWithNodeRow>(kListTagsWithNodesByPrefix, pattern);
}

Status FeatureTagBoxQueries::RemoveAllTagsFromNode(int64_t content_node_id) {
  return Discard(conn_->Exec(kRemoveAllTagsFromNode, content_node_id));
}

Status FeatureTagBoxQueries::UpdateTag(const ContentNodeTag& row) {
  return Discard(conn_->Exec(kUpdateTag, KeyLast(row)));
}

Status FeatureTagBoxQueries::AddTagToNode(const ContentNodeTagLink& link) {
  return Discard(conn_->Exec(kAddTagToNode, link));
}

Status FeatureTagBoxQueries::RemoveTagFromNode(const ContentNodeTagLink& link) {
  return Discard(conn_->Exec(kRemoveTagFromNode, link));
}

// ---------------------------------------------------------------------------
// Bounding boxes

Result<RectangularBoundingBoxRow>
FeatureTagBoxQueries::CreateRectangularBoundingBox(
    const RectangularBoundingBoxRow& row) {
  return conn_->QueryOne<RectangularBoundingBoxRow>(
      kCreateRectangularBoundingBox, row);
}

Status FeatureTagBoxQueries::DeleteRectangularBoundingBox(
    int64_t content_node_id) {
  return Discard(conn_->Exec(kDeleteRectangularBoundingBox, content_node_id));
}

Result<RectangularBoundingBoxRow>
FeatureTagBoxQueries::GetRectangularBoundingBoxByContentNodeID(
    int64_t content_node_id) {
  return conn_->QueryOne<RectangularBoundingBoxRow>(
      kGetRectangularBoundingBoxByContentNodeID, content_node_id);
}

Result<std::vector<RectangularBoundingBoxRow>>
FeatureTagBoxQueries::ListRectangularBoundingBoxes() {
  return conn_->QueryMany<RectangularBoundingBoxRow>(
      kListRectangularBoundingBoxes);
}

Status FeatureTagBoxQueries::UpdateRectangularBoundingBox(
    const RectangularBoundingBoxRow& row) {
  return Discard(conn_->Exec(kUpdateRectangularBoundingBox, KeyLast(row)));
}

}  // namespace morvix::db
