// Document order of nodes and records, and the process-wide selection
// engine.
#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/huge_pages.h"
#include "common/id_map.h"
#include "model/content_node.h"
#include "model/errors.h"
#include "model/selection_engine.h"

namespace morvix::model {
namespace {

using Place = TreePlace;

// The paths of sibling indexes, held as a tree of their own: a path is its
// parent path (a number) and its last index. Nodes whose paths are equal
// share one number; 0 stands for the empty path above the roots.
class PathTree {
 public:
  // A path given as its parent path and its last index.
  struct Key {
    uint32_t parent = 0;
    int64_t index = 0;
  };

  PathTree() : paths_(1) {}

  // The number of the path `key`, made when new.
  uint32_t Intern(Key key) {
    auto [it, fresh] = numbers_.try_emplace(key, 0);
    if (fresh) {
      it->second = static_cast<uint32_t>(paths_.size());
      paths_.push_back(Path{key, paths_[key.parent].depth + 1});
    }
    return it->second;
  }

  Key KeyOf(uint32_t path) const { return paths_[path].key; }

  // Below 0 when the path `a` comes before `b` in document order (a path
  // before its extensions, then by the first index that differs), 0 when
  // they are equal.
  int Compare(Key a, Key b) const {
    uint32_t da = paths_[a.parent].depth;
    uint32_t db = paths_[b.parent].depth;
    int prefix = 0;  // what an equal prefix means once climbed
    for (; da > db; --da, prefix = 1) a = paths_[a.parent].key;
    for (; db > da; --db, prefix = -1) b = paths_[b.parent].key;
    while (a.parent != b.parent) {
      a = paths_[a.parent].key;
      b = paths_[b.parent].key;
    }
    if (a.index != b.index) return a.index < b.index ? -1 : 1;
    return prefix;
  }

 private:
  struct Path {
    Key key;
    uint32_t depth = 0;  // 0 for the empty path
  };
  struct KeyHash {
    size_t operator()(const Key& key) const {
      return std::hash<int64_t>()(key.index) * 31 + key.parent;
    }
  };
  struct KeyEqual {
    bool operator()(const Key& a, const Key& b) const {
      return a.parent == b.parent && a.index == b.index;
    }
  };

  std::vector<Path> paths_;
  std::unordered_map<Key, uint32_t, KeyHash, KeyEqual> numbers_;
};

// The keys of nodes (id and place) in a PathTree. Ancestors are read
// through `read`, each once; a node met twice while climbing its ancestors
// fails with ContentTreeCycleAt.
class PathKeys {
 public:
  explicit PathKeys(const PlaceReader& read) : read_place_(read) {}

  const PathTree& Tree() const { return tree_; }

  // The key of node `id` at `place`. A parent met before answers without a
  // climb.
  Result<PathTree::Key> KeyOf(int64_t id, const Place& place) {
    if (!place.parent.has_value()) return PathTree::Key{0, place.index};
    if (last_parent_ != place.parent) {
      const uint32_t* parent =
          numbers_.Find(static_cast<uint64_t>(*place.parent));
      if (parent == nullptr) {
        // Climbed from the node itself, so that a loop through it is
        // reported at it.
        PathTree::Key key = tree_.KeyOf(MORVIX_TRY(NumberOf(id, place)));
        last_parent_ = place.parent;
        last_parent_number_ = key.parent;
        return key;
      }
      last_parent_ = place.parent;
      last_parent_number_ = *parent;
    }
    return PathTree::Key{last_parent_number_, place.index};
  }

 private:
  Result<Place> PlaceOf(int64_t id) {
    const auto key = static_cast<uint64_t>(id);
    if (const Place* read = read_.Find(key)) return *read;
    Place place = MORVIX_TRY(read_place_(id));
    read_.Insert(key, place);
    return place;
  }

  // The path number of node `id` (at `own`), climbing to the nearest
  // ancestor that has one (or to a root) and numbering the nodes on the
  // way.
  Result<uint32_t> NumberOf(int64_t id, const Place& own) {
    ++climb_;
    chain_.clear();
    std::optional<int64_t> current = id;
    uint32_t base = 0;
    while (current.has_value()) {
      const auto key = static_cast<uint64_t>(*current);
      if (const uint32_t* number = numbers_.Find(key)) {
        base = *number;
        break;
      }
      auto [when, fresh] = met_.Insert(key, climb_);
      if (!fresh) {
        if (*when == climb_) return Fail(ContentTreeCycleAt(*current));
        *when = climb_;
      }
      const Place place = *current == id ? own : MORVIX_TRY(PlaceOf(*current));
      chain_.emplace_back(*current, place.index);
      current = place.parent;
    }
    for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
      base = tree_.Intern({base, it->second});
      numbers_.Insert(static_cast<uint64_t>(it->first), base);
    }
    return base;
  }

