/*
 * Keeps content nodes in memory and answers lookups by id, type, parent and sibling from there. A
 * Builder collects node and part rows, and Load swaps its finished state in; until then the locked
 * reads return nullopt. Nodes sit in a vector whose slots are not reused after a removal, with
 * maps and child lists referring to them by slot or id, and writes keep these in step. The
 * generation calls discard the cache when its pinned generation no longer matches, and a numbering
 * of the tree is built on demand and dropped by writes that can alter the tree.
 */
#include "storage/node_cache.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "common/huge_pages.h"

namespace morvix::storage {
namespace {

// The type of a slot whose node was removed: no type name has it.
constexpr uint32_t kRemovedType = UINT32_MAX;

bool SiblingLess(const CachedNode& a, const CachedNode& b) {
  return db::SiblingLess(a.Idx(), a.id, b.Idx(), b.id);
}

}  // namespace

bool SiblingLess(const db::ContentNode& a, const db::ContentNode& b) {
  return db::SiblingLess(a.Idx, a.ID, b.Idx, b.ID);
}

// ---------------------------------------------------------------------------
// CachedNode

db::ContentNode CachedNode::Row() const {
  // Fields whose flag is clear stay empty in the row, so a stored NULL comes back as NULL and not
  // as 0.
  db::ContentNode row;
  row.ID = id;
  row.ParentID = Parent();
  row.ContentNodeTypeID = type_id;
  row.Idx = Idx();
  if (Has(kConfidence)) row.ConfidenceScore = confidence;
  if (Has(kVirtual)) row.Virtual = virtual_value;
  return row;
}

void CachedNode::SetRow(const db::ContentNode& row) {
  // Clears every flag except kOwnText, because the text is not part of the row and stays as it is.
  // The zeros stored below for missing values mean nothing without the flags: a NULL Idx and an
  // Idx of 0 both give idx 0, but only the second sets kIdx. The type slot is left to the caller.
  flags &= kOwnText;
  id = row.ID;
  parent_id = row.ParentID.value_or(0);
  type_id = row.ContentNodeTypeID;
  idx = row.Idx.value_or(0);
  confidence = row.ConfidenceScore.value_or(0);
  virtual_value = row.Virtual.value_or(0);
  if (row.ParentID.has_value()) flags |= kParent;
  if (row.Idx.has_value()) flags |= kIdx;
  if (row.ConfidenceScore.has_value()) flags |= kConfidence;
  if (row.Virtual.has_value()) flags |= kVirtual;
}

// ---------------------------------------------------------------------------
// Builder

NodeCache::Builder::Builder() = default;

void NodeCache::Builder::AddType(int64_t id, std::string name) {
  // The slot indexes both types and of_type, so the two vectors have to grow together. Add looks
  // the slot up by type id, which means types must be added before the nodes that use them.
  const auto slot = static_cast<uint32_t>(state_.types.size());
  state_.type_by_name.emplace(name, slot);
  state_.types.push_back(std::move(name));
  state_.of_type.emplace_back();
  type_by_id_.insert_or_assign(id, slot);
}

void NodeCache::Builder::Reserve(size_t nodes) {
  ReserveLarge(state_.nodes, nodes);
  state_.place.Reserve(nodes);
  state_.children.Reserve(nodes);
}

// Expects the rows of one node to follow each other, one per part, and a node without parts as a
// single row with no PartID. Rows of a node split by those of another would add it twice.
void NodeCache::Builder::Add(db::NodePartRow& row) {
  if (!started_ || row.Node.ID != current_id_) {
    // Has to run before current_kept_ and nodes change: FinishNode writes the collected text to
    // nodes.back(), which is still the previous node here.
    FinishNode();
    started_ = true;
    current_id_ = row.Node.ID;
    auto type = type_by_id_.find(row.Node.ContentNodeTypeID);
    // A node whose type was not given to AddType is left out together with its parts.
    current_kept_ = type != type_by_id_.end();
    if (current_kept_) {
      const auto place = static_cast<uint32_t>(state_.nodes.size());
      CachedNode& node = state_.nodes.emplace_back();
      node.SetRow(row.Node);
      node.type = type->second;
      state_.place.Set(row.Node.ID, place);
      state_.of_type[type->second].push_back(place);
      if (row.Node.ParentID.has_value()) {
        state_.children.Append(*row.Node.ParentID, row.Node.ID);
      }
    }
  }
  if (!current_kept_ || !row.PartID.has_value()) return;
  // part_count_ says how many entries are in use. parts_ does not shrink between nodes, so old
  // entries are overwritten and their strings used again.
  if (part_count_ == parts_.size()) parts_.emplace_back();
  PendingPart& part = parts_[part_count_++];
  part.id = *row.PartID;
  part.pos = row.PartPos.value_or(0);
  part.text.assign(row.PartContent.has_value() ? *row.PartContent : "");
}

void NodeCache::Builder::FinishNode() {
  const size_t count = std::exchange(part_count_, 0);
  if (!current_kept_ || count == 0) return;
  std::string_view text;
  std::string joined;
  if (count == 1) {
    text = parts_[0].text;
  } else {
    // Parts join by position, then by id: "b" (position 1, id 7), "a" (position 0, id 9) and "x"
    // (position 0, id 4) give "xab". Add has already turned a missing position into 0.
    std::sort(parts_.begin(), parts_.begin() + static_cast<ptrdiff_t>(count),
              [](const PendingPart& a, const PendingPart& b) {
                return a.pos != b.pos ? a.pos < b.pos : a.id < b.id;
              });
    for (size_t i = 0; i < count; ++i) joined += parts_[i].text;
    text = joined;
  }
  CachedNode& node = state_.nodes.back();
  if (text.size() > UINT32_MAX) {
    // Longer than a piece's size can say (parts joined): its own text.
    state_.own_texts.insert_or_assign(node.id, SharedText(text));
    node.flags |= CachedNode::kOwnText;
    return;
  }
  const std::string_view kept = state_.texts.Keep(text);
  node.text = kept.data();
  node.text_size = static_cast<uint32_t>(kept.size());
}

// ---------------------------------------------------------------------------
// Loading and clearing

bool NodeCache::loaded() const {
  return loaded_.load(std::memory_order_acquire);
}

void NodeCache::Load(Builder built, std::optional<uint64_t> pinned_generation) {
  // Add closes a node only when the next one starts, so the last node's text is still pending
  // here.
  built.FinishNode();
  NodeCacheState state = std::move(built.state_);
  // The read gives every list in sibling order; a list that is not (values
  // that SQLite orders otherwise) is put in order here.
  state.children.ForEach([&state](std::span<int64_t> ids) {
    // Both lookups find a slot, because Add records a node's place before it appends the id to a
    // child list.
    auto less = [&state](int64_t a, int64_t b) {
      return SiblingLess(state.nodes[*state.place.Find(a)],
                         state.nodes[*state.place.Find(b)]);
    };
    if (!std::is_sorted(ids.begin(), ids.end(), less)) {
      std::sort(ids.begin(), ids.end(), less);
    }
  });
  std::unique_lock lock(mu_);
  std::swap(state_, state);
  // The numbering is indexed by slots of the state just swapped out.
  DropNumberingLocked();
  loaded_ = true;
  pinned_generation_ = pinned_generation;
  lock.unlock();
  // What was loaded before is freed here, outside the lock.
}

void NodeCache::Clear() {
  // Writes clear the cache often, mostly one never loaded: nothing to do.
  if (!loaded()) {
    std::unique_lock lock(mu_);
    if (!loaded_) return;
  }
  NodeCacheState old;
  {
    std::unique_lock lock(mu_);
    // The former state moves to a variable outside this block, so it is freed after the lock is
    // released.
    std::swap(state_, old);
    DropNumberingLocked();
    loaded_ = false;
    pinned_generation_.reset();
  }
}

// Compares the generation remembered at pinning with the caller's: pinned at 4, a call with 4
// keeps the cache and a call with 5 clears it. An unpinned cache is kept whatever the number.
void NodeCache::DropIfRolledBack(uint64_t current_generation) {
  {
    // The shared lock must end with this block, because Clear takes the same mutex exclusively and
    // would wait for its own thread.
    std::shared_lock lock(mu_);
    if (!loaded_ || !pinned_generation_.has_value() ||
        *pinned_generation_ == current_generation) {
      return;
    }
  }
  Clear();
}

void NodeCache::BeforeWrite(uint64_t current_generation, bool in_transaction) {
  DropIfRolledBack(current_generation);
  if (!in_transaction || !loaded()) return;
  std::unique_lock lock(mu_);
  // A pin already set is kept, so later writes in a transaction are still compared with the
  // generation from before the first one.
  if (loaded_ && !pinned_generation_.has_value()) {
    pinned_generation_ = current_generation;
  }
}

void NodeCache::AfterCommit(uint64_t current_generation) {
  // The check comes before the pin is removed; without the pin a changed generation would go
  // unnoticed.
  DropIfRolledBack(current_generation);
  if (!loaded()) return;
  std::unique_lock lock(mu_);
  pinned_generation_.reset();
}

// ---------------------------------------------------------------------------
// Reads

const CachedNode* NodeCache::FindLocked(int64_t id) const {
  // The result points into the nodes vector and holds only until a node is added or the state is
  // swapped, so it must not outlive the caller's lock.
  const uint32_t* place = state_.place.Find(id);
  return place == nullptr ? nullptr : &state_.nodes[*place];
}

NodeRecord NodeCache::RecordLocked(const CachedNode& node) const {
  NodeRecord record{.Row = node.Row(), .Type = state_.types[node.type]};
  if (node.Has(CachedNode::kOwnText)) {
    record.Content = state_.own_texts.at(node.id);
  } else if (node.text_size != 0) {
    record.Content = state_.texts.Share(node.Text());
  }
  return record;
}

// The outer optional tells whether the cache can answer at all, the inner one whether the node
// exists. An unloaded cache gives nullopt, a loaded one without this id gives an engaged optional
// holding an empty one.
std::optional<std::optional<NodeRecord>> NodeCache::Find(int64_t id) const {
  std::shared_lock lock(mu_);
  if (!loaded_) return std::nullopt;
  const CachedNode* node = FindLocked(id);
  if (node == nullptr) return std::optional<NodeRecord>();
  return std::optional<NodeRecord>(RecordLocked(*node));
}

std::optional<std::vector<NodeRecord>> NodeCache::OfType(
    std::string_view type_name) const {
  std::shared_lock lock(mu_);
  if (!loaded_) return std::nullopt;
  std::vector<NodeRecord> out;
  auto type = state_.type_by_name.find(std::string(type_name));
  if (type == state_.type_by_name.end()) return out;
  const std::vector<uint32_t>& slots = state_.of_type[type->second];
  out.reserve(slots.size());
  for (uint32_t slot : slots) {
    const CachedNode& node = state_.nodes[slot];
    // of_type still lists the slots of nodes that were removed or changed type; those slots now
    // have kRemovedType and are skipped.
    if (node.type == type->second) out.push_back(RecordLocked(node));
  }
  auto by_id = [](const NodeRecord& a, const NodeRecord& b) {
    return a.Row.ID < b.Row.ID;
  };
  // A tree built in document order loads by id already.
  if (!std::is_sorted(out.begin(), out.end(), by_id)) {
    std::sort(out.begin(), out.end(), by_id);
  }
  return out;
}

std::optional<std::vector<NodeRecord>> NodeCache::Children(
    int64_t parent_id) const {
  std::shared_lock lock(mu_);
  if (!loaded_) return std::nullopt;
  std::vector<NodeRecord> out;
  const std::span<const int64_t> ids = state_.children.Find(parent_id);
  out.reserve(ids.size());
  for (int64_t id : ids) {
    if (const CachedNode* node = FindLocked(id)) {
      out.push_back(RecordLocked(*node));
    }
  }
  return out;
}

std::optional<std::optional<NodeRecord>> NodeCache::Sibling(
    int64_t id, bool forward,
    const std::function<bool(const NodeRecord&)>& accept) const {
  // The lock stays held while accept runs, so accept must not call anything that takes it
  // exclusively, such as Put or Clear.
  std::shared_lock lock(mu_);
  if (!loaded_) return std::nullopt;
  const CachedNode* self = FindLocked(id);
  if (self == nullptr || !self->Has(CachedNode::kParent)) {
    return std::optional<NodeRecord>();
  }
  const std::span<const int64_t> ids = state_.children.Find(self->parent_id);
  // The lists are kept in sibling order: the node's place by binary search.
  auto place = std::lower_bound(
      ids.begin(), ids.end(), *self, [this](int64_t a, const CachedNode& b) {
        const CachedNode* node = FindLocked(a);
        return node != nullptr && SiblingLess(*node, b);
      });
  auto test = [&](int64_t sibling) -> std::optional<NodeRecord> {
    const CachedNode* node = FindLocked(sibling);
    if (node == nullptr || sibling == id) return std::nullopt;
    NodeRecord record = RecordLocked(*node);
    if (!accept(record)) return std::nullopt;
    return record;
  };
  // With children 10, 20, 30 and id 20, place points at 20. Going forward tests 20, which is
  // rejected as the node itself, then 30; going backward steps down first and tests 10.
  if (forward) {
    for (auto it = place; it != ids.end(); ++it) {
      if (auto found = test(*it)) return found;
    }
  } else {
    for (auto it = place; it != ids.begin();) {
      if (auto found = test(*--it)) return found;
    }
  }
  return std::optional<NodeRecord>();
}

// ---------------------------------------------------------------------------
// Reads in place (CachedNodeView)

size_t NodeCache::NodeCount() const { return state_.place.size(); }

// The accessors from here to PlacesOfType take no lock and do not look at loaded_, so the caller
// has to keep writers out for as long as it uses the results.
uint32_t NodeCache::PlaceOf(int64_t id) const {
  const uint32_t* place = state_.place.Find(id);
  return place == nullptr ? kNoPlace : *place;
}

int64_t NodeCache::IDAt(uint32_t place) const { return state_.nodes[place].id; }

std::optional<int64_t> NodeCache::ParentAt(uint32_t place) const {
  return state_.nodes[place].Parent();
}

std::optional<int64_t> NodeCache::IndexAt(uint32_t place) const {
  return state_.nodes[place].Idx();
}

bool NodeCache::VirtualAt(uint32_t place) const {
  const CachedNode& node = state_.nodes[place];
  return node.Has(CachedNode::kVirtual) && node.virtual_value != 0;
}

std::string_view NodeCache::TypeAt(uint32_t place) const {
  // The place must belong to a live node: a removed slot has kRemovedType, which would index far
  // beyond types.
  return state_.types[state_.nodes[place].type];
}

std::string_view NodeCache::TextAt(uint32_t place) const {
  const CachedNode& node = state_.nodes[place];
  // The returned view points into the cache's storage, so it ends when this node's text or the
  // loaded state is replaced.
  if (node.Has(CachedNode::kOwnText)) return state_.own_texts.at(node.id);
  return node.Text();
}

NodeRecord NodeCache::RecordAt(uint32_t place) const {
  return RecordLocked(state_.nodes[place]);
}

std::span<const int64_t> NodeCache::ChildIDs(int64_t id) const {
  return state_.children.Find(id);
}

LargeVector<uint32_t> NodeCache::PlacesOfType(std::string_view type_name,
                                              LargeVector<int64_t>& ids) const {
  LargeVector<uint32_t> out;
  ids.clear();
  auto type = state_.type_by_name.find(std::string(type_name));
  if (type == state_.type_by_name.end()) return out;
  const std::vector<uint32_t>& slots = state_.of_type[type->second];
  out.reserve(slots.size());
  ids.reserve(slots.size());
  // A tree built in document order loads by id already: whether it did is
  // seen in the same pass, each node read once.
  bool by_id_already = true;
  int64_t last_id = INT64_MIN;
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < slots.size(); ++i) {
    // The nodes of a type lie scattered through the cache: loading ahead
    // keeps several loads under way instead of waiting for each.
    if (i + kAhead < slots.size()) {
      __builtin_prefetch(&state_.nodes[slots[i + kAhead]]);
    }
    const uint32_t slot = slots[i];
    const CachedNode& node = state_.nodes[slot];
    if (node.type != type->second) continue;
    if (node.id < last_id) by_id_already = false;
    last_id = node.id;
    out.push_back(slot);
    ids.push_back(node.id);
  }
  // The two results run in parallel, so sorting the places means rebuilding ids. Node ids met as
  // 5, 9, 7 clear the flag at 7, and both lists end up in the order 5, 7, 9.
  if (!by_id_already) {
    std::sort(out.begin(), out.end(), [this](uint32_t a, uint32_t b) {
      return state_.nodes[a].id < state_.nodes[b].id;
    });
    for (size_t i = 0; i < out.size(); ++i) ids[i] = state_.nodes[out[i]].id;
  }
  return out;
}

