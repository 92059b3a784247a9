// An extraction run reads one state of the file: another connection that
// commits whenever the run lets go of a read never gets into one run's
// results twice. The other connection commits from inside the file system
// calls of SQLite itself (a delegating VFS), each time the extracting
// connection ends a read, so the test does not depend on timing.
#include <re2/re2.h>
#include <sqlite3.h>

#include <string>
#include <thread>

#include "host.h"
#include "read_end_hook.h"
#include "shared_file_fixture.h"

namespace {

using host::Committer;
using host::ReadEndHook;
using host::Take;

constexpr char kTaxonomies[] =
    R"([{"Ref": "t", "Name": "T", "Taxons": [
          {"Name": "t", "Group": true, "Enabled": true, "Children": [
            {"Name": "a", "Enabled": true},
            {"Name": "b", "Enabled": true, "ValuePath": "ALL_CONTENT"},
            {"Name": "c", "Enabled": true},
            {"Name": "d", "Enabled": true}]}]}])";

// In the builds the tests run, a read of the file that a run's caches leave
// it to make in its middle, after its one read, stops the process: each run
// below shows that it made none.
class ExtractionOneReadTest
    : public host::SharedFile,
      public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(ReadEndHook::Install()); }
  void TearDown() override {
    ReadEndHook::Uninstall();
    SharedFile::TearDown();
  }

  // Runs `engine` with `committer` committing whenever the run ends a read;
  // the run's answer.
  static int RunBetweenCommits(uint64_t engine, Committer& committer) {
    ReadEndHook::armed = std::this_thread::get_id();
    ReadEndHook::hook = [&] { committer.Next(); };
    const int roots = ProcessAndSaveExtraction(engine);
    ReadEndHook::hook = nullptr;
    return roots;
  }

  // The attributes of the first data object stored in the first document.
  std::string FirstObjectAttributes() {
    const std::string objects = Take(DocumentGetDataObjects(docs_[0]));
    uint32_t id = 0;
    EXPECT_TRUE(RE2::PartialMatch(objects, R"re("id":(\d+))re", &id))
        << objects;
    return Take(DocumentGetDataAttributes(docs_[0], id));
  }
};

// Node A carries the tag of "t/a" whose data holds the generation g, node B
// the text "g<g>" that "t/b" takes, and node C no text of its own, so that
// "t/c" takes the text "g<g>" of its child; the second document moves them
// all to the next generation in one transaction whenever the first ends a
// read while it extracts. The values stored by a run come from one
// generation.
TEST_P(ExtractionOneReadTest, ARunStoresValuesOfOneStateOfTheFile) {
  ASSERT_NO_FATAL_FAILURE(OpenTwice(GetParam()));
  const uint64_t a = AddChildContent(roots_[1], "word", "a", -1);
  const uint64_t b = AddChildContent(roots_[1], "word", "g0", -1);
  const uint64_t c = AddChildContent(roots_[1], "line", "", -1);
  const uint64_t in_c = AddChildContent(c, "word", "g0", -1);
  ASSERT_EQ(TagNode(a, "t/a", R"({"group_uuid": "G", "data": {"g": 0}})"), 1)
      << host::Last().message;
  ASSERT_EQ(TagNode(b, "t/b", R"({"group_uuid": "G"})"), 1)
      << host::Last().message;
  ASSERT_EQ(TagNode(c, "t/c", R"({"group_uuid": "G"})"), 1)
      << host::Last().message;

  Committer committer([&](int g) {
    ASSERT_EQ(BeginTransaction(docs_[1]), 1) << host::Last().message;
    const std::string data = R"({"g": )" + std::to_string(g) + "}";
    EXPECT_EQ(UpdateNodeTag(a, "t/a", data.c_str()), 1) << host::Last().message;
    const std::string text = "g" + std::to_string(g);
    EXPECT_EQ(SetNodeContent(b, text.c_str()), 1) << host::Last().message;
    EXPECT_EQ(SetNodeContent(in_c, text.c_str()), 1) << host::Last().message;
    ASSERT_EQ(CommitTransaction(docs_[1]), 1) << host::Last().message;
  });
  const uint64_t engine = CreateExtractionEngine(docs_[0], kTaxonomies);
  ASSERT_NE(engine, 0u) << host::Last().message;
  EXPECT_EQ(RunBetweenCommits(engine, committer), 1) << host::Last().message;
  // The run ended reads between its steps, so the file moved on meanwhile.
  EXPECT_GE(committer.done(), 2);

  const std::string attributes = FirstObjectAttributes();
  std::string from_tag;
  EXPECT_TRUE(RE2::PartialMatch(attributes, R"re("g":(\d+))re", &from_tag))
      << attributes;
  re2::StringPiece rest(attributes);
  std::string from_text;
  int texts = 0;
  while (RE2::FindAndConsume(&rest, R"re("value":"g(\d+)")re", &from_text)) {
    EXPECT_EQ(from_tag, from_text) << attributes;
    ++texts;
  }
  EXPECT_EQ(texts, 2) << attributes;

  FreeExtractionEngine(engine);
  host::FreeAll({a, b, c, in_c});
}

