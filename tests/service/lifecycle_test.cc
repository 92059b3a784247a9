/*
 * Takes documents through create, save, open and close on real files and compares what comes back
 * with what went in. Trees are compared as text: BuildAndSave writes a fixed tree, DumpDocument
 * renders what a document holds, and kTree is the expected rendering. Failures arrive as result
 * values, so a test asserts a result before using what it holds. Documents are closed before the
 * search for leftovers of their disk copies, since a working copy lives as long as its document.
 * The last tests go below the service, to a database connection on the stored file.
 */
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "db/database.h"
#include "lifecycle_fixture.h"
#include "db/database_copy.h"
#include "service/document_options.h"
#include "model/errors.h"

namespace morvix::testkit {
namespace {

using model::DocumentPtr;
using service::DocumentOptions;

// "type:content[index](children...)" for the whole tree below `node`.
std::string Dump(const model::ContentNodePtr& node) {
  // The index is optional and printed only when set. A root without content or index therefore
  // prints as "root:", with children following directly in parentheses.
  std::string out = node->GetNodeType() + ":" + node->GetContent();
  if (auto index = node->GetIndex()) out += "[" + std::to_string(*index) + "]";
  auto children = node->GetChildren();
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function returning a string. If the children cannot be read, the failure is recorded and the
  // node prints as a leaf.
  EXPECT_TRUE(children) << children.error().Text();
  if (children && !children->empty()) {
    out += "(";
    for (size_t i = 0; i < children->size(); ++i) {
      if (i > 0) out += ",";
      out += Dump((*children)[i]);
    }
    out += ")";
  }
  return out;
}

// A document may have no root, in which case GetContentNode gives null. The placeholder turns that
// into a readable mismatch, since Dump dereferences its argument at once.
std::string DumpDocument(model::Document& doc) {
  auto root = doc.GetContentNode();
  return root ? Dump(root) : "<no root>";
}

// A small document of three levels, saved at `path`.
void BuildAndSave(const service::DocumentService& service,
                  const std::string& path, std::string* uuid = nullptr) {
  // The ASSERT macros in this helper return from the helper only. The calling test runs on with
  // the failure recorded, so a later failed open there may have its cause here.
  auto doc = service.CreateDocument({});
  ASSERT_TRUE(doc) << doc.error().Text();
  auto root = (*doc)->GetContentNode();
  ASSERT_TRUE(root);
  auto page = (*doc)->CreateNodeWithOptions("page", "p1", false, root, 0);
  ASSERT_TRUE(page) << page.error().Text();
  auto line = (*doc)->CreateNodeWithOptions("line", "hello", false, *page, 0);
  ASSERT_TRUE(line);
  // The only child of its line gets index 1, so the dump shows that the given index is kept and
  // not recounted from the child's position.
  ASSERT_TRUE((*doc)->CreateNodeWithOptions("word", "world", false, *line, 1));
  ASSERT_TRUE((*doc)->CreateNodeWithOptions("page", "p2", false, root, 1));
  ASSERT_TRUE((*doc)->SetMetadata("title", model::MetadataValue(
                                               model::JsonValue("Report"))));
  if (uuid) *uuid = (*doc)->GetUuid();
  // Saving must come before Close, because a closed document refuses to be saved. Closing here
  // also means that callers read the tree from the file and not from this object.
  auto saved = service.SaveDocument(**doc, path);
  ASSERT_TRUE(saved) << saved.error().Text();
  ASSERT_TRUE((*doc)->Close());
}

// The dump of what BuildAndSave writes: "word:world[1]" sits inside "line:hello[0]", which sits
// inside "page:p1[0]", and "page:p2[1]" follows as the sibling of p1.
constexpr const char* kTree =
    "root:(page:p1[0](line:hello[0](word:world[1])),page:p2[1])";

TEST_F(LifecycleTest, NewDocumentSavedAndReopenedKeepsTreeAndMetadata) {
  std::string uuid;
  BuildAndSave(service_, Path("doc.mrvx"), &uuid);
  auto doc = service_.OpenDocument(Path("doc.mrvx"), {});
  ASSERT_TRUE(doc) << doc.error().Text();
  EXPECT_EQ(DumpDocument(**doc), kTree);
  EXPECT_EQ((*doc)->GetUuid(), uuid);
  EXPECT_EQ((*doc)->GetVersion(), "6.0.0");
  // Kept in a local variable so that the metadata outlives the pointer that Get returns below.
  model::DocumentMetadata metadata = (*doc)->GetMetadata();
  const model::MetadataValue* title = metadata.Get("title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->ToJson(), model::JsonValue("Report"));
  ASSERT_TRUE((*doc)->Close());
  EXPECT_THAT(TempFiles(), ::testing::IsEmpty());
}

TEST_F(LifecycleTest, PartsDepthAndPageSurviveSaveAndReopen) {
  auto doc = service_.CreateDocument({});
  ASSERT_TRUE(doc);
  auto root = (*doc)->GetContentNode();
  // The only page gets index 3, so the page number expected of the word further down cannot be
  // mistaken for the page's position, which would be 0.
  auto page = (*doc)->CreateNodeWithOptions("page", "", false, root, 3);
  ASSERT_TRUE(page);
  auto line = (*doc)->CreateNodeWithOptions("line", "", false, *page, 0);
  ASSERT_TRUE(line);
  // The middle part has a ContentIdx and no text, the outer two have text and no ContentIdx, so
  // both kinds must survive the save in their order.
  const std::vector<model::ContentPart> parts = {
      {.Position = 0, .Content = "Hello ", .ContentIdx = std::nullopt},
      {.Position = 1, .Content = "", .ContentIdx = 0},
      {.Position = 2, .Content = "world", .ContentIdx = std::nullopt}};
  ASSERT_TRUE((*line)->SetContentParts(parts));
  ASSERT_TRUE((*doc)->CreateNodeWithOptions("word", "w", false, *line, 0));
  ASSERT_TRUE(service_.SaveDocument(**doc, Path("parts.mrvx")));
  ASSERT_TRUE((*doc)->Close());

  // The first document is closed by now, so everything below is read from the saved file through
  // new node objects.
  auto back = service_.OpenDocument(Path("parts.mrvx"), {});
  ASSERT_TRUE(back);
  auto pages = (*back)->GetContentNode()->GetChildren();
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), 1u);
  auto lines = pages->front()->GetChildren();
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 1u);
  const model::ContentNodePtr& read = lines->front();
  // The line was created with empty content, so this text comes from its parts: "Hello " + "" +
  // "world".
  EXPECT_EQ(read->GetContent(), "Hello world");
  auto read_parts = read->GetContentParts();
  ASSERT_TRUE(read_parts);
  ASSERT_EQ(read_parts->size(), 3u);
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ((*read_parts)[i].Position, parts[i].Position);
    EXPECT_EQ((*read_parts)[i].Content, parts[i].Content);
    EXPECT_EQ((*read_parts)[i].ContentIdx, parts[i].ContentIdx);
  }
  auto words = read->GetChildren();
  ASSERT_TRUE(words);
  ASSERT_EQ(words->size(), 1u);
  EXPECT_EQ(words->front()->GetDepth().value_or(-1), 3);
  EXPECT_EQ(words->front()->GetPage().value_or(-1), 3);
  EXPECT_EQ(read->GetDepth().value_or(-1), 2);
  ASSERT_TRUE((*back)->Close());
}

