#include "cache/expiring_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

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

// A clock that counts how often it is read: each sweep reads it once.
class CountingClock final : public Clock {
 public:
  TimePoint Now() const override {
    reads_.fetch_add(1);
    return clock_.Now();
  }
  int Reads() const { return reads_.load(); }
  void Advance(std::chrono::nanoseconds d) { clock_.Advance(d); }

 private:
  ManualClock clock_{TimePoint{seconds{1'000}}};
  mutable std::atomic<int> reads_{0};
};

// Waits until `done` holds, for at most a minute: far longer than any of
// these steps takes, far shorter than the sweep intervals a hung step would
// wait for.
template <typename Done>
bool Eventually(Done&& done) {
  const auto give_up = std::chrono::steady_clock::now() + minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(ExpiringStoreTest, SweeperDeletesExpiredEntries) {
  CountingClock clock;
  ExpiringStore store(minutes(5), std::chrono::milliseconds(1), clock);
  store.Set("old", 1);
  clock.Advance(minutes(6));
  store.Set("new", 2);
  EXPECT_TRUE(Eventually([&] { return store.Count() == 1; }));
  EXPECT_TRUE(store.Get("new").has_value());
}

TEST(ExpiringStoreTest, DestroyingAStoreStopsItsSweeperAtOnce) {
  // A sweeper that sweeps often: once the store is gone, it reads the clock
  // no more.
  CountingClock busy;
  {
    ExpiringStore store(minutes(5), std::chrono::microseconds(100), busy);
    ASSERT_TRUE(Eventually([&] { return busy.Reads() > 3; }));
  }
  const int reads = busy.Reads();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(busy.Reads(), reads);

  // A sweeper waiting an hour between sweeps: destruction does not wait for
  // the next one. Run on a thread of its own, so that a destruction that
  // hangs fails the test instead of holding it for an hour.
  auto finished = std::make_shared<std::atomic<int>>(0);
  std::thread([finished] {
    for (int i = 0; i < 10; ++i) {
      ExpiringStore store(minutes(5), hours(1), SystemClock());
      store.Set("k", i);
    }
    finished->store(1);
  }).detach();
  EXPECT_TRUE(Eventually([&] { return finished->load() == 1; }));
}

}  // namespace
}  // namespace morvix::cache
