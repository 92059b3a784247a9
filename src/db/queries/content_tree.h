// Named statements over the content tree: nodes, their content parts and
// node types, with the rows they read and write. Writes take their row whole:
// an insert binds every column but the id and returns the row with the id it
// was given; an update binds the row by its id.
#ifndef MORVIX_DB_QUERIES_CONTENT_TREE_H_
#define MORVIX_DB_QUERIES_CONTENT_TREE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "db/connection.h"

namespace morvix::db {

// Deepest level the recursive tree statements walk to. Reaching it means
// the tree is deeper than supported or its parent links form a cycle; the
// statements stop there instead of running on. The statement texts
// carry the same number.
inline constexpr int64_t kMaxTreeDepth = 10000;

// A recursive tree read reached kMaxTreeDepth.
inline const Error ErrTreeTooDeep{
    "content tree is deeper than 10000 levels or has a parent cycle"};

// ---------------------------------------------------------------------------
// Rows.

struct ContentNode {
  int64_t ID = 0;
  std::optional<int64_t> ParentID;
  int64_t ContentNodeTypeID = 0;
  std::optional<int64_t> Idx;
  std::optional<double> ConfidenceScore;
  std::optional<int64_t> Virtual;
  static constexpr auto Columns() {
    return std::tuple(Col("ID", &ContentNode::ID),
                      Col("ParentID", &ContentNode::ParentID),
                      Col("ContentNodeTypeID", &ContentNode::ContentNodeTypeID),
                      Col("Idx", &ContentNode::Idx),
                      Col("ConfidenceScore", &ContentNode::ConfidenceScore),
                      Col("Virtual", &ContentNode::Virtual));
  }
};

// A node with its type's name; the shape of every node read.
struct ContentNodeRow {
  ContentNode Node;
  std::string TypeName;
  static constexpr auto Columns() {
    return std::tuple(Col("Node", &ContentNodeRow::Node),
                      Col("TypeName", &ContentNodeRow::TypeName));
  }
};

struct ContentNodePart {
  int64_t ID = 0;
  int64_t ContentNodeID = 0;
  int64_t Pos = 0;
  std::optional<std::string> Content;
  std::optional<int64_t> ContentIdx;
  static constexpr auto Columns() {
    return std::tuple(Col("ID", &ContentNodePart::ID),
                      Col("ContentNodeID", &ContentNodePart::ContentNodeID),
                      Col("Pos", &ContentNodePart::Pos),
                      Col("Content", &ContentNodePart::Content),
                      Col("ContentIdx", &ContentNodePart::ContentIdx));
  }
};

// A node with its type's name, whether it has children of its own, and the
// text of one of its parts (NULL for a node without parts, or a part without
// text): the reads that bring nodes with their texts give one such row per
// part, the rows of one node next to each other, in no particular order of
// parts. The text is a view of the statement's row: the sink copies what it
// keeps before the next row.
struct NodeWithPartRow {
  ContentNodeRow Node;
  int64_t HasChildren = 0;
  std::optional<std::string_view> PartContent;
  static constexpr auto Columns() {
    return std::tuple(Col("Node", &NodeWithPartRow::Node),
                      Col("HasChildren", &NodeWithPartRow::HasChildren),
                      Col("PartContent", &NodeWithPartRow::PartContent));
  }
};

// The select list and joins of every read that gives NodeWithPartRow rows,
// in the column order Scan(NodeWithPartRow&) reads; each read adds its WHERE
// and ORDER BY.
#define MORVIX_NODE_WITH_PART_FROM                                         \
  "SELECT n.id, n.parent_id, n.content_node_type_id, n.idx,\n"             \
  "       n.confidence_score, n.virtual, t.name as node_type_name,\n"      \
  "       EXISTS (SELECT 1 FROM mrvx_content_nodes c\n"                    \
  "               WHERE c.parent_id = n.id),\n"                            \
  "       p.content\n"                                                     \
  "FROM mrvx_content_nodes n\n"                                            \
  "JOIN mrvx_content_node_types t ON n.content_node_type_id = t.id\n"      \
  "LEFT JOIN mrvx_content_node_parts p ON p.content_node_id = n.id\n"

// Reads the row's columns as the generic Scan would, only faster: these rows
// come once per node of a walk. `row` belongs to one read (a statement's
// run): when the type is the one of the row read before, its name is kept.
Status Scan(RowReader& r, NodeWithPartRow& row);

// Receives the rows of a read one by one; the row is reused for the next.
using NodeWithPartSink = std::function<Status(NodeWithPartRow&)>;
// The same for the reads that stop once it answers true.
using NodeWithPartUntil = std::function<Result<bool>(NodeWithPartRow&)>;

// A node with one of its parts (the part's columns all NULL for a node
// without parts), as the whole-tree read gives them; the text is a view of
// the statement's row, as in NodeWithPartRow.
struct NodePartRow {
  ContentNode Node;
  std::optional<int64_t> PartID;
  std::optional<int64_t> PartPos;
  std::optional<std::string_view> PartContent;
  static constexpr auto Columns() {
    return std::tuple(Col("Node", &NodePartRow::Node),
                      Col("PartID", &NodePartRow::PartID),
                      Col("PartPos", &NodePartRow::PartPos),
                      Col("PartContent", &NodePartRow::PartContent));
  }
};
// Reads the row as the generic Scan would, only faster (see above).
Status Scan(RowReader& r, NodePartRow& row);
using NodePartSink = std::function<Status(NodePartRow&)>;

// A child's id with its index.
struct ChildIndex {
  int64_t ID = 0;
  int64_t Idx = 0;
};

struct ContentNodeType {
  int64_t ID = 0;
  std::string Name;
  static constexpr auto Columns() {
    return std::tuple(Col("ID", &ContentNodeType::ID),
                      Col("Name", &ContentNodeType::Name));
  }
};

struct AllContentForNodeRow {
  int64_t RootID = 0;
  std::string AllContent;
  static constexpr auto Columns() {
    return std::tuple(Col("RootID", &AllContentForNodeRow::RootID),
                      Col("AllContent", &AllContentForNodeRow::AllContent));
  }
};

struct AncestorChainRow {
  int64_t RootID = 0;
  int64_t AncestorID = 0;
  std::optional<int64_t> ParentID;
  std::optional<int64_t> Idx;
  int64_t Level = 0;
  std::string TypeName;
  static constexpr auto Columns() {
    return std::tuple(Col("RootID", &AncestorChainRow::RootID),
                      Col("AncestorID", &AncestorChainRow::AncestorID),
                      Col("ParentID", &AncestorChainRow::ParentID),
                      Col("Idx", &AncestorChainRow::Idx),
                      Col("Level", &AncestorChainRow::Level),
                      Col("TypeName", &AncestorChainRow::TypeName));
  }
};

struct LineRow {
  int64_t ID = 0;
  int64_t Lvl = 0;
  int64_t Nt = 0;
  std::optional<std::string> Content;
  static constexpr auto Columns() {
    return std::tuple(Col("ID", &LineRow::ID), Col("Lvl", &LineRow::Lvl),
                      Col("Nt", &LineRow::Nt),
                      Col("Content", &LineRow::Content));
  }
};

struct TaggedNodeWithTagsRow {
  int64_t NodeID = 0;
  std::optional<int64_t> ParentID;
  std::optional<int64_t> NodeIdx;
  std::optional<int64_t> NodeVirtual;
  std::string TypeName;
  int64_t TagID = 0;
  std::string TagName;
  std::optional<std::string> TagUuid;
  std::optional<std::string> TagValue;
  std::optional<std::string> GroupUuid;
  std::optional<std::string> ParentGroupUuid;
  Bytes TagData;
  std::optional<double> Confidence;
  std::optional<int64_t> CellIndex;
  std::optional<int64_t> StartPos;
  std::optional<int64_t> EndPos;
  std::optional<std::string> OwnerUri;
  static constexpr auto Columns() {
    return std::tuple(
        Col("NodeID", &TaggedNodeWithTagsRow::NodeID),
        Col("ParentID", &TaggedNodeWithTagsRow::ParentID),
        Col("NodeIdx", &TaggedNodeWithTagsRow::NodeIdx),
        Col("NodeVirtual", &TaggedNodeWithTagsRow::NodeVirtual),
        Col("TypeName", &TaggedNodeWithTagsRow::TypeName),
        Col("TagID", &TaggedNodeWithTagsRow::TagID),
        Col("TagName", &TaggedNodeWithTagsRow::TagName),
        Col("TagUuid", &TaggedNodeWithTagsRow::TagUuid),
        Col("TagValue", &TaggedNodeWithTagsRow::TagValue),
        Col("GroupUuid", &TaggedNodeWithTagsRow::GroupUuid),
        Col("ParentGroupUuid", &TaggedNodeWithTagsRow::ParentGroupUuid),
        Col("TagData", &TaggedNodeWithTagsRow::TagData),
        Col("Confidence", &TaggedNodeWithTagsRow::Confidence),
        Col("CellIndex", &TaggedNodeWithTagsRow::CellIndex),
        Col("StartPos", &TaggedNodeWithTagsRow::StartPos),
        Col("EndPos", &TaggedNodeWithTagsRow::EndPos),
        Col("OwnerUri", &TaggedNodeWithTagsRow::OwnerUri));
  }
};

// ---------------------------------------------------------------------------
// Statements of the content nodes and their parts.

// ---------------------------------------------------------------------------
// Statements of the node types.

// ---------------------------------------------------------------------------

// The content-tree statements over one connection. A one-row read that finds
// nothing fails with ErrNoRows; every other failure is the database's own.
class ContentTreeQueries {
 public:
  explicit ContentTreeQueries(Connection* conn) : conn_(conn) {}

