// Content nodes as stored: node rows, their text in content-part rows, the
// walks and lookups over the tree, the whole-document bulk reads, and the
// labelling cache that answers node and child reads from memory.
//
// Writes of several statements (a node with its text, an update, a subtree
// delete, a new set of parts) are all-or-nothing. Every node handed out is a
// new object wired with the repository manager. Walks are iterative and fail
// with model::ErrContentTreeCycle (identity kept) on parent links that loop.
#ifndef MORVIX_STORAGE_CONTENT_NODE_REPOSITORY_H_
#define MORVIX_STORAGE_CONTENT_NODE_REPOSITORY_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "db/queries/content_tree.h"
#include "model/content_node.h"
#include "model/content_node_repository.h"
#include "model/repository_manager.h"
#include "storage/node_cache.h"
#include "storage/query_adapter.h"

namespace morvix::storage {

class ContentNodeRepository final : public model::ContentNodeRepository {
 public:
  explicit ContentNodeRepository(std::shared_ptr<NativeAdapter> queries);

  // The manager attached to every node handed out. Set once, by the manager
  // that owns this repository, before the repository is used.
  void SetManager(std::weak_ptr<model::RepositoryManager> manager) {
    manager_ = std::move(manager);
  }

  // Labelling cache.
  Status PreloadCache() override;
  void ClearCache() override;
  bool CacheLoaded() const { return cache_.loaded(); }

  // Storage of nodes and parts.
  Status Create(model::ContentNode& node) override;
  Status Update(const model::ContentNode& node) override;
  Status Delete(uint64_t id) override;
  Result<model::ContentNodePtr> GetByID(uint64_t id) override;
  Result<std::vector<model::ContentPart>> GetContentParts(uint64_t id) override;
  Status SetContentParts(uint64_t id,
                         const std::vector<model::ContentPart>& parts) override;
  Result<model::ContentNodeList> ListAll() override;
  Result<std::vector<model::ContentPartWithNodeID>> ListAllContentParts()
      override;

  // Navigation.
  Result<model::ContentNodeList> FindByParentID(uint64_t id) override;
  Result<model::ContentNodeList> GetChildren(uint64_t id) override;
  Result<std::optional<int64_t>> MaxChildIndex(uint64_t id) override;
  Result<model::ContentNodePtr> GetParent(uint64_t id) override;
  Result<model::ContentNodeList> GetSiblings(uint64_t id) override;
  Result<model::ContentNodeList> GetAncestors(uint64_t id) override;
  Result<model::ContentNodeList> GetNodePath(uint64_t id) override;
  Result<model::ContentNodeList> GetDescendants(uint64_t id) override;
  Result<model::ContentNodePtr> NextNode(uint64_t id,
                                         std::string_view type_pattern,
                                         bool skip_virtual, bool include_empty,
                                         model::TraverseOption option) override;
  Result<model::ContentNodePtr> PreviousNode(
      uint64_t id, std::string_view type_pattern, bool skip_virtual,
      bool include_empty, model::TraverseOption option) override;
  Result<std::string> GetAllContent(uint64_t id, std::string_view separator,
                                    bool trim) override;

  // Selection and lookups.
  Result<model::ContentNodeList> FindRootNodes() override;
  Result<model::ContentNodeList> FindByNodeTypeName(
      std::string_view type_name) override;
  Result<model::ContentNodeList> SelectNodesByType(std::string_view type_name,
                                                   int64_t limit) override;
  Result<model::ContentNodeList> SelectNodesByTag(std::string_view tag_name,
                                                  int64_t limit) override;
  Result<model::ContentNodeList> SelectNodesByFeature(
      std::string_view feature_type, std::string_view feature_name,
      int64_t limit) override;
  Result<model::ContentNodeList> GetAllTaggedNodes() override;
  Result<model::ContentNodeList> GetTaggedNodeByTagUUID(
      std::string_view uuid) override;
  Result<model::ContentNodePtr> GetNodeByUUID(std::string_view uuid) override;
  Result<int64_t> CountByTypeName(std::string_view type_name) override;

  // Whole-document bulk reads.
  Result<std::vector<model::LineRow>> GetLines() override;
  Result<std::vector<model::TaggedNodeWithTagsRow>> GetTaggedNodesWithTags()
      override;
  Result<std::vector<model::AncestorChainRow>> GetAncestorChains() override;
  Result<std::vector<model::AllContentForNodeRow>> GetAllContentForNodes()
      override;

 private:
  // Drops a cache that was loaded inside a transaction rolled back since.
  void DropStaleCache() { cache_.DropIfRolledBack(q_->RollbackGeneration()); }
  // A node as stored, from the cache while it is loaded, else from the
  // database (db::ErrNoRows when there is none).
  Result<NodeRecord> GetRecord(int64_t id);
  // The children as stored, from the cache while it is loaded.
  Result<std::vector<NodeRecord>> ChildRecords(int64_t id);
  // The children read from the database, in sibling order, without and with
  // their texts.
  Result<std::vector<NodeRecord>> StoredChildRows(int64_t id);
  Result<std::vector<NodeRecord>> StoredChildRecords(int64_t id);
  // A record from a node row with its text read from the parts.
  Result<NodeRecord> ReadRecord(const db::ContentNodeRow& row);
  Result<std::vector<NodeRecord>> ReadRecords(
      const std::vector<db::ContentNodeRow>& rows);
  // The node's text: its stored parts joined in position order.
  Result<std::string> ReadContent(int64_t id);
  // The subtree below `id` in pre-order, children as ChildRecords gives them.
  Result<std::vector<NodeRecord>> DescendantRecords(int64_t id);
  // The ancestors of `id`, root first; the first record read is `id`'s own
  // row, always from the database.
  Result<std::vector<NodeRecord>> AncestorRecords(int64_t id);
  Result<model::ContentNodePtr> SiblingSearch(int64_t id,
                                              std::string_view type_pattern,
                                              bool skip_virtual,
                                              bool include_empty, bool forward);
  // Runs a node query and turns its rows into wired nodes with their texts,
  // keeping only the first `limit` rows when it is above 0.
  Result<model::ContentNodeList> QueryNodes(
      const std::function<Result<std::vector<db::ContentNodeRow>>()>& query,
      int64_t limit = 0);

  // Resolves a node's type id by name, creating the type when `create`.
  Result<int64_t> ResolveType(const std::string& name, bool create);
  // Deletes the subtree of `id` (not `id` itself), each node after its own
  // descendants, children in sibling order; returns the deleted ids.
  Result<std::vector<int64_t>> DeleteDescendants(int64_t id);

  model::ContentNodePtr Wire(const NodeRecord& record) const;
  model::ContentNodeList WireAll(const std::vector<NodeRecord>& records) const;

  std::shared_ptr<NativeAdapter> q_;
  std::weak_ptr<model::RepositoryManager> manager_;
  NodeCache cache_;
};

// The stored form of a node row (without its text).
NodeRecord RecordFromRow(const db::ContentNodeRow& row);

// The node's text from its part rows: their texts in position order (equal
// positions in row id order), NULL as empty, without separator. `parts` is
// reordered.
std::string ContentFromParts(std::vector<db::ContentNodePart>& parts);

// Parses an unsigned decimal id of at most 64 bits: digits only (leading
// zeros allowed), no sign, spaces or other forms.
std::optional<uint64_t> ParseNodeUUID(std::string_view text);

}  // namespace morvix::storage

#endif  // MORVIX_STORAGE_CONTENT_NODE_REPOSITORY_H_
