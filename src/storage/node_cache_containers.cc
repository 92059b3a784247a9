// The containers the labelling cache of content nodes is made of: numbers
// by node id, child lists, and the buffers of the texts a load reads.
#include <algorithm>
#include <cstring>
#include <memory>

#include "common/huge_pages.h"
#include "storage/node_cache.h"

namespace morvix::storage {
namespace {

// Texts are kept in buffers of this size (a longer text gets its own).
constexpr size_t kBufferSize = size_t{1} << 20;

}  // namespace

// ---------------------------------------------------------------------------
// IdIndex

void IdIndex::Reserve(size_t count) {
  reserved_ = std::max(reserved_, count);
  ReserveLarge(dense_, count + 1);
}

bool IdIndex::Dense(int64_t id) const {
  return id >= 0 &&
         static_cast<uint64_t>(id) <= 4 * std::max(size_, reserved_) + 1024;
}

void IdIndex::Set(int64_t id, uint32_t number) {
  if (id >= 0 && static_cast<uint64_t>(id) < dense_.size()) {
    uint32_t& slot = dense_[static_cast<size_t>(id)];
    if (slot == kNone) ++size_;
    slot = number;
    return;
  }
  if (!Dense(id)) {
    if (sparse_.insert_or_assign(id, number).second) ++size_;
    return;
  }
  // The array at least doubles to take the id (so at most eight slots per
  // number entered or reserved), within the room reserved while it lasts,
  // and with it every id of the map that now falls inside it.
  const auto at = static_cast<size_t>(id);
  size_t want = std::max(at + 1, 2 * dense_.size());
  if (at < dense_.capacity()) want = std::min(want, dense_.capacity());
  dense_.resize(want, kNone);
  for (auto it = sparse_.begin(); it != sparse_.end();) {
    if (it->first >= 0 && static_cast<uint64_t>(it->first) < want) {
      dense_[static_cast<size_t>(it->first)] = it->second;
      it = sparse_.erase(it);
    } else {
      ++it;
    }
  }
  dense_[at] = number;
  ++size_;
}

void IdIndex::Erase(int64_t id) {
  if (id >= 0 && static_cast<uint64_t>(id) < dense_.size()) {
    uint32_t& slot = dense_[static_cast<size_t>(id)];
    if (slot != kNone) --size_;
    slot = kNone;
  } else if (sparse_.erase(id) != 0) {
    --size_;
  }
}

// ---------------------------------------------------------------------------
// ChildLists

void ChildLists::Reserve(size_t nodes) {
  index_.Reserve(nodes);
  ReserveLarge(packed_, nodes);
}

std::span<int64_t> ChildLists::Span(List& list) {
  if (!list.packed) return list.own;
  return std::span<int64_t>(packed_).subspan(list.begin, list.size);
}

std::span<const int64_t> ChildLists::Find(int64_t parent) const {
  const uint32_t* at = index_.Find(parent);
  if (at == nullptr) return {};
  const List& list = lists_[*at];
  if (!list.packed) return list.own;
  return std::span<const int64_t>(packed_).subspan(list.begin, list.size);
}

uint32_t ChildLists::NewList(int64_t parent) {
  uint32_t at;
  if (!unused_.empty()) {
    at = unused_.back();
    unused_.pop_back();
  } else {
    at = static_cast<uint32_t>(lists_.size());
    lists_.emplace_back();
  }
  index_.Set(parent, at);
  return at;
}

void ChildLists::Append(int64_t parent, int64_t child) {
  const uint32_t* at = index_.Find(parent);
  if (at == nullptr && packed_.size() < UINT32_MAX) {
    const uint32_t fresh = NewList(parent);
    lists_[fresh] =
        List{.packed = true, .begin = static_cast<uint32_t>(packed_.size())};
    last_packed_ = fresh;
    at = &last_packed_;
  }
  if (at != nullptr && *at == last_packed_ && packed_.size() < UINT32_MAX) {
    packed_.push_back(child);
    ++lists_[*at].size;
    return;
  }
  Get(parent).push_back(child);
}

std::vector<int64_t>& ChildLists::Get(int64_t parent) {
  const uint32_t* found = index_.Find(parent);
  const uint32_t at = found != nullptr ? *found : NewList(parent);
  List& list = lists_[at];
  if (list.packed) {
    const std::span<const int64_t> ids = Span(list);
    list.own.assign(ids.begin(), ids.end());
    list.packed = false;
    // The packed ids stay where they were, unused.
    if (last_packed_ == at) last_packed_ = UINT32_MAX;
  }
  return list.own;
}

void ChildLists::Erase(int64_t parent) {
  const uint32_t* at = index_.Find(parent);
  if (at == nullptr) return;
  const uint32_t place = *at;
  index_.Erase(parent);
  lists_[place] = List();
  if (last_packed_ == place) last_packed_ = UINT32_MAX;
  unused_.push_back(place);
}

// ---------------------------------------------------------------------------
// TextStore

std::string_view TextStore::Keep(std::string_view text) {
  if (text.empty()) return {};
  if (buffers_ == nullptr) {
    buffers_ = std::make_shared<std::vector<std::unique_ptr<char[]>>>();
  }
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
  return std::string_view(at, text.size());
}

}  // namespace morvix::storage
