// What a host meets with several documents and handles at once: nodes of one
// document handed to another, a freed document handle whose nodes live on,
// two handles of one node, index shifts at the end of the int range, texts
// from a crafted file, and the messages of refused paths and saves.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host.h"

namespace {

using host::ChildTexts;
using host::Take;
using Texts = std::vector<std::string>;

// Two documents built alike, so that their nodes have equal ids: a root
// with the children "<name>1" and "<name>2".
class TwoDocumentsTest : public ::testing::Test {
 protected:
  struct Doc {
    uint64_t doc = 0;
    uint64_t root = 0;
    uint64_t first = 0;
    uint64_t second = 0;
  };
  void SetUp() override {
    ClearError();
    a_ = Make("a");
    b_ = Make("b");
    ASSERT_EQ(GetNodeID(a_.first), GetNodeID(b_.first));
  }
  void TearDown() override {
    for (const Doc& d : {a_, b_}) {
      for (uint64_t h : {d.root, d.first, d.second}) FreeHandle(h);
      CloseDocument(d.doc);
    }
    ClearError();
  }
  static Doc Make(const std::string& name) {
    Doc d;
    d.doc = CreateDocument(nullptr);
    d.root = GetDocumentContentNode(d.doc);
    d.first = AddChildContent(d.root, "para", (name + "1").c_str(), -1);
    d.second = AddChildContent(d.root, "para", (name + "2").c_str(), -1);
    EXPECT_NE(d.second, 0u) << host::Last().message;
    return d;
  }

