#include "db/queries/content_tree.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <tuple>
#include <utility>

#include "db/column_reads.h"
#include "db/sql.h"

namespace morvix::db {
namespace {

constexpr Statement kCountNodesByTypeName{
    R"sql(SELECT COUNT(*)
FROM mrvx_content_nodes n
JOIN mrvx_content_node_types t ON n.content_node_type_id = t.id
WHERE t.name = ?)sql"};

// Node writes are the hot path of building a document, and RETURNING costs
// SQLite a temporary table per row; every column is bound, so the stored
// row is known without it.
constexpr Statement kInsertContentNode = Insert<ContentNode>;

constexpr Statement kInsertContentPart = Insert<ContentNodePart>;

constexpr Statement kDeleteContentNode{
    "DELETE FROM mrvx_content_nodes WHERE id = ?"};

constexpr Statement kDeleteContentPartsByNodeID{
    "DELETE FROM mrvx_content_node_parts WHERE content_node_id = ?"};

// "DELETE FROM <Table> WHERE <Column> IN (?, ?, …)" with `Places` places.
template <SqlText Table, SqlText Column, size_t Places>
constexpr void DeleteInText(sql::Writer& w) {
  w << "DELETE FROM " << Table.view() << " WHERE " << Column.view() << " IN (";
  for (size_t i = 0; i < Places; ++i) w << (i == 0 ? "?" : ", ?");
  w << ")";
}

// Fewer ids than this go by a statement each: SQLite first builds an index
// of an IN list's values, which costs more than the statements it saves.
constexpr size_t kFewestIdsInList = 4;
static_assert(std::has_single_bit(kIdsPerDelete) &&
              kIdsPerDelete >= kFewestIdsInList);

// That delete with kFewestIdsInList places, twice as many, and so on up to
// kIdsPerDelete: kListSizes statements, the one at `i` of ListPlaces(i).
constexpr size_t kListSizes = std::bit_width(kIdsPerDelete / kFewestIdsInList);
constexpr size_t ListPlaces(size_t i) { return kFewestIdsInList << i; }
template <SqlText Table, SqlText Column, size_t... I>
constexpr std::array<Statement, kListSizes> DeletesInLists(
    std::index_sequence<I...>) {
  return {Statement{
      sql::kText<&DeleteInText<Table, Column, ListPlaces(I)>>.view()}...};
}

// Not one of the file format's named statements: the parts of many nodes,
// and many nodes, deleted by one statement each (a subtree deleted at once).
constexpr std::array<Statement, kListSizes> kDeleteContentPartsOfNodes =
    DeletesInLists<"mrvx_content_node_parts", "content_node_id">(
        std::make_index_sequence<kListSizes>());
constexpr std::array<Statement, kListSizes> kDeleteContentNodes =
    DeletesInLists<"mrvx_content_nodes", "id">(
        std::make_index_sequence<kListSizes>());

// Not one of the file format's named statements: the ids of a node's
// children, in no order, from the parent index alone.
constexpr Statement kListChildIDs{
    "SELECT id FROM mrvx_content_nodes WHERE parent_id = ?"};

// A subtree's text, and the deepest level its walk reached.
struct ContentWithDepth {
  int64_t RootID = 0;
  // Only a subtree cut at the depth bound can leave a group without text.
  std::optional<std::string> AllContent;
  int64_t Depth = 0;
  static constexpr auto Columns() {
    return std::tuple(Col("root_id", &ContentWithDepth::RootID),
                      Col("all_content", &ContentWithDepth::AllContent),
                      Col("depth", &ContentWithDepth::Depth));
  }
};

// The texts of each tagged node's subtree. A walk that comes back to its
// tagged node (a parent cycle) stops there. The trailing depth column (the
// deepest level the walk reached) is read only to tell a subtree cut at
// kMaxTreeDepth from a whole one.
constexpr Statement kGetAllContentForNodes = Reads<ContentWithDepth, R"sql(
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
GROUP BY root_id)sql">;

constexpr Statement kGetAncestorChains = Reads<AncestorChainRow, R"sql(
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
ORDER BY a.root_id, a.level DESC)sql">;

// The reads of ContentNodeRow: nodes n with their types t.
#define MORVIX_NODES_WITH_TYPES \
  "FROM mrvx_content_nodes n\n" \
  "JOIN mrvx_content_node_types t ON n.content_node_type_id = t.id"

constexpr Statement kGetContentNodeByID =
    Select<ContentNodeRow, MORVIX_NODES_WITH_TYPES, "WHERE n.id = ?">;