// The open flags, case by case: the file worked on, what remains after
// close, and whether the host's file is touched.
TEST_F(LifecycleTest, OpenFlags) {
  const std::string original = Path("doc.mrvx");
  BuildAndSave(service_, original);
  // The bytes of the untouched file are the reference for deciding whether a case changed the
  // host's file.
  const std::string pristine = ReadFile(original);
  enum class Working { kTempCopy, kInPlace, kMemory };
  struct Case {
    DocumentOptions options;
    Working working;
    bool host_exists_while_open;
    bool host_exists_after;
    bool host_changed;
  };
  // By default the document works on a temporary copy, and DeleteOnClose then removes nothing of
  // the host's. Detached = false works on the host's file itself, so changes reach it and
  // DeleteOnClose deletes it. InMemory takes precedence over both as the place of work. Where the
  // file does not exist afterwards, host_changed is not looked at.
  const Case cases[] = {
      {{}, Working::kTempCopy, true, true, false},
      {{.DeleteOnClose = true}, Working::kTempCopy, true, true, false},
      {{.InMemory = true}, Working::kMemory, true, true, false},
      {{.InMemory = true, .DeleteOnClose = true}, Working::kMemory, true, true,
       false},
      {{.Detached = false}, Working::kInPlace, true, true, true},
      {{.Detached = false, .DeleteOnClose = true}, Working::kInPlace, true,
       false, false},
      {{.InMemory = true, .Detached = false}, Working::kMemory, true, true,
       false},
      // In place with delete-on-close: the host's file is gone at once.
      {{.InMemory = true, .Detached = false, .DeleteOnClose = true},
       Working::kMemory, false, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << n++);
    const std::string path = Path("m.mrvx");
    // Each case starts from a fresh copy, because an earlier one may have changed or deleted the
    // file at this path.
    std::filesystem::copy_file(
        original, path, std::filesystem::copy_options::overwrite_existing);
    auto doc = service_.OpenDocument(path, c.options);
    ASSERT_TRUE(doc) << doc.error().Text();
    const std::string working = (*doc)->GetMrvxPath();
    switch (c.working) {
      case Working::kMemory:
        EXPECT_EQ(working, ":memory:");
        EXPECT_THAT(TempFiles(), ::testing::IsEmpty());
        break;
      case Working::kTempCopy:
        // rfind with start position 0 can match only at the beginning, so a result of 0 means that
        // the working path starts with this prefix.
        EXPECT_EQ(working.rfind(tmp_ + "/mrvx_", 0), 0u) << working;
        break;
      case Working::kInPlace:
        EXPECT_EQ(working, path);
        break;
    }
    EXPECT_EQ(std::filesystem::exists(path), c.host_exists_while_open);
    EXPECT_EQ(DumpDocument(**doc), kTree);
    // A write is needed to tell the modes apart: without it, working in place and working on a
    // copy could leave the same bytes behind.
    ASSERT_TRUE((*doc)->CreateNodeWithOptions(
        "page", "p3", false, (*doc)->GetContentNode(), 2));
    ASSERT_TRUE((*doc)->Close());
    EXPECT_THAT(TempFiles(), ::testing::IsEmpty());
    EXPECT_EQ(std::filesystem::exists(path), c.host_exists_after);
    // The file can be read and compared only if it is expected to remain.
    if (c.host_exists_after) {
      EXPECT_EQ(ReadFile(path) != pristine, c.host_changed);
    }
  }
}

