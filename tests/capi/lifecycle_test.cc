/*
 * Takes documents through creation, opening, saving, conversion to and from bytes, transactions
 * and closing, and checks both the results and the files left on disk. Tests that need a file
 * build it with SavedFile, open it under some set of flags, and then look at the directory, the
 * temporary files or the document's content. Handles are plain numbers that the test has to give
 * back, nodes through FreeHandle and documents through CloseDocument, and a failed call is judged
 * by its return value and the last error.
 */
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host.h"
#include "saved_document.h"

namespace {

using host::Take;

// Any failure of stat counts as absence, so a path that cannot be reached also gives false.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The names in a directory.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  // A directory that cannot be opened gives an empty set, which fails a comparison with a set that
  // names a file.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..")) {
        names.insert(e->d_name);
      }
    }
    closedir(d);
  }
  return names;
}

// A file that cannot be opened reads as an empty string, the same as an empty file, so a caller
// that needs the file to be there has to check for that.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Each test works in a directory of its own, which is also $TMPDIR.
class LifecycleTest : public host::OwnTmpdirTest {
 protected:
  // A saved document with one "para" child "saved" under its root.
  std::string SavedFile(const char* name = "doc.mrvx") {
    // The default name gives the same path on each call, so a test that calls this in a loop
    // removes the file between rounds.
    const std::string path = dir_ + "/" + name;
    const uint64_t doc = CreateDocument(nullptr);
    const uint64_t root = GetDocumentContentNode(doc);
    // AddChildContent returns a handle to the new node, which is freed at once because only the
    // stored node matters. Index -1 puts the child after the existing ones.
    FreeHandle(AddChildContent(root, "para", "saved", -1));
    FreeHandle(root);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so cannot
    // stand in a function that returns a string.
    EXPECT_EQ(SaveDocument(doc, path.c_str()), 0) << host::Last().message;
    EXPECT_EQ(CloseDocument(doc), 0);
    return path;
  }

  // An invalid document handle gives -1 here, so it cannot be mistaken for a document without
  // paragraphs.
  int64_t Paras(uint64_t doc) { return GetNodeCountByTypeName(doc, "para"); }
};

TEST_F(LifecycleTest, CreateWithOptions) {
  for (const char* options :
       {static_cast<const char*>(nullptr), "", "{}", "null",
        R"({"INMEMORY":true,"uuid":"u","contentNode":{},"metadata":null})"}) {
    const uint64_t doc = CreateDocument(options);
    ASSERT_NE(doc, 0u) << (options ? options : "NULL") << host::Last().message;
    const uint64_t root = GetDocumentContentNode(doc);
    EXPECT_EQ(Take(GetNodeType(root)), "root");
    FreeHandle(root);
    EXPECT_EQ(CloseDocument(doc), 0);
  }
  // The inputs fail for different reasons: text that does not parse, an array at the top level, a
  // string where a boolean belongs, and an array where an object belongs. All must share one
  // message prefix.
  for (const char* bad :
       {"not json", "[1]", R"({"inmemory":"yes"})", R"({"metadata":[]})"}) {
    EXPECT_EQ(CreateDocument(bad), 0u) << bad;
    EXPECT_LAST_ERROR_PREFIX(100, "invalid JSON input: ");
  }
  const std::string path = dir_ + "/never.mrvx";
  // The path goes into the JSON unescaped, so it must hold no quote or backslash.
  const std::string options =
      R"({"mrvxPath":")" + path + R"(","deleteOnClose":true})";
  const uint64_t doc = CreateDocument(options.c_str());
  ASSERT_NE(doc, 0u);
  // Naming a path in the options writes nothing to disk: the file is absent while the document is
  // open and after it closes.
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(CloseDocument(doc), 0);
  EXPECT_FALSE(Exists(path));
}

