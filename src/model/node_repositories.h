// The repositories of the content tree, one interface per kind of use: node
// writes, navigation from one node, the labelling cache, whole-document bulk
// reads, and node types. The storage layer implements them; the model reaches
// them through the document's RepositoryManager, which never hands out null.
//
// Conventions for every repository interface of the model:
// - No operation takes the document's lock; callers hold it (see
//   model/document_lock.h). A single operation made of several statements
//   runs inside a savepoint, so a failure leaves nothing half-written.
// - One read state: every read operation of a document or of a node holds
//   the document lock through a read guard (kRead), whose read frame
//   (db::ReadFrame) begins a read transaction at the operation's first
//   statement and ends it with the operation, so that all the statements of
//   all the repositories it calls read one state of the file: another
//   connection's write is seen whole or not at all. A read the labelling
//   cache answers runs no statement and begins nothing. Only a read of one
//   statement at most names itself kReadOneStatement and has no frame; a
//   read that fills memory under the exclusive lock is kExclusiveRead. So
//   repository reads need no transaction of their own, but for those that
//   operations without a frame call too (a write's checks, a node reading
//   its row again after a rollback, the extraction engine's bulk reads):
//   they begin one where their first statement runs (db::Connection::
//   BeginRead, which inside a frame begins the frame).
// - One write state: an operation that reads stored data and writes from it
//   (a tree change, a feature append, a box from the children) runs its
//   reads and writes in one write transaction of the file: NodeWriter::
//   HoldingWriteLock or Atomically where it stores all or nothing,
//   InWriteSteps where a failing step keeps the steps before it, and
//   db::Connection::InWriteStepsFromRead for a look-up-or-store (a lookup
//   that stores what it does not find, as GetExternalData does), which
//   takes the write lock only at its first write and so may run its steps
//   a second time: only for steps that answer the same when run again. What it
//   reads of a node's features, tags and box, and of its children, it reads
//   with the Stored reads of those repositories (NodeNavigator::
//   GetStoredChildrenOf for the children), which the labelling cache (a
//   snapshot of the file) answers only where no other connection can change
//   the file.
// - A one-row lookup that finds nothing returns ErrNotFound (in the
//   database's words, "sql: no rows in result set") unless the operation
//   says "or nothing"; other database errors come back unchanged.
// - Walks are iterative and fail with ErrContentTreeCycle on parent links
//   that loop.
#ifndef MORVIX_MODEL_NODE_REPOSITORIES_H_
#define MORVIX_MODEL_NODE_REPOSITORIES_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/large_buffers.h"
#include "db/read_transaction.h"
#include "model/node_records.h"

namespace morvix::model {

// Storing, changing and deleting nodes and their parts.
class NodeWriter {
 public:
  virtual ~NodeWriter() = default;

  // Runs fn(), which reads the tree and then writes it, holding the file's
  // write lock throughout, so that no other connection to the file writes
  // between what it reads and what it writes (a busy file is waited for up
  // to the busy timeout). With no transaction open that is a write
  // transaction of its own, and a failure stores none of fn's writes;
  // inside an open transaction, which holds the lock already, fn just runs.
  virtual Status HoldingWriteLock(const std::function<Status()>& fn) = 0;
  // Runs fn(), which reads stored data and writes from it in steps (a
  // feature append, a box from the children), holding the file's write
  // lock throughout as HoldingWriteLock does; but, as a store of several
  // steps does, a step that fails keeps what the steps before it wrote.
  // With no transaction open that is a write transaction of its own,
  // committed whatever fn answers; inside an open one, fn just runs.
  virtual Status InWriteSteps(const std::function<Status()>& fn) = 0;
  // Runs fn(), which writes more than once, as one write: everything it
  // wrote is kept when it succeeds and undone when it fails (a savepoint
  // inside an open transaction, else a write transaction of its own).
  virtual Status Atomically(const std::function<Status()>& fn) = 0;

