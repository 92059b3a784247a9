// Repository interfaces of the content tree: nodes with their content parts,
// and node types. The storage layer implements them; the model reaches them
// through the document's RepositoryManager.
//
// Conventions for every repository interface of the model:
// - No operation takes a lock or opens a transaction of its own, except that a
//   single operation made of several statements runs inside a savepoint.
// - A one-row lookup that finds nothing returns db::ErrNoRows unchanged
//   unless the operation says "or null"/"or nothing"; other database errors
//   come back unchanged.
// - Operations that store a new record set its `ID`, hence the non-const
//   reference.
#ifndef MORVIX_MODEL_CONTENT_NODE_REPOSITORY_H_
#define MORVIX_MODEL_CONTENT_NODE_REPOSITORY_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "model/node_records.h"

namespace morvix::model {

class ContentNode;
using ContentNodePtr = std::shared_ptr<ContentNode>;
using ContentNodeList = std::vector<ContentNodePtr>;

// Every node returned is a new object, wired with the repository manager
// (ContentNode::SetRepositoryManager) unless said otherwise, and carries its
// `Virtual` flag as stored.
class ContentNodeRepository {
 public:
  virtual ~ContentNodeRepository() = default;

  // Drops the labelling cache.
  virtual void ClearCache() = 0;
  // Number of nodes whose type name equals `type_name` exactly.
  virtual Result<int64_t> CountByTypeName(std::string_view type_name) = 0;
  // Creates the type by name when missing, inserts the row, sets node.ID and
  // stores a non-empty `Content` as one text part at position 0.
  virtual Status Create(ContentNode& node) = 0;
  // The type must exist by name (db::ErrNoRows otherwise); rewrites the row
  // and replaces the parts by one text part holding `Content` (none when it
  // is empty).
  virtual Status Update(const ContentNode& node) = 0;
  // Deletes the node with its whole subtree and their parts.
  virtual Status Delete(uint64_t id) = 0;
  // By id ascending.
  virtual Result<ContentNodeList> FindByNodeTypeName(
      std::string_view type_name) = 0;
  // Children read from the database (never the cache), in index order.
  virtual Result<ContentNodeList> FindByParentID(uint64_t id) = 0;
  // Nodes without parent, by index ascending, absent indexes first.
  virtual Result<ContentNodeList> FindRootNodes() = 0;
  // The node's own content and its descendants' in pre-order, empty ones
  // skipped, each trimmed when `trim` is set, joined with `separator`.
  virtual Result<std::string> GetAllContent(uint64_t id,
                                            std::string_view separator,
                                            bool trim) = 0;
  virtual Result<std::vector<AllContentForNodeRow>> GetAllContentForNodes() = 0;
  // Nodes linked to at least one tag, once each, by id ascending.
  virtual Result<ContentNodeList> GetAllTaggedNodes() = 0;
  virtual Result<std::vector<AncestorChainRow>> GetAncestorChains() = 0;
  // From the root down to the direct parent. Fails with an error on a cycle.
  virtual Result<ContentNodeList> GetAncestors(uint64_t id) = 0;
  // The node; db::ErrNoRows when there is none (while the labelling cache is
  // loaded: when it is not cached).
  virtual Result<ContentNodePtr> GetByID(uint64_t id) = 0;
  // Index ascending, absent indexes first (from the labelling cache while it
  // is loaded: absent counting as 0, ties by id).
  virtual Result<ContentNodeList> GetChildren(uint64_t id) = 0;
  // The largest index among the children of `id`; absent when none has one.
  virtual Result<std::optional<int64_t>> MaxChildIndex(uint64_t id) = 0;
  virtual Result<std::vector<ContentPart>> GetContentParts(uint64_t id) = 0;
  // The subtree below the node in pre-order. Fails with an error on a cycle.
  virtual Result<ContentNodeList> GetDescendants(uint64_t id) = 0;
  virtual Result<std::vector<LineRow>> GetLines() = 0;
  // The node whose id is the unsigned decimal `uuid`; null (no error) when
  // the text is no such number or no node has that id.
  virtual Result<ContentNodePtr> GetNodeByUUID(std::string_view uuid) = 0;
  // GetAncestors followed by the node itself.
  virtual Result<ContentNodeList> GetNodePath(uint64_t id) = 0;
  // The parent, or null for a root.
  virtual Result<ContentNodePtr> GetParent(uint64_t id) = 0;
  // The other children of the node's parent, in index order; none for a
  // root.
  virtual Result<ContentNodeList> GetSiblings(uint64_t id) = 0;
  virtual Result<ContentNodeList> GetTaggedNodeByTagUUID(
      std::string_view uuid) = 0;
  virtual Result<std::vector<TaggedNodeWithTagsRow>>
  GetTaggedNodesWithTags() = 0;
  // Every node by id ascending, with an empty `Content`.
  virtual Result<ContentNodeList> ListAll() = 0;
  virtual Result<std::vector<ContentPartWithNodeID>> ListAllContentParts() = 0;
  // The first (NextNode) or last (PreviousNode) sibling after (before) the
  // node whose type matches the RE2 `type_pattern` (empty or ".*": any),
  // that is not virtual when `skip_virtual`, and whose content is not empty
  // unless `include_empty`; null when none. A bad pattern fails with
  // "invalid node type regex: <cause>".
  virtual Result<ContentNodePtr> NextNode(uint64_t id,
                                          std::string_view type_pattern,
                                          bool skip_virtual, bool include_empty,
                                          TraverseOption option) = 0;
  virtual Result<ContentNodePtr> PreviousNode(uint64_t id,
                                              std::string_view type_pattern,
                                              bool skip_virtual,
                                              bool include_empty,
                                              TraverseOption option) = 0;
  // Loads the labelling cache.
  virtual Status PreloadCache() = 0;
  // A `limit` above 0 keeps only the first `limit` nodes (by id).
  virtual Result<ContentNodeList> SelectNodesByFeature(
      std::string_view feature_type, std::string_view feature_name,
      int64_t limit) = 0;
  virtual Result<ContentNodeList> SelectNodesByTag(std::string_view tag_name,
                                                   int64_t limit) = 0;
  virtual Result<ContentNodeList> SelectNodesByType(std::string_view type_name,
                                                    int64_t limit) = 0;
  // Replaces all stored parts of the node by `parts`.
  virtual Status SetContentParts(uint64_t id,
                                 const std::vector<ContentPart>& parts) = 0;
};

class ContentNodeTypeRepository {
 public:
  virtual ~ContentNodeTypeRepository() = default;

  virtual Status Delete(uint64_t id) = 0;
  // By id ascending.
  virtual Result<std::vector<ContentNodeType>> FindAll() = 0;
  // The type with that name, inserted when missing.
  virtual Result<ContentNodeType> GetOrCreate(std::string_view name) = 0;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_CONTENT_NODE_REPOSITORY_H_