TEST_F(LifecycleTest, SaveOverExistingFileAndToAwkwardPaths) {
  BuildAndSave(service_, Path("a.mrvx"));
  // Splitting at the comma gives "x" at index 0 and "y" at index 1. This differs from the tree
  // already in a.mrvx, so the first target shows that old content is replaced and not merged.
  auto other = service_.CreateDocumentFromText("x,y", ",", {});
  ASSERT_TRUE(other);
  const std::vector<std::string> targets = {
      Path("a.mrvx"),                   // over an existing document
      Path("it's here.mrvx"),           // single quote in the name
      Path("new/nested/dir/doc.mrvx"),  // directories made on the way
      Path("file:doc.mrvx"),            // a plain path, not a URI
  };
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    auto saved = service_.SaveDocument(**other, target);
    ASSERT_TRUE(saved) << saved.error().Text();
    auto back = service_.OpenDocument(target, {});
    ASSERT_TRUE(back) << back.error().Text();
    EXPECT_EQ(DumpDocument(**back), "root:(text:x[0],text:y[1])");
    // Saving keeps the identity of the document: each of the saved files carries the same UUID as
    // the document still open.
    EXPECT_EQ((*back)->GetUuid(), (*other)->GetUuid());
    ASSERT_TRUE((*back)->Close());
  }
  // Nothing is left beside the targets.
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    // Directories such as tmp and new have no extension. A side file such as "a.mrvx-journal" has
    // the extension ".mrvx-journal" and would fail here. The iterator does not descend, so only
    // the top level is checked.
    EXPECT_EQ(entry.path().extension(), entry.is_directory() ? "" : ".mrvx")
        << entry.path();
  }
  ASSERT_TRUE((*other)->Close());
  EXPECT_THAT(TempFiles(), ::testing::IsEmpty());
}

