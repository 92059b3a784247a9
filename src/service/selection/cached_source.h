// The nodes of a selection read in place from the document's loaded
// labelling cache (model::CachedNodeView): each node a small object, known
// by its place in the cache, that the source keeps, so that a selection
// copies no record and makes no heap object for each node it passes over.
// The source numbers the cache's tree for readers that would otherwise
// climb or walk all of it (see selector::SelectorNode::Span).
#ifndef MORVIX_SERVICE_SELECTION_CACHED_SOURCE_H_
#define MORVIX_SERVICE_SELECTION_CACHED_SOURCE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "model/node_repositories.h"
#include "service/selection/node_source.h"

namespace morvix::service {

class CachedSource;

// One node of the loaded labelling cache, known by its place there. Made
// and kept by CachedSource::Node.
class CachedNode final : public SourceNode<CachedSource> {
 public:
  CachedNode() : SourceNode(nullptr) {}
  CachedNode(uint32_t place, int64_t id, CachedSource* source)
      : SourceNode(source), id_(id), place_(place) {}

  uint32_t Place() const { return place_; }

  Result<selector::NodeList> GetChildren() const override;
  Result<size_t> SelectChildren(const selector::ChildSelection& which,
                                selector::NodeList& out) const override;
  bool NumberTreeFor(size_t count) const override;
  bool NumberTreeForWalk() const override;
  std::optional<TreeSpan> Span() const override;
  bool HoldsEveryNode() const override;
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

 private:
  const model::CachedNodeView& View() const;

  // The id is known where the node is made (engines compare ids often, and
  // reading it from the cache costs a trip to memory per node there).
  int64_t id_ = 0;
  uint32_t place_ = 0;
};

class CachedSource final : public NodeSource {
 public:
  // `view` must hold `start` (at `start_place`).
  CachedSource(model::RepositoryManager* repos,
               const model::CachedNodeView* view, uint32_t start_place,
               int64_t start_id);

  const model::CachedNodeView& view() const { return *view_; }

  selector::NodePtr Start() override { return start_; }
  Status HandOver(selector::NodeList nodes, model::RecordSink& sink) override;

  // Lookups of the labelling caches (of the database, when the tag or
  // feature cache is not loaded), as nodes of the cache.
  Result<selector::NodeList> FindByNodeTypeName(
      std::string_view type_name) override;
  Result<selector::NodeList> GetAllTaggedNodes() override;
  // Stored features only (see StoredSource::SelectNodesByFeature).
  Result<selector::NodeList> SelectNodesByFeature(
      std::string_view feature_type, std::string_view feature_name) override;
  Result<selector::NodeList> SelectNodesByTag(
      std::string_view tag_name) override;

  // The node at `place` of the cache, of id `id`. The node is kept by this
  // object (the pointer owns nothing) and is valid as long as this object.
  // Nodes are made anew until as many as the cache holds were made, and
  // then once each: a selection that reads the same nodes again and again
  // keeps no more of them than that.
  selector::NodePtr Node(uint32_t place, int64_t id) {
    if (used_ < kNodesPerBlock && by_place_.empty()) [[likely]] {
      CachedNode& node = blocks_.back()->nodes[used_++];
      node = CachedNode(place, id, this);
      // Owns nothing: the node is kept by this object.
      return selector::NodePtr(selector::NodePtr(), &node);
    }
    return NodeOnceEach(place, id);
  }
  // The node of the cache with id `id`, or null when it holds none.
  selector::NodePtr NodeByID(int64_t id);
  // How many nodes Node made (for tests).
  size_t NodesMade() const {
    return blocks_.empty() ? 0 : (blocks_.size() - 1) * kNodesPerBlock + used_;
  }
  // The children of node `id`, all of them or (appended to `out`) those
  // `which` keeps, with the number gone through (see
  // selector::SelectorNode::SelectChildren).
  selector::NodeList Children(int64_t id);
  size_t Children(int64_t id, const selector::ChildSelection& which,
                  selector::NodeList& out);

  // The cache's numbering (model::CachedNodeView::NumberingFor) for placing
  // `count` nodes, or null; once taken it stays for the selection.
  const model::CachedNodeView::Numbering* NumberFor(size_t count);
  // The numbering for a reader that would otherwise walk the whole tree.
  const model::CachedNodeView::Numbering* NumberForWalk() {
    return NumberFor(view_->NodeCount());
  }
  // The span of the node at `place` in the numbering taken (see
  // selector::SelectorNode::Span).
  std::optional<selector::SelectorNode::TreeSpan> SpanAt(uint32_t place) const;
  // Whether the node at `place` holds every node of the cache in the
  // numbering taken (see selector::SelectorNode::HoldsEveryNode).
  bool HoldsEveryNodeAt(uint32_t place) const;

 private:
  // Node past the current block, or once nodes are made once each.
  selector::NodePtr NodeOnceEach(uint32_t place, int64_t id);
  // A node of the cache, made in the current block or a new one.
  CachedNode& NewNode(uint32_t place, int64_t id);
  // The cache's nodes with these ids (ids it does not hold are passed
  // over).
  selector::NodeList NodesWithIDs(std::span<const int64_t> ids);

  const model::CachedNodeView* view_;
  const model::CachedNodeView::Numbering* numbering_ = nullptr;
  bool numbering_asked_ = false;
  // From a slab arena (common/slab_arena.h): blocks of a large selection
  // would otherwise be fresh heap, faulted in page by page every time.
  struct NodeBlock {
    CachedNode nodes[kNodesPerBlock];
    static void* operator new(size_t size);
    static void operator delete(void* block);
  };
  std::vector<std::unique_ptr<NodeBlock>> blocks_;
  size_t used_ = kNodesPerBlock;  // of the last block
  // By place, once nodes are made once each (see Node).
  std::vector<CachedNode*> by_place_;
  selector::NodePtr start_;
};

}  // namespace morvix::service

#endif  // MORVIX_SERVICE_SELECTION_CACHED_SOURCE_H_
