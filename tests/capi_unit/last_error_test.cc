/*
 * Checks how errors become codes and how the store keeps the latest one for each thread id. Codes
 * come from following the chain of wrapped errors to known values. The store has no timer: old
 * records go during a later store, either on each thousandth one or, once it is crowded, on any
 * store with a shorter age limit. A manual clock lets the tests stand exactly on those limits.
 */
#include "capi/last_error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "db/connection.h"
#include "model/errors.h"

namespace morvix::capi {
namespace {

using std::chrono::seconds;

// Matching goes by the identity of an error value, not by its text: wrapping keeps the code, but
// an error with the same words or a derived new identity gets the general one.
TEST(ErrorCodeTest, FollowsTheChain) {
  const Error plain("boom");
  const Error same_text_as_structure("invalid document structure");
  struct Case {
    const char* name;
    Error err;
    int code;
  };
  const Case cases[] = {
      {"plain", plain, kCodeOther},
      {"no rows", db::ErrNoRows, kCodeNotFound},
      {"no rows wrapped twice", Wrap("a", Wrap("b", db::ErrNoRows)),
       kCodeNotFound},
      {"not found", ErrNotFound, kCodeNotFound},
      {"same text as no rows, other value",
       Error("sql: no rows in result set"), kCodeOther},
      {"structure wrapped", Wrap("a", model::ErrInvalidDocumentStructure),
       kCodeInvalidStructure},
      {"same text, other value", same_text_as_structure, kCodeOther},
      {"derived, not the value",
       model::ErrInvalidDocumentStructure.DeriveNewIdentity(plain),
       kCodeOther},
      {"other model error", model::ErrDocumentClosed, kCodeOther},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorCode(c.err), c.code) << c.name;
}

TEST(ErrorStoreTest, KeepsOneRecordPerThread) {
  ManualClock clock;
  ErrorStore store(clock);
  EXPECT_EQ(store.Get(1).code, kCodeNone);
  EXPECT_EQ(store.Get(1).Text(), "");

  EXPECT_EQ(store.Set(1, Wrap("failed to x", db::ErrNoRows)), kCodeNotFound);
  EXPECT_EQ(store.Set(2, Error("other")), kCodeOther);
  EXPECT_EQ(store.Get(1).Text(), "failed to x: sql: no rows in result set");
  EXPECT_EQ(store.Get(2).Text(), "other");

  store.Set(1, Error("second"));
  EXPECT_EQ(store.Get(1).Text(), "second");
  EXPECT_EQ(store.Get(1).code, kCodeOther);

  EXPECT_EQ(store.Set(1, std::nullopt), kCodeNone);
  EXPECT_EQ(store.Get(1).code, kCodeNone);
  // Setting no error removed the record of thread 1, so only thread 2 is left.
  EXPECT_EQ(store.Size(), 1u);
}

// Stores removals for an unrelated thread until the store count reaches
// `count` (a clean-up runs on multiples of 1000).
void StoreUntil(ErrorStore& store, uint64_t& stored, uint64_t count) {
  // Removing for a thread that has no record counts as a store without changing the size. The
  // caller's counter must equal the number of stores made so far, or the clean-up would fall on a
  // different call.
  for (; stored < count; ++stored) store.Set(999999, std::nullopt);
}

TEST(ErrorStoreTest, CleanUpDropsRecordsOlderThanFiveMinutes) {
  ManualClock clock(TimePoint(seconds(1'000'000)));
  ErrorStore store(clock);
  uint64_t stored = 0;
  store.Set(1, Error("a"));  // stored at T
  clock.Advance(seconds(1));
  store.Set(2, Error("b"));  // T+1
  clock.Advance(seconds(1));
  store.Set(3, Error("c"));  // T+2
  stored = 3;

  // A store that is not the thousandth does not clean up.
  clock.Set(TimePoint(seconds(1'000'000 + 301)));
  StoreUntil(store, stored, 999);
  EXPECT_EQ(store.Size(), 3u);

  // The thousandth store cleans up: ages 301, 300 and 299 seconds.
  StoreUntil(store, stored, 1000);
  EXPECT_EQ(store.Get(1).code, kCodeNone);
  // The limit is exclusive: 301 seconds is dropped, exactly 300 is kept.
  EXPECT_EQ(store.Get(2).code, kCodeOther);
  EXPECT_EQ(store.Get(3).code, kCodeOther);
}

TEST(ErrorStoreTest, ReadingDoesNotRenew) {
  ManualClock clock(TimePoint(seconds(1'000'000)));
  ErrorStore store(clock);
  store.Set(1, Error("a"));
  clock.Advance(seconds(200));
  EXPECT_EQ(store.Get(1).code, kCodeOther);
  // The age is now 301 seconds since the store but only 101 since the read, so the record goes
  // only if reading left its time alone.
  clock.Advance(seconds(101));
  uint64_t stored = 1;
  StoreUntil(store, stored, 1000);
  EXPECT_EQ(store.Get(1).code, kCodeNone);
}

TEST(ErrorStoreTest, CrowdedStoreCleansUpOnEveryStoreAfterOneMinute) {
  ManualClock clock(TimePoint(seconds(1'000'000)));
  ErrorStore store(clock);
  // All records get the same time, so a clean-up that runs while filling finds nothing old enough
  // to drop.
  for (uint64_t id = 1; id <= ErrorStore::kCrowded + 1; ++id)
    store.Set(id, Error("e"));
  ASSERT_EQ(store.Size(), ErrorStore::kCrowded + 1);

  clock.Advance(seconds(60));
  store.Set(20000, Error("e"));  // an age of exactly 60 seconds survives
  EXPECT_EQ(store.Size(), ErrorStore::kCrowded + 2);

  clock.Advance(seconds(1));
  store.Set(20001, Error("e"));
  // The first batch and its ages of 61 seconds are gone; what remains is 20000, one second old,
  // and 20001, just stored.
  EXPECT_EQ(store.Size(), 2u);
  EXPECT_EQ(store.Get(1).code, kCodeNone);
  EXPECT_EQ(store.Get(20000).code, kCodeOther);
}

TEST(ThreadIdTest, StablePerThreadAndNeverReused) {
  const uint64_t mine = CurrentThreadId();
  EXPECT_GT(mine, 0u);
  EXPECT_EQ(CurrentThreadId(), mine);
  std::set<uint64_t> seen{mine};
  for (int i = 0; i < 8; ++i) {
    uint64_t id = 0;
    // Joining before the next start lets the system reuse its own thread ids, which is the case
    // where ids taken from it could repeat.
    std::thread([&id] { id = CurrentThreadId(); }).join();  // one after another
    EXPECT_TRUE(seen.insert(id).second) << id;
  }
}

}  // namespace
}  // namespace morvix::capi
