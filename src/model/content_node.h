// One node of a document's content tree: a typed piece of text with an
// optional index among its siblings, a virtual flag and an optional
// confidence. A node is a light object: its stored record plus what it was
// read through (the document's lock and repositories). It keeps no children
// and no parent; every tree question goes to the repositories each time.
//
// Threads: every public operation runs under the document's lock (see
// model/document_lock.h): reads of fields and of the tree shared, changes
// exclusive, and an append (the next index, then the insert) in one exclusive
// section. So any thread may use any node object, including one object from
// several threads. A node never given a document has no lock and is a plain
// value for one thread. A node's lock is fixed once the node is shared; its
// links (below) change only under that lock.
//
// A rollback of the host's transaction keeps nothing per row: a node object
// that read or changed its row inside it reads the row again, and one whose
// row is gone by then (or was created by it) is gone: its operations fail
// with ErrNodeGone, found under the lock they work under, never reaching the
// node that takes its id next. content_node_row.cc holds the rule.
//
// Ownership: a node holds the lock and the repository manager by shared_ptr,
// so both outlive a closed document (the repositories then fail cleanly).
// Nodes that the document hands out itself also hold a weak back-reference to
// it; once that document is closed (or gone) their checked operations fail
// with ErrDocumentClosed. These links live in one shared, unchanging object
// (Links) that the nodes of a read or a selection share, so a node costs one
// pointer and one reference count for them.
#ifndef MORVIX_MODEL_CONTENT_NODE_H_
#define MORVIX_MODEL_CONTENT_NODE_H_

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/large_buffers.h"
#include "db/errors.h"
#include "model/bounding_box.h"
#include "model/document_lock.h"
#include "model/errors.h"
#include "model/feature.h"
#include "model/node_links.h"
#include "model/node_records.h"
#include "model/node_row_state.h"
#include "model/repository_manager.h"
#include "model/tag.h"
#include "model/values.h"

namespace morvix::model {

class Document;
class DocumentLock;
class ContentNode;
using ContentNodePtr = std::shared_ptr<ContentNode>;
// Large lists (a selection of a million nodes) reuse their buffers.
using ContentNodeList = LargeVector<ContentNodePtr>;

class ContentNode {
 public:
  // What a node belongs to, and how nodes share it (model/node_links.h).
  using Wiring = NodeWiring;
  using Links = NodeLinks;
  using LinksPtr = std::shared_ptr<const Links>;
  static LinksPtr MakeLinks(Wiring wiring);

  ContentNode() = default;
  // A node not yet stored, of that type and text.
  ContentNode(std::string type, std::string content);
  // A node as read from the store, wired.
  ContentNode(NodeRecord&& record, Wiring wiring);
  ContentNode(const NodeRecord& record, Wiring wiring)
      : ContentNode(NodeRecord(record), std::move(wiring)) {}
  // A node as read from the store, sharing `links` (a LinksPtr; a template
  // so that a braced `{}` still means an empty Wiring).
  template <typename L>
  requires std::same_as<std::remove_cvref_t<L>, LinksPtr> ContentNode(
      NodeRecord&& record, L&& links)
      : record_(std::move(record)),
        links_(std::forward<L>(links)),
        lock_(LockOf(links_)),
        fresh_(EpochOf(lock_)),
        made_in_(MarkOf(lock_, record_)) {}
  template <typename L>
  requires std::same_as<std::remove_cvref_t<L>, LinksPtr> ContentNode(
      const NodeRecord& record, L&& links)
      : record_(record),
        links_(std::forward<L>(links)),
        lock_(LockOf(links_)),
        fresh_(EpochOf(lock_)),
        made_in_(MarkOf(lock_, record_)) {}
  // Copies the fields (under the other node's lock) and the wiring.
  ContentNode(const ContentNode& other);
  ContentNode& operator=(const ContentNode&) = delete;

  // --- Wiring (no errors) ---

