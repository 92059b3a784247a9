// The document lock's account of the host's transactions, as node objects
// ask it: whether a node object must read its row again after a rollback,
// and whether the open transaction created a row. It keeps nothing per row
// and nothing once a transaction is over but the marks that node objects
// still hold.
#include "model/document_lock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace morvix::model {
namespace {

void Create(DocumentLock& lock, int64_t id) {
  lock.ExpectNodeCreated();
  lock.NodeCreated(id);
}

TEST(DocumentLockTest, OnlyWhatWasReadOrChangedInARolledBackWriteIsStale) {
  DocumentLock lock;
  const uint64_t before = lock.Epoch();
  lock.TransactionBegun();
  const uint64_t during = lock.Epoch();
  EXPECT_FALSE(lock.RolledBackSince(during));
  lock.TransactionRolledBack(/*wrote=*/true);
  const uint64_t after = lock.Epoch();
  // Read before the transaction: nothing it held was undone.
  EXPECT_FALSE(lock.RolledBackSince(before));
  EXPECT_TRUE(lock.RolledBackSince(during));
  EXPECT_FALSE(lock.RolledBackSince(after));

  // A rollback that undid nothing leaves every object as it is.
  lock.TransactionBegun();
  const uint64_t empty = lock.Epoch();
  lock.TransactionRolledBack(/*wrote=*/false);
  EXPECT_FALSE(lock.RolledBackSince(empty));
  EXPECT_TRUE(lock.RolledBackSince(during));

  // A commit makes nothing stale; a later rollback makes every object that
  // read inside a transaction before it read again (which transaction was
  // rolled back is not kept).
  lock.TransactionBegun();
  const uint64_t committed = lock.Epoch();
  lock.TransactionCommitted();
  EXPECT_FALSE(lock.RolledBackSince(committed));
  lock.TransactionBegun();
  const uint64_t later = lock.Epoch();
  lock.TransactionRolledBack(/*wrote=*/true);
  EXPECT_TRUE(lock.RolledBackSince(committed));
  EXPECT_TRUE(lock.RolledBackSince(later));
  EXPECT_FALSE(lock.RolledBackSince(after));
  EXPECT_FALSE(lock.RolledBackSince(lock.Epoch()));
}

TEST(DocumentLockTest, MarksTheRowsTheOpenTransactionCreated) {
  const size_t live = TransactionMark::Live();
  DocumentLock lock;
  // No transaction: nothing is marked.
  Create(lock, 5);
  EXPECT_FALSE(lock.MarkOfCreated(5));
  EXPECT_EQ(TransactionMark::Live(), live);

  lock.TransactionBegun();
  EXPECT_FALSE(lock.MarkOfCreated(9));
  Create(lock, 9);
  Create(lock, 10);
  TransactionMarkRef nine = lock.MarkOfCreated(9);
  TransactionMarkRef ten = lock.MarkOfCreated(10);
  ASSERT_TRUE(nine);
  EXPECT_EQ(nine.get(), ten.get());
  EXPECT_EQ(nine->first_created(), 9);
  // A row of a smaller id was there before the transaction.
  EXPECT_FALSE(lock.MarkOfCreated(8));
  EXPECT_EQ(nine->state(), TransactionMark::State::kOpen);
  lock.TransactionRolledBack(/*wrote=*/true);
  EXPECT_EQ(nine->state(), TransactionMark::State::kRolledBack);
  // Over: the next transaction's rows are its own.
  EXPECT_FALSE(lock.MarkOfCreated(9));
  lock.TransactionBegun();
  Create(lock, 9);
  TransactionMarkRef again = lock.MarkOfCreated(9);
  ASSERT_TRUE(again);
  EXPECT_NE(again.get(), nine.get());
  lock.TransactionCommitted();
  EXPECT_EQ(again->state(), TransactionMark::State::kCommitted);

  // A mark goes with the last object that holds it.
  EXPECT_EQ(TransactionMark::Live(), live + 2);
  nine.Reset();
  ten.Reset();
  again.Reset();
  EXPECT_EQ(TransactionMark::Live(), live);
}

TEST(DocumentLockTest, KeepsNothingOfTransactionsOnceTheyAreOver) {
  const size_t live = TransactionMark::Live();
  DocumentLock lock;
  for (int round = 0; round < 10000; ++round) {
    lock.TransactionBegun();
    Create(lock, 100 + round % 7);
    if (round % 2 == 0) {
      lock.TransactionRolledBack(/*wrote=*/true);
    } else {
      lock.TransactionCommitted();
    }
  }
  EXPECT_EQ(TransactionMark::Live(), live);
}

}  // namespace
}  // namespace morvix::model
