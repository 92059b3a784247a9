// Document files as a host meets them: left by a crashed writer (a hot
// journal, a write-ahead log), crafted (planted triggers and views), special
// files in place of documents, awkward names, and save targets with stale
// sidecars or held by another connection.
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lifecycle_fixture.h"
#include "model/errors.h"
#include "service/document_options.h"

namespace morvix::testkit {
namespace {

using service::DocumentOptions;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A raw SQLite connection of a second party (another program, or a writer
// that crashes).
class RawDb {
 public:
  explicit RawDb(const std::string& path) {
    EXPECT_EQ(
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr),
        SQLITE_OK);
  }
  ~RawDb() { Close(); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  void Exec(const std::string& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (err ? err : "");
    sqlite3_free(err);
  }
  std::string Text(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::string out = "<error>";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(st, 0);
      out = text ? reinterpret_cast<const char*>(text) : "<null>";
    } else {
      out += std::string(": ") + sqlite3_errmsg(db_);
    }
    sqlite3_finalize(st);
    return out;
  }
  // Closes without moving the write-ahead log into the file, as a program
  // that dies would.
  void CloseKeepingLog() {
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    Close();
  }
  void Close() {
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
};

bool Exists(const std::string& path) {
  return std::filesystem::exists(std::filesystem::symlink_status(path));
}

// What a file holds, read by SQLite itself: the integrity check, the
// number of parts and the number of parts whose text begins with `prefix`.
std::string FileState(const std::string& path, const std::string& prefix) {
  RawDb raw(path);
  return raw.Text("PRAGMA integrity_check") + " " +
         raw.Text("SELECT count(*) FROM mrvx_content_node_parts") + " " +
         raw.Text(
             "SELECT count(*) FROM mrvx_content_node_parts WHERE content "
             "LIKE '" +
             prefix + "%'");
}

class HostileFilesTest : public LifecycleTest {
 protected:
  // A document of `count` "text" children t0, t1, ... saved at `path`.
  void SaveTextChildren(const std::string& path, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "t" + std::to_string(i) + ",";
    auto doc = service_.CreateDocumentFromText(text, ",", {});
    ASSERT_TRUE(doc) << doc.error().Text();
    auto saved = service_.SaveDocument(**doc, path);
    ASSERT_TRUE(saved) << saved.error().Text();
    ASSERT_TRUE((*doc)->Close());
  }

  // The small document "root:(text:x[0],text:y[1])", open.
  model::DocumentPtr SmallDocument() {
    auto doc = service_.CreateDocumentFromText("x,y", ",", {});
    EXPECT_TRUE(doc) << doc.error().Text();
    return doc.value_or(nullptr);
  }

  // The texts of the root's children, joined with ",".
  static std::string ChildTexts(model::Document& doc) {
    auto root = doc.GetContentNode();
    if (root == nullptr) return "<no root>";
    auto children = root->GetChildren();
    if (!children) return "<" + children.error().Text() + ">";
    std::string out;
    for (const auto& child : *children) {
      if (!out.empty()) out += ",";
      out += child->GetContent();
    }
    return out;
  }

  // Another program starts rewriting every part of `path` with a page cache
  // so small that changed pages reach the file before the commit, and dies
  // before committing: the file holds uncommitted pages and a hot journal.
  static void CrashMidTransaction(const std::string& path) {
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
      sqlite3* db = nullptr;
      int rc =
          sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
      if (rc == SQLITE_OK) {
        rc = sqlite3_exec(db,
                          "PRAGMA journal_mode=DELETE; PRAGMA cache_size=10; "
                          "BEGIN; UPDATE mrvx_content_node_parts SET content "
                          "= 'UNCOMMITTED' || content;",
                          nullptr, nullptr, nullptr);
      }
      _exit(rc == SQLITE_OK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(Exists(path + "-journal"));
    // The uncommitted text did reach the file itself.
    ASSERT_NE(ReadFile(path).find("UNCOMMITTED"), std::string::npos);
  }

  // Copies a crashed file with its journal to a new name (the journal stays
  // hot for the copy).
  void CopyWithJournal(const std::string& from, const std::string& to) {
    for (const char* suffix : {"", "-journal"}) {
      std::filesystem::copy_file(
          from + suffix, to + suffix,
          std::filesystem::copy_options::overwrite_existing);
    }
  }
};

constexpr int kChildren = 3000;

// Opens that work on a copy see what SQLite sees through the file and its
// journal: the committed parts, none of the uncommitted ones; a save then
// writes exactly those.
TEST_F(HostileFilesTest, HotJournalIsHonouredByEveryOpen) {
  const std::string crashed = Path("crashed.mrvx");
  SaveTextChildren(crashed, kChildren);
  CrashMidTransaction(crashed);
  const DocumentOptions cases[] = {
      {},
      {.InMemory = true},
      {.InMemory = true, .Detached = false},
      {.Detached = false},
  };
  int n = 0;
  for (const DocumentOptions& options : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << n);
    const std::string path = Path("case" + std::to_string(n++) + ".mrvx");
    CopyWithJournal(crashed, path);
    auto doc = service_.OpenDocument(path, options);
    ASSERT_TRUE(doc) << doc.error().Text();
    const std::string texts = ChildTexts(**doc);
    EXPECT_EQ(texts.find("UNCOMMITTED"), std::string::npos);
    EXPECT_EQ(texts.substr(0, 8), "t0,t1,t2");
    const std::string saved = path + ".saved.mrvx";
    auto written = service_.SaveDocument(**doc, saved);
    ASSERT_TRUE(written) << written.error().Text();
    ASSERT_TRUE((*doc)->Close());
    EXPECT_EQ(FileState(saved, "UNCOMMITTED"),
              "ok " + std::to_string(kChildren) + " 0");
  }
  EXPECT_THAT(TempFiles(), IsEmpty());
}

TEST_F(HostileFilesTest, CommittedWriteAheadLogIsHonouredByEveryOpen) {
  const DocumentOptions cases[] = {
      {}, {.InMemory = true}, {.InMemory = true, .Detached = false}};
  int n = 0;
  for (const DocumentOptions& options : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << n);
    const std::string path = Path("wal" + std::to_string(n++) + ".mrvx");
    SaveTextChildren(path, 50);
    RawDb writer(path);
    writer.Exec("PRAGMA journal_mode=WAL");
    writer.Exec(
        "UPDATE mrvx_content_node_parts SET content = 'COMMITTED ' || "
        "content");
    writer.CloseKeepingLog();
    ASSERT_TRUE(Exists(path + "-wal"));
    auto doc = service_.OpenDocument(path, options);
    ASSERT_TRUE(doc) << doc.error().Text();
    EXPECT_EQ(ChildTexts(**doc).substr(0, 22), "COMMITTED t0,COMMITTED");
    ASSERT_TRUE((*doc)->Close());
  }
  EXPECT_THAT(TempFiles(), IsEmpty());
}

// A save replaces the target together with whatever journal or log a
// crashed writer left beside it: the next open reads the saved document.
TEST_F(HostileFilesTest, SaveOverTargetWithStaleSidecars) {
  const std::string with_log = Path("log.mrvx");
  SaveTextChildren(with_log, 200);
  {
    RawDb writer(with_log);
    writer.Exec("PRAGMA journal_mode=WAL");
    writer.Exec("UPDATE mrvx_content_node_parts SET content = 'STALE'");
    writer.CloseKeepingLog();
  }
  const std::string with_journal = Path("journal.mrvx");
  SaveTextChildren(with_journal, kChildren);
  CrashMidTransaction(with_journal);
  // A hot journal whose database file is gone.
  const std::string orphan = Path("orphan.mrvx");
  std::filesystem::copy_file(with_journal + "-journal", orphan + "-journal");

  auto doc = SmallDocument();
  ASSERT_NE(doc, nullptr);
  for (const std::string& target : {with_log, with_journal}) {
    SCOPED_TRACE(target);
    auto saved = service_.SaveDocument(*doc, target);
    ASSERT_TRUE(saved) << saved.error().Text();
    for (const char* sidecar : {"-wal", "-shm", "-journal"}) {
      EXPECT_FALSE(Exists(target + sidecar)) << sidecar;
    }
    EXPECT_EQ(FileState(target, "STALE"), "ok 2 0");
    auto back = service_.OpenDocument(target, {});
    ASSERT_TRUE(back) << back.error().Text();
    EXPECT_EQ(ChildTexts(**back), "x,y");
    ASSERT_TRUE((*back)->Close());
  }
  // Sidecars of a file that is gone are no one's: they go too.
  ASSERT_TRUE(service_.SaveDocument(*doc, orphan));
  EXPECT_FALSE(Exists(orphan + "-journal"));
  EXPECT_EQ(FileState(orphan, "x"), "ok 2 1");
  ASSERT_TRUE(doc->Close());
}

TEST_F(HostileFilesTest, SaveRefusesTargetHeldByAnotherConnection) {
  const std::string target = Path("held.mrvx");
  SaveTextChildren(target, 3);
  const std::string before = ReadFile(target);
  auto doc = SmallDocument();
  ASSERT_NE(doc, nullptr);
  {
    RawDb reader(target);
    reader.Exec("BEGIN");
    EXPECT_EQ(reader.Text("SELECT count(*) FROM mrvx_content_nodes"), "4");
    auto saved = service_.SaveDocument(*doc, target);
    ASSERT_FALSE(saved);
    EXPECT_THAT(saved.error().Text(),
                HasSubstr("is in use by another connection"));
    EXPECT_EQ(ReadFile(target), before);
    reader.Exec("COMMIT");
  }
  {
    // A connection in write-ahead-log mode, idle: its log and shared memory
    // belong to the file it has open.
    RawDb user(target);
    user.Exec("PRAGMA journal_mode=WAL");
    EXPECT_EQ(user.Text("SELECT count(*) FROM mrvx_content_nodes"), "4");
    auto saved = service_.SaveDocument(*doc, target);
    ASSERT_FALSE(saved);
    EXPECT_THAT(saved.error().Text(),
                HasSubstr("is in use by another connection"));
    EXPECT_EQ(user.Text("SELECT count(*) FROM mrvx_content_nodes"), "4");
  }
  ASSERT_TRUE(service_.SaveDocument(*doc, target));
  EXPECT_EQ(FileState(target, "x"), "ok 2 1");
  // Nothing of the refused attempt is left beside the target.
  for (const std::string& name : dir_holder_.List()) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
  ASSERT_TRUE(doc->Close());
}

// A trigger planted in a file runs on none of the library's writes and is
// copied into no saved file.
TEST_F(HostileFilesTest, PlantedTriggerNeverRunsAndIsNotSaved) {
  const std::string path = Path("trigger.mrvx");
  SaveTextChildren(path, 3);
  {
    RawDb crafter(path);
    crafter.Exec(
        "CREATE TRIGGER planted AFTER INSERT ON mrvx_content_node_parts BEGIN "
        "UPDATE mrvx_content_node_parts SET content = 'PWNED' WHERE id <> "
        "NEW.id; END;"
        "CREATE VIEW planted_view AS SELECT * FROM mrvx_content_nodes;");
  }
  const DocumentOptions cases[] = {{}, {.InMemory = true}, {.Detached = false}};
  int n = 0;
  for (const DocumentOptions& options : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << n);
    const std::string copy = Path("t" + std::to_string(n++) + ".mrvx");
    std::filesystem::copy_file(path, copy);
    auto doc = service_.OpenDocument(copy, options);
    ASSERT_TRUE(doc) << doc.error().Text();
    auto children = (*doc)->GetContentNode()->GetChildren();
    ASSERT_TRUE(children);
    ASSERT_TRUE(children->front()->SetContent("changed"));
    EXPECT_EQ(ChildTexts(**doc), "changed,t1,t2");
    const std::string saved = copy + ".saved.mrvx";
    ASSERT_TRUE(service_.SaveDocument(**doc, saved));
    ASSERT_TRUE((*doc)->Close());
    RawDb check(saved);
    EXPECT_EQ(check.Text("SELECT count(*) FROM sqlite_master WHERE type IN "
                         "('trigger', 'view')"),
              "0");
    EXPECT_EQ(check.Text("SELECT group_concat(content) FROM (SELECT content "
                         "FROM mrvx_content_node_parts ORDER BY content)"),
              "changed,t1,t2");
  }
}

// A view in place of a table the library reads (here one that recurses for
// ever) is refused at once.
TEST_F(HostileFilesTest, ViewInPlaceOfATableIsRefused) {
  const std::string path = Path("view.mrvx");
  SaveTextChildren(path, 3);
  {
    RawDb crafter(path);
    crafter.Exec(
        "DROP TABLE mrvx_metadata;"
        "CREATE VIEW mrvx_metadata AS WITH RECURSIVE r(id) AS (SELECT 1 "
        "UNION ALL SELECT id + 1 FROM r) SELECT id, 'x' AS metadata FROM r "
        "WHERE id < 0;");
  }
  const DocumentOptions cases[] = {{}, {.InMemory = true}, {.Detached = false}};
  for (const DocumentOptions& options : cases) {
    auto doc = service_.OpenDocument(path, options);
    ASSERT_FALSE(doc);
    EXPECT_THAT(doc.error().Text(),
                HasSubstr("not a document file: mrvx_metadata is a view"));
  }
  EXPECT_THAT(TempFiles(), IsEmpty());
}

// Whatever else may make an open run on, it is stopped after a time limit.
TEST_F(HostileFilesTest, OpenStopsAtItsTimeLimit) {
  const std::string path = Path("slow.mrvx");
  SaveTextChildren(path, kChildren);
  {
    // Work for the open: an index to make again over every part.
    RawDb crafter(path);
    crafter.Exec("DROP INDEX idx_content_node_parts_content_node_id");
  }
  service::DocumentService hurried(
      {.open_time_limit = std::chrono::nanoseconds(1)});
  for (const DocumentOptions& options :
       {DocumentOptions{}, DocumentOptions{.InMemory = true}}) {
    auto doc = hurried.OpenDocument(path, options);
    ASSERT_FALSE(doc);
    EXPECT_THAT(doc.error().Text(), HasSubstr("time limit"));
  }
  EXPECT_THAT(TempFiles(), IsEmpty());
}

// Only regular files that begin as SQLite databases do are opened; the
// check never blocks.
TEST_F(HostileFilesTest, SpecialFilesAndOtherFilesAreRefused) {
  const std::string fifo = Path("pipe.mrvx");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string junk = Path("junk.mrvx");
  {
    std::ofstream out(junk);
    out << std::string(300, 'j');
  }
  struct Case {
    std::string path;
    std::string text;
  } cases[] = {
      {fifo, "not a regular file: " + fifo},
      {"/dev/zero", "not a regular file: /dev/zero"},
      {junk, "not a document file: " + junk},
  };
  for (const Case& c : cases) {
    for (const DocumentOptions& options :
         {DocumentOptions{}, DocumentOptions{.InMemory = true},
          DocumentOptions{.Detached = false}}) {
      SCOPED_TRACE(c.path);
      auto doc = service_.OpenDocument(c.path, options);
      ASSERT_FALSE(doc);
      EXPECT_THAT(doc.error().Text(), HasSubstr(c.text));
    }
  }
  EXPECT_THAT(TempFiles(), IsEmpty());
  // Nor is a special file replaced by a save.
  auto doc = SmallDocument();
  ASSERT_NE(doc, nullptr);
  auto saved = service_.SaveDocument(*doc, fifo);
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error().Text(), HasSubstr("not a regular file: " + fifo));
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_TRUE(doc->Close());
}

