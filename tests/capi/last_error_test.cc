/*
 * Checks that the C API keeps its last error per thread, that a later success leaves it in place
 * until ClearError, and that a failed open reports its whole chain of messages.
 */
#include <latch>
#include <string>
#include <thread>

#include "host.h"

namespace {

using host::Last;
using host::Take;

TEST(LastErrorTest, FreshThreadHasNoError) {
  SaveDocument(0, "x");  // this thread fails...
  // Starts with values no check accepts, so the test passes only if the new thread really stored
  // its own.
  host::LastError seen{-1, "?"};
  std::thread([&] { seen = Last(); }).join();  // ...a new one sees nothing
  EXPECT_EQ(seen.code, 0);
  EXPECT_EQ(seen.message, "");
  ClearError();
}

TEST(LastErrorTest, EachThreadReadsItsOwn) {
  // Neither thread reads before both have failed; an error shared between them would give both the
  // same message.
  std::latch failed(2);
  host::LastError a, b;
  std::thread ta([&] {
    EXPECT_EQ(SaveDocument(0, "x"), -1);
    failed.arrive_and_wait();
    a = Last();
  });
  std::thread tb([&] {
    EXPECT_EQ(GetNodeType(0), nullptr);
    failed.arrive_and_wait();
    b = Last();
  });
  ta.join();
  tb.join();
  EXPECT_EQ(a.code, 100);
  EXPECT_EQ(a.message, "invalid document handle");
  EXPECT_EQ(b.code, 100);
  EXPECT_EQ(b.message, "invalid node handle");
  // This thread fails no call here, so it must enter the test with its error clear.
  EXPECT_EQ(MorvixGetLastError(), 0);
}

TEST(LastErrorTest, SuccessLeavesItAndClearErrorRemovesIt) {
  ClearError();
  ClearError();  // nothing to clear: no change
  EXPECT_NO_LAST_ERROR();
  EXPECT_EQ(CloseDocument(0), -1);
  const uint64_t doc = CreateDocument(nullptr);
  ASSERT_NE(doc, 0u);
  EXPECT_EQ(CloseDocument(doc), 0);
  const auto e = Last();
  EXPECT_EQ(e.code, 100);
  EXPECT_EQ(e.message, "invalid document handle");
  ClearError();
  EXPECT_EQ(MorvixGetLastError(), 0);
  EXPECT_EQ(Take(MorvixGetLastErrorMessage()), "");
}

TEST(LastErrorTest, WrappedErrorKeepsEveryPhrase) {
  EXPECT_EQ(OpenDocument("/nonexistent/dir/file.mrvx", 1, 0, 0), 0u);
  EXPECT_LAST_ERROR_PREFIX(
      100,
      "failed to open document: failed to open document: document not found");
}

}  // namespace