TEST_F(LifecycleTest, SavingOntoItsOwnFileUnderAnotherSpellingKeepsIt) {
  const std::string path = Path("own.mrvx");
  BuildAndSave(service_, path);
  ASSERT_EQ(symlink(path.c_str(), Path("link.mrvx").c_str()), 0);
  // Working in place makes own.mrvx the live database of this document, so each save below has the
  // same file as source and target.
  auto doc = service_.OpenDocument(path, DocumentOptions{.Detached = false});
  ASSERT_TRUE(doc);
  ASSERT_TRUE((*doc)->CreateNodeWithOptions("page", "p3", false,
                                            (*doc)->GetContentNode(), 2));
  // The relative path is computed from the current directory of the test process, which gives a
  // spelling that shares no leading text with the absolute path.
  std::string cwd_relative = std::filesystem::relative(path).string();
  for (const std::string& spelling :
       {Path("link.mrvx"), "./" + cwd_relative, Path("./own.mrvx")}) {
    SCOPED_TRACE(spelling);
    auto saved = service_.SaveDocument(**doc, spelling);
    ASSERT_TRUE(saved) << saved.error().Text();
    // The document is still open and must remain readable after each save. Removing or emptying
    // the target before copying would lose the tree, including p3.
    EXPECT_EQ(DumpDocument(**doc),
              "root:(page:p1[0](line:hello[0](word:world[1])),page:p2[1],"
              "page:p3[2])");
  }
  ASSERT_TRUE((*doc)->Close());
  auto back = service_.OpenDocument(path, {});
  ASSERT_TRUE(back);
  EXPECT_EQ(DumpDocument(**back),
            "root:(page:p1[0](line:hello[0](word:world[1])),page:p2[1],"
            "page:p3[2])");
  ASSERT_TRUE((*back)->Close());
}

TEST_F(LifecycleTest, SaveRefusals) {
  auto doc = service_.CreateDocument({});
  ASSERT_TRUE(doc);
  auto mem = service_.SaveDocument(**doc, ":memory:");
  ASSERT_FALSE(mem);
  EXPECT_EQ(mem.error().Text(), "cannot save in-memory document as in-memory");

  BuildAndSave(service_, Path("f.mrvx"));
  auto file_doc = service_.OpenDocument(Path("f.mrvx"), {});
  ASSERT_TRUE(file_doc);
  // The target is refused for a document opened from a file as well; only the refusal is checked
  // here, not its text.
  EXPECT_FALSE(service_.SaveDocument(**file_doc, ":memory:"));
  ASSERT_TRUE((*file_doc)->Close());

  ASSERT_TRUE((*doc)->Close());
  ASSERT_TRUE((*doc)->Close());  // a second close does nothing
  auto closed = service_.SaveDocument(**doc, Path("late.mrvx"));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().Text(), "document is closed");
  // The refusal comes without a trace on disk: no file is created at the target.
  EXPECT_FALSE(std::filesystem::exists(Path("late.mrvx")));
}

TEST_F(LifecycleTest, BytesRoundTrip) {
  auto doc = service_.CreateDocumentFromText("alpha|beta", "|", {});
  ASSERT_TRUE(doc);
  auto bytes = service_.GetDocumentBytes(**doc);
  ASSERT_TRUE(bytes) << bytes.error().Text();
  ASSERT_GE(bytes->size(), 16u);
  // The SQLite header string is 16 bytes long including its final NUL. The explicit length keeps
  // that NUL, which a string built from the bare literal would drop. The size check above keeps
  // the iterator range within the buffer.
  EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 16),
            std::string("SQLite format 3\0", 16));
  EXPECT_THAT(TempFiles(), ::testing::IsEmpty());
  for (bool inmemory : {false, true}) {
    auto back = service_.OpenDocumentFromBytes(*bytes, DocumentOptions{.InMemory = inmemory});
    ASSERT_TRUE(back) << back.error().Text();
    EXPECT_EQ(DumpDocument(**back), "root:(text:alpha[0],text:beta[1])");
    EXPECT_EQ((*back)->GetUuid(), (*doc)->GetUuid());
    // Opened on disk, the bytes need a temporary file while the document is open; opened in
    // memory, they need none. So the directory is empty exactly when inmemory is true.
    EXPECT_EQ(TempFiles().empty(), inmemory);
    ASSERT_TRUE((*back)->Close());
    EXPECT_THAT(TempFiles(), ::testing::IsEmpty());
  }
  ASSERT_TRUE((*doc)->Close());
}