const NodeCache::Numbering* NodeCache::NumberingFor(size_t count) const {
  // With 1600 nodes, a count of 100 builds the numbering at once. A count of 99 gets nullptr on
  // the first ask, where fetch_add returns 0, and the numbering on the second. Building takes mu_
  // exclusively, so the caller must not hold it.
  if (!numbered_.load(std::memory_order_acquire)) {
    // A sixteenth of the nodes placed by climbs costs about what one walk
    // of them all costs; a tree asked about twice without a change between
    // is likely asked about again.
    const bool worth =
        count * 16 >= NodeCount() || numbering_asks_.fetch_add(1) >= 1;
    if (!worth) return nullptr;
    std::unique_lock lock(mu_);
    // Another thread may have built the numbering while this one waited for the lock.
    if (!numbered_.load(std::memory_order_relaxed)) {
      NumberLocked();
      // Stored after the numbering is filled; the release pairs with the acquire above, so a
      // thread that sees true also sees the finished contents.
      numbered_.store(true, std::memory_order_release);
    }
  }
  return &numbering_;
}

void NodeCache::DropNumberingLocked() {
  // Resetting the count makes small requests start over after a change, so two of them are needed
  // again before a rebuild.
  numbering_asks_.store(0, std::memory_order_relaxed);
  if (!numbered_.load(std::memory_order_relaxed)) return;
  numbered_.store(false, std::memory_order_release);
  numbering_ = Numbering();
}