  // Gives a node that is not shared yet its lock, repositories and document.
  void Wire(Wiring wiring);
  RepositoryManagerPtr GetRepositoryManager() const;
  // Whether both nodes live under the same document lock.
  bool SharesLockWith(const ContentNode& other) const {
    return lock_ == other.lock_;
  }
  // The attached document, or null (never attached, or gone).
  std::shared_ptr<Document> GetDocument() const;
  // The document the node was read through, attached or not; null when it
  // has none or it is gone. Whoever holds a node for a host keeps it alive.
  std::shared_ptr<Document> GetOwner() const;
  // The owners of a list of nodes, as runs: nodes up to `end` (from the
  // end of the run before) have `owner` (null for null nodes and for a gone
  // document). Nodes that share a document lock are read in one shared
  // section of it, and neighbours of one document make one run.
  struct OwnerRun {
    size_t end = 0;
    std::shared_ptr<Document> owner;
  };
  static std::vector<OwnerRun> OwnersOf(const ContentNodeList& nodes);

  // --- Properties ---

  // The stored row id; 0 while the node has not been stored.
  uint64_t GetID() const;
  // Absent for a root.
  std::optional<uint64_t> GetParentID() const;
  int64_t GetTypeID() const;
  std::string GetNodeType() const;
  // For a node read from the store: its text parts joined in position order.
  std::string GetContent() const;
  // The same text, shared rather than copied.
  SharedText GetContentText() const;
  // fn(const NodeRecord&) under the node's lock held shared; ErrNodeGone,
  // found under it, for a gone node (the C interface's reads of fields; the
  // getters here answer what the object holds).
  template <typename Fn>
  auto WithRecord(Fn&& fn) const
      -> Result<std::invoke_result_t<Fn, const NodeRecord&>>;
  // Position among the siblings; absent when the node has none.
  std::optional<int64_t> GetIndex() const;
  // Changes the index in memory only (it is written with the node's next
  // write).
  Status SetIndex(std::optional<int64_t> index);
  // The decimal text of the id, or the empty text while it is 0.
  std::string GetUuid() const;
  bool IsVirtual() const;
  double GetConfidence() const;
  bool HasConfidence() const;
  // A copy of everything the node holds of its stored record.
  NodeRecord GetRecord() const;
  // For the C interface's look-up of a handle (a node known to be gone
  // answers as an unknown handle before any other argument is read):
  // ErrNodeGone for a gone node, once up to date (a failed read's error as
  // it is); at once, without the lock, where no rollback came since it read
  // its row. The operation then checks again under its own lock (ReadLock).
  // With `replacing_text` a row read again is read without its text.
  Status CheckPresent(bool replacing_text = false) const;
  // Whether CheckPresent would answer at once, and succeed.
  bool KnownPresent() const;
  // Whether the node is known to be gone (for good): for the C interface,
  // naming the argument of a call that failed with ErrNodeGone.
  bool KnownGone() const;

  // The setters change the field in memory, then, when the node is stored
  // and has repositories, write that field (with any the object changed in
  // memory only since its last write: the type, the index) and nothing else,
  // so what another object of the same node wrote stays. A failed write
  // puts the old value back in memory and returns the wrapped error.
  Status SetContent(std::string content);
  // Resolves (creating when new) the type; the node's type is written with
  // its next write.
  Status SetNodeType(std::string_view type_name);
  Status SetVirtual(bool is_virtual);
  Status SetConfidence(double confidence);

  // The stored parts in position order; empty for an unstored node.
  Result<std::vector<ContentPart>> GetContentParts() const;
  // Replaces the stored parts (storing the node first when it is new). The
  // node's content in memory is not changed.
  Status SetContentParts(const std::vector<ContentPart>& parts);

  // Whether the RE2 `pattern` is found anywhere in the type name.
  Result<bool> Matches(std::string_view pattern) const;

  // --- Relatives (returned nodes share this node's wiring, without the
  // document back-reference) ---

  Result<ContentNodeList> GetChildren() const;
  // Null for a root.
  Result<ContentNodePtr> GetParent() const;
  // Empty for a root.
  Result<ContentNodeList> GetSiblings() const;
  // From the root down to the parent.
  Result<ContentNodeList> GetAncestors() const;
  // The subtree below the node, in pre-order.
  Result<ContentNodeList> GetDescendants() const;
  // The ancestors, then the node itself as stored.
  Result<ContentNodeList> GetPath() const;
  Result<int64_t> GetDepth() const;
  // The index of the node itself when it is a "page", else of its first
  // "page" ancestor from the root; 0 when none or without index.
  Result<int64_t> GetPage() const;
  Result<std::string> GetAllContent(std::string_view separator,
                                    bool trim) const;

