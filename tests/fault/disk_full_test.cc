// Saving and handing out bytes when the disk is full: files may not grow
// past a size (RLIMIT_FSIZE, with SIGXFSZ ignored, so that a write past it
// fails with EFBIG), in a child process so that the limit stays there. The
// call fails with an error, the target stays as it was, and nothing is
// left beside it or in the temporary directory; once there is room again,
// the document saves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capi/host.h"
#include "fault/host_sweep.h"
#include "testing/temp_dir.h"

namespace fault {
namespace {

using morvix::testkit::ReadFileText;

class DiskFullTest : public HostSweepTest,
                     public ::testing::WithParamInterface<Working> {
 protected:
  // Runs `body` in a child process (which may limit the size of files);
  // the child's failures fail the test.
  template <typename Body>
  void InChild(Body body) {
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);
      body();
      fflush(nullptr);
      _exit(HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child failed (its messages are above)";
  }

  // Files may not grow past `limit` bytes: writes past it fail with EFBIG.
  static void LowerFileSizeLimit(rlim_t limit) {
    rlimit lowered{.rlim_cur = limit, .rlim_max = RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  static void LiftFileSizeLimit() {
    rlimit lifted{.rlim_cur = RLIM_INFINITY, .rlim_max = RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &lifted);
  }
};

TEST_P(DiskFullTest, SaveAndBytesFailCleanly) {
  const std::string path = HostPath("doc.mrvx");
  const std::string target = HostPath("target.mrvx");
  WriteDocument(path, 2000);
  WriteDocument(target, 1);
  const std::string old_target = ReadFileText(target);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  const int descriptors = OpenDescriptors();

  InChild([&] {
    const uint64_t doc = OpenDocument(path.c_str(), GetParam().detached,
                                      GetParam().in_memory, 0);
    ASSERT_NE(doc, 0u) << host::Last().message;
    const std::vector<std::string> temp_files = TempEntries();
    // The disk fills up at points of the copy from its first page to its
    // last.
    const rlim_t size = static_cast<rlim_t>(st.st_size);
    for (rlim_t limit : {rlim_t{512}, rlim_t{4096}, rlim_t{65536}, size / 4,
                         size / 2, size - 4096, size - 1}) {
      SCOPED_TRACE(limit);
      LowerFileSizeLimit(limit);
      EXPECT_EQ(SaveDocument(doc, target.c_str()), -1);
      ExpectErrorRecorded("SaveDocument");
      EXPECT_TRUE(ReadFileText(target) == old_target) << "the target changed";
      EXPECT_EQ(HostEntries(),
                (std::vector<std::string>{"doc.mrvx", "target.mrvx"}));
      EXPECT_EQ(TempEntries(), temp_files);

      int length = -1;
      EXPECT_EQ(GetDocumentBytes(doc, &length), nullptr);
      ExpectErrorRecorded("GetDocumentBytes");
      EXPECT_EQ(TempEntries(), temp_files);
      LiftFileSizeLimit();
      if (HasFailure()) break;
    }

    EXPECT_EQ(SaveDocument(doc, target.c_str()), 0) << host::Last().message;
    EXPECT_EQ(CloseDocument(doc), 0);
    EXPECT_EQ(TempEntries(), std::vector<std::string>{});
    EXPECT_EQ(OpenDescriptors(), descriptors);
  });
}

INSTANTIATE_TEST_SUITE_P(Documents, DiskFullTest,
                         ::testing::Values(Working{"InMemory", 0, 1},
                                           Working{"Copy", 1, 0},
                                           Working{"InPlace", 0, 0}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace fault
