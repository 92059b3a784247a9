/*
 * Checks the injector itself: one chosen malloc fails while its neighbours succeed, operator new
 * turns the null into an exception, and a sweep ends by itself.
 */
#include "alloc_fault.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

namespace {

class AllocFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fault::AllocationFaultsAvailable()) {
      GTEST_SKIP() << "allocation failure injection is off under the sanitizers";
    }
  }
};

TEST_F(AllocFaultTest, FailsOnlyTheArmedAllocationOfTheArmingThread) {
  fault::FailNthAllocation(2);
  void* first = std::malloc(16);
  void* second = std::malloc(16);
  void* third = std::malloc(16);
  EXPECT_TRUE(fault::Disarm());
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  std::free(first);
  std::free(third);
}

TEST_F(AllocFaultTest, OperatorNewThrows) {
  fault::FailNthAllocation(1);
  // A thousand characters do not fit the string's inline buffer, so building it must allocate.
  EXPECT_THROW(std::string(1000, 'x'), std::bad_alloc);
  EXPECT_TRUE(fault::Disarm());
}

TEST_F(AllocFaultTest, SweepStopsAtTheFirstRunThatCompletes) {
  int runs = fault::Sweep(
      [](int64_t) {
        for (int i = 0; i < 3; ++i) {
          void* volatile p = std::malloc(8);  // not elided by the compiler
          std::free(p);
        }
      },
      [](int64_t n, bool failed) { EXPECT_EQ(failed, n <= 3) << n; });
  // Runs 1 to 3 each lose one malloc; run 4 waits for a fourth that never comes, and counts too.
  EXPECT_EQ(runs, 4);
}

}  // namespace
