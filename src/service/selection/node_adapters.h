// The document model seen through the selector engine's interfaces: a
// content node, its tags and features, and the document's repository
// lookups. The adapters read through the repositories directly (the caller
// holds the document's lock). While the labelling cache is loaded, nodes are
// read in place from it (model::CachedNodeView): such a node is a small
// object that the selection's SelectionReads keeps, so that a selection
// copies no record and makes no heap object for each node it passes over.
#ifndef MORVIX_SERVICE_SELECTION_NODE_ADAPTERS_H_
#define MORVIX_SERVICE_SELECTION_NODE_ADAPTERS_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/id_map.h"
#include "model/feature.h"
#include "model/node_records.h"
#include "model/node_repositories.h"
#include "model/repository_manager.h"
#include "model/tag.h"
#include "selector/eval_context.h"
#include "selector/selector_node.h"

namespace morvix::service {

class SelectionReads;

// What the adapters of a node share: the node's tags and features, read
// through the repositories by the node's id. Children follow parents.
class AdaptedNode : public selector::SelectorNode {
 public:
  bool ChildrenFollowParents() const override { return true; }
  bool NumberTreeFor(size_t count) const override;
  bool NumberTreeForWalk() const override;

 protected:
  explicit AdaptedNode(SelectionReads* reads) : reads_(reads) {}
  Result<std::vector<selector::FeaturePtr>> FeaturesOf(int64_t id) const;
  Result<std::vector<selector::TagPtr>> TagsOf(int64_t id) const;

  SelectionReads* reads_;
};

// One content node as stored, over a record that whoever holds the
// adapter keeps alive (see AdaptNode, AdaptNodes).
class NodeAdapter final : public AdaptedNode {
 public:
  NodeAdapter(model::NodeRecord* record, SelectionReads* reads)
      : AdaptedNode(reads), record_(record) {}

  const model::NodeRecord& Record() const { return *record_; }
  // The record itself, for the selection to move it out once the engine is
  // done with its nodes (the adapter is then never read again).
  model::NodeRecord* HeldRecord() const { return record_; }

  Result<selector::NodeList> GetChildren() const override;
  Result<size_t> SelectChildren(const selector::ChildSelection& which,
                                selector::NodeList& out) const override;
  std::string_view GetContent() const override { return record_->Content; }
  Result<std::vector<selector::FeaturePtr>> GetFeatures() const override {
    return FeaturesOf(record_->Row.ID);
  }
  uint64_t GetID() const override;
  std::optional<int64_t> GetIndex() const override { return record_->Row.Idx; }
  std::string_view GetNodeType() const override { return record_->Type; }
  // Null for a root, and for a node whose parent is no longer stored.
  Result<selector::NodePtr> GetParent() const override;
  std::optional<uint64_t> GetParentID() const override;
  Result<std::vector<selector::TagPtr>> GetTags() const override {
    return TagsOf(record_->Row.ID);
  }
  bool IsVirtual() const override { return record_->Row.Virtual != 0; }
  std::optional<TreeSpan> Span() const override;
  bool HoldsEveryNode() const override;

 private:
  model::NodeRecord* record_;
};

// One node of the loaded labelling cache, known by its place there. Made
// and kept by SelectionReads::CachedNode.
class CachedNodeAdapter final : public AdaptedNode {
 public:
  CachedNodeAdapter() : AdaptedNode(nullptr) {}
  CachedNodeAdapter(uint32_t place, int64_t id, SelectionReads* reads)
      : AdaptedNode(reads), id_(id), place_(place) {}

  uint32_t Place() const { return place_; }

  Result<selector::NodeList> GetChildren() const override;
  Result<size_t> SelectChildren(const selector::ChildSelection& which,
                                selector::NodeList& out) const override;
  std::string_view GetContent() const override;
  Result<std::vector<selector::FeaturePtr>> GetFeatures() const override;
  uint64_t GetID() const override;
  std::optional<int64_t> GetIndex() const override;
  std::string_view GetNodeType() const override;
  // Null for a root, and for a node whose parent the cache does not hold.
  Result<selector::NodePtr> GetParent() const override;
  std::optional<uint64_t> GetParentID() const override;
  Result<std::vector<selector::TagPtr>> GetTags() const override;
  bool IsVirtual() const override;
  std::optional<TreeSpan> Span() const override;
  bool HoldsEveryNode() const override;

 private:
  const model::CachedNodeView& View() const;

  // The id is known where the node is made (engines compare ids often, and
  // reading it from the cache costs a trip to memory per node there).
  int64_t id_ = 0;
  uint32_t place_ = 0;
};

// What the adapters of one selection share: the document's repositories
// (null: none), the loaded labelling cache's nodes (null: not loaded), the
// nodes made from that cache, and the parents read so far, each read once.
// Lives as long as the selection's nodes; one thread at a time.
class SelectionReads {
 public:
  explicit SelectionReads(model::RepositoryManager* repos);
  SelectionReads(const SelectionReads&) = delete;
  SelectionReads& operator=(const SelectionReads&) = delete;

  model::RepositoryManager* repos() const { return repos_; }

  // From now on the reads of the database are counted against `run`'s
  // limit (null: not counted).
  void ChargeReadsTo(selector::Evaluation* run) { run_ = run; }
  // Counts `count` pieces of work of kind `kind` against the run's limit.
  Status Charge(selector::Work kind, size_t count = 1) {
    return run_ == nullptr ? Status() : run_->Charge(kind, count);
  }
  // The loaded labelling cache's nodes, or null.
  const model::CachedNodeView* cached() const { return cached_; }