// The walk goes over nodes only and their parts are joined once, at the
// end: joined inside the walk, every part row of a node would carry the walk
// on, and each descendant would come once per part of each of its
// ancestors. A path segment is the node's index, then its id (siblings of
// one index in id order, as the children reads give them).
constexpr Statement kGetLinesWithRecursiveCTE = Reads<LineRow, R"sql(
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
ORDER BY cns.path, p.content_idx, p.pos, p.id)sql">;

constexpr Statement kGetTaggedNodesWithTags =
    SelectOf<TaggedNodeWithTagsRow, "t", R"sql(FROM mrvx_content_node_tags t
JOIN mrvx_content_node_tag_links l ON t.id = l.tag_id
JOIN mrvx_content_nodes n ON l.content_node_id = n.id
JOIN mrvx_content_node_types cnt ON n.content_node_type_id = cnt.id
ORDER BY n.id, t.id)sql">;

constexpr Statement kListAllContentParts =
    Select<ContentNodePart,
           "FROM mrvx_content_node_parts ORDER BY content_node_id, pos ASC">;

constexpr Statement kListContentPartsByNode =
    Select<ContentNodePart,
           "FROM mrvx_content_node_parts ORDER BY content_node_id">;

constexpr Statement kListAllNodes =
    Select<ContentNodeRow, MORVIX_NODES_WITH_TYPES, "ORDER BY n.id">;

// Not one of the file format's named statements: the number of nodes, read
// so that the labelling cache takes its room once.
constexpr Statement kCountContentNodes{
    "SELECT COUNT(*) FROM mrvx_content_nodes"};

// Not one of the file format's named statements: the whole tree with its
// texts in one ordered read, for the labelling cache.
constexpr Statement kListTreeWithParts =
    Select<NodePartRow, R"sql(FROM mrvx_content_nodes n
LEFT JOIN mrvx_content_node_parts p ON p.content_node_id = n.id
ORDER BY n.parent_id, n.idx, n.id)sql">;

constexpr Statement kListChildrenByParentID =
    Select<ContentNodeRow, MORVIX_NODES_WITH_TYPES,
           "WHERE n.parent_id = ?\nORDER BY n.idx ASC">;

// Not one of the file format's named statements: the children of a node
// with their texts in one statement, each telling whether it has children
// itself (so that a walk asks nothing of a leaf).
constexpr Statement kListChildrenWithParts =
    Select<NodeWithPartRow, MORVIX_NODE_WITH_PART_JOINS,
           "WHERE n.parent_id = ?\nORDER BY n.idx, n.id">;

// Not one of the file format's named statements: the largest child index,
// read by the node operations that append a child without reading every
// sibling.
constexpr Statement kGetMaxChildIndex{
    "SELECT MAX(idx) FROM mrvx_content_nodes WHERE parent_id = ?"};

// Not one of the file format's named statements either: a node's parent
// link, read by the writes that place a node to check, against what is
// stored, that its new parent exists and lies outside its subtree.
constexpr Statement kGetParentLink{
    "SELECT parent_id FROM mrvx_content_nodes WHERE id = ?"};

// Not one of the file format's named statements either: the children whose
// index is at least the one given, read through the (parent_id, idx) index
// by the insertion that shifts them.
constexpr Statement kListChildIndexesFrom =
    Select<ChildIndex, R"sql(FROM mrvx_content_nodes
WHERE parent_id = ? AND idx >= ?
ORDER BY idx, id)sql">;

constexpr Statement kListContentPartsByNodeID =
    Select<ContentNodePart, R"sql(FROM mrvx_content_node_parts
WHERE content_node_id = ?
ORDER BY pos ASC)sql">;

constexpr Statement kListNodesByFeatureTypeName =
    SelectDistinct<ContentNodeRow, MORVIX_NODES_WITH_TYPES,
                   R"sql(JOIN mrvx_content_node_feature_links fl
    ON n.id = fl.content_node_id
JOIN mrvx_content_node_features f ON fl.feature_id = f.id
JOIN mrvx_content_node_feature_types ft ON f.feature_type_id = ft.id
WHERE ft.name = ?
ORDER BY n.id)sql">;

constexpr Statement kListNodesByTagName = SelectDistinct<
    ContentNodeRow, MORVIX_NODES_WITH_TYPES,
    R"sql(JOIN mrvx_content_node_tag_links l ON n.id = l.content_node_id
JOIN mrvx_content_node_tags tag ON l.tag_id = tag.id
WHERE tag.name = ?
ORDER BY n.id)sql">;

constexpr Statement kListNodesByTagUuid = SelectDistinct<
    ContentNodeRow, MORVIX_NODES_WITH_TYPES,
    R"sql(JOIN mrvx_content_node_tag_links l ON n.id = l.content_node_id
JOIN mrvx_content_node_tags tag ON l.tag_id = tag.id
WHERE tag.uuid = ?
ORDER BY n.id)sql">;

