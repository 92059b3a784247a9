/*
 * Checks the cache service from outside: expiry, sweeping, eviction at the size limit,
 * registration rules, counters and the shared global instance. Most tests use a fixture whose
 * service runs on a manual clock, so an hour passes in one call and expiry can be tested to the
 * nanosecond. The built-in caches supply the limits and lifetimes the tests count on, listed in
 * the first test; where other values are needed, a test registers a cache of its own.
 */
#include "cache/cache_service.h"

#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cache/expiring_cache_service.h"
#include "common/clock.h"

namespace morvix::cache {
namespace {

using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

class CacheServiceTest : public ::testing::Test {
 protected:
  // The service is given the fixture's clock, so advancing clock_ is what ages its entries.
  CacheServiceTest()
      : clock_(TimePoint{seconds{1'700'000'000}}),
        service_(NewExpiringCacheService(clock_)) {}

  // Goes through Get, so on a cache with a store each call also adds a hit or a miss to the
  // statistics.
  bool Has(std::string_view name, std::string_view key) {
    return service_->Get(name, key).has_value();
  }
  // Includes expired entries that have not been swept yet.
  int64_t Count(std::string_view name) {
    return service_->GetStats(name).ItemCount;
  }
  // Fills a cache with keys k0..k<n-1>, one second apart.
  void Fill(std::string_view name, int n) {
    for (int i = 0; i < n; ++i) {
      service_->Set(name, "k" + std::to_string(i), i);
      // Gives each entry its own expiry time, so which one expires soonest is never a tie: k0 goes
      // first, then k1.
      clock_.Advance(seconds{1});
    }
  }

  // Declared before service_, so it is built first and destroyed last; the service goes on reading
  // it while it lives.
  ManualClock clock_;
  std::unique_ptr<ExpiringCacheService> service_;
};

TEST(DefaultCacheConfigsTest, NineBuiltInCachesInOrder) {
  const struct {
    const char* name;
    CacheScope scope;
    minutes ttl, sweep;
    int64_t max;
  } want[] = {
      {"selector-ast", CacheScope::kScopeGlobal, minutes(30), minutes(5), 100},
      {"regex-selector", CacheScope::kScopeGlobal, minutes(60), minutes(10),
       500},
      {"regex-formula", CacheScope::kScopeGlobal, minutes(60), minutes(10),
       500},
      {"formula-ast", CacheScope::kScopeGlobal, minutes(30), minutes(5), 200},
      {"cel-env", CacheScope::kScopeGlobal, minutes(60), minutes(10), 50},
      {"cel-program", CacheScope::kScopeGlobal, minutes(30), minutes(5), 200},
      {"formula-value", CacheScope::kScopeDocument, minutes(0), minutes(0), 0},
      {"validation-state", CacheScope::kScopeDocument, minutes(0), minutes(0),
       0},
      {"export", CacheScope::kScopeDocument, minutes(5), minutes(1), 0},
  };
  const auto configs = DefaultCacheConfigs();
  // An assertion that stops the test, because the loop below indexes the expected table by the
  // actual size.
  ASSERT_EQ(configs.size(), std::size(want));
  for (size_t i = 0; i < configs.size(); ++i) {
    EXPECT_EQ(configs[i].Name, want[i].name);
    EXPECT_EQ(configs[i].Scope, want[i].scope) << want[i].name;
    EXPECT_EQ(configs[i].DefaultTTL, want[i].ttl) << want[i].name;
    EXPECT_EQ(configs[i].CleanupInterval, want[i].sweep) << want[i].name;
    EXPECT_EQ(configs[i].MaxSize, want[i].max) << want[i].name;
  }
}

TEST_F(CacheServiceTest, EntriesExpireAfterTheirTimeToLiveEvenBeforeASweep) {
  service_->Set("regex-selector", "a+b", std::string("compiled"));
  auto v = service_->Get("regex-selector", "a+b");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(std::any_cast<std::string>(*v), "compiled");

  // Exactly at the 60-minute lifetime the entry is still readable; one nanosecond more makes it
  // expired.
  clock_.Advance(minutes(60));
  EXPECT_TRUE(Has("regex-selector", "a+b"))
      << "alive until the hour has passed";
  clock_.Advance(nanoseconds(1));
  EXPECT_FALSE(Has("regex-selector", "a+b"));
  EXPECT_EQ(Count("regex-selector"), 1) << "counted until swept";

  service_->SweepNow();
  EXPECT_EQ(Count("regex-selector"), 0);
  const CacheStats stats = service_->GetStats("regex-selector");
  EXPECT_EQ(stats.Name, "regex-selector");
  // The two hits are the first Get and the check at exactly 60 minutes; the miss is the check a
  // nanosecond later. Sweeping and reading statistics count as neither.
  EXPECT_EQ(stats.Hits, 2u);
  EXPECT_EQ(stats.Misses, 1u);
}

TEST_F(CacheServiceTest, SweepingKeepsUnexpiredEntries) {
  service_->Set("formula-ast", "old", 1);
  clock_.Advance(minutes(20));
  service_->Set("formula-ast", "new", 2);
  clock_.Advance(minutes(15));
  // The sweep runs at minute 35 with a 30-minute lifetime: "old" expired at minute 30, while
  // "new", set at minute 20, lasts until minute 50.
  service_->SweepNow();
  EXPECT_EQ(Count("formula-ast"), 1);
  EXPECT_TRUE(Has("formula-ast", "new"));
}

TEST_F(CacheServiceTest, UnknownAndPerDocumentNamesStoreAndCountNothing) {
  // Three built-in caches of document scope and one name that was never registered behave alike:
  // the value is discarded, the failed lookup is not counted as a miss, and the statistics still
  // carry the requested name.
  for (const char* name :
       {"formula-value", "export", "validation-state", "no-such-cache"}) {
    service_->Set(name, "k", 1);
    EXPECT_FALSE(Has(name, "k")) << name;
    const CacheStats stats = service_->GetStats(name);
    EXPECT_EQ(stats.Name, name);
    EXPECT_EQ(stats.ItemCount, 0) << name;
    EXPECT_EQ(stats.Hits, 0u) << name;
    EXPECT_EQ(stats.Misses, 0u) << name;
  }
}

TEST_F(CacheServiceTest, AFullCacheEvictsTheEntryThatExpiresSoonest) {
  // Takes 100 seconds of clock time, far below the 30-minute lifetime, so nothing has expired and
  // the next Set has to evict a live entry, k0.
  Fill("selector-ast", 100);
  EXPECT_EQ(Count("selector-ast"), 100);
  service_->Set("selector-ast", "k100", 100);
  EXPECT_EQ(Count("selector-ast"), 100);
  EXPECT_FALSE(Has("selector-ast", "k0"));
  EXPECT_TRUE(Has("selector-ast", "k1"));
  EXPECT_TRUE(Has("selector-ast", "k100"));
}

TEST_F(CacheServiceTest, SettingAPresentKeyIntoAFullCacheStillEvicts) {
  Fill("cel-env", 50);
  // The evicted entry is another key: the cache ends one below its maximum.
  service_->Set("cel-env", "k10", 10);
  // Room is made before the key is looked at: k0 is evicted, then k10 replaces its own entry, so
  // 50 becomes 49.
  EXPECT_EQ(Count("cel-env"), 49);
  EXPECT_FALSE(Has("cel-env", "k0"));

  Fill("cel-env", 1);  // k0 again: full once more; k1 is now the oldest
  // Here the victim is the key being set: 50 less k1 is 49, and storing k1 again makes 50.
  service_->Set("cel-env", "k1", 1);
  EXPECT_EQ(Count("cel-env"), 50)
      << "the key itself was evicted and stored again";
  EXPECT_TRUE(Has("cel-env", "k1"));
}

TEST_F(CacheServiceTest, ExpiredEntriesAreNotEvictionCandidates) {
  // Lifetime 10 minutes, cleanup interval 0 and room for two entries, so an expired entry stays
  // counted during this test.
  ASSERT_TRUE(service_
                  ->RegisterCache({"small", CacheScope::kScopeGlobal,
                                   minutes(10), minutes(0), 2})
                  .has_value());
  service_->Set("small", "a", 1);
  clock_.Advance(minutes(11));  // "a" expires but stays counted
  service_->Set("small", "b", 2);
  clock_.Advance(minutes(1));
  service_->Set("small", "c", 3);  // full: evicts "b", the only live entry
  // The two are the expired "a" and the new "c". "b", set at minute 11, would have lasted until
  // minute 21, but "a" was passed over as a candidate.
  EXPECT_EQ(Count("small"), 2);
  EXPECT_FALSE(Has("small", "b"));
  EXPECT_TRUE(Has("small", "c"));
}

TEST_F(CacheServiceTest, AnEntryUnderTheEmptyKeyIsEvictedLikeAnyOther) {
  ASSERT_TRUE(service_
                  ->RegisterCache({"tiny", CacheScope::kScopeGlobal,
                                   minutes(10), minutes(0), 2})
                  .has_value());
  service_->Set("tiny", "", 0);
  clock_.Advance(seconds(1));
  service_->Set("tiny", "x", 1);
  clock_.Advance(seconds(1));
  // The first round evicts the empty key, the second "x", and later ones the oldest "y", so y3 and
  // y4 are left. Were the empty key skipped as a victim, it would still be there at the end.
  for (int i = 0; i < 5; ++i) {
    service_->Set("tiny", "y" + std::to_string(i), i);
    clock_.Advance(seconds(1));
    EXPECT_EQ(Count("tiny"), 2) << "the bound holds";
  }
  EXPECT_FALSE(Has("tiny", ""));
  EXPECT_TRUE(Has("tiny", "y4"));
}

TEST_F(CacheServiceTest, DuplicateRegistrationFailsAndKeepsTheFirst) {
  service_->Set("cel-env", "k", 1);
  // The rejected configuration has a one-minute lifetime and room for one entry, so the check at
  // minute 59 would fail if it had replaced the first.
  auto st = service_->RegisterCache(
      {"cel-env", CacheScope::kScopeGlobal, minutes(1), minutes(0), 1});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), "cache cel-env already registered");
  EXPECT_TRUE(Has("cel-env", "k"));
  clock_.Advance(minutes(59));
  EXPECT_TRUE(Has("cel-env", "k")) << "still the 60-minute configuration";

  // The name is taken although this document-scoped cache has no store, and asking for another
  // scope does not change that.
  EXPECT_FALSE(service_->RegisterCache({"export", CacheScope::kScopeGlobal})
                   .has_value());
}

TEST_F(CacheServiceTest, DocumentScopedRegistrationsGetNoStore) {
  // Registering succeeds; it is the storing that has no effect.
  ASSERT_TRUE(service_
                  ->RegisterCache({"per-doc", CacheScope::kScopeDocument,
                                   minutes(1), minutes(1), 10})
                  .has_value());
  service_->Set("per-doc", "k", 1);
  EXPECT_FALSE(Has("per-doc", "k"));
  EXPECT_EQ(service_->GetStats("per-doc").Misses, 0u);
}

TEST_F(CacheServiceTest, EntriesWithoutTimeToLiveNeverExpire) {
  ASSERT_TRUE(service_
                  ->RegisterCache({"forever", CacheScope::kScopeGlobal,
                                   nanoseconds(0), nanoseconds(0), 0})
                  .has_value());
  // A lifetime of 0 means no expiry, and the sweep a year later must respect that too. The maximum
  // of 0 does not keep the entry out.
  service_->Set("forever", "k", 1);
  clock_.Advance(std::chrono::hours(24 * 365));
  service_->SweepNow();
  EXPECT_TRUE(Has("forever", "k"));
}

TEST_F(CacheServiceTest, ConcurrentSettersKeepTheBoundSoft) {
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 300; ++i) {
        // The thread number makes keys distinct between threads, so 1,200 different keys compete
        // for 50 places.
        const std::string key = std::to_string(t) + ":" + std::to_string(i);
        service_->Set("cel-env", key, i);
        service_->Get("cel-env", key);
      }
    });
  }
  for (auto& th : threads) th.join();
  // Threads may each find room before any of them stores, so the limit can be passed by up to one
  // entry per thread: 54 here.
  EXPECT_LE(Count("cel-env"), 50 + kThreads);
  const CacheStats stats = service_->GetStats("cel-env");
  // Another thread may evict a key between its Set and its Get, so the split between hits and
  // misses varies. Their sum does not: 4 times 300 lookups give 1,200.
  EXPECT_EQ(stats.Hits + stats.Misses, static_cast<uint64_t>(kThreads * 300));
}

TEST(GlobalCacheServiceTest, OneInstanceForEveryCaller) {
  CacheService* seen[2] = {nullptr, nullptr};
  // Two threads may race for the first call. Each writes its own array element, and both are
  // joined before the elements are read.
  std::thread a([&] { seen[0] = &GetGlobalCacheService(); });
  std::thread b([&] { seen[1] = &GetGlobalCacheService(); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], &GetGlobalCacheService());

  CacheService& service = GetGlobalCacheService();
  // The instance is shared by the whole process, so the entry outlasts this test; the key is
  // chosen not to collide with others.
  service.Set("regex-formula", "global-test-key", 42);
  auto v = service.Get("regex-formula", "global-test-key");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(std::any_cast<int>(*v), 42);
  // Fails because the first default cache is already registered, which shows that the global
  // service starts with the built-in caches.
  EXPECT_FALSE(service.RegisterCache(DefaultCacheConfigs()[0]).has_value());
}

}  // namespace
}  // namespace morvix::cache
