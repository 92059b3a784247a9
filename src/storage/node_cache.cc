#include "storage/node_cache.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "common/huge_pages.h"

namespace morvix::storage {
namespace {

// Texts are kept in buffers of this size (a longer text gets its own).
constexpr size_t kBufferSize = size_t{1} << 20;

// The type of a slot whose node was removed: no type name has it.
constexpr uint32_t kRemovedType = UINT32_MAX;

}  // namespace

bool SiblingLess(const db::ContentNode& a, const db::ContentNode& b) {
  if (a.Idx != b.Idx) {
    if (!a.Idx.has_value()) return true;
    if (!b.Idx.has_value()) return false;
    return *a.Idx < *b.Idx;
  }
  return a.ID < b.ID;
}

// ---------------------------------------------------------------------------
// NodePlaces

void NodePlaces::Reserve(size_t count) {
  reserved_ = std::max(reserved_, count);
  ReserveLarge(dense_, count + 1);
}

bool NodePlaces::Dense(int64_t id) const {
  return id >= 0 &&
         static_cast<uint64_t>(id) <= 4 * std::max(size_, reserved_) + 1024;
}

void NodePlaces::Set(int64_t id, uint32_t place) {
  if (id >= 0 && static_cast<uint64_t>(id) < dense_.size()) {
    uint32_t& slot = dense_[static_cast<size_t>(id)];
    if (slot == kNone) ++size_;
    slot = place;
    return;
  }
  if (!Dense(id)) {
    if (sparse_.insert_or_assign(id, place).second) ++size_;
    return;
  }
  // The array at least doubles to take the id (so at most eight slots per
  // place or reserved place), and with it every id of the map that now
  // falls inside it.
  const size_t want = std::max(static_cast<size_t>(id) + 1, 2 * dense_.size());
  dense_.resize(want, kNone);
  for (auto it = sparse_.begin(); it != sparse_.end();) {
    if (it->first >= 0 && static_cast<uint64_t>(it->first) < want) {
      dense_[static_cast<size_t>(it->first)] = it->second;
      it = sparse_.erase(it);
    } else {
      ++it;
    }
  }
  dense_[static_cast<size_t>(id)] = place;
  ++size_;
}

void NodePlaces::Erase(int64_t id) {
  if (id >= 0 && static_cast<uint64_t>(id) < dense_.size()) {
    uint32_t& slot = dense_[static_cast<size_t>(id)];
    if (slot != kNone) --size_;
    slot = kNone;
  } else if (sparse_.erase(id) != 0) {
    --size_;
  }
}

// ---------------------------------------------------------------------------
// Builder

NodeCache::Builder::Builder()
    : buffers_(std::make_shared<std::vector<std::unique_ptr<char[]>>>()) {}

void NodeCache::Builder::AddType(int64_t id, std::string name) {
  const auto slot = static_cast<uint32_t>(state_.types.size());
  state_.type_by_name.emplace(name, slot);
  state_.types.push_back(std::move(name));
  state_.of_type.emplace_back();
  type_by_id_.insert_or_assign(id, slot);
}

void NodeCache::Builder::Reserve(size_t nodes) {
  ReserveLarge(state_.nodes, nodes);
  state_.place.Reserve(nodes);
}

void NodeCache::Builder::Add(db::NodePartRow& row) {
  if (!started_ || row.Node.ID != current_id_) {
    FinishNode();
    started_ = true;
    current_id_ = row.Node.ID;
    auto type = type_by_id_.find(row.Node.ContentNodeTypeID);
    current_kept_ = type != type_by_id_.end();
    if (current_kept_) {
      const auto place = static_cast<uint32_t>(state_.nodes.size());
      state_.nodes.push_back(CachedNode{.row = row.Node, .type = type->second});
      state_.place.Set(row.Node.ID, place);
      state_.of_type[type->second].push_back(place);
      if (row.Node.ParentID.has_value()) {
        if (siblings_ == nullptr || *row.Node.ParentID != siblings_parent_) {
          siblings_parent_ = *row.Node.ParentID;
          siblings_ = &state_.children[siblings_parent_];
        }
        siblings_->push_back(row.Node.ID);
      }
    }
  }
  if (!current_kept_ || !row.PartID.has_value()) return;
  if (part_count_ == parts_.size()) parts_.emplace_back();
  PendingPart& part = parts_[part_count_++];
  part.id = *row.PartID;
  part.pos = row.PartPos.value_or(0);
  part.text.assign(row.PartContent.has_value() ? *row.PartContent : "");
}

void NodeCache::Builder::FinishNode() {
  const size_t count = std::exchange(part_count_, 0);
  if (!current_kept_ || count == 0) return;
  CachedNode& node = state_.nodes.back();
  if (count == 1) {
    node.content = Keep(parts_[0].text);
    return;
  }
  std::sort(parts_.begin(), parts_.begin() + static_cast<ptrdiff_t>(count),
            [](const PendingPart& a, const PendingPart& b) {
              return a.pos != b.pos ? a.pos < b.pos : a.id < b.id;
            });
  std::string joined;
  for (size_t i = 0; i < count; ++i) joined += parts_[i].text;
  node.content = Keep(joined);
}

SharedText NodeCache::Builder::Keep(std::string_view text) {
  if (text.empty()) return SharedText();
  if (text.size() > room_) {
    const size_t size = std::max(kBufferSize, text.size());
    buffers_->push_back(std::make_unique_for_overwrite<char[]>(size));
    room_ = size;
    used_ = 0;
  }
  char* at = buffers_->back().get() + used_;
  std::memcpy(at, text.data(), text.size());
  used_ += text.size();
  room_ -= text.size();
  return SharedText(buffers_, std::string_view(at, text.size()));
}

// ---------------------------------------------------------------------------
// Loading and clearing

bool NodeCache::loaded() const {
  return loaded_.load(std::memory_order_acquire);
}

void NodeCache::Load(Builder built, std::optional<uint64_t> pinned_generation) {
  built.FinishNode();
  NodeCacheState state = std::move(built.state_);
  // The read gives every list in sibling order; a list that is not (values
  // that SQLite orders otherwise) is put in order here.
  for (auto& [parent, ids] : state.children) {
    auto less = [&state](int64_t a, int64_t b) {
      return SiblingLess(state.nodes[*state.place.Find(a)].row,
                         state.nodes[*state.place.Find(b)].row);
    };
    if (!std::is_sorted(ids.begin(), ids.end(), less)) {
      std::sort(ids.begin(), ids.end(), less);
    }
  }
  std::unique_lock lock(mu_);
  std::swap(state_, state);
  loaded_ = true;
  pinned_generation_ = pinned_generation;
  lock.unlock();
  // What was loaded before is freed here, outside the lock.
}

void NodeCache::Clear() {
  NodeCacheState old;
  {
    std::unique_lock lock(mu_);
    std::swap(state_, old);
    loaded_ = false;
    pinned_generation_.reset();
  }
}

void NodeCache::DropIfRolledBack(uint64_t current_generation) {
  {
    std::shared_lock lock(mu_);
    if (!loaded_ || !pinned_generation_.has_value() ||
        *pinned_generation_ == current_generation) {
      return;
    }
  }
  Clear();
}

// ---------------------------------------------------------------------------
// Reads

const CachedNode* NodeCache::FindLocked(int64_t id) const {
  const uint32_t* place = state_.place.Find(id);
  return place == nullptr ? nullptr : &state_.nodes[*place];
}

NodeRecord NodeCache::RecordLocked(const CachedNode& node) const {
  return NodeRecord{
      .Row = node.row, .Type = state_.types[node.type], .Content = node.content};
}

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
  auto it = state_.children.find(parent_id);
  if (it == state_.children.end()) return out;
  out.reserve(it->second.size());
  for (int64_t id : it->second) {
    if (const CachedNode* node = FindLocked(id)) {
      out.push_back(RecordLocked(*node));
    }
  }
  return out;
}

