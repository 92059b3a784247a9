// Node handles made stale every way a host can make them (a rollback of the
// document's transaction, another handle's write or delete, another
// connection's write or delete), then used for every write of the tree and
// of a node's annotations, with and without the labelling preload, in both
// journal modes. Each write answers as the header says, never stops the
// process, and leaves the file and every read as the calls leave them one
// after another: the write works on what the file holds when it runs. A
// document whose labelling cache is loaded answers its snapshot with its own
// writes in it (what each write stored), and nothing else of another
// connection's commits.
//
// One table, one runner: every case runs in a child process (see
// isolated_runs.h), so a case that stops the process fails by its name.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host.h"
#include "isolated_runs.h"
#include "saved_document.h"
#include "shared_file_fixture.h"
#include "stale_tree.h"
#include "stale_writes.h"

namespace {

using host::Take;
using stale::Box;
using stale::DeleteSubtree;
using stale::Fixture;
using stale::Handles;
using stale::Ids;
using stale::kA;
using stale::kB;
using stale::kG;
using stale::kLetters;
using stale::kNodeNames;
using stale::kRoot;
using stale::kW;
using stale::kWrites;
using stale::kX;
using stale::kY;
using stale::kZ;
using stale::Node;
using stale::Outcome;
using stale::Render;
using stale::Tree;
using stale::View;
using stale::Write;

// A call of a staling that has to succeed.
void Must(Handles& h, const char* call, bool succeeded) {
  if (!succeeded) {
    h.wrong->push_back(std::string("staling call ") + call +
                       " failed: " + host::Last().message);
  }
  ClearError();
}

// The writes of a node's row and annotations a staling makes through
// `node`, and their effect on the file.
void WriteAll(Handles& h, uint64_t node) {
  Must(h, "SetNodeContent", SetNodeContent(node, "other") == 1);
  Must(h, "SetNodeConfidence", SetNodeConfidence(node, 0.9) == 1);
  Must(h, "RemoveNodeTag", RemoveNodeTag(node, "tg") == 1);
  char* feature = AddNodeFeature(node, "f", "n", "3", 1, 0);
  Must(h, "AddNodeFeature", feature != nullptr);
  FreeString(feature);
  Must(h, "SetNodeBBox", SetNodeBBox(node, Box(5, 5, 5, 5).c_str()) == 1);
}
void WrittenAll(Tree& file, View&) {
  Node& x = file.nodes[kX];
  x.content = "other";
  x.confidence = "0.90";
  x.tags.erase(x.tags.begin());
  x.feature = "[1,3]";
  x.box = Box(5, 5, 5, 5);
}
void Move(Handles& h, uint64_t doc, uint64_t node, uint64_t parent) {
  Must(h, "BeginTransaction", BeginTransaction(doc) == 1);
  Must(h, "ReparentNode", ReparentNode(node, parent, 1) == 1);
  Must(h, "SetNodeContent", SetNodeContent(node, "moved") == 1);
  Must(h, "CommitTransaction", CommitTransaction(doc) == 1);
}
void Moved(Tree& file, View&) {
  file.nodes[kX].parent = kB;
  file.nodes[kX].index = 1;
  file.nodes[kX].content = "moved";
}
void Deleted(Tree& file, View&) { DeleteSubtree(file, kX); }
// Deleted once the handle had changed it in a rolled-back transaction: the
// handle reads it again, and finds it gone.
void DeletedAfterRollback(Tree& file, View& view) {
  DeleteSubtree(file, kX);
  view.gone = true;
}
// A transaction of d1 that changes X's type and text through the stale
// handle, rolled back.
void RollBackText(Handles& h) {
  Must(h, "BeginTransaction", BeginTransaction(h.d1) == 1);
  Must(h, "SetNodeType", SetNodeType(h.s, "tdraft") == 1);
  Must(h, "SetNodeContent", SetNodeContent(h.s, "draft") == 1);
  Must(h, "RollbackTransaction", RollbackTransaction(h.d1) == 1);
}
void Unchanged(Tree&, View&) {}

// A way to make the handle `s` stale.
struct Staling {
  const char* name;
  // Rolls back a transaction of d1, which drops d1's labelling cache: the
  // preload is taken after it, else before the staling.
  bool rollback;
  // Changes the file through d2, which d1's labelling cache does not see.
  bool other_connection;
  // Uses d2 at all (d2 is opened only then).
  bool second;
  void (*run)(Handles&);
  // Its effect on the file and on the handle's object.
  void (*model)(Tree& file, View& view);
};

const Staling kStalings[] = {
    {"a rollback of its writes", true, false, false,
     [](Handles& h) {
       Must(h, "BeginTransaction", BeginTransaction(h.d1) == 1);
       Must(h, "SetNodeType", SetNodeType(h.s, "tdraft") == 1);
       Must(h, "SetNodeContent", SetNodeContent(h.s, "draft") == 1);
       Must(h, "TagNode", TagNode(h.s, "tg", nullptr) == 1);
       char* feature = AddNodeFeature(h.s, "f", "n", "9", 1, 0);
       Must(h, "AddNodeFeature", feature != nullptr);
       FreeString(feature);
       Must(h, "SetNodeBBox", SetNodeBBox(h.s, Box(0, 0, 1, 1).c_str()) == 1);
       Must(h, "ReparentNode", ReparentNode(h.s, h.b, 3) == 1);
       Must(h, "RollbackTransaction", RollbackTransaction(h.d1) == 1);
     },
     Unchanged},
    {"a rollback of another handle's writes", true, false, false,
     [](Handles& h) {
       Must(h, "BeginTransaction", BeginTransaction(h.d1) == 1);
       Must(h, "SetNodeContent", SetNodeContent(h.s2, "draft") == 1);
       Must(h, "SetNodeConfidence", SetNodeConfidence(h.s2, 0.9) == 1);
       Must(h, "RemoveNodeTag", RemoveNodeTag(h.s2, "tg") == 1);
       Must(h, "RollbackTransaction", RollbackTransaction(h.d1) == 1);
     },
     Unchanged},
    {"a rollback of its creation", true, false, false,
     [](Handles& h) {
       Must(h, "BeginTransaction", BeginTransaction(h.d1) == 1);
       h.s = AddChildContent(h.a, "line", "ghost", -1);
       h.owned.push_back(h.s);
       Must(h, "AddChildContent", h.s != 0);
       Must(h, "TagNode", TagNode(h.s, "tg", nullptr) == 1);
       Must(h, "RollbackTransaction", RollbackTransaction(h.d1) == 1);
     },
     [](Tree&, View& view) {
       view.subject = kG;
       view.gone = true;
     }},
    {"another handle's write", false, false, false,
     [](Handles& h) { WriteAll(h, h.s2); }, WrittenAll},
    {"another handle's move", false, false, false,
     [](Handles& h) { Move(h, h.d1, h.s2, h.b); }, Moved},
    {"another handle's delete", false, false, false,
     [](Handles& h) {
       Must(h, "DeleteContentNode", DeleteContentNode(h.s2) == 1);
     },
     Deleted},
    {"another connection's write", false, true, true,
     [](Handles& h) { WriteAll(h, h.x2); }, WrittenAll},
    {"another connection's move", false, true, true,
     [](Handles& h) { Move(h, h.d2, h.x2, h.b2); }, Moved},
    {"another connection's delete", false, true, true,
     [](Handles& h) {
       Must(h, "DeleteContentNode", DeleteContentNode(h.x2) == 1);
     },
     Deleted},
    {"a rollback, then another handle's delete", true, false, false,
     [](Handles& h) {
       RollBackText(h);
       Must(h, "DeleteContentNode", DeleteContentNode(h.s2) == 1);
     },
     DeletedAfterRollback},
    {"a rollback, then another connection's delete", true, false, true,
     [](Handles& h) {
       RollBackText(h);
       Must(h, "DeleteContentNode", DeleteContentNode(h.x2) == 1);
     },
     DeletedAfterRollback},
};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The file the cases start from, and what they need to know of it.
struct Start {
  std::string template_bytes;
  std::string path;  // the case's copy
  Ids ids;
};

// What the calls leave, one after another: the staling, then the write on
// the file as the staling left it.
struct Expected {
  Outcome want;  // the write's answer
  View view;     // the stale handle's object
  Tree after;    // the file
  Tree mine;     // the stale handle's document
  // A refused write may leave its key in the snapshot as it was, or take it
  // as the file holds it (which the write read): both are the document's
  // reads of that key, before or after the other connection's change to it.
  Tree mine_or;
};

Expected Model(const Staling& staling, const Write& write, bool preload) {
  Expected e;
  Tree file = Fixture();
  e.view = View{kX, file.nodes[kX]};
  staling.model(file, e.view);
  e.after = file;
  e.want = e.view.gone && !write.lists_it
               ? stale::Refused(stale::kUnknownHandle)
               : write.model(e.after, e.view);
  const bool snapshot = preload && staling.other_connection;
  e.mine = snapshot ? Fixture() : e.after;
  e.mine_or = e.mine;
  if (snapshot && e.want.ok) {
    TakeOwnWrite(file, e.after, e.view.subject, e.want, write.key, e.mine);
    e.mine_or = e.mine;
  } else if (snapshot) {
    TakeKey(e.after, e.view.subject, write.key, e.mine_or);
  }
  return e;
}

void CheckAnswer(int answer, const host::LastError& error, const Outcome& want,
                 std::vector<std::string>& wrong) {
  if (answer != (want.ok ? 1 : 0)) {
    wrong.push_back("answered " + std::to_string(answer) + ", expected " +
                    std::to_string(want.ok ? 1 : 0) + " (last error " +
                    Quoted(error.message) + ")");
  } else if (want.ok && error.code != 0) {
    wrong.push_back("succeeded with an error recorded: " + error.message);
  } else if (!want.ok && (error.code == 0 || error.message.find(want.error) ==
                                                 std::string::npos)) {
    wrong.push_back("refused with " + Quoted(error.message) +
                    ", expected a message with " + Quoted(want.error));
  }
}

void Compare(const std::string& what, const std::string& got,
             const std::string& expected, const std::string& or_expected,
             std::vector<std::string>& wrong) {
  if (got != expected && got != or_expected) {
    wrong.push_back(what + " read\n" + got + "expected\n" + expected);
  }
}

// Every read of a handle, each with the last error it leaves.
std::string ReadAll(uint64_t node) {
  std::string out;
  auto add = [&](const std::string& read) {
    const host::LastError error = host::Last();
    ClearError();
    out +=
        read + " !" + std::to_string(error.code) + " " + error.message + "\n";
  };
  add(Take(GetNodeType(node)));
  add(Take(GetNodeContent(node)));
  add(std::to_string(GetNodeIndex(node)));
  add(std::to_string(IsNodeVirtual(node)));
  add(std::to_string(HasNodeConfidence(node)) + "/" +
      std::to_string(GetNodeConfidence(node)));
  add(std::to_string(GetNodeID(node)));
  const uint64_t parent = GetNodeParent(node);
  add(std::to_string(parent));
  FreeHandle(parent);
  add(Take(GetNodeTags(node)));
  add(Take(GetNodeFeatureValue(node, "f", "n")));
  add(Take(GetNodeBBox(node)));
  return out;
}

// The stale handle answers its object's fields, or the node's as its
// document reads them, and the node's annotations as its document reads
// them (none for a node it no longer holds); a gone handle answers every
// read as an unknown handle does.
void CheckStaleHandle(const Ids& ids, uint64_t s, uint64_t unknown,
                      const Expected& e, std::vector<std::string>& wrong) {
  if (e.view.gone) {
    const std::string want = ReadAll(unknown);
    Compare("the gone handle", ReadAll(s), want, want, wrong);
    return;
  }
  const int subject = e.view.subject;
  const bool held = subject != kG && e.mine.nodes[subject].exists;
  const Node& own = e.view.node;
  const Node& read = held ? e.mine.nodes[subject] : own;
  auto field = [&](const char* name, const std::string& got,
                   const std::string& its, const std::string& document) {
    if (got == its || (held && got == document)) return;
    wrong.push_back(std::string("the stale handle's ") + name + " is " +
                    Quoted(got) + ", expected " + Quoted(its) +
                    (held ? " or " + Quoted(document) : ""));
  };
  field("type", Take(GetNodeType(s)), own.type, read.type);
  field("content", Take(GetNodeContent(s)), own.content, read.content);
  field("index", std::to_string(GetNodeIndex(s)), std::to_string(own.index),
        std::to_string(read.index));
  field("virtual flag", std::to_string(IsNodeVirtual(s)),
        std::to_string(own.is_virtual), std::to_string(read.is_virtual));
  field("confidence", stale::ReadConfidence(s), own.confidence,
        read.confidence);
  const uint64_t parent = GetNodeParent(s);
  field("parent", stale::NameOf(ids, GetNodeID(parent)), kLetters[own.parent],
        kLetters[read.parent]);
  FreeHandle(parent);
  ClearError();
  const Node& read_or = e.mine_or.nodes[subject];
  Compare(
      "the stale handle", stale::ReadAnnotations(ids, s),
      stale::Annotations(held ? read : Node{}),
      stale::Annotations(subject != kG && read_or.exists ? read_or : Node{}),
      wrong);
}

std::vector<std::string> RunCase(const Start& start, const Staling& staling,
                                 const Write& write, bool preload) {
  std::vector<std::string> wrong;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::remove((start.path + suffix).c_str());
  }
  {
    std::ofstream out(start.path, std::ios::binary);
    out << start.template_bytes;
  }
  Handles h;
  h.wrong = &wrong;
  h.d1 = OpenDocument(start.path.c_str(), 0, 0, 0);
  if (staling.second) h.d2 = OpenDocument(start.path.c_str(), 0, 0, 0);
  if (h.d1 == 0 || (staling.second && h.d2 == 0)) {
    return {"open failed: " + host::Last().message};
  }
  auto node = [&](uint64_t doc, int name) {
    h.owned.push_back(GetNodeByNumericID(doc, start.ids.node[name]));
    return h.owned.back();
  };
  h.a = node(h.d1, kA);
  h.b = node(h.d1, kB);
  h.s = node(h.d1, kX);
  h.s2 = node(h.d1, kX);
  if (staling.second) {
    h.b2 = node(h.d2, kB);
    h.x2 = node(h.d2, kX);
  }
  auto load = [&] {
    Must(h, "PreloadForLabelling", PreloadForLabelling(h.d1) == 0);
  };
  if (preload && !staling.rollback) load();
  staling.run(h);
  if (preload && staling.rollback) load();

