#include "model/document_lock.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace morvix::model {
namespace {

// Whether the ids of `next` begin within `range` or right after it.
bool Joins(const std::pair<int64_t, int64_t>& range,
           const std::pair<int64_t, int64_t>& next) {
  return next.first <= range.second ||
         (range.second < std::numeric_limits<int64_t>::max() &&
          next.first == range.second + 1);
}

}  // namespace

bool DocumentLock::CreatedAndRolledBack(uint64_t epoch, int64_t id) const {
  auto it = std::lower_bound(
      rolled_back_.begin(), rolled_back_.end(), epoch,
      [](const RolledBack& r, uint64_t e) { return r.epoch < e; });
  if (it == rolled_back_.end() || it->epoch != epoch) return false;
  auto range =
      std::upper_bound(it->created.begin(), it->created.end(), id,
                       [](int64_t v, const IdRange& r) { return v < r.first; });
  return range != it->created.begin() && id <= std::prev(range)->second;
}

void DocumentLock::ExpectNodeCreated() {
  if (in_transaction_ && created_.size() == created_.capacity()) {
    created_.reserve(std::max<size_t>(8, created_.size() * 2));
  }
}

void DocumentLock::NodeCreated(int64_t id) noexcept {
  if (!in_transaction_) return;
  // Ids mostly come one after the other: they extend the last range.
  if (!created_.empty() && id >= created_.back().first &&
      Joins(created_.back(), {id, id})) {
    created_.back().second = std::max(created_.back().second, id);
  } else if (created_.size() < created_.capacity()) {
    created_.emplace_back(id, id);
  }
}

void DocumentLock::ExpectTransaction() {
  if (rolled_back_.size() == rolled_back_.capacity()) {
    rolled_back_.reserve(std::max<size_t>(4, rolled_back_.size() * 2));
  }
}

void DocumentLock::TransactionBegun() noexcept {
  created_.clear();
  in_transaction_ = true;
  epoch_.fetch_add(1, std::memory_order_acq_rel);
}

void DocumentLock::TransactionCommitted() noexcept {
  created_.clear();
  in_transaction_ = false;
}

void DocumentLock::TransactionRolledBack() noexcept {
  if (!in_transaction_) return;
  in_transaction_ = false;
  if (!created_.empty() && rolled_back_.size() < rolled_back_.capacity()) {
    std::sort(created_.begin(), created_.end());
    // Merged in place: overlapping or adjacent ranges become one.
    size_t kept = 0;
    for (size_t i = 1; i < created_.size(); ++i) {
      IdRange& last = created_[kept];
      if (Joins(last, created_[i])) {
        last.second = std::max(last.second, created_[i].second);
      } else {
        created_[++kept] = created_[i];
      }
    }
    created_.resize(kept + 1);
    rolled_back_.push_back({Epoch(), std::move(created_)});
  }
  created_ = {};
  const uint64_t now = epoch_.fetch_add(1, std::memory_order_acq_rel) + 1;
  rolled_back_at_.store(now, std::memory_order_release);
}

}  // namespace morvix::model
