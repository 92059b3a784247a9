// Named statements over the content tree: nodes, their content parts and
// node types, with the rows they read and write. Writes take their row whole:
// an insert binds every column but the id and returns the row with the id it
// was given; an update binds the row by its id.
#ifndef MORVIX_DB_QUERIES_CONTENT_TREE_H_
#define MORVIX_DB_QUERIES_CONTENT_TREE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"
#include "db/connection.h"
#include "db/rows/content_tree.h"

namespace morvix::db {

// Deepest level the recursive tree statements walk to. Reaching it means
// the tree is deeper than supported or its parent links form a cycle; the
// statements stop there instead of running on. The statement texts
// carry the same number.
inline constexpr int64_t kMaxTreeDepth = 10000;

// The most ids one delete of many rows (DeleteContentNodes and the like)
// binds, a power of two: it runs once per so many ids, and the ids left
// over go by statements of exactly as many places (the last few by one
// statement each).
inline constexpr size_t kIdsPerDelete = 64;

// A recursive tree read reached kMaxTreeDepth.
inline const Error ErrTreeTooDeep{
    "content tree is deeper than 10000 levels or has a parent cycle"};

// The tables every read of NodeWithPartRow joins: nodes n, their types t,
// their parts p. The select list comes from the row's column list; each
// read adds its WHERE and ORDER BY.
#define MORVIX_NODE_WITH_PART_JOINS                                    \
  "FROM mrvx_content_nodes n\n"                                        \
  "JOIN mrvx_content_node_types t ON n.content_node_type_id = t.id\n"  \
  "LEFT JOIN mrvx_content_node_parts p ON p.content_node_id = n.id"

// Reads the row's columns as the generic Scan would, only faster: these rows
// come once per node of a walk. `row` belongs to one read (a statement's
// run): when the type is the one of the row read before, its name is kept.
// `parent` is given by the reads whose statement asks for the rows of one
// parent (`n.parent_id = ?`): every row has that parent, and its column is
// not read.
Status Scan(RowReader& r, NodeWithPartRow& row,
            std::optional<int64_t> parent = std::nullopt);

// Receives the rows of a read one by one; the row is reused for the next.
using NodeWithPartSink = std::function<Status(NodeWithPartRow&)>;
// The same for the reads that stop once it answers true.
using NodeWithPartUntil = std::function<Result<bool>(NodeWithPartRow&)>;

// Reads the row as the generic Scan would, only faster (see above).
Status Scan(RowReader& r, NodePartRow& row);
using NodePartSink = std::function<Status(NodePartRow&)>;

// The content-tree statements over one connection. A one-row read that finds
// nothing fails with ErrNoRows; every other failure is the database's own.
class ContentTreeQueries {
 public:
  explicit ContentTreeQueries(Connection* conn) : conn_(conn) {}

  // Every statement of the family, by name: the tree's and the sibling
  // reads'.
  static std::span<const NamedStatement> Statements();
  static std::span<const NamedStatement> SiblingStatements();

  Result<int64_t> CountNodesByTypeName(const std::string& type_name);
  Result<ContentNode> CreateContentNode(const ContentNode& row);
  Result<ContentNodePart> CreateContentPart(const ContentNodePart& row);
  Status DeleteContentNode(int64_t id);
  Status DeleteContentPartsByNodeID(int64_t content_node_id);
  // The parts of the nodes `ids`, and those nodes, with what the schema
  // deletes with them.
  Status DeleteContentPartsOfNodes(std::span<const int64_t> ids);
  Status DeleteContentNodes(std::span<const int64_t> ids);
  // The ids of the children of `id`, in no order.
  Result<std::vector<int64_t>> ListChildIDs(int64_t id);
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
  // The parent id of node `id`, absent for a root; ErrNoRows when no node
  // has that id.
  Result<std::optional<int64_t>> GetParentLink(int64_t id);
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

 private:
  // Deletes by `ids` through `by_id`, of one place, and the IN lists
  // `by_list`, of 4, 8, … kIdsPerDelete places.
  Status DeleteByIds(const Statement& by_id, std::span<const Statement> by_list,
                     std::span<const int64_t> ids);
};

}  // namespace morvix::db

#endif  // MORVIX_DB_QUERIES_CONTENT_TREE_H_