TEST_F(HostileFilesTest, LongNamesAndTheNameMemory) {
  auto doc = SmallDocument();
  ASSERT_NE(doc, nullptr);
  // The longest name most file systems take, less a little.
  const std::string long_name = Path(std::string(245, 'n') + ".mrvx");
  auto saved = service_.SaveDocument(*doc, long_name);
  ASSERT_TRUE(saved) << saved.error().Text();
  auto back = service_.OpenDocument(long_name, {});
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(ChildTexts(**back), "x,y");
  ASSERT_TRUE((*back)->Close());

  // A file named ":memory:" is a file like any other.
  struct WorkingDirectory {
    explicit WorkingDirectory(const std::string& dir)
        : old(std::filesystem::current_path()) {
      std::filesystem::current_path(dir);
    }
    ~WorkingDirectory() { std::filesystem::current_path(old); }
    std::filesystem::path old;
  } in_dir(dir_);
  ASSERT_TRUE(service_.SaveDocument(*doc, "./:memory:"));
  for (const DocumentOptions& options :
       {DocumentOptions{.Detached = false},
        DocumentOptions{.InMemory = true, .Detached = false},
        DocumentOptions{}}) {
    auto in_place = service_.OpenDocument(":memory:", options);
    ASSERT_TRUE(in_place) << in_place.error().Text();
    EXPECT_EQ(ChildTexts(**in_place), "x,y");
    ASSERT_TRUE((*in_place)->Close());
  }
  auto created =
      service_.CreateDocument({.InMemory = false, .MrvxPath = ":memory:"});
  ASSERT_TRUE(created) << created.error().Text();
  EXPECT_NE((*created)->GetMrvxPath(), ":memory:");
  ASSERT_TRUE((*created)->Close());
  ASSERT_TRUE(doc->Close());
}

