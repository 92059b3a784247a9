// Content nodes as stored: node rows, their text in content-part rows, the
// walks and lookups over the tree, the whole-document bulk reads, and the
// labelling cache that answers node and child reads from memory. One object
// serves the four node interfaces of the model.
//
// Writes of several statements (a node with its text, an update, a subtree
// delete, a new set of parts) are all-or-nothing. Walks are iterative and
// fail with model::ErrContentTreeCycle (identity kept) on parent links that
// loop. Lock order inside: the connection's lock, then the cache's.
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
#include "db/rows/content_tree.h"
#include "model/node_repositories.h"
#include "storage/cache_read.h"
#include "storage/node_cache.h"

namespace morvix::storage {

class NativeAdapter;

using model::NodeRecords;

class RecordAssembler;

class ContentNodeRepository final : public model::NodeWriter,
                                    public model::NodeNavigator,
                                    public model::NodeLabellingCache,
                                    public model::NodeBulkReader {
 public:
  explicit ContentNodeRepository(std::shared_ptr<NativeAdapter> queries);

  // Labelling cache.
  Status PreloadCache() override;
  void ClearCache() override;
  const model::CachedNodeView* LoadedNodes() override;
  bool CacheLoaded() const { return cache_.loaded(); }

  // Called after every successful Delete, with the connection's lock held,
  // with the ids of the deleted nodes (their tag and feature links and boxes
  // went with them). Set once, before the repository is shared.
  using DeleteListener = std::function<void(const std::vector<int64_t>&)>;
  void SetDeleteListener(DeleteListener listener) {
    on_delete_ = std::move(listener);
  }

  // Writes.
  Status HoldingWriteLock(const std::function<Status()>& fn) override;
  Status InWriteSteps(const std::function<Status()>& fn) override;
  Status Atomically(const std::function<Status()>& fn) override;
  Status Create(NodeRecord& node) override;
  Status Update(const NodeRecord& node) override;
  Status UpdateFields(const NodeRecord& node,
                      model::NodeFieldSet fields) override;
  Status Delete(int64_t id) override;
  Status SetContentParts(int64_t id,
                         const std::vector<model::ContentPart>& parts) override;

  // Navigation.
  Result<NodeRecord> GetByID(int64_t id) override;
  Result<NodeRecord> GetRowByID(int64_t id) override;
  Result<NodeRecord> GetStoredByID(int64_t id, bool with_text) override;
  Result<std::optional<NodeRecord>> GetNodeByUuid(
      std::string_view uuid) override;
  Result<std::vector<model::ContentPart>> GetContentParts(int64_t id) override;
  Result<NodeRecords> GetChildren(int64_t id) override;
  Result<NodeRecords> GetChildrenOf(const NodeRecord& node) override;
  Result<NodeRecords> GetStoredChildrenOf(const NodeRecord& node) override;
  Result<std::optional<int64_t>> MaxChildIndex(int64_t id) override;
  Result<std::vector<db::ChildIndex>> ChildIndexesFrom(int64_t id,
                                                       int64_t index) override;
  Result<std::optional<NodeRecord>> GetParent(int64_t id) override;
  Result<std::vector<int64_t>> StoredLineage(int64_t id) override;
  Result<bool> IsStored(int64_t id) override;
  Result<std::optional<int64_t>> StoredParent(int64_t id) override;
  Result<NodeRecords> GetSiblings(int64_t id) override;
  Result<NodeRecords> GetAncestors(int64_t id) override;
  Result<NodeRecords> GetNodePath(int64_t id) override;
  Result<NodeRecords> GetDescendants(int64_t id) override;
  Result<std::optional<NodeRecord>> NextNode(
      int64_t id, std::string_view type_pattern, bool skip_virtual,
      bool include_empty, model::TraverseOption option) override;
  Result<std::optional<NodeRecord>> PreviousNode(
      int64_t id, std::string_view type_pattern, bool skip_virtual,
      bool include_empty, model::TraverseOption option) override;
  Result<std::string> GetAllContent(int64_t id, std::string_view separator,
                                    bool trim) override;
  Result<NodeRecords> FindRootNodes() override;
  Result<int64_t> CountByTypeName(std::string_view type_name) override;

  // Bulk reads.
  Result<NodeRecords> ListAll() override;
  Result<int64_t> CountAll() override;
  Status ForEachNode(
      const std::function<Status(const NodeRecord&)>& fn) override;
  Status ForEachContentPart(
      const std::function<Status(const model::ContentPartWithNodeID&)>& fn)
      override;
  Result<std::vector<model::ContentPartWithNodeID>> ListAllContentParts()
      override;
  Result<std::vector<db::LineRow>> GetLines() override;
  Result<std::vector<db::TaggedNodeWithTagsRow>> GetTaggedNodesWithTags()
      override;
  Result<std::vector<db::AncestorChainRow>> GetAncestorChains() override;
  Result<std::vector<db::AllContentForNodeRow>> GetAllContentForNodes()
      override;
  Result<NodeRecords> FindByNodeTypeName(std::string_view type_name) override;
  Result<NodeRecords> SelectNodesByType(std::string_view type_name,
                                        int64_t limit) override;
  Result<NodeRecords> SelectNodesByTag(std::string_view tag_name,
                                       int64_t limit) override;
  Result<NodeRecords> SelectNodesByFeature(std::string_view feature_type,
                                           std::string_view feature_name,
                                           int64_t limit) override;
  Result<NodeRecords> GetAllTaggedNodes() override;
  Result<NodeRecords> GetAllStoredTaggedNodes() override;
  Result<NodeRecords> GetTaggedNodeByTagUuid(std::string_view uuid) override;

 private:
  // Drops a cache that was loaded inside a transaction rolled back since.
  void DropStaleCache();
  // A node as stored, from the cache while it is loaded, else from the
  // database (ErrNotFound when there is none); from the database without
  // its text unless `with_text`.
  Result<NodeRecord> GetRecord(int64_t id, bool with_text = true,
                               CacheRead cache_read = CacheRead::kSnapshot);
  // The children as stored, from the cache where it answers `read` (see
  // NativeAdapter::FromCache).
  Result<NodeRecords> ChildRecords(int64_t id, CacheRead read);
  // The children of `node` as ChildRecords gives them, none where the node
  // is known to have none.
  Result<NodeRecords> ChildrenOf(const NodeRecord& node, CacheRead read);
  // The children read from the database, in sibling order, with their texts
  // (telling which of them have no children).
  Result<NodeRecords> StoredChildRecords(int64_t id);
  // Runs `read`, which hands rows to an assembler, and returns the records.
  // A node of several parts has them read again by another statement: the
  // read is then made again inside a read of one state.
  template <typename Read>
  Result<NodeRecords> AssembledRead(const Read& read);
  // A record from a node row with its text read from the parts.
  Result<NodeRecord> ReadRecord(const db::ContentNodeRow& row);
  // The node's text: its stored parts joined in position order.
  Result<std::string> ReadContent(int64_t id);
  // An assembler of the nodes of one read, at the current content version,
  // reading the texts of nodes of several parts through ReadContent.
  RecordAssembler Assembler();
  // The subtree below `id` in pre-order, children as ChildRecords gives them.
  Result<NodeRecords> DescendantRecords(int64_t id);
  // The ancestors of `id`, root first; the first record read is `id`'s own
  // row, always from the database.
  // The parent's id of node `id` (nothing for a root), from the labelling
  // cache while it is loaded; db::ErrNoRows when there is no such node.
  Result<std::optional<int64_t>> ParentIdOf(int64_t id);
  Result<NodeRecords> AncestorRecords(int64_t id);
  Result<std::optional<NodeRecord>> SiblingSearch(int64_t id,
                                                  std::string_view type_pattern,
                                                  bool skip_virtual,
                                                  bool include_empty,
                                                  bool forward);
  // Runs a node query and reads the texts of its rows, keeping only the
  // first `limit` rows when it is above 0; the records from the labelling
  // cache where it holds them and answers `cache_read`.
  Result<NodeRecords> QueryNodes(
      const std::function<Result<std::vector<db::ContentNodeRow>>()>& query,
      int64_t limit = 0, CacheRead cache_read = CacheRead::kSnapshot);
  // Gives the records at the positions `which` their texts.
  Status ReadContents(NodeRecords& records, const std::vector<size_t>& which);
  // The row as stored from a record: its type resolved by name (created
  // when `create`), the flag as 0 or 1 and a NaN confidence as NULL.
  Result<db::ContentNode> StoredRow(const NodeRecord& node, bool create);
  // Create's writes when the node's type exists and a transaction is open:
  // the node row, then its text part; a text part that fails takes the node
  // row away again, so no savepoint is needed.
  Status CreateUndoingOnFailure(NodeRecord& record, int64_t type_id);
  // Refuses, before a row is written, to store a new node under
  // `parent_id` when that row does not exist. Many children created one
  // after another under one parent look it up once (see KnownParent).
  Status CheckNewParent(int64_t parent_id);
  // Refuses to store the stored node `id` under `parent_id` unless that row
  // exists and is neither the node nor one of its descendants.
  Status CheckMove(int64_t id, int64_t parent_id);
  // The node `id` and the ids of its subtree by depth: `id` alone first,
  // then its children, their children, and so on. Fails with
  // model::ErrContentTreeCycle where `id` is its own descendant.
  Result<std::vector<std::vector<int64_t>>> SubtreeLevels(int64_t id);

  // The largest child index of the parent that nodes were last appended
  // to, valid while the connection's content version stays at `version`
  // (see NativeAdapter::ContentVersion): appending many children to one
  // parent reads it once. Guarded by the connection's lock.
  struct AppendPoint {
    int64_t parent_id = 0;
    std::optional<int64_t> largest;
    std::optional<uint64_t> version;
  };

  // The stored row of the sibling the last sibling search found, valid
  // while the content version stays at `version`: a walk from sibling to
  // sibling then reads no row for the node it starts from. Guarded by the
  // connection's lock.
  struct SiblingPoint {
    db::ContentNode row;
    std::optional<uint64_t> version;
  };

  // The parent the last node was created under, known to be stored while
  // the content version stays at `version`. Guarded by the connection's
  // lock.
  struct KnownParent {
    int64_t id = 0;
    std::optional<uint64_t> version;
  };

  std::shared_ptr<NativeAdapter> q_;
  NodeCache cache_;
  AppendPoint append_;
  KnownParent known_parent_;
  SiblingPoint last_sibling_;
  DeleteListener on_delete_;
};

// Node records from the rows of a read that brings nodes with their texts
// (one row per part, the rows of a node next to each other), in the order of
// the rows; nodes without children are marked so at `version`. The texts of
// one read share one buffer, which lives as long as any of them. A node of
// several parts (rare: files of the older layout) has its parts read again,
// in their order, by `read_content` when the read is done.
class RecordAssembler {
 public:
  using ContentReader = std::function<Result<std::string>(int64_t id)>;

