// One node of a document's content tree: a typed piece of text with an
// optional index among its siblings, a virtual flag and an optional
// confidence. A node is a light value: its own fields plus the repositories it
// was read through. It keeps no children and no parent; every tree question
// goes to the repositories each time it is asked.
//
// Ownership: a node holds the repository manager (and its node and node-type
// repositories) by shared_ptr, so they outlive a closed document and fail
// cleanly. Nodes that the document hands out itself also hold a weak
// back-reference to it; once that document is closed (or gone) their checked
// operations fail with ErrDocumentClosed. Nodes take no lock; callers
// serialise use of one node object.
#ifndef MORVIX_MODEL_CONTENT_NODE_H_
#define MORVIX_MODEL_CONTENT_NODE_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "model/content_node_repository.h"
#include "model/node_records.h"
#include "model/repository_manager.h"

namespace morvix::model {

class Document;

class ContentNode {
 public:
  ContentNode() = default;
  // Copies the fields, the repositories and the back-reference.
  ContentNode(const ContentNode& other);
  ContentNode& operator=(const ContentNode& other);

  // The stored row id; 0 while the node has not been stored.
  uint64_t ID = 0;
  // Absent for a root.
  std::optional<uint64_t> ParentID;
  uint64_t TypeID = 0;
  std::string Type;
  // For a node read from the store: its text parts joined in position order.
  std::string Content;
  // Position among the siblings; absent when the node has none.
  std::optional<int64_t> Index;
  bool Virtual = false;
  std::optional<double> Confidence;

  // --- Wiring (no errors) ---

  // Stores the manager; a present manager also sets the node and node-type
  // repositories from it. A null manager clears only the manager.
  void SetRepositoryManager(RepositoryManagerPtr manager);
  void SetRepositories(std::shared_ptr<ContentNodeRepository> repo,
                       std::shared_ptr<ContentNodeTypeRepository> type_repo);
  const RepositoryManagerPtr& GetRepositoryManager() const { return repos_; }
  const std::shared_ptr<ContentNodeRepository>& GetNodeRepository() const {
    return repo_;
  }
  const std::shared_ptr<ContentNodeTypeRepository>& GetTypeRepository() const {
    return type_repo_;
  }
  // Sets the back-reference (atomic: the document does this under its
  // shared lock, possibly from several threads).
  void AttachDocument(std::weak_ptr<Document> doc);
  // The attached document, or null (never attached, or gone).
  std::shared_ptr<Document> GetDocument() const;
  // ErrDocumentClosed when the node is attached to a document that is closed
  // or no longer exists; success for a node never attached.
  Status CheckDocumentOpen() const;

  // --- Properties ---

  const std::string& GetContent() const { return Content; }
  const std::string& GetNodeType() const { return Type; }
  // The decimal text of ID, or the empty text while ID is 0.
  std::string GetUUID() const;
  bool IsVirtual() const { return Virtual; }
  double GetConfidence() const { return Confidence.value_or(0.0); }
  bool HasConfidence() const { return Confidence.has_value(); }

  // The setters change the field in memory, then write the whole node when
  // it is stored and has a node repository; a failed write keeps the new
  // value in memory and returns the wrapped error.
  Status SetContent(std::string content);
  // Resolves (creating when new) the type; nothing else is written.
  Status SetNodeType(std::string_view type_name);
  Status SetVirtual(bool is_virtual);
  Status SetConfidence(double confidence);

  // The stored parts in position order; empty for an unstored node.
  Result<std::vector<ContentPart>> GetContentParts() const;
  // Replaces the stored parts (storing the node first when it is new).
  // `Content` in memory is not changed.
  Status SetContentParts(const std::vector<ContentPart>& parts);

  // Whether the RE2 `pattern` is found anywhere in the type name.
  Result<bool> Matches(std::string_view pattern) const;

  // --- Relatives (returned nodes are wired from this one, never attached) ---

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

  // --- Positions ---

  bool IsRoot() const { return !ParentID.has_value(); }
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
  // within the children's index range but no child has it; else null.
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
  // Multi-step edits stop at the first failed write and keep the writes made
  // before it. Moving a stored node under itself or one of its descendants
  // is refused with ErrMoveUnderOwnSubtree (identity kept) before anything is
  // written.

  // Makes `child` a child of this node: at `index` (shifting the children at
  // or above it up by one) or after the largest present index; stores this
  // node first when it is new; writes the child unless it is virtual.
  Status AddChild(ContentNode& child, std::optional<int64_t> index);
  // A negative index means no index.
  Status AddChildWithIndex(ContentNode& child, int64_t index);
  // A new stored child of that type and content (the type is created when
  // new, even if adding then fails).
  Result<ContentNodePtr> AddChildContent(std::string_view type_name,
                                         std::string content,
                                         std::optional<int64_t> index);
  // Deletes the child with its subtree; refuses a node that is not a child.
  Status RemoveChild(const ContentNode& child);
  // Removes the children named in `to_delete` (an empty list removes none);
  // without it the children not named in `to_keep`; without either, all.
  Status DeleteChildren(const std::optional<ContentNodeList>& to_delete,
                        const std::optional<ContentNodeList>& to_keep);
  // Makes the stored `nodes` the children at indexes 0, 1, ... in list order,
  // removing the other children (with their subtrees) when asked.
  Status AdoptChildren(const ContentNodeList& nodes, bool remove_others);
  // Moves the node under `parent_id` (none: makes it a root); a non-negative
  // index becomes its index. No sibling is re-indexed.
  Status Reparent(std::optional<uint64_t> parent_id, int64_t index);

 private:
  Status NeedsRepo() const;
  // Gives `node` this node's manager, or else its two repositories.
  void WireFrom(ContentNode& node) const;
  Status WriteBack(const char* context);

  std::shared_ptr<ContentNodeRepository> repo_;
  std::shared_ptr<ContentNodeTypeRepository> type_repo_;
  RepositoryManagerPtr repos_;
  std::atomic<std::weak_ptr<Document>> doc_;
};

// Reorders `nodes` into document order: by the path of sibling indexes from
// the root (absent counting as 0), a node before its descendants. Ancestors
// missing from the list are read through `repo`; a read failure, or a parent
// chain that loops, fails and leaves the list unchanged.
Status SortByDocumentOrderWithRepo(ContentNodeList& nodes,
                                   ContentNodeRepository& repo);

}  // namespace morvix::model

#endif  // MORVIX_MODEL_CONTENT_NODE_H_