  // Creates the type named `node.Type` when missing, inserts the row, sets
  // node.Row.ID and node.Row.ContentNodeTypeID, and stores a non-empty
  // `Content` as one text part at position 0. A node with a parent is
  // stored only when the parent's row exists (ErrParentNotStored otherwise).
  virtual Status Create(NodeRecord& node) = 0;
  // The type must exist by name (ErrNotFound otherwise); rewrites the row
  // and replaces the parts by one text part holding `Content` (none when it
  // is empty).
  virtual Status Update(const NodeRecord& node) = 0;
  // Writes only the chosen `fields` of `node` and leaves the others as
  // stored, so that what another object of the same node wrote meanwhile
  // stays. kNodeContent replaces the parts by one text part holding
  // `Content` (none when it is empty); kNodeType needs the type to exist by
  // name. ErrNotFound when the node is not stored.
  //
  // Update and UpdateFields that give a stored node another parent store it
  // only under a stored row (ErrParentNotStored) that is neither the node
  // nor one of its descendants (ErrMoveUnderOwnSubtree); nothing is written
  // otherwise.
  virtual Status UpdateFields(const NodeRecord& node, NodeFieldSet fields) = 0;
  // Deletes the node with its whole subtree and their parts.
  virtual Status Delete(int64_t id) = 0;
  // Replaces all stored parts of the node by `parts`.
  virtual Status SetContentParts(int64_t id,
                                 const std::vector<ContentPart>& parts) = 0;
};

// Reads around one node: the node itself, its parts and its relatives.
// GetByID, StoredLineage and the node queries see one state of the
// database by themselves; the walks (ancestors, path, descendants, all
// content, the sibling search) within their caller's read frame.
class NodeNavigator {
 public:
  virtual ~NodeNavigator() = default;

  // ErrNotFound when there is none (while the labelling cache is loaded:
  // when it is not cached).
  virtual Result<NodeRecord> GetByID(int64_t id) = 0;
  // GetByID without the text, where it costs a read of its own (`Content`
  // may be empty): the node's row and type name.
  virtual Result<NodeRecord> GetRowByID(int64_t id) = 0;
  // GetByID for a write that works from what it reads: the row as the
  // database holds it, which the labelling cache (a snapshot of the file)
  // answers only where no other connection can change the file; without
  // its text (`Content` may be empty) unless `with_text`.
  virtual Result<NodeRecord> GetStoredByID(int64_t id, bool with_text) = 0;
  // The node whose id is the unsigned decimal `uuid`; nothing (no error)
  // when the text is no such number or no node has that id.
  virtual Result<std::optional<NodeRecord>> GetNodeByUuid(
      std::string_view uuid) = 0;
  virtual Result<std::vector<ContentPart>> GetContentParts(int64_t id) = 0;
  // Index ascending, absent indexes first (from the labelling cache while it
  // is loaded: absent counting as 0, ties by id).
  virtual Result<NodeRecords> GetChildren(int64_t id) = 0;
  // As GetChildren of node.Row.ID; a node read without children answers
  // without a statement while nothing was written since (see
  // NodeRecord::ChildlessAt).
  virtual Result<NodeRecords> GetChildrenOf(const NodeRecord& node) = 0;
  // GetChildrenOf for a write that works from the child list: the children
  // as the database holds them, which the labelling cache (a snapshot of
  // the file) answers only where no other connection can change the file.
  virtual Result<NodeRecords> GetStoredChildrenOf(const NodeRecord& node) = 0;
  // The largest index among the children of `id`; absent when none has one.
  virtual Result<std::optional<int64_t>> MaxChildIndex(int64_t id) = 0;
  // The ids and indexes of the children of `id` whose index is at least
  // `index`, by index (children without one are left out).
  virtual Result<std::vector<db::ChildIndex>> ChildIndexesFrom(
      int64_t id, int64_t index) = 0;
  // The parent, or nothing for a root.
  virtual Result<std::optional<NodeRecord>> GetParent(int64_t id) = 0;
  // `id` and the ids of its ancestors, from `id` upwards, as the database
  // holds them (never from the labelling cache): what a write that places a
  // node checks, whatever the objects involved say. ErrNotFound when `id` is
  // not stored; a link to a missing row ends the chain.
  virtual Result<std::vector<int64_t>> StoredLineage(int64_t id) = 0;
  // Whether a node of that id is stored, read as StoredLineage reads.
  virtual Result<bool> IsStored(int64_t id) = 0;
  // The parent of `id` as the database holds it, read as StoredLineage
  // reads: nothing for a root; ErrNotFound when `id` is not stored.
  virtual Result<std::optional<int64_t>> StoredParent(int64_t id) = 0;
  // The other children of the node's parent, in index order.
  virtual Result<NodeRecords> GetSiblings(int64_t id) = 0;
  // From the root down to the direct parent.
  virtual Result<NodeRecords> GetAncestors(int64_t id) = 0;
  // GetAncestors followed by the node itself.
  virtual Result<NodeRecords> GetNodePath(int64_t id) = 0;
  // The subtree below the node in pre-order.
  virtual Result<NodeRecords> GetDescendants(int64_t id) = 0;
  // The first (NextNode) or last (PreviousNode) sibling after (before) the
  // node whose type matches the RE2 `type_pattern` (empty or ".*": any),
  // that is not virtual when `skip_virtual`, and whose content is not empty
  // unless `include_empty`; nothing when none. A bad pattern fails with
  // "invalid node type regex: <cause>".
  virtual Result<std::optional<NodeRecord>> NextNode(
      int64_t id, std::string_view type_pattern, bool skip_virtual,
      bool include_empty, TraverseOption option) = 0;
  virtual Result<std::optional<NodeRecord>> PreviousNode(
      int64_t id, std::string_view type_pattern, bool skip_virtual,
      bool include_empty, TraverseOption option) = 0;
  // The node's own content and its descendants' in pre-order, empty ones
  // skipped, each trimmed when `trim` is set, joined with `separator`.
  virtual Result<std::string> GetAllContent(int64_t id,
                                            std::string_view separator,
                                            bool trim) = 0;
  // Nodes without parent, by index ascending, absent indexes first.
  virtual Result<NodeRecords> FindRootNodes() = 0;
  // Number of nodes whose type name equals `type_name` exactly.
  virtual Result<int64_t> CountByTypeName(std::string_view type_name) = 0;
};

// The nodes of the loaded labelling cache read in place, for reads that
// visit many nodes at once (selection). Nothing is copied and no lock is
// taken: a view is valid while its reader holds the document's lock and
// writes nothing (a write may change the cache or drop it). Nodes are known
// by their place, a number the cache gives each node it holds.
class CachedNodeView {
 public:
  static constexpr uint32_t kNoPlace = UINT32_MAX;