// The metadata row as stored: reserved keys at the top, the host's own keys
// in the nested "metadata" object, the top-level "source" over one inside
// "metadata", and numbers held as doubles (2^53 + 1 reads as 2^53).
TEST_F(LifecycleTest, CreationMetadataAsStored) {
  const uint64_t doc = CreateDocument(R"({
      "metadata": {"labels": ["l"], "mine": 9007199254740993,
                   "source": {"connector": "inner"}},
      "source": {"connector": "top", "headers": {"n": 9007199254740993}}})");
  ASSERT_NE(doc, 0u) << host::Last().message;
  int length = 0;
  void* bytes = GetDocumentBytes(doc, &length);
  ASSERT_NE(bytes, nullptr) << host::Last().message;
  // The length is passed because a database image holds zero bytes, at which a plain C string
  // would end. The copy lets the library's buffer be freed right away.
  const std::string file(static_cast<const char*>(bytes), length);
  FreeBytes(bytes);
  EXPECT_EQ(CloseDocument(doc), 0);
  // The search works on the raw image because SQLite stores text unencoded. It also fixes the
  // order of the keys: "labels" has moved out of the nested object and stands before "metadata".
  for (const char* stored :
       {R"("labels":["l"],"metadata":{"mine":9007199254740992},)",
        R"("source":{"connector":"top","headers":{"n":9007199254740992}})"}) {
    EXPECT_NE(file.find(stored), std::string::npos) << stored;
  }
  // The overridden source must be gone from the whole image, not just from the place where the
  // top-level one is stored.
  EXPECT_EQ(file.find("inner"), std::string::npos);
}

TEST_F(LifecycleTest, CreateFromText) {
  // The cut gives three pieces, "first", "" and "  last  ". Pieces are trimmed and a blank one
  // makes no node, yet it still uses up its position, so the two children have the indexes 0 and
  // 2.
  const uint64_t doc = CreateDocumentFromText("first\n\n  last  ", "\n", 0);
  ASSERT_NE(doc, 0u) << host::Last().message;
  const uint64_t root = GetDocumentContentNode(doc);
  int n = 0;
  const auto kids = host::TakeArray(GetNodeChildren(root, &n), n);
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(Take(GetNodeType(kids[0])), "text");
  EXPECT_EQ(Take(GetNodeContent(kids[0])), "first");
  EXPECT_EQ(GetNodeIndex(kids[0]), 0);
  EXPECT_EQ(Take(GetNodeContent(kids[1])), "last");
  EXPECT_EQ(GetNodeIndex(kids[1]), 2);
  host::FreeAll(kids);
  FreeHandle(root);
  EXPECT_EQ(CloseDocument(doc), 0);

  // With no separator the text goes on the root itself, untrimmed and with its line break, and no
  // child is made.
  const uint64_t whole = CreateDocumentFromText("a\n b ", nullptr, 1);
  ASSERT_NE(whole, 0u);
  const uint64_t whole_root = GetDocumentContentNode(whole);
  EXPECT_EQ(Take(GetNodeContent(whole_root)), "a\n b ");
  EXPECT_EQ(GetNodeChildCount(whole_root), 0);
  FreeHandle(whole_root);
  EXPECT_EQ(CloseDocument(whole), 0);

  EXPECT_EQ(CreateDocumentFromText(nullptr, "\n", 0), 0u);
  EXPECT_LAST_ERROR(100, "text cannot be nil");
}

// Cut at a separator, a text registers the node type "text" even when no
// piece makes a node; without a separator it registers none.
TEST_F(LifecycleTest, CreateFromTextRegistersTheTextType) {
  struct TextCase {
    const char* text;
    const char* separator;
    int text_nodes;  // the count of the "text" type; -1 for no such type
  };
  // "a| |b" cuts into three pieces of which the middle one is blank, hence 2. An empty separator
  // behaves like a null one, hence -1 in both of the last rows.
  const TextCase cases[] = {
      {"  |  ", "|", 0}, {"", "|", 0},           {" \t|\n", "|", 0},
      {"a| |b", "|", 2}, {"  |  ", nullptr, -1}, {"  |  ", "", -1},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" cut at " +
                 (c.separator ? c.separator : "NULL"));
    const uint64_t doc = CreateDocumentFromText(c.text, c.separator, 0);
    ASSERT_NE(doc, 0u) << host::Last().message;
    const std::string types = Take(GetNodeTypesWithCounts(doc));
    // The value survives when the pattern finds nothing, which tells a missing type (-1) from a
    // registered type without nodes (0).
    int count = -1;
    RE2::PartialMatch(types, R"re(\{"count":(\d+),"id":\d+,"name":"text"\})re",
                      &count);
    EXPECT_EQ(count, c.text_nodes) << types;
    EXPECT_EQ(CloseDocument(doc), 0);
  }
}

