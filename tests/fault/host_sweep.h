// Sweeps of exports under failed allocations, as a host sees them: each run
// fails one allocation of the export, and every run is held to the same
// checks afterwards: the export failed with a recorded error or succeeded,
// no file of the library's is left in the (private) temporary directory or
// beside the host's files, no file descriptor stays open once the documents
// are closed, and the documents involved still work.
#ifndef MORVIX_TESTS_FAULT_HOST_SWEEP_H_
#define MORVIX_TESTS_FAULT_HOST_SWEEP_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "capi/host.h"
#include "fault/alloc_fault.h"
#include "testing/temp_dir.h"

namespace fault {

// One run of a sweep: the allocation to fail, whether it was reached, and
// the run's number.
struct Attempt {
  int64_t n = 0;
  bool reached = false;
  int index = 0;
};

// Where a document works: in memory, on a private copy, or on the host's
// file itself (OpenDocument's flags). Printed by its name.
struct Working {
  const char* name;
  int detached;
  int in_memory;
};
inline void PrintTo(const Working& w, std::ostream* os) { *os << w.name; }

// Which allocations a sweep fails: each of the first `dense` ones (where
// files are made and opened), then every `stride`-th.
struct Plan {
  int64_t dense = 256;
  int64_t stride = 1;
};

// Runs `call` with the run's allocation failing and returns its result.
template <typename Call>
auto Armed(Attempt& run, Call call) {
  FailNthAllocation(run.n);
  auto result = call();
  run.reached = Disarm();
  return result;
}

// The number of file descriptors the process holds.
int OpenDescriptors();

// The failures the current test has met so far.
int TestFailures();

// Standard error goes to /dev/null while it lives (the library logs every
// open and save; a sweep makes thousands).
class QuietStderr {
 public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

class HostSweepTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A file path in the host's directory (not the temporary one).
  std::string HostPath(const std::string& name) const {
    return host_dir_ + "/" + name;
  }

  // Runs `body(run)` for the allocations of `plan` until a run does not
  // reach its failing allocation; stops at the first run that breaks a check
  // (naming its allocation). After each run it checks the temporary
  // directory and the file descriptors (as they were before the sweep) and
  // the host's directory (only `host_files` may be there); `body` must close
  // the documents it opens.
  // Returns the number of runs (0 when one broke a check).
  template <typename Body>
  int Sweep(Plan plan, const std::vector<std::string>& host_files, Body body);

  // The export's result was a failure: its error must be recorded.
  static void ExpectErrorRecorded(const char* call);

  // Writes and commits: the document works, no transaction was left open.
  // Every 16th run and the last one also save and reopen it: it keeps what
  // it is given.
  void ExpectUsable(uint64_t doc, const Attempt& run);

  // A saved document of a root and `children` "word" children, at `path`.
  static void WriteDocument(const std::string& path, int children);

  std::vector<std::string> TempEntries() const;
  std::vector<std::string> HostEntries() const;

  std::unique_ptr<morvix::testkit::TempDir> dir_;
  std::string tmp_dir_;
  std::string host_dir_;
  std::optional<morvix::testkit::ScopedTmpdir> tmpdir_;
};

template <typename Body>
int HostSweepTest::Sweep(Plan plan, const std::vector<std::string>& host_files,
                         Body body) {
  // A first run without a failure opens whatever the library keeps open
  // for good (and shows that the body works at all).
  const int failures = TestFailures();
  {
    Attempt warm{.n = -1};
    body(warm);
    if (TestFailures() > failures) {
      ADD_FAILURE() << "the run without a failure failed";
      return 0;
    }
  }
  const int descriptors = OpenDescriptors();
  // The temporary files of documents open throughout (a private copy).
  const std::vector<std::string> temp_files = TempEntries();
  int runs = 0;
  for (int64_t n = 1;; n += n < plan.dense ? 1 : plan.stride) {
    Attempt run{.n = n, .index = runs};
    ClearError();
    {
      QuietStderr quiet;
      body(run);
    }
    ++runs;
    EXPECT_EQ(TempEntries(), temp_files) << "temporary files left";
    EXPECT_EQ(HostEntries(), host_files) << "host directory";
    EXPECT_EQ(OpenDescriptors(), descriptors) << "file descriptors left open";
    if (TestFailures() > failures) {
      ADD_FAILURE() << "with allocation " << n << " failing";
      return 0;
    }
    if (!run.reached) break;
  }
  RecordProperty("runs", runs);
  return runs;
}

}  // namespace fault

#endif  // MORVIX_TESTS_FAULT_HOST_SWEEP_H_