  // The held tree numbered in one pre-order walk from its roots (nodes
  // without a parent, in sibling order), children in the order the child
  // reads give them. By place: `first` is a node's number and `after` the
  // number after its last descendant, so that a node lies at or below
  // another exactly when its number falls in the other's range; kNoPlace
  // for both where no root reaches the node (a removed slot, a node whose
  // parent is not held, a loop of parents). `in_document_order` tells that
  // the numbers are document order as well: along every child list, and
  // among the roots, the indexes (an absent index counting as 0) strictly
  // increase, so that no two nodes have equal paths of indexes.
  struct Numbering {
    LargeVector<uint32_t> first;
    LargeVector<uint32_t> after;
    bool in_document_order = false;
    // Whether a root reaches every node held (no node without a number).
    bool every_node = false;
    // The numbers given: a node whose range is [0, numbered) has every
    // numbered node at or below it.
    uint32_t numbered = 0;
  };

  virtual ~CachedNodeView() = default;

  // The number of nodes held.
  virtual size_t NodeCount() const = 0;
  // The place of node `id`, or kNoPlace when the cache does not hold it.
  virtual uint32_t PlaceOf(int64_t id) const = 0;
  // The fields of the node at `place` (a place PlaceOf or a list gave).
  virtual int64_t IDAt(uint32_t place) const = 0;
  virtual std::optional<int64_t> ParentAt(uint32_t place) const = 0;
  virtual std::optional<int64_t> IndexAt(uint32_t place) const = 0;
  // Whether the stored flag is set (absent counts as not virtual).
  virtual bool VirtualAt(uint32_t place) const = 0;
  virtual std::string_view TypeAt(uint32_t place) const = 0;
  virtual std::string_view TextAt(uint32_t place) const = 0;
  // The node as a record, its text shared with the cache.
  virtual NodeRecord RecordAt(uint32_t place) const = 0;
  // Asks the processor to start loading the node at `place`: a pass over
  // nodes scattered through a large cache waits on memory for each one
  // otherwise. Only a hint.
  virtual void Prefetch(uint32_t place) const { (void)place; }
  // The ids of the children of node `id` in sibling order, as the cache's
  // child reads give them (an id the cache does not hold is passed over by
  // them).
  virtual std::span<const int64_t> ChildIDs(int64_t id) const = 0;
  // The places of the nodes whose type name is `type_name`, by node id;
  // `ids` gets their ids, in the same order.
  virtual LargeVector<uint32_t> PlacesOfType(
      std::string_view type_name, LargeVector<int64_t>& ids) const = 0;
  // The numbering for a reader about to place `count` nodes, or null. It is
  // worked out (one walk of the tree) when first asked for with `count` a
  // good part of the nodes, or when asked for again with no write between;
  // every change of a parent, an index or of which nodes are held drops it.
  // Safe to call from several readers at once.
  virtual const Numbering* NumberingFor(size_t count) const = 0;
};

// The labelling cache: every node and child list held in memory, so that
// node and child reads need no statement while labelling runs.
class NodeLabellingCache {
 public:
  virtual ~NodeLabellingCache() = default;

