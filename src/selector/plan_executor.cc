// Running an execution plan: one repository lookup, then the scoping,
// type and predicate filters in memory.
#include <unordered_map>
#include <unordered_set>

#include "selector/evaluator.h"
#include "selector/plan.h"

namespace morvix::selector {
namespace {

Result<NodeList> Lookup(const ExecutionPlan& plan, RepositoryManager& repos) {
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

// The nodes of `nodes` that are `start` or lie below it, in order. What is
// learnt about each node and ancestor is kept, so that a node whose parent
// is known already (siblings, mostly) needs no climb.
Result<NodeList> FilterToDescendantsOf(Evaluation& run, const NodePtr& start,
                                       NodeList nodes) {
  std::unordered_map<uint64_t, bool> below;
  below.reserve(nodes.size() + 1);
  below.emplace(start->GetID(), true);
  std::optional<uint64_t> last_parent;
  bool last_inside = false;
  std::vector<uint64_t> chain;
  NodeList out;
  for (NodePtr& node : nodes) {
    const uint64_t node_id = node->GetID();
    auto [slot, fresh] = below.try_emplace(node_id, false);
    if (!fresh) {
      if (slot->second) out.push_back(std::move(node));
      continue;
    }
    const std::optional<uint64_t> parent_id = node->GetParentID();
    if (parent_id.has_value() && parent_id == last_parent) {
      slot->second = last_inside;
      if (last_inside) out.push_back(std::move(node));
      continue;
    }
    if (parent_id.has_value()) {
      if (auto it = below.find(*parent_id); it != below.end()) {
        slot->second = it->second;
        last_parent = parent_id;
        last_inside = it->second;
        if (last_inside) out.push_back(std::move(node));
        continue;
      }
    }
    // A climb: the node is not kept as known until its answer is, so that
    // a loop back to it is seen.
    below.erase(slot);
    bool inside = false;
    chain.assign(1, node_id);
    std::unordered_set<uint64_t> in_chain{node_id};
    NodePtr n = node;
    while (true) {
      std::optional<uint64_t> up = n->GetParentID();
      if (up) {
        if (auto it = below.find(*up); it != below.end()) {
          inside = it->second;
          break;
        }
      }
      NodePtr parent = MORVIX_TRY(n->GetParent());
      MORVIX_TRY(run.Charge(1));
      if (!parent) break;
      const uint64_t id = parent->GetID();
      if (auto it = below.find(id); it != below.end()) {
        inside = it->second;
        break;
      }
      if (!in_chain.insert(id).second) return Fail(run.CycleAt(id));
      chain.push_back(id);
      n = std::move(parent);
    }
    for (uint64_t id : chain) below[id] = inside;
    if (parent_id.has_value() && below.contains(*parent_id)) {
      last_parent = parent_id;
      last_inside = inside;
    }
    if (inside) out.push_back(std::move(node));
  }
  return out;
}

}  // namespace

Result<NodeList> ExecutePlan(const ExecutionPlan& plan,
                             RepositoryManager& repos, const NodePtr& start,
                             const VariableMap* variables, Evaluation& run) {
  Result<NodeList> found = Lookup(plan, repos);
  if (!found) return Fail(Wrap("data source query error", found.error()));
  MORVIX_TRY(run.Charge(found->size()));

  // Each node once, of the target type. Ids that only grow (as the lookups
  // list them) cannot repeat.
  NodeList nodes;
  nodes.reserve(found->size());
  const bool unique = IdsIncrease(*found);
  std::unordered_set<uint64_t> seen;
  const bool by_type = !plan.TargetType.empty() && plan.TargetType != "*" &&
                       plan.DataSource != DataSourceType::kNodeType;
  for (NodePtr& n : *found) {
    if (!n || (!unique && !seen.insert(n->GetID()).second)) continue;
    if (by_type && n->GetNodeType() != plan.TargetType) continue;
    if (plan.ExcludeRoot && !n->GetParentID().has_value()) continue;
    nodes.push_back(std::move(n));
  }

  Result<NodeList> scoped = FilterToDescendantsOf(run, start, std::move(nodes));
  if (!scoped) return Fail(Wrap("descendant filter error", scoped.error()));
  if (!plan.HasInMemoryPredicates()) return scoped;

  std::vector<PreparedExpression> predicates;
  predicates.reserve(plan.InMemoryPredicates.size());
  for (const ExpressionPtr& p : plan.InMemoryPredicates) {
    predicates.emplace_back(*p, run);
  }
  NodeList out;
  const NodeList& list = *scoped;
  const int64_t size = static_cast<int64_t>(list.size());
  EvalContext base{.Variables = variables, .Run = &run};
  for (int64_t i = 0; i < size; ++i) {
    const EvalContext ctx = base.With(list[i], &list, i + 1, size);
    bool keep = true;
    for (const PreparedExpression& p : predicates) {
      Result<Value> v = p.Evaluate(ctx);
      if (!v) return Fail(Wrap("predicate evaluation error", v.error()));
      if (!IsTrue(*v)) {
        keep = false;
        break;
      }
    }
    if (keep) out.push_back(list[i]);
  }
  return out;
}

}  // namespace morvix::selector
