/*
 * Exercises the registry that maps numeric handles to shared objects, and the leases that keep a
 * document's entry present while a call uses it. Storing gives out rising numbers, and an entry
 * may also keep a second object alive. Freeing a handle removes its entry at once; closing a
 * document first refuses new leases and removes the entry when the last running one is released.
 * The tests watch lifetimes through weak pointers, dropping their own references first so that
 * only the registry or a lease can hold the object.
 */
#include "capi/handle_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace morvix::capi {
namespace {

// The shared pointer remembers how to destroy the int although its type is erased, so tests may
// cast it back with static_pointer_cast<int>.
std::shared_ptr<void> Obj(int v = 0) { return std::make_shared<int>(v); }

TEST(HandleRegistryTest, NumbersStartAtOneAndAreNeverReused) {
  HandleRegistry reg;
  EXPECT_EQ(reg.Store(ObjectKind::kDocument, Obj()), 1u);
  EXPECT_EQ(reg.Store(ObjectKind::kContentNode, Obj()), 2u);
  EXPECT_TRUE(reg.DeleteHandle(2));
  // Handle 2 was just freed, yet the next number is 3, so a stale handle cannot come to mean a
  // newer object.
  EXPECT_EQ(reg.Store(ObjectKind::kTaxonomy, Obj()), 3u);
  EXPECT_FALSE(reg.Get(2).has_value());
  EXPECT_FALSE(reg.Get(0).has_value());
  EXPECT_EQ(reg.GetActiveHandleCount(), 2u);
}

TEST(HandleRegistryTest, StoreAllNumbersEntriesInOrderAndKeepsThemAlive) {
  HandleRegistry reg;
  EXPECT_EQ(reg.Store(ObjectKind::kDocument, Obj()), 1u);
  std::shared_ptr<void> kept = std::make_shared<int>(7);
  std::weak_ptr<void> watch = kept;
  // Only the first entry keeps the extra object; the second passes null and keeps nothing. That is
  // why deleting handle 2 alone ends its life further down, while handle 3 is still stored.
  const uint64_t first = reg.StoreAll(ObjectKind::kContentNode,
                                      {{Obj(10), &kept}, {Obj(11), nullptr}});
  kept.reset();
  EXPECT_EQ(first, 2u);
  for (uint64_t h : {2u, 3u}) {
    auto found = reg.Get(h);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->kind, ObjectKind::kContentNode);
    // Handles 2 and 3 hold 10 and 11, so the value is the handle plus 8, which proves that batch
    // order and numbering agree.
    EXPECT_EQ(*std::static_pointer_cast<int>(found->object), 8 + int(h));
  }
  EXPECT_FALSE(watch.expired());
  EXPECT_TRUE(reg.DeleteHandle(2));
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(reg.Store(ObjectKind::kTaxonomy, Obj()), 4u);
}

