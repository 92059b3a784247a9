// Named statements over the content tree: nodes, their content parts and
// node types, with their row and parameter records.
#ifndef MORVIX_DB_QUERIES_CONTENT_TREE_H_
#define MORVIX_DB_QUERIES_CONTENT_TREE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "db/connection.h"

namespace morvix::db {

// Deepest level the recursive tree statements walk to. Reaching it means
// the tree is deeper than supported or its parent links form a cycle; the
// statements stop there instead of running on. The statement texts below
// carry the same number.
inline constexpr int64_t kMaxTreeDepth = 10000;

// A recursive tree read reached kMaxTreeDepth.
inline const Error ErrTreeTooDeep{
    "content tree is deeper than 10000 levels or has a parent cycle"};

// ---------------------------------------------------------------------------
// Records.

struct ContentNode {
  int64_t ID = 0;
  std::optional<int64_t> ParentID;
  int64_t ContentNodeTypeID = 0;
  std::optional<int64_t> Idx;
  std::optional<double> ConfidenceScore;
  std::optional<int64_t> Virtual;
};

// A node with its type's name; the shape of every node read.
struct ContentNodeRow {
  int64_t ID = 0;
  std::optional<int64_t> ParentID;
  int64_t ContentNodeTypeID = 0;
  std::optional<int64_t> Idx;
  std::string TypeName;
  std::optional<double> ConfidenceScore;
  std::optional<int64_t> Virtual;
};

struct ContentNodePart {
  int64_t ID = 0;
  int64_t ContentNodeID = 0;
  int64_t Pos = 0;
  std::optional<std::string> Content;
  std::optional<int64_t> ContentIdx;
};

struct ContentNodeType {
  int64_t ID = 0;
  std::string Name;
};

struct AllContentForNodeRow {
  int64_t RootID = 0;
  std::string AllContent;
};

struct AncestorChainRow {
  int64_t RootID = 0;
  int64_t AncestorID = 0;
  std::optional<int64_t> ParentID;
  std::optional<int64_t> Idx;
  int64_t Level = 0;
  std::string TypeName;
};

struct LineRow {
  int64_t ID = 0;
  int64_t Lvl = 0;
  int64_t Nt = 0;
  std::optional<std::string> Content;
};

struct TaggedNodeWithTagsRow {
  int64_t NodeID = 0;
  std::optional<int64_t> ParentID;
  std::optional<int64_t> NodeIdx;
  std::optional<int64_t> NodeVirtual;
  std::string TypeName;
  int64_t TagID = 0;
  std::string TagName;
  std::optional<std::string> TagUUID;
  std::optional<std::string> TagValue;
  std::optional<std::string> GroupUUID;
  std::optional<std::string> ParentGroupUUID;
  Bytes TagData;
  std::optional<double> Confidence;
  std::optional<int64_t> CellIndex;
  std::optional<int64_t> StartPos;
  std::optional<int64_t> EndPos;
  std::optional<std::string> OwnerUri;
};

struct CreateContentNodeParams {
  std::optional<int64_t> ParentID;
  int64_t ContentNodeTypeID = 0;
  std::optional<int64_t> Idx;
  std::optional<double> ConfidenceScore;
  std::optional<int64_t> Virtual;
};

struct UpdateContentNodeParams {
  int64_t ID = 0;
  std::optional<int64_t> ParentID;
  int64_t ContentNodeTypeID = 0;
  std::optional<int64_t> Idx;
  std::optional<double> ConfidenceScore;
  std::optional<int64_t> Virtual;
};

struct CreateContentPartParams {
  int64_t ContentNodeID = 0;
  int64_t Pos = 0;
  std::optional<std::string> Content;
  std::optional<int64_t> ContentIdx;
};

Status Scan(RowReader& r, ContentNode& row);
Status Scan(RowReader& r, ContentNodeRow& row);
Status Scan(RowReader& r, ContentNodePart& row);
Status Scan(RowReader& r, ContentNodeType& row);
Status Scan(RowReader& r, AllContentForNodeRow& row);
Status Scan(RowReader& r, AncestorChainRow& row);
Status Scan(RowReader& r, LineRow& row);
Status Scan(RowReader& r, TaggedNodeWithTagsRow& row);

// ---------------------------------------------------------------------------
// Statements of the content nodes and their parts.

inline constexpr Statement kCountNodesByTypeName{
    R"(-- name: CountNodesByTypeName :one
SELECT COUNT(*) as count
FROM mrvx_content_nodes n
JOIN mrvx_content_node_types t ON n.content_node_type_id = t.id
WHERE t.name = ?)"};

inline constexpr Statement kCreateContentNode{
    R"(-- name: CreateContentNode :one
INSERT INTO mrvx_content_nodes (
    parent_id, content_node_type_id, idx, confidence_score, virtual
) VALUES (?, ?, ?, ?, ?)
RETURNING id, parent_id, content_node_type_id, idx, confidence_score, virtual)"};

inline constexpr Statement kCreateContentPart{
    R"(-- name: CreateContentPart :one
INSERT INTO mrvx_content_node_parts (content_node_id, pos, content, content_idx)
VALUES (?, ?, ?, ?)
RETURNING id, content_node_id, pos, content, content_idx)"};

// The two inserts above without their RETURNING clause. Node writes are the
// hot path of building a document, and RETURNING costs SQLite a temporary
// table per row; every column is bound, so the stored row is known without it.
inline constexpr Statement kInsertContentNode{kCreateContentNode.sql.substr(
    0, kCreateContentNode.sql.find("\nRETURNING"))};
inline constexpr Statement kInsertContentPart{kCreateContentPart.sql.substr(
    0, kCreateContentPart.sql.find("\nRETURNING"))};

inline constexpr Statement kDeleteContentNode{
    R"(-- name: DeleteContentNode :exec
DELETE FROM mrvx_content_nodes
WHERE id = ?)"};

inline constexpr Statement kDeleteContentPartsByNodeID{
    R"(-- name: DeleteContentPartsByNodeID :exec
DELETE FROM mrvx_content_node_parts
WHERE content_node_id = ?)"};

// The texts of each tagged node's subtree. A walk that comes back to its
// tagged node (a parent cycle) stops there. The trailing depth column (the
// deepest level the walk reached) is read only to tell a subtree cut at
// kMaxTreeDepth from a whole one.
inline constexpr Statement kGetAllContentForNodes{
    R"(-- name: GetAllContentForNodes :many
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
GROUP BY root_id)"};

inline constexpr Statement kGetAncestorChains{
    R"(-- name: GetAncestorChains :many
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
ORDER BY a.root_id, a.level DESC)"};

inline constexpr Statement kGetContentNodeByID{
    R"(-- name: GetContentNodeByID :one
SELECT n.id, n.parent_id, n.content_node_type_id, n.idx,
       n.confidence_score, n.virtual, t.name as node_type_name
FROM mrvx_content_nodes n
JOIN mrvx_content_node_types t ON n.content_node_type_id = t.id
WHERE n.id = ?)"};

inline constexpr Statement kGetLinesWithRecursiveCTE{
    R"(-- name: GetLinesWithRecursiveCTE :many
WITH RECURSIVE cns AS (
    SELECT 0 as lvl, n.id, n.idx, n.content_node_type_id as nt,
           p.content_idx as cpidx, p.content as content,
           printf('%010d', n.idx) as path
    FROM mrvx_content_nodes n
    LEFT OUTER JOIN mrvx_content_node_parts p ON p.content_node_id = n.id
    WHERE n.parent_id IS NULL
    UNION ALL
    SELECT cns.lvl + 1, n.id, n.idx, n.content_node_type_id,
           p.content_idx, p.content,
           cns.path || '/' || printf('%010d', n.idx)
    FROM cns
    JOIN mrvx_content_nodes n ON n.parent_id = cns.id
    LEFT OUTER JOIN mrvx_content_node_parts p ON p.content_node_id = n.id
    WHERE cns.lvl < 10000
)
SELECT id, lvl, nt, content FROM cns ORDER BY path, cpidx)"};

inline constexpr Statement kGetTaggedNodesWithTags{
    R"(-- name: GetTaggedNodesWithTags :many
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
ORDER BY n.id, t.id)"};

inline constexpr Statement kListAllContentParts{
    R"(-- name: ListAllContentParts :many
SELECT id, content_node_id, pos, content, content_idx
FROM mrvx_content_node_parts
ORDER BY content_node_id, pos ASC)"};

inline constexpr Statement kListAllNodes{
    R"(-- name: ListAllNodes :many
SELECT n.id, n.parent_id, n.content_node_type_id, n.idx,
       n.confidence_score, n.virtual, t.name as node_type_name
FROM mrvx_content_nodes n
JOIN mrvx_content_node_types t ON n.content_node_type_id = t.id
ORDER BY n.id)"};

inline constexpr Statement kListChildrenByParentID{
    R"(-- name: ListChildrenByParentID :many
SELECT n.id, n.parent_id, n.content_node_type_id, n.idx,
       n.confidence_score, n.virtual, t.name as node_type_name
FROM mrvx_content_nodes n
JOIN mrvx_content_node_types t ON n.content_node_type_id = t.id
WHERE n.parent_id = ?
ORDER BY n.idx ASC)"};

// Not one of the file format's named statements: the parts of every child of
// a node, so that a child list is read with two statements instead of one
// per child.
inline constexpr Statement kListChildPartsByParentID{
    R"(-- name: ListChildPartsByParentID :many
SELECT p.id, p.content_node_id, p.pos, p.content, p.content_idx
FROM mrvx_content_node_parts p
JOIN mrvx_content_nodes n ON p.content_node_id = n.id
WHERE n.parent_id = ?)"};

// Not one of the file format's named statements: the largest child index,
// read by the node operations that append a child without reading every
// sibling.
inline constexpr Statement kGetMaxChildIndex{
    R"(-- name: GetMaxChildIndex :one
SELECT MAX(idx) FROM mrvx_content_nodes WHERE parent_id = ?)"};

inline constexpr Statement kListContentPartsByNodeID{
    R"(-- name: ListContentPartsByNodeID :many
SELECT id, content_node_id, pos, content, content_idx
FROM mrvx_content_node_parts
WHERE content_node_id = ?
ORDER BY pos ASC)"};

inline constexpr Statement kListNodesByFeatureTypeName{
    R"(-- name: ListNodesByFeatureTypeName :many
SELECT DISTINCT n.id, n.parent_id, n.content_node_type_id, n.idx,
       n.confidence_score, n.virtual, t.name as node_type_name
FROM mrvx_content_nodes n
JOIN mrvx_content_node_types t ON n.content_node_type_id = t.id
JOIN mrvx_content_node_feature_links fl ON n.id = fl.content_node_id
JOIN mrvx_content_node_features f ON fl.feature_id = f.id
JOIN mrvx_content_node_feature_types ft ON f.feature_type_id = ft.id
WHERE ft.name = ?
ORDER BY n.id)"};

inline constexpr Statement kListNodesByTagName{
    R"(-- name: ListNodesByTagName :many
SELECT DISTINCT n.id, n.parent_id, n.content_node_type_id, n.idx,
       n.confidence_score, n.virtual, t.name as node_type_name
FROM mrvx_content_nodes n
JOIN mrvx_content_node_types t ON n.content_node_type_id = t.id
JOIN mrvx_content_node_tag_links l ON n.id = l.content_node_id
JOIN mrvx_content_node_tags tag ON l.tag_id = tag.id
WHERE tag.name = ?
ORDER BY n.id)"};

inline constexpr Statement kListNodesByTagUUID{
    R"(-- name: ListNodesByTagUUID :many
SELECT DISTINCT n.id, n.parent_id, n.content_node_type_id, n.idx,
       n.confidence_score, n.virtual, t.name as node_type_name
FROM mrvx_content_nodes n
JOIN mrvx_content_node_types t ON n.content_node_type_id = t.id
JOIN mrvx_content_node_tag_links l ON n.id = l.content_node_id
JOIN mrvx_content_node_tags tag ON l.tag_id = tag.id
WHERE tag.uuid = ?
ORDER BY n.id)"};

inline constexpr Statement kListNodesByTypeName{
    R"(-- name: ListNodesByTypeName :many
SELECT n.id, n.parent_id, n.content_node_type_id, n.idx,
       n.confidence_score, n.virtual, t.name as node_type_name
FROM mrvx_content_nodes n
JOIN mrvx_content_node_types t ON n.content_node_type_id = t.id
WHERE t.name = ?
ORDER BY n.id)"};

inline constexpr Statement kListNodesWithTags{
    R"(-- name: ListNodesWithTags :many
SELECT DISTINCT n.id, n.parent_id, n.content_node_type_id, n.idx,
       n.confidence_score, n.virtual, t.name as node_type_name
FROM mrvx_content_nodes n
JOIN mrvx_content_node_types t ON n.content_node_type_id = t.id
JOIN mrvx_content_node_tag_links l ON n.id = l.content_node_id
ORDER BY n.id ASC)"};

inline constexpr Statement kListRootNodes{
    R"(-- name: ListRootNodes :many
SELECT n.id, n.parent_id, n.content_node_type_id, n.idx,
       n.confidence_score, n.virtual, t.name as node_type_name
FROM mrvx_content_nodes n
JOIN mrvx_content_node_types t ON n.content_node_type_id = t.id
WHERE n.parent_id IS NULL
ORDER BY n.idx ASC)"};

inline constexpr Statement kListSiblings{
    R"(-- name: ListSiblings :many
SELECT s.id, s.parent_id, s.content_node_type_id, s.idx,
       s.confidence_score, s.virtual, t.name as node_type_name
FROM mrvx_content_nodes n
JOIN mrvx_content_nodes s ON s.parent_id = n.parent_id AND s.id != n.id
JOIN mrvx_content_node_types t ON s.content_node_type_id = t.id
WHERE n.id = ?
ORDER BY s.idx ASC)"};

inline constexpr Statement kUpdateContentNode{
    R"(-- name: UpdateContentNode :exec
UPDATE mrvx_content_nodes
SET parent_id = ?, content_node_type_id = ?, idx = ?, confidence_score = ?, virtual = ?
WHERE id = ?)"};

// ---------------------------------------------------------------------------
// Statements of the node types.

inline constexpr Statement kCreateContentNodeType{
    R"(-- name: CreateContentNodeType :one
INSERT INTO mrvx_content_node_types (name)
VALUES (?)
RETURNING id, name)"};

inline constexpr Statement kDeleteContentNodeType{
    R"(-- name: DeleteContentNodeType :exec
DELETE FROM mrvx_content_node_types
WHERE id = ?)"};

inline constexpr Statement kGetContentNodeTypeByName{
    R"(-- name: GetContentNodeTypeByName :one
SELECT id, name
FROM mrvx_content_node_types
WHERE name = ?)"};

inline constexpr Statement kListContentNodeTypes{
    R"(-- name: ListContentNodeTypes :many
SELECT id, name
FROM mrvx_content_node_types
ORDER BY id)"};

// ---------------------------------------------------------------------------

// The content-tree statements over one connection. A one-row read that finds
// nothing fails with ErrNoRows; every other failure is the database's own.
class ContentTreeQueries {
 public:
  explicit ContentTreeQueries(Connection* conn) : conn_(conn) {}