void NodeCache::NumberLocked() const {
  const std::vector<CachedNode>& nodes = state_.nodes;
  const size_t count = nodes.size();
  Numbering& out = numbering_;
  // Numbers the nodes depth first. first is a node's own number and after the number following its
  // last descendant, so b lies in the subtree of a when first[a] <= first[b] < after[a]. For a
  // root R with children A and B, where A has child C, the pairs are R 0 and 4, A 1 and 3, C 2 and
  // 3, B 3 and 4.
  out.first.assign(count, kNoPlace);
  out.after.assign(count, kNoPlace);
  out.in_document_order = true;
  auto index_of = [](const CachedNode& node) {
    return node.Has(CachedNode::kIdx) ? node.idx : 0;
  };
  std::vector<uint32_t> roots;
  size_t held = 0;
  for (uint32_t slot = 0; slot < count; ++slot) {
    if (nodes[slot].type == kRemovedType) continue;
    ++held;
    if (!nodes[slot].Has(CachedNode::kParent)) roots.push_back(slot);
  }
  std::sort(roots.begin(), roots.end(), [&nodes](uint32_t a, uint32_t b) {
    return SiblingLess(nodes[a], nodes[b]);
  });
  for (size_t i = 1; i < roots.size(); ++i) {
    // Document order asks for strictly rising indexes. Two roots with a missing index and index 0
    // both count as 0, which is enough to clear the flag.
    if (index_of(nodes[roots[i - 1]]) >= index_of(nodes[roots[i]])) {
      out.in_document_order = false;
    }
  }
  // A node met twice, or listed under a node that is not its parent, means
  // child lists that do not follow the parents: no numbering then.
  auto give_up = [&out] {
    std::fill(out.first.begin(), out.first.end(), kNoPlace);
    std::fill(out.after.begin(), out.after.end(), kNoPlace);
    out.in_document_order = false;
    out.every_node = false;
    out.numbered = 0;
  };
  struct Frame {
    uint32_t slot;
    std::span<const int64_t> children;
    size_t next = 0;
    bool any = false;  // a child numbered already, of index `last`
    int64_t last = 0;
  };
  // An explicit stack keeps the depth of the tree from using up the call stack.
  std::vector<Frame> stack;
  uint32_t number = 0;
  for (uint32_t root : roots) {
    out.first[root] = number++;
    stack.push_back({root, state_.children.Find(nodes[root].id)});
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next == top.children.size()) {
        out.after[top.slot] = number;
        stack.pop_back();
        continue;
      }
      const int64_t child_id = top.children[top.next++];
      const uint32_t* place = state_.place.Find(child_id);
      if (place == nullptr) continue;  // passed over, as child reads do
      const CachedNode& child = nodes[*place];
      if (out.first[*place] != kNoPlace || !child.Has(CachedNode::kParent) ||
          child.parent_id != nodes[top.slot].id) {
        give_up();
        return;
      }
      const int64_t index = index_of(child);
      if (top.any && top.last >= index) out.in_document_order = false;
      // top refers into stack, and the push_back below may move its elements, so the frame is
      // updated first.
      top.any = true;
      top.last = index;
      out.first[*place] = number++;
      stack.push_back({*place, state_.children.Find(child_id)});
    }
  }
  out.numbered = number;
  // Nodes whose parent is not cached are neither roots nor reached from one. They count in held
  // but get no number, which makes this false.
  out.every_node = number == held;
}

