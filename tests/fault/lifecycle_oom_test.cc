// Making, opening and closing documents with one allocation failing: each
// export fails with an error (or succeeds), leaves no file and no open
// descriptor behind, never touches the host's file when it fails, and what
// it made works.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capi/host.h"
#include "fault/host_sweep.h"
#include "testing/temp_dir.h"

namespace fault {
namespace {

using morvix::testkit::ReadFileText;

class LifecycleOomTest : public HostSweepTest {};

// A document's JSON without its node ids, which an import gives anew.
std::string WithoutIds(std::string json) {
  // Takes out the key and its digits but leaves the comma after them: {"id": 12, "a" becomes {,
  // "a". The result is no longer JSON and serves only for comparing two texts stripped alike. The
  // pattern needs exactly one space after the colon.
  RE2::GlobalReplace(&json, R"re("id": \d+)re", "");
  return json;
}

TEST_F(LifecycleOomTest, CreateDocument) {
  // Only the export under test runs inside Armed; the checks on what it made come after, outside
  // it.
  const int runs = Sweep({.stride = 149}, {}, [&](Attempt& run) {
    const uint64_t doc = Armed(run, [] {
      return CreateDocument(
          R"({"metadata":{"labels":["a"],"k":1},"source":{"connector":"c"}})");
    });
    if (doc == 0) return ExpectErrorRecorded("CreateDocument");
    ExpectUsable(doc, run);
    EXPECT_EQ(CloseDocument(doc), 0);
  });
  // A sweep of a single run would pass with next to nothing tried, so the number of runs is
  // checked too.
  EXPECT_GT(runs, 1);
}

TEST_F(LifecycleOomTest, CreateDocumentFromText) {
  const int runs = Sweep({.stride = 101}, {}, [&](Attempt& run) {
    const uint64_t doc = Armed(run, [] {
      return CreateDocumentFromText("one\ntwo\n\nthree", "\n", 0);
    });
    if (doc == 0) return ExpectErrorRecorded("CreateDocumentFromText");
    int count = 0;
    host::FreeAll(host::TakeArray(
        DocumentSelect(doc, "//text", nullptr, 0, &count), count));
    // The doubled newline leaves an empty piece between two and three: four pieces in all, of
    // which only the three with words are expected as text nodes.
    EXPECT_EQ(count, 3);
    ExpectUsable(doc, run);
    EXPECT_EQ(CloseDocument(doc), 0);
  });
  EXPECT_GT(runs, 1);
}

TEST_F(LifecycleOomTest, CreateDocumentFromJson) {
  // Built before the sweep, outside Armed, so that the runs below put only the import to the test.
  const uint64_t source = CreateDocument(R"({"metadata":{"k":"v"}})");
  ASSERT_NE(source, 0u);
  const uint64_t root = GetDocumentContentNode(source);
  for (int i = 0; i < 3; ++i) {
    const uint64_t child = AddChildContent(root, "word", "w", -1);
    // Take gives "<null>" for a null string, so comparing with that text is the check that the
    // feature was added.
    ASSERT_NE(
        host::Take(AddNodeFeature(child, "spatial", "bbox", "[1,2,3,4]", 1, 0)),
        "<null>")
        << host::Last().message;
    ASSERT_NE(
        host::Take(AddNodeFeature(child, "f", "n", R"({"a":[1.5,"x"]})", 0, 0)),
        "<null>")
        << host::Last().message;
    FreeHandle(child);
  }
  FreeHandle(root);
  // Taken before the source closes; every run then imports this same text.
  const std::string json = host::Take(GetDocumentJSON(source));
  ASSERT_EQ(CloseDocument(source), 0);

  const int runs = Sweep({.stride = 113}, {}, [&](Attempt& run) {
    const uint64_t doc =
        Armed(run, [&] { return CreateDocumentFromJSON(json.c_str(), 0); });
    if (doc == 0) return ExpectErrorRecorded("CreateDocumentFromJSON");
    // A child or feature lost to the failed allocation, but reported as success, would show here
    // as a difference from the source's JSON.
    EXPECT_EQ(WithoutIds(host::Take(GetDocumentJSON(doc))), WithoutIds(json));
    ExpectUsable(doc, run);
    EXPECT_EQ(CloseDocument(doc), 0);
  });
  EXPECT_GT(runs, 1);
}

// The two flags go to OpenDocument as they are; the name becomes the end of the test's name, so it
// must be unique and fit for one.
struct OpenMode {
  const char* name;
  int detached;
  int in_memory;
};

class OpenOomTest : public HostSweepTest,
                    public ::testing::WithParamInterface<OpenMode> {};

TEST_P(OpenOomTest, OpenDocument) {
  const OpenMode mode = GetParam();
  const std::string path = HostPath("doc.mrvx");
  WriteDocument(path, 5);
  const int runs = Sweep(
      {.stride = mode.in_memory ? 293 : 11}, {"doc.mrvx"}, [&](Attempt& run) {
        // Read anew for each run: where the file is opened in place, ExpectUsable in an earlier
        // run may have written to it.
        const std::string before = ReadFileText(path);
        const uint64_t doc = Armed(run, [&] {
          return OpenDocument(path.c_str(), mode.detached, mode.in_memory, 0);
        });
        if (doc == 0) {
          ExpectErrorRecorded("OpenDocument");
          EXPECT_TRUE(ReadFileText(path) == before)
              << "the host's file changed";
          return;
        }
        int count = 0;
        host::FreeAll(host::TakeArray(
            DocumentSelect(doc, "//word", nullptr, 0, &count), count));
        EXPECT_EQ(count, 5);
        ExpectUsable(doc, run);
        EXPECT_EQ(CloseDocument(doc), 0);
      });
  EXPECT_GT(runs, 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, OpenOomTest,
                         ::testing::Values(OpenMode{"Copy", 1, 0},
                                           OpenMode{"InPlace", 0, 0},
                                           OpenMode{"InMemory", 0, 1},
                                           OpenMode{"CopyInMemory", 1, 1}),
                         [](const auto& info) { return info.param.name; });

TEST_F(LifecycleOomTest, OpenDocumentFromBytes) {
  const std::string path = HostPath("doc.mrvx");
  WriteDocument(path, 5);
  const std::string bytes = ReadFileText(path);
  for (int in_memory : {0, 1}) {
    SCOPED_TRACE(in_memory);
    const int runs = Sweep(
        {.stride = in_memory ? 293 : 11}, {"doc.mrvx"}, [&](Attempt& run) {
          const uint64_t doc = Armed(run, [&] {
            return OpenDocumentFromBytes(
                bytes.data(), static_cast<int>(bytes.size()), in_memory);
          });
          if (doc == 0) return ExpectErrorRecorded("OpenDocumentFromBytes");
          ExpectUsable(doc, run);
          EXPECT_EQ(CloseDocument(doc), 0);
        });
    EXPECT_GT(runs, 1);
  }
}

// Closing needs no memory today; the sweep holds whatever it may need in
// future to the same checks. A document also ends when the last handle of it
// and of its nodes is freed.
TEST_F(LifecycleOomTest, CloseDocument) {
  const std::string path = HostPath("doc.mrvx");
  WriteDocument(path, 5);
  for (int detached : {1, 0}) {
    SCOPED_TRACE(detached);
    const int runs = Sweep({.stride = 1}, {"doc.mrvx"}, [&](Attempt& run) {
      const uint64_t doc = OpenDocument(path.c_str(), detached, 0, 0);
      ASSERT_NE(doc, 0u) << host::Last().message;
      // This handle is held while the document closes and freed only afterwards, so a node handle
      // that outlives its document is covered too.
      const uint64_t root = GetDocumentContentNode(doc);
      if (Armed(run, [&] { return CloseDocument(doc); }) != 0) {
        ExpectErrorRecorded("CloseDocument");
        // The host may close again; the document then ends.
        ClearError();
        // A second refusal is accepted only where the first close had ended the document despite
        // its error, which leaves the handle invalid.
        if (CloseDocument(doc) != 0) {
          EXPECT_EQ(host::Last().message, "invalid document handle");
        }
      }
      FreeHandle(root);
    });
    // One run is enough here: a close that allocates nothing gives the sweep nothing to fail.
    EXPECT_GT(runs, 0);
    const int more = Sweep({.stride = 1}, {"doc.mrvx"}, [&](Attempt& run) {
      const uint64_t doc = OpenDocument(path.c_str(), detached, 0, 0);
      ASSERT_NE(doc, 0u) << host::Last().message;
      const uint64_t root = GetDocumentContentNode(doc);
      // Freed outside Armed; the root's handle is then the last one, so freeing it inside Armed is
      // what ends the document.
      FreeHandle(doc);
      Armed(run, [&] {
        FreeHandle(root);
        return 0;
      });
    });
    EXPECT_GT(more, 0);
  }
}

}  // namespace
}  // namespace fault