  // The node at `place` of the cache, of id `id`. The node is kept by this
  // object (the pointer owns nothing) and is valid as long as this object.
  // Nodes are made anew until as many as the cache holds were made, and
  // then once each: a selection that reads the same nodes again and again
  // keeps no more of them than that.
  selector::NodePtr CachedNode(uint32_t place, int64_t id);
  // How many nodes CachedNode made (for tests).
  size_t CachedNodesMade() const {
    return blocks_.empty() ? 0 : (blocks_.size() - 1) * kBlock + used_;
  }
  // The node of the cache with id `id`, or null when it holds none.
  selector::NodePtr CachedNodeByID(int64_t id);
  // The children of node `id` in the cache, all of them or (appended to
  // `out`) those `which` keeps, with the number gone through (see
  // SelectorNode::SelectChildren).
  selector::NodeList CachedChildren(int64_t id);
  size_t CachedChildren(int64_t id, const selector::ChildSelection& which,
                        selector::NodeList& out);

  // The cache's numbering (model::CachedNodeView::NumberingFor) for placing
  // `count` nodes, or null; once taken it stays for the selection.
  const model::CachedNodeView::Numbering* NumberFor(size_t count);
  // The numbering for a reader that would otherwise walk the whole tree.
  const model::CachedNodeView::Numbering* NumberForWalk() {
    return cached_ == nullptr ? nullptr : NumberFor(cached_->NodeCount());
  }
  // The numbering taken by NumberFor, or null.
  const model::CachedNodeView::Numbering* numbering() const {
    return numbering_;
  }
  // The span of the node at `place` in the numbering taken (see
  // selector::SelectorNode::Span).
  std::optional<selector::SelectorNode::TreeSpan> SpanAt(uint32_t place) const;
  // Whether the node at `place` holds every node of the cache in the
  // numbering taken (see selector::SelectorNode::HoldsEveryNode).
  bool HoldsEveryNodeAt(uint32_t place) const;

  // The parent of `record`: null for a root, and for a node whose parent is
  // no longer stored.
  Result<selector::NodePtr> Parent(const model::NodeRecord& record);
  // The record of node `id` as read for Parent in this selection, or null.
  const model::NodeRecord* ReadAsParent(int64_t id) const;

 private:
  // Nodes of the cache per block: a block stays below the size that the
  // allocator maps from the system afresh on every use.
  static constexpr size_t kBlock = 1024;

  // A node of the cache, made in the current block.
  CachedNodeAdapter& NewCachedNode(uint32_t place, int64_t id);

  model::RepositoryManager* repos_;
  selector::Evaluation* run_ = nullptr;
  const model::CachedNodeView* cached_ = nullptr;
  const model::CachedNodeView::Numbering* numbering_ = nullptr;
  bool numbering_asked_ = false;
  // From a slab arena (common/slab_arena.h): blocks of a large selection
  // would otherwise be fresh heap, faulted in page by page every time.
  struct AdapterBlock {
    CachedNodeAdapter nodes[kBlock];
    static void* operator new(size_t size);
    static void operator delete(void* block);
  };
  std::vector<std::unique_ptr<AdapterBlock>> blocks_;
  size_t used_ = kBlock;  // of the last block
  // By place, once nodes are made once each (see CachedNode).
  std::vector<CachedNodeAdapter*> by_place_;
  // By parent id; a null node for a parent no longer stored.
  IdMap<selector::NodePtr> parents_;
};

class TagAdapter final : public selector::Tag {
 public:
  explicit TagAdapter(model::Tag tag) : tag_(std::move(tag)) {}
  std::string_view GetName() const override { return tag_.Name; }

 private:
  model::Tag tag_;
};

// Seen through its key ("type:name"), not its values.
class FeatureAdapter final : public selector::Feature {
 public:
  explicit FeatureAdapter(model::Feature feature)
      : feature_(std::move(feature)) {}
  std::string_view GetValue() const override { return feature_.Value; }

 private:
  model::Feature feature_;
};

// The document's lookups, each node once, by id. Without a manager every
// lookup finds nothing.
class RepositoryManagerAdapter final : public selector::RepositoryManager {
 public:
  explicit RepositoryManagerAdapter(SelectionReads* reads)
      : reads_(reads), repos_(reads->repos()) {}

  Result<selector::NodeList> FindByNodeTypeName(
      std::string_view type_name) override;
  Result<selector::NodeList> GetAllTaggedNodes() override;
  // Stored features only: the "tag:<name>" and "spatial:bbox" features are
  // made when a node's features are read, and are not found here.
  Result<selector::NodeList> SelectNodesByFeature(
      std::string_view feature_type, std::string_view feature_name) override;
  Result<selector::NodeList> SelectNodesByTag(
      std::string_view tag_name) override;
  void ChargeReadsTo(selector::Evaluation* run) override;

 private:
  // Nodes over records a lookup read from the database, counted.
  Result<selector::NodeList> Stored(model::NodeRecords records);
  // The cache's nodes with these ids (ids it does not hold are passed
  // over), or nothing when the cache or the ids are not loaded.
  std::optional<selector::NodeList> CachedNodes(
      const std::optional<std::vector<int64_t>>& ids);

  SelectionReads* reads_;
  model::RepositoryManager* repos_;
};

// An adapter that holds `record`.
selector::NodePtr AdaptNode(model::NodeRecord record, SelectionReads* reads);
// Adapters over `records`, in their order. The records and the adapters are
// kept in a few shared blocks instead of one allocation per node.
selector::NodeList AdaptNodes(model::NodeRecords records,
                              SelectionReads* reads);

}  // namespace morvix::service

#endif  // MORVIX_SERVICE_SELECTION_NODE_ADAPTERS_H_