TEST_F(LifecycleTest, OpenFlagsMatrix) {
  struct Case {
    int detached, in_memory, delete_on_close;
    int temp_files_while_open;
    bool file_kept;
  };
  // A temporary file exists only for a detached open that is not in memory, which works on a copy
  // on disk. The host's file is lost only when delete_on_close is set and detached is not: {1, 0,
  // 1} keeps it, {0, 0, 1} removes it.
  const Case cases[] = {
      {1, 0, 0, 1, true}, {1, 0, 1, 1, true},  {1, 1, 0, 0, true},
      {1, 1, 1, 0, true}, {0, 0, 0, 0, true},  {0, 0, 1, 0, false},
      {0, 1, 0, 0, true}, {0, 1, 1, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.detached << c.in_memory << c.delete_on_close);
    // Built anew for each row, since some rows delete it.
    const std::string path = SavedFile();
    const uint64_t doc =
        OpenDocument(path.c_str(), c.detached, c.in_memory, c.delete_on_close);
    ASSERT_NE(doc, 0u) << host::Last().message;
    EXPECT_EQ(Paras(doc), 1);
    EXPECT_EQ(TempFiles(), c.temp_files_while_open);
    // In this combination the file is already gone while the document is open, as the content has
    // been read into memory. The other deleting row, {0, 0, 1}, is checked only after the close.
    if (c.in_memory && c.delete_on_close && !c.detached) {
      EXPECT_FALSE(Exists(path));
    }
    EXPECT_EQ(CloseDocument(doc), 0);
    EXPECT_EQ(TempFiles(), 0);
    EXPECT_EQ(Exists(path), c.file_kept);
    // The result is ignored because the file may already have been deleted by the close.
    unlink(path.c_str());
  }
}

// A file in WAL mode gets a log and a shared-memory index beside it while
// SQLite reads it. Opening, in any mode, and closing leave beside the host's
// file only what was there before.
TEST_F(LifecycleTest, OpeningAWalFileLeavesNothingBesideIt) {
  // A directory below $TMPDIR keeps the library's temporary files out of the listing, so that
  // Names shows only what lies beside the host's file.
  const std::string host_dir = dir_ + "/host";
  ASSERT_EQ(mkdir(host_dir.c_str(), 0700), 0);
  const std::string path = host_dir + "/wal.mrvx";
  {
    const std::string saved = SavedFile();
    ASSERT_EQ(rename(saved.c_str(), path.c_str()), 0);
  }
  // SQLite records WAL mode in the database file, so it still holds for the opens below, after
  // this connection has closed.
  host::RunSql(path, "PRAGMA journal_mode=WAL;");
  // The starting point has to be clean: the last connection to close normally folds the log into
  // the file and removes the log and index. Otherwise leftovers could not be laid to an open
  // below.
  ASSERT_EQ(Names(host_dir), std::set<std::string>{"wal.mrvx"});
  const struct {
    const char* name;
    int detached, in_memory;
  } modes[] = {{"detached", 1, 0},
               {"detached in memory", 1, 1},
               {"in place", 0, 0},
               {"in memory from the file", 0, 1}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    const uint64_t doc = OpenDocument(path.c_str(), m.detached, m.in_memory, 0);
    ASSERT_NE(doc, 0u) << host::Last().message;
    EXPECT_EQ(Paras(doc), 1);
    EXPECT_EQ(CloseDocument(doc), 0);
    EXPECT_EQ(Names(host_dir), std::set<std::string>{"wal.mrvx"});
  }
  EXPECT_EQ(TempFiles(), 0);
}