  const Expected e = Model(staling, write, preload);
  ClearError();
  const int answer = write.call(h);
  const host::LastError error = host::Last();
  ClearError();
  CheckAnswer(answer, error, e.want, wrong);
  Compare("the document", stale::ReadTree(start.ids, h.d1), Render(e.mine),
          Render(e.mine_or), wrong);
  if (staling.second) {
    const std::string file = Render(e.after);
    Compare("the other connection", stale::ReadTree(start.ids, h.d2), file,
            file, wrong);
  }
  const uint64_t fresh = OpenDocument(start.path.c_str(), 0, 0, 0);
  const std::string file = Render(e.after);
  Compare("a document opened afterwards", stale::ReadTree(start.ids, fresh),
          file, file, wrong);
  CloseDocument(fresh);
  if (!(write.frees_handle && answer == 1)) {
    // A handle freed: unknown from then on.
    const uint64_t unknown = GetDocumentContentNode(h.d1);
    FreeHandle(unknown);
    CheckStaleHandle(start.ids, h.s, unknown, e, wrong);
  }

  host::FreeAll(h.owned);
  CloseDocument(h.d1);
  if (h.d2 != 0) CloseDocument(h.d2);
  ClearError();
  return wrong;
}

// Makes the file the cases start from, in `journal` mode.
void MakeTemplate(const std::string& path, const char* journal, Start& start) {
  const uint64_t doc = CreateDocument(nullptr);
  ASSERT_NE(doc, 0u) << host::Last().message;
  uint64_t n[kNodeNames] = {};
  n[kRoot] = GetDocumentContentNode(doc);
  n[kA] = AddChildContent(n[kRoot], "block", "A", -1);
  n[kB] = AddChildContent(n[kRoot], "block", "B", -1);
  n[kX] = AddChildContent(n[kA], "line", "xray", -1);
  n[kW] = AddChildContent(n[kX], "word", "w", -1);
  n[kY] = AddChildContent(n[kA], "line", "yank", -1);
  n[kZ] = AddChildContent(n[kB], "line", "zulu", -1);
  for (int name = kRoot; name < kG; ++name) {
    ASSERT_NE(n[name], 0u) << host::Last().message;
    start.ids.node[name] = GetNodeID(n[name]);
  }
  ASSERT_EQ(TagNode(n[kX], "tg", R"({"value":"v1"})"), 1);
  ASSERT_EQ(TagNode(n[kX], "tg", R"({"value":"v2"})"), 1);
  const std::string tags = Take(GetNodeTags(n[kX]));
  const size_t second = tags.find("{\"id\":", 2);
  ASSERT_NE(second, std::string::npos) << tags;
  start.ids.t1 = std::stoll(tags.substr(7));
  start.ids.t2 = std::stoll(tags.substr(second + 6));
  FreeString(AddNodeFeature(n[kX], "f", "n", "1", 1, 0));
  ASSERT_EQ(SetNodeBBox(n[kX], Box(1, 2, 3, 4).c_str()), 1);
  ASSERT_EQ(SetNodeBBox(n[kW], Box(10, 10, 5, 5).c_str()), 1);
  for (uint64_t h : n) FreeHandle(h);
  ASSERT_EQ(SaveDocument(doc, path.c_str()), 0) << host::Last().message;
  ASSERT_EQ(CloseDocument(doc), 0);
  ASSERT_NO_FATAL_FAILURE(host::SetJournalMode(path, journal));
  // Opened once in place before it is copied: what a first opening writes
  // is then written once, not once per case.
  const uint64_t check = OpenDocument(path.c_str(), 0, 0, 0);
  EXPECT_EQ(stale::ReadTree(start.ids, check), Render(Fixture()));
  ASSERT_EQ(CloseDocument(check), 0);
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  start.template_bytes = bytes.str();
}