  // --- Selection (no open-document check) ---

  // The nodes `selector` selects from this node (variables named by their
  // keys), in document order, repetitions kept; ErrRepositoryNotInitialized
  // without repositories.
  Result<ContentNodeList> Select(std::string_view selector,
                                 const JsonMap& variables) const;
  // The first node of Select, or null.
  Result<ContentNodePtr> SelectFirst(std::string_view selector,
                                     const JsonMap& variables) const;

  // --- Positions ---

  bool IsRoot() const;
  bool IsFirstChild() const;
  Result<bool> IsLastChild() const;
  Result<bool> IsLeaf() const;
  // The child with the smallest (largest) present index, the first such on
  // ties; without indexed children the first (last) child; null when none.
  Result<ContentNodePtr> FirstChild() const;
  Result<ContentNodePtr> LastChild() const;
  Result<std::optional<int64_t>> GetFirstChildIndex() const;
  Result<std::optional<int64_t>> GetLastChildIndex() const;
  // The child at `index`; an unstored virtual placeholder when `index` lies
  // within the children's index range but no child has it; else null. The
  // placeholder has the tree's repositories only: its parts, tags, features
  // and box fail before anything is stored (ErrRepositoryNotInitialized, "...
  // persistence requires full repository manager") and read as a node's
  // without repositories; the nodes reached from it have them all.
  Result<ContentNodePtr> GetNodeAtIndex(int64_t index) const;

  // --- Sibling walk (no open-document check) ---

  Result<ContentNodePtr> NextNode(std::string_view type_pattern,
                                  bool skip_virtual, bool include_empty,
                                  TraverseOption option) const;
  Result<ContentNodePtr> PreviousNode(std::string_view type_pattern,
                                      bool skip_virtual, bool include_empty,
                                      TraverseOption option) const;
  Result<bool> HasNextNode(std::string_view type_pattern,
                           bool skip_virtual) const;
  Result<bool> HasPreviousNode(std::string_view type_pattern,
                               bool skip_virtual) const;

  // --- Editing ---
  //
  // Every node handed to an edit must belong to this node's document
  // (ErrForeignNode otherwise, before anything is written). Multi-step edits
  // stop at the first failed write and keep the writes made before it; a
  // node whose own write fails keeps the parent and index it had in memory.
  // Moving a stored node under itself or one of its descendants is refused
  // with ErrMoveUnderOwnSubtree before anything is written. A moved node is
  // written for its place (and what its object changed in memory only);
  // child indexes stay within what a C int holds ("child index out of
  // range", refused before anything is written).

  // Makes `child` a child of this node: at `index` (shifting the children at
  // or above it up by one) or after the largest present index; stores this
  // node first when it is new; writes the child unless it is virtual.
  Status AddChild(ContentNode& child, std::optional<int64_t> index);
  // A negative index means no index.
  Status AddChildWithIndex(ContentNode& child, int64_t index);
  // A new stored child of that type and content. A new type is stored
  // first, once this node is known to be able to hold a child (a refused
  // parent stores nothing), and stays when adding then fails (an index out
  // of range included).
  Result<ContentNodePtr> AddChildContent(std::string_view type_name,
                                         std::string content,
                                         std::optional<int64_t> index);
  // Deletes the child with its subtree; refuses a node that is not a child.
  Status RemoveChild(const ContentNode& child);
  // Deletes this node with its subtree from the parent the database holds
  // it under, as RemoveChild on that parent does, in one write transaction
  // of the file. A root is refused ("cannot delete root node - no parent");
  // a failed read of the parent gives "failed to get parent node: <cause>"
  // ("node <id> no longer exists", a not-found error, for a node no longer
  // stored); a failed delete "failed to remove node: <cause>". A node never
  // stored has nothing to delete: only its parent is read.
  Status DeleteFromParent();
  // Removes the children named in `to_delete` (an empty list removes none);
  // without it the children not named in `to_keep`; without either, all.
  Status DeleteChildren(const std::optional<ContentNodeList>& to_delete,
                        const std::optional<ContentNodeList>& to_keep);
  // Makes the stored `nodes` the children at indexes 0, 1, ... in list order,
  // then removes the other children (with their subtrees) when asked: a node
  // taken from inside such a subtree stays, as a child.
  Status AdoptChildren(const ContentNodeList& nodes, bool remove_others);
  // Moves the node under `parent_id` (none: makes it a root); a non-negative
  // index becomes its index. No sibling is re-indexed.
  Status Reparent(std::optional<uint64_t> parent_id, int64_t index);
  // The same under the node `parent`, which must belong to this node's
  // document.
  Status ReparentUnder(const ContentNode& parent, int64_t index);

