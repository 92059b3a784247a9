#include "common/slab_arena.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "common/huge_pages.h"

namespace morvix {

namespace {

constexpr size_t kChunk = size_t{2} << 20;
constexpr size_t kMaxAlign = 64;

size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

}  // namespace

// At the start of its own memory.
struct SlabArena::Chunk {
  Chunk* prev = nullptr;  // in partial_
  Chunk* next = nullptr;
  void* free = nullptr;  // freed slots, each holding the next
  size_t carved = 0;     // slots handed out at least once
  size_t live = 0;
  bool listed = false;  // in partial_
  // When it emptied, while in empty_ (linked through `next`).
  std::chrono::steady_clock::time_point emptied;
};

SlabArena::SlabArena(size_t size, size_t align)
    : size_(RoundUp(std::max(size, sizeof(void*)),
                    std::max(align, alignof(void*)))),
      first_(RoundUp(sizeof(Chunk), kMaxAlign)),
      slots_(size_ + first_ <= kChunk ? (kChunk - first_) / size_ : 0) {}

SlabArena::~SlabArena() = default;  // chunks in use outlive the arena object

size_t SlabArena::ChunksForTesting() const {
  std::lock_guard<std::mutex> lock(mu_);
  return chunks_;
}

void SlabArena::DecayForTesting() {
  std::lock_guard<std::mutex> lock(mu_);
  DecayLocked(Clock::time_point::max());
}

void SlabArena::DecayLocked(Clock::time_point before) {
  if (empty_ == nullptr) return;
  // The list runs from the newest to the oldest: cut after the last one
  // young enough (the newest is kept in any case).
  Chunk* keep = empty_;
  while (keep->next != nullptr && keep->next->emptied >= before) {
    keep = keep->next;
  }
  Chunk* old = std::exchange(keep->next, nullptr);
  while (old != nullptr) {
    Chunk* next = old->next;
    --chunks_;
    UnmapHugePages(old, kChunk);
    old = next;
  }
}

SlabArena::Chunk* SlabArena::NewChunkLocked() {
  Chunk* chunk = empty_;
  if (chunk != nullptr) {
    empty_ = chunk->next;
    chunk = new (chunk) Chunk();
    DecayLocked(Clock::now() - kDecay);
  } else {
    void* memory = MapHugePages(kChunk);
    if (memory == nullptr) throw std::bad_alloc();
    ++chunks_;
    chunk = new (memory) Chunk();
  }
  chunk->listed = true;
  chunk->next = partial_;
  if (partial_ != nullptr) partial_->prev = chunk;
  partial_ = chunk;
  return chunk;
}

void* SlabArena::Allocate() {
  if (kPlainAllocations || slots_ == 0) return ::operator new(size_);
  std::lock_guard<std::mutex> lock(mu_);
  Chunk* chunk = partial_ != nullptr ? partial_ : NewChunkLocked();
  void* slot = chunk->free;
  if (slot != nullptr) {
    chunk->free = *static_cast<void**>(slot);
  } else {
    slot = reinterpret_cast<char*>(chunk) + first_ + chunk->carved * size_;
    ++chunk->carved;
  }
  ++chunk->live;
  if (chunk->free == nullptr && chunk->carved == slots_) {
    // Full: out of the list until a slot comes back.
    partial_ = chunk->next;
    if (partial_ != nullptr) partial_->prev = nullptr;
    chunk->next = nullptr;
    chunk->listed = false;
  }
  return slot;
}

void SlabArena::Free(void* slot) {
  if (slot == nullptr) return;
  if (kPlainAllocations || slots_ == 0) {
    ::operator delete(slot);
    return;
  }
  auto* chunk = reinterpret_cast<Chunk*>(reinterpret_cast<uintptr_t>(slot) &
                                         ~(kChunk - 1));
  std::lock_guard<std::mutex> lock(mu_);
  *static_cast<void**>(slot) = chunk->free;
  chunk->free = slot;
  --chunk->live;
  if (chunk->live == 0) {
    ReleaseLocked(chunk);
    return;
  }
  if (!chunk->listed) {
    chunk->listed = true;
    chunk->prev = nullptr;
    chunk->next = partial_;
    if (partial_ != nullptr) partial_->prev = chunk;
    partial_ = chunk;
  }
}

void SlabArena::ReleaseLocked(Chunk* chunk) {
  if (chunk->listed) {
    if (chunk->prev != nullptr) chunk->prev->next = chunk->next;
    if (chunk->next != nullptr) chunk->next->prev = chunk->prev;
    if (partial_ == chunk) partial_ = chunk->next;
  }
  // Kept for the next allocations, its pages as they are.
  const Clock::time_point now = Clock::now();
  chunk = new (chunk) Chunk();
  chunk->emptied = now;
  chunk->next = empty_;
  empty_ = chunk;
  DecayLocked(now - kDecay);
}

}  // namespace morvix
