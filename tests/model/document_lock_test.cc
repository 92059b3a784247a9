// The document lock's account of the host's transactions, as node objects
// ask it: whether a rollback came since they read their rows, which node ids
// a rolled-back transaction created, and which rows one wrote.
#include "model/document_lock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace morvix::model {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

void Create(DocumentLock& lock, int64_t id) {
  lock.ExpectNodeCreated();
  lock.NodeCreated(id);
}

TEST(DocumentLockTest, RemembersTheIdsARolledBackTransactionCreated) {
  DocumentLock lock;
  const uint64_t before = lock.Epoch();
  lock.TransactionBegun();
  const uint64_t during = lock.Epoch();
  // Out of order, repeated, one after the other, and at the ends of the
  // id range.
  for (const int64_t id : {7, 8, 9, 3, 12, 10, 11, 8}) Create(lock, id);
  for (const int64_t id : {kMax, kMax, kMin, int64_t{-1}}) Create(lock, id);
  EXPECT_FALSE(lock.RolledBackSince(during));
  lock.TransactionRolledBack();
  const uint64_t after = lock.Epoch();
  EXPECT_TRUE(lock.RolledBackSince(before));
  EXPECT_TRUE(lock.RolledBackSince(during));
  EXPECT_FALSE(lock.RolledBackSince(after));

  const std::vector<std::pair<int64_t, bool>> ids = {
      {kMin, true},      {kMin + 1, false}, {-1, true}, {0, false},
      {2, false},        {3, true},         {4, false}, {6, false},
      {7, true},         {9, true},         {12, true}, {13, false},
      {kMax - 1, false}, {kMax, true}};
  for (const auto& [id, created] : ids) {
    SCOPED_TRACE(id);
    EXPECT_EQ(lock.CreatedAndRolledBack(during, id), created);
    // Read before the transaction or after its rollback: another row.
    EXPECT_FALSE(lock.CreatedAndRolledBack(before, id));
    EXPECT_FALSE(lock.CreatedAndRolledBack(after, id));
  }
}

TEST(DocumentLockTest, OnlyRolledBackTransactionsCount) {
  DocumentLock lock;
  Create(lock, 1);  // outside a transaction
  lock.TransactionBegun();
  const uint64_t committed = lock.Epoch();
  Create(lock, 2);
  lock.TransactionCommitted();
  EXPECT_FALSE(lock.RolledBackSince(0));

  lock.TransactionBegun();
  const uint64_t empty = lock.Epoch();
  lock.TransactionRolledBack();
  EXPECT_TRUE(lock.RolledBackSince(committed));
  for (const uint64_t epoch : {uint64_t{0}, committed, empty}) {
    EXPECT_FALSE(lock.CreatedAndRolledBack(epoch, 1));
    EXPECT_FALSE(lock.CreatedAndRolledBack(epoch, 2));
  }
  // Without a transaction a rollback changes nothing.
  const uint64_t now = lock.Epoch();
  lock.TransactionRolledBack();
  EXPECT_EQ(lock.Epoch(), now);
  EXPECT_FALSE(lock.RolledBackSince(now));
}

void Write(DocumentLock& lock, std::vector<int64_t> ids) {
  lock.NodesWritten(ids);
}

// Begins a transaction and gives its epoch.
uint64_t Begin(DocumentLock& lock) {
  lock.TransactionBegun();
  return lock.Epoch();
}

// Rollbacks that write and create the same rows again and again leave one
// entry per range of rows, and every handle keeps its answer: one from
// before them all, one from the first and one from the last round.
TEST(DocumentLockTest, TheHistoryIsBoundedByTheRows) {
  DocumentLock lock;
  const uint64_t before = lock.Epoch();
  constexpr int kRounds = 10'000;
  uint64_t first = 0;
  uint64_t last = 0;
  for (int i = 0; i < kRounds; ++i) {
    last = Begin(lock);
    if (i == 0) first = last;
    Write(lock, {3, 10 + i % 3});
    // A rolled-back insert leaves its ids to the next one.
    Create(lock, 100);
    Create(lock, 101);
    lock.TransactionRolledBack();
  }
  // Rows 3, 10, 11 and 12 (each its own latest epoch) and 100-101.
  EXPECT_LE(lock.RolledBackEntries(), 5u);

  const uint64_t after = lock.Epoch();
  for (const int64_t id : {3, 10, 11, 12}) {
    EXPECT_TRUE(lock.WrittenAndRolledBack(before, id)) << id;
    EXPECT_TRUE(lock.WrittenAndRolledBack(first, id)) << id;
    EXPECT_FALSE(lock.WrittenAndRolledBack(after, id)) << id;
  }
  EXPECT_TRUE(lock.WrittenAndRolledBack(last, 3));
  EXPECT_TRUE(lock.WrittenAndRolledBack(last, 10 + (kRounds - 1) % 3));
  EXPECT_FALSE(lock.WrittenAndRolledBack(last, 10 + (kRounds - 2) % 3));
  EXPECT_FALSE(lock.WrittenAndRolledBack(before, 4));
  for (const int64_t id : {100, 101}) {
    EXPECT_FALSE(lock.CreatedAndRolledBack(before, id)) << id;
    EXPECT_TRUE(lock.CreatedAndRolledBack(first, id)) << id;
    EXPECT_TRUE(lock.CreatedAndRolledBack(last, id)) << id;
    EXPECT_FALSE(lock.CreatedAndRolledBack(after, id)) << id;
  }
  EXPECT_FALSE(lock.CreatedAndRolledBack(last, 102));
}

