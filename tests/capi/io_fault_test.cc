// The calls that write, each on a document opened in place on a file, with
// one write, sync, truncate or open of the file, of its journal or of its
// write-ahead log failing (an I/O error, a full disk, or a disk that stays
// full from that write on), for every such call the operation reaches.
// After each run the call failed with its error recorded, or succeeded;
// the file holds what it held before the call (a failure; a store in steps
// may keep the steps before the failing one) or what the same call leaves
// without a fault (a success), and is not damaged; the document
// still answers; and a call that failed succeeds when run again without
// the fault, with nothing read between, as does a write after it.
// CreateDocumentFromJSON has no row: it builds its document in
// memory, where no write reaches a file.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "file_dump.h"
#include "host.h"
#include "io_fault_vfs.h"
#include "shared_file_fixture.h"
#include "testing/legacy_fixture.h"

namespace {

namespace fs = std::filesystem;
using host::FileDump;
using host::IoCall;
using host::IoFault;
using host::IoFaultVfs;
using host::IoFile;

// What a call left: it failed (the file must be as before), it succeeded
// and stores nothing (the same), or it succeeded and the file must hold
// what the run without a fault numbered the same holds.
constexpr int kFailed = -1;
constexpr int kUnchanged = 0;
constexpr int kWhole = 1;

// One run of an operation on a fresh copy of its file.
struct CallRun {
  std::string dir;
  std::string path;  // the document's file
  uint64_t doc = 0;  // opened in place, unless the call opens it
  // Writes of the host's transaction left out (a bit each).
  int skip = 0;
  std::optional<IoFault> fault;
  bool reached = false;
  // The first failure's error, and what was wrong with the failures.
  std::string error;
  std::vector<std::string> problems;

  // Runs `call` with the fault armed.
  template <typename Call>
  auto Armed(Call call) {
    if (fault) IoFaultVfs::Arm(*fault);
    auto result = call();
    if (fault) reached = IoFaultVfs::Disarm() || reached;
    return result;
  }
  // Notes the failure of `what`, whose error must be recorded.
  int Failed(const char* what) {
    const host::LastError e = host::Last();
    if (e.code == 0 || e.message.empty()) {
      problems.push_back(std::string(what) + " failed without an error");
    }
    if (error.empty()) error = std::string(what) + ": " + e.message;
    ClearError();
    return kFailed;
  }
};

struct Operation {
  const char* name;
  // Writes the files the call starts from into the directory.
  void (*make)(const std::string& dir, const char* journal_mode);
  int (*call)(CallRun& run);
  // The call opens the document itself.
  bool opens = false;
  // Run with a rollback journal only: the call writes a new file, the
  // same whatever the journal mode, and what it does to the document's
  // own log is what saving onto the document's file does.
  bool one_mode = false;
  // A store in steps: a step that fails for a reason that leaves the
  // transaction open (a statement of it refused, the disk full) keeps what
  // the steps before it wrote, as such stores do; an error that ends the
  // transaction leaves nothing.
  bool steps = false;
};
void PrintTo(const Operation& op, std::ostream* os) { *os << op.name; }

// One group "e" of one field "x": an object per group uuid.
constexpr char kTaxonomy[] =
    R"([{"Ref": "e", "Name": "E", "Taxons": [{"Name": "e", "Group": true,
          "Enabled": true, "Children": [{"Name": "x", "Enabled": true}]}]}])";

uint64_t Child(uint64_t parent, const char* type, const char* text) {
  const uint64_t node = AddChildContent(parent, type, text, -1);
  EXPECT_NE(node, 0u) << host::Last().message;
  return node;
}

void Tag(uint64_t node, const char* tag, const char* options) {
  EXPECT_EQ(TagNode(node, tag, options), 1) << host::Last().message;
}

