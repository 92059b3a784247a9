#include "model/document_lock.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace morvix::model {
namespace {

using IdRange = std::pair<int64_t, int64_t>;

// Whether the ids of `next` begin within `range` or right after it.
bool Joins(const IdRange& range, const IdRange& next) {
  return next.first <= range.second ||
         (range.second < std::numeric_limits<int64_t>::max() &&
          next.first == range.second + 1);
}

// Adds `id` to `ranges`, extending the last range where it joins it (ids
// mostly come one after the other, or again).
void Add(std::vector<IdRange>& ranges, int64_t id) {
  if (!ranges.empty() && id >= ranges.back().first &&
      Joins(ranges.back(), {id, id})) {
    ranges.back().second = std::max(ranges.back().second, id);
  } else {
    ranges.emplace_back(id, id);
  }
}

// Sorts the ranges and merges, in place, those that overlap or touch.
void Merge(std::vector<IdRange>& ranges) {
  if (ranges.empty()) return;
  std::sort(ranges.begin(), ranges.end());
  size_t kept = 0;
  for (size_t i = 1; i < ranges.size(); ++i) {
    IdRange& last = ranges[kept];
    if (Joins(last, ranges[i])) {
      last.second = std::max(last.second, ranges[i].second);
    } else {
      ranges[++kept] = ranges[i];
    }
  }
  ranges.resize(kept + 1);
}

// Whether sorted, merged `ranges` hold `id`.
bool Holds(const std::vector<IdRange>& ranges, int64_t id) {
  auto range =
      std::upper_bound(ranges.begin(), ranges.end(), id,
                       [](int64_t v, const IdRange& r) { return v < r.first; });
  return range != ranges.begin() && id <= std::prev(range)->second;
}

}  // namespace

bool DocumentLock::CreatedAndRolledBack(uint64_t epoch, int64_t id) const {
  auto it = std::lower_bound(
      rolled_back_.begin(), rolled_back_.end(), epoch,
      [](const RolledBack& r, uint64_t e) { return r.epoch < e; });
  if (it == rolled_back_.end() || it->epoch != epoch) return false;
  return Holds(it->created, id);
}

bool DocumentLock::WrittenAndRolledBack(uint64_t epoch, int64_t id) const {
  auto it = std::lower_bound(
      rolled_back_.begin(), rolled_back_.end(), epoch,
      [](const RolledBack& r, uint64_t e) { return r.epoch < e; });
  for (; it != rolled_back_.end(); ++it) {
    if (it->wrote_every_row || Holds(it->written, id)) return true;
  }
  return false;
}

void DocumentLock::ExpectNodeCreated() {
  if (in_transaction_ && created_.size() == created_.capacity()) {
    created_.reserve(std::max<size_t>(8, created_.size() * 2));
  }
}

void DocumentLock::NodeCreated(int64_t id) noexcept {
  if (!in_transaction_) return;
  // Needs no memory: ExpectNodeCreated made room.
  if (!created_.empty() && id >= created_.back().first &&
      Joins(created_.back(), {id, id})) {
    created_.back().second = std::max(created_.back().second, id);
  } else if (created_.size() < created_.capacity()) {
    created_.emplace_back(id, id);
  }
}

void DocumentLock::NodesWritten(std::span<const int64_t> ids) noexcept {
  if (!in_transaction_ || wrote_every_row_) return;
  try {
    for (int64_t id : ids) {
      // A row written again and again takes no more room: the list is
      // merged each time it has doubled.
      if (written_.size() == written_.capacity() && written_.size() >= 64) {
        Merge(written_);
      }
      Add(written_, id);
    }
  } catch (...) {
    // No memory to remember them: every row counts as written.
    wrote_every_row_ = true;
    written_ = {};
  }
}

void DocumentLock::ExpectTransaction() {
  if (rolled_back_.size() == rolled_back_.capacity()) {
    rolled_back_.reserve(std::max<size_t>(4, rolled_back_.size() * 2));
  }
}

void DocumentLock::TransactionBegun() noexcept {
  created_.clear();
  written_.clear();
  wrote_every_row_ = false;
  in_transaction_ = true;
  epoch_.fetch_add(1, std::memory_order_acq_rel);
}

void DocumentLock::TransactionCommitted() noexcept {
  created_.clear();
  written_.clear();
  wrote_every_row_ = false;
  in_transaction_ = false;
}

void DocumentLock::TransactionRolledBack() noexcept {
  if (!in_transaction_) return;
  in_transaction_ = false;
  if ((!created_.empty() || !written_.empty() || wrote_every_row_) &&
      rolled_back_.size() < rolled_back_.capacity()) {
    // Sorting and merging in place needs no memory.
    Merge(created_);
    Merge(written_);
    rolled_back_.push_back(
        {Epoch(), std::move(created_), std::move(written_), wrote_every_row_});
  }
  created_ = {};
  written_ = {};
  wrote_every_row_ = false;
  const uint64_t now = epoch_.fetch_add(1, std::memory_order_acq_rel) + 1;
  rolled_back_at_.store(now, std::memory_order_release);
}

}  // namespace morvix::model