  RecordAssembler(std::optional<uint64_t> version, ContentReader read_content);
  // Makes room for `nodes` records before the first Add (a read that knows
  // how many nodes it brings: the records then never move while they come).
  void Reserve(size_t nodes);
  // Copies what it keeps of the row (the row is left to be reused).
  void Add(const db::NodeWithPartRow& row);
  // Whether Finish reads the parts of a node again.
  bool RereadsParts() const { return !several_.empty(); }
  Result<NodeRecords> Finish();

 private:
  // A piece of `texts_`.
  struct Span {
    size_t offset = 0;
    size_t size = 0;
  };

  std::optional<uint64_t> version_;
  ContentReader read_content_;
  NodeRecords records_;
  std::vector<Span> spans_;      // the text of each record
  std::vector<size_t> several_;  // the records of more than one part
  std::string texts_;
};

// The stored form of a node row (without its text).
NodeRecord RecordFromRow(const db::ContentNodeRow& row);

// The node's text from its part rows: their texts in position order (equal
// positions in row id order), NULL as empty, without separator. `parts` is
// reordered.
std::string ContentFromParts(std::vector<db::ContentNodePart>& parts);

// Parses an unsigned decimal id of at most 64 bits: digits only (leading
// zeros allowed), no sign, spaces or other forms.
std::optional<uint64_t> ParseNodeUuid(std::string_view text);

}  // namespace morvix::storage

#endif  // MORVIX_STORAGE_CONTENT_NODE_REPOSITORY_H_
