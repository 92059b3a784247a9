// The selector engine's view of a document: content nodes with their tags
// and features, and the lookups of the document's repositories. The
// document model implements these with small adapters; the engine sees
// nothing else of it. Feature, Tag and RepositoryManager here are the
// engine's own interfaces, not the model's types of the same names
// (model::Feature, model::Tag, model::RepositoryManager) that the adapters
// read.
#ifndef MORVIX_SELECTOR_SELECTOR_NODE_H_
#define MORVIX_SELECTOR_SELECTOR_NODE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/large_buffers.h"

namespace morvix::selector {

// A feature of a node, seen through its key (the engine's view of a
// model::Feature).
class Feature {
 public:
  virtual ~Feature() = default;
  // The key: the feature type, ":" and the feature name ("color:red",
  // "tag:total", "spatial:bbox"). Valid while the feature lives.
  virtual std::string_view GetValue() const = 0;
};

// A tag linked to a node, seen through its name (the engine's view of a
// model::Tag).
class Tag {
 public:
  virtual ~Tag() = default;
  // Valid while the tag lives.
  virtual std::string_view GetName() const = 0;
};

class Evaluation;
class SelectorNode;
using NodePtr = std::shared_ptr<const SelectorNode>;
// Large lists (a million results) reuse their buffers.
using NodeList = LargeVector<NodePtr>;

// Whether `count` ids, `id(0)` first, strictly increase: ids that only grow
// cannot repeat (the lookups list their nodes so).
template <typename IdAt>
bool IdsOnlyGrow(size_t count, IdAt id) {
  for (size_t i = 1; i < count; ++i) {
    if (id(i) <= id(i - 1)) return false;
  }
  return true;
}

// The children a child step keeps before its other predicates: those whose
// node type is `type` ("*": any) and, of those, all (position 0), the one
// at `position` (1-based) or the last (kLast).
struct ChildSelection {
  static constexpr int64_t kLast = -1;
  std::string_view type;
  int64_t position = 0;
};

// Appends to `out` the children that `which` keeps, of `count` children
// listed in sibling order: `type(i)` tells the i-th child's type, or nothing
// when the child is not there (it is passed over, uncounted), and `make(i)`
// makes it. Returns how many children it went through: all of them, or up
// to the one picked by its place. The contract of
// SelectorNode::SelectChildren, for every view.
template <typename TypeOf, typename Make>
size_t PickChildren(const ChildSelection& which, size_t count, TypeOf type,
                    Make make, NodeList& out) {
  const bool any = which.type == "*";
  std::optional<size_t> picked;
  size_t read = 0;
  int64_t of_type = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::optional<std::string_view> t = type(i);
    if (!t.has_value()) continue;
    ++read;
    if (!any && *t != which.type) continue;
    ++of_type;
    if (which.position == 0) {
      out.push_back(make(i));
    } else if (which.position == ChildSelection::kLast) {
      picked = i;
    } else if (of_type == which.position) {
      picked = i;
      break;
    }
  }
  if (picked.has_value()) out.push_back(make(*picked));
  return read;
}

using FeaturePtr = std::shared_ptr<const Feature>;
using TagPtr = std::shared_ptr<const Tag>;

// One content node. Every node an operation returns is again usable for
// every operation. Texts are valid while the node lives. Errors of the
// operations are passed on to the caller of the selection unchanged.
class SelectorNode {
 public:
  virtual ~SelectorNode() = default;

