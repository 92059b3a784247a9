// Calls that read what the file holds and write from it (a feature append,
// a feature replaced, a box from the children), made at the same time
// through two connections to one file: two documents opened in place in one
// process, or two processes. Each such call is one write transaction of the
// file, so no call loses the other's write or has its own lost. The
// ConcurrencyTest suite also runs under ThreadSanitizer (scripts/test).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "host.h"
#include "shared_file_fixture.h"

namespace {

using host::SharedFile;
using host::Take;

// The numbers of a JSON list of numbers ("[0,3,1]"), sorted; a text that is
// no such list gives the text's length as a lone negative number, so that
// it never equals a list expected.
std::vector<long> SortedNumbers(const std::string& list) {
  std::vector<long> out;
  if (list.size() < 2 || list.front() != '[' || list.back() != ']') {
    return {-static_cast<long>(list.size()) - 1};
  }
  const char* p = list.c_str() + 1;
  while (*p != ']') {
    char* end = nullptr;
    out.push_back(std::strtol(p, &end, 10));
    if (end == p) return {-1};
    p = *end == ',' ? end + 1 : end;
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The value the call `i` of writer `t` appends: 0 is the stored one.
long Appended(int t, int i) { return 1000L * (t + 1) + i; }

// 0 and every value the two writers append, `each` apiece, sorted.
std::vector<long> EveryAppend(int each) {
  std::vector<long> out{0};
  for (int t = 0; t < 2; ++t) {
    for (int i = 0; i < each; ++i) out.push_back(Appended(t, i));
  }
  return out;
}

// Appends `each` values to the feature "t":"k" of `node`; the number of
// calls that failed.
int AppendValues(uint64_t node, int t, int each) {
  int failed = 0;
  for (int i = 0; i < each; ++i) {
    const std::string value = std::to_string(Appended(t, i));
    char* json = AddNodeFeature(node, "t", "k", value.c_str(), 1, 0);
    if (json == nullptr) ++failed;
    FreeString(json);
  }
  return failed;
}

// A journal mode, and how many calls each writer makes in it: a file with a
// rollback journal syncs at every commit, so it gets fewer.
struct Mode {
  const char* journal;
  int appends;
  // Calls of SetNodeFeature, and keys of SetExternalData.
  int sets;
  // Steps of the box test.
  int boxes;
};

void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.journal; }

// Under the root, node "n" with the feature "t":"k" holding [0], and its
// child "c" with a box; handles of both through each document.
class SharedFileWriteConcurrencyTest
    : public SharedFile,
      public ::testing::WithParamInterface<Mode> {
 protected:
  void SetUp() override {
    OpenTwice(GetParam().journal);
    if (HasFatalFailure()) return;
    const uint64_t node = AddChildContent(roots_[0], "n", "", -1);
    ASSERT_NE(node, 0u) << host::Last().message;
    const uint64_t child = AddChildContent(node, "c", "", -1);
    ASSERT_NE(child, 0u) << host::Last().message;
    FreeString(AddNodeFeature(node, "t", "k", "0", 1, 0));
    ASSERT_EQ(SetNodeBBox(child, R"({"x":0,"y":0,"width":1,"height":1})"), 1)
        << host::Last().message;
    for (int i = 0; i < 2; ++i) {
      nodes_[i] = i == 0 ? node : GetNodeByNumericID(docs_[i], GetNodeID(node));
      children_[i] =
          i == 0 ? child : GetNodeByNumericID(docs_[i], GetNodeID(child));
      ASSERT_NE(nodes_[i], 0u) << host::Last().message;
      ASSERT_NE(children_[i], 0u) << host::Last().message;
    }
  }
  void TearDown() override {
    host::FreeAll({nodes_[0], nodes_[1], children_[0], children_[1]});
    SharedFile::TearDown();
  }

  // What `read` answers for node "n" as the file holds it, read through a
  // third document.
  template <typename Read>
  std::string Stored(Read read) {
    const uint64_t doc = OpenDocument(path_.c_str(), 1, 0, 0);
    EXPECT_NE(doc, 0u) << host::Last().message;
    const uint64_t node = GetNodeByNumericID(doc, GetNodeID(nodes_[0]));
    std::string out = read(node);
    FreeHandle(node);
    EXPECT_EQ(CloseDocument(doc), 0);
    return out;
  }
  std::string StoredValues() {
    return Stored(
        [](uint64_t n) { return Take(GetNodeFeatureValue(n, "t", "k")); });
  }

  // Both documents make `call` for the same new keys of external data at
  // once ("k0", "k1", ...): every call succeeds and each key is stored once.
  void EachKeyStoredOnce(
      const std::function<bool(int t, const char* key)>& call) {
    std::string expected = "[";
    for (int i = 0; i < GetParam().sets; ++i) {
      expected += (i > 0 ? ",\"k" : "\"k") + std::to_string(i) + "\"";
    }
    expected += "]";
    EXPECT_EQ(OnBothDocuments([&](int t, auto failed) {
                for (int i = 0; i < GetParam().sets; ++i) {
                  if (!call(t, ("k" + std::to_string(i)).c_str())) failed();
                }
              }),
              std::vector<std::string>());
    const uint64_t doc = OpenDocument(path_.c_str(), 1, 0, 0);
    ASSERT_NE(doc, 0u) << host::Last().message;
    EXPECT_EQ(Take(GetExternalDataKeys(doc)), expected);
    EXPECT_EQ(CloseDocument(doc), 0);
  }

  uint64_t nodes_[2] = {0, 0};
  uint64_t children_[2] = {0, 0};
};

// Each document appends to the one feature: every append that succeeded is
// in the file.
TEST_P(SharedFileWriteConcurrencyTest, FeatureAppendsFromTwoDocuments) {
  const int each = GetParam().appends;
  EXPECT_EQ(OnBothDocuments([&](int t, auto failed) {
              if (AppendValues(nodes_[t], t, each) != 0) failed();
            }),
            std::vector<std::string>());
  const std::vector<long> stored = SortedNumbers(StoredValues());
  EXPECT_EQ(stored, EveryAppend(each)) << stored.size() << " values stored";
}

// Each document replaces the feature "t":"s" by a value of its own, and
// reads it back: the node holds one such feature, of one value, whenever
// it is read.
TEST_P(SharedFileWriteConcurrencyTest, FeatureReplacedFromTwoDocuments) {
  std::vector<std::string> wrong[2];
  const std::vector<std::string> failures =
      OnBothDocuments([&](int t, auto failed) {
        for (int i = 0; i < GetParam().sets; ++i) {
          const std::string value = std::to_string(Appended(t, i));
          if (SetNodeFeature(nodes_[t], "t", "s", value.c_str()) != 1) {
            failed();
          }
          const std::string got = Take(GetNodeFeaturesOfType(nodes_[t], "t"));
          const size_t at = got.find(R"("name":"s","value":[)");
          if ((at == std::string::npos ||
               got.find(R"("name":"s")", at + 1) != std::string::npos ||
               got.find(',', at + 19) < got.find(']', at)) &&
              wrong[t].size() < 3) {
            wrong[t].push_back(got);
          }
        }
      });
  EXPECT_EQ(failures, std::vector<std::string>());
  EXPECT_EQ(wrong[0], std::vector<std::string>());
  EXPECT_EQ(wrong[1], std::vector<std::string>());
}

// The first document widens the child's box step by step, setting the
// node's box from its children after each step, while the second sets the
// node's box from the children again and again (a few times for each call
// of the first, so that it never keeps the file to itself): the node's box
// never goes back to a narrower one, so the first finds it at least as wide
// as the child's after each of its steps, and as wide as it at the end.
TEST_P(SharedFileWriteConcurrencyTest, BoxFromChildrenFromTwoDocuments) {
  const int steps = GetParam().boxes;
  std::atomic<bool> widening{true};
  // The first document's calls so far.
  std::atomic<int> calls{0};
  std::vector<std::string> narrower;
  const std::vector<std::string> failures =
      OnBothDocuments([&](int t, auto failed) {
        if (t == 1) {
          for (int seen = 0, made = 0; widening;) {
            if (calls.load() != seen) {
              seen = calls.load();
              made = 0;
            }
            if (made == 3) {
              std::this_thread::yield();
              continue;
            }
            ++made;
            if (SetBboxFromChildren(nodes_[1]) != 1) failed();
          }
          return;
        }
        for (int width = 2; width < steps + 2; ++width) {
          const std::string box = R"({"x":0,"y":0,"width":)" +
                                  std::to_string(width) + R"(,"height":1})";
          if (SetNodeBBox(children_[0], box.c_str()) != 1) failed();
          ++calls;
          if (SetBboxFromChildren(nodes_[0]) != 1) failed();
          ++calls;
          const std::string got = Take(GetNodeBBox(nodes_[0]));
          const size_t at = got.find(R"("width":)");
          if (at == std::string::npos ||
              std::strtol(got.c_str() + at + 8, nullptr, 10) < width) {
            if (narrower.size() < 5) narrower.push_back(got);
          }
        }
        widening = false;
      });
  EXPECT_EQ(failures, std::vector<std::string>());
  EXPECT_EQ(narrower, std::vector<std::string>());
  EXPECT_EQ(Stored([](uint64_t n) { return Take(GetNodeBBox(n)); }),
            R"({"height":1,"width":)" + std::to_string(steps + 1) +
                R"(,"x":0,"y":0})");
}

// The first document's labelling cache holds the file as it was when
// loaded; the second then appends to the feature, deletes the child's box
// and takes the node's tag off. The first document's writes that work from
// those rows read them from the file: its append keeps the second's, its
// box is a first box (stored as given, where replacing one would refuse
// x2 < x1), and its tag update finds no tag.
TEST_P(SharedFileWriteConcurrencyTest,
       WritesReadTheFileUnderTheLabellingCache) {
  ASSERT_EQ(TagNode(nodes_[0], "g", nullptr), 1) << host::Last().message;
  ASSERT_EQ(PreloadForLabelling(docs_[0]), 0) << host::Last().message;
  FreeString(AddNodeFeature(nodes_[1], "t", "k", "1", 1, 0));
  ASSERT_EQ(ClearNodeBBox(children_[1]), 1) << host::Last().message;
  ASSERT_EQ(RemoveNodeTag(nodes_[1], "g"), 1) << host::Last().message;

  char* appended = AddNodeFeature(nodes_[0], "t", "k", "2", 1, 0);
  EXPECT_NE(appended, nullptr) << host::Last().message;
  FreeString(appended);
  EXPECT_EQ(SetNodeBBox(children_[0], R"({"x":5,"y":5,"width":-1,"height":1})"),
            1)
      << host::Last().message;
  EXPECT_EQ(UpdateNodeTag(nodes_[0], "g", "{}"), 0);
  EXPECT_EQ(host::Last().message, "tag 'g' not found");
  ASSERT_EQ(ClearLabellingCache(docs_[0]), 0);

  EXPECT_EQ(StoredValues(), "[0,1,2]");
  const uint64_t doc = OpenDocument(path_.c_str(), 1, 0, 0);
  ASSERT_NE(doc, 0u) << host::Last().message;
  const uint64_t child = GetNodeByNumericID(doc, GetNodeID(children_[0]));
  EXPECT_EQ(Take(GetNodeBBox(child)), R"({"height":1,"width":-1,"x":5,"y":5})");
  FreeHandle(child);
  EXPECT_EQ(CloseDocument(doc), 0);
}

// The first document's labelling cache holds node "n" with its child "c";
// before each call, the second adds a child "dddd" with a box. Each call of
// the first that works from the children of "n" reads them from the file:
// it takes the new child into the box, tags it, or deletes it as a child
// not adopted or as one of every child.
TEST_P(SharedFileWriteConcurrencyTest,
       ChildListsReadTheFileUnderTheLabellingCache) {
  ASSERT_EQ(SetNodeContent(children_[0], "c"), 1) << host::Last().message;
  const uint64_t adopted[] = {children_[0]};
  // The children of "n" as the file holds them: "<content>:<tag names>".
  auto children = [](uint64_t n) {
    std::string out;
    int count = 0;
    for (uint64_t child : host::TakeArray(GetNodeChildren(n, &count), count)) {
      const std::string tags = Take(GetNodeTags(child));
      out += Take(GetNodeContent(child)) + ":" +
             (tags.find(R"("name":"t")") != std::string::npos ? "t" : "") + " ";
      FreeHandle(child);
    }
    return out;
  };
  struct Case {
    const char* name;
    std::function<int()> call;
    std::function<std::string(uint64_t n)> read;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"SetBboxFromChildren", [&] { return SetBboxFromChildren(nodes_[0]); },
       [](uint64_t n) { return Take(GetNodeBBox(n)); },
       R"({"height":9,"width":9,"x":0,"y":0})"},
      {"TagNode fixed_position",
       [&] { return TagNode(nodes_[0], "t", R"({"fixed_position":[0,100]})"); },
       children, "c:t dddd:t dddd:t "},
      {"AdoptNodeChildren replacing",
       [&] { return AdoptNodeChildren(nodes_[0], adopted, 1, 1); }, children,
       "c:t "},
      {"DeleteNodeChildren",
       [&] { return DeleteNodeChildren(nodes_[0], nullptr, 0, nullptr, 0); },
       children, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(PreloadForLabelling(docs_[0]), 0) << host::Last().message;
    const uint64_t added = AddChildContent(nodes_[1], "c", "dddd", -1);
    ASSERT_NE(added, 0u) << host::Last().message;
    EXPECT_EQ(SetNodeBBox(added, R"({"x":0,"y":0,"width":9,"height":9})"), 1)
        << host::Last().message;
    FreeHandle(added);
    EXPECT_EQ(c.call(), 1) << host::Last().message;
    ASSERT_EQ(ClearLabellingCache(docs_[0]), 0);
    EXPECT_EQ(Stored(c.read), c.want);
  }
}

// The first document's labelling cache holds node "n" with its children
// "c", "e" and "f", each with a box; the second then moves "c"'s box,
// clears "e"'s, deletes "f" and adds "g" with a box. The first's box from
// the children is the box around the children's boxes as the file holds
// them: "c"'s and "g"'s.
TEST_P(SharedFileWriteConcurrencyTest, BoxFromTheChildrenTheFileHolds) {
  for (const char* box : {R"({"x":-5,"y":-5,"width":1,"height":1})",
                          R"({"x":100,"y":100,"width":1,"height":1})"}) {
    const uint64_t child = AddChildContent(nodes_[0], "c", "", -1);
    ASSERT_NE(child, 0u) << host::Last().message;
    ASSERT_EQ(SetNodeBBox(child, box), 1) << host::Last().message;
    FreeHandle(child);
  }
  ASSERT_EQ(PreloadForLabelling(docs_[0]), 0) << host::Last().message;
  int count = 0;
  const std::vector<uint64_t> children =
      host::TakeArray(GetNodeChildren(nodes_[1], &count), count);
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(SetNodeBBox(children[0], R"({"x":2,"y":2,"width":3,"height":3})"),
            1);
  EXPECT_EQ(ClearNodeBBox(children[1]), 1);
  EXPECT_EQ(DeleteContentNode(children[2]), 1);
  host::FreeAll({children[0], children[1]});
  const uint64_t added = AddChildContent(nodes_[1], "g", "", -1);
  ASSERT_NE(added, 0u) << host::Last().message;
  EXPECT_EQ(SetNodeBBox(added, R"({"x":-1,"y":0,"width":1,"height":50})"), 1);
  FreeHandle(added);

  EXPECT_EQ(SetBboxFromChildren(nodes_[0]), 1) << host::Last().message;
  ASSERT_EQ(ClearLabellingCache(docs_[0]), 0);
  EXPECT_EQ(Stored([](uint64_t n) { return Take(GetNodeBBox(n)); }),
            R"({"height":50,"width":6,"x":-1,"y":0})");
}

// Both documents store the same new keys of external data.
TEST_P(SharedFileWriteConcurrencyTest, ExternalDataFromTwoDocuments) {
  EachKeyStoredOnce([&](int t, const char* key) {
    const std::string value = R"({"by":)" + std::to_string(t) + "}";
    return SetExternalData(docs_[t], key, value.c_str()) == 1;
  });
}

// Both documents read the same new keys of external data, which stores
// each; every read answers "{}".
TEST_P(SharedFileWriteConcurrencyTest, ExternalDataReadFromTwoDocuments) {
  EachKeyStoredOnce([&](int t, const char* key) {
    return Take(GetExternalData(docs_[t], key)) == "{}";
  });
}

const auto kModes =
    ::testing::Values(Mode{"wal", 300, 100, 100}, Mode{"delete", 100, 60, 60});
std::string ModeName(const ::testing::TestParamInfo<Mode>& info) {
  return info.param.journal;
}

INSTANTIATE_TEST_SUITE_P(JournalModes, SharedFileWriteConcurrencyTest, kModes,
                         ModeName);

// Not run under ThreadSanitizer, which stops a child process of a process
// with threads that starts threads of its own.
class SharedFileProcessTest : public ::testing::TestWithParam<Mode> {};

// Two processes append to one feature of a node in a file opened in place
// by each: every append that succeeded is in the file.
TEST_P(SharedFileProcessTest, FeatureAppendsFromTwoProcesses) {
  const int each = GetParam().appends;
  host::ScratchDir dir;
  const std::string path = dir.File("shared.mrvx");
  const uint64_t doc = CreateDocument(nullptr);
  ASSERT_NE(doc, 0u) << host::Last().message;
  const uint64_t root = GetDocumentContentNode(doc);
  const uint64_t node = AddChildContent(root, "n", "", -1);
  ASSERT_NE(node, 0u) << host::Last().message;
  FreeString(AddNodeFeature(node, "t", "k", "0", 1, 0));
  const uint64_t id = GetNodeID(node);
  host::FreeAll({root, node});
  ASSERT_EQ(SaveDocument(doc, path.c_str()), 0) << host::Last().message;
  ASSERT_EQ(CloseDocument(doc), 0);
  ASSERT_NO_FATAL_FAILURE(host::SetJournalMode(path, GetParam().journal));

  // The children start appending together, once both have opened the file.
  int ready[2];
  int go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t children[2];
  for (int t = 0; t < 2; ++t) {
    children[t] = fork();
    ASSERT_NE(children[t], -1);
    if (children[t] == 0) {
      // Only the library's exports, then _exit: nothing of the test's own
      // runs twice.
      const uint64_t mine = OpenDocument(path.c_str(), 0, 0, 0);
      const uint64_t n = mine != 0 ? GetNodeByNumericID(mine, id) : 0;
      char byte = n != 0 ? 1 : 0;
      if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) {
        _exit(2);
      }
      const int failed = n != 0 ? AppendValues(n, t, each) : 1;
      FreeHandle(n);
      _exit(failed == 0 && CloseDocument(mine) == 0 ? 0 : 1);
    }
  }
  for (int t = 0; t < 2; ++t) {
    char opened = 0;
    EXPECT_EQ(read(ready[0], &opened, 1), 1);
    EXPECT_EQ(opened, 1) << "a child failed to open the file";
  }
  EXPECT_EQ(write(go[1], "gg", 2), 2);
  for (int t = 0; t < 2; ++t) {
    int status = 0;
    ASSERT_EQ(waitpid(children[t], &status, 0), children[t]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "child " << t << " status " << status;
  }
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);

  const uint64_t reader = OpenDocument(path.c_str(), 1, 0, 0);
  ASSERT_NE(reader, 0u) << host::Last().message;
  const uint64_t stored = GetNodeByNumericID(reader, id);
  const std::vector<long> values =
      SortedNumbers(Take(GetNodeFeatureValue(stored, "t", "k")));
  EXPECT_EQ(values, EveryAppend(each)) << values.size() << " values stored";
  FreeHandle(stored);
  EXPECT_EQ(CloseDocument(reader), 0);
}

INSTANTIATE_TEST_SUITE_P(JournalModes, SharedFileProcessTest, kModes, ModeName);

}  // namespace
