#include "capi/handle_registry_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace morvix::capi {
namespace {

using IntTable = HandleTable<std::shared_ptr<int>>;

// Every key of `expected` is found with its value, every key of `gone` is
// not, and the table holds nothing else.
void ExpectHolds(IntTable& table, const std::map<uint64_t, int>& expected,
                 const std::vector<uint64_t>& gone) {
  EXPECT_EQ(table.size(), expected.size());
  for (const auto& [key, value] : expected) {
    std::shared_ptr<int>* found = table.Find(key);
    ASSERT_NE(found, nullptr) << "key " << key;
    EXPECT_EQ(**found, value) << "key " << key;
  }
  for (uint64_t key : gone) {
    EXPECT_EQ(table.Find(key), nullptr) << "key " << key;
  }
  EXPECT_EQ(table.Find(0), nullptr);
}

// The first unused keys whose home slot is `home`, one per call.
uint64_t NextKeyWithHome(const IntTable& table, size_t home,
                         std::map<uint64_t, int>& used) {
  for (uint64_t key = 1;; ++key) {
    if (table.HomeOf(key) == home && !used.contains(key)) return key;
  }
}

struct ClusterCase {
  std::string name;
  std::vector<size_t> homes;     // home slot of each inserted key, in order
  std::vector<size_t> removals;  // positions in `homes`, in removal order
};

TEST(HandleTableTest, RemovalKeepsEveryClusterReachable) {
  // At the smallest capacity (16 slots, at most 8 entries) the homes fix the
  // layout, so each case builds one cluster shape and empties it.
  const std::vector<ClusterCase> cases = {
      {"lone entry", {5}, {0}},
      {"entries past the hole keep their home", {2, 3, 3}, {0, 1, 0}},
      {"shift across adjacent clusters", {2, 2, 3, 3, 5}, {0, 0, 0, 0, 0}},
      {"shift stops at an entry already home", {2, 2, 4, 4}, {0, 2, 1, 0}},
      {"cluster wraps past the last slot", {15, 15, 15, 0}, {1, 0, 1, 0}},
      {"entries home just past the last slot stay", {15, 0, 0}, {0, 0, 0}},
      {"middle of a wrapped cluster", {14, 15, 15, 14, 0}, {1, 0, 2, 1, 0}},
      {"last slot's own entry after wrapping", {15, 0, 15, 1}, {1, 0, 1, 0}},
      {"full to half load", {7, 7, 7, 7, 7, 7, 7, 7}, {3, 0, 5, 1, 3, 2, 1, 0}},
      {"earlier homes inserted later move ahead", {4, 3, 5, 3, 2, 4},
       {1, 0, 3, 0, 1, 0}},
      {"earlier homes across the last slot", {0, 15, 0, 14, 15},
       {2, 0, 2, 0, 0}},
  };
  for (const ClusterCase& c : cases) {
    SCOPED_TRACE(c.name);
    IntTable table;
    table.Reserve(1);
    ASSERT_EQ(table.capacity(), IntTable::kMinCapacity);
    std::map<uint64_t, int> expected;
    std::vector<uint64_t> keys;
    for (size_t home : c.homes) {
      const uint64_t key = NextKeyWithHome(table, home, expected);
      keys.push_back(key);
      expected[key] = static_cast<int>(key);
      table.Insert(key, std::make_shared<int>(static_cast<int>(key)));
    }
    ASSERT_EQ(table.capacity(), IntTable::kMinCapacity);
    ExpectHolds(table, expected, {});
    // Removal positions index the keys still present, in insertion order.
    std::vector<uint64_t> present = keys, gone;
    for (size_t position : c.removals) {
      ASSERT_LT(position, present.size());
      const uint64_t key = present[position];
      present.erase(present.begin() + position);
      auto taken = table.Extract(key);
      ASSERT_TRUE(taken.has_value());
      EXPECT_EQ(**taken, static_cast<int>(key));
      EXPECT_FALSE(table.Extract(key).has_value());
      expected.erase(key);
      gone.push_back(key);
      ExpectHolds(table, expected, gone);
    }
  }
}

TEST(HandleTableTest, GrowsAtHalfLoadAndShrinksWhenMostlyEmpty) {
  IntTable table;
  EXPECT_EQ(table.capacity(), 0u);
  EXPECT_EQ(table.Find(1), nullptr);
  EXPECT_FALSE(table.Extract(1).has_value());
  constexpr uint64_t kCount = 5000;
  std::map<uint64_t, int> expected;
  for (uint64_t key = 1; key <= kCount; ++key) {
    table.Insert(key, std::make_shared<int>(static_cast<int>(key)));
    expected[key] = static_cast<int>(key);
    EXPECT_LE(table.size() * 2, table.capacity());
  }
  EXPECT_EQ(table.capacity(), 16384u);
  ExpectHolds(table, expected, {});

  // Freeing all but every 500th hands the memory back.
  std::vector<uint64_t> gone;
  for (uint64_t key = 1; key <= kCount; ++key) {
    if (key % 500 == 0) continue;
    ASSERT_TRUE(table.Extract(key).has_value());
    expected.erase(key);
    gone.push_back(key);
  }
  EXPECT_EQ(table.capacity(), IntTable::kKeptCapacity);
  ExpectHolds(table, expected, gone);
  for (const auto& [key, value] : expected) table.Extract(key);
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.capacity(), IntTable::kKeptCapacity);
}

