// A transaction of the host that writes a node and creates one, rolled back
// with one allocation failing anywhere on the way: whatever failed, a
// handle taken before the transaction reads what is stored (a rollback that
// cannot remember the rows it undid counts every row as written, never
// none), and the created node's handle stays refused once a new node has
// taken its id.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "capi/host.h"
#include "fault/host_sweep.h"

namespace fault {
namespace {

class RollbackOomTest : public HostSweepTest {};

TEST_F(RollbackOomTest, WriteAndCreateRolledBack) {
  const int runs = Sweep({.dense = 512, .stride = 7}, {}, [&](Attempt& run) {
    const uint64_t doc = CreateDocument(nullptr);
    ASSERT_NE(doc, 0u) << host::Last().message;
    const uint64_t root = GetDocumentContentNode(doc);
    const uint64_t line = AddChildContent(root, "line", "stored", -1);
    ASSERT_NE(line, 0u) << host::Last().message;
    const uint64_t older = GetNodeByNumericID(doc, GetNodeID(line));
    ASSERT_NE(older, 0u) << host::Last().message;
    // A first rollback, so that the one under test has a history to fold
    // its rows into.
    ASSERT_EQ(BeginTransaction(doc), 1);
    ASSERT_EQ(SetNodeContent(line, "first"), 1);
    ASSERT_EQ(RollbackTransaction(doc), 1);

    uint64_t made = 0;
    const bool began = Armed(run, [&] {
      if (BeginTransaction(doc) != 1) return false;
      SetNodeContent(line, "rolled back");
      made = AddChildContent(root, "line", "made", -1);
      RollbackTransaction(doc);
      return true;
    });
    ClearError();
    // A rollback that failed leaves the transaction open: ended here.
    RollbackTransaction(doc);
    ClearError();

    EXPECT_EQ(host::Take(GetNodeContent(older)), "stored") << run.n;
    EXPECT_EQ(host::Take(GetNodeContent(line)), "stored") << run.n;
    if (began && made != 0) {
      const uint64_t next = AddChildContent(root, "line", "next", -1);
      ASSERT_NE(next, 0u) << host::Last().message;
      EXPECT_EQ(SetNodeContent(made, "through the gone node"), 0) << run.n;
      ClearError();
      EXPECT_EQ(host::Take(GetNodeContent(next)), "next") << run.n;
      FreeHandle(next);
    }
    host::FreeAll({root, line, older, made});
    ExpectUsable(doc, run);
    EXPECT_EQ(CloseDocument(doc), 0);
  });
  EXPECT_GT(runs, 1);
}

}  // namespace
}  // namespace fault