TEST_F(LifecycleTest, FromTextSplitsTrimsAndKeepsPositions) {
  auto doc = service_.CreateDocumentFromText("a,, b ,c", ",", {});
  ASSERT_TRUE(doc);
  // The pieces are "a", "", " b " and "c" at positions 0 to 3. The empty one gives no node, " b "
  // is trimmed, and the indexes keep the gap at 1.
  EXPECT_EQ(DumpDocument(**doc), "root:(text:a[0],text:b[2],text:c[3])");
  ASSERT_TRUE((*doc)->Close());
  // No separator and an empty separator mean the same: the whole text becomes the content of the
  // root, with its outer spaces kept and no child nodes.
  for (auto separator : {std::optional<std::string_view>(),
                         std::optional<std::string_view>("")}) {
    auto whole = service_.CreateDocumentFromText(" a, b ", separator, {});
    ASSERT_TRUE(whole);
    EXPECT_EQ(DumpDocument(**whole), "root: a, b ");
    ASSERT_TRUE((*whole)->Close());
  }
}

TEST_F(LifecycleTest, BadInputIsRefusedAndLeavesNothingBehind) {
  const std::string junk = Path("junk.mrvx");
  {
    std::ofstream out(junk);
    out << "this is not a database, just some text long enough to matter";
  }
  const std::string junk_before = ReadFile(junk);
  struct Case {
    std::string path;
    std::string text;
    DocumentOptions options;
  } cases[] = {
      {Path("missing.mrvx"),
       "failed to open document: document not found: stat " +
           Path("missing.mrvx") + ": no such file or directory",
       {}},
      {dir_,
       "failed to open document: document not found: path is a directory: " +
           dir_,
       {}},
      {junk, "", {}},
      {junk, "", {.InMemory = true}},
      {junk, "", {.Detached = false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto doc = service_.OpenDocument(c.path, c.options);
    ASSERT_FALSE(doc);
    if (!c.text.empty()) {
      EXPECT_EQ(doc.error().Text(), c.text);
      // The text of "document not found", not that error itself.
      EXPECT_FALSE(Is(doc.error(), model::ErrDocumentNotFound));
    } else {
      // An empty text in a case stands for this message, which is the same for the temporary copy,
      // in-memory and in-place opens of the junk file.
      EXPECT_EQ(doc.error().Text(),
                "failed to open document: not a document file: " + junk);
    }
    EXPECT_THAT(TempFiles(), ::testing::IsEmpty());
  }
  EXPECT_EQ(ReadFile(junk), junk_before);
  // SQLite creates a missing file by default when it opens one, so a failed open must also be
  // shown not to have made it.
  EXPECT_FALSE(std::filesystem::exists(Path("missing.mrvx")));

  const uint8_t garbage[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                             16, 17, 18, 19, 20};
  EXPECT_FALSE(service_.OpenDocumentFromBytes(garbage, {}));
  EXPECT_THAT(TempFiles(), ::testing::IsEmpty());

  // Zero bytes make an empty database: no metadata, no root.
  auto empty = service_.OpenDocumentFromBytes({}, {});
  ASSERT_TRUE(empty) << empty.error().Text();
  EXPECT_EQ((*empty)->GetContentNode(), nullptr);
  ASSERT_TRUE((*empty)->Close());
  EXPECT_THAT(TempFiles(), ::testing::IsEmpty());
}

TEST_F(LifecycleTest, TransactionsOnTheDocumentsConnection) {
  auto doc = service_.CreateDocument({});
  ASSERT_TRUE(doc);
  auto root = (*doc)->GetContentNode();
  ASSERT_TRUE((*doc)->BeginTransaction());
  // The second begin fails but leaves the first transaction active, as the rollback below still
  // succeeds and takes the node with it.
  EXPECT_FALSE((*doc)->BeginTransaction());
  ASSERT_TRUE((*doc)->CreateNodeWithOptions("page", "gone", false, root, 0));
  ASSERT_TRUE((*doc)->RollbackTransaction());
  EXPECT_EQ(DumpDocument(**doc), "root:");
  // The rollback ended the transaction, so there is nothing to commit.
  EXPECT_FALSE((*doc)->CommitTransaction());
  ASSERT_TRUE((*doc)->BeginTransaction());
  ASSERT_TRUE((*doc)->CreateNodeWithOptions("page", "kept", false, root, 0));
  ASSERT_TRUE((*doc)->CommitTransaction());
  EXPECT_EQ(DumpDocument(**doc), "root:(page:kept[0])");
  ASSERT_TRUE((*doc)->Close());
  EXPECT_EQ((*doc)->BeginTransaction().error().Text(), "document is closed");
}

// A stored table definition with a statement smuggled in after it: the copy
// into memory and the table-by-table save refuse it instead of running it.
TEST_F(LifecycleTest, StoredDefinitionsRunOneStatementOnly) {
  const std::string path = Path("crafted.mrvx");
  BuildAndSave(service_, path);
  {
    // The raw SQLite handle is used because the file must be altered beneath the document layer.
    // With writable_schema on, the stored definition of extra becomes "CREATE TABLE extra(y); DROP
    // TABLE victim". Replaying that text whole would drop the victim table.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    char* err = nullptr;
    int rc = sqlite3_exec(
        raw,
        "CREATE TABLE victim(x); INSERT INTO victim VALUES (1);"
        "CREATE TABLE extra(y);"
        "PRAGMA writable_schema=ON;"
        "UPDATE sqlite_master SET sql = sql || '; DROP TABLE victim' "
        "WHERE name = 'extra';",
        nullptr, nullptr, &err);
    ASSERT_EQ(rc, SQLITE_OK) << (err ? err : "");
    sqlite3_close(raw);
  }
  // Counts the rows of victim in the named schema; the query fails if the table has been dropped.
  auto victim_rows = [](db::Connection& conn, const std::string& schema) {
    return conn.QueryOneSql<int64_t>("SELECT count(*) FROM " + schema +
                                     ".victim");
  };
  // Into memory.
  auto mem = service_.OpenDocument(path, DocumentOptions{.InMemory = true});
  EXPECT_FALSE(mem);
  EXPECT_THAT(TempFiles(), ::testing::IsEmpty());

  // Table by table into a fresh file.
  auto doc = service_.OpenDocument(path, {});
  ASSERT_TRUE(doc) << doc.error().Text();
  // An empty file is a valid empty SQLite database, so the target exists beforehand but holds no
  // tables.
  const std::string target = Path("copy.mrvx");
  { std::ofstream touch(target); }
  ASSERT_TRUE((*doc)->Close());
  auto conn = db::Connection::Open(path);
  ASSERT_TRUE(conn) << conn.error().Text();
  EXPECT_FALSE(db::CopyDatabaseByAttach(**conn, target));
  // One row was inserted, so a count of 1 shows that the appended DROP did not reach the source.
  auto still = victim_rows(**conn, "main");
  ASSERT_TRUE(still) << still.error().Text();
  EXPECT_EQ(*still, 1);
}

TEST_F(LifecycleTest, AttachCopyCarriesEveryTableRowAndIndex) {
  BuildAndSave(service_, Path("src.mrvx"));
  auto doc = service_.OpenDocument(Path("src.mrvx"), {});
  ASSERT_TRUE(doc);
  const std::string target = Path("copy.mrvx");
  { std::ofstream touch(target); }
  ASSERT_TRUE((*doc)->Close());
  auto conn = db::Connection::Open(Path("src.mrvx"));
  ASSERT_TRUE(conn) << conn.error().Text();
  auto copied = db::CopyDatabaseByAttach(**conn, target);
  ASSERT_TRUE(copied) << copied.error().Text();
  (void)(*conn)->Close();
  // Lists "type name" for the schema objects in sorted order, so creation order does not matter.
  // SQLite's internal sqlite_ objects are left out. Only names and types are compared here; the
  // dump below checks the copied content.
  auto catalogue = [](const std::string& file) {
    auto opened = db::Connection::Open(file);
    EXPECT_TRUE(opened);
    auto rows = (*opened)->QueryManySql<std::string>(
        "SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE "
        "'sqlite_%' ORDER BY 1");
    EXPECT_TRUE(rows);
    return *rows;
  };
  EXPECT_EQ(catalogue(target), catalogue(Path("src.mrvx")));
  auto back = service_.OpenDocument(target, {});
  ASSERT_TRUE(back);
  EXPECT_EQ(DumpDocument(**back), kTree);
  ASSERT_TRUE((*back)->Close());
}

}  // namespace
}  // namespace morvix::testkit
