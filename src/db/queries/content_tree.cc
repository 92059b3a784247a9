#include "db/queries/content_tree.h"

#include <cmath>

#include "db/column_reads.h"

namespace morvix::db {
namespace {

constexpr Statement kCountNodesByTypeName{
    R"sql(-- name: CountNodesByTypeName :one
SELECT COUNT(*) as count
FROM mrvx_content_nodes n
JOIN mrvx_content_node_types t ON n.content_node_type_id = t.id
WHERE t.name = ?)sql"};

constexpr Statement kCreateContentNode{R"sql(-- name: CreateContentNode :one
INSERT INTO mrvx_content_nodes (
    parent_id, content_node_type_id, idx, confidence_score, virtual
) VALUES (?, ?, ?, ?, ?)
RETURNING id, parent_id, content_node_type_id, idx, confidence_score, virtual)sql"};

constexpr Statement kCreateContentPart{R"sql(-- name: CreateContentPart :one
INSERT INTO mrvx_content_node_parts (content_node_id, pos, content, content_idx)
VALUES (?, ?, ?, ?)
RETURNING id, content_node_id, pos, content, content_idx)sql"};

// The two inserts above without their RETURNING clause. Node writes are the
// hot path of building a document, and RETURNING costs SQLite a temporary
// table per row; every column is bound, so the stored row is known without it.
constexpr Statement kInsertContentNode{kCreateContentNode.sql.substr(
    0, kCreateContentNode.sql.find("\nRETURNING"))};

constexpr Statement kInsertContentPart{kCreateContentPart.sql.substr(
    0, kCreateContentPart.sql.find("\nRETURNING"))};

constexpr Statement kDeleteContentNode{R"sql(-- name: DeleteContentNode :exec
DELETE FROM mrvx_content_nodes
WHERE id = ?)sql"};

constexpr Statement kDeleteContentPartsByNodeID{
    R"sql(-- name: DeleteContentPartsByNodeID :exec
DELETE FROM mrvx_content_node_parts
WHERE content_node_id = ?)sql"};

// The texts of each tagged node's subtree. A walk that comes back to its
// tagged node (a parent cycle) stops there. The trailing depth column (the
// deepest level the walk reached) is read only to tell a subtree cut at
// kMaxTreeDepth from a whole one.
constexpr Statement kGetAllContentForNodes{
    R"sql(-- name: GetAllContentForNodes :many
WITH RECURSIVE tagged_nodes AS (
    SELECT DISTINCT n.id
    FROM mrvx_content_nodes n
    JOIN mrvx_content_node_tag_links l ON n.id = l.content_node_id
),
descendants AS (
    SELECT tn.id AS root_id, n.id AS id, printf('%010d', n.idx) AS path, 0 AS depth
    FROM tagged_nodes tn
    JOIN mrvx_content_nodes n ON n.id = tn.id
    UNION ALL
    SELECT d.root_id, cn.id, d.path || '/' || printf('%010d', cn.idx), d.depth + 1
    FROM descendants d
    JOIN mrvx_content_nodes cn ON cn.parent_id = d.id
    WHERE cn.id != d.root_id AND d.depth < 10000
)
SELECT root_id, GROUP_CONCAT(content, ' ') as all_content, MAX(depth) as depth
FROM (
    SELECT d.root_id, p.content, d.depth
    FROM descendants d
    LEFT JOIN mrvx_content_node_parts p ON d.id = p.content_node_id
    WHERE (p.content IS NOT NULL AND p.content != '') OR d.depth >= 10000
    ORDER BY d.root_id, d.path, p.pos
)
GROUP BY root_id)sql"};

constexpr Statement kGetAncestorChains{R"sql(-- name: GetAncestorChains :many
WITH RECURSIVE tagged_nodes AS (
    SELECT DISTINCT n.id
    FROM mrvx_content_nodes n
    JOIN mrvx_content_node_tag_links l ON n.id = l.content_node_id
),
ancestors AS (
    SELECT tn.id AS root_id, n.id, n.parent_id, n.content_node_type_id, n.idx, 0 as level
    FROM tagged_nodes tn
    JOIN mrvx_content_nodes n ON n.id = tn.id
    UNION ALL
    SELECT a.root_id, cn.id, cn.parent_id, cn.content_node_type_id, cn.idx, a.level + 1
    FROM ancestors a
    JOIN mrvx_content_nodes cn ON cn.id = a.parent_id
    WHERE a.level < 10000
)
SELECT a.root_id, a.id as ancestor_id, a.parent_id, a.idx, a.level, cnt.name as type_name
FROM ancestors a
JOIN mrvx_content_node_types cnt ON a.content_node_type_id = cnt.id
ORDER BY a.root_id, a.level DESC)sql"};

constexpr Statement kGetContentNodeByID{R"sql(-- name: GetContentNodeByID :one
SELECT n.id, n.parent_id, n.content_node_type_id, n.idx,
       n.confidence_score, n.virtual, t.name as node_type_name
FROM mrvx_content_nodes n
JOIN mrvx_content_node_types t ON n.content_node_type_id = t.id
WHERE n.id = ?)sql"};

// The walk goes over nodes only and their parts are joined once, at the
// end: joined inside the walk, every part row of a node would carry the walk
// on, and each descendant would come once per part of each of its
// ancestors. A path segment is the node's index, then its id (siblings of
// one index in id order, as the children reads give them).
constexpr Statement kGetLinesWithRecursiveCTE{
    R"sql(-- name: GetLinesWithRecursiveCTE :many
WITH RECURSIVE cns AS (
    SELECT 0 as lvl, n.id, n.content_node_type_id as nt,
           printf('%010d%020d', n.idx, n.id) as path
    FROM mrvx_content_nodes n
    WHERE n.parent_id IS NULL
    UNION ALL
    SELECT cns.lvl + 1, n.id, n.content_node_type_id,
           cns.path || '/' || printf('%010d%020d', n.idx, n.id)
    FROM cns
    JOIN mrvx_content_nodes n ON n.parent_id = cns.id
    WHERE cns.lvl < 10000
)
SELECT cns.id, cns.lvl, cns.nt, p.content
FROM cns
LEFT OUTER JOIN mrvx_content_node_parts p ON p.content_node_id = cns.id
ORDER BY cns.path, p.content_idx, p.pos, p.id)sql"};

constexpr Statement kGetTaggedNodesWithTags{
    R"sql(-- name: GetTaggedNodesWithTags :many
SELECT
    n.id as node_id,
    n.parent_id,
    n.idx as node_idx,
    n.virtual as node_virtual,
    cnt.name as type_name,
    t.id as tag_id,
    t.name as tag_name,
    t.uuid as tag_uuid,
    t.tag_value,
    t.group_uuid,
    t.parent_group_uuid,
    t.data as tag_data,
    t.confidence,
    t.cell_index,
    t.start_pos,
    t.end_pos,
    t.owner_uri
FROM mrvx_content_node_tags t
JOIN mrvx_content_node_tag_links l ON t.id = l.tag_id
JOIN mrvx_content_nodes n ON l.content_node_id = n.id
JOIN mrvx_content_node_types cnt ON n.content_node_type_id = cnt.id
ORDER BY n.id, t.id)sql"};

constexpr Statement kListAllContentParts{
    R"sql(-- name: ListAllContentParts :many
SELECT id, content_node_id, pos, content, content_idx
FROM mrvx_content_node_parts
ORDER BY content_node_id, pos ASC)sql"};

constexpr Statement kListContentPartsByNode{
    R"sql(-- name: ListContentPartsByNode :many
SELECT id, content_node_id, pos, content, content_idx
FROM mrvx_content_node_parts
ORDER BY content_node_id)sql"};

constexpr Statement kListAllNodes{R"sql(-- name: ListAllNodes :many
SELECT n.id, n.parent_id, n.content_node_type_id, n.idx,
       n.confidence_score, n.virtual, t.name as node_type_name
FROM mrvx_content_nodes n
JOIN mrvx_content_node_types t ON n.content_node_type_id = t.id
ORDER BY n.id)sql"};

// Not one of the file format's named statements: the number of nodes, read
// so that the labelling cache takes its room once.
constexpr Statement kCountContentNodes{R"sql(-- name: CountContentNodes :one
SELECT COUNT(*) FROM mrvx_content_nodes)sql"};

// Not one of the file format's named statements: the whole tree with its
// texts in one ordered read, for the labelling cache.
constexpr Statement kListTreeWithParts{R"sql(-- name: ListTreeWithParts :many
SELECT n.id, n.parent_id, n.content_node_type_id, n.idx,
       n.confidence_score, n.virtual, p.id, p.pos, p.content
FROM mrvx_content_nodes n
LEFT JOIN mrvx_content_node_parts p ON p.content_node_id = n.id
ORDER BY n.parent_id, n.idx, n.id)sql"};

constexpr Statement kListChildrenByParentID{
    R"sql(-- name: ListChildrenByParentID :many
SELECT n.id, n.parent_id, n.content_node_type_id, n.idx,
       n.confidence_score, n.virtual, t.name as node_type_name
FROM mrvx_content_nodes n
JOIN mrvx_content_node_types t ON n.content_node_type_id = t.id
WHERE n.parent_id = ?
ORDER BY n.idx ASC)sql"};

// Not one of the file format's named statements: the children of a node
// with their texts in one statement, each telling whether it has children
// itself (so that a walk asks nothing of a leaf).
constexpr Statement kListChildrenWithParts{
    "-- name: ListChildrenWithParts :many\n" MORVIX_NODE_WITH_PART_FROM
    "WHERE n.parent_id = ?\nORDER BY n.idx, n.id"};

// Not one of the file format's named statements: the largest child index,
// read by the node operations that append a child without reading every
// sibling.
constexpr Statement kGetMaxChildIndex{R"sql(-- name: GetMaxChildIndex :one
SELECT MAX(idx) FROM mrvx_content_nodes WHERE parent_id = ?)sql"};

// Not one of the file format's named statements either: the children whose
// index is at least the one given, read through the (parent_id, idx) index
// by the insertion that shifts them.
constexpr Statement kListChildIndexesFrom{
    R"sql(-- name: ListChildIndexesFrom :many
SELECT id, idx FROM mrvx_content_nodes
WHERE parent_id = ? AND idx >= ?
ORDER BY idx, id)sql"};

constexpr Statement kListContentPartsByNodeID{
    R"sql(-- name: ListContentPartsByNodeID :many
SELECT id, content_node_id, pos, content, content_idx
FROM mrvx_content_node_parts
WHERE content_node_id = ?
ORDER BY pos ASC)sql"};

constexpr Statement kListNodesByFeatureTypeName{
    R"sql(-- name: ListNodesByFeatureTypeName :many
SELECT DISTINCT n.id, n.parent_id, n.content_node_type_id, n.idx,
       n.confidence_score, n.virtual, t.name as node_type_name
FROM mrvx_content_nodes n
JOIN mrvx_content_node_types t ON n.content_node_type_id = t.id
JOIN mrvx_content_node_feature_links fl ON n.id = fl.content_node_id
JOIN mrvx_content_node_features f ON fl.feature_id = f.id
JOIN mrvx_content_node_feature_types ft ON f.feature_type_id = ft.id
WHERE ft.name = ?
ORDER BY n.id)sql"};

constexpr Statement kListNodesByTagName{R"sql(-- name: ListNodesByTagName :many
SELECT DISTINCT n.id, n.parent_id, n.content_node_type_id, n.idx,
       n.confidence_score, n.virtual, t.name as node_type_name
FROM mrvx_content_nodes n
JOIN mrvx_content_node_types t ON n.content_node_type_id = t.id
JOIN mrvx_content_node_tag_links l ON n.id = l.content_node_id
JOIN mrvx_content_node_tags tag ON l.tag_id = tag.id
WHERE tag.name = ?
ORDER BY n.id)sql"};

constexpr Statement kListNodesByTagUuid{R"sql(-- name: ListNodesByTagUuid :many
SELECT DISTINCT n.id, n.parent_id, n.content_node_type_id, n.idx,
       n.confidence_score, n.virtual, t.name as node_type_name
FROM mrvx_content_nodes n
JOIN mrvx_content_node_types t ON n.content_node_type_id = t.id
JOIN mrvx_content_node_tag_links l ON n.id = l.content_node_id
JOIN mrvx_content_node_tags tag ON l.tag_id = tag.id
WHERE tag.uuid = ?
ORDER BY n.id)sql"};

constexpr Statement kListNodesByTypeName{
    R"sql(-- name: ListNodesByTypeName :many
SELECT n.id, n.parent_id, n.content_node_type_id, n.idx,
       n.confidence_score, n.virtual, t.name as node_type_name
FROM mrvx_content_nodes n
JOIN mrvx_content_node_types t ON n.content_node_type_id = t.id
WHERE t.name = ?
ORDER BY n.id)sql"};

// Not one of the file format's named statements: the nodes of one type with
// their texts in one statement, each telling whether it has children.
constexpr Statement kListNodesByTypeNameWithParts{
    "-- name: ListNodesByTypeNameWithParts :many\n" MORVIX_NODE_WITH_PART_FROM
    "WHERE t.name = ?\nORDER BY n.id"};

constexpr Statement kListNodesWithTags{R"sql(-- name: ListNodesWithTags :many
SELECT DISTINCT n.id, n.parent_id, n.content_node_type_id, n.idx,
       n.confidence_score, n.virtual, t.name as node_type_name
FROM mrvx_content_nodes n
JOIN mrvx_content_node_types t ON n.content_node_type_id = t.id
JOIN mrvx_content_node_tag_links l ON n.id = l.content_node_id
ORDER BY n.id ASC)sql"};

constexpr Statement kListRootNodes{R"sql(-- name: ListRootNodes :many
SELECT n.id, n.parent_id, n.content_node_type_id, n.idx,
       n.confidence_score, n.virtual, t.name as node_type_name
FROM mrvx_content_nodes n
JOIN mrvx_content_node_types t ON n.content_node_type_id = t.id
WHERE n.parent_id IS NULL
ORDER BY n.idx ASC)sql"};

constexpr Statement kListSiblings{R"sql(-- name: ListSiblings :many
SELECT s.id, s.parent_id, s.content_node_type_id, s.idx,
       s.confidence_score, s.virtual, t.name as node_type_name
FROM mrvx_content_nodes n
JOIN mrvx_content_nodes s ON s.parent_id = n.parent_id AND s.id != n.id
JOIN mrvx_content_node_types t ON s.content_node_type_id = t.id
WHERE n.id = ?
ORDER BY s.idx ASC)sql"};

constexpr Statement kUpdateContentNode{R"sql(-- name: UpdateContentNode :exec
UPDATE mrvx_content_nodes
SET parent_id = ?, content_node_type_id = ?, idx = ?, confidence_score = ?, virtual = ?
WHERE id = ?)sql"};

constexpr Statement kCreateContentNodeType{
    R"sql(-- name: CreateContentNodeType :one
INSERT INTO mrvx_content_node_types (name)
VALUES (?)
RETURNING id, name)sql"};

constexpr Statement kDeleteContentNodeType{
    R"sql(-- name: DeleteContentNodeType :exec
DELETE FROM mrvx_content_node_types
WHERE id = ?)sql"};

constexpr Statement kGetContentNodeTypeByName{
    R"sql(-- name: GetContentNodeTypeByName :one
SELECT id, name
FROM mrvx_content_node_types
WHERE name = ?)sql"};

constexpr Statement kListContentNodeTypes{
    R"sql(-- name: ListContentNodeTypes :many
SELECT id, name
FROM mrvx_content_node_types
ORDER BY id)sql"};

}  // namespace
Result<int64_t> ContentTreeQueries::CountNodesByTypeName(
    const std::string& type_name) {
  return conn_->QueryOne<int64_t>(kCountNodesByTypeName, type_name);
}

namespace {

// SQLite stores a NaN as NULL.
std::optional<double> NanAsNull(std::optional<double> v) {
  if (v.has_value() && std::isnan(*v)) return std::nullopt;
  return v;
}

}  // namespace

Result<ContentNode> ContentTreeQueries::CreateContentNode(
    const ContentNode& row) {
  ExecResult done =
      MORVIX_TRY(conn_->Exec(kInsertContentNode, WithoutKey(row)));
  ContentNode stored = row;
  stored.ID = done.last_insert_id;
  stored.ConfidenceScore = NanAsNull(row.ConfidenceScore);
  return stored;
}

Result<ContentNodePart> ContentTreeQueries::CreateContentPart(
    const ContentNodePart& row) {
  ExecResult done =
      MORVIX_TRY(conn_->Exec(kInsertContentPart, WithoutKey(row)));
  ContentNodePart stored = row;
  stored.ID = done.last_insert_id;
  return stored;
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

Status ContentTreeQueries::EachNode(
    const std::function<Status(ContentNodeRow&)>& fn) {
  ContentNodeRow row;
  return conn_->QueryEach(kListAllNodes, [&](RowReader& r) -> Status {
    MORVIX_TRY(Scan(r, row));
    return fn(row);
  });
}

Status ContentTreeQueries::EachContentPartByNode(
    const std::function<Status(ContentNodePart&)>& fn) {
  ContentNodePart row;
  return conn_->QueryEach(kListContentPartsByNode, [&](RowReader& r) -> Status {
    MORVIX_TRY(Scan(r, row));
    return fn(row);
  });
}

namespace {

// Runs a read of NodeWithPartRow rows, handing each to `sink`.
template <typename... Args>
Status EachNodeWithPart(Connection& conn, const Statement& st,
                        const NodeWithPartSink& sink, const Args&... args) {
  NodeWithPartRow row;
  return conn.QueryEach(
      st,
      [&](RowReader& r) -> Status {
        MORVIX_TRY(Scan(r, row));
        return sink(row);
      },
      args...);
}

}  // namespace

namespace {

// The node columns of a row from `first` on, in ContentNode's column order.
Status ScanNode(RowReader& r, int first, ContentNode& node) {
  MORVIX_TRY(columns::Read(r, first, node.ID));
  MORVIX_TRY(columns::Read(r, first + 1, node.ParentID));
  MORVIX_TRY(columns::Read(r, first + 2, node.ContentNodeTypeID));
  MORVIX_TRY(columns::Read(r, first + 3, node.Idx));
  MORVIX_TRY(columns::Read(r, first + 4, node.ConfidenceScore));
  return columns::Read(r, first + 5, node.Virtual);
}

}  // namespace

Status Scan(RowReader& r, NodeWithPartRow& row) {
  // Rows are read into one row object again and again, and neighbours are
  // mostly of one type: a type read just before keeps its name.
  const int64_t last_type = row.Node.Node.ContentNodeTypeID;
  const bool named = !row.Node.TypeName.empty();
  MORVIX_TRY(ScanNode(r, 0, row.Node.Node));
  if (!named || row.Node.Node.ContentNodeTypeID != last_type) {
    MORVIX_TRY(columns::Read(r, 6, row.Node.TypeName));
  }
  MORVIX_TRY(columns::Read(r, 7, row.HasChildren));
  return columns::Read(r, 8, row.PartContent);
}

Status Scan(RowReader& r, NodePartRow& row) {
  MORVIX_TRY(ScanNode(r, 0, row.Node));
  MORVIX_TRY(columns::Read(r, 6, row.PartID));
  MORVIX_TRY(columns::Read(r, 7, row.PartPos));
  return columns::Read(r, 8, row.PartContent);
}

Status ContentTreeQueries::ListChildrenWithParts(int64_t parent_id,
                                                 const NodeWithPartSink& sink) {
  return EachNodeWithPart(*conn_, kListChildrenWithParts, sink, parent_id);
}

Status ContentTreeQueries::ListNodesByTypeNameWithParts(
    const std::string& name, const NodeWithPartSink& sink) {
  return EachNodeWithPart(*conn_, kListNodesByTypeNameWithParts, sink, name);
}

Result<int64_t> ContentTreeQueries::CountContentNodes() {
  return conn_->QueryOne<int64_t>(kCountContentNodes);
}

Status ContentTreeQueries::ListTreeWithParts(const NodePartSink& sink) {
  NodePartRow row;
  return conn_->QueryEach(kListTreeWithParts, [&](RowReader& r) -> Status {
    MORVIX_TRY(Scan(r, row));
    return sink(row);
  });
}

Result<std::optional<int64_t>> ContentTreeQueries::GetMaxChildIndex(
    int64_t parent_id) {
  return conn_->QueryOne<std::optional<int64_t>>(kGetMaxChildIndex, parent_id);
}

Result<std::vector<ChildIndex>> ContentTreeQueries::ListChildIndexesFrom(
    int64_t parent_id, int64_t index) {
  std::vector<ChildIndex> out;
  MORVIX_TRY(conn_->QueryEach(
      kListChildIndexesFrom,
      [&](RowReader& r) -> Status {
        ChildIndex& child = out.emplace_back();
        return r(child.ID, child.Idx);
      },
      parent_id, index));
  return out;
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

Result<std::vector<ContentNodeRow>> ContentTreeQueries::ListNodesByTagUuid(
    const std::optional<std::string>& uuid) {
  return conn_->QueryMany<ContentNodeRow>(kListNodesByTagUuid, uuid);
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

Status ContentTreeQueries::UpdateContentNode(const ContentNode& row) {
  return Discard(conn_->Exec(kUpdateContentNode, KeyLast(row)));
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