// A page of lines tagged for extraction, the run of the first two stored
// before the third was added, and a section whose lines have tags,
// features and boxes.
void MakeTree(const std::string& dir, const char* journal_mode) {
  const std::string path = dir + "/doc.mrvx";
  uint64_t doc = CreateDocument(nullptr);
  ASSERT_NE(doc, 0u) << host::Last().message;
  ASSERT_EQ(SaveDocument(doc, path.c_str()), 0) << host::Last().message;
  ASSERT_EQ(CloseDocument(doc), 0);
  ASSERT_NO_FATAL_FAILURE(host::SetJournalMode(path, journal_mode));
  doc = OpenDocument(path.c_str(), 0, 0, 0);
  ASSERT_NE(doc, 0u) << host::Last().message;
  const uint64_t root = GetDocumentContentNode(doc);
  const uint64_t page = Child(root, "page", "");
  for (const char* group : {"G0", "G1"}) {
    const uint64_t line = Child(page, "line", group);
    Tag(line, "e/x",
        (std::string(R"({"group_uuid":")") + group + "\"}").c_str());
    FreeHandle(line);
  }
  const uint64_t engine = CreateExtractionEngine(doc, kTaxonomy);
  EXPECT_EQ(ProcessAndSaveExtraction(engine), 2) << host::Last().message;
  FreeExtractionEngine(engine);
  const uint64_t third = Child(page, "line", "G2");
  Tag(third, "e/x", R"({"group_uuid":"G2"})");
  FreeHandle(third);
  const uint64_t section = Child(root, "section", "");
  for (const char* text : {"s0", "s1", "s2"}) {
    const uint64_t line = Child(section, "line", text);
    Tag(line, "person", R"({"value":"Ada"})");
    char* feature = AddNodeFeature(line, "layout", "kind", R"("a")", 0, 0);
    EXPECT_NE(feature, nullptr) << host::Last().message;
    FreeString(feature);
    EXPECT_EQ(SetNodeBBox(line, R"({"x":1,"y":2,"width":3,"height":4})"), 1)
        << host::Last().message;
    FreeHandle(line);
  }
  FreeHandle(section);
  FreeHandle(page);
  FreeHandle(root);
  ASSERT_EQ(CloseDocument(doc), 0);
}

// The tree, and an older document where the save goes.
void MakeTreeAndTarget(const std::string& dir, const char* journal_mode) {
  ASSERT_NO_FATAL_FAILURE(MakeTree(dir, journal_mode));
  const uint64_t doc = CreateDocument(nullptr);
  const uint64_t root = GetDocumentContentNode(doc);
  FreeHandle(Child(root, "line", "older"));
  FreeHandle(root);
  const std::string target = dir + "/target.mrvx";
  ASSERT_EQ(SaveDocument(doc, target.c_str()), 0) << host::Last().message;
  ASSERT_EQ(CloseDocument(doc), 0);
}

// The tree, with enough tags beside it that the tags of one call go to
// several pages of the tag tables' indexes.
void MakeTreeWithTags(const std::string& dir, const char* journal_mode) {
  ASSERT_NO_FATAL_FAILURE(MakeTree(dir, journal_mode));
  const uint64_t doc = OpenDocument((dir + "/doc.mrvx").c_str(), 0, 0, 0);
  ASSERT_NE(doc, 0u) << host::Last().message;
  const uint64_t root = GetDocumentContentNode(doc);
  const uint64_t padding = Child(root, "padding", "");
  ASSERT_EQ(BeginTransaction(doc), 1);
  for (int i = 0; i < 300; ++i) {
    const std::string value = std::string(1, static_cast<char>('b' + i % 24)) +
                              std::to_string(1000 + i);
    const std::string tag = R"([{"value":")" + value + R"("}])";
    char* added = AddNodeFeature(padding, "tag", "person", tag.c_str(), 0, 0);
    EXPECT_NE(added, nullptr) << host::Last().message;
    FreeString(added);
  }
  ASSERT_EQ(CommitTransaction(doc), 1);
  FreeHandle(padding);
  FreeHandle(root);
  ASSERT_EQ(CloseDocument(doc), 0);
}

