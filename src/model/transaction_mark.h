// What became of one host transaction, for the node objects of the rows it
// created: their handles may outlive it by far, and once it is rolled back
// another node may take their ids. The objects share the mark (and the
// document lock while the transaction is open); it goes with the last of
// them, so a document keeps nothing of a transaction once no handle of a
// node it created is left.
#ifndef MORVIX_MODEL_TRANSACTION_MARK_H_
#define MORVIX_MODEL_TRANSACTION_MARK_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace morvix::model {

class TransactionMark {
 public:
  enum class State : uint8_t { kOpen, kCommitted, kRolledBack };

  explicit TransactionMark(int64_t first_created)
      : first_created_(first_created) {
    live_.fetch_add(1, std::memory_order_relaxed);
  }
  TransactionMark(const TransactionMark&) = delete;
  TransactionMark& operator=(const TransactionMark&) = delete;
  ~TransactionMark() { live_.fetch_sub(1, std::memory_order_relaxed); }

  State state() const { return state_.load(std::memory_order_acquire); }
  void End(State state) { state_.store(state, std::memory_order_release); }
  // The smallest id the transaction created: a row of a smaller id was
  // there before it.
  int64_t first_created() const {
    return first_created_.load(std::memory_order_relaxed);
  }
  void Created(int64_t id) {
    if (id < first_created()) {
      first_created_.store(id, std::memory_order_relaxed);
    }
  }

  // The marks in memory, in the whole process (for tests of their bound).
  static size_t Live() { return live_.load(std::memory_order_relaxed); }

 private:
  friend class TransactionMarkRef;

  // Bound: one mark per transaction that created rows, freed with the last
  // node object that holds it, so the marks in memory never outnumber the
  // node objects of such rows a host holds, however many transactions ran.
  std::atomic<uint32_t> refs_{1};
  std::atomic<State> state_{State::kOpen};
  std::atomic<int64_t> first_created_;
  static inline std::atomic<size_t> live_{0};
};

// A counted reference to a TransactionMark (one word: node objects hold
// one each).
class TransactionMarkRef {
 public:
  TransactionMarkRef() = default;
  // Takes over the first reference of a new mark.
  static TransactionMarkRef Adopt(TransactionMark* mark) {
    TransactionMarkRef ref;
    ref.mark_ = mark;
    return ref;
  }
  TransactionMarkRef(const TransactionMarkRef& other) : mark_(other.mark_) {
    if (mark_ != nullptr) mark_->refs_.fetch_add(1, std::memory_order_relaxed);
  }
  TransactionMarkRef(TransactionMarkRef&& other) noexcept
      : mark_(std::exchange(other.mark_, nullptr)) {}
  TransactionMarkRef& operator=(TransactionMarkRef other) noexcept {
    std::swap(mark_, other.mark_);
    return *this;
  }
  ~TransactionMarkRef() { Reset(); }

  void Reset() noexcept {
    TransactionMark* mark = std::exchange(mark_, nullptr);
    if (mark != nullptr &&
        mark->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete mark;
    }
  }
  const TransactionMark* get() const { return mark_; }
  const TransactionMark* operator->() const { return mark_; }
  TransactionMark* operator->() { return mark_; }
  explicit operator bool() const { return mark_ != nullptr; }

 private:
  TransactionMark* mark_ = nullptr;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_TRANSACTION_MARK_H_