  // --- Tags, features, bounding box and dictionary ---
  // (content_node_tags.cc, content_node_features.cc, content_node_boxes.cc,
  // content_node_dict.cc). Steps of several writes keep the writes made
  // before a failing one. A node without repositories fails with
  // ErrRepositoryNotInitialized unless a line says otherwise.

  // A new tag row of that name with a fresh uuid and group uuid, then the
  // options; stores the node first when it is new ("failed to save node
  // before tagging: ..."). Every call makes a new row. "tag name cannot be
  // empty", "failed to create tag: ...", "failed to link tag to node: ...".
  Status Tag(std::string_view name, const TagOptions& options = {});
  // Stores `tag` when its ID is 0 (setting it) and links it to this node,
  // which must be stored. No open-document check. Without repositories:
  // "tag persistence requires full repository manager (use
  // SetRepositoryManager)".
  Status AddTag(model::Tag& tag);
  // By tag id; empty for a node that is not stored.
  Result<TagList> GetTags() const;
  // Whether a tag has exactly that name; false on any failure.
  bool HasTag(std::string_view name) const;
  // The first tag of exactly that name, or nothing.
  Result<std::optional<model::Tag>> GetTagByName(std::string_view name) const;
  // Unlinks the first tag of that name ("tag '<name>' not found"); the row
  // and its other links stay.
  Status RemoveTag(std::string_view name);
  // Replaces the data of the first tag of that name by the JSON text of
  // `value`; every node linked to that row sees it.
  Status UpdateTag(std::string_view name, const JsonValue& value);
  // Unlinks every tag of the node; the rows stay.
  Status RemoveAllTags();
  // Tags (as Tag does, each with a row of its own) every child whose span
  // overlaps [start, end): the children, in sibling order or, with
  // `sort_by_bbox`, in reading order by their boxes, take consecutive byte
  // spans of their texts with one separating byte between two children.
  Status TagChildrenByFixedPosition(std::string_view name, int64_t start,
                                    int64_t end, bool sort_by_bbox,
                                    const TagOptions& options);

  // Adds `value` (null: none) under type:name. Type "tag" makes tags (from
  // a list of maps, one per map), type "spatial" with name "bbox" sets the
  // box; otherwise an existing key takes the value appended to its list,
  // and a new key stores [value] when `single` is set and `store_as_given`
  // is not, else the value as given. Answers the node's feature of that
  // type and name as the write stored it, read inside the write: nothing
  // for type "tag" when the node has no tag of that name.
  Result<std::optional<Feature>> AddFeature(std::string_view type,
                                            std::string_view name,
                                            const JsonValue& value, bool single,
                                            bool store_as_given);
  // As AddFeature after removing the key (the tag type adds a tag).
  Status SetFeature(std::string_view type, std::string_view name,
                    const JsonValue& value);
  // Stored features, then the tag features, then the box feature.
  Result<std::vector<Feature>> GetFeatures() const;
  Result<std::optional<Feature>> GetFeature(std::string_view type,
                                            std::string_view name) const;
  // Nothing when the node has no such feature; else its values as a list
  // (null when there are none).
  Result<std::optional<JsonValue>> GetFeatureValue(std::string_view type,
                                                   std::string_view name) const;
  // Unlinks the key's stored feature (a missing one is no failure); the tag
  // type removes a tag, "spatial" "bbox" clears the box.
  Status RemoveFeature(std::string_view type, std::string_view name);
  Result<std::vector<Feature>> GetFeaturesOfType(std::string_view type) const;
  // Unlinks every stored feature; tags and the box stay.
  Status RemoveAllFeatures();

