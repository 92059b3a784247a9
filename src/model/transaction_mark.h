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
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
  friend class NodeMark;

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
  // Gives up the reference without dropping it (see NodeMark).
  TransactionMark* Release() { return std::exchange(mark_, nullptr); }
  const TransactionMark* get() const { return mark_; }
  const TransactionMark* operator->() const { return mark_; }
  TransactionMark* operator->() { return mark_; }
  explicit operator bool() const { return mark_ != nullptr; }

 private:
  TransactionMark* mark_ = nullptr;
};

// The types a node object held in memory only (set, not yet written) before
// each change of its type inside the host's transactions, oldest first, each
// once: after a rollback the object keeps the latest of them that is still
// stored, where the rollback took the type it holds away (a type created in
// the rolled-back transaction). Bound: one entry per type.
struct KeptTypes {
  std::vector<std::string> names;
};

// What a node object keeps of the host's transactions, in one word (node
// objects are many): the mark of the transaction that created its row, until
// the object has learnt how that ended; or the types it held before it
// changed its type inside a transaction (KeptTypes, its own). It never needs
// both: a rollback of the transaction that created its row takes the whole
// node away, and once that transaction is over the mark is learnt.
class NodeMark {
 public:
  NodeMark() = default;
  NodeMark(TransactionMarkRef mark)  // NOLINT: a mark is a node's mark
      : bits_(reinterpret_cast<uintptr_t>(mark.Release())) {}
  NodeMark(const NodeMark& other);
  NodeMark& operator=(NodeMark other) noexcept {
    std::swap(bits_, other.bits_);
    return *this;
  }
  ~NodeMark() { Reset(); }

  // The transaction mark, when the word holds one.
  explicit operator bool() const { return MarkPtr() != nullptr; }
  const TransactionMark* operator->() const { return MarkPtr(); }
  // The kept types, when the word holds them.
  KeptTypes* kept_types() const {
    if ((bits_ & kTypes) == 0) return nullptr;
    return reinterpret_cast<KeptTypes*>(bits_ & ~kTypes);
  }
  // Holds `kept` in place of what the word held.
  void Keep(std::unique_ptr<KeptTypes> kept) noexcept {
    Reset();
    bits_ = reinterpret_cast<uintptr_t>(kept.release()) | kTypes;
  }
  void Reset() noexcept {
    const uintptr_t bits = std::exchange(bits_, 0);
    if (bits == 0) [[likely]] return;
    if ((bits & kTypes) != 0) {
      delete reinterpret_cast<KeptTypes*>(bits & ~kTypes);
    } else {
      TransactionMarkRef::Adopt(reinterpret_cast<TransactionMark*>(bits))
          .Reset();
    }
  }

 private:
  static constexpr uintptr_t kTypes = 1;
  static_assert(alignof(KeptTypes) > 1 && alignof(TransactionMark) > 1);

  TransactionMark* MarkPtr() const {
    if ((bits_ & kTypes) != 0) return nullptr;
    return reinterpret_cast<TransactionMark*>(bits_);
  }

  uintptr_t bits_ = 0;
};
static_assert(sizeof(NodeMark) == sizeof(void*));

inline NodeMark::NodeMark(const NodeMark& other) {
  if (const KeptTypes* kept = other.kept_types()) {
    Keep(std::make_unique<KeptTypes>(*kept));
  } else if (TransactionMark* mark = other.MarkPtr()) {
    mark->refs_.fetch_add(1, std::memory_order_relaxed);
    bits_ = other.bits_;
  }
}

}  // namespace morvix::model

#endif  // MORVIX_MODEL_TRANSACTION_MARK_H_
