// Running an execution plan: one repository lookup, then the scoping,
// type and predicate filters in memory.
#include <unordered_map>
#include <unordered_set>

#include "common/id_map.h"
#include "selector/evaluator.h"
#include "selector/node_walk.h"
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
  IdMap<bool> below(nodes.size() + 1);
  below.Insert(start->GetID(), true);
  // The climb (numbered from 1) in which a node was last met.
  IdMap<uint32_t> met;
  uint32_t climb = 0;
  std::vector<uint64_t> chain;
  // Climbs from `node` to the first ancestor whose answer is known (the
  // node itself is not, nor is its parent), and records the answer for
  // every node on the way.
  auto climb_from = [&](const NodePtr& node) -> Result<bool> {
    ++climb;
    chain.assign(1, node->GetID());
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

  std::optional<uint64_t> last_parent;  // a parent whose answer is known
  bool last_inside = false;
  NodeList out;
  for (NodePtr& node : nodes) {
    const uint64_t node_id = node->GetID();
    bool inside;
    if (const bool* known = below.Find(node_id)) {
      inside = *known;
    } else {
      const std::optional<uint64_t> parent_id = node->GetParentID();
      const bool* parent_known = nullptr;
      if (parent_id.has_value() && parent_id == last_parent) {
        inside = last_inside;
      } else if (parent_id.has_value() &&
                 (parent_known = below.Find(*parent_id)) != nullptr) {
        inside = *parent_known;
        last_parent = parent_id;
        last_inside = inside;
      } else {
        inside = MORVIX_TRY(climb_from(node));
        if (parent_id.has_value() && below.Contains(*parent_id)) {
          last_parent = parent_id;
          last_inside = inside;
        }
      }
      below.Insert(node_id, inside);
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

}  // namespace morvix::selector