  Doc a_, b_;
};

// Every call that takes two nodes, or a document and a node, refuses a node
// of another document before it writes anything.
TEST_F(TwoDocumentsTest, NodesOfAnotherDocumentAreRefused) {
  struct Case {
    const char* name;
    std::function<bool()> refused;
  };
  const uint64_t foreign = b_.first;
  const Case cases[] = {
      {"AddNodeChild", [&] { return AddNodeChild(a_.root, foreign, 0) == 0; }},
      {"AddNodeChild append",
       [&] { return AddNodeChild(a_.first, foreign, -1) == 0; }},
      {"AdoptNodeChildren",
       [&] { return AdoptNodeChildren(a_.root, &foreign, 1, 1) == 0; }},
      {"RemoveNodeChild",
       [&] { return RemoveNodeChild(a_.root, foreign) == 0; }},
      {"DeleteNodeChildren delete list",
       [&] {
         return DeleteNodeChildren(a_.root, &foreign, 1, nullptr, 0) == 0;
       }},
      {"DeleteNodeChildren keep list",
       [&] {
         return DeleteNodeChildren(a_.root, nullptr, 0, &foreign, 1) == 0;
       }},
      {"ReparentNode",
       [&] { return ReparentNode(a_.second, b_.root, 0) == 0; }},
      {"SetDocumentContentNode",
       [&] { return SetDocumentContentNode(a_.doc, foreign) == 0; }},
      {"DocumentCreateNodeWithOptions",
       [&] {
         return DocumentCreateNodeWithOptions(a_.doc, "para", "x", 0, b_.root,
                                              0) == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.refused());
    EXPECT_LAST_ERROR(100, "node belongs to another document");
    EXPECT_EQ(ChildTexts(a_.root), (Texts{"a1:0", "a2:1"}));
    EXPECT_EQ(ChildTexts(b_.root), (Texts{"b1:0", "b2:1"}));
    EXPECT_EQ(GetNodeCountByTypeName(a_.doc, "para"), 2);
    EXPECT_EQ(GetNodeCountByTypeName(b_.doc, "para"), 2);
    const uint64_t root = GetDocumentContentNode(a_.doc);
    EXPECT_EQ(GetNodeChildCount(root), 2);
    FreeHandle(root);
  }
}

// Two handles of one node hold two objects; a setter writes its own field
// only, so neither undoes what the other wrote.
TEST_F(TwoDocumentsTest,
       SettersThroughTwoHandlesOfOneNodeKeepEachOthersWrites) {
  const uint64_t h1 = GetNodeChild(a_.root, 0);
  const uint64_t h2 = GetNodeChild(a_.root, 0);
  EXPECT_EQ(SetNodeContent(h1, "new"), 1);
  EXPECT_EQ(SetNodeConfidence(h2, 0.5), 1);
  EXPECT_EQ(SetNodeVirtual(h2, 1), 1);
  EXPECT_EQ(SetNodeConfidence(h1, 0.25), 1);
  EXPECT_EQ(SetNodeContent(h2, "newer"), 1);
  const uint64_t fresh = GetNodeChild(a_.root, 0);
  EXPECT_EQ(Take(GetNodeContent(fresh)), "newer");
  EXPECT_EQ(GetNodeConfidence(fresh), 0.25);
  EXPECT_EQ(IsNodeVirtual(fresh), 1);
  // Moving a node writes its place, not the stale text of its handle.
  EXPECT_EQ(AddNodeChild(a_.second, h1, 0), 1);
  EXPECT_EQ(ChildTexts(a_.second), (Texts{"newer:0"}));
  EXPECT_EQ(ReparentNode(h2, a_.root, 5), 1);
  EXPECT_EQ(ChildTexts(a_.root), (Texts{"a2:1", "newer:5"}));
  for (uint64_t h : {h1, h2, fresh}) FreeHandle(h);
  EXPECT_NO_LAST_ERROR();
}

// An insert whose shift would move a sibling past the int range is refused
// before anything moves; so is an append after the largest index.
TEST_F(TwoDocumentsTest, IndexShiftsStayInTheIntRange) {
  const uint64_t last = AddChildContent(a_.second, "para", "last", INT_MAX);
  ASSERT_NE(last, 0u) << host::Last().message;
  EXPECT_EQ(GetNodeIndex(last), INT_MAX);
  EXPECT_EQ(AddChildContent(a_.second, "para", "front", 0), 0u);
  EXPECT_LAST_ERROR(100,
                    "failed to add child content: child index out of range");
  EXPECT_EQ(AddChildContent(a_.second, "para", "after", -1), 0u);
  EXPECT_LAST_ERROR(100,
                    "failed to add child content: child index out of range");
  const uint64_t loose = CreateContentNode(a_.doc, "para", "loose", -1);
  EXPECT_EQ(AddNodeChild(a_.second, loose, 0), 0);
  EXPECT_LAST_ERROR(100, "child index out of range");
  EXPECT_EQ(ChildTexts(a_.second), (Texts{"last:" + std::to_string(INT_MAX)}));
  EXPECT_EQ(GetNodeCountByTypeName(a_.doc, "para"), 4);  // a1, a2, last, loose
  for (uint64_t h : {last, loose}) FreeHandle(h);
}

TEST_F(TwoDocumentsTest, RefusedPathsAndSavesSayWhatToDo) {
  EXPECT_EQ(OpenDocument("", 1, 0, 0), 0u);
  EXPECT_LAST_ERROR(
      100, "failed to open document: failed to open document: path is empty");
  EXPECT_EQ(SaveDocument(a_.doc, ""), -1);
  EXPECT_LAST_ERROR(100, "failed to save document: path is empty");
  ASSERT_EQ(BeginTransaction(a_.doc), 1);
  EXPECT_EQ(SaveDocument(a_.doc, "never.mrvx"), -1);
  EXPECT_LAST_ERROR(100,
                    "failed to save document: commit or roll back the "
                    "transaction before saving");
  int length = 0;
  EXPECT_EQ(GetDocumentBytes(a_.doc, &length), nullptr);
  EXPECT_LAST_ERROR(100,
                    "failed to get document bytes: failed to get document "
                    "bytes: commit or roll back the transaction before "
                    "saving");
  EXPECT_EQ(CommitTransaction(a_.doc), 1);
  struct stat st;
  EXPECT_NE(stat("never.mrvx", &st), 0);
}

class OwnDirectoryTest : public host::OwnTmpdirTest {
 protected:
  // A saved document whose root has one child of type `type` with text
  // `content`.
  std::string SavedFile(const char* type, const char* content) {
    const std::string path = dir_ + "/doc.mrvx";
    const uint64_t doc = CreateDocument(nullptr);
    const uint64_t root = GetDocumentContentNode(doc);
    FreeHandle(AddChildContent(root, type, content, -1));
    FreeHandle(root);
    EXPECT_EQ(SaveDocument(doc, path.c_str()), 0) << host::Last().message;
    EXPECT_EQ(CloseDocument(doc), 0);
    return path;
  }
};

// A freed document handle leaves the document open while handles of its
// nodes are held; the last of them closes it and removes its working copy.
TEST_F(OwnDirectoryTest, FreedDocumentLivesOnThroughItsNodes) {
  const std::string path = SavedFile("para", "saved");
  const uint64_t doc = OpenDocument(path.c_str(), 1, 0, 0);
  ASSERT_NE(doc, 0u) << host::Last().message;
  const uint64_t root = GetDocumentContentNode(doc);
  const uint64_t child = GetNodeChild(root, 0);
  ASSERT_EQ(TempFiles(), 1);
  FreeHandle(doc);

  EXPECT_EQ(Take(GetNodeContent(child)), "saved");
  EXPECT_EQ(SetNodeContent(child, "changed"), 1);
  EXPECT_EQ(SetNodeConfidence(child, 0.5), 1);
  const uint64_t added = AddChildContent(root, "para", "added", -1);
  EXPECT_NE(added, 0u);
  EXPECT_EQ(ChildTexts(root), (Texts{"changed:0", "added:1"}));
  EXPECT_NO_LAST_ERROR();
  FreeHandle(added);
  FreeHandle(child);
  EXPECT_EQ(TempFiles(), 1);
  FreeHandle(root);
  EXPECT_EQ(TempFiles(), 0);

  // Without node handles the document goes with its handle.
  const uint64_t alone = OpenDocument(path.c_str(), 1, 0, 0);
  ASSERT_NE(alone, 0u);
  EXPECT_EQ(TempFiles(), 1);
  FreeHandle(alone);
  EXPECT_EQ(TempFiles(), 0);
}

// Plain texts handed to the host are valid UTF-8 whatever the file holds:
// each invalid byte becomes U+FFFD, as in the JSON results.
TEST_F(OwnDirectoryTest, TextsFromACraftedFileAreValidUtf8) {
  const std::string path = SavedFile("typeZZZ", "textZZZ");
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    bytes = all.str();
  }
  for (size_t at = bytes.find("ZZZ"); at != std::string::npos;
       at = bytes.find("ZZZ", at)) {
    bytes.replace(at, 3, "\xff\xc3\x28");  // a stray byte, a cut sequence
  }
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  const uint64_t doc = OpenDocument(path.c_str(), 1, 0, 0);
  ASSERT_NE(doc, 0u) << host::Last().message;
  const uint64_t root = GetDocumentContentNode(doc);
  const uint64_t child = GetNodeChild(root, 0);
  ASSERT_NE(child, 0u) << host::Last().message;
  const std::string bad = "\xef\xbf\xbd\xef\xbf\xbd(";
  EXPECT_EQ(Take(GetNodeContent(child)), "text" + bad);
  EXPECT_EQ(Take(GetNodeType(child)), "type" + bad);
  EXPECT_EQ(Take(GetNodeAllContent(root, nullptr, 0)), "text" + bad);
  FreeHandle(child);
  FreeHandle(root);
  EXPECT_EQ(CloseDocument(doc), 0);
}

}  // namespace