  Result<int64_t> CountNodesByTypeName(const std::string& type_name);
  Result<ContentNode> CreateContentNode(const ContentNode& row);
  Result<ContentNodePart> CreateContentPart(const ContentNodePart& row);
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
  // ListAllNodes handed to `fn` row by row, without keeping the rows.
  Status EachNode(const std::function<Status(ContentNodeRow&)>& fn);
  // Every part row by row, by node id; the parts of one node in no
  // particular order (no sort is needed).
  Status EachContentPartByNode(
      const std::function<Status(ContentNodePart&)>& fn);
  Result<int64_t> CountContentNodes();
  // Every node with its parts, grouped by parent (roots first), each
  // parent's children in sibling order (index ascending, no index first,
  // then id), the rows of a node next to each other.
  Status ListTreeWithParts(const NodePartSink& sink);
  Result<std::vector<ContentNodeRow>> ListChildrenByParentID(
      std::optional<int64_t> parent_id);
  Result<std::vector<ContentNodePart>> ListContentPartsByNodeID(
      int64_t content_node_id);
  // The children of `parent_id` with their parts, in sibling order (index
  // ascending, no index first, then id).
  Status ListChildrenWithParts(int64_t parent_id, const NodeWithPartSink& sink);
  // The siblings after (before) `node` as stored, nearest first, with their
  // parts as ListChildrenWithParts gives them, until `sink` answers true;
  // nothing for a root.
  Status ListSiblingsAfter(const ContentNode& node,
                           const NodeWithPartUntil& sink);
  Status ListSiblingsBefore(const ContentNode& node,
                            const NodeWithPartUntil& sink);
  // The largest index among the children of `parent_id`; absent when no
  // child has one.
  Result<std::optional<int64_t>> GetMaxChildIndex(int64_t parent_id);
  // The ids and indexes of the children of `parent_id` whose index is at
  // least `index`, by index.
  Result<std::vector<ChildIndex>> ListChildIndexesFrom(int64_t parent_id,
                                                       int64_t index);
  Result<std::vector<ContentNodeRow>> ListNodesByFeatureTypeName(
      const std::string& name);
  Result<std::vector<ContentNodeRow>> ListNodesByTagName(
      const std::string& name);
  Result<std::vector<ContentNodeRow>> ListNodesByTagUuid(
      const std::optional<std::string>& uuid);
  Result<std::vector<ContentNodeRow>> ListNodesByTypeName(
      const std::string& name);
  // The nodes whose type is named `name`, by id, with their parts as
  // ListChildrenWithParts gives them.
  Status ListNodesByTypeNameWithParts(const std::string& name,
                                      const NodeWithPartSink& sink);
  Result<std::vector<ContentNodeRow>> ListNodesWithTags();
  Result<std::vector<ContentNodeRow>> ListRootNodes();
  Result<std::vector<ContentNodeRow>> ListSiblings(int64_t id);
  Status UpdateContentNode(const ContentNode& row);

  Result<ContentNodeType> CreateContentNodeType(const std::string& name);
  Status DeleteContentNodeType(int64_t id);
  Result<ContentNodeType> GetContentNodeTypeByName(const std::string& name);
  Result<std::vector<ContentNodeType>> ListContentNodeTypes();

 protected:
  Connection* conn_;
};

}  // namespace morvix::db

#endif  // MORVIX_DB_QUERIES_CONTENT_TREE_H_
