/*
 * Reads and walks the content tree at the expense of a run. The Read functions wrap the node's own
 * lookups with charges, and the walks are built on them, so a walk stops with an error once a
 * charge fails. Downward walks use a stack of pending nodes, upward ones follow parents and use
 * Climbs to notice a node met twice.
 */
#include "selector/node_walk.h"

#include <unordered_set>
#include <vector>

#include "common/id_map.h"

namespace morvix::selector {

Result<NodeList> ReadChildren(Evaluation& run, const SelectorNode& node) {
  MORVIX_TRY(run.Charge(Work::kChildrenRead));
  NodeList children = MORVIX_TRY(node.GetChildren());
  MORVIX_TRY(run.Charge(Work::kChild, children.size()));
  return children;
}

Status ReadSelectedChildren(Evaluation& run, const SelectorNode& node,
                            const ChildSelection& which, NodeList& out) {
  MORVIX_TRY(run.Charge(Work::kChildrenRead));
  const size_t read = MORVIX_TRY(node.SelectChildren(which, out));
  // Charged by the children read, not by those kept: picking 2 out of 50 costs 50 when the read
  // goes through them all. `out` is already extended when this charge fails.
  return run.Charge(Work::kChild, read);
}

// Success may still carry a null parent, which callers must test for.
Result<NodePtr> ReadParent(Evaluation& run, const SelectorNode& node) {
  MORVIX_TRY(run.Charge(Work::kParentRead));
  return node.GetParent();
}

Result<std::vector<TagPtr>> ReadTags(Evaluation& run,
                                     const SelectorNode& node) {
  MORVIX_TRY(run.Charge(Work::kTagsRead));
  std::vector<TagPtr> tags = MORVIX_TRY(node.GetTags());
  MORVIX_TRY(run.Charge(Work::kTag, tags.size()));
  return tags;
}

Result<std::vector<FeaturePtr>> ReadFeatures(Evaluation& run,
                                             const SelectorNode& node) {
  MORVIX_TRY(run.Charge(Work::kFeaturesRead));
  std::vector<FeaturePtr> features = MORVIX_TRY(node.GetFeatures());
  MORVIX_TRY(run.Charge(Work::kFeature, features.size()));
  return features;
}

Status VisitPreOrder(Evaluation& run, const NodePtr& node, bool include_self,
                     const std::function<Status(const NodePtr&)>& visit) {
  const uint64_t start = node->GetID();
  // Children that follow their parents repeat no node before the start.
  const bool only_start = node->ChildrenFollowParents();
  IdMap<bool> seen;
  if (!only_start) seen.Insert(start, true);
  std::vector<NodePtr> pending;  // to visit, the next one last
  auto push_children = [&](const NodePtr& n) -> Status {
    NodeList children = MORVIX_TRY(ReadChildren(run, *n));
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      const uint64_t id = (*it)->GetID();
      // Node 9 listed under two parents fails only when ids are remembered; the start met again
      // fails in both modes.
      if (only_start ? id == start : !seen.Insert(id, true).second) {
        return Fail(run.CycleAt(id));
      }
      pending.push_back(std::move(*it));
    }
    return {};
  };
  if (include_self) MORVIX_TRY(visit(node));
  MORVIX_TRY(push_children(node));
  while (!pending.empty()) {
    // Moved out rather than referenced, because push_children may reallocate `pending` while `n`
    // is in use.
    NodePtr n = std::move(pending.back());
    pending.pop_back();
    // Visiting before reading the children means that a failing visit costs no further read.
    MORVIX_TRY(visit(n));
    MORVIX_TRY(push_children(n));
  }
  return {};
}

Result<NodeList> Descendants(Evaluation& run, const NodePtr& node) {
  NodeList out;
  MORVIX_TRY(VisitPreOrder(run, node, false, [&](const NodePtr& n) -> Status {
    out.push_back(n);
    return {};
  }));
  return out;
}

Result<size_t> SelectorNode::SelectChildren(const ChildSelection& which,
                                            NodeList& out) const {
  // The read goes through all the children, whichever are kept.
  NodeList children = MORVIX_TRY(GetChildren());
  // Taking a child moves it out of `children`, so its type must be asked for before it is taken,
  // and it can be taken only once.
  PickChildren(
      which, children.size(),
      [&](size_t i) -> std::optional<std::string_view> {
        return children[i]->GetNodeType();
      },
      [&](size_t i) { return std::move(children[i]); }, out);
  // Moving elements out leaves the size as it was, so this is still the number read.
  return children.size();
}

Result<NodePtr> FindRoot(Evaluation& run, const NodePtr& node) {
  NodePtr n = node;
  Climbs climbs;
  climbs.Start();
  climbs.Meet(n->GetID());
  while (n->GetParentID().has_value()) {
    NodePtr parent = MORVIX_TRY(ReadParent(run, *n));
    // A parent id that leads to no parent ends the climb, and the last node reached counts as the
    // root.
    if (!parent) break;
    if (!climbs.Meet(parent->GetID())) {
      return Fail(run.CycleAt(parent->GetID()));
    }
    n = std::move(parent);
  }
  return n;
}

Result<NodePtr> FindAncestor(
    Evaluation& run, const NodePtr& node,
    const std::function<Result<bool>(const NodePtr&)>& test) {
  Climbs climbs;
  climbs.Start();
  // Noting the start first lets a climb that returns to it fail instead of testing `node` as its
  // own ancestor.
  climbs.Meet(node->GetID());
  NodePtr n = MORVIX_TRY(ReadParent(run, *node));
  while (n) {
    // Checked ahead of `test`, so no node is tested twice. The climb ends only by a match, an
    // error or a null parent.
    if (!climbs.Meet(n->GetID())) return Fail(run.CycleAt(n->GetID()));
    if (MORVIX_TRY(test(n))) return n;
    n = MORVIX_TRY(ReadParent(run, *n));
  }
  return NodePtr();
}

}  // namespace morvix::selector