TEST_F(HostileFilesTest, EmptyPathsAndSavesInsideATransaction) {
  auto doc = SmallDocument();
  ASSERT_NE(doc, nullptr);
  auto opened = service_.OpenDocument("", {});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().Text(), "failed to open document: path is empty");
  auto saved = service_.SaveDocument(*doc, "");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().Text(), "path is empty");

  ASSERT_TRUE(doc->BeginTransaction());
  ASSERT_TRUE(
      doc->GetContentNode()->AddChildContent("text", "z", std::nullopt));
  const std::string target = Path("in-transaction.mrvx");
  saved = service_.SaveDocument(*doc, target);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().Text(),
            "commit or roll back the transaction before saving");
  auto bytes = service_.GetDocumentBytes(*doc);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().Text(),
            "failed to get document bytes: commit or roll back the "
            "transaction before saving");
  EXPECT_FALSE(Exists(target));
  // The host's transaction is still open and holds its work.
  ASSERT_TRUE(doc->CommitTransaction());
  EXPECT_EQ(ChildTexts(*doc), "x,y,z");
  ASSERT_TRUE(service_.SaveDocument(*doc, target));
  ASSERT_TRUE(doc->Close());
  EXPECT_THAT(TempFiles(), IsEmpty());
}

}  // namespace
}  // namespace morvix::testkit
