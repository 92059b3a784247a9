// Walks over the content tree for the evaluator, the functions and the
// plan path: iterative, counted against the run's budget, and stopped with
// an error when a node is met twice (a cycle in a damaged tree).
#ifndef MORVIX_SELECTOR_NODE_WALK_H_
#define MORVIX_SELECTOR_NODE_WALK_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "common/error.h"
#include "common/id_map.h"
#include "selector/eval_context.h"
#include "selector/selector_node.h"

namespace morvix::selector {

// The reads of the tree, each counted against the run's limit before it is
// made, and the items it returns after.
Result<NodeList> ReadChildren(Evaluation& run, const SelectorNode& node);
// Appends the children `which` keeps (SelectorNode::SelectChildren) to
// `out`, counted as a read of the children it went through.
Status ReadSelectedChildren(Evaluation& run, const SelectorNode& node,
                            const ChildSelection& which, NodeList& out);
Result<NodePtr> ReadParent(Evaluation& run, const SelectorNode& node);
// One repository lookup (`lookup` runs it), counted before it is made and
// for each node it returns.
template <typename Lookup>
Result<NodeList> ReadLookup(Evaluation& run, Lookup lookup) {
  MORVIX_TRY(run.Charge(Work::kLookup));
  NodeList nodes = MORVIX_TRY(lookup());
  MORVIX_TRY(run.Charge(Work::kLookupNode, nodes.size()));
  return nodes;
}
Result<std::vector<TagPtr>> ReadTags(Evaluation& run, const SelectorNode& node);
Result<std::vector<FeaturePtr>> ReadFeatures(Evaluation& run,
                                             const SelectorNode& node);

// Finds cycles of parents in climbs from node to parent: each climb is
// numbered, and a node remembers the climb that last met it, so that one
// record serves any number of climbs.
class Climbs {
 public:
  // Starts the next climb.
  void Start() { ++climb_; }
  // Notes that the climb meets node `id`; false when it met it before (a
  // cycle).
  bool Meet(uint64_t id) {
    auto [when, fresh] = met_.Insert(id, climb_);
    if (fresh) return true;
    if (*when == climb_) return false;
    *when = climb_;
    return true;
  }

 private:
  IdMap<uint32_t> met_;
  uint32_t climb_ = 0;
};

// Calls `visit` for `node` when `include_self`, then for every node below it
// in pre-order (a child, then the child's descendants, then the next child).
// Stops at the first error of a children lookup or of `visit`. Nodes whose
// children follow their parents (SelectorNode::ChildrenFollowParents) are
// walked without remembering every node met: only meeting `node` again is a
// cycle.
Status VisitPreOrder(Evaluation& run, const NodePtr& node, bool include_self,
                     const std::function<Status(const NodePtr&)>& visit);

// Every node below `node`, in pre-order.
Result<NodeList> Descendants(Evaluation& run, const NodePtr& node);

// The node reached by following parents while a node has a parent id.
Result<NodePtr> FindRoot(Evaluation& run, const NodePtr& node);

// The nearest ancestor of `node` that passes `test`, or null.
Result<NodePtr> FindAncestor(
    Evaluation& run, const NodePtr& node,
    const std::function<Result<bool>(const NodePtr&)>& test);

}  // namespace morvix::selector

#endif  // MORVIX_SELECTOR_NODE_WALK_H_
