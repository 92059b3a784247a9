// What a document keeps for rollbacks of the host's transaction is bounded
// by what the host holds, never by the calls or transactions it makes: a
// long-running host cycling through writes, rollbacks and deletes leaves
// nothing behind once its handles are gone.
#include <gtest/gtest.h>

#include <vector>

#include "model/transaction_mark.h"
#include "model_fixture.h"

namespace morvix::model {
namespace {

using testkit::IsOk;

class RollbackBookkeepingTest : public ModelTest {};

TEST_F(RollbackBookkeepingTest, CyclesKeepNothing) {
  const size_t live = TransactionMark::Live();
  ContentNodePtr root = MakeRoot();
  // Nodes created in rolled-back and in committed transactions, their
  // handles kept for a few rounds and then let go.
  std::vector<ContentNodePtr> held;
  for (int round = 0; round < 3000; ++round) {
    // Written, rolled back, then deleted through another object.
    Result<ContentNodePtr> a = root->AddChildContent("line", "a", std::nullopt);
    ASSERT_THAT(a, IsOk());
    const uint64_t id = (*a)->GetID();
    ASSERT_THAT(doc_->BeginTransaction(), IsOk());
    ASSERT_THAT((*a)->SetContent(std::string(64, 'x')), IsOk());
    ASSERT_THAT((*a)->SetConfidence(0.5), IsOk());
    ASSERT_THAT(doc_->RollbackTransaction(), IsOk());
    Result<ContentNodePtr> other = doc_->GetNodeByID(id);
    ASSERT_THAT(other, IsOk());
    ASSERT_THAT((*other)->DeleteFromParent(), IsOk());
    // Deleted before the object read it again: gone.
    EXPECT_THAT((*a)->CheckPresent(), testkit::ErrorIs(ErrNodeGone));

    // Created in a transaction, rolled back or committed.
    ASSERT_THAT(doc_->BeginTransaction(), IsOk());
    Result<ContentNodePtr> made =
        root->AddChildContent("line", "m", std::nullopt);
    ASSERT_THAT(made, IsOk());
    if (round % 2 == 0) {
      ASSERT_THAT(doc_->RollbackTransaction(), IsOk());
    } else {
      ASSERT_THAT(doc_->CommitTransaction(), IsOk());
      ASSERT_THAT((*made)->CheckPresent(), IsOk());
      ASSERT_THAT((*made)->DeleteFromParent(), IsOk());
    }
    held.push_back(*made);
    if (held.size() > 4) held.erase(held.begin());
    // What is kept follows the handles held, not the rounds made.
    ASSERT_LE(TransactionMark::Live(), live + held.size());
  }
  held.clear();
  EXPECT_EQ(TransactionMark::Live(), live);
}

}  // namespace
}  // namespace morvix::model
