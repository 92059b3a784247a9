#include "db/queries/feature_tag_box.h"

#include <utility>

namespace morvix::db {
Status Scan(RowReader& r, ContentNodeFeatureType& row) {
  return r(row.ID, row.Name);
}

Status Scan(RowReader& r, ContentNodeFeature& row) {
  return r(row.ID, row.FeatureTypeID, row.Data);
}

Status Scan(RowReader& r, FeatureRow& row) {
  return r(row.ID, row.FeatureTypeID, row.Data, row.TypeName);
}

Status Scan(RowReader& r, FeatureWithNodeLinkRow& row) {
  return r(row.ID, row.FeatureTypeID, row.Data, row.FeatureTypeName,
           row.ContentNodeID);
}

Status Scan(RowReader& r, FeatureTypeWithCountRow& row) {
  return r(row.ID, row.Name, row.Count);
}

Status Scan(RowReader& r, ContentNodeTag& row) {
  return r(row.ID, row.Name, row.TagValue, row.StartPos, row.EndPos, row.Uuid,
           row.Data, row.Confidence, row.GroupUuid, row.ParentGroupUuid,
           row.CellIndex, row.Idx, row.Note, row.Status, row.OwnerUri,
           row.IsDirty);
}

Status Scan(RowReader& r, TagWithNodeLinkRow& row) {
  return r(row.ID, row.Name, row.TagValue, row.StartPos, row.EndPos, row.Uuid,
           row.Data, row.Confidence, row.GroupUuid, row.ParentGroupUuid,
           row.CellIndex, row.Idx, row.Note, row.Status, row.OwnerUri,
           row.IsDirty, row.ContentNodeID);
}

Status Scan(RowReader& r, TagWithNodeRow& row) {
  return r(row.ID, row.Name, row.UUID, row.TagValue, row.Data, row.Confidence,
           row.GroupUUID, row.ParentGroupUUID, row.StartPos, row.EndPos,
           row.CellIndex, row.Idx, row.Note, row.Status, row.OwnerUri,
           row.IsDirty, row.NodeID);
}

Status Scan(RowReader& r, RectangularBoundingBoxRow& row) {
  return r(row.ContentNodeID, row.X1, row.Y1, row.X2, row.Y2);
}

// ---------------------------------------------------------------------------
// Features

Result<int64_t> FeatureTagBoxQueries::CountFeatures() {
  return conn_->QueryOne<int64_t>(kCountFeatures);
}

Result<ContentNodeFeature> FeatureTagBoxQueries::CreateFeature(
    const CreateFeatureParams& p) {
  return conn_->QueryOne<ContentNodeFeature>(kCreateFeature, p.FeatureTypeID,
                                             p.Data);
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

Status FeatureTagBoxQueries::UpdateFeature(const UpdateFeatureParams& p) {
  return Discard(conn_->Exec(kUpdateFeature, p.FeatureTypeID, p.Data, p.ID));
}

Status FeatureTagBoxQueries::AddFeatureToNode(const AddFeatureToNodeParams& p) {
  return Discard(conn_->Exec(kAddFeatureToNode, p.ContentNodeID, p.FeatureID));
}

Status FeatureTagBoxQueries::RemoveFeatureFromNode(
    const RemoveFeatureFromNodeParams& p) {
  return Discard(
      conn_->Exec(kRemoveFeatureFromNode, p.ContentNodeID, p.FeatureID));
}

// ---------------------------------------------------------------------------
// Tags

Result<int64_t> FeatureTagBoxQueries::CountTags() {
  return conn_->QueryOne<int64_t>(kCountTags);
}

Result<ContentNodeTag> FeatureTagBoxQueries::CreateTag(
    const CreateTagParams& p) {
  return conn_->QueryOne<ContentNodeTag>(
      kCreateTag, p.Name, p.TagValue, p.StartPos, p.EndPos, p.Uuid, p.Data,
      p.Confidence, p.GroupUuid, p.ParentGroupUuid, p.CellIndex, p.Idx, p.Note,
      p.Status, p.OwnerUri, p.IsDirty);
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

Status FeatureTagBoxQueries::UpdateTag(const UpdateTagParams& p) {
  return Discard(conn_->Exec(kUpdateTag, p.Name, p.TagValue, p.StartPos, p.EndPos,
                          p.Uuid, p.Data, p.Confidence, p.GroupUuid,
                          p.ParentGroupUuid, p.CellIndex, p.Idx, p.Note,
                          p.Status, p.OwnerUri, p.IsDirty, p.ID));
}

Status FeatureTagBoxQueries::AddTagToNode(const AddTagToNodeParams& p) {
  return Discard(conn_->Exec(kAddTagToNode, p.ContentNodeID, p.TagID));
}

Status FeatureTagBoxQueries::RemoveTagFromNode(
    const RemoveTagFromNodeParams& p) {
  return Discard(conn_->Exec(kRemoveTagFromNode, p.ContentNodeID, p.TagID));
}

// ---------------------------------------------------------------------------
// Bounding boxes

Result<RectangularBoundingBoxRow>
FeatureTagBoxQueries::CreateRectangularBoundingBox(
    const CreateRectangularBoundingBoxParams& p) {
  return conn_->QueryOne<RectangularBoundingBoxRow>(
      kCreateRectangularBoundingBox, p.ContentNodeID, p.X1, p.Y1, p.X2, p.Y2);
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
    const UpdateRectangularBoundingBoxParams& p) {
  return Discard(conn_->Exec(kUpdateRectangularBoundingBox, p.X1, p.Y1, p.X2, p.Y2,
                          p.ContentNodeID));
}

}  // namespace morvix::db
