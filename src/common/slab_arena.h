// Fixed-size slots carved from 2 MiB chunks backed by huge pages, for the
// many equal, short-lived blocks that large reads make (a block of nodes per
// 64 results). Taken from the general heap, a read of a million nodes
// spreads them over fresh heap that goes back to the system when the host
// frees them, so the next such read pays a page fault for every 4 KiB again
// (several microseconds each under some virtual machines); here it pays one
// per 2 MiB where the system offers transparent huge pages.
//
// Empty chunks are kept for the next allocations and go back to the system
// once unused for kDecay (as general allocators decay their free pages): a
// host that repeats a large read a few seconds apart does not fault its
// memory in again each time. The arena checks for such chunks whenever a
// chunk empties or is taken, so a host that goes quiet keeps them until its
// next large read or free. One empty chunk is always kept. Thread-safe.
// Under AddressSanitizer every slot is a plain allocation of its own, so
// overruns stay visible.
#ifndef MORVIX_COMMON_SLAB_ARENA_H_
#define MORVIX_COMMON_SLAB_ARENA_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>

namespace morvix {

class SlabArena {
 public:
  // Slots of `size` bytes aligned to `align` (at most 64).
  SlabArena(size_t size, size_t align);
  SlabArena(const SlabArena&) = delete;
  SlabArena& operator=(const SlabArena&) = delete;
  ~SlabArena();

  // A slot, or throws std::bad_alloc.
  void* Allocate();
  // Gives back a slot of this arena.
  void Free(void* slot);

  // The arena of the objects of type T, made on first use and never
  // destroyed (slots may be freed during the program's exit).
  template <typename T>
  static SlabArena& Of() {
    static SlabArena* const arena = new SlabArena(sizeof(T), alignof(T));
    return *arena;
  }

  // How long an empty chunk is kept.
  static constexpr std::chrono::seconds kDecay{10};

  // Chunks held (in use or kept empty), for tests.
  size_t ChunksForTesting() const;
  // Releases every empty chunk but one now, as if kDecay had passed.
  void DecayForTesting();

 private:
  using Clock = std::chrono::steady_clock;
  struct Chunk;
  Chunk* NewChunkLocked();
  void ReleaseLocked(Chunk* chunk);
  // Unmaps the empty chunks (all but the newest) emptied before `before`.
  void DecayLocked(Clock::time_point before);

  const size_t size_;
  const size_t first_;  // offset of the first slot in a chunk
  const size_t slots_;  // slots per chunk
  mutable std::mutex mu_;
  Chunk* partial_ = nullptr;  // chunks with a free or uncarved slot
  Chunk* empty_ = nullptr;    // empty chunks, the most recently emptied first
  size_t chunks_ = 0;
};

// A standard allocator that takes single objects from the type's arena
// (e.g. for std::allocate_shared: the control block and the object in one
// slot); arrays come from the general heap.
template <typename T>
struct SlabAllocator {
  using value_type = T;
  SlabAllocator() = default;
  template <typename U>
  SlabAllocator(const SlabAllocator<U>&) noexcept {}  // NOLINT: rebinding
  T* allocate(size_t n) {
    if (n != 1) return std::allocator<T>().allocate(n);
    return static_cast<T*>(SlabArena::Of<T>().Allocate());
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n != 1) {
      std::allocator<T>().deallocate(p, n);
      return;
    }
    SlabArena::Of<T>().Free(p);
  }
  template <typename U>
  bool operator==(const SlabAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace morvix

#endif  // MORVIX_COMMON_SLAB_ARENA_H_