// ---------------------------------------------------------------------------
// Writes

uint32_t NodeCache::TypeLocked(const std::string& name) {
  auto it = state_.type_by_name.find(name);
  if (it != state_.type_by_name.end()) return it->second;
  const auto slot = static_cast<uint32_t>(state_.types.size());
  state_.types.push_back(name);
  state_.type_by_name.emplace(name, slot);
  state_.of_type.emplace_back();
  return slot;
}

void NodeCache::InsertChildLocked(int64_t parent_id, const CachedNode& node) {
  // The node must not be in the list yet and must already carry its new index, since its position
  // is searched by sibling order.
  std::vector<int64_t>& ids = state_.children.Get(parent_id);
  auto pos = std::lower_bound(ids.begin(), ids.end(), node,
                              [this](int64_t id, const CachedNode& b) {
                                const CachedNode* a = FindLocked(id);
                                return a != nullptr && SiblingLess(*a, b);
                              });
  ids.insert(pos, node.id);
}

void NodeCache::EraseChildLocked(int64_t parent_id, int64_t id) {
  if (state_.children.Find(parent_id).empty()) return;
  std::vector<int64_t>& ids = state_.children.Get(parent_id);
  std::erase(ids, id);
  if (ids.empty()) state_.children.Erase(parent_id);
}