// A file of the older layout.
void MakeLegacy(const std::string& dir, const char* journal_mode) {
  const std::string path = dir + "/doc.mrvx";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  const std::string script = morvix::testkit::LegacyDocumentScript();
  EXPECT_EQ(sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
  ASSERT_NO_FATAL_FAILURE(host::SetJournalMode(path, journal_mode));
}

uint64_t First(const CallRun& run, const char* selector) {
  const uint64_t node = DocumentSelectFirst(run.doc, selector, nullptr);
  EXPECT_NE(node, 0u) << selector << ": " << host::Last().message;
  return node;
}

int Extraction(CallRun& run) {
  const uint64_t engine = CreateExtractionEngine(run.doc, kTaxonomy);
  EXPECT_NE(engine, 0u) << host::Last().message;
  const int roots = run.Armed([&] { return ProcessAndSaveExtraction(engine); });
  FreeExtractionEngine(engine);
  return roots < 0 ? run.Failed("ProcessAndSaveExtraction") : kWhole;
}

// The host's writes inside its transaction: a new line, another line's
// text, external data. Each failure is noted.
constexpr int kHostWrites = 3;
int HostWrites(CallRun& run, uint64_t page, uint64_t line) {
  int failed = 0;
  for (int i = 0; i < kHostWrites; ++i) {
    if ((run.skip >> i & 1) != 0) continue;
    bool written = false;
    if (i == 0) {
      const uint64_t added = AddChildContent(page, "line", "added", -1);
      written = added != 0;
      FreeHandle(added);
    } else if (i == 1) {
      written = SetNodeContent(line, "changed") == 1;
    } else {
      written = SetExternalData(run.doc, "host", R"({"a":1})") == 1;
    }
    if (!written) {
      run.Failed("a write in the host's transaction");
      failed |= 1 << i;
    }
  }
  return failed;
}

// A host that goes on with its writes when one fails, and commits: what
// the commit keeps is the writes that succeeded (numbered after the writes
// left out); a failed commit is rolled back.
int HostCommit(CallRun& run) {
  const uint64_t page = First(run, "//page");
  const uint64_t line = First(run, "//page/line");
  const int outcome = run.Armed([&] {
    if (BeginTransaction(run.doc) != 1) return run.Failed("BeginTransaction");
    const int failed = HostWrites(run, page, line);
    if (CommitTransaction(run.doc) != 1) {
      run.Failed("CommitTransaction");
      RollbackTransaction(run.doc);
      return kFailed;
    }
    return kWhole + (run.skip | failed);
  });
  FreeHandle(page);
  FreeHandle(line);
  return outcome;
}

int HostRollback(CallRun& run) {
  const uint64_t page = First(run, "//page");
  const uint64_t line = First(run, "//page/line");
  const int outcome = run.Armed([&] {
    if (BeginTransaction(run.doc) != 1) return run.Failed("BeginTransaction");
    const bool written = HostWrites(run, page, line) == 0;
    if (RollbackTransaction(run.doc) != 1) {
      return run.Failed("RollbackTransaction");
    }
    return written ? kUnchanged : kFailed;
  });
  FreeHandle(page);
  FreeHandle(line);
  return outcome;
}

int DeleteSubtree(CallRun& run) {
  const uint64_t section = First(run, "//section");
  if (run.Armed([&] { return DeleteContentNode(section); }) == 1) {
    return kWhole;
  }
  FreeHandle(section);
  return run.Failed("DeleteContentNode");
}

int SaveToTarget(CallRun& run) {
  const std::string target = run.dir + "/target.mrvx";
  return run.Armed([&] { return SaveDocument(run.doc, target.c_str()); }) == 0
             ? kWhole
             : run.Failed("SaveDocument");
}

int SaveOntoItself(CallRun& run) {
  return run.Armed([&] { return SaveDocument(run.doc, run.path.c_str()); }) == 0
             ? kWhole
             : run.Failed("SaveDocument");
}

// The bytes, when the call succeeds, go to a file of the directory.
int Bytes(CallRun& run) {
  int length = 0;
  void* bytes = run.Armed([&] { return GetDocumentBytes(run.doc, &length); });
  if (bytes == nullptr) return run.Failed("GetDocumentBytes");
  std::ofstream(run.dir + "/bytes.mrvx", std::ios::binary)
      .write(static_cast<const char*>(bytes), length);
  FreeBytes(bytes);
  return kWhole;
}

int OpenLegacy(CallRun& run) {
  run.doc = run.Armed([&] { return OpenDocument(run.path.c_str(), 0, 0, 0); });
  return run.doc != 0 ? kWhole : run.Failed("OpenDocument");
}

int StoreExternalData(CallRun& run) {
  char* value = run.Armed([&] { return GetExternalData(run.doc, "fresh"); });
  FreeString(value);
  return value != nullptr ? kWhole : run.Failed("GetExternalData");
}

int AddFeature(CallRun& run, const char* type, const char* name,
               const char* value) {
  const uint64_t line = First(run, "//section/line");
  char* feature =
      run.Armed([&] { return AddNodeFeature(line, type, name, value, 0, 0); });
  FreeString(feature);
  FreeHandle(line);
  return feature != nullptr ? kWhole : run.Failed("AddNodeFeature");
}
int AddNewFeature(CallRun& run) {
  return AddFeature(run, "layout", "colour", R"("red")");
}
int AddTagList(CallRun& run) {
  // Values and uuids that go to the first, a middle and the last pages of
  // their indexes.
  return AddFeature(
      run, "tag", "person",
      R"([{"value":"a","uuid":"00000000-0000-4000-8000-000000000001"},)"
      R"({"value":"n","uuid":"80000000-0000-4000-8000-000000000002"},)"
      R"({"value":"z","uuid":"ffffffff-0000-4000-8000-000000000003"}])");
}

const Operation kOperations[] = {
    {"ExtractionRun", MakeTree, Extraction},
    {"HostCommit", MakeTree, HostCommit},
    {"HostRollback", MakeTree, HostRollback},
    {"DeleteSubtree", MakeTree, DeleteSubtree},
    {.name = "SaveDocument",
     .make = MakeTreeAndTarget,
     .call = SaveToTarget,
     .one_mode = true},
    {"SaveDocumentOntoItsFile", MakeTree, SaveOntoItself},
    {.name = "GetDocumentBytes",
     .make = MakeTree,
     .call = Bytes,
     .one_mode = true},
    {.name = "OlderLayout",
     .make = MakeLegacy,
     .call = OpenLegacy,
     .opens = true},
    {"GetExternalDataStores", MakeTree, StoreExternalData},
    {"AddNodeFeature", MakeTree, AddNewFeature},
    {.name = "AddNodeFeatureTagList",
     .make = MakeTreeWithTags,
     .call = AddTagList,
     .steps = true},
};

struct FaultKind {
  const char* name;
  IoCall call;
  int rc;
  bool stays;
};
constexpr FaultKind kFaultKinds[] = {
    {"write EIO", IoCall::kWrite, SQLITE_IOERR_WRITE, false},
    {"write ENOSPC", IoCall::kWrite, SQLITE_FULL, false},
    {"disk full from write", IoCall::kWrite, SQLITE_FULL, true},
    {"sync", IoCall::kSync, SQLITE_IOERR_FSYNC, false},
    {"truncate", IoCall::kTruncate, SQLITE_IOERR_TRUNCATE, false},
    {"open", IoCall::kOpen, SQLITE_CANTOPEN, false},
};

class IoFaultTest : public ::testing::TestWithParam<
                        std::tuple<Operation, std::string /*journal mode*/>> {
 protected:
  void SetUp() override {
    // In memory where the system has a place for it: the runs sync
    // thousands of times.
    const char* tmp = std::getenv("TMPDIR");
    std::string base = access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm"
                       : tmp != nullptr && *tmp != 0        ? tmp
                                                            : "/tmp";
    std::string tmpl = base + "/iofaultXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    old_tmpdir_ =
        tmp != nullptr ? std::optional<std::string>(tmp) : std::nullopt;
    for (const char* sub : {"/template", "/tmp"}) {
      fs::create_directory(root_ + sub);
    }
    setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(IoFaultVfs::Install());
    ClearError();
    ASSERT_NO_FATAL_FAILURE(op().make(root_ + "/template", journal_mode()));
  }
  void TearDown() override {
    IoFaultVfs::Uninstall();
    if (old_tmpdir_) {
      setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    fs::remove_all(root_);
    ClearError();
  }

  const Operation& op() const { return std::get<0>(GetParam()); }
  const char* journal_mode() const { return std::get<1>(GetParam()).c_str(); }

  // A fresh copy of the template in the directory `sub`, the document
  // opened in place unless the call opens it.
  CallRun Start(const std::string& sub) {
    CallRun run{.dir = root_ + "/" + sub,
                .path = root_ + "/" + sub + "/doc.mrvx"};
    fs::remove_all(run.dir);
    fs::copy(root_ + "/template", run.dir);
    if (!op().opens) {
      run.doc = OpenDocument(run.path.c_str(), 0, 0, 0);
      EXPECT_NE(run.doc, 0u) << host::Last().message;
    }
    return run;
  }

  // What the files hold after the run of the call without a fault that
  // gives `outcome`, with each uuid and time by its place.
  const FileDump& Reference(int outcome) {
    auto it = references_.find(outcome);
    if (it != references_.end()) return it->second;
    CallRun run = Start("reference");
    run.skip = outcome - kWhole;
    EXPECT_EQ(op().call(run), outcome) << run.error;
    FileDump& dump = references_[outcome] =
        host::WithoutRunValues(host::DumpFiles(run.dir));
    if (run.doc != 0) {
      EXPECT_EQ(CloseDocument(run.doc), 0);
    }
    return dump;
  }

  // What is wrong with the files after a call that answered `outcome`:
  // damage, and anything but the state that answer stands for.
  // A store in steps run again after one that kept some of its steps holds
  // both: only the damage is told.
  std::string FileProblems(int outcome, const std::string& error,
                           bool damage_only = false) {
    const FileDump now = host::DumpFiles(root_ + "/run");
    std::string out;
    for (const auto& [table, rows] : now) {
      if (table.ends_with("/integrity") &&
          rows != std::vector<std::string>{"ok"}) {
        out += "; the file is damaged: " + table + " " +
               (rows.empty() ? "" : rows.front());
      }
    }
    if (damage_only) return out;
    if (outcome == kFailed && op().steps) {
      const std::string diff =
          host::DumpNotBetween(now, *before_, Reference(kWhole));
      if (!diff.empty()) {
        out += "; it failed (" + error + ") and left what no step writes: " +
               diff;
      }
    } else if (outcome == kFailed) {
      const std::string diff = host::DumpDifference(now, *before_);
      if (!diff.empty()) {
        out += "; it failed (" + error + ") and changed the file: " + diff;
      }
    } else if (outcome == kUnchanged) {
      const std::string diff = host::DumpDifference(now, *before_);
      if (!diff.empty()) out += "; it changed the file: " + diff;
    } else {
      const std::string diff =
          host::DumpDifference(host::WithoutRunValues(now), Reference(outcome));
      if (!diff.empty()) {
        out += "; it succeeded without its whole result: " + diff;
      }
    }
    return out;
  }

  // One run under `fault` (none: without a fault); what was wrong, "" when
  // nothing.
  std::string RunOnce(const std::optional<IoFault>& fault, bool& reached) {
    CallRun run = Start("run");
    // Every run starts from the same files.
    if (!before_) before_ = host::DumpFiles(run.dir);
    run.fault = fault;
    const int outcome = op().call(run);
    reached = run.reached;
    run.fault.reset();
    std::string out;
    for (const std::string& problem : run.problems) out += "; " + problem;
    const std::string files = FileProblems(outcome, run.error);
    out += files;
    if (outcome == kFailed) {
      // At once: no read of the document comes between.
      run.error.clear();
      const int again = op().call(run);
      if (again == kFailed) {
        out += "; run again without the fault it failed: " + run.error;
      } else if (files.empty()) {
        const std::string later = FileProblems(again, run.error, op().steps);
        if (!later.empty()) out += "; run again without the fault" + later;
      }
      // A write of another kind, for the calls that write nothing of the
      // document themselves.
      ClearError();
      if (run.doc != 0 && SetExternalData(run.doc, "after", "{}") != 1) {
        out += "; a write after it failed: " + host::Last().message;
      }
    }
    if (run.doc != 0) {
      ClearError();
      char* types = GetNodeTypesWithCounts(run.doc);
      if (types == nullptr) {
        out += "; the document no longer answers: " + host::Last().message;
      }
      FreeString(types);
    }
    if (run.doc != 0 && CloseDocument(run.doc) != 0) {
      out += "; closing failed: " + host::Last().message;
    }
    for (const auto& entry : fs::directory_iterator(run.dir)) {
      const std::string name = entry.path().filename();
      if (name.ends_with("-journal") || name.ends_with("-wal")) {
        out += "; left " + name;
      }
    }
    if (!fs::is_empty(root_ + "/tmp")) out += "; left temporary files";
    return out.empty() ? out : out.substr(2);
  }

  std::string root_;
  std::optional<std::string> old_tmpdir_;
  std::optional<FileDump> before_;
  std::map<int, FileDump> references_;
};

TEST_P(IoFaultTest, EveryFaultOfTheCall) {
  const bool wal = std::get<1>(GetParam()) == "wal";
  // Without a fault the call succeeds (and shows what it stores).
  {
    bool reached = false;
    ASSERT_EQ(RunOnce(std::nullopt, reached), "");
  }
  for (const FaultKind& kind : kFaultKinds) {
    for (IoFile file :
         {IoFile::kDatabase, wal ? IoFile::kWal : IoFile::kJournal}) {
      const std::string where = std::string(kind.name) + " of the " +
                                (file == IoFile::kDatabase ? "file"
                                 : wal                     ? "log"
                                                           : "journal");
      // Consecutive runs that went wrong the same way, reported together.
      std::string problem;
      int first = 0;
      int last = 0;
      auto report = [&] {
        if (problem.empty()) return;
        ADD_FAILURE() << where << ", N = " << first
                      << (last > first ? "-" + std::to_string(last) : "")
                      << ": " << problem;
      };
      for (int n = 1;; ++n) {
        bool reached = false;
        const IoFault fault{.call = kind.call,
                            .file = file,
                            .n = n,
                            .rc = kind.rc,
                            .stays = kind.stays};
        const std::string found = RunOnce(fault, reached);
        if (found != problem) {
          report();
          problem = found;
          first = n;
        }
        last = n;
        if (!reached) break;
        ASSERT_LT(n, 2000) << where;
      }
      report();
    }
  }
}

// Each call with a rollback journal, and with a write-ahead log where the
// journal mode matters.
std::vector<std::tuple<Operation, std::string>> Cases() {
  std::vector<std::tuple<Operation, std::string>> cases;
  for (const Operation& op : kOperations) {
    cases.emplace_back(op, "delete");
    if (!op.one_mode) cases.emplace_back(op, "wal");
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Calls, IoFaultTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  "_" + std::get<1>(info.param);
                         });

}  // namespace
