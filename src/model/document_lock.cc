/*
 * Keeps track of one host transaction at a time, so that node objects can tell after a rollback
 * whether what they hold is stale. Beginning and ending each move the epoch by one, while storing
 * a node lowers the smallest created id and reports to the transaction's shared mark. Callers hold
 * the lock exclusively and call ExpectNodeCreated before the store, NodeCreated after it.
 */
#include "model/document_lock.h"

#include <limits>
#include <new>

namespace morvix::model {
namespace {

constexpr int64_t kNoneCreated = std::numeric_limits<int64_t>::max();

}  // namespace

TransactionMarkRef DocumentLock::MarkOfCreatedSlow() const {
  // With no transaction open the threshold is the largest int64, so only that very id gets this
  // far.
  if (!in_transaction_) return {};
  return open_mark_;
}

void DocumentLock::ExpectNodeCreated() {
  if (!in_transaction_ || open_mark_) return;
  open_mark_ = TransactionMarkRef::Adopt(new TransactionMark(kNoneCreated));
}

void DocumentLock::NodeCreated(int64_t id) noexcept {
  // Without a mark (no transaction open) nothing is remembered.
  if (!in_transaction_ || !open_mark_) return;
  open_mark_->Created(id);
  if (id < created_from_.load(std::memory_order_relaxed)) {
    created_from_.store(id, std::memory_order_release);
  }
}

void DocumentLock::TransactionBegun() noexcept {
  // Never while one is open; were it so, that one counts as committed.
  TransactionCommitted();
  in_transaction_ = true;
  epoch_.fetch_add(1, std::memory_order_acq_rel);
}

void DocumentLock::TransactionCommitted() noexcept {
  if (!in_transaction_) return;
  EndTransaction(/*rolled_back=*/false);
  epoch_.fetch_add(1, std::memory_order_acq_rel);
}

void DocumentLock::TransactionRolledBack(bool wrote) noexcept {
  if (!in_transaction_) return;
  EndTransaction(/*rolled_back=*/true);
  // A transaction begun at epoch 1 ends at 2; with 2 stored here, a row read at 1 counts as stale,
  // one read later at 3 does not.
  const uint64_t now = epoch_.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (wrote) rolled_back_at_.store(now, std::memory_order_release);
}

void DocumentLock::EndTransaction(bool rolled_back) noexcept {
  in_transaction_ = false;
  created_from_.store(kNoneCreated, std::memory_order_release);
  if (open_mark_) {
    open_mark_->End(rolled_back ? TransactionMark::State::kRolledBack
                                : TransactionMark::State::kCommitted);
    open_mark_.Reset();
  }
}

}  // namespace morvix::model