// A line without text of its own, its words below it, tagged without a
// value: the value is the words' text, read in the run's one read even
// where no taxon asks for subtree texts (the common document). The second
// document changes the words' text whenever the first ends a read.
TEST_P(ExtractionOneReadTest,
       AValuelessTagOfATextlessLineTakesItsWordsInOneRead) {
  ASSERT_NO_FATAL_FAILURE(OpenTwice(GetParam()));
  const uint64_t line = AddChildContent(roots_[1], "line", "", -1);
  const uint64_t word = AddChildContent(line, "word", "g0", -1);
  ASSERT_EQ(TagNode(line, "l/v", "{}"), 1) << host::Last().message;
  Committer committer([&](int g) {
    const std::string text = "g" + std::to_string(g);
    EXPECT_EQ(SetNodeContent(word, text.c_str()), 1) << host::Last().message;
  });
  const uint64_t engine =
      CreateExtractionEngine(docs_[0], R"([{"Ref": "l", "Name": "L", "Taxons": [
          {"Name": "l", "Group": true, "Enabled": true, "Children": [
            {"Name": "v", "Enabled": true}]}]}])");
  ASSERT_NE(engine, 0u) << host::Last().message;
  EXPECT_EQ(RunBetweenCommits(engine, committer), 1) << host::Last().message;
  EXPECT_TRUE(
      RE2::PartialMatch(FirstObjectAttributes(), R"re("value":"g\d+")re"));
  FreeExtractionEngine(engine);
  host::FreeAll({line, word});
}

// A run of a document whose labelling cache is loaded reads the file, not
// the snapshot that another connection's commit has left behind: the text
// of node B ("t/d") and the tag data of node A ("t/a") come from one commit.
TEST_P(ExtractionOneReadTest, ARunReadsTheFileUnderTheLabellingSnapshot) {
  ASSERT_NO_FATAL_FAILURE(OpenTwice(GetParam()));
  const uint64_t a = AddChildContent(roots_[1], "word", "a", -1);
  const uint64_t b = AddChildContent(roots_[1], "word", "g0", -1);
  ASSERT_EQ(TagNode(a, "t/a", R"({"group_uuid": "G", "data": {"g": 0}})"), 1)
      << host::Last().message;
  ASSERT_EQ(TagNode(b, "t/d", R"({"group_uuid": "G"})"), 1)
      << host::Last().message;
  ASSERT_EQ(PreloadForLabelling(docs_[0]), 0) << host::Last().message;
  ASSERT_EQ(BeginTransaction(docs_[1]), 1) << host::Last().message;
  ASSERT_EQ(UpdateNodeTag(a, "t/a", R"({"g": 1})"), 1) << host::Last().message;
  ASSERT_EQ(SetNodeContent(b, "g1"), 1) << host::Last().message;
  ASSERT_EQ(CommitTransaction(docs_[1]), 1) << host::Last().message;

  const uint64_t engine = CreateExtractionEngine(docs_[0], kTaxonomies);
  EXPECT_EQ(ProcessAndSaveExtraction(engine), 1) << host::Last().message;
  const std::string attributes = FirstObjectAttributes();
  EXPECT_TRUE(RE2::PartialMatch(attributes, R"re("dataFeatures":\{"g":1\})re"))
      << attributes;
  EXPECT_TRUE(
      RE2::PartialMatch(attributes, R"re("path":"t/d"[^{}]*"value":"g1")re"))
      << attributes;
  FreeExtractionEngine(engine);
  host::FreeAll({a, b});
}

INSTANTIATE_TEST_SUITE_P(JournalModes, ExtractionOneReadTest,
                         ::testing::Values("wal", "delete"));

// A run inside the host's open transaction is refused before anything is
// stored: its results are saved in a transaction of their own.
TEST(ExtractionRunTransactionTest, ARunInsideTheHostsTransactionIsRefused) {
  const uint64_t doc = CreateDocument(nullptr);
  const uint64_t root = GetDocumentContentNode(doc);
  const uint64_t word = AddChildContent(root, "word", "x", -1);
  ASSERT_EQ(TagNode(word, "t/a", R"({"group_uuid": "G"})"), 1);
  const uint64_t engine = CreateExtractionEngine(doc, kTaxonomies);
  ASSERT_EQ(BeginTransaction(doc), 1) << host::Last().message;
  EXPECT_EQ(ProcessAndSaveExtraction(engine), -1);
  EXPECT_EQ(host::Last().message,
            "extraction and save failed: commit or roll back the transaction "
            "before running an extraction");
  ASSERT_EQ(RollbackTransaction(doc), 1) << host::Last().message;
  EXPECT_EQ(ProcessAndSaveExtraction(engine), 1) << host::Last().message;
  FreeExtractionEngine(engine);
  host::FreeAll({word, root});
  EXPECT_EQ(CloseDocument(doc), 0);
}

}  // namespace
