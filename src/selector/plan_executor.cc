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

// The nodes of `nodes` that are `start` or lie below it, in order. What is
// learnt about each ancestor is kept, so that a parent already known is not
// read again.
Result<NodeList> FilterToDescendantsOf(Evaluation& run, const NodePtr& start,
                                       NodeList nodes) {
  std::unordered_map<uint64_t, bool> below{{start->GetID(), true}};
  NodeList out;
  for (NodePtr& node : nodes) {
    bool inside = false;
    if (auto it = below.find(node->GetID()); it != below.end()) {
      inside = it->second;
    } else {
      std::vector<uint64_t> chain{node->GetID()};
      std::unordered_set<uint64_t> in_chain{node->GetID()};
      NodePtr n = node;
      while (true) {
        std::optional<uint64_t> parent_id = n->GetParentID();
        if (parent_id) {
          if (auto it = below.find(*parent_id); it != below.end()) {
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

  // Each node once, of the target type.
  NodeList nodes;
  std::unordered_set<uint64_t> seen;
  const bool by_type = !plan.TargetType.empty() && plan.TargetType != "*" &&
                       plan.DataSource != DataSourceType::kNodeType;
  for (NodePtr& n : *found) {
    if (!n || !seen.insert(n->GetID()).second) continue;
    if (by_type && n->GetNodeType() != plan.TargetType) continue;
    if (plan.ExcludeRoot && !n->GetParentID().has_value()) continue;
    nodes.push_back(std::move(n));
  }

  Result<NodeList> scoped = FilterToDescendantsOf(run, start, std::move(nodes));
  if (!scoped) return Fail(Wrap("descendant filter error", scoped.error()));
  if (!plan.HasInMemoryPredicates()) return scoped;

  NodeList out;
  const NodeList& list = *scoped;
  const int64_t size = static_cast<int64_t>(list.size());
  EvalContext base{.Variables = variables, .Run = &run};
  for (int64_t i = 0; i < size; ++i) {
    const EvalContext ctx = base.With(list[i], &list, i + 1, size);
    bool keep = true;
    for (const ExpressionPtr& p : plan.InMemoryPredicates) {
      Result<Value> v = Evaluate(ctx, *p);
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
