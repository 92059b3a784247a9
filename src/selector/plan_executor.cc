// The lookup and typed path routes (see plan.h): one repository lookup,
// then the scoping, type and predicate filters in memory; or the nodes of a
// type looked up and a path followed from their parents.
#include <algorithm>
#include <optional>
#include <vector>

#include "common/id_map.h"
#include "selector/evaluator.h"
#include "selector/evaluator_internal.h"
#include "selector/node_walk.h"
#include "selector/plan.h"

namespace morvix::selector {
namespace {

Result<NodeList> RunLookup(const ExecutionPlan& plan, RepositoryManager& repos) {
  switch (plan.DataSource) {
    case DataSourceType::kNodeType:
      return repos.FindByNodeTypeName(plan.TypeName);
    case DataSourceType::kAllTagged:
      return repos.GetAllTaggedNodes();
    case DataSourceType::kTag:
      return repos.SelectNodesByTag(plan.TagName);
    case DataSourceType::kFeature: {
      NodeList nodes = MORVIX_TRY(
          repos.SelectNodesByFeature(plan.FeatureType, plan.FeatureName));
      // A node reports a feature "tag:<name>" for each of its tags, which
      // the stored features do not hold.
      if (plan.FeatureType == "tag") {
        NodeList tagged = MORVIX_TRY(repos.SelectNodesByTag(plan.FeatureName));
        for (NodePtr& n : tagged) nodes.push_back(std::move(n));
      }
      return nodes;
    }
    case DataSourceType::kTreeWalk:
      break;
  }
  return NodeList();
}

// Tells which nodes lie at or below a starting node, the start included.
// A source that numbers its tree for placing that many nodes answers by
// the nodes' spans (every node, when the start is the one root of a tree
// that reaches all of them); otherwise each node's parents are climbed,
// and the answer kept for every ancestor climbed through, so that a node
// whose parent was met before (siblings, mostly) needs no climb. Nodes
// without a span (none in a tree from a root) are placed by climbs too.
class BelowStart {
 public:
  // For placing `count` nodes.
  BelowStart(Evaluation& run, const NodePtr& start, size_t count)
      : run_(run), start_id_(start->GetID()) {
    if (count > 0 && start->NumberTreeFor(count)) {
      within_ = start->Span();
      everything_ = start->HoldsEveryNode();
    }
    below_.Insert(start_id_, true);
  }

  // The nodes of `nodes` at or below the start, in order.
  Result<NodeList> Keep(NodeList nodes) {
    if (everything_) return nodes;
    size_t kept = 0;
    for (NodePtr& node : nodes) {
      if (MORVIX_TRY(Holds(*node))) nodes[kept++] = std::move(node);
    }
    nodes.resize(kept);
    return nodes;
  }

 private:
  Result<bool> Holds(const SelectorNode& node) {
    if (within_.has_value()) {
      if (const std::optional<SelectorNode::TreeSpan> span = node.Span()) {
        return within_->Holds(*span);
      }
    }
    const uint64_t node_id = node.GetID();
    const std::optional<uint64_t> parent_id = node.GetParentID();
    bool inside;
    if (node_id == start_id_) {
      inside = true;
    } else if (parent_id.has_value() && has_last_parent_ &&
               *parent_id == last_parent_) {
      inside = last_inside_;
    } else if (parent_id.has_value() && parent_id == last_node_) {
      inside = last_node_inside_;  // a child of the node before
      has_last_parent_ = true;
      last_parent_ = *parent_id;
      last_inside_ = inside;
    } else if (const bool* known = below_.Find(node_id)) {
      inside = *known;  // an ancestor of a node before
    } else {
      inside = MORVIX_TRY(Climb(node));
      // The climb answered the parent when it went past it.
      if (parent_id.has_value() && below_.Contains(*parent_id)) {
        has_last_parent_ = true;
        last_parent_ = *parent_id;
        last_inside_ = inside;
      } else {
        has_last_parent_ = false;
      }
    }
    last_node_ = node_id;
    last_node_inside_ = inside;
    return inside;
  }