  // The node's box, or nothing (also for a node without repositories or not
  // stored). No open-document check.
  Result<std::optional<RectangularBoundingBox>> GetBoundingBox() const;
  Result<std::optional<BoxCoordinates>> GetBoundingBoxCoordinates() const;
  // Stores the box (the node first when it is new). A first box is taken as
  // given; replacing one requires x1 <= x2 and y1 <= y2. No open-document
  // check.
  Status SetBoundingBox(double x1, double y1, double x2, double y2);
  // The union of the children's boxes becomes the node's box; without any
  // child box nothing changes.
  Status SetBboxFromChildren();
  Status ClearBoundingBox();

  // The node and its subtree as nested maps: "node_type", "content",
  // "index", "virtual", "confidence", "uuid" (each when it applies),
  // "features" and "children" (when there are any).
  Result<JsonValue> ToDict() const;

 private:
  friend class Document;
  friend Status SortByDocumentOrderWithRepo(ContentNodeList& nodes,
                                            NodeNavigator& navigator);

  // The helpers below expect the document lock held (shared for reads,
  // exclusive for writes).
  Status CheckDocumentOpenLocked() const;
  Status NeedsRepositoriesLocked() const;
  // Whether the node has the whole repository manager (not only the tree's
  // repositories).
  bool HasManagerLocked() const {
    return links().repos != nullptr && !links().tree_only;
  }
  // ErrRepositoryNotInitialized unless HasManagerLocked.
  Status NeedsManagerLocked() const;

