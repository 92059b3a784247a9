/*
 * Supplies what the fault sweeps stand on: private directories, measurements of the process, and
 * probes of a document after a failure. SetUp makes one directory with `tmp` and `host` below it
 * and points temporary files at the first, so listing either one shows what a run left behind. A
 * sweep takes descriptor, entry and failure counts around its runs, and test bodies call the
 * probes on documents they still hold open.
 */
#include "fault/host_sweep.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace fault {
namespace {

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  // readdir gives no particular order; sorting lets two listings be compared as vectors.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

int OpenDescriptors() {
  // The directory's own descriptor is not counted.
  return static_cast<int>(Entries("/proc/self/fd").size()) - 1;
}

int TestFailures() {
  const ::testing::TestResult* result =
      ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failures = 0;
  for (int i = 0; i < result->total_part_count(); ++i) {
    if (result->GetTestPartResult(i).failed()) ++failures;
  }
  return failures;
}

QuietStderr::QuietStderr() {
  saved_ = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDERR_FILENO);
    close(null);
  }
}

QuietStderr::~QuietStderr() {
  // When dup failed there is nothing to restore, and standard error stays redirected.
  if (saved_ >= 0) {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
}

void HostSweepTest::SetUp() {
  if (!AllocationFaultsAvailable()) {
    GTEST_SKIP() << "allocation failure injection is off under the sanitizers";
  }
  // In memory where the system has a place for it: the sweeps save and
  // commit thousands of times, and syncing a file there costs nothing.
  std::optional<morvix::testkit::ScopedTmpdir> in_memory;
  if (access("/dev/shm", W_OK | X_OK) == 0) in_memory.emplace("/dev/shm");
  dir_ = std::make_unique<morvix::testkit::TempDir>();
  // This override ends before `tmpdir_` sets its own, so the two never overlap.
  in_memory.reset();
  tmp_dir_ = dir_->Path("tmp");
  host_dir_ = dir_->Path("host");
  ASSERT_EQ(mkdir(tmp_dir_.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(host_dir_.c_str(), 0700), 0);
  tmpdir_.emplace(tmp_dir_);
  ClearError();
}

void HostSweepTest::TearDown() {
  // TearDown also runs after a skipped SetUp, which leaves `dir_` null.
  if (dir_ == nullptr) return;
  // The temporary directory setting is dropped before the directory it names.
  tmpdir_.reset();
  dir_.reset();
  ClearError();
}

void HostSweepTest::ExpectErrorRecorded(const char* call) {
  const host::LastError e = host::Last();
  EXPECT_NE(e.code, 0) << call << " failed without an error";
  EXPECT_NE(e.message, "") << call << " failed without a message";
}

void HostSweepTest::ExpectUsable(uint64_t doc, const Attempt& run) {
  ASSERT_EQ(BeginTransaction(doc), 1) << host::Last().message;
  const uint64_t root = GetDocumentContentNode(doc);
  ASSERT_NE(root, 0u) << host::Last().message;
  const uint64_t probe = AddChildContent(root, "probe", "kept", -1);
  EXPECT_NE(probe, 0u) << host::Last().message;
  FreeHandle(probe);
  FreeHandle(root);
  ASSERT_EQ(CommitTransaction(doc), 1) << host::Last().message;
  // Indexes 0, 16, 32 and so on continue to the save, as does a run whose failing allocation was
  // not reached, the warm-up run included.
  if (run.index % 16 != 0 && run.reached) return;

  // Placed beside `tmp` and `host`, not inside them, so it cannot show up in the listings a sweep
  // compares.
  const std::string saved = dir_->Path("usable.mrvx");
  ASSERT_EQ(SaveDocument(doc, saved.c_str()), 0) << host::Last().message;
  const uint64_t reopened = OpenDocument(saved.c_str(), 1, 0, 0);
  ASSERT_NE(reopened, 0u) << host::Last().message;
  int count = 0;
  host::FreeAll(host::TakeArray(
      DocumentSelect(reopened, "//probe", nullptr, 0, &count), count));
  // At least one, since a document used for several runs gathers a probe from each.
  EXPECT_GE(count, 1) << "a write after the failure was lost";
  EXPECT_EQ(CloseDocument(reopened), 0);
  unlink(saved.c_str());
}

void HostSweepTest::WriteDocument(const std::string& path, int children) {
  const uint64_t doc = CreateDocument(nullptr);
  ASSERT_NE(doc, 0u) << host::Last().message;
  const uint64_t root = GetDocumentContentNode(doc);
  for (int i = 0; i < children; ++i) {
    const std::string text = "w" + std::to_string(i);
    FreeHandle(AddChildContent(root, "word", text.c_str(), -1));
  }
  FreeHandle(root);
  ASSERT_EQ(SaveDocument(doc, path.c_str()), 0) << host::Last().message;
  ASSERT_EQ(CloseDocument(doc), 0);
}

std::vector<std::string> HostSweepTest::TempEntries() const {
  return Entries(tmp_dir_);
}

std::vector<std::string> HostSweepTest::HostEntries() const {
  return Entries(host_dir_);
}

}  // namespace fault