struct Mode {
  const char* journal;
  bool preload;
};

std::string ModeName(const Mode& mode) {
  return std::string(mode.journal) + (mode.preload ? "_preloaded" : "_plain");
}

void PrintTo(const Mode& mode, std::ostream* out) { *out << ModeName(mode); }

class StaleHandleTest : public ::testing::TestWithParam<Mode> {};

TEST_P(StaleHandleTest, EveryWriteThroughEveryStaleHandle) {
  host::ScratchDir dir;
  Start start;
  ASSERT_NO_FATAL_FAILURE(
      MakeTemplate(dir.File("template.mrvx"), GetParam().journal, start));
  start.path = dir.File("case.mrvx");
  std::vector<std::string> names;
  std::vector<host::IsolatedCase> cases;
  const bool preload = GetParam().preload;
  for (const Staling& staling : kStalings) {
    for (const Write& write : kWrites) {
      names.push_back(std::string(staling.name) + " / " + write.name);
      cases.push_back([&start, &staling, &write, preload] {
        return RunCase(start, staling, write, preload);
      });
    }
  }
  const auto found = host::RunIsolated(cases, dir.File("stderr.txt"));
  std::string failing;
  for (size_t k = 0; k < cases.size(); ++k) {
    if (found[k].empty()) continue;
    failing += "\n  " + names[k];
    std::string all;
    for (const std::string& wrong : found[k]) all += "\n- " + wrong;
    ADD_FAILURE() << names[k] << ":" << all;
  }
  if (!failing.empty()) std::printf("Failing rows:%s\n", failing.c_str());
}

INSTANTIATE_TEST_SUITE_P(JournalModes, StaleHandleTest,
                         ::testing::Values(Mode{"wal", false},
                                           Mode{"wal", true},
                                           Mode{"delete", false},
                                           Mode{"delete", true}),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                           return ModeName(info.param);
                         });

}  // namespace
