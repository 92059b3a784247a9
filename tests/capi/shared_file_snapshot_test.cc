// Writes of a document whose labelling cache holds the file as it was when
// loaded, after a second document opened in place on the same file has
// changed it: what such a write reads, the node's children and features
// included, comes from the file, and what it answers is what it stored.
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "host.h"
#include "shared_file_fixture.h"

namespace {

using host::SharedFile;
using host::Take;

// Under the root, node "p" with the children "one", "two" and "three" (boxes
// at x 0-5, 10-15 and 100-105), and node "q" with two tags "tg" (values "1"
// and "2"). The first document loads its labelling cache; handles of the
// nodes through each document.
class SharedFileSnapshotTest
    : public SharedFile,
      public ::testing::WithParamInterface<const char*> {
 protected:
  static constexpr const char* kNames[] = {"p", "q", "one", "two", "three"};
  enum Node { kP, kQ, kOne, kTwo, kThree, kNodes };

  void SetUp() override { Open(); }
  void TearDown() override {
    Close();
    SharedFile::TearDown();
  }

  // A new file with the nodes, opened twice.
  void Open() {
    OpenTwice(GetParam());
    if (HasFatalFailure()) return;
    const uint64_t p = AddChildContent(roots_[0], "block", "p", -1);
    const uint64_t q = AddChildContent(roots_[0], "block", "q", -1);
    ASSERT_NE(p, 0u) << host::Last().message;
    ASSERT_NE(q, 0u) << host::Last().message;
    nodes_[0][kP] = p;
    nodes_[0][kQ] = q;
    const int x[] = {0, 10, 100};
    for (int i = 0; i < 3; ++i) {
      const uint64_t child = AddChildContent(p, "line", kNames[kOne + i], -1);
      ASSERT_NE(child, 0u) << host::Last().message;
      const std::string box =
          R"({"x":)" + std::to_string(x[i]) + R"(,"y":0,"width":5,"height":1})";
      ASSERT_EQ(SetNodeBBox(child, box.c_str()), 1) << host::Last().message;
      nodes_[0][kOne + i] = child;
    }
    ASSERT_EQ(TagNode(p, "g", nullptr), 1) << host::Last().message;
    FreeString(AddNodeFeature(p, "t", "k", "0", 1, 0));
    for (const char* value : {R"({"value":"1"})", R"({"value":"2"})"}) {
      ASSERT_EQ(TagNode(q, "tg", value), 1) << host::Last().message;
    }
    for (int n = 0; n < kNodes; ++n) {
      ids_[n] = GetNodeID(nodes_[0][n]);
      nodes_[1][n] = GetNodeByNumericID(docs_[1], ids_[n]);
      ASSERT_NE(nodes_[1][n], 0u) << host::Last().message;
    }
    ASSERT_EQ(PreloadForLabelling(docs_[0]), 0) << host::Last().message;
  }
  void Close() {
    for (auto& handles : nodes_) {
      for (uint64_t& h : handles) FreeHandle(std::exchange(h, 0));
    }
    for (int i = 0; i < 2; ++i) {
      FreeHandle(std::exchange(roots_[i], 0));
      if (docs_[i] != 0) {
        EXPECT_EQ(CloseDocument(std::exchange(docs_[i], 0)), 0);
      }
    }
  }

  // The nodes as the file holds them, read through a third document: each
  // node by name with its parent's name ("three<q"), tag names in brackets
  // ("[x]"), and the box of "p".
  std::string Stored() {
    const uint64_t doc = OpenDocument(path_.c_str(), 1, 0, 0);
    EXPECT_NE(doc, 0u) << host::Last().message;
    std::string out;
    for (int n = 0; n < kNodes; ++n) {
      const uint64_t node = GetNodeByNumericID(doc, ids_[n]);
      if (node == 0) continue;
      const uint64_t parent = GetNodeParent(node);
      out += kNames[n];
      if (n >= kOne) out += "<" + Take(GetNodeContent(parent));
      for (const char* tag : {"g", "x"}) {
        if (HasNodeTag(node, tag) == 1) out += std::string("[") + tag + "]";
      }
      out += " ";
      host::FreeAll({node, parent});
    }
    const uint64_t p = GetNodeByNumericID(doc, ids_[kP]);
    out += Take(GetNodeBBox(p));
    FreeHandle(p);
    EXPECT_EQ(CloseDocument(doc), 0);
    return out;
  }

  // The number of stored tags that no node is linked to.
  int UnlinkedTags() {
    sqlite3* db = nullptr;
    EXPECT_EQ(
        sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
        SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(
                  db,
                  "SELECT count(*) FROM mrvx_content_node_tags t WHERE NOT "
                  "EXISTS (SELECT 1 FROM mrvx_content_node_tag_links l "
                  "WHERE l.tag_id = t.id)",
                  -1, &st, nullptr),
              SQLITE_OK);
    const int count =
        sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return count;
  }

  uint64_t nodes_[2][kNodes] = {};
  uint64_t ids_[kNodes] = {};
};

// The children "one" [0,3), "two" [4,7) and "three" [8,13) as the cache
// holds them. After the second document moves "three" under "q", or deletes
// "two", the first document's calls on "p" work from the children the file
// holds: the box around "one" and "two" (not "three"), the tag on the child
// whose place in the file's joined text overlaps the range, and never
// deleting "three", which is no longer a child of "p".
TEST_P(SharedFileSnapshotTest, ChildListsComeFromTheFile) {
  struct Case {
    const char* name;
    // The second document's change.
    bool move_three;  // else "two" is deleted
    // The first document's call on "p" (its handles, by node).
    std::function<int(const uint64_t*)> call;
    const char* stored;
  };
  const Case cases[] = {
      {"box", true,
       [](const uint64_t* n) { return SetBboxFromChildren(n[kP]); },
       R"(p[g] q one<p two<p three<q {"height":1,"width":15,"x":0,"y":0})"},
      {"tag in the place of the moved child", true,
       [](const uint64_t* n) {
         return TagNode(n[kP], "x", R"({"fixed_position":[8,11]})");
       },
       R"(p[g] q one<p two<p three<q <null>)"},
      {"tag in the place of the deleted child", false,
       [](const uint64_t* n) {
         return TagNode(n[kP], "x", R"({"fixed_position":[4,6]})");
       },
       R"(p[g] q one<p three<p[x] <null>)"},
      {"delete every child", true,
       [](const uint64_t* n) {
         return DeleteNodeChildren(n[kP], nullptr, 0, nullptr, 0);
       },
       R"(p[g] q three<q <null>)"},
      {"adopt one, delete the others", true,
       [](const uint64_t* n) {
         return AdoptNodeChildren(n[kP], &n[kOne], 1, 1);
       },
       R"(p[g] q one<p three<q <null>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.move_three) {
      ASSERT_EQ(ReparentNode(nodes_[1][kThree], nodes_[1][kQ], -1), 1)
          << host::Last().message;
    } else {
      ASSERT_EQ(RemoveNodeChild(nodes_[1][kP], nodes_[1][kTwo]), 1)
          << host::Last().message;
    }
    EXPECT_EQ(c.call(nodes_[0]), 1) << host::Last().message;
    EXPECT_EQ(Stored(), c.stored);
    EXPECT_EQ(UnlinkedTags(), 0);
    // The next case on a new file.
    Close();
    ASSERT_NO_FATAL_FAILURE(Open());
  }
}

// The text without the uuids and group uuids of tags, which are new ones.
std::string WithoutUuids(const std::string& json) {
  static const std::regex kUuid(R"re("(groupUuid|uuid)":"[^"]*",?)re");
  return std::regex_replace(std::regex_replace(json, kUuid, ""),
                            std::regex(",}"), "}");
}

// The first document appends to the feature "t":"k" of "p" and adds a tag
// "g" to it as features, after the second document has taken the feature or
// the tag off "p", or given "p" a new feature: each call answers the
// feature as it stored it, with the value it appended, and as the file then
// holds it.
TEST_P(SharedFileSnapshotTest, AddedFeatureIsWhatTheWriteStored) {
  struct Case {
    const char* name;
    std::function<void(uint64_t)> change;  // by the second document
    const char* type;
    const char* feature;
    const char* value;
    const char* answer;
  };
  const Case cases[] = {
      {"key taken off",
       [](uint64_t p) { EXPECT_EQ(RemoveNodeFeature(p, "t", "k"), 1); }, "t",
       "k", "2", R"({"featureType":"t","name":"k","value":[2]})"},
      {"key added",
       [](uint64_t p) { FreeString(AddNodeFeature(p, "t", "new", "1", 1, 0)); },
       "t", "new", "2", R"({"featureType":"t","name":"new","value":[1,2]})"},
      {"tag taken off", [](uint64_t p) { EXPECT_EQ(RemoveNodeTag(p, "g"), 1); },
       "tag", "g", R"("v")",
       R"({"featureType":"tag","name":"g","value":[{"value":"v"}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change(nodes_[1][kP]);
    EXPECT_EQ(WithoutUuids(Take(AddNodeFeature(nodes_[0][kP], c.type, c.feature,
                                               c.value, 1, 0))),
              c.answer)
        << host::Last().message;
    EXPECT_EQ(ClearLabellingCache(docs_[0]), 0);
    EXPECT_EQ(
        WithoutUuids(Take(GetNodeFeature(nodes_[0][kP], c.type, c.feature))),
        c.answer);
    ASSERT_EQ(PreloadForLabelling(docs_[0]), 0) << host::Last().message;
  }
}

// The first document writes a feature, tag or box of "p" or "q" after the
// second has changed the same one since the first loaded its labelling
// cache (taken off, replaced by a new row, or given one the cache does not
// hold): the first document's reads of that node then answer what its write
// stored, each key once, as the file holds it, and so they do once the cache
// is loaded again.
TEST_P(SharedFileSnapshotTest, OwnWriteOfAKeyReadsWhatItStored) {
  using Call = std::function<bool(uint64_t)>;
  auto append = [](const char* value) -> Call {
    return [value](uint64_t n) {
      return Take(AddNodeFeature(n, "t", "k", value, 1, 0)) != "<null>";
    };
  };
  auto set = [](const char* value) -> Call {
    return
        [value](uint64_t n) { return SetNodeFeature(n, "t", "k", value) == 1; };
  };
  const Call remove = [](uint64_t n) {
    return RemoveNodeFeature(n, "t", "k") == 1;
  };
  const Call retag = [](uint64_t n) {
    return RemoveNodeTag(n, "g") == 1 &&
           TagNode(n, "g", R"({"value":"x"})") == 1;
  };
  const Call untag = [](uint64_t n) { return RemoveNodeTag(n, "g") == 1; };
  const Call box = [](uint64_t n) {
    return SetNodeBBox(n, R"({"x":1,"y":1,"width":1,"height":1})") == 1;
  };
  const auto features = [](uint64_t n) {
    return Take(GetNodeFeaturesOfType(n, "t"));
  };
  const auto tags = [](uint64_t n) {
    return WithoutUuids(Take(GetNodeFeaturesOfType(n, "tag")));
  };
  const auto boxes = [](uint64_t n) { return Take(GetNodeBBox(n)); };
  const Call untag_one = [](uint64_t n) { return RemoveNodeTag(n, "tg") == 1; };
  const auto named_tags = [](uint64_t n) {
    return WithoutUuids(Take(GetNodeTags(n))) + " " +
           std::to_string(HasNodeTag(n, "tg")) + " " +
           WithoutUuids(Take(GetNodeTag(n, "tg")));
  };
  struct Case {
    const char* name;
    Node node;
    Call change;  // by the second document
    Call write;   // by the first
    std::function<std::string(uint64_t)> read;
    const char* want;
  };
  const Case cases[] = {
      {"removed, appended", kP, remove, append("2"), features,
       R"([{"featureType":"t","name":"k","value":[2]}])"},
      {"removed, set", kP, remove, set("2"), features,
       R"([{"featureType":"t","name":"k","value":[2]}])"},
      {"removed, removed", kP, remove, remove, features, "[]"},
      {"set, set", kP, set(R"("x")"), set("2"), features,
       R"([{"featureType":"t","name":"k","value":[2]}])"},
      {"set, appended", kP, set(R"("x")"), append("2"), features,
       R"([{"featureType":"t","name":"k","value":["x",2]}])"},
      {"set, removed", kP, set(R"("x")"), remove, features, "[]"},
      {"appended, appended", kP, append(R"("x")"), append("2"), features,
       R"([{"featureType":"t","name":"k","value":[0,"x",2]}])"},
      {"tag replaced, removed", kP, retag, untag, tags, "[]"},
      {"tag replaced, updated", kP, retag,
       [](uint64_t n) { return UpdateNodeTag(n, "g", R"({"a":1})") == 1; },
       tags,
       R"([{"featureType":"tag","name":"g","value":[{"data":{"a":1},"value":"x"}]}])"},
      {"tag taken off, tagged", kP, untag,
       [](uint64_t n) { return TagNode(n, "g", R"({"value":"v"})") == 1; },
       tags, R"([{"featureType":"tag","name":"g","value":[{"value":"v"}]}])"},
      {"tag taken off, tag feature added", kP, untag,
       [](uint64_t n) {
         return Take(AddNodeFeature(n, "tag", "g", R"("v")", 1, 0)) != "<null>";
       },
       tags, R"([{"featureType":"tag","name":"g","value":[{"value":"v"}]}])"},
      {"box given, set", kQ, box,
       [](uint64_t n) {
         return SetNodeBBox(n, R"({"x":2,"y":2,"width":3,"height":3})") == 1;
       },
       boxes, R"({"height":3,"width":3,"x":2,"y":2})"},
      {"box given, box feature added", kQ, box,
       [](uint64_t n) {
         return Take(AddNodeFeature(n, "spatial", "bbox", "[2,2,5,5]", 1, 0)) !=
                "<null>";
       },
       boxes, R"({"height":3,"width":3,"x":2,"y":2})"},
      {"box given, cleared", kQ, box,
       [](uint64_t n) { return ClearNodeBBox(n) == 1; }, boxes, "<null>"},
      // Of the two tags of one name, the other document took the first off.
      {"one of two tags taken off, removed", kQ, untag_one, untag_one,
       named_tags, "[] 0 {}"},
      {"one of two tags taken off, updated", kQ, untag_one,
       [](uint64_t n) { return UpdateNodeTag(n, "tg", R"({"a":1})") == 1; },
       named_tags,
       R"([{"id":3,"name":"tg","value":"2","data":"eyJhIjoxfQ=="}] 1 )"
       R"({"id":3,"name":"tg","value":"2","data":"eyJhIjoxfQ=="})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.change(nodes_[1][c.node])) << host::Last().message;
    EXPECT_TRUE(c.write(nodes_[0][c.node])) << host::Last().message;
    EXPECT_EQ(c.read(nodes_[0][c.node]), c.want);
    const uint64_t doc = OpenDocument(path_.c_str(), 1, 0, 0);
    ASSERT_NE(doc, 0u) << host::Last().message;
    const uint64_t stored = GetNodeByNumericID(doc, ids_[c.node]);
    EXPECT_EQ(c.read(stored), c.want);
    FreeHandle(stored);
    EXPECT_EQ(CloseDocument(doc), 0);
    // Loaded again, the cache answers the same.
    EXPECT_EQ(ClearLabellingCache(docs_[0]), 0);
    ASSERT_EQ(PreloadForLabelling(docs_[0]), 0) << host::Last().message;
    EXPECT_EQ(c.read(nodes_[0][c.node]), c.want);
    // The next case on a new file.
    Close();
    ASSERT_NO_FATAL_FAILURE(Open());
  }
}

// What `doc` answers of "three" (its handle `three`): the tree below the
// root (types, texts, confidences after "@"), the texts of the ancestors of
// "three", its text with its descendants', and its fields as the last node of
// its path (type|text|index|virtual|confidence).
std::string AnswersOfThree(uint64_t doc, uint64_t three) {
  std::string out = host::NodeTree(GetDocumentContentNode(doc)) + " ^";
  int count = 0;
  for (uint64_t h : host::TakeArray(GetNodeAncestors(three, &count), count)) {
    out += Take(GetNodeContent(h)) + ",";
    FreeHandle(h);
  }
  out += " " + Take(GetNodeAllContent(three, " ", 0)) + " ";
  const std::vector<uint64_t> path =
      host::TakeArray(GetNodePath(three, &count), count);
  if (!path.empty()) {
    const uint64_t own = path.back();
    out += Take(GetNodeType(own)) + "|" + Take(GetNodeContent(own)) + "|" +
           std::to_string(GetNodeIndex(own)) + "|" +
           std::to_string(IsNodeVirtual(own)) + "|" +
           (HasNodeConfidence(own) == 1
                ? std::to_string(GetNodeConfidence(own)).substr(0, 4)
                : "-");
  }
  host::FreeAll(path);
  return out;
}

// The second document moves "three" from "p" to "q" and changes its text in
// one transaction; then the first writes fields of the row of "three" (or
// its index, placing a child first under "q"). The first document's cache
// takes the fields its write stored and nothing else of that commit: "three"
// stays under "p" with its text as loaded until the cache is loaded again,
// which then answers as the file does.
TEST_P(SharedFileSnapshotTest, OwnWriteOfANodeRowTakesOnlyItsFields) {
  struct Case {
    const char* name;
    std::function<bool(const uint64_t*)> write;  // by the first document
    const char* answered;                        // by the first document
    const char* stored;                          // as the file then holds it
  };
  const Case cases[] = {
      {"confidence",
       [](const uint64_t* n) { return SetNodeConfidence(n[kThree], 0.5) == 1; },
       "root:(block:p(line:one,line:two,line:three@0.50),block:q) ^,p, three "
       "line|three|2|0|0.50",
       "root:(block:p(line:one,line:two),block:q(line:moved@0.50)) ^,q, moved "
       "line|moved|2|0|0.50"},
      {"virtual",
       [](const uint64_t* n) { return SetNodeVirtual(n[kThree], 1) == 1; },
       "root:(block:p(line:one,line:two,line:three),block:q) ^,p, three "
       "line|three|2|1|-",
       "root:(block:p(line:one,line:two),block:q(line:moved)) ^,q, moved "
       "line|moved|2|1|-"},
      {"text",
       [](const uint64_t* n) { return SetNodeContent(n[kThree], "own") == 1; },
       "root:(block:p(line:one,line:two,line:own),block:q) ^,p, own "
       "line|own|2|0|-",
       "root:(block:p(line:one,line:two),block:q(line:own)) ^,q, own "
       "line|own|2|0|-"},
      {"content parts",
       [](const uint64_t* n) {
         return SetNodeContentParts(n[kThree], R"(["a","b"])") == 1;
       },
       "root:(block:p(line:one,line:two,line:ab),block:q) ^,p, ab "
       "line|ab|2|0|-",
       "root:(block:p(line:one,line:two),block:q(line:ab)) ^,q, ab "
       "line|ab|2|0|-"},
      {"type, then confidence",
       [](const uint64_t* n) {
         return SetNodeType(n[kThree], "word") == 1 &&
                SetNodeConfidence(n[kThree], 0.5) == 1;
       },
       "root:(block:p(line:one,line:two,word:three@0.50),block:q) ^,p, three "
       "word|three|2|0|0.50",
       "root:(block:p(line:one,line:two),block:q(word:moved@0.50)) ^,q, moved "
       "word|moved|2|0|0.50"},
      {"index, then virtual",
       [](const uint64_t* n) {
         return SetNodeIndex(n[kThree], 7) == 1 &&
                SetNodeVirtual(n[kThree], 1) == 1;
       },
       "root:(block:p(line:one,line:two,line:three),block:q) ^,p, three "
       "line|three|7|1|-",
       "root:(block:p(line:one,line:two),block:q(line:moved)) ^,q, moved "
       "line|moved|7|1|-"},
      {"a child put first under q",
       [](const uint64_t* n) {
         const uint64_t child = AddChildContent(n[kQ], "line", "new", 0);
         FreeHandle(child);
         return child != 0;
       },
       "root:(block:p(line:one,line:two,line:three),block:q(line:new)) ^,p, "
       "three line|three|3|0|-",
       "root:(block:p(line:one,line:two),block:q(line:new,line:moved)) ^,q, "
       "moved line|moved|3|0|-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(BeginTransaction(docs_[1]), 1) << host::Last().message;
    ASSERT_EQ(ReparentNode(nodes_[1][kThree], nodes_[1][kQ], -1), 1)
        << host::Last().message;
    ASSERT_EQ(SetNodeContent(nodes_[1][kThree], "moved"), 1)
        << host::Last().message;
    ASSERT_EQ(CommitTransaction(docs_[1]), 1) << host::Last().message;
    EXPECT_TRUE(c.write(nodes_[0])) << host::Last().message;
    EXPECT_EQ(AnswersOfThree(docs_[0], nodes_[0][kThree]), c.answered);
    const uint64_t doc = OpenDocument(path_.c_str(), 1, 0, 0);
    ASSERT_NE(doc, 0u) << host::Last().message;
    const uint64_t three = GetNodeByNumericID(doc, ids_[kThree]);
    EXPECT_EQ(AnswersOfThree(doc, three), c.stored);
    host::FreeAll({three});
    EXPECT_EQ(CloseDocument(doc), 0);
    // Loaded again, the cache answers as the file does.
    EXPECT_EQ(ClearLabellingCache(docs_[0]), 0);
    ASSERT_EQ(PreloadForLabelling(docs_[0]), 0) << host::Last().message;
    EXPECT_EQ(AnswersOfThree(docs_[0], nodes_[0][kThree]), c.stored);
    // The next case on a new file.
    Close();
    ASSERT_NO_FATAL_FAILURE(Open());
  }
}

INSTANTIATE_TEST_SUITE_P(JournalModes, SharedFileSnapshotTest,
                         ::testing::Values("wal", "delete"),
                         [](const auto& info) {
                           return std::string(info.param);
                         });

}  // namespace