  // The locked pass-through: runs fn(RepositoryManager&) under the document
  // lock, shared for kRead and exclusive for kWrite, and returns what it
  // returns; ErrDocumentClosed when the node's document is closed, then
  // ErrRepositoryNotInitialized without repositories, without calling it.
  // `fn` runs with the lock held, so it calls only *Locked helpers.
  template <typename Access, typename Fn>
  auto WithRepos(Access access, Fn&& fn) const
      -> decltype(std::forward<Fn>(fn)(std::declval<RepositoryManager&>()));
  // WithRepos for work that needs the whole manager (NeedsManagerLocked).
  template <typename Access, typename Fn>
  auto WithManager(Access access, Fn&& fn) const
      -> decltype(std::forward<Fn>(fn)(std::declval<RepositoryManager&>()));
  // Runs step() -> Status in NodeWriter::InWriteSteps: one write
  // transaction of the file for a step that reads stored data and writes
  // from it. The step is handed on by reference: nothing is allocated.
  template <typename Step>
  Status InWriteStepsLocked(Step&& step) {
    return RunInWriteStepsLocked([&step]() -> Status { return step(); });
  }
  Status RunInWriteStepsLocked(const std::function<Status()>& step);
  ContentNodePtr NewRelative(NodeRecord record) const;
  Result<ContentNodeList> Relatives(Result<NodeRecords> records) const;
  Result<ContentNodePtr> Relative(
      Result<std::optional<NodeRecord>> record) const;
  Result<ContentNodeList> GetChildrenLocked() const;
  // The children for a write that works from them, inside its write
  // transaction: as the file holds them (see GetStoredChildrenOf).
  Result<ContentNodeList> GetStoredChildrenLocked() const;
  // GetStoredChildrenLocked when `stored`, else GetChildrenLocked.
  Result<ContentNodeList> ChildrenLocked(bool stored) const;
  Result<ContentNodeList> SelectLocked(std::string_view selector,
                                       const JsonMap& variables) const;
  Result<ContentNodePtr> NextNodeLocked(std::string_view type_pattern,
                                        bool skip_virtual, bool include_empty,
                                        bool forward) const;
  // Writes `fields` and the fields changed in memory only, when the node is
  // stored and has repositories.
  Status WriteBackLocked(const char* context, NodeFieldSet fields);
  // Sets `field` to `value` and writes it back; when the write fails the
  // field gets its old value again.
  template <typename Field, typename Value>
  Status SetAndWriteBackLocked(Field& field, Value&& value, const char* context,
                               NodeFieldSet fields);
  // Writes the node's place (parent and, when `with_index`, index) and the
  // fields changed in memory only, through `writes` (the repositories of the
  // node that moves it: a node never given a document has none). A node not
  // stored keeps its place in memory only.
  Status WritePlaceLocked(NodeWriter& writes, bool with_index);
  // The node's parent and index, as a move whose write fails puts them back.
  struct Place {
    std::optional<int64_t> parent;
    std::optional<int64_t> index;
  };
  Place PlaceLocked() const { return {record_.Row.ParentID, record_.Row.Idx}; }
  void RestorePlaceLocked(const Place& place) {
    record_.Row.ParentID = place.parent;
    record_.Row.Idx = place.index;
  }
  // Stores the node as a new row; gives its id.
  Result<int64_t> StoreLocked();
  // The id to write the node's own row by, the node stored first when it
  // is new ("<context>: <cause>" when that fails); a gone node refuses.
  Result<int64_t> StoreIfNewLocked(const char* context);
  Status AddChildLocked(ContentNode& child, std::optional<int64_t> index);
  // The id of the type `type_name` for a new child of this node (its row
  // `id`, as HoldRowLocked gives it), storing the type when it is new; a
  // place for a child that the database cannot hold is refused first (see
  // CheckChildPlaceLocked), so that a refused child stores no type.
  Result<int64_t> NewChildTypeLocked(std::string_view type_name, int64_t id);
  // The reads and writes of AddChildLocked, DeleteChildren and
  // AdoptChildren, each run inside one transaction. PlaceChildLocked and
  // CheckChildPlaceLocked take this node's row id (as HoldRowLocked gives
  // it) and the child's row, which AddChildLocked took.
  Status PlaceChildLocked(ContentNode& child, const StoredRow& child_row,
                          int64_t id, std::optional<int64_t> index);
  Status DeleteChildrenLocked(const std::optional<ContentNodeList>& to_delete,
                              const std::optional<ContentNodeList>& to_keep);
  // `rows` holds the row of each node of `nodes`.
  Status AdoptChildrenLocked(const ContentNodeList& nodes,
                             const std::vector<StoredRow>& rows,
                             bool remove_others);
  // Refuses a place for `child` under this node that the database cannot
  // hold, reading the stored rows and not the objects' fields: this node
  // stored but without its row, or new and its own parent without one;
  // `child` stored but without its row, or this node's ancestor (or this
  // node itself) as stored.
  Status CheckChildPlaceLocked(NodeNavigator& nav, int64_t id,
                               const StoredRow& child_row) const;
  Status RemoveChildLocked(const ContentNode& child);
  // The removal of RemoveChild and DeleteFromParent: the stored node `id`
  // is deleted with its subtree, their parts and what hangs from them;
  // no sibling is re-indexed.
  Status DeleteSubtreeLocked(int64_t id);
  Status ReparentLocked(RepositoryManager& repos, std::optional<int64_t> parent,
                        int64_t index);
  Status CheckSameDocument(const ContentNode& other) const;

  // Annotation steps; the lock held (exclusively for the writes).
  // The row id to tag the node under, the node stored first when new; a tag
  // it cannot store is refused first.
  Result<int64_t> TagRowLocked(std::string_view name);
  Status TagLocked(std::string_view name, const TagOptions& options);
  Result<TagList> GetTagsLocked() const;
  Result<std::optional<model::Tag>> GetTagByNameLocked(
      std::string_view name) const;
  Status RemoveTagLocked(std::string_view name);
  // The tags a "tag" feature's value makes (see AddFeature).
  Status AddTagFeatureLocked(std::string_view name, const JsonValue& value);
  // AddTagFeatureLocked, answering the node's "tag:<name>" feature read
  // inside the same write (nothing when it has no tag of that name).
  Result<std::optional<Feature>> TagFeatureAddedLocked(std::string_view name,
                                                       const JsonValue& value);
  // A feature as a document's JSON brings it; the value is the caller's,
  // and is moved from.
  struct NewFeature {
    std::string type;
    std::string name;
    JsonValue* value = nullptr;
    bool single = false;
  };
  // Adds the features one after the other as AddFeatureLocked would (kept
  // as given: false), to a node that has no features yet (one just
  // imported): the values of one key are gathered first and each key is
  // written once, so that the time grows with the number of features, not
  // with its square.
  Status AddNewFeaturesLocked(std::vector<NewFeature>& features);
  Result<std::optional<Feature>> AddFeatureLocked(std::string_view type,
                                                  std::string_view name,
                                                  const JsonValue& value,
                                                  bool single,
                                                  bool store_as_given);
  Status RemoveFeatureLocked(std::string_view type, std::string_view name);
  // The row id to store a feature of that type and name under, the node
  // stored first when new; a feature it cannot store is refused first.
  Result<int64_t> FeatureNodeLocked(std::string_view type,
                                    std::string_view name);
  Result<std::vector<Feature>> GetFeaturesLocked() const;
  Result<std::optional<Feature>> GetFeatureLocked(std::string_view type,
                                                  std::string_view name) const;
  Result<std::optional<RectangularBoundingBox>> GetBoundingBoxLocked() const;
  Status SetBoundingBoxLocked(const BoxCoordinates& box);
  Status ClearBoundingBoxLocked();

