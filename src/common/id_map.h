// A map from 64-bit ids to small values, for the many lookups of one
// operation over nodes (which node lies below which, which path a node
// has): one array with open addressing, no allocation per entry. Entries
// are never removed. Pointers to values last until the next insert.
#ifndef MORVIX_COMMON_ID_MAP_H_
#define MORVIX_COMMON_ID_MAP_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace morvix {

template <typename V>
class IdMap {
 public:
  // Room for `expected` entries before the first growth.
  explicit IdMap(size_t expected = 0) { Allocate(CapacityFor(expected)); }

  size_t size() const { return size_; }

  // The value of `id`, or null.
  V* Find(uint64_t id) {
    for (size_t i = Home(id);; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (!slot.used) return nullptr;
      if (slot.key == id) return &slot.value;
    }
  }
  const V* Find(uint64_t id) const {
    return const_cast<IdMap*>(this)->Find(id);
  }
  bool Contains(uint64_t id) const { return Find(id) != nullptr; }

  // Enters `value` for `id` unless `id` has one; the value held, and
  // whether it was entered now.
  std::pair<V*, bool> Insert(uint64_t id, V value) {
    if ((size_ + 1) * 2 > slots_.size()) Grow();
    for (size_t i = Home(id);; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (!slot.used) {
        slot = Slot{id, std::move(value), true};
        ++size_;
        return {&slot.value, true};
      }
      if (slot.key == id) return {&slot.value, false};
    }
  }
  // Enters or replaces the value of `id`.
  void Set(uint64_t id, V value) {
    auto [held, fresh] = Insert(id, value);
    if (!fresh) *held = std::move(value);
  }

 private:
  struct Slot {
    uint64_t key = 0;
    V value{};
    bool used = false;
  };

  static size_t CapacityFor(size_t entries) {
    return std::bit_ceil(std::max<size_t>(16, entries * 2));
  }
  // Fibonacci hashing: the high bits of the product pick the slot.
  size_t Home(uint64_t id) const {
    return static_cast<size_t>((id * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  void Allocate(size_t capacity) {
    slots_.assign(capacity, Slot());
    mask_ = capacity - 1;
    shift_ = 64 - std::countr_zero(capacity);
    size_ = 0;
  }
  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    Allocate(old.size() * 2);
    for (Slot& slot : old) {
      if (slot.used) Insert(slot.key, std::move(slot.value));
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  int shift_ = 64;
  size_t size_ = 0;
};

}  // namespace morvix

#endif  // MORVIX_COMMON_ID_MAP_H_