// A crashed writer's log (with or without its index) beside the host's file:
// a detached open reads the commits in it and leaves the host's file and the
// log as they were, with nothing beside them that was not there.
TEST_F(LifecycleTest, DetachedOpenLeavesACrashedWritersLogAsItWas) {
  const std::string host_dir = dir_ + "/host";
  ASSERT_EQ(mkdir(host_dir.c_str(), 0700), 0);
  // This file serves only as the source of the copies. With automatic checkpoints off, the update
  // stays in the log, so a copied main file still says "saved" and only its log says "from the
  // log".
  const std::string live = host_dir + "/live.mrvx";
  {
    const std::string saved = SavedFile();
    ASSERT_EQ(rename(saved.c_str(), live.c_str()), 0);
  }
  // While the shell still has the file open with a commit in its log, the
  // file is copied with its log (and, once, with its index too), as a crash
  // would leave them.
  host::RunSql(live,
               "PRAGMA journal_mode=WAL;\n"
               "PRAGMA wal_autocheckpoint=0;\n"
               "UPDATE mrvx_content_node_parts SET content = 'from the log' "
               "WHERE content = 'saved';\n"
               ".shell cp " + live + " " + host_dir + "/log.mrvx\n"
               ".shell cp " + live + "-wal " + host_dir + "/log.mrvx-wal\n"
               ".shell cp " + live + " " + host_dir + "/both.mrvx\n"
               ".shell cp " + live + "-wal " + host_dir + "/both.mrvx-wal\n"
               ".shell cp " + live + "-shm " + host_dir + "/both.mrvx-shm\n");
  ASSERT_EQ(unlink(live.c_str()), 0);
  for (const char* name : {"log.mrvx", "both.mrvx"}) {
    const std::string path = host_dir + "/" + name;
    const std::string file = Contents(path);
    const std::string log = Contents(path + "-wal");
    // Guards the comparison further down: a missing log reads as empty both before and after, and
    // would pass unnoticed.
    ASSERT_FALSE(log.empty());
    const std::set<std::string> before = Names(host_dir);
    for (int in_memory : {0, 1}) {
      SCOPED_TRACE(testing::Message() << name << " in memory " << in_memory);
      const uint64_t doc = OpenDocument(path.c_str(), 1, in_memory, 0);
      ASSERT_NE(doc, 0u) << host::Last().message;
      const uint64_t root = GetDocumentContentNode(doc);
      // ChildTexts gives each child as text and index. "saved:0" here would mean that the log had
      // been ignored.
      EXPECT_EQ(host::ChildTexts(root),
                std::vector<std::string>{"from the log:0"});
      FreeHandle(root);
      EXPECT_EQ(CloseDocument(doc), 0);
      // For log.mrvx this also means that no index file appears. The second round, in memory,
      // starts from the same files only because the first left them unchanged.
      EXPECT_EQ(Names(host_dir), before);
      EXPECT_EQ(Contents(path), file);
      EXPECT_EQ(Contents(path + "-wal"), log);
    }
  }
}

TEST_F(LifecycleTest, DetachedChangesReachTheFileOnlyBySaving) {
  const std::string path = SavedFile();
  uint64_t doc = OpenDocument(path.c_str(), 1, 0, 0);
  uint64_t root = GetDocumentContentNode(doc);
  FreeHandle(AddChildContent(root, "para", "unsaved", -1));
  FreeHandle(root);
  EXPECT_EQ(CloseDocument(doc), 0);
  doc = OpenDocument(path.c_str(), 1, 0, 0);
  // The count is still 1, because the paragraph added before the close went only into the working
  // copy.
  EXPECT_EQ(Paras(doc), 1);
  root = GetDocumentContentNode(doc);
  FreeHandle(AddChildContent(root, "para", "saved too", -1));
  FreeHandle(root);
  // Saving a detached document to the path it came from is allowed and replaces what the file
  // held, so the next open finds 2 paragraphs.
  EXPECT_EQ(SaveDocument(doc, path.c_str()), 0) << host::Last().message;
  EXPECT_EQ(CloseDocument(doc), 0);
  doc = OpenDocument(path.c_str(), 1, 1, 0);
  EXPECT_EQ(Paras(doc), 2);
  EXPECT_EQ(CloseDocument(doc), 0);
}