  // --- The node's stored row (content_node_row.cc, which states the rule)
  //
  // Every read or write of the database that names a node's row takes the
  // id from RowLocked(), never from record_: it brings the object up to
  // date after a rollback first, and answers for a gone node itself.

  // The node's row, the object first brought up to date. Under the lock
  // held exclusively, or shared for the node whose own guard (below) was
  // taken: that guard brought it up to date already.
  StoredRow RowLocked() const;
  // Shorthands of RowLocked.
  std::optional<int64_t> ReadRowLocked() const { return RowLocked().Read(); }
  // The id to read by, or db::ErrNoRows for a gone node: for the reads
  // that fail for a deleted node.
  Result<int64_t> ReadRowOrNoRowsLocked() const {
    const std::optional<int64_t> id = ReadRowLocked();
    if (!id.has_value()) return Fail(db::ErrNoRows);
    return *id;
  }
  Result<int64_t> WriteRowLocked() const { return RowLocked().Write(); }
  Result<int64_t> HoldRowLocked() const { return RowLocked().Hold(); }

  // The node's lock for an operation on the node, taken once the node holds
  // its row as stored: shared for a read (exclusive where the node could not
  // read its row again: it tries again, without another reader), exclusive
  // for a write. A node that no longer exists fails with ErrNodeGone, found
  // under this lock, which the operation then works under: the one place
  // where an operation learns it. ReadLock's guard is in the operation's
  // read frame (kRead, model/document_lock.h); ReadLockOneStatement's, for
  // one statement at most, is not.
  using ReadGuard = DocumentLock::SwitchingGuard;
  using WriteGuard = DocumentLock::WriteGuard;
  Result<DocumentLock::FramedSwitchingGuard> ReadLock() const;
  Result<ReadGuard> ReadLockOneStatement() const;
  // ReadLockOneStatement for the reads of the object's own fields, which
  // answer what it holds (a gone node's forgotten fields included).
  ReadGuard FieldsLock() const;
  Result<WriteGuard> WriteLock() const;
  // WriteLock for a write that replaces the text: a row read again after a
  // rollback is read without it, which the write replaces or reads.
  Result<WriteGuard> WriteLockReplacingText() const;
  Result<DocumentLock::FramedSwitchingGuard> Hold(ReadAccess) const {
    return ReadLock();
  }
  Result<WriteGuard> Hold(WriteAccess) const { return WriteLock(); }
  // ErrNodeGone for a node that no longer exists, the lock held and the
  // node up to date. A node never stored is its own, gone or not: it fails
  // only where it would be stored.
  Status PresentLocked() const;
  // Reads the row again (with its text unless `!with_text`; the lock held
  // exclusively) where a rollback made the object stale; the error of a
  // read that failed, which the next operation tries again.
  Status CatchUpLocked(bool with_text = true) const;
  Status RefreshLocked(bool with_text) const;
  void ChangesRecordLocked() const;  // checks that the lock is exclusive
  // The stored type the object keeps unwritten after a rollback: the one it
  // holds, else the latest still stored that it held before (KeptTypes).
  Result<std::optional<db::ContentNodeType>> KeptTypeLocked() const;
  // Before SetNodeType changes the type inside the host's transaction: keeps
  // the type held unwritten so far (may throw, before anything changes).
  void KeepTypeLocked();
  // After a write of the row, which stored the fields changed in memory.
  void WrittenLocked();
  // Whether a read must bring the node up to date first (stale after a
  // rollback, or its text unread). The lock held, and the node has one.
  bool StaleLocked() const;
  // StaleLocked, or gone (what a read's fast path asks); SettleForRead then
  // catches up and fails for a gone node; ReadyForRead does both.
  bool UnsettledLocked() const;
  Status SettleForRead(ReadGuard& guard) const;
  Status ReadyForRead(ReadGuard& guard) const;
  // Before the object changes its stored row's fields (only through
  // SetAndWriteBackLocked, ChangeInMemoryLocked and MoveLocked): it takes
  // the epoch of the change, unless it must read its row again anyway.
  void ChangingLocked() const;
  void GoneLocked(bool parent_gone) const;  // forgets its gone row's fields
  void CreatedLocked();  // just stored: takes the epoch and the mark
  Status CheckPresentSlow(bool replacing_text) const;
  // Changes `field` in memory only, by `change` of the record, to be
  // written with the node's next write.
  template <typename Change>
  void ChangeInMemoryLocked(NodeFieldSet field, Change&& change);
  // Puts the node under `parent`, at `index` where one is given, in memory;
  // its caller writes the place.
  void MoveLocked(std::optional<int64_t> parent, std::optional<int64_t> index);
  // Reads the stored text of a node whose text is unread; the lock held
  // exclusively. A read that fails leaves it unread, for the next read.
  void ReadTextLocked() const;
  // ReadLock's way when the node is stale: brings it up to date under the
  // lock held exclusively, then holds it shared again (or goes on holding
  // it exclusively when a read failed).
  void CatchUpForRead(ReadGuard& guard) const;
  // Stores `record` as a new node through `writes` (its lock, when there is
  // one, learns it for a rollback of the host's transaction).
  static Status CreateRowLocked(NodeWriter& writes, NodeRecord& record,
                                DocumentLock* lock);