  Result<int64_t> CountNodesByTypeName(const std::string& type_name);
  Result<ContentNode> CreateContentNode(const CreateContentNodeParams& p);
  Result<ContentNodePart> CreateContentPart(const CreateContentPartParams& p);
  Status DeleteContentNode(int64_t id);
  Status DeleteContentPartsByNodeID(int64_t content_node_id);
  // Fails with ErrTreeTooDeep when a subtree reaches kMaxTreeDepth.
  Result<std::vector<AllContentForNodeRow>> GetAllContentForNodes();
  // Fails with ErrTreeTooDeep when a chain reaches kMaxTreeDepth.
  Result<std::vector<AncestorChainRow>> GetAncestorChains();
  Result<ContentNodeRow> GetContentNodeByID(int64_t id);
  // Fails with ErrTreeTooDeep when a line lies kMaxTreeDepth levels down.
  Result<std::vector<LineRow>> GetLinesWithRecursiveCTE();
  Result<std::vector<TaggedNodeWithTagsRow>> GetTaggedNodesWithTags();
  Result<std::vector<ContentNodePart>> ListAllContentParts();
  Result<std::vector<ContentNodeRow>> ListAllNodes();
  Result<std::vector<ContentNodeRow>> ListChildrenByParentID(
      std::optional<int64_t> parent_id);
  Result<std::vector<ContentNodePart>> ListContentPartsByNodeID(
      int64_t content_node_id);
  // The parts of all children of `parent_id`, in no particular order.
  Result<std::vector<ContentNodePart>> ListChildPartsByParentID(
      int64_t parent_id);
  // The largest index among the children of `parent_id`; absent when no
  // child has one.
  Result<std::optional<int64_t>> GetMaxChildIndex(int64_t parent_id);
  Result<std::vector<ContentNodeRow>> ListNodesByFeatureTypeName(
      const std::string& name);
  Result<std::vector<ContentNodeRow>> ListNodesByTagName(
      const std::string& name);
  Result<std::vector<ContentNodeRow>> ListNodesByTagUUID(
      const std::optional<std::string>& uuid);
  Result<std::vector<ContentNodeRow>> ListNodesByTypeName(
      const std::string& name);
  Result<std::vector<ContentNodeRow>> ListNodesWithTags();
  Result<std::vector<ContentNodeRow>> ListRootNodes();
  Result<std::vector<ContentNodeRow>> ListSiblings(int64_t id);
  Status UpdateContentNode(const UpdateContentNodeParams& p);

  Result<ContentNodeType> CreateContentNodeType(const std::string& name);
  Status DeleteContentNodeType(int64_t id);
  Result<ContentNodeType> GetContentNodeTypeByName(const std::string& name);
  Result<std::vector<ContentNodeType>> ListContentNodeTypes();

 protected:
  Connection* conn_;
};

}  // namespace morvix::db

#endif  // MORVIX_DB_QUERIES_CONTENT_TREE_H_