void NodeCache::SetTextLocked(CachedNode& node, const SharedText& content) {
  // Text set by a write goes to own_texts under the node's id, so the pointer into the loaded
  // texts is dropped. Empty content needs no entry, and reads then return an empty text.
  node.text = nullptr;
  node.text_size = 0;
  if (content.empty()) {
    if (node.Has(CachedNode::kOwnText)) state_.own_texts.erase(node.id);
    node.flags &= ~CachedNode::kOwnText;
    return;
  }
  state_.own_texts.insert_or_assign(node.id, content);
  node.flags |= CachedNode::kOwnText;
}

void NodeCache::RemoveSlotLocked(CachedNode& node) {
  // Comes before the reset, which wipes the flag and id needed to find the text. The slot itself
  // stays in the vector, so the places of other nodes do not shift.
  if (node.Has(CachedNode::kOwnText)) state_.own_texts.erase(node.id);
  node = CachedNode{.type = kRemovedType};
}

void NodeCache::Put(const NodeRecord& node) {
  std::unique_lock lock(mu_);
  if (loaded_) PutLocked(node);
}

bool NodeCache::Replace(const NodeRecord& node) {
  std::unique_lock lock(mu_);
  if (!loaded_ || FindLocked(node.Row.ID) == nullptr) return false;
  PutLocked(node);
  return true;
}

