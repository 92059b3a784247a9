#include "db/queries/content_tree.h"

#include <cmath>

namespace morvix::db {
Status Scan(RowReader& r, ContentNode& row) {
  return r(row.ID, row.ParentID, row.ContentNodeTypeID, row.Idx,
           row.ConfidenceScore, row.Virtual);
}

Status Scan(RowReader& r, ContentNodeRow& row) {
  return r(row.ID, row.ParentID, row.ContentNodeTypeID, row.Idx,
           row.ConfidenceScore, row.Virtual, row.TypeName);
}

Status Scan(RowReader& r, ContentNodePart& row) {
  return r(row.ID, row.ContentNodeID, row.Pos, row.Content, row.ContentIdx);
}

Status Scan(RowReader& r, ContentNodeType& row) { return r(row.ID, row.Name); }

Status Scan(RowReader& r, AllContentForNodeRow& row) {
  return r(row.RootID, row.AllContent);
}

Status Scan(RowReader& r, AncestorChainRow& row) {
  return r(row.RootID, row.AncestorID, row.ParentID, row.Idx, row.Level,
           row.TypeName);
}

Status Scan(RowReader& r, LineRow& row) {
  return r(row.ID, row.Lvl, row.Nt, row.Content);
}

Status Scan(RowReader& r, TaggedNodeWithTagsRow& row) {
  return r(row.NodeID, row.ParentID, row.NodeIdx, row.NodeVirtual, row.TypeName,
           row.TagID, row.TagName, row.TagUUID, row.TagValue, row.GroupUUID,
           row.ParentGroupUUID, row.TagData, row.Confidence, row.CellIndex,
           row.StartPos, row.EndPos, row.OwnerUri);
}

Result<int64_t> ContentTreeQueries::CountNodesByTypeName(
    const std::string& type_name) {
  return conn_->QueryOne<int64_t>(kCountNodesByTypeName, type_name);
}

namespace {

// SQLite stores a NaN as NULL.
std::optional<double> AsStored(std::optional<double> v) {
  if (v.has_value() && std::isnan(*v)) return std::nullopt;
  return v;
}

}  // namespace

Result<ContentNode> ContentTreeQueries::CreateContentNode(
    const CreateContentNodeParams& p) {
  ExecResult done =
      MORVIX_TRY(conn_->Exec(kInsertContentNode, p.ParentID,
                             p.ContentNodeTypeID, p.Idx, p.ConfidenceScore,
                             p.Virtual));
  return ContentNode{.ID = done.last_insert_id,
                     .ParentID = p.ParentID,
                     .ContentNodeTypeID = p.ContentNodeTypeID,
                     .Idx = p.Idx,
                     .ConfidenceScore = AsStored(p.ConfidenceScore),
                     .Virtual = p.Virtual};
}

Result<ContentNodePart> ContentTreeQueries::CreateContentPart(
    const CreateContentPartParams& p) {
  ExecResult done = MORVIX_TRY(conn_->Exec(kInsertContentPart, p.ContentNodeID,
                                           p.Pos, p.Content, p.ContentIdx));
  return ContentNodePart{.ID = done.last_insert_id,
                         .ContentNodeID = p.ContentNodeID,
                         .Pos = p.Pos,
                         .Content = p.Content,
                         .ContentIdx = p.ContentIdx};
}

Status ContentTreeQueries::DeleteContentNode(int64_t id) {
  return Discard(conn_->Exec(kDeleteContentNode, id));
}

Status ContentTreeQueries::DeleteContentPartsByNodeID(int64_t content_node_id) {
  return Discard(conn_->Exec(kDeleteContentPartsByNodeID, content_node_id));
}

Result<std::vector<AllContentForNodeRow>>
ContentTreeQueries::GetAllContentForNodes() {
  std::vector<AllContentForNodeRow> rows;
  auto read = [&rows](RowReader& r) -> Status {
    int64_t root_id = 0;
    // Only a subtree cut at the depth bound can leave a group without text.
    std::optional<std::string> all_content;
    int64_t depth = 0;
    MORVIX_TRY(r(root_id, all_content, depth));
    if (depth >= kMaxTreeDepth) return Fail(ErrTreeTooDeep);
    rows.push_back(
        {.RootID = root_id, .AllContent = std::move(all_content).value_or("")});
    return {};
  };
  MORVIX_TRY(conn_->QueryEach(kGetAllContentForNodes, read));
  return rows;
}

Result<std::vector<AncestorChainRow>> ContentTreeQueries::GetAncestorChains() {
  auto rows =
      MORVIX_TRY(conn_->QueryMany<AncestorChainRow>(kGetAncestorChains));
  for (const AncestorChainRow& row : rows) {
    if (row.Level >= kMaxTreeDepth) return Fail(ErrTreeTooDeep);
  }
  return rows;
}

Result<ContentNodeRow> ContentTreeQueries::GetContentNodeByID(int64_t id) {
  return conn_->QueryOne<ContentNodeRow>(kGetContentNodeByID, id);
}

Result<std::vector<LineRow>> ContentTreeQueries::GetLinesWithRecursiveCTE() {
  auto rows = MORVIX_TRY(conn_->QueryMany<LineRow>(kGetLinesWithRecursiveCTE));
  for (const LineRow& row : rows) {
    if (row.Lvl >= kMaxTreeDepth) return Fail(ErrTreeTooDeep);
  }
  return rows;
}

Result<std::vector<TaggedNodeWithTagsRow>>
ContentTreeQueries::GetTaggedNodesWithTags() {
  return conn_->QueryMany<TaggedNodeWithTagsRow>(kGetTaggedNodesWithTags);
}

Result<std::vector<ContentNodePart>> ContentTreeQueries::ListAllContentParts() {
  return conn_->QueryMany<ContentNodePart>(kListAllContentParts);
}

Result<std::vector<ContentNodeRow>> ContentTreeQueries::ListAllNodes() {
  return conn_->QueryMany<ContentNodeRow>(kListAllNodes);
}

Result<std::vector<ContentNodePart>>
ContentTreeQueries::ListChildPartsByParentID(int64_t parent_id) {
  return conn_->QueryMany<ContentNodePart>(kListChildPartsByParentID,
                                           parent_id);
}

Result<std::optional<int64_t>> ContentTreeQueries::GetMaxChildIndex(
    int64_t parent_id) {
  return conn_->QueryOne<std::optional<int64_t>>(kGetMaxChildIndex, parent_id);
}

Result<std::vector<ContentNodeRow>> ContentTreeQueries::ListChildrenByParentID(
    std::optional<int64_t> parent_id) {
  return conn_->QueryMany<ContentNodeRow>(kListChildrenByParentID, parent_id);
}

Result<std::vector<ContentNodePart>>
ContentTreeQueries::ListContentPartsByNodeID(int64_t content_node_id) {
  return conn_->QueryMany<ContentNodePart>(kListContentPartsByNodeID,
                                           content_node_id);
}

Result<std::vector<ContentNodeRow>>
ContentTreeQueries::ListNodesByFeatureTypeName(const std::string& name) {
  return conn_->QueryMany<ContentNodeRow>(kListNodesByFeatureTypeName, name);
}

Result<std::vector<ContentNodeRow>> ContentTreeQueries::ListNodesByTagName(
    const std::string& name) {
  return conn_->QueryMany<ContentNodeRow>(kListNodesByTagName, name);
}

Result<std::vector<ContentNodeRow>> ContentTreeQueries::ListNodesByTagUUID(
    const std::optional<std::string>& uuid) {
  return conn_->QueryMany<ContentNodeRow>(kListNodesByTagUUID, uuid);
}

Result<std::vector<ContentNodeRow>> ContentTreeQueries::ListNodesByTypeName(
    const std::string& name) {
  return conn_->QueryMany<ContentNodeRow>(kListNodesByTypeName, name);
}

Result<std::vector<ContentNodeRow>> ContentTreeQueries::ListNodesWithTags() {
  return conn_->QueryMany<ContentNodeRow>(kListNodesWithTags);
}

Result<std::vector<ContentNodeRow>> ContentTreeQueries::ListRootNodes() {
  return conn_->QueryMany<ContentNodeRow>(kListRootNodes);
}

Result<std::vector<ContentNodeRow>> ContentTreeQueries::ListSiblings(
    int64_t id) {
  return conn_->QueryMany<ContentNodeRow>(kListSiblings, id);
}

Status ContentTreeQueries::UpdateContentNode(const UpdateContentNodeParams& p) {
  return Discard(conn_->Exec(kUpdateContentNode, p.ParentID,
                             p.ContentNodeTypeID, p.Idx, p.ConfidenceScore,
                             p.Virtual, p.ID));
}

Result<ContentNodeType> ContentTreeQueries::CreateContentNodeType(
    const std::string& name) {
  return conn_->QueryOne<ContentNodeType>(kCreateContentNodeType, name);
}

Status ContentTreeQueries::DeleteContentNodeType(int64_t id) {
  return Discard(conn_->Exec(kDeleteContentNodeType, id));
}

Result<ContentNodeType> ContentTreeQueries::GetContentNodeTypeByName(
    const std::string& name) {
  return conn_->QueryOne<ContentNodeType>(kGetContentNodeTypeByName, name);
}

Result<std::vector<ContentNodeType>>
ContentTreeQueries::ListContentNodeTypes() {
  return conn_->QueryMany<ContentNodeType>(kListContentNodeTypes);
}

}  // namespace morvix::db
