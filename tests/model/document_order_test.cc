// Document order of placed nodes (DocumentOrderOf) against the order of
// their index paths, on random irregular forests.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "common/error.h"
#include "model/errors.h"
#include "model/selection_engine.h"

namespace morvix::model {
namespace {

// Nodes by id, each with its place; parents come before their children.
using Forest = std::map<int64_t, TreePlace>;

// A forest of `size` nodes with scattered ids (some negative), a few roots,
// and sibling indexes that repeat, go below 0 or stand in for a missing one.
Forest RandomForest(std::mt19937& rng, int size) {
  Forest forest;
  std::vector<int64_t> ids;
  std::uniform_int_distribution<int64_t> id_of(-1000, 100000);
  std::uniform_int_distribution<int64_t> index_of(-2, 4);
  while (static_cast<int>(ids.size()) < size) {
    const int64_t id = id_of(rng);
    if (forest.contains(id)) continue;
    TreePlace place{.parent = std::nullopt, .index = index_of(rng)};
    if (!ids.empty() && rng() % 8 != 0) {
      // Mostly near the last nodes, so that the trees get deep.
      const size_t from = ids.size() > 6 ? ids.size() - 6 : 0;
      place.parent = ids[from + rng() % (ids.size() - from)];
      if (rng() % 3 == 0) place.parent = ids[rng() % ids.size()];
    }
    forest.emplace(id, place);
    ids.push_back(id);
  }
  return forest;
}

// The sibling indexes from the root down to `id`.
std::vector<int64_t> PathOf(const Forest& forest, int64_t id) {
  std::vector<int64_t> path;
  for (std::optional<int64_t> at = id; at.has_value();) {
    const TreePlace& place = forest.at(*at);
    path.push_back(place.index);
    at = place.parent;
  }
  std::reverse(path.begin(), path.end());
  return path;
}

struct Outcome {
  Result<std::optional<std::vector<size_t>>> order;
  std::map<int64_t, int> reads;  // by id
};

Outcome OrderOf(const Forest& forest, const std::vector<int64_t>& list) {
  std::map<int64_t, int> reads;
  auto order = DocumentOrderOf(
      list.size(),
      [&](size_t i) { return std::pair(list[i], forest.at(list[i])); },
      [&](int64_t id) -> Result<TreePlace> {
        ++reads[id];
        auto it = forest.find(id);
        if (it == forest.end()) return Fail(ErrNotFound);
        return it->second;
      });
  return {std::move(order), std::move(reads)};
}

// Lists of all kinds (shuffled with repetitions, in order, in order but for
// one late pair) come out as a stable sort by path puts them, or as nothing
// when they are in that order already; every place is read at most once.
TEST(DocumentOrderTest, OrdersAsTheIndexPathsDo) {
  std::mt19937 rng(20261215);
  for (int round = 0; round < 300; ++round) {
    const Forest forest = RandomForest(rng, 5 + round % 60);
    std::vector<int64_t> ids;
    for (const auto& [id, place] : forest) ids.push_back(id);
    std::vector<int64_t> list;
    const size_t length = 1 + rng() % (2 * ids.size());
    for (size_t i = 0; i < length; ++i) list.push_back(ids[rng() % ids.size()]);
    std::vector<std::vector<int64_t>> paths;
    auto by_path = [&](const std::vector<int64_t>& of) {
      std::vector<size_t> order(of.size());
      std::iota(order.begin(), order.end(), size_t{0});
      std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return PathOf(forest, of[a]) < PathOf(forest, of[b]);
      });
      return order;
    };
    if (round % 3 != 0) {
      // In document order, and then for one round in three of those with
      // one pair swapped near the end.
      std::vector<int64_t> sorted;
      for (size_t i : by_path(list)) sorted.push_back(list[i]);
      list = sorted;
      if (round % 3 == 2 && list.size() > 2) {
        std::swap(list[list.size() - 1], list[list.size() - 3]);
      }
    }
    const std::vector<size_t> expected = by_path(list);
    const bool in_order = std::is_sorted(expected.begin(), expected.end());

    Outcome got = OrderOf(forest, list);
    ASSERT_TRUE(got.order.has_value()) << got.order.error().Message();
    if (in_order) {
      EXPECT_FALSE(got.order->has_value()) << "round " << round;
    } else {
      ASSERT_TRUE(got.order->has_value()) << "round " << round;
      // Equal paths (repetitions, equal indexes) keep their order.
      EXPECT_EQ(**got.order, expected) << "round " << round;
    }
    for (const auto& [id, count] : got.reads) {
      EXPECT_EQ(count, 1) << "node " << id << " read again, round " << round;
    }
  }
}

TEST(DocumentOrderTest, LoopsAndMissingParentsFail) {
  // 1 <- 2 <- 3, and 4 <-> 5 in a loop; 7's parent 6 is not stored.
  const Forest forest = {
      {1, {std::nullopt, 0}},
      {2, {1, 1}},
      {3, {2, 0}},
      {4, {5, 0}},
      {5, {4, 1}},
      {7, {6, 0}},
  };
  Outcome loop = OrderOf(forest, {3, 2, 4});
  ASSERT_FALSE(loop.order.has_value());
  EXPECT_TRUE(Is(loop.order.error(), ErrContentTreeCycle));
  // The loop is found even when the list is in order until it.
  EXPECT_FALSE(OrderOf(forest, {2, 3, 5}).order.has_value());
  Outcome missing = OrderOf(forest, {3, 1, 7});
  ASSERT_FALSE(missing.order.has_value());
  EXPECT_TRUE(Is(missing.order.error(), ErrNotFound));
  // Fine lists of the same forest.
  EXPECT_FALSE(OrderOf(forest, {1, 2, 3}).order.value().has_value());
  EXPECT_EQ(OrderOf(forest, {3, 1, 2}).order.value(),
            (std::vector<size_t>{1, 2, 0}));
}

}  // namespace
}  // namespace morvix::model