// Entries of one kept object share it: it lives until the last of them
// leaves, however each leaves, with other kept objects stored in between.
TEST(HandleRegistryTest, KeptObjectLivesUntilItsLastEntryLeaves) {
  HandleRegistry reg;
  std::shared_ptr<void> a = std::make_shared<int>(1);
  std::shared_ptr<void> b = std::make_shared<int>(2);
  std::weak_ptr<void> watch_a = a, watch_b = b;
  // The batch gives a to first and first + 2, and b to first + 1. With the three stores below, a
  // has four entries (first, first + 2, single, later) and b has two (first + 1, doc).
  const uint64_t first = reg.StoreAll(
      ObjectKind::kContentNode, {{Obj(), &a}, {Obj(), &b}, {Obj(), &a}});
  const uint64_t single = reg.Store(ObjectKind::kContentNode, Obj(), a);
  const uint64_t doc = reg.Store(ObjectKind::kDocument, Obj(), b);
  const uint64_t later = reg.Store(ObjectKind::kContentNode, Obj(), a);
  a.reset();
  b.reset();
  EXPECT_TRUE(reg.DeleteHandle(first));
  EXPECT_TRUE(reg.DeleteHandle(single));
  EXPECT_TRUE(reg.DeleteHandle(first + 2));
  EXPECT_FALSE(watch_a.expired());
  EXPECT_TRUE(reg.DeleteHandle(later));
  EXPECT_TRUE(watch_a.expired());
  EXPECT_TRUE(reg.DeleteHandle(first + 1));
  // The document entry is now the last holder of b.
  EXPECT_FALSE(watch_b.expired());
  {
    auto lease = reg.AcquireDocument(doc);
    ASSERT_TRUE(lease.has_value());
    EXPECT_TRUE(reg.MarkClosed(doc));
    // Closing under a lease leaves the entry in place, so b lives on until the block ends and the
    // lease is released.
    EXPECT_FALSE(watch_b.expired());
  }
  EXPECT_TRUE(watch_b.expired());
  // A kept object stored again after its record went gets a new one.
  std::shared_ptr<void> c = std::make_shared<int>(3);
  std::weak_ptr<void> watch_c = c;
  const uint64_t again = reg.Store(ObjectKind::kContentNode, Obj(), c);
  c.reset();
  EXPECT_FALSE(watch_c.expired());
  EXPECT_TRUE(reg.DeleteHandle(again));
  EXPECT_TRUE(watch_c.expired());
  EXPECT_EQ(reg.GetActiveHandleCount(), 0u);
}

TEST(HandleRegistryTest, LookupReturnsACopyThatOutlivesFree) {
  HandleRegistry reg;
  auto object = std::make_shared<int>(42);
  const uint64_t h = reg.Store(ObjectKind::kContentNode, object);
  auto found = reg.Get(h);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->kind, ObjectKind::kContentNode);
  object.reset();
  EXPECT_TRUE(reg.DeleteHandle(h));
  EXPECT_FALSE(reg.DeleteHandle(h));
  // The registry entry and the test's own pointer are both gone here, so the copy returned by the
  // lookup is what keeps the object alive.
  EXPECT_EQ(*std::static_pointer_cast<int>(found->object), 42);
}

TEST(HandleRegistryTest, AcquireRefusesWhatIsNoOpenDocument) {
  HandleRegistry reg;
  const uint64_t node = reg.Store(ObjectKind::kContentNode, Obj());
  const uint64_t taxonomy = reg.Store(ObjectKind::kTaxonomy, Obj());
  const uint64_t engine = reg.Store(ObjectKind::kExtractionEngine, Obj());
  const uint64_t doc = reg.Store(ObjectKind::kDocument, Obj());
  for (uint64_t h : {uint64_t{0}, uint64_t{999}, node, taxonomy, engine}) {
    EXPECT_FALSE(reg.AcquireDocument(h).has_value()) << h;
  }
  // A refused engine leaves its entry as it was: freeing it still works.
  EXPECT_TRUE(reg.DeleteHandle(engine));
  EXPECT_TRUE(reg.AcquireDocument(doc).has_value());
  EXPECT_TRUE(reg.MarkClosed(doc));
  EXPECT_FALSE(reg.AcquireDocument(doc).has_value());
  EXPECT_FALSE(reg.MarkClosed(doc));
  EXPECT_FALSE(reg.MarkClosed(node + 1000));
}

TEST(HandleRegistryTest, ClosedDocumentLeavesWithTheLastRelease) {
  HandleRegistry reg;
  const uint64_t doc = reg.Store(ObjectKind::kDocument, Obj());
  {
    auto running = reg.AcquireDocument(doc);  // another call still running
    ASSERT_TRUE(running.has_value());
    {
      auto closing = reg.AcquireDocument(doc);
      ASSERT_TRUE(closing.has_value());
      // The inner lease ends right after the close, but the outer one still counts, so the entry
      // has to stay.
      EXPECT_TRUE(reg.MarkClosed(doc));
    }
    EXPECT_EQ(reg.GetActiveHandleCount(), 1u);
    EXPECT_FALSE(reg.AcquireDocument(doc).has_value());
    // A closed document that is still in use can be looked up, although it can no longer be
    // leased.
    EXPECT_TRUE(reg.Get(doc).has_value());
  }
  EXPECT_EQ(reg.GetActiveHandleCount(), 0u);
}

