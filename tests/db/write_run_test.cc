// The marks of the library's own writes: nested on several connections,
// moved, ended in any order, each seen only on the thread that made it.
#include "db/write_run.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <utility>

namespace morvix::db {
namespace {

// Stand-ins for two connections: only their addresses are compared.
const char kConnections[2] = {};
const Connection* const kA =
    reinterpret_cast<const Connection*>(&kConnections[0]);
const Connection* const kB =
    reinterpret_cast<const Connection*>(&kConnections[1]);

TEST(WriteRunTest, MarksNestMoveAndEndInAnyOrderOnTheirThread) {
  if (!kCheckRules)
    GTEST_SKIP() << "marks are kept only where rules are checked";
  EXPECT_FALSE(WriteRun::On(kA));
  std::optional<WriteRun> a(std::in_place, kA);
  std::optional<WriteRun> b(std::in_place, kB);
  const WriteRun none(nullptr);
  EXPECT_TRUE(WriteRun::On(kA));
  EXPECT_TRUE(WriteRun::On(kB));
  std::thread([] {
    EXPECT_FALSE(WriteRun::On(kA));
    EXPECT_FALSE(WriteRun::On(kB));
  }).join();

  // The outer mark moves: the new object marks, the one it left does not.
  std::optional<WriteRun> moved(std::in_place, std::move(*a));
  a.reset();
  EXPECT_TRUE(WriteRun::On(kA));
  // It ends before the mark made after it, which stays.
  moved.reset();
  EXPECT_FALSE(WriteRun::On(kA));
  EXPECT_TRUE(WriteRun::On(kB));
  b.reset();
  EXPECT_FALSE(WriteRun::On(kB));
}

}  // namespace
}  // namespace morvix::db
