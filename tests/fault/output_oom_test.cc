// Saving a document, handing out its bytes or its JSON, and selecting in it,
// with one allocation failing: each export fails with an error (or
// succeeds), a failed save leaves the target as it was and nothing beside
// it, and the document goes on working.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capi/host.h"
#include "fault/host_sweep.h"
#include "testing/temp_dir.h"

namespace fault {
namespace {

using morvix::testkit::ReadFileText;

// Holds one document of twenty words open through all the runs of a test, so a run works on a
// document that earlier runs have already used and perhaps failed on.
class OutputOomTest : public HostSweepTest,
                      public ::testing::WithParamInterface<Working> {
 protected:
  void SetUp() override {
    HostSweepTest::SetUp();
    // A skip in the base's SetUp returns only from that function, so it is asked for again here;
    // doc_ then stays 0 and TearDown closes nothing.
    if (IsSkipped()) return;
    path_ = HostPath("doc.mrvx");
    WriteDocument(path_, 20);
    doc_ = OpenDocument(path_.c_str(), GetParam().detached,
                        GetParam().in_memory, 0);
    ASSERT_NE(doc_, 0u) << host::Last().message;
  }
  void TearDown() override {
    if (doc_ != 0) {
      EXPECT_EQ(CloseDocument(doc_), 0);
    }
    HostSweepTest::TearDown();
  }

  int Count(const char* selector) {
    int count = 0;
    host::FreeAll(host::TakeArray(
        DocumentSelect(doc_, selector, nullptr, 0, &count), count));
    return count;
  }

  std::string path_;
  uint64_t doc_ = 0;
};

TEST_P(OutputOomTest, SaveDocument) {
  const std::string target = HostPath("target.mrvx");
  // One word against the document's twenty, so a save that reports success without replacing this
  // file shows in the count.
  WriteDocument(target, 1);
  const int runs =
      Sweep({.stride = 97}, {"doc.mrvx", "target.mrvx"}, [&](Attempt& run) {
        // Read anew for each run, since an earlier one may have saved over the target.
        const std::string before = ReadFileText(target);
        const int saved =
            Armed(run, [&] { return SaveDocument(doc_, target.c_str()); });
        if (saved != 0) {
          ExpectErrorRecorded("SaveDocument");
          EXPECT_TRUE(ReadFileText(target) == before)
              << "a failed save changed it";
        } else {
          const uint64_t copy = OpenDocument(target.c_str(), 1, 0, 0);
          ASSERT_NE(copy, 0u) << host::Last().message;
          int count = 0;
          host::FreeAll(host::TakeArray(
              DocumentSelect(copy, "//word", nullptr, 0, &count), count));
          // Still twenty after many runs: what ExpectUsable writes to the document must add no
          // word node that stays.
          EXPECT_EQ(count, 20);
          EXPECT_EQ(CloseDocument(copy), 0);
        }
        ExpectUsable(doc_, run);
      });
  EXPECT_GT(runs, 1);
}

TEST_P(OutputOomTest, GetDocumentBytes) {
  const int runs = Sweep({.stride = 107}, {"doc.mrvx"}, [&](Attempt& run) {
    // Starts at a value that fails the length check below, should the export succeed without
    // setting it.
    int length = -1;
    void* bytes = Armed(run, [&] { return GetDocumentBytes(doc_, &length); });
    if (bytes == nullptr) {
      ExpectErrorRecorded("GetDocumentBytes");
    } else {
      EXPECT_GT(length, 100);
      // An SQLite 3 file opens with these 15 characters and a zero byte; the zero byte is left out
      // of the comparison.
      EXPECT_EQ(std::string(static_cast<const char*>(bytes), 15),
                "SQLite format 3");
    }
    // Reached on both paths, so it is also called with null.
    FreeBytes(bytes);
    ExpectUsable(doc_, run);
  });
  EXPECT_GT(runs, 1);
}

TEST_P(OutputOomTest, GetDocumentJson) {
  const int runs = Sweep({.stride = 13}, {"doc.mrvx"}, [&](Attempt& run) {
    // Each run's export is the first since the document changed (the run
    // before wrote to it).
    char* json = Armed(run, [&] { return GetDocumentJSON(doc_); });
    if (json == nullptr) {
      ExpectErrorRecorded("GetDocumentJSON");
    } else {
      // A second export, made outside Armed with no change in between, must give the same text; a
      // first one cut short by the failure would differ.
      EXPECT_EQ(json, host::Take(GetDocumentJSON(doc_)));
    }
    FreeString(json);
    ExpectUsable(doc_, run);
  });
  EXPECT_GT(runs, 1);
}

TEST_P(OutputOomTest, DocumentSelect) {
  const int runs = Sweep({.stride = 3}, {"doc.mrvx"}, [&](Attempt& run) {
    int count = -1;
    uint64_t* found = Armed(run, [&] {
      return DocumentSelect(doc_, "//word[contentRegex('1')]", nullptr, 0,
                            &count);
    });
    if (found == nullptr) {
      ExpectErrorRecorded("DocumentSelect");
    } else {
      EXPECT_EQ(count, 11);  // w1, w10 ... w19
    }
    host::FreeAll(host::TakeArray(found, count));
    // An ordinary selection straight after must find all twenty words, whether or not the armed
    // one failed.
    EXPECT_EQ(Count("//word"), 20);
    ExpectUsable(doc_, run);
  });
  EXPECT_GT(runs, 1);
}

INSTANTIATE_TEST_SUITE_P(Documents, OutputOomTest,
                         ::testing::Values(Working{"InMemory", 0, 1},
                                           Working{"Copy", 1, 0},
                                           Working{"InPlace", 0, 0}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace fault