TEST(HandleTableTest, KeepsASizeItComesBackToWhileInUse) {
  // A host making the same large call again and again: the first time the
  // array shrinks as the handles go, from the second on it keeps its size.
  IntTable table;
  table.Insert(1, std::make_shared<int>(1));  // a document, held throughout
  uint64_t next = 2;
  constexpr uint64_t kCount = 5000;
  auto one_call = [&] {
    const uint64_t first = next;
    table.Reserve(table.size() + kCount);
    for (uint64_t i = 0; i < kCount; ++i) table.Insert(next++, nullptr);
    EXPECT_EQ(table.capacity(), 16384u);
    for (uint64_t key = first; key < next; ++key) table.Extract(key);
    EXPECT_EQ(table.size(), 1u);
  };
  one_call();
  EXPECT_EQ(table.capacity(), IntTable::kKeptCapacity);
  for (int call = 0; call < 5; ++call) {
    one_call();
    EXPECT_EQ(table.capacity(), 16384u) << "call " << call;
  }
  // Small use after that (a walk freeing as it goes) hands the memory back
  // after as many inserts and removals as the array has slots (and a few
  // more to halve it down).
  for (int step = 0; step < 16384 / 2 + 4; ++step) {
    table.Insert(next, nullptr);
    table.Extract(next++);
  }
  EXPECT_EQ(table.capacity(), IntTable::kKeptCapacity);
  ExpectHolds(table, {{1, 1}}, {next - 1});
}

TEST(HandleTableTest, ValuesSurviveRehashAndLeaveOnlyThroughExtract) {
  IntTable table;
  auto first = std::make_shared<int>(1);
  std::weak_ptr<int> watch = first;
  table.Insert(1, std::move(first));
  for (uint64_t key = 2; key <= 1000; ++key) table.Insert(key, nullptr);
  for (uint64_t key = 2; key <= 1000; ++key) table.Extract(key);
  EXPECT_FALSE(watch.expired());  // moved through growing and shrinking
  {
    auto taken = table.Extract(1);
    EXPECT_FALSE(watch.expired());  // the caller holds it now
  }
  EXPECT_TRUE(watch.expired());
}

TEST(HandleTableTest, MatchesAMapUnderRandomChurn) {
  // Handle-like keys: increasing, never reused, freed in random order, with
  // long-lived ones mixed in, across several grow and shrink cycles.
  std::mt19937_64 random(12);
  IntTable table;
  std::map<uint64_t, int> expected;
  std::vector<uint64_t> live, gone;
  uint64_t next = 1;
  for (int round = 0; round < 6; ++round) {
    const size_t target = round % 2 == 0 ? 3000 : 40;
    for (int step = 0; step < 6000; ++step) {
      const bool grow = live.size() < target;
      const bool insert = live.empty() || (random() % 4 == 0) != grow;
      if (insert) {
        table.Insert(next, std::make_shared<int>(static_cast<int>(next)));
        expected[next] = static_cast<int>(next);
        live.push_back(next++);
      } else {
        const size_t i = random() % live.size();
        const uint64_t key = live[i];
        live[i] = live.back();
        live.pop_back();
        ASSERT_TRUE(table.Extract(key).has_value()) << key;
        expected.erase(key);
        gone.push_back(key);
      }
    }
    ExpectHolds(table, expected, gone);
    EXPECT_LE(table.size() * 2, table.capacity());
  }
}

}  // namespace
}  // namespace morvix::capi