// Handles of every epoch of a run of transactions, as their nodes would
// ask: written and rolled back since (by a later transaction too), created
// by their own rolled-back transaction (an id created, rolled back, created
// and committed, then given to a third node and rolled back again), or
// neither (committed, or after the rollback).
TEST(DocumentLockTest, OlderHandlesKeepTheirAnswers) {
  DocumentLock lock;
  const uint64_t e0 = lock.Epoch();
  const uint64_t e1 = Begin(lock);
  Write(lock, {5});
  Create(lock, 100);
  Create(lock, 101);
  lock.TransactionRolledBack();
  const uint64_t e2 = Begin(lock);
  Write(lock, {6});
  Create(lock, 100);
  lock.TransactionCommitted();
  const uint64_t e3 = Begin(lock);
  Write(lock, {5, 100});
  Create(lock, 101);
  lock.TransactionRolledBack();
  const uint64_t e4 = Begin(lock);
  lock.TransactionRolledBack();
  const uint64_t e5 = Begin(lock);
  Write(lock, {7});
  lock.TransactionCommitted();
  const uint64_t now = lock.Epoch();

  struct Case {
    uint64_t epoch;
    int64_t id;
    bool created;
    bool written;
  };
  // A handle of a node that never held its id at that epoch asks nothing
  // (101 at e2: no node had it then), so no such case is here.
  const Case cases[] = {
      {e0, 5, false, true},     {e0, 6, false, false},
      {e0, 7, false, false},    {e1, 5, false, true},
      {e1, 100, true, true},    {e1, 101, true, false},
      {e1, 102, false, false},  {e2, 100, false, true},
      {e2, 6, false, false},    {e3, 100, false, true},
      {e3, 101, true, false},   {e3, 5, false, true},
      {e4, 5, false, false},    {e4, 101, false, false},
      {e5, 7, false, false},    {now, 100, false, false},
      {now, 101, false, false}, {now, 5, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.epoch << " " << c.id);
    EXPECT_EQ(lock.CreatedAndRolledBack(c.epoch, c.id), c.created);
    EXPECT_EQ(lock.WrittenAndRolledBack(c.epoch, c.id), c.written);
  }
}

// A table that gives an id again (no AUTOINCREMENT): a transaction deletes
// the node of an id and gives the id to a new node. The rollback brings
// the deleted node back, so only handles of the rolled-back transaction
// count as gone, not those of the node it brought back, which were read
// between the rolled-back creations of its id.
TEST(DocumentLockTest, AnIdGivenAgainAfterItsDeleteCountsForItsEpochOnly) {
  DocumentLock lock;
  const uint64_t e1 = Begin(lock);
  Create(lock, 50);
  lock.TransactionRolledBack();
  // Stored outside a transaction: the node that keeps id 50.
  const uint64_t kept = lock.Epoch();
  const uint64_t e2 = Begin(lock);
  Write(lock, {50});  // deleted
  Create(lock, 50);
  lock.TransactionRolledBack();
  const uint64_t between = lock.Epoch();
  const uint64_t e3 = Begin(lock);
  Write(lock, {49, 50});
  Create(lock, 49);
  Create(lock, 50);
  lock.TransactionRolledBack();
  const uint64_t e4 = Begin(lock);
  Write(lock, {50});
  Create(lock, 50);
  lock.TransactionCommitted();

  for (const uint64_t epoch : {e1, e2, e3}) {
    EXPECT_TRUE(lock.CreatedAndRolledBack(epoch, 50)) << epoch;
  }
  EXPECT_TRUE(lock.CreatedAndRolledBack(e3, 49));
  for (const uint64_t epoch : {kept, between, e4}) {
    EXPECT_FALSE(lock.CreatedAndRolledBack(epoch, 50)) << epoch;
    EXPECT_FALSE(lock.CreatedAndRolledBack(epoch, 49)) << epoch;
  }
  EXPECT_FALSE(lock.CreatedAndRolledBack(e2, 49));
  EXPECT_FALSE(lock.CreatedAndRolledBack(e3, 51));
}

}  // namespace
}  // namespace morvix::model