bool NodeCache::ReplaceFields(const NodeRecord& node,
                              model::NodeFieldSet fields) {
  std::unique_lock lock(mu_);
  if (!loaded_) return false;
  const CachedNode* cached = FindLocked(node.Row.ID);
  if (cached == nullptr) return false;
  // Starts from the complete cached record and lays only the chosen fields over it, so PutLocked
  // sees the old values of all the others.
  NodeRecord merged = RecordLocked(*cached);
  db::ContentNode& row = merged.Row;
  if (fields & model::kNodeType) {
    merged.Type = node.Type;
    row.ContentNodeTypeID = node.Row.ContentNodeTypeID;
  }
  if (fields & model::kNodeParent) row.ParentID = node.Row.ParentID;
  if (fields & model::kNodeIndex) row.Idx = node.Row.Idx;
  if (fields & model::kNodeConfidence) {
    row.ConfidenceScore = node.Row.ConfidenceScore;
  }
  if (fields & model::kNodeVirtual) row.Virtual = node.Row.Virtual;
  const bool with_text = (fields & model::kNodeContent) != 0;
  if (with_text) merged.Content = node.Content;
  PutLocked(merged, with_text);
  return true;
}

void NodeCache::PutLocked(const NodeRecord& node, bool with_text) {
  DropNumberingLocked();
  const int64_t id = node.Row.ID;
  const uint32_t type = TypeLocked(node.Type);
  bool listed = false;  // the id is in its parent's child list already
  if (const uint32_t* place = state_.place.Find(id)) {
    CachedNode& cached = state_.nodes[*place];
    // The child list is sorted by index, so a change of index needs a new position just as a
    // change of parent does. The old entry goes before SetRow overwrites the parent id it is filed
    // under.
    const bool same_place =
        cached.Parent() == node.Row.ParentID && cached.Idx() == node.Row.Idx;
    if (!same_place && cached.Has(CachedNode::kParent)) {
      EraseChildLocked(cached.parent_id, id);
    }
    if (cached.type == type) {
      cached.SetRow(node.Row);
      if (with_text) SetTextLocked(cached, node.Content);
      if (!same_place && node.Row.ParentID.has_value()) {
        InsertChildLocked(*node.Row.ParentID, cached);
      }
      return;
    }
    // A node that changes type moves to a new slot (see of_type).
    RemoveSlotLocked(cached);
    // When parent and index are unchanged, the id is still in the right child list; inserting it
    // again would list the node twice.
    listed = same_place;
  }
  const auto slot = static_cast<uint32_t>(state_.nodes.size());
  state_.place.Set(id, slot);
  CachedNode& added = state_.nodes.emplace_back();
  added.SetRow(node.Row);
  added.type = type;
  // The new slot starts without text, so the text is set whatever with_text says. ReplaceFields
  // passes a merged record, which carries the old text if content was not among its fields.
  SetTextLocked(added, node.Content);
  state_.of_type[type].push_back(slot);
  if (!listed && node.Row.ParentID.has_value()) {
    InsertChildLocked(*node.Row.ParentID, added);
  }
}

void NodeCache::Remove(const std::vector<int64_t>& ids) {
  std::unique_lock lock(mu_);
  if (!loaded_) return;
  DropNumberingLocked();
  // Parents and children may come in either order, and a repeated id finds no place the second
  // time. Children not named in ids stay cached, though the removed parent's child list is gone.
  for (int64_t id : ids) {
    if (const uint32_t* place = state_.place.Find(id)) {
      CachedNode& node = state_.nodes[*place];
      if (node.Has(CachedNode::kParent)) {
        EraseChildLocked(node.parent_id, id);
      }
      // The text is let go; the slot stays unused.
      RemoveSlotLocked(node);
      state_.place.Erase(id);
    }
    state_.children.Erase(id);
  }
}

void NodeCache::SetContent(int64_t id, SharedText content) {
  std::unique_lock lock(mu_);
  if (!loaded_) return;
  if (const uint32_t* place = state_.place.Find(id)) {
    // The numbering is kept, because text affects neither parents nor sibling order.
    SetTextLocked(state_.nodes[*place], content);
  }
}

}  // namespace morvix::storage
