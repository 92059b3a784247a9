#include "cache/expiring_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <chrono>

namespace morvix::cache {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

TEST(ExpiringStoreTest, StoresReplacesAndDeletes) {
  ManualClock clock(TimePoint{seconds{1'000}});
  ExpiringStore store(minutes(5), minutes(0), clock);
  store.Set("a", 1);
  store.Set("a", 2);
  EXPECT_EQ(store.Count(), 1);
  EXPECT_EQ(std::any_cast<int>(*store.Get("a")), 2);
  store.Delete("a");
  store.Delete("missing");
  EXPECT_FALSE(store.Get("a").has_value());
  EXPECT_EQ(store.Count(), 0);
}

TEST(ExpiringStoreTest, SnapshotAndSweepSeeOnlyWhatExpired) {
  ManualClock clock(TimePoint{seconds{1'000}});
  ExpiringStore store(minutes(5), minutes(0), clock);
  store.Set("old", 1);
  clock.Advance(minutes(3));
  store.Set("new", 2);
  clock.Advance(minutes(3));  // "old" is past its five minutes

  const auto live = store.UnexpiredExpiries();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].first, "new");
  const int64_t set_at =
      TimePoint{seconds{1'000} + minutes(3)}.time_since_epoch().count();
  EXPECT_EQ(live[0].second,
            set_at + std::chrono::nanoseconds(minutes(5)).count());

  EXPECT_EQ(store.Count(), 2);
  store.DeleteExpired();
  EXPECT_EQ(store.Count(), 1);
  EXPECT_TRUE(store.Get("new").has_value());
}

TEST(ExpiringStoreTest, ReadingDoesNotExtendLife) {
  ManualClock clock(TimePoint{seconds{1'000}});
  ExpiringStore store(minutes(5), minutes(0), clock);
  store.Set("k", 1);
  clock.Advance(minutes(4));
  EXPECT_TRUE(store.Get("k").has_value());
  clock.Advance(minutes(2));
  EXPECT_FALSE(store.Get("k").has_value());
}

TEST(ExpiringStoreTest, DestroyingAStoreStopsItsSweeperAtOnce) {
  // The sweeper waits an hour between sweeps; destruction must not.
  for (int i = 0; i < 10; ++i) {
    ExpiringStore store(minutes(5), hours(1), SystemClock());
    store.Set("k", i);
  }
  SUCCEED();
}

}  // namespace
}  // namespace morvix::cache