std::optional<std::optional<NodeRecord>> NodeCache::Sibling(
    int64_t id, bool forward,
    const std::function<bool(const NodeRecord&)>& accept) const {
  std::shared_lock lock(mu_);
  if (!loaded_) return std::nullopt;
  const CachedNode* self = FindLocked(id);
  if (self == nullptr || !self->row.ParentID.has_value()) {
    return std::optional<NodeRecord>();
  }
  auto list = state_.children.find(*self->row.ParentID);
  if (list == state_.children.end()) return std::optional<NodeRecord>();
  const std::vector<int64_t>& ids = list->second;
  // The lists are kept in sibling order: the node's place by binary search.
  auto place = std::lower_bound(
      ids.begin(), ids.end(), self->row, [this](int64_t a, const auto& row) {
        const CachedNode* node = FindLocked(a);
        return node != nullptr && SiblingLess(node->row, row);
      });
  auto test = [&](int64_t sibling) -> std::optional<NodeRecord> {
    const CachedNode* node = FindLocked(sibling);
    if (node == nullptr || sibling == id) return std::nullopt;
    NodeRecord record = RecordLocked(*node);
    if (!accept(record)) return std::nullopt;
    return record;
  };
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

void NodeCache::InsertChildLocked(int64_t parent_id,
                                  const db::ContentNode& row) {
  std::vector<int64_t>& ids = state_.children[parent_id];
  auto pos = std::lower_bound(ids.begin(), ids.end(), row,
                              [this](int64_t id, const auto& r) {
                                const CachedNode* node = FindLocked(id);
                                return node != nullptr &&
                                       SiblingLess(node->row, r);
                              });
  ids.insert(pos, row.ID);
}

void NodeCache::EraseChildLocked(int64_t parent_id, int64_t id) {
  auto it = state_.children.find(parent_id);
  if (it == state_.children.end()) return;
  std::erase(it->second, id);
  if (it->second.empty()) state_.children.erase(it);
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

void NodeCache::PutLocked(const NodeRecord& node) {
  const int64_t id = node.Row.ID;
  const uint32_t type = TypeLocked(node.Type);
  bool listed = false;  // the id is in its parent's child list already
  if (const uint32_t* place = state_.place.Find(id)) {
    CachedNode& cached = state_.nodes[*place];
    const bool same_place = cached.row.ParentID == node.Row.ParentID &&
                            cached.row.Idx == node.Row.Idx;
    if (!same_place && cached.row.ParentID.has_value()) {
      EraseChildLocked(*cached.row.ParentID, id);
    }
    if (cached.type == type) {
      cached =
          CachedNode{.row = node.Row, .content = node.Content, .type = type};
      if (!same_place && node.Row.ParentID.has_value()) {
        InsertChildLocked(*node.Row.ParentID, node.Row);
      }
      return;
    }
    // A node that changes type moves to a new slot (see of_type).
    cached = CachedNode{.type = kRemovedType};
    listed = same_place;
  }
  const auto slot = static_cast<uint32_t>(state_.nodes.size());
  state_.place.Set(id, slot);
  state_.nodes.push_back(
      CachedNode{.row = node.Row, .content = node.Content, .type = type});
  state_.of_type[type].push_back(slot);
  if (!listed && node.Row.ParentID.has_value()) {
    InsertChildLocked(*node.Row.ParentID, node.Row);
  }
}

void NodeCache::Remove(const std::vector<int64_t>& ids) {
  std::unique_lock lock(mu_);
  if (!loaded_) return;
  for (int64_t id : ids) {
    if (const uint32_t* place = state_.place.Find(id)) {
      CachedNode& node = state_.nodes[*place];
      if (node.row.ParentID.has_value()) {
        EraseChildLocked(*node.row.ParentID, id);
      }
      // The text is let go; the slot stays unused.
      node = CachedNode{.type = kRemovedType};
      state_.place.Erase(id);
    }
    state_.children.erase(id);
  }
}

void NodeCache::SetContent(int64_t id, SharedText content) {
  std::unique_lock lock(mu_);
  if (!loaded_) return;
  if (const uint32_t* place = state_.place.Find(id)) {
    state_.nodes[*place].content = std::move(content);
  }
}

}  // namespace morvix::storage