  // The children in sibling order; empty for a leaf.
  virtual Result<NodeList> GetChildren() const = 0;
  // Appends the children that `which` keeps to `out`, in sibling order:
  // what GetChildren and then the selection give. Returns how many children
  // the read went through (all of them, or up to the one picked by its
  // place). A view that can tell a child's type without making the child
  // makes only the children it returns. On failure `out` is as it was or
  // holds some of the children more.
  virtual Result<size_t> SelectChildren(const ChildSelection& which,
                                        NodeList& out) const;
  // True when every node's children are the nodes whose parent it is, so
  // that a node is never listed under two parents: a walk down from a node
  // then meets no node twice unless it meets that node again (a cycle of
  // parents).
  virtual bool ChildrenFollowParents() const { return false; }
  // Asks the view to number its tree for placing `count` of its nodes (see
  // Span); true when its nodes have spans now. A view numbers its tree when
  // that costs little against placing them one climb at a time.
  virtual bool NumberTreeFor(size_t count) const {
    (void)count;
    return false;
  }
  // Asks the view to number its tree instead of a walk over all of it;
  // true when its nodes have spans now.
  virtual bool NumberTreeForWalk() const { return false; }
  // The node's range in a pre-order numbering of the tree that all nodes of
  // its view share: a node lies at or below this one exactly when its
  // `first` is in [first, after). The numbering follows GetChildren (every
  // node GetChildren gives, in its order), so that numbers order the nodes
  // as a pre-order walk from the root meets them. Nothing when the view has
  // no numbering or the node is in no tree from a root.
  struct TreeSpan {
    uint32_t first = 0;
    uint32_t after = 0;

    // Whether the node of `other` is this node or lies below it.
    bool Holds(const TreeSpan& other) const {
      return other.first >= first && other.first < after;
    }
  };
  virtual std::optional<TreeSpan> Span() const { return std::nullopt; }
  // True when the view's numbering shows every node it holds at or below
  // this one (the one root of a tree that reaches all of them): a filter
  // to its descendants then keeps every node of the view.
  virtual bool HoldsEveryNode() const { return false; }
  virtual std::string_view GetContent() const = 0;
  // Every feature as the document model reports it: the stored features,
  // then one keyed "tag:<name>" per tag, then "spatial:bbox" when the node
  // has a bounding box.
  virtual Result<std::vector<FeaturePtr>> GetFeatures() const = 0;
  // Unique within the document: two nodes are the same node exactly when
  // their ids are equal.
  virtual uint64_t GetID() const = 0;
  // The stored index among the siblings, when there is one.
  virtual std::optional<int64_t> GetIndex() const = 0;
  virtual std::string_view GetNodeType() const = 0;
  // The parent, or null for the root.
  virtual Result<NodePtr> GetParent() const = 0;
  // Present exactly when the node has a parent.
  virtual std::optional<uint64_t> GetParentID() const = 0;
  virtual Result<std::vector<TagPtr>> GetTags() const = 0;
  // Part of the view; the engine never calls it.
  virtual bool IsVirtual() const = 0;
};

// The repository lookups that answer simple selectors without walking the
// tree: the engine's view of the document's repositories (over a
// model::RepositoryManager), implemented by the selection's node source.
// Each returns nodes of the whole document (order and repetitions are the
// repository's), usable like those of GetChildren.
class RepositoryManager {
 public:
  virtual ~RepositoryManager() = default;

  // Every node whose type name equals `type_name`.
  virtual Result<NodeList> FindByNodeTypeName(std::string_view type_name) = 0;
  // Every node that carries at least one tag.
  virtual Result<NodeList> GetAllTaggedNodes() = 0;
  // Every node with a stored feature keyed `feature_type`:`feature_name`
  // (features made from tags and boxes are not stored).
  virtual Result<NodeList> SelectNodesByFeature(
      std::string_view feature_type, std::string_view feature_name) = 0;
  // Every node that carries a tag named `tag_name`.
  virtual Result<NodeList> SelectNodesByTag(std::string_view tag_name) = 0;
  // From now on the reads these lookups and their nodes make of storage
  // are counted against `run`'s limit (see selector/work.h), until called
  // with null. A read that passes the limit fails with the run's error.
  virtual void ChargeReadsTo(Evaluation* run) { (void)run; }
};

}  // namespace morvix::selector

#endif  // MORVIX_SELECTOR_SELECTOR_NODE_H_
