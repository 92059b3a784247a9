// Document order of nodes and records, and the process-wide selection
// engine.
#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/content_node.h"
#include "model/errors.h"
#include "model/selection_engine.h"

namespace morvix::model {
namespace {

struct Place {
  std::optional<int64_t> parent;
  int64_t index = 0;
};

// The order in which `items` (id and place) come in document order; the
// paths of sibling indexes are built once per node and shared by its
// descendants.
Result<std::vector<size_t>> DocumentOrder(
    const std::vector<std::pair<int64_t, Place>>& items,
    NodeNavigator& navigator) {
  std::unordered_map<int64_t, Place> places;
  places.reserve(items.size());
  for (const auto& [id, place] : items) places.emplace(id, place);
  auto place_of = [&](int64_t id) -> Result<Place> {
    if (auto it = places.find(id); it != places.end()) return it->second;
    NodeRecord record = MORVIX_TRY(navigator.GetByID(id));
    Place place{record.Row.ParentID, record.Row.Idx.value_or(0)};
    places.emplace(id, place);
    return place;
  };

  std::unordered_map<int64_t, std::vector<int64_t>> paths;
  std::vector<int64_t> chain;  // nodes without a path yet, the deepest first
  auto path_of = [&](int64_t id) -> Result<const std::vector<int64_t>*> {
    chain.clear();
    std::unordered_set<int64_t> in_chain;
    std::optional<int64_t> current = id;
    const std::vector<int64_t>* base = nullptr;
    while (current.has_value()) {
      if (auto it = paths.find(*current); it != paths.end()) {
        base = &it->second;
        break;
      }
      if (!in_chain.insert(*current).second) {
        return Fail(ContentTreeCycleAt(*current));
      }
      chain.push_back(*current);
      current = MORVIX_TRY(place_of(*current)).parent;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      std::vector<int64_t> path = base ? *base : std::vector<int64_t>();
      path.push_back(places.at(*it).index);
      base = &paths.emplace(*it, std::move(path)).first->second;
    }
    return base;
  };

  std::vector<const std::vector<int64_t>*> keys;
  keys.reserve(items.size());
  for (const auto& item : items)
    keys.push_back(MORVIX_TRY(path_of(item.first)));
  std::vector<size_t> order(items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return std::lexicographical_compare(keys[a]->begin(), keys[a]->end(),
                                        keys[b]->begin(), keys[b]->end());
  });
  return order;
}

template <typename T>
void Permute(std::vector<T>& items, const std::vector<size_t>& order) {
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (size_t i : order) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

std::shared_ptr<const SelectionEngine>& InstalledEngine() {
  static auto* engine = new std::shared_ptr<const SelectionEngine>();
  return *engine;
}

}  // namespace

Status SortRecordsByDocumentOrder(NodeRecords& records,
                                  NodeNavigator& navigator) {
  if (records.size() < 2) return {};
  std::vector<std::pair<int64_t, Place>> items;
  items.reserve(records.size());
  for (const NodeRecord& r : records) {
    items.emplace_back(r.Row.ID, Place{r.Row.ParentID, r.Row.Idx.value_or(0)});
  }
  Permute(records, MORVIX_TRY(DocumentOrder(items, navigator)));
  return {};
}

Status SortByDocumentOrderWithRepo(ContentNodeList& nodes,
                                   NodeNavigator& navigator) {
  if (nodes.size() < 2) return {};
  std::vector<std::pair<int64_t, Place>> items;
  items.reserve(nodes.size());
  for (const ContentNodePtr& node : nodes) {
    NodeRecord r = node->GetRecord();
    items.emplace_back(r.Row.ID, Place{r.Row.ParentID, r.Row.Idx.value_or(0)});
  }
  Permute(nodes, MORVIX_TRY(DocumentOrder(items, navigator)));
  return {};
}

void SetSelectionEngine(std::shared_ptr<const SelectionEngine> engine) {
  std::atomic_store(&InstalledEngine(), std::move(engine));
}

std::shared_ptr<const SelectionEngine> GetSelectionEngine() {
  return std::atomic_load(&InstalledEngine());
}

}  // namespace morvix::model
