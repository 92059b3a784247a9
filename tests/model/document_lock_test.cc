// The document lock's account of the host's transactions, as node objects
// ask it: whether a rollback came since they read their rows, and which node
// ids a rolled-back transaction created.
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
  lock.ExpectTransaction();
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
  lock.ExpectTransaction();
  lock.TransactionBegun();
  const uint64_t committed = lock.Epoch();
  Create(lock, 2);
  lock.TransactionCommitted();
  EXPECT_FALSE(lock.RolledBackSince(0));

  lock.ExpectTransaction();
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

}  // namespace
}  // namespace morvix::model