TEST(HandleRegistryTest, MarkClosedWithoutCallsRemovesAtOnce) {
  HandleRegistry reg;
  const uint64_t doc = reg.Store(ObjectKind::kDocument, Obj());
  EXPECT_TRUE(reg.MarkClosed(doc));
  EXPECT_FALSE(reg.Get(doc).has_value());
}

TEST(HandleRegistryTest, FreeDuringACallRemovesAtOnceAndReleaseIsHarmless) {
  HandleRegistry reg;
  const uint64_t doc = reg.Store(ObjectKind::kDocument, Obj(7));
  const uint64_t other = reg.Store(ObjectKind::kDocument, Obj());
  {
    auto lease = reg.AcquireDocument(doc);
    ASSERT_TRUE(lease.has_value());
    // Unlike a close, this does not wait for the lease. The lease holds the object itself, so it
    // can still be read, and its later release finds no entry and must leave the other document
    // untouched.
    EXPECT_TRUE(reg.DeleteHandle(doc));
    EXPECT_EQ(*std::static_pointer_cast<int>(lease->object()), 7);
  }
  EXPECT_FALSE(reg.Get(doc).has_value());
  EXPECT_TRUE(reg.Get(other).has_value());
}

TEST(HandleRegistryTest, LeaseOutlivesTheTableGrowingAndShrinking) {
  HandleRegistry reg;
  auto document = std::make_shared<int>(5);
  std::weak_ptr<int> watch = document;
  const uint64_t doc = reg.Store(ObjectKind::kDocument, std::move(document));
  {
    auto lease = reg.AcquireDocument(doc);
    ASSERT_TRUE(lease.has_value());
    // Thousands of entries, added and then removed under one lease, make the table move its
    // contents, so the release must still find the document afterwards. The entries carry null
    // objects because only their numbers matter.
    std::vector<HandleRegistry::NewEntry> many(5000);
    const uint64_t first = reg.StoreAll(ObjectKind::kContentNode, many);
    EXPECT_EQ(first, doc + 1);
    EXPECT_TRUE(reg.MarkClosed(doc));
    for (uint64_t h = first; h < first + many.size(); ++h) {
      ASSERT_TRUE(reg.DeleteHandle(h)) << h;
    }
    // Just the closed document is left, held by the lease.
    EXPECT_EQ(reg.GetActiveHandleCount(), 1u);
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_EQ(reg.GetActiveHandleCount(), 0u);
  EXPECT_TRUE(watch.expired());
  // The batch used doc + 1 to doc + 5000, so numbering goes on at doc + 5001 even though the table
  // has been emptied.
  EXPECT_EQ(reg.Store(ObjectKind::kDocument, Obj()), doc + 5001);
}

TEST(HandleRegistryTest, ConcurrentCallsAndOneClose) {
  HandleRegistry reg;
  const uint64_t doc = reg.Store(ObjectKind::kDocument, Obj());
  std::atomic<bool> closed{false};
  std::atomic<int> acquired_after_close{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        // The flag has to be read before acquiring. If it was already true, the close had finished
        // and a lease must be refused; reading it afterwards would also count leases rightly taken
        // just before the close.
        const bool was_closed = closed.load();
        auto lease = reg.AcquireDocument(doc);
        if (lease.has_value() && was_closed) ++acquired_after_close;
      }
    });
  }
  threads.emplace_back([&] {
    auto lease = reg.AcquireDocument(doc);
    ASSERT_TRUE(lease.has_value());
    EXPECT_TRUE(reg.MarkClosed(doc));
    // Set only after the close has returned, since the workers take true to mean that no new lease
    // is possible.
    closed.store(true);
  });
  for (auto& t : threads) t.join();
  EXPECT_EQ(acquired_after_close.load(), 0);
  // With every thread joined no lease remains, so whichever release came last must have removed
  // the entry.
  EXPECT_EQ(reg.GetActiveHandleCount(), 0u);
}

}  // namespace
}  // namespace morvix::capi
