// The handle registry's storage: a map from non-zero handle numbers to values
// kept inline in one power-of-two array (linear probing in Robin Hood order,
// backward-shift deletion, so no tombstones). Handle numbers are handed out in
// turn, so each run of 16 consecutive numbers keeps to 16 consecutive slots
// (the handles of one call, or of one walk, sit side by side instead of one
// cache miss each in a large table) and Fibonacci hashing spreads the runs. It
// grows at half load and shrinks when mostly empty, so memory returns once a
// host frees its handles. A host that comes back to a size it had before (a
// large selection made, its handles freed, and made again) keeps that size
// while it goes on using it: once sparse, the array shrinks only after as many
// inserts and removals as it has slots, so a call repeated in a loop does not
// build the array anew (a fresh, zeroed array) each time. Not thread-safe: the
// registry holds its lock around every call.
#ifndef MORVIX_CAPI_HANDLE_REGISTRY_TABLE_H_
#define MORVIX_CAPI_HANDLE_REGISTRY_TABLE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "common/huge_pages.h"

namespace morvix::capi {

template <typename Value>
class HandleTable {
 public:
  static constexpr size_t kMinCapacity = 16;
  // Shrinking stops at this many slots: a host walking a tree frees each
  // family of children before asking for the next, and rebuilding a small
  // array for every family costs more than the memory it would return.
  static constexpr size_t kKeptCapacity = 1024;

  HandleTable() = default;
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }

  // The slot a key is first looked for in (tests use it to build collisions).
  size_t HomeOf(uint64_t key) const {
    return capacity_ == 0 ? 0 : Home(key, shift_);
  }

  Value* Find(uint64_t key) {
    const size_t i = IndexOf(key);
    return i == kAbsent ? nullptr : &slots_.values[i];
  }
  const Value* Find(uint64_t key) const {
    const size_t i = IndexOf(key);
    return i == kAbsent ? nullptr : &slots_.values[i];
  }

  // Room for `count` entries in all, so that as many inserts cannot fail.
  // Throws std::bad_alloc and leaves the table as it was.
  void Reserve(size_t count) {
    if (count <= capacity_ / 2) return;
    size_t wanted = capacity_ == 0 ? kMinCapacity : capacity_;
    while (count > wanted / 2) wanted *= 2;
    Slots fresh(wanted);
    if (!fresh) throw std::bad_alloc();
    MoveInto(std::move(fresh));
    // Back at a size the table shrank from: kept while in use.
    if (wanted > kKeptCapacity && wanted <= shrunk_from_) {
      kept_ = wanted;
      sparse_uses_ = 0;
    }
  }

  // Adds an entry for a key that is non-zero and not in the table; may throw
  // std::bad_alloc (from growing) before anything changes.
  Value& Insert(uint64_t key, Value value) {
    Reserve(size_ + 1);
    const size_t i = Place(key, std::move(value));
    ++size_;
    CountUse();
    return slots_.values[i];
  }

  // Takes the entry out and hands its value back, so that the caller decides
  // where the value is destroyed. Never throws.
  std::optional<Value> Extract(uint64_t key) {
    size_t hole = IndexOf(key);
    if (hole == kAbsent) return std::nullopt;
    uint64_t* const keys = slots_.keys;
    Value* const values = slots_.values;
    std::optional<Value> taken(std::move(values[hole]));
    // Pulls back the entries after the hole up to the first one that is in
    // its home slot: in Robin Hood order none after that one has its home
    // at or before the hole, so look-ups never stop early.
    const size_t mask = capacity_ - 1;
    for (size_t next = (hole + 1) & mask;
         keys[next] != 0 && DistanceAt(next) != 0; next = (next + 1) & mask) {
      keys[hole] = keys[next];
      values[hole] = std::move(values[next]);
      hole = next;
    }
    keys[hole] = 0;
    values[hole] = Value();
    --size_;
    ShrinkIfSparse();
    return taken;
  }

 private:
  // The keys (0: empty; handle numbers start at 1) and the values in two
  // arrays of one block: probes, and the shifts of a removal, read only the
  // keys, eight bytes a slot. A large block is aligned to and advised for
  // huge pages before it is written: zeroing a fresh block for millions of
  // slots page by page costs a page fault per 4 KiB.
  class Slots {
   public:
    Slots() = default;
    // `count` empty slots; false (no block) without the memory.
    explicit Slots(size_t count) {
      const size_t bytes = ValuesAt(count) + count * sizeof(Value);
      void* raw =
          ::operator new (bytes, std::align_val_t{Align(bytes)}, std::nothrow);
      if (raw == nullptr) return;
      PreferHugePages(raw, bytes);
      keys = static_cast<uint64_t*>(raw);
      std::uninitialized_value_construct_n(keys, count);
      values =
          reinterpret_cast<Value*>(static_cast<char*>(raw) + ValuesAt(count));
      std::uninitialized_value_construct_n(values, count);
      count_ = count;
    }
    Slots(Slots&& other) noexcept
        : keys(std::exchange(other.keys, nullptr)),
          values(std::exchange(other.values, nullptr)),
          count_(std::exchange(other.count_, 0)) {}
    Slots& operator=(Slots&& other) noexcept {
      Slots gone(std::move(*this));
      keys = std::exchange(other.keys, nullptr);
      values = std::exchange(other.values, nullptr);
      count_ = std::exchange(other.count_, 0);
      return *this;
    }
    ~Slots() {
      if (keys == nullptr) return;
      std::destroy_n(values, count_);
      const size_t bytes = ValuesAt(count_) + count_ * sizeof(Value);
      ::operator delete (keys, std::align_val_t{Align(bytes)});
    }
    explicit operator bool() const { return keys != nullptr; }
    size_t count() const { return count_; }

