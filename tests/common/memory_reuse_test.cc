#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/huge_pages.h"
#include "common/large_buffers.h"
#include "common/slab_arena.h"

namespace morvix {
namespace {

// Slots of an odd size, so that slots straddle pages and chunk ends.
struct Odd {
  unsigned char bytes[3000];
};

// Every slot handed out is distinct, holds what was written to it until
// freed, and the chunks go back to one kept chunk once all are free (the
// sanitizer builds hand out plain allocations and keep no chunks).
TEST(SlabArenaTest, SlotsStayApartAndChunksReturn) {
  SlabArena& arena = SlabArena::Of<Odd>();
  const size_t before = arena.ChunksForTesting();
  std::vector<unsigned char*> slots;
  std::mt19937 random(7);
  for (int round = 0; round < 3; ++round) {
    // Enough for several 2 MiB chunks, freed in random order, half each
    // round, so freed slots are handed out again.
    while (slots.size() < 4000) {
      auto* slot = static_cast<unsigned char*>(arena.Allocate());
      ASSERT_EQ(reinterpret_cast<uintptr_t>(slot) % alignof(Odd), 0u);
      std::memset(slot, static_cast<int>(slots.size() % 251), sizeof(Odd));
      slots.push_back(slot);
    }
    std::set<unsigned char*> distinct(slots.begin(), slots.end());
    ASSERT_EQ(distinct.size(), slots.size());
    // Slot i holds i's byte throughout (rewritten below after the
    // shuffle): an overlap would mix two slots' bytes.
    for (size_t i = 0; i < slots.size(); ++i) {
      const auto expected = static_cast<unsigned char>(i % 251);
      ASSERT_TRUE(std::all_of(slots[i], slots[i] + sizeof(Odd),
                              [&](unsigned char b) { return b == expected; }))
          << "slot " << i;
    }
    std::shuffle(slots.begin(), slots.end(), random);
    for (size_t i = slots.size() / 2; i < slots.size(); ++i) {
      arena.Free(slots[i]);
    }
    slots.resize(slots.size() / 2);
    for (size_t i = 0; i < slots.size(); ++i) {
      std::memset(slots[i], static_cast<int>(i % 251), sizeof(Odd));
    }
  }
  const bool pooled = arena.ChunksForTesting() > before;
  for (unsigned char* slot : slots) arena.Free(slot);
  arena.DecayForTesting();
  if (pooled) {
    EXPECT_LE(arena.ChunksForTesting(), 1u);
  }
}

TEST(SlabArenaTest, ThreadsShareAnArena) {
  SlabArena& arena = SlabArena::Of<Odd>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&arena, t] {
      std::vector<unsigned char*> mine;
      for (int i = 0; i < 3000; ++i) {
        auto* slot = static_cast<unsigned char*>(arena.Allocate());
        std::memset(slot, t, sizeof(Odd));
        mine.push_back(slot);
        if (i % 3 == 2) {
          arena.Free(mine[mine.size() - 2]);
          mine.erase(mine.end() - 2);
        }
      }
      for (unsigned char* slot : mine) {
        EXPECT_EQ(slot[0], t);
        EXPECT_EQ(slot[sizeof(Odd) - 1], t);
        arena.Free(slot);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// A large vector keeps its elements through growth; a freed large buffer is
// handed out again to the next of the same size and is gone after release.
TEST(LargeBuffersTest, VectorsGrowAndBuffersAreReused) {
  ReleaseLargeBuffersForTesting();
  const void* first = nullptr;
  for (int round = 0; round < 2; ++round) {
    LargeVector<uint64_t> v;
    for (uint64_t i = 0; i < 600'000; ++i) v.push_back(i * 3);
    ASSERT_EQ(v.size(), 600'000u);
    for (uint64_t i = 0; i < v.size(); i += 997) ASSERT_EQ(v[i], i * 3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data()) % alignof(uint64_t), 0u);
    v.shrink_to_fit();
    if (round == 0) first = v.data();
    // The same size in the second round: the kept buffer comes back
    // (only where buffers are kept at all).
    if (round == 1 && LargeBuffersKeptForTesting() > 0) {
      EXPECT_EQ(v.data(), first);
    }
  }
  ReleaseLargeBuffersForTesting();
  EXPECT_EQ(LargeBuffersKeptForTesting(), 0u);
  // Small vectors never touch the large buffers.
  LargeVector<int> small(100, 7);
  EXPECT_EQ(small[99], 7);
  EXPECT_EQ(LargeBuffersKeptForTesting(), 0u);
}

// Arrays mapped on their own keep their elements through growth (each new
// block mapped, the old one unmapped) and shrinking back to the heap; a
// string grows through both kinds of block.
TEST(HugePageAllocatorTest, ArraysAndTextsGrowAcrossTheMappedSize) {
  HugePageVector<uint32_t> v;
  for (uint32_t i = 0; i < 3'000'000; ++i) v.push_back(i ^ 0x5a5a5a5au);
  for (uint32_t i = 0; i < v.size(); i += 9973) {
    ASSERT_EQ(v[i], i ^ 0x5a5a5a5au);
  }
  if (!kPlainAllocations) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data()) % (size_t{2} << 20), 0u);
  }
  v.resize(1000);
  v.shrink_to_fit();
  EXPECT_EQ(v.back(), 999u ^ 0x5a5a5a5au);
  std::basic_string<char, std::char_traits<char>, HugePageAllocator<char>> text;
  for (int i = 0; i < 400'000; ++i) text += "0123456789";
  ASSERT_EQ(text.size(), 4'000'000u);
  EXPECT_EQ(text.substr(3'999'990), "0123456789");
}

TEST(LargeBuffersTest, ThreadsShareTheKeptBuffers) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int round = 0; round < 20; ++round) {
        // Two sizes, so that threads take each other's kept buffers.
        LargeVector<uint32_t> v(300'000 + 200'000 * (round % 2),
                                static_cast<uint32_t>(t));
        for (size_t i = 0; i < v.size(); i += 4096) {
          ASSERT_EQ(v[i], static_cast<uint32_t>(t));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace morvix
