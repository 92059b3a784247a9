// The lookup and typed path routes (see plan.h): one repository lookup,
// then the scoping, type and predicate filters in memory; or the nodes of a
// type looked up and a path followed from their parents.
#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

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

// Whether the ids of the (non-null) nodes strictly increase.
bool IdsIncrease(const NodeList& nodes) {
  std::optional<uint64_t> last;
  for (const NodePtr& n : nodes) {
    if (!n) continue;
    const uint64_t id = n->GetID();
    if (last.has_value() && id <= *last) return false;
    last = id;
  }
  return true;
}

// The nodes of `nodes` that are `start` or lie below it, in order. The
// answer is kept for each ancestor climbed through, so that a node whose
// parent was met before (siblings, mostly) needs no climb; nodes that are
// no one's ancestor are not remembered.
Result<NodeList> FilterToDescendantsOf(Evaluation& run, const NodePtr& start,
                                       NodeList nodes);

// As FilterToDescendantsOf, by the spans of a numbered tree; the nodes
// without a span (none in a tree from a root) are placed by climbs.
Result<NodeList> FilterBySpans(Evaluation& run, const NodePtr& start,
                               const SelectorNode::TreeSpan& within,
                               NodeList nodes) {
  size_t kept = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const std::optional<SelectorNode::TreeSpan> span = nodes[i]->Span();
    if (!span.has_value()) {
      NodeList rest(std::make_move_iterator(nodes.begin() + i),
                    std::make_move_iterator(nodes.end()));
      nodes.resize(kept);
      NodeList placed =
          MORVIX_TRY(FilterToDescendantsOf(run, start, std::move(rest)));
      nodes.insert(nodes.end(), std::make_move_iterator(placed.begin()),
                   std::make_move_iterator(placed.end()));
      return nodes;
    }
    if (span->first >= within.first && span->first < within.after) {
      nodes[kept++] = std::move(nodes[i]);
    }
  }
  nodes.resize(kept);
  return nodes;
}

Result<NodeList> FilterToDescendantsOf(Evaluation& run, const NodePtr& start,
                                       NodeList nodes) {
  const uint64_t start_id = start->GetID();
  IdMap<bool> below;
  below.Insert(start_id, true);
  // The climb (numbered from 1) in which a node was last met.
  IdMap<uint32_t> met;
  uint32_t climb = 0;
  std::vector<uint64_t> chain;
  // Whether `node` (not `start`) lies below `start`: climbs to the first
  // ancestor whose answer is known, or to a root, and records the answer
  // for every ancestor on the way.
  auto climb_from = [&](const NodePtr& node) -> Result<bool> {
    ++climb;
    chain.clear();
    met.Set(node->GetID(), climb);
    bool inside = false;
    NodePtr n = node;
    while (true) {
      std::optional<uint64_t> up = n->GetParentID();
      if (up) {
        if (const bool* known = below.Find(*up)) {
          inside = *known;
          break;
        }
      }
      NodePtr parent = MORVIX_TRY(ReadParent(run, *n));
      if (!parent) break;
      const uint64_t id = parent->GetID();
      if (const bool* known = below.Find(id)) {
        inside = *known;
        break;
      }
      auto [when, fresh] = met.Insert(id, climb);
      if (!fresh) {
        if (*when == climb) return Fail(run.CycleAt(id));
        *when = climb;
      }
      chain.push_back(id);
      n = std::move(parent);
    }
    for (uint64_t id : chain) below.Set(id, inside);
    return inside;
  };

  bool has_last_parent = false;  // a parent whose answer is known
  uint64_t last_parent = 0;
  bool last_inside = false;
  std::optional<uint64_t> last_node;  // the node before, and its answer
  bool last_node_inside = false;
  size_t kept = 0;
  for (NodePtr& node : nodes) {
    const uint64_t node_id = node->GetID();
    const std::optional<uint64_t> parent_id = node->GetParentID();
    bool inside;
    if (node_id == start_id) {
      inside = true;
    } else if (parent_id.has_value() && has_last_parent &&
               *parent_id == last_parent) {
      inside = last_inside;
    } else if (parent_id.has_value() && parent_id == last_node) {
      inside = last_node_inside;  // a child of the node before
      has_last_parent = true;
      last_parent = *parent_id;
      last_inside = inside;
    } else if (const bool* known = below.Find(node_id)) {
      inside = *known;  // an ancestor of a node before
    } else {
      inside = MORVIX_TRY(climb_from(node));
      // The climb answered the parent when it went past it.
      if (parent_id.has_value() && below.Contains(*parent_id)) {
        has_last_parent = true;
        last_parent = *parent_id;
        last_inside = inside;
      } else {
        has_last_parent = false;
      }
    }
    last_node = node_id;
    last_node_inside = inside;
    if (inside) nodes[kept++] = std::move(node);
  }
  nodes.resize(kept);
  return nodes;
}

}  // namespace

Result<NodeList> ExecuteWithPlan(const ExecutionPlan& plan,
                                 RepositoryManager& repos,
                                 const NodePtr& start,
                                 const VariableMap* variables,
                                 Evaluation& run) {
  Result<NodeList> found = RunLookup(plan, repos);
  if (!found) return Fail(Wrap("data source query error", found.error()));
  MORVIX_TRY(run.Charge(Work::kLookup));
  MORVIX_TRY(run.Charge(Work::kLookupNode, found->size()));

  // Each node once, of the target type. Ids that only grow (as the lookups
  // list them) cannot repeat.
  NodeList nodes = std::move(*found);
  const bool unique = IdsIncrease(nodes);
  std::unordered_set<uint64_t> seen;
  const bool by_type = !plan.TargetType.empty() && plan.TargetType != "*" &&
                       plan.DataSource != DataSourceType::kNodeType;
  size_t kept = 0;
  for (NodePtr& n : nodes) {
    if (!n || (!unique && !seen.insert(n->GetID()).second)) continue;
    if (by_type && n->GetNodeType() != plan.TargetType) continue;
    nodes[kept++] = std::move(n);
  }
  nodes.resize(kept);

  // The lookups give nodes of the start's view only: from the one root of
  // a tree that reaches every node, all of them lie below the start.
  std::optional<SelectorNode::TreeSpan> within;
  bool everything = false;
  if (!nodes.empty() && start->NumberTreeFor(nodes.size())) {
    within = start->Span();
    everything = start->HoldsEveryNode();
  }
  Result<NodeList> scoped =
      everything ? Result<NodeList>(std::move(nodes))
      : within.has_value()
          ? FilterBySpans(run, start, *within, std::move(nodes))
          : FilterToDescendantsOf(run, start, std::move(nodes));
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
    if (keep) out.push_back(list[i]);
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
  Result<NodeList> found = repos.FindByNodeTypeName(plan.TypeName);
  if (!found) return std::nullopt;
  MORVIX_TRY(run.Charge(Work::kLookup));
  MORVIX_TRY(run.Charge(Work::kLookupNode, found->size()));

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
    const std::optional<SelectorNode::TreeSpan> span = n->Span();
    if (!span.has_value() || span->first <= tree->first ||
        span->first >= tree->after) {
      continue;
    }
    const std::optional<uint64_t> parent_id = n->GetParentID();
    if (!parent_id.has_value()) return std::nullopt;
    if (parent_id != last_parent_id) {
      Result<NodePtr> parent = n->GetParent();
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