  // Whether `node` (not the start) lies below the start: climbs to the
  // first ancestor whose answer is known, or to a root, and records the
  // answer for every ancestor on the way.
  Result<bool> Climb(const SelectorNode& node) {
    climbs_.Start();
    chain_.clear();
    climbs_.Meet(node.GetID());
    bool inside = false;
    const SelectorNode* n = &node;
    NodePtr held;
    while (true) {
      const std::optional<uint64_t> up = n->GetParentID();
      if (up) {
        if (const bool* known = below_.Find(*up)) {
          inside = *known;
          break;
        }
      }
      NodePtr parent = MORVIX_TRY(ReadParent(run_, *n));
      if (!parent) break;
      const uint64_t id = parent->GetID();
      if (const bool* known = below_.Find(id)) {
        inside = *known;
        break;
      }
      if (!climbs_.Meet(id)) return Fail(run_.CycleAt(id));
      chain_.push_back(id);
      held = std::move(parent);
      n = held.get();
    }
    for (uint64_t id : chain_) below_.Set(id, inside);
    return inside;
  }

  Evaluation& run_;
  const uint64_t start_id_;
  std::optional<SelectorNode::TreeSpan> within_;
  bool everything_ = false;
  // The answers known, by node id: the start and the ancestors climbed.
  IdMap<bool> below_;
  Climbs climbs_;
  std::vector<uint64_t> chain_;
  // A parent whose answer is known, and the node before with its answer.
  bool has_last_parent_ = false;
  uint64_t last_parent_ = 0;
  bool last_inside_ = false;
  std::optional<uint64_t> last_node_;
  bool last_node_inside_ = false;
};

}  // namespace

Result<NodeList> ExecuteWithPlan(const ExecutionPlan& plan,
                                 RepositoryManager& repos,
                                 const NodePtr& start,
                                 const VariableMap* variables,
                                 Evaluation& run) {
  Result<NodeList> found =
      ReadLookup(run, [&] { return RunLookup(plan, repos); });
  if (!found) return Fail(Wrap("data source query error", found.error()));

  // Each node once, of the target type.
  NodeList nodes = std::move(*found);
  const bool unique = IdsOnlyGrow(nodes.size(),
                                  [&](size_t i) { return nodes[i]->GetID(); });
  if (!unique) MORVIX_TRY(run.Charge(Work::kNodeSet, nodes.size()));
  IdMap<bool> seen;
  const bool by_type = !plan.TargetType.empty() && plan.TargetType != "*" &&
                       plan.DataSource != DataSourceType::kNodeType;
  size_t kept = 0;
  for (NodePtr& n : nodes) {
    if (!unique && !seen.Insert(n->GetID(), true).second) continue;
    if (by_type && n->GetNodeType() != plan.TargetType) continue;
    nodes[kept++] = std::move(n);
  }
  nodes.resize(kept);

  Result<NodeList> scoped =
      BelowStart(run, start, nodes.size()).Keep(std::move(nodes));
  if (!scoped) return Fail(Wrap("descendant filter error", scoped.error()));
  if (!plan.HasInMemoryPredicates()) return scoped;

  std::vector<PreparedExpression> predicates;
  predicates.reserve(plan.InMemoryPredicates.size());
  for (const ExpressionPtr& p : plan.InMemoryPredicates) {
    predicates.emplace_back(*p);
  }
  NodeList out;
  const NodeList& list = *scoped;
  const int64_t size = static_cast<int64_t>(list.size());
  EvalContext base{.Variables = variables, .Run = &run};
  for (int64_t i = 0; i < size; ++i) {
    const EvalContext ctx = base.With(list[i], &list, i + 1, size);
    bool keep = true;
    for (PreparedExpression& p : predicates) {
      Result<bool> pass = p.Test(ctx, false);
      if (!pass) return Fail(Wrap("predicate evaluation error", pass.error()));
      if (!*pass) {
        keep = false;
        break;
      }
    }
    if (keep) MORVIX_TRY(internal::Keep(run, out, list[i]));
  }
  return out;
}

// The nodes of the typed path's type, in a numbered tree, are placed by
// their parent's number and their own: only their parents select any node
// with the first step, so the path is followed from those parents alone
// and in the walk's order (parents in pre-order, the children of the type
// of each in sibling order), with the step's predicates applied to the
// children of each parent as one list, then the rest of the chain.
Result<std::optional<NodeList>> ExecuteTypedPath(const ExecutionPlan& plan,
                                                 RepositoryManager& repos,
                                                 const NodePtr& start,
                                                 const VariableMap* variables,
                                                 Evaluation& run) {
  using internal::LeftChain;
  const NodePtr root = MORVIX_TRY(FindRoot(run, start));
  if (!root->NumberTreeForWalk()) return std::nullopt;
  const std::optional<SelectorNode::TreeSpan> tree = root->Span();
  if (!tree.has_value()) return std::nullopt;
  Result<NodeList> found = ReadLookup(
      run, [&] { return repos.FindByNodeTypeName(plan.TypeName); });
  if (!found) {
    if (run.Fatal()) return Fail(*run.Fatal());
    return std::nullopt;
  }

  // The nodes of the type below the root, by their parent's number and
  // their own; a node listed twice is taken once.
  struct Placed {
    uint32_t parent;
    uint32_t self;
    size_t at;  // in `found`
  };
  std::vector<Placed> placed;
  placed.reserve(found->size());
  std::optional<uint64_t> last_parent_id;
  uint32_t last_parent = 0;
  for (size_t i = 0; i < found->size(); ++i) {
    const NodePtr& n = (*found)[i];
    if (!n) continue;
    // Below the root: the root itself is nobody's child.
    const std::optional<SelectorNode::TreeSpan> span = n->Span();
    if (!span.has_value() || !tree->Holds(*span) ||
        span->first == tree->first) {
      continue;
    }
    const std::optional<uint64_t> parent_id = n->GetParentID();
    if (!parent_id.has_value()) return std::nullopt;
    if (parent_id != last_parent_id) {
      Result<NodePtr> parent = ReadParent(run, *n);
      if (!parent && run.Fatal()) return Fail(*run.Fatal());
      if (!parent || !*parent) return std::nullopt;
      const std::optional<SelectorNode::TreeSpan> up = (*parent)->Span();
      if (!up.has_value()) return std::nullopt;
      last_parent_id = parent_id;
      last_parent = up->first;
    }
    placed.push_back({last_parent, span->first, i});
  }
  auto before = [](const Placed& a, const Placed& b) {
    return a.parent != b.parent ? a.parent < b.parent : a.self < b.self;
  };
  if (!std::is_sorted(placed.begin(), placed.end(), before)) {
    std::sort(placed.begin(), placed.end(), before);
  }

  const EvalContext ctx{.CurrentNode = root, .Variables = variables, .Run = &run};
  const LeftChain<BinaryExpression> chain(*plan.Path, &BinaryExpression::Left);
  NodeList out;
  NodeList group;
  for (size_t i = 0; i < placed.size();) {
    group.clear();
    const uint32_t parent = placed[i].parent;
    for (; i < placed.size() && placed[i].parent == parent; ++i) {
      if (!group.empty() && placed[i].self == placed[i - 1].self) continue;
      group.push_back(std::move((*found)[placed[i].at]));
    }
    for (const ExpressionPtr& predicate : plan.FirstStep->Predicates) {
      group = MORVIX_TRY(internal::ApplyStepPredicate(ctx, *predicate, group));
    }
    if (group.empty()) continue;
    Value v(std::move(group));
    for (size_t k = chain.size(); k-- > 0;) {
      v = MORVIX_TRY(
          internal::EvaluatePathOperator(ctx, chain[k], std::move(v)));
    }
    MORVIX_TRY(internal::AppendNodes(run, std::move(v), out));
    group = NodeList();
  }
  return out;
}

}  // namespace morvix::selector
