// Allocation failure injection for tests: the test binary that links
// alloc_fault.cc replaces malloc and its relatives (as glibc allows), so that
// the calling thread's N-th allocation after arming fails, in the library, in
// SQLite, in GMP and in the C++ runtime alike (operator new allocates through
// malloc and throws std::bad_alloc when it fails).
//
// Under the address and thread sanitizers the replacement is left out (they
// own malloc); `AllocationFaultsAvailable()` says whether it is in.
#ifndef MORVIX_TESTS_FAULT_ALLOC_FAULT_H_
#define MORVIX_TESTS_FAULT_ALLOC_FAULT_H_

#include <cstdint>

namespace fault {

bool AllocationFaultsAvailable();

// Fails the calling thread's `n`-th allocation from now (1 is the next one),
// once; later allocations succeed. 0 disarms.
void FailNthAllocation(int64_t n);

// Disarms and reports whether the armed failure happened.
bool Disarm();

// Allocations the calling thread made since it was last armed.
int64_t AllocationsSinceArmed();

// Runs `op(n)` with the n-th allocation failing, for n = 1, 1 + stride, ...
// until a run completes without reaching its failing allocation, and calls
// `check(n, failed)` after each run (disarmed). Returns the number of runs;
// gives up (returns -1) after `max_runs`.
template <typename Op, typename Check>
int Sweep(Op op, Check check, int64_t stride = 1, int max_runs = 5000) {
  int runs = 0;
  for (int64_t n = 1; runs < max_runs; n += stride) {
    FailNthAllocation(n);
    op(n);
    bool failed = Disarm();
    ++runs;
    check(n, failed);
    if (!failed) return runs;
  }
  return -1;
}

}  // namespace fault

#endif  // MORVIX_TESTS_FAULT_ALLOC_FAULT_H_