  const PlaceReader& read_place_;
  // Places read through read_place_.
  IdMap<Place> read_;
  // Path numbers of the nodes climbed through.
  IdMap<uint32_t> numbers_;
  // The climb (numbered from 1) in which a node was last met.
  IdMap<uint32_t> met_;
  uint32_t climb_ = 0;
  std::optional<int64_t> last_parent_;
  uint32_t last_parent_number_ = 0;
  std::vector<std::pair<int64_t, int64_t>> chain_;  // (id, index)
  PathTree tree_;
};

// A reader of places that answers the ancestors among `items` from them
// (found by id) and reads the others through `read`.
PlaceReader ItemsFirst(const std::vector<std::pair<int64_t, Place>>& items,
                       std::vector<std::pair<int64_t, size_t>>& by_id,
                       const RecordReader& read) {
  by_id.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    by_id.emplace_back(items[i].first, i);
  }
  // Lookups usually list their nodes by id already.
  if (!std::is_sorted(by_id.begin(), by_id.end())) {
    std::sort(by_id.begin(), by_id.end());
  }
  return [&items, &by_id, &read](int64_t id) -> Result<Place> {
    auto item = std::lower_bound(by_id.begin(), by_id.end(),
                                 std::pair<int64_t, size_t>(id, 0));
    if (item != by_id.end() && item->first == id) {
      return items[item->second].second;
    }
    NodeRecord record = MORVIX_TRY(read(id));
    return Place{record.Row.ParentID, record.Row.Idx.value_or(0)};
  };
}

// The order in which `items` (id and place) come in document order, or
// nothing when they are in it already.
Result<std::optional<std::vector<size_t>>> DocumentOrder(
    const std::vector<std::pair<int64_t, Place>>& items,
    const RecordReader& read) {
  std::vector<std::pair<int64_t, size_t>> by_id;
  const PlaceReader reader = ItemsFirst(items, by_id, read);
  return DocumentOrderOf(
      items.size(), [&items](size_t i) { return items[i]; }, reader);
}

template <typename List>
void Permute(List& items, const std::optional<std::vector<size_t>>& order) {
  if (!order.has_value()) return;
  List sorted;
  sorted.reserve(items.size());
  for (size_t i : *order) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

std::shared_ptr<const SelectionEngine>& InstalledEngine() {
  static auto* engine = new std::shared_ptr<const SelectionEngine>();
  return *engine;
}

RecordReader ReaderOf(NodeNavigator& navigator) {
  return [&navigator](int64_t id) { return navigator.GetByID(id); };
}

}  // namespace

Result<std::optional<std::vector<size_t>>> DocumentOrderOf(
    size_t count, const PlacedNode& node, const PlaceReader& read) {
  PathKeys paths(read);
  const PathTree& tree = paths.Tree();
  auto key_of = [&](size_t i) -> Result<PathTree::Key> {
    const auto [id, place] = node(i);
    return paths.KeyOf(id, place);
  };
  // Lists mostly come in document order already: each key is compared with
  // the one before as it comes, and the keys are kept only from the first
  // that is out of order on (those before are made again: the paths of
  // their parents are known by then, so that takes no read).
  std::vector<PathTree::Key> keys;
  PathTree::Key last;
  for (size_t i = 0; i < count; ++i) {
    const PathTree::Key key = MORVIX_TRY(key_of(i));
    if (!keys.empty()) {
      keys.push_back(key);
    } else if (i > 0 && tree.Compare(last, key) > 0) {
      ReserveLarge(keys, count);
      for (size_t before = 0; before < i; ++before) {
        keys.push_back(MORVIX_TRY(key_of(before)));
      }
      keys.push_back(key);
    }
    last = key;
  }
  if (keys.empty()) return std::nullopt;
  std::vector<size_t> order(count);
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return tree.Compare(keys[a], keys[b]) < 0;
  });
  return order;
}

Status SortRecordsByDocumentOrder(NodeRecords& records,
                                  NodeNavigator& navigator) {
  return SortRecordsByDocumentOrder(records, ReaderOf(navigator));
}

Status SortRecordsByDocumentOrder(NodeRecords& records,
                                  const RecordReader& read) {
  if (records.size() < 2) return {};
  std::vector<std::pair<int64_t, Place>> items;
  items.reserve(records.size());
  for (const NodeRecord& r : records) {
    items.emplace_back(r.Row.ID, Place{r.Row.ParentID, r.Row.Idx.value_or(0)});
  }
  Permute(records, MORVIX_TRY(DocumentOrder(items, read)));
  return {};
}

Status SortByDocumentOrderWithRepo(ContentNodeList& nodes,
                                   NodeNavigator& navigator) {
  if (nodes.size() < 2) return {};
  std::vector<std::pair<int64_t, Place>> items;
  items.reserve(nodes.size());
  for (const ContentNodePtr& node : nodes) {
    // Each node's row through its accessor: a node that no longer exists
    // names no row (0, as a node never stored), nor does a parent gone.
    auto guard = node->FieldsLock();
    const StoredRow row = node->RowLocked();
    items.emplace_back(row.Read().value_or(0),
                       Place{row.Parent(), node->record_.Row.Idx.value_or(0)});
  }
  Permute(nodes, MORVIX_TRY(DocumentOrder(items, ReaderOf(navigator))));
  return {};
}

void SetSelectionEngine(std::shared_ptr<const SelectionEngine> engine) {
  std::atomic_store(&InstalledEngine(), std::move(engine));
}

std::shared_ptr<const SelectionEngine> GetSelectionEngine() {
  return std::atomic_load(&InstalledEngine());
}

}  // namespace morvix::model