  virtual Status PreloadCache() = 0;
  virtual void ClearCache() = 0;
  // The loaded cache's nodes (see CachedNodeView), or null while it is not
  // loaded.
  virtual const CachedNodeView* LoadedNodes() = 0;
};

// Whole-document reads that selection and export work from. Node lists are
// by id ascending.
class NodeBulkReader {
 public:
  virtual ~NodeBulkReader() = default;

  // Every node, with an empty `Content`.
  virtual Result<NodeRecords> ListAll() = 0;
  // By node id, then position.
  virtual Result<std::vector<ContentPartWithNodeID>> ListAllContentParts() = 0;
  // The number of nodes.
  virtual Result<int64_t> CountAll() = 0;
  // ListAll and ListAllContentParts handed to `fn` one at a time, in the
  // same order, without being kept; a failure of `fn` ends the read.
  virtual Status ForEachNode(
      const std::function<Status(const NodeRecord&)>& fn) = 0;
  virtual Status ForEachContentPart(
      const std::function<Status(const ContentPartWithNodeID&)>& fn) = 0;
  virtual Result<std::vector<db::LineRow>> GetLines() = 0;
  virtual Result<std::vector<db::TaggedNodeWithTagsRow>>
  GetTaggedNodesWithTags() = 0;
  virtual Result<std::vector<db::AncestorChainRow>> GetAncestorChains() = 0;
  virtual Result<std::vector<db::AllContentForNodeRow>>
  GetAllContentForNodes() = 0;
  virtual Result<NodeRecords> FindByNodeTypeName(
      std::string_view type_name) = 0;
  // A `limit` above 0 keeps only the first `limit` nodes.
  virtual Result<NodeRecords> SelectNodesByType(std::string_view type_name,
                                                int64_t limit) = 0;
  virtual Result<NodeRecords> SelectNodesByTag(std::string_view tag_name,
                                               int64_t limit) = 0;
  virtual Result<NodeRecords> SelectNodesByFeature(
      std::string_view feature_type, std::string_view feature_name,
      int64_t limit) = 0;
  // Nodes linked to at least one tag, once each.
  virtual Result<NodeRecords> GetAllTaggedNodes() = 0;
  // The same as the file holds them, for a read that must see one state of
  // the file: the labelling cache, a snapshot of the file, answers only
  // where no other connection can change the file.
  virtual Result<NodeRecords> GetAllStoredTaggedNodes() = 0;
  virtual Result<NodeRecords> GetTaggedNodeByTagUuid(std::string_view uuid) = 0;
};

class ContentNodeTypeRepository {
 public:
  virtual ~ContentNodeTypeRepository() = default;

  // Refused by the database while nodes still have the type.
  virtual Status Delete(int64_t id) = 0;
  // By id ascending.
  virtual Result<std::vector<db::ContentNodeType>> FindAll() = 0;
  // The type with that name, inserted when missing.
  virtual Result<db::ContentNodeType> GetOrCreate(std::string_view name) = 0;
  // The type with that name, or nothing when none is stored.
  virtual Result<std::optional<db::ContentNodeType>> Find(
      std::string_view name) = 0;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_NODE_REPOSITORIES_H_