constexpr Statement kListNodesByTypeName =
    Select<ContentNodeRow, MORVIX_NODES_WITH_TYPES,
           "WHERE t.name = ?\nORDER BY n.id">;

// Not one of the file format's named statements: the nodes of one type with
// their texts in one statement, each telling whether it has children.
constexpr Statement kListNodesByTypeNameWithParts =
    Select<NodeWithPartRow, MORVIX_NODE_WITH_PART_JOINS,
           "WHERE t.name = ?\nORDER BY n.id">;

constexpr Statement kListNodesWithTags = SelectDistinct<
    ContentNodeRow, MORVIX_NODES_WITH_TYPES,
    R"sql(JOIN mrvx_content_node_tag_links l ON n.id = l.content_node_id
ORDER BY n.id ASC)sql">;

constexpr Statement kListRootNodes =
    Select<ContentNodeRow, MORVIX_NODES_WITH_TYPES,
           "WHERE n.parent_id IS NULL\nORDER BY n.idx ASC">;

// The siblings n of the node me.
constexpr Statement kListSiblings =
    Select<ContentNodeRow, R"sql(FROM mrvx_content_nodes me
JOIN mrvx_content_nodes n ON n.parent_id = me.parent_id AND n.id != me.id
JOIN mrvx_content_node_types t ON n.content_node_type_id = t.id
WHERE me.id = ?
ORDER BY n.idx ASC)sql">;

#undef MORVIX_NODES_WITH_TYPES

constexpr Statement kUpdateContentNode = Update<ContentNode>;

constexpr Statement kCreateContentNodeType = InsertReturning<ContentNodeType>;

constexpr Statement kDeleteContentNodeType{
    "DELETE FROM mrvx_content_node_types WHERE id = ?"};

constexpr Statement kGetContentNodeTypeByName =
    Select<ContentNodeType, "FROM mrvx_content_node_types WHERE name = ?">;

constexpr Statement kListContentNodeTypes =
    Select<ContentNodeType, "FROM mrvx_content_node_types ORDER BY id">;

constexpr NamedStatement kContentTreeStatements[] = {
    {"CountNodesByTypeName", &kCountNodesByTypeName},
    {"InsertContentNode", &kInsertContentNode},
    {"InsertContentPart", &kInsertContentPart},
    {"DeleteContentNode", &kDeleteContentNode},
    {"DeleteContentPartsByNodeID", &kDeleteContentPartsByNodeID},
    {"DeleteContentPartsOfNodes", &kDeleteContentPartsOfNodes.back()},
    {"DeleteContentNodes", &kDeleteContentNodes.back()},
    {"ListChildIDs", &kListChildIDs},
    {"GetAllContentForNodes", &kGetAllContentForNodes},
    {"GetAncestorChains", &kGetAncestorChains},
    {"GetContentNodeByID", &kGetContentNodeByID},
    {"GetLinesWithRecursiveCTE", &kGetLinesWithRecursiveCTE},
    {"GetTaggedNodesWithTags", &kGetTaggedNodesWithTags},
    {"ListAllContentParts", &kListAllContentParts},
    {"ListContentPartsByNode", &kListContentPartsByNode},
    {"ListAllNodes", &kListAllNodes},
    {"CountContentNodes", &kCountContentNodes},
    {"ListTreeWithParts", &kListTreeWithParts},
    {"ListChildrenByParentID", &kListChildrenByParentID},
    {"ListChildrenWithParts", &kListChildrenWithParts},
    {"GetMaxChildIndex", &kGetMaxChildIndex},
    {"GetParentLink", &kGetParentLink},
    {"ListChildIndexesFrom", &kListChildIndexesFrom},
    {"ListContentPartsByNodeID", &kListContentPartsByNodeID},
    {"ListNodesByFeatureTypeName", &kListNodesByFeatureTypeName},
    {"ListNodesByTagName", &kListNodesByTagName},
    {"ListNodesByTagUuid", &kListNodesByTagUuid},
    {"ListNodesByTypeName", &kListNodesByTypeName},
    {"ListNodesByTypeNameWithParts", &kListNodesByTypeNameWithParts},
    {"ListNodesWithTags", &kListNodesWithTags},
    {"ListRootNodes", &kListRootNodes},
    {"ListSiblings", &kListSiblings},
    {"UpdateContentNode", &kUpdateContentNode},
    {"CreateContentNodeType", &kCreateContentNodeType},
    {"DeleteContentNodeType", &kDeleteContentNodeType},
    {"GetContentNodeTypeByName", &kGetContentNodeTypeByName},
    {"ListContentNodeTypes", &kListContentNodeTypes},
};

}  // namespace
std::span<const NamedStatement> ContentTreeQueries::Statements() {
  return kContentTreeStatements;
}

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