  // The links, or the empty ones for a node never wired. Read under the
  // node's lock once the node is shared: attaching replaces them.
  const Links& links() const { return links_ != nullptr ? *links_ : kNoLinks; }
  // The links of the node's relatives.
  LinksPtr RelativeLinks() const;
  static DocumentLock* LockOf(const LinksPtr& links) {
    return links != nullptr ? links->lock.get() : nullptr;
  }
  static uint64_t EpochOf(const DocumentLock* lock) {
    return lock != nullptr ? lock->Epoch() : 0;
  }
  // The open transaction's mark for a node of `record` (or, not stored, of
  // its parent) whose row it created.
  static TransactionMarkRef MarkOf(const DocumentLock* lock,
                                   const NodeRecord& record) {
    if (lock == nullptr) return {};
    const int64_t row =
        record.Row.ID != 0 ? record.Row.ID : record.Row.ParentID.value_or(0);
    if (row == 0) return {};
    return lock->MarkOfCreated(row);
  }

  static constinit const Links kNoLinks;

  // What the node holds of its stored row. A rollback can leave it stale;
  // the next operation, a read included, reads it again (hence mutable:
  // under the lock held exclusively).
  mutable NodeRecord record_;
  LinksPtr links_;
  // The lock of the links, read without it: fixed once the node is shared.
  DocumentLock* lock_ = nullptr;
  // How fresh record_ is (see content_node_row.cc).
  mutable RowFreshness fresh_;
  // The host's transaction that created the row (or, not stored, the
  // parent's) while the object has not learnt whether it was rolled back;
  // or the types it held before changing its type inside a transaction.
  mutable NodeMark made_in_;
};

// A node handed to an edit of another document's node.
inline const Error ErrForeignNode{"node belongs to another document"};

// Reorders `nodes` into document order as SortRecordsByDocumentOrder
// (model/selection_engine.h) orders their records. Reads each node's record
// under its lock, so the caller must not hold the document lock.
Status SortByDocumentOrderWithRepo(ContentNodeList& nodes,
                                   NodeNavigator& navigator);

}  // namespace morvix::model

#include "model/content_node_guards.h"  // IWYU pragma: export

#endif  // MORVIX_MODEL_CONTENT_NODE_H_