    uint64_t* keys = nullptr;
    Value* values = nullptr;

   private:
    static constexpr size_t kLargeAlign = size_t{2} << 20;
    static size_t ValuesAt(size_t count) {
      const size_t align = alignof(Value);
      return (count * sizeof(uint64_t) + align - 1) / align * align;
    }
    static size_t Align(size_t bytes) {
      return bytes >= 2 * kLargeAlign
                 ? kLargeAlign
                 : std::max(alignof(uint64_t), alignof(Value));
    }
    size_t count_ = 0;
  };

  static constexpr size_t kAbsent = ~size_t{0};
  // 2^64 divided by the golden ratio: consecutive runs land far apart, and
  // the high bits of the product pick the run's place.
  static constexpr uint64_t kFibonacci = 0x9E3779B97F4A7C15ull;
  // A run is 2^kRunBits numbers; kMinCapacity holds one run.
  static constexpr unsigned kRunBits = 4;
  static_assert(kMinCapacity == size_t{1} << kRunBits);

  // `shift` is 64 when the table holds one run only.
  static size_t Home(uint64_t key, unsigned shift) {
    const uint64_t run = key >> kRunBits;
    const size_t place =
        shift >= 64 ? 0 : static_cast<size_t>((run * kFibonacci) >> shift);
    return (place << kRunBits) |
           static_cast<size_t>(key & ((uint64_t{1} << kRunBits) - 1));
  }

  static unsigned ShiftFor(size_t capacity) {
    unsigned bits = 0;
    while ((size_t{1} << bits) < capacity) ++bits;
    return 64 - (bits - kRunBits);
  }

  size_t IndexOf(uint64_t key) const {
    if (key == 0 || size_ == 0) return kAbsent;
    const size_t mask = capacity_ - 1;
    for (size_t i = Home(key, shift_);; i = (i + 1) & mask) {
      if (slots_.keys[i] == key) return i;
      if (slots_.keys[i] == 0) return kAbsent;
    }
  }

  // How many slots past its home the entry in slot `i` sits.
  size_t DistanceAt(size_t i) const {
    return (i - Home(slots_.keys[i], shift_)) & (capacity_ - 1);
  }

  // Puts a new entry in Robin Hood order: each cluster keeps its entries in
  // the order of their home slots (an entry takes the slot of the first
  // one whose home comes later, which moves on in turn), so that a removal
  // stops at the first entry that is home. The slot the key went to.
  size_t Place(uint64_t key, Value&& value) {
    const size_t mask = capacity_ - 1;
    size_t placed = kAbsent;
    size_t distance = 0;
    for (size_t i = Home(key, shift_);; i = (i + 1) & mask, ++distance) {
      if (slots_.keys[i] == 0) {
        slots_.keys[i] = key;
        slots_.values[i] = std::move(value);
        return placed == kAbsent ? i : placed;
      }
      const size_t resident = DistanceAt(i);
      if (resident < distance) {
        std::swap(key, slots_.keys[i]);
        std::swap(value, slots_.values[i]);
        if (placed == kAbsent) placed = i;
        distance = resident;
      }
    }
  }

  bool Sparse() const { return size_ < capacity_ / 8; }

  // Counts an insert or a removal towards the end of a kept size: only
  // those made while the table is sparse, the count starting again whenever
  // the table is in use.
  void CountUse() {
    if (kept_ == 0) return;
    if (!Sparse()) {
      sparse_uses_ = 0;
    } else if (++sparse_uses_ >= capacity_) {
      kept_ = 0;
    }
  }

  // Halves the array once it is less than an eighth full (a quarter after
  // the halving, so alternating inserts and removals do not rehash each
  // time), unless the size is kept. Without memory for the smaller array it
  // keeps the larger one.
  void ShrinkIfSparse() {
    CountUse();
    if (capacity_ <= kKeptCapacity || !Sparse()) return;
    if (capacity_ <= kept_) return;
    const size_t smaller = capacity_ / 2;
    Slots fresh(smaller);
    if (!fresh) return;
    if (capacity_ > shrunk_from_) shrunk_from_ = capacity_;
    MoveInto(std::move(fresh));
  }

  // Moves every entry into `fresh`, empty slots.
  void MoveInto(Slots fresh) {
    static_assert(std::is_nothrow_default_constructible_v<Value> &&
                      std::is_nothrow_move_constructible_v<Value> &&
                      std::is_nothrow_move_assignable_v<Value>,
                  "values move between slots while the table rehashes");
    const size_t capacity = fresh.count();
    Slots old = std::exchange(slots_, std::move(fresh));
    const size_t old_capacity = std::exchange(capacity_, capacity);
    shift_ = ShiftFor(capacity);
    for (size_t i = 0; i < old_capacity; ++i) {
      if (old.keys[i] != 0) Place(old.keys[i], std::move(old.values[i]));
    }
  }

  Slots slots_;
  size_t capacity_ = 0;
  unsigned shift_ = 64;
  size_t size_ = 0;
  // The largest capacity the table has shrunk from, and the capacity it
  // keeps (0: none) since it grew back to that size.
  size_t shrunk_from_ = 0;
  size_t kept_ = 0;
  // Inserts and removals made while sparse since the table was last in use.
  size_t sparse_uses_ = 0;
};

}  // namespace morvix::capi

#endif  // MORVIX_CAPI_HANDLE_REGISTRY_TABLE_H_