Status ContentTreeQueries::DeleteContentPartsOfNodes(
    std::span<const int64_t> ids) {
  return DeleteByIds(kDeleteContentPartsByNodeID, kDeleteContentPartsOfNodes,
                     ids);
}

Status ContentTreeQueries::DeleteContentNodes(std::span<const int64_t> ids) {
  return DeleteByIds(kDeleteContentNode, kDeleteContentNodes, ids);
}

Status ContentTreeQueries::DeleteByIds(const Statement& by_id,
                                       std::span<const Statement> by_list,
                                       std::span<const int64_t> ids) {
  // Lists of kIdsPerDelete ids while so many are left, then one list of
  // each smaller size down to kFewestIdsInList that the count left holds,
  // then the last few ids one by one: no place is left without an id.
  auto lock = conn_->Lock();
  for (size_t size = by_list.size(); size-- > 0;) {
    const size_t places = ListPlaces(size);
    while (ids.size() >= places) {
      PreparedStatement ps = MORVIX_TRY(conn_->Prepare(by_list[size]));
      Binder params = ps.Params();
      for (const int64_t id : ids.first(places)) MORVIX_TRY(params.Bind(id));
      MORVIX_TRY(conn_->Run(ps));
      ids = ids.subspan(places);
    }
  }
  for (const int64_t id : ids) MORVIX_TRY(Discard(conn_->Exec(by_id, id)));
  return {};
}

Result<std::vector<int64_t>> ContentTreeQueries::ListChildIDs(int64_t id) {
  return conn_->QueryMany<int64_t>(kListChildIDs, id);
}

Result<std::vector<AllContentForNodeRow>>
ContentTreeQueries::GetAllContentForNodes() {
  std::vector<AllContentForNodeRow> rows;
  auto read = [&rows](RowReader& r) -> Status {
    ContentWithDepth row;
    MORVIX_TRY(Scan(r, row));
    if (row.Depth >= kMaxTreeDepth) return Fail(ErrTreeTooDeep);
    rows.push_back({.RootID = row.RootID,
                    .AllContent = std::move(row.AllContent).value_or("")});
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

// Runs a read of NodeWithPartRow rows, handing each to `sink`; `parent` as
// in Scan.
template <typename... Args>
Status EachNodeWithPart(Connection& conn, const Statement& st,
                        std::optional<int64_t> parent,
                        const NodeWithPartSink& sink, const Args&... args) {
  NodeWithPartRow row;
  return conn.QueryEach(
      st,
      [&](RowReader& r) -> Status {
        MORVIX_TRY(Scan(r, row, parent));
        return sink(row);
      },
      args...);
}

}  // namespace

namespace {

// The node columns of a row from `first` on, in ContentNode's column order;
// the parent's column only without `parent` (see Scan).
Status ScanNode(RowReader& r, int first, ContentNode& node,
                std::optional<int64_t> parent = std::nullopt) {
  // The id is the table's rowid: always an integer.
  node.ID = sqlite3_column_int64(r.statement(), first);
  if (parent.has_value()) {
    node.ParentID = parent;
  } else {
    MORVIX_TRY(columns::Read(r, first + 1, node.ParentID));
  }
  MORVIX_TRY(columns::Read(r, first + 2, node.ContentNodeTypeID));
  MORVIX_TRY(columns::Read(r, first + 3, node.Idx));
  MORVIX_TRY(columns::Read(r, first + 4, node.ConfidenceScore));
  return columns::Read(r, first + 5, node.Virtual);
}

}  // namespace

Status Scan(RowReader& r, NodeWithPartRow& row,
            std::optional<int64_t> parent) {
  // Rows are read into one row object again and again, and neighbours are
  // mostly of one type: a type read just before keeps its name.
  const int64_t last_type = row.Node.Node.ContentNodeTypeID;
  const bool named = !row.Node.TypeName.empty();
  MORVIX_TRY(ScanNode(r, 0, row.Node.Node, parent));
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
  return EachNodeWithPart(*conn_, kListChildrenWithParts, parent_id, sink,
                          parent_id);
}

Status ContentTreeQueries::ListNodesByTypeNameWithParts(
    const std::string& name, const NodeWithPartSink& sink) {
  return EachNodeWithPart(*conn_, kListNodesByTypeNameWithParts, std::nullopt,
                          sink, name);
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

Result<std::optional<int64_t>> ContentTreeQueries::GetParentLink(int64_t id) {
  return conn_->QueryOne<std::optional<int64_t>>(kGetParentLink, id);
}

Result<std::vector<ChildIndex>> ContentTreeQueries::ListChildIndexesFrom(
    int64_t parent_id, int64_t index) {
  return conn_->QueryMany<ChildIndex>(kListChildIndexesFrom, parent_id, index);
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
