#include "model/document_lock.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace morvix::model {
namespace {

using IdRange = std::pair<int64_t, int64_t>;
constexpr int64_t kMaxId = std::numeric_limits<int64_t>::max();

// Whether the ids of `next` begin within `range` or right after it.
bool Joins(const IdRange& range, const IdRange& next) {
  return next.first <= range.second ||
         (range.second < kMaxId && next.first == range.second + 1);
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

// The entry of sorted, non-overlapping `rows` that holds `id`, or null.
template <typename Rows>
const Rows* Find(const std::vector<Rows>& rows, int64_t id) {
  auto it =
      std::upper_bound(rows.begin(), rows.end(), id,
                       [](int64_t v, const Rows& r) { return v < r.first; });
  if (it == rows.begin() || std::prev(it)->last < id) return nullptr;
  return &*std::prev(it);
}

// The most entries folding `fresh` ranges into `old` ones can give: each
// range of either list begins and ends at most one entry.
size_t FoldBound(size_t old, size_t fresh) { return 2 * (old + fresh) + 1; }

// Folds sorted, merged `fresh` ranges into sorted, non-overlapping `old`
// entries, writing `out` (with room made for FoldBound entries, so that it
// needs no memory): the ids of no fresh range keep their entries; those of
// one take `paint(entry or null, first, last)`. Neighbouring entries that
// `same` calls equal become one.
template <typename Rows, typename Paint, typename Same>
void Fold(const std::vector<Rows>& old, const std::vector<IdRange>& fresh,
          Paint paint, Same same, std::vector<Rows>& out) noexcept {
  out.clear();
  auto emit = [&](const Rows& rows) {
    if (!out.empty()) {
      Rows& back = out.back();
      if (back.last < kMaxId && back.last + 1 == rows.first &&
          same(back, rows)) {
        back.last = rows.last;
        return;
      }
    }
    out.push_back(rows);
  };
  size_t i = 0;
  // The entry at `i`, less what a fresh range already took of it.
  Rows current{};
  bool has_current = false;
  auto load = [&]() {
    if (!has_current && i < old.size()) {
      current = old[i];
      has_current = true;
    }
    return has_current;
  };
  auto next = [&]() {
    has_current = false;
    ++i;
  };
  for (const auto& [first, last] : fresh) {
    while (load() && current.last < first) {
      emit(current);
      next();
    }
    int64_t at = first;  // the first id of the range not emitted yet
    bool done = false;
    while (!done && load() && current.first <= last) {
      if (current.first < at) {
        Rows before = current;
        before.last = at - 1;
        emit(before);
        current.first = at;
      }
      if (current.first > at) {
        emit(paint(nullptr, at, current.first - 1));
        at = current.first;
      }
      const int64_t end = std::min(current.last, last);
      emit(paint(&current, at, end));
      if (end == last) {
        done = true;
        if (current.last > last) {
          current.first = last + 1;
        } else {
          next();
        }
      } else {
        at = end + 1;
        next();
      }
    }
    if (!done) emit(paint(nullptr, at, last));
  }
  while (load()) {
    emit(current);
    next();
  }
}

// Makes room for at least `size` entries, growing by half again at least.
template <typename T>
void Reserve(std::vector<T>& v, size_t size) {
  if (v.capacity() < size) v.reserve(std::max(size, v.capacity() * 3 / 2));
}

}  // namespace

bool DocumentLock::CreatedAndRolledBack(uint64_t epoch, int64_t id) const {
  if (const CreatedRows* rows = Find(created_rows_, id);
      rows != nullptr && rows->first_epoch <= epoch &&
      epoch <= rows->last_epoch) {
    return true;
  }
  auto it = std::upper_bound(
      created_again_.begin(), created_again_.end(), std::pair(epoch, id),
      [](const std::pair<uint64_t, int64_t>& key, const CreatedAgain& r) {
        return key < std::pair(r.epoch, r.first);
      });
  if (it == created_again_.begin()) return false;
  --it;
  return it->epoch == epoch && id <= it->last;
}

bool DocumentLock::WrittenAndRolledBack(uint64_t epoch, int64_t id) const {
  if (every_row_written_at_ != 0 && epoch <= every_row_written_at_) {
    return true;
  }
  const WrittenRows* rows = Find(written_rows_, id);
  return rows != nullptr && epoch <= rows->epoch;
}

void DocumentLock::ExpectNodeCreated() {
  if (!in_transaction_) return;
  // A node that extends the open transaction's last range, or begins a
  // range the fold has room for already, needs nothing more.
  if (created_.size() < created_.capacity() &&
      created_.size() < created_room_) {
    return;
  }
  if (created_.size() == created_.capacity()) {
    created_.reserve(std::max<size_t>(8, created_.size() * 2));
  }
  // The rollback folds at most one range more than the open transaction
  // has now.
  const size_t bound = FoldBound(created_rows_.size(), created_.size() + 1);
  Reserve(created_rows_, bound);
  Reserve(created_scratch_, bound);
  created_room_ = created_.size() + 1;
}

void DocumentLock::AddCreatedAgain(int64_t id) {
  const uint64_t epoch = Epoch();
  if (!created_again_.empty()) {
    CreatedAgain& back = created_again_.back();
    if (back.epoch == epoch && id >= back.first &&
        Joins({back.first, back.last}, {id, id})) {
      back.last = std::max(back.last, id);
      return;
    }
  }
  Reserve(created_again_, created_again_.size() + 1);
  created_again_.push_back({epoch, id, id});
}

void DocumentLock::NodeCreated(int64_t id) noexcept {
  if (!in_transaction_) return;
  if (wrote_rows_ && id <= written_max_) {
    try {
      AddCreatedAgain(id);
      return;
    } catch (...) {
      // No memory: remembered with the other rows it created, which never
      // lets a node of this transaction count as kept.
    }
  }
  // Needs no memory: ExpectNodeCreated made room.
  if (!created_.empty() && id >= created_.back().first &&
      Joins(created_.back(), {id, id})) {
    created_.back().second = std::max(created_.back().second, id);
  } else if (created_.size() < created_.capacity()) {
    created_.emplace_back(id, id);
  }
}

void DocumentLock::NodesWritten(std::span<const int64_t> ids) noexcept {
  if (!in_transaction_) return;
  for (int64_t id : ids) {
    written_max_ = wrote_rows_ ? std::max(written_max_, id) : id;
    wrote_rows_ = true;
  }
  if (wrote_every_row_) return;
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

void DocumentLock::KeepBeforeChange(const NodeRecord& record, bool text_known) {
  if (!in_transaction_) return;
  const int64_t id = record.Row.ID;
  auto [it, added] = held_.try_emplace(id);
  HeldRow& held = it->second;
  if (held.changing.has_value()) return;  // kept earlier in the transaction
  try {
    changing_.emplace_back(id, &held);
  } catch (...) {
    if (added) held_.erase(it);
    throw;
  }
  held.changing = record;
  held.changing->ChildlessAt.reset();
  // A text left unread was as the row held it after the rollback that left
  // it so: the text kept then, where there is one.
  if (!text_known && held.before.has_value()) {
    held.changing->Content = held.before->Content;
  }
}

const NodeRecord* DocumentLock::HeldBefore(uint64_t epoch, int64_t id) const {
  auto it = held_.find(id);
  if (it == held_.end() || !it->second.before.has_value() ||
      it->second.epoch < epoch) {
    return nullptr;
  }
  return &*it->second.before;
}

void DocumentLock::ForgetChanging() noexcept {
  for (const auto& [id, held] : changing_) {
    held->changing.reset();
    if (!held->before.has_value()) held_.erase(id);
  }
  changing_.clear();
}

void DocumentLock::TransactionBegun() noexcept {
  ForgetChanging();
  created_.clear();
  written_.clear();
  wrote_every_row_ = false;
  wrote_rows_ = false;
  in_transaction_ = true;
  epoch_.fetch_add(1, std::memory_order_acq_rel);
}

void DocumentLock::TransactionCommitted() noexcept {
  // The nodes it created again are kept.
  const uint64_t epoch = Epoch();
  while (!created_again_.empty() && created_again_.back().epoch == epoch) {
    created_again_.pop_back();
  }
  created_.clear();
  written_.clear();
  wrote_every_row_ = false;
  wrote_rows_ = false;
  in_transaction_ = false;
  ForgetChanging();
}

void DocumentLock::FoldCreated(uint64_t epoch) noexcept {
  if (created_.empty()) return;
  // Sorting and merging in place, and the fold, need no memory: room was
  // made for the fold as each node was expected.
  Merge(created_);
  Fold(
      created_rows_, created_,
      [epoch](const CreatedRows* rows, int64_t first, int64_t last) {
        return CreatedRows{first, last,
                           rows != nullptr ? rows->first_epoch : epoch, epoch};
      },
      [](const CreatedRows& a, const CreatedRows& b) {
        return a.first_epoch == b.first_epoch && a.last_epoch == b.last_epoch;
      },
      created_scratch_);
  created_rows_.swap(created_scratch_);
  created_room_ = 0;
}

void DocumentLock::FoldWritten(uint64_t epoch) noexcept {
  if (wrote_every_row_) {
    every_row_written_at_ = epoch;
    return;
  }
  if (written_.empty()) return;
  Merge(written_);
  try {
    Reserve(written_scratch_, FoldBound(written_rows_.size(), written_.size()));
  } catch (...) {
    // No memory to fold them in: every row counts as written.
    every_row_written_at_ = epoch;
    return;
  }
  Fold(
      written_rows_, written_,
      [epoch](const WrittenRows*, int64_t first, int64_t last) {
        return WrittenRows{first, last, epoch};
      },
      [](const WrittenRows& a, const WrittenRows& b) {
        return a.epoch == b.epoch;
      },
      written_scratch_);
  written_rows_.swap(written_scratch_);
}

void DocumentLock::SortCreatedAgain(uint64_t epoch) noexcept {
  // This transaction's entries, last in the list, in the order of their ids
  // (a table that gives ids again may give a lower one later), merged.
  auto begin = created_again_.end();
  while (begin != created_again_.begin() && std::prev(begin)->epoch == epoch) {
    --begin;
  }
  if (begin == created_again_.end()) return;
  std::sort(begin, created_again_.end(),
            [](const CreatedAgain& a, const CreatedAgain& b) {
              return a.first < b.first;
            });
  auto kept = begin;
  for (auto it = std::next(begin); it != created_again_.end(); ++it) {
    if (Joins({kept->first, kept->last}, {it->first, it->last})) {
      kept->last = std::max(kept->last, it->last);
    } else {
      *++kept = *it;
    }
  }
  created_again_.erase(std::next(kept), created_again_.end());
}

void DocumentLock::TransactionRolledBack() noexcept {
  if (!in_transaction_) return;
  in_transaction_ = false;
  const uint64_t epoch = Epoch();
  FoldCreated(epoch);
  FoldWritten(epoch);
  SortCreatedAgain(epoch);
  // Needs no memory: the records move within their entries.
  for (const auto& [id, held] : changing_) {
    if (!held->changing.has_value()) continue;
    held->before = std::move(held->changing);
    held->changing.reset();
    held->epoch = epoch;
  }
  changing_.clear();
  created_.clear();
  written_.clear();
  wrote_every_row_ = false;
  wrote_rows_ = false;
  const uint64_t now = epoch_.fetch_add(1, std::memory_order_acq_rel) + 1;
  rolled_back_at_.store(now, std::memory_order_release);
}

}  // namespace morvix::model