TEST_F(LifecycleTest, OpenFailures) {
  EXPECT_EQ(OpenDocument(nullptr, 1, 0, 0), 0u);
  EXPECT_LAST_ERROR(100, "path cannot be nil");
  EXPECT_EQ(OpenDocument((dir_ + "/missing.mrvx").c_str(), 1, 0, 0), 0u);
  EXPECT_LAST_ERROR_PREFIX(
      100,
      "failed to open document: failed to open document: document not found");
  EXPECT_EQ(OpenDocument(dir_.c_str(), 0, 0, 0), 0u);
  const auto e = host::Last();
  EXPECT_NE(e.message.find("path is a directory: " + dir_), std::string::npos)
      << e.message;
  ClearError();
  // A file that is no database is refused before anything reads it.
  const std::string junk = dir_ + "/junk.mrvx";
  // The file is longer than SQLite's 100-byte header, so it is refused for its content and not for
  // being short.
  FILE* f = std::fopen(junk.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(std::string(200, 'x').c_str(), f);
  std::fclose(f);
  EXPECT_EQ(OpenDocument(junk.c_str(), 0, 0, 0), 0u);
  EXPECT_LAST_ERROR(100,
                    "failed to open document: failed to open document: not a "
                    "document file: " +
                        junk);
  EXPECT_EQ(OpenDocumentFromBytes("x", -1, 0), 0u);
  EXPECT_LAST_ERROR(100, "length cannot be negative");
  EXPECT_EQ(OpenDocumentFromBytes(nullptr, 5, 0), 0u);
  EXPECT_LAST_ERROR(100, "data cannot be null");
  // 29 is the length of the text without its terminating zero.
  EXPECT_EQ(OpenDocumentFromBytes("not a database at all, really", 29, 0), 0u);
  EXPECT_LAST_ERROR_PREFIX(100, "failed to open document from bytes: ");
  // None of the refused opens, from a path or from bytes, may leave a working copy behind.
  EXPECT_EQ(TempFiles(), 0);
}

TEST_F(LifecycleTest, BytesRoundTrip) {
  const uint64_t doc = OpenDocument(SavedFile().c_str(), 1, 0, 0);
  // An impossible length, so that a call which does not write it can be noticed. The same value is
  // used again at the end to show that a failed call leaves it alone.
  int length = -7;
  EXPECT_EQ(GetDocumentBytes(doc, nullptr), nullptr);
  EXPECT_LAST_ERROR(100, "length pointer cannot be null");
  void* bytes = GetDocumentBytes(doc, &length);
  ASSERT_NE(bytes, nullptr) << host::Last().message;
  ASSERT_GE(length, 16);
  // The 16 bytes include the zero that ends SQLite's header string, hence memcmp and not a string
  // comparison.
  EXPECT_EQ(std::memcmp(bytes, "SQLite format 3\0", 16), 0);
  EXPECT_EQ(TempFiles(), 1);  // only the working copy
  EXPECT_EQ(CloseDocument(doc), 0);

  for (int in_memory : {0, 1}) {
    // The buffer outlives the document it came from and is opened twice, so opening must neither
    // change it nor take ownership. It is freed after the loop.
    const uint64_t again = OpenDocumentFromBytes(bytes, length, in_memory);
    ASSERT_NE(again, 0u) << host::Last().message;
    EXPECT_EQ(Paras(again), 1);
    EXPECT_EQ(CloseDocument(again), 0);
    EXPECT_EQ(TempFiles(), 0);
  }
  FreeBytes(bytes);
  length = -7;
  EXPECT_EQ(GetDocumentBytes(doc, &length), nullptr);
  EXPECT_EQ(length, -7);
  EXPECT_LAST_ERROR(100, "invalid document handle");
}

TEST_F(LifecycleTest, SaveCloseAndTransactions) {
  const uint64_t doc = CreateDocument(nullptr);
  EXPECT_EQ(SaveDocument(doc, ":memory:"), -1);
  EXPECT_LAST_ERROR(
      100,
      "failed to save document: cannot save in-memory document as in-memory");
  EXPECT_EQ(SaveDocument(doc, nullptr), -1);
  EXPECT_LAST_ERROR(100, "path cannot be nil");
  // Neither "a" nor "b" exists yet, so the save has to create both directories.
  const std::string nested = dir_ + "/a/b/doc.mrvx";
  EXPECT_EQ(SaveDocument(doc, nested.c_str()), 0) << host::Last().message;
  EXPECT_TRUE(Exists(nested));

  // The transaction calls return 1 for success and 0 for failure, unlike SaveDocument and
  // CloseDocument, which return 0 and -1.
  EXPECT_EQ(BeginTransaction(doc), 1);
  // The refused second begin must leave the first transaction open, or the rollback that follows
  // would have nothing to end.
  EXPECT_EQ(BeginTransaction(doc), 0);
  EXPECT_LAST_ERROR_PREFIX(100, "failed to begin transaction: ");
  EXPECT_EQ(RollbackTransaction(doc), 1);
  EXPECT_EQ(CommitTransaction(doc), 0);
  EXPECT_LAST_ERROR_PREFIX(100, "failed to commit transaction: ");

  EXPECT_EQ(PreloadForLabelling(doc), 0);
  EXPECT_EQ(ClearLabellingCache(doc), 0);
  EXPECT_EQ(CloseDocument(doc), 0);
  EXPECT_EQ(CloseDocument(doc), -1);
  EXPECT_LAST_ERROR(100, "invalid document handle");
  for (auto fn : {PreloadForLabelling, ClearLabellingCache}) {
    EXPECT_EQ(fn(doc), -1);
    EXPECT_LAST_ERROR(100, "invalid document handle");
  }
  for (auto fn : {BeginTransaction, CommitTransaction, RollbackTransaction}) {
    EXPECT_EQ(fn(doc), 0);
    EXPECT_LAST_ERROR(100, "invalid document handle");
  }
}

TEST_F(LifecycleTest, HandlesCountAndAreNeverReused) {
  auto active = host::ActiveHandles;
  // Counts are compared with this starting value, so handles left by earlier tests in the process
  // do not matter.
  const int before = active();
  const uint64_t doc = CreateDocument(nullptr);
  EXPECT_EQ(active(), before + 1);
  const uint64_t root = GetDocumentContentNode(doc);
  EXPECT_GT(root, doc);
  EXPECT_EQ(active(), before + 2);
  FreeHandle(root);
  // Freeing a handle twice is harmless: the final count must still come back to the starting
  // value, not one below it.
  FreeHandle(root);
  const uint64_t root2 = GetDocumentContentNode(doc);
  EXPECT_GT(root2, root);
  EXPECT_EQ(GetNodeType(root), nullptr);
  EXPECT_LAST_ERROR(100, "invalid node handle");
  FreeHandle(root2);
  EXPECT_EQ(CloseDocument(doc), 0);
  EXPECT_EQ(active(), before);
  const uint64_t next = CreateDocument(nullptr);
  // Numbers go on rising even when all handles of this test are gone, so a stale handle cannot
  // come to mean a newer object.
  EXPECT_GT(next, root2);
  // Freeing a document handle forgets it without closing.
  FreeHandle(next);
  EXPECT_EQ(active(), before);
  EXPECT_EQ(CloseDocument(next), -1);
  EXPECT_LAST_ERROR(100, "invalid document handle");
}

}  // namespace
