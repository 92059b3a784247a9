/*
 * Runs the content exception, note, native document, knowledge, processing step, external data and
 * metadata queries against a database and checks what they store, return and refuse. The fixture
 * takes its connection from DbTest and builds a ReviewQueries on it; a test then writes through q_
 * or, where a state can't be made that way, through raw SQL on conn_. Results are compared as
 * whole rows, as lists of ids, or with Count, which looks at the tables without going through q_.
 * Expected ids are written out as 1, 2, 3 in insertion order, so a test needs tables that start
 * empty, and reordering its inserts changes the ids it must expect.
 */
#include "db/queries/review.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testing/db_fixture.h"
#include "testing/status_matchers.h"

namespace morvix::db {
namespace {


// Expects a single-row read to have failed with ErrNoRows and no other error. The ASSERT returns
// from this helper alone, which is enough to keep error() from being called on a result that holds
// a value; the calling test runs on either way.
template <typename T>
void ExpectNoRows(const Result<T>& r) {
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(Is(r.error(), ErrNoRows)) << r.error().Text();
}

// Gives the tests a ReviewQueries over the connection of DbTest. NoteQueriesTest derives from it
// to add the rows that notes refer to.
class ReviewQueriesTest : public testkit::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A fatal assertion in DbTest::SetUp returns only from that function, so the failure has to be
    // checked here before conn_ is used.
    if (HasFatalFailure()) return;
    q_ = std::make_unique<ReviewQueries>(conn_.get());
  }

  // Counts rows by pasting the argument straight after FROM, so it may carry a condition as well
  // as a table name, as in "mrvx_content_exceptions WHERE id = 3 AND tag IS NULL". Text is not
  // quoted or bound, so pass literals only.
  int64_t Count(std::string_view table) {
    auto n = conn_->QueryOneSql<int64_t>("SELECT COUNT(*) FROM " +
                                         std::string(table));
    EXPECT_TRUE(n.has_value()) << n.error().Text();
    // A failed query gives -1, which no COUNT(*) can equal, so the comparison in the caller fails
    // too.
    return n.value_or(-1);
  }

  // Works on the raw pointer of conn_, so it can only be made once DbTest::SetUp has run.
  std::unique_ptr<ReviewQueries> q_;
};

// The two times differ in all three arguments, with a non-zero second one and third ones of
// opposite sign, so mixing up two time columns or dropping a part can show up in a comparison.
const Time kMarch = Time::FromUnix(1709647629, 123456789, 3600);
const Time kApril = Time::FromUnix(1712000000, 500000000, -5 * 3600);

// ---------------------------------------------------------------------------
// Content exceptions

ContentException FullContentException() {
  // Leaves ID at its default because the insert assigns it; a test that compares a stored row with
  // this value sets the expected ID first.
  return {.Message = "no total",
          .ExceptionDetails = "{\"a\":1}",
          .ExceptionType = "missing",
          .Severity = "ERROR",
          .Path = "a/b",
          .ClosingComment = "closed",
          .Open = true,
          .NodeUuid = "17",
          .ExceptionTypeID = "type-7",
          .CreatedAt = kMarch,
          .Tag = "total",
          .GroupUuid = "g-1",
          .TagUuid = "tag-1"};
}

// Checks three forms of input in turn: all fields given, none given, and an optional text that is
// present but empty. They become rows 1, 2 and 3.
TEST_F(ReviewQueriesTest, ContentExceptionRoundTripsEveryColumn) {
  ContentException given = FullContentException();
  ASSERT_OK_AND_ASSIGN(ContentException full,
                       q_->CreateContentException(given));
  // The insert ignored the default ID and assigned 1, so the expected value takes that ID before
  // the whole rows are compared.
  given.ID = 1;
  EXPECT_EQ(full, given);
  ASSERT_OK_AND_ASSIGN(ContentException read, q_->GetContentExceptionByID(1));
  EXPECT_EQ(read, full);

  // Nothing given stores NULL everywhere but the flag (0); the uuid column is
  // left to the database.
  ASSERT_OK_AND_ASSIGN(ContentException empty, q_->CreateContentException({}));
  EXPECT_EQ(empty, ContentException{.ID = 2});
  ASSERT_OK_AND_ASSIGN(read, q_->GetContentExceptionByID(2));
  EXPECT_EQ(read, empty);
  EXPECT_EQ(Count("mrvx_content_exceptions WHERE uuid IS NULL AND "
                  "node_uuid IS NULL AND message IS NULL AND tag IS NULL "
                  "AND created_on IS NULL AND open = 0"),
            1);
  // A present but empty optional text is stored NULL too; a stored empty
  // text reads back present.
  ASSERT_OK(q_->CreateContentException({.Tag = ""}));
  EXPECT_EQ(Count("mrvx_content_exceptions WHERE id = 3 AND tag IS NULL"), 1);
  // The empty text has to be written by SQL, since creating the row with an empty tag has just
  // stored NULL.
  ASSERT_OK(conn_->ExecScript(
      "UPDATE mrvx_content_exceptions SET tag = '' WHERE id = 3"));
  EXPECT_EQ(q_->GetContentExceptionByID(3)->Tag, "");
}

// Inserts raw flag values, including NULL and 2, because the bool field of ContentException can't
// express them.
TEST_F(ReviewQueriesTest, OpenContentExceptionsAreThoseWithOpenOne) {
  ASSERT_OK(conn_->ExecScript(
      "INSERT INTO mrvx_content_exceptions (open) "
      "VALUES (1), (0), (NULL), (1), (2)"));
  ASSERT_OK_AND_ASSIGN(auto all, q_->ListAllContentExceptions());
  EXPECT_EQ(morvix::testkit::RowIds(all),
            (std::vector<int64_t>{1, 2, 3, 4, 5}));
  // NULL reads closed, any other value but 0 open.
  std::vector<bool> flags;
  for (const ContentException& e : all) flags.push_back(e.Open);
  EXPECT_EQ(flags, (std::vector<bool>{true, false, false, true, true}));
  // The list selects on the stored value 1 and not on the flag as read: row 5 holds 2, so its Open
  // is true, yet it is left out and only 1 and 4 come back.
  ASSERT_OK_AND_ASSIGN(auto open, q_->ListOpenContentExceptions());
  EXPECT_EQ(morvix::testkit::RowIds(open), (std::vector<int64_t>{1, 4}));
}

// Uses two identical rows, so that an update reaching beyond its id would be seen on row 2.
TEST_F(ReviewQueriesTest, ContentExceptionUpdateRewritesEveryColumn) {
  ASSERT_OK(q_->CreateContentException(FullContentException()));
  ASSERT_OK(q_->CreateContentException(FullContentException()));
  ASSERT_OK(conn_->ExecScript(
      "UPDATE mrvx_content_exceptions SET uuid = 'ce-1' WHERE id = 1"));
  // Fields left out here had values in the stored row, such as Severity "ERROR". The comparison
  // with the row read back shows that an update clears them and does not merge with what was
  // there.
  ContentException update{
      .ID = 1, .Message = "fixed", .Open = false, .CreatedAt = kApril};
  ASSERT_OK(q_->UpdateContentException(update));
  ASSERT_OK_AND_ASSIGN(ContentException read, q_->GetContentExceptionByID(1));
  EXPECT_EQ(read, update);
  // The stored uuid stays.
  EXPECT_EQ(Count("mrvx_content_exceptions WHERE id = 1 AND uuid = 'ce-1'"),
            1);
  // The other row is untouched; an unknown id changes nothing.
  ASSERT_OK(q_->UpdateContentException({.ID = 99, .Message = "x"}));
  ContentException untouched = FullContentException();
  untouched.ID = 2;
  ASSERT_OK_AND_ASSIGN(read, q_->GetContentExceptionByID(2));
  EXPECT_EQ(read, untouched);
  EXPECT_EQ(Count("mrvx_content_exceptions"), 2);
}

TEST_F(ReviewQueriesTest, ContentExceptionDeletes) {
  for (int i = 0; i < 3; ++i) ASSERT_OK(q_->CreateContentException({}));
  // Deleting an id succeeds whether or not it exists, as 99 shows. The remaining rows keep their
  // ids, 1 and 3.
  ASSERT_OK(q_->DeleteContentException(2));
  ASSERT_OK(q_->DeleteContentException(99));
  ExpectNoRows(q_->GetContentExceptionByID(2));
  ASSERT_OK_AND_ASSIGN(auto all, q_->ListAllContentExceptions());
  EXPECT_EQ(morvix::testkit::RowIds(all), (std::vector<int64_t>{1, 3}));
  ASSERT_OK(q_->DeleteAllContentExceptions());
  EXPECT_EQ(Count("mrvx_content_exceptions"), 0);
}

// ---------------------------------------------------------------------------
// Notes

class NoteQueriesTest : public ReviewQueriesTest {
 protected:
  void SetUp() override {
    ReviewQueriesTest::SetUp();
    // The base SetUp may have stopped on a fatal failure, its own or that of DbTest, and the
    // inserts below need a working connection.
    if (HasFatalFailure()) return;
    // Two data objects with one attribute each, for the foreign keys.
    ASSERT_OK(conn_->ExecScript(
        "INSERT INTO mrvx_data_objects (id, uuid) VALUES (1, 'o1'), (2, 'o2');"
        "INSERT INTO mrvx_data_attributes (id, data_object_id) "
        "VALUES (1, 1), (2, 2);"));
  }
};

TEST_F(NoteQueriesTest, NoteRoundTripsEveryColumn) {
  // The values are positional and must follow the order in which Note declares its fields. The
  // parent is absent because this is the first note and there is nothing it could answer.
  Note p{0,     "n-1",        "Title",           "body",
         "COMMENT", 1,         1,                 "g-1",
         std::nullopt, JsonMap{{"k", 2.0}}, kMarch, kApril};
  ASSERT_OK_AND_ASSIGN(Note created, q_->CreateNote(p));
  EXPECT_EQ(created, (Note{1, "n-1", "Title", "body", "COMMENT", 1, 1, "g-1",
                           std::nullopt, JsonMap{{"k", 2.0}}, kMarch, kApril}));
  ASSERT_OK_AND_ASSIGN(Note read, q_->GetNoteByUuid("n-1"));
  EXPECT_EQ(read, created);
}

// An empty type is neither replaced by "TEXT" nor turned into NULL: the list for "TEXT" stays
// empty, while the list for the empty type finds the note.
TEST_F(NoteQueriesTest, EmptyNoteTypeIsStoredAsGiven) {
  ASSERT_OK_AND_ASSIGN(Note note, q_->CreateNote({.Content = ""}));
  EXPECT_EQ(note.NoteType, "");
  EXPECT_EQ(note.Content, "");
  ASSERT_OK_AND_ASSIGN(auto text, q_->ListNotesByType("TEXT"));
  EXPECT_TRUE(text.empty());
  ASSERT_OK_AND_ASSIGN(auto blank, q_->ListNotesByType(""));
  EXPECT_EQ(morvix::testkit::RowIds(blank), (std::vector<int64_t>{1}));
}

// Stores five notes and runs each list query over them from a table of cases, comparing ids only.
TEST_F(NoteQueriesTest, NoteListsSelectByOneColumn) {
  // id: 1 root of object 1; 2 answers 1, attribute 1, group g; 3 answers 1,
  // group g; 4 root, object 2, attribute 2, type TEXT; 5 answers 2.
  std::vector<Note> notes = {
      {.Content = "a", .NoteType = "COMMENT", .DataObjectID = 1},
      {.Content = "b",
       .NoteType = "TEXT",
       .DataAttributeID = 1,
       .GroupUuid = "g",
       .ParentNoteID = 1},
      {.Content = "c",
       .NoteType = "COMMENT",
       .GroupUuid = "g",
       .ParentNoteID = 1},
      {.Content = "d",
       .NoteType = "TEXT",
       .DataObjectID = 2,
       .DataAttributeID = 2},
      {.Content = "e", .NoteType = "TEXT", .ParentNoteID = 2},
  };
  // Insertion order matters twice: it gives the ids 1 to 5 used below, and a parent must already
  // exist when its answer is stored, as note 2 must before note 5.
  for (const auto& n : notes) ASSERT_OK(q_->CreateNote(n));

  using List = std::function<Result<std::vector<Note>>()>;
  // One list query to run: the label printed on failure, the call itself, made only when the loop
  // reaches it, and the ids wanted in order.
  struct Case {
    const char* name;
    List list;
    std::vector<int64_t> want;
  };
  // An absent argument selects nothing, even where rows hold NULL in that column: the children of
  // none are not the roots 1 and 4, which need ListRootNotes. The object lists look at the note's
  // own column only, so note 2 is missing for object 1 although its attribute 1 belongs to that
  // object.
  std::vector<Case> cases = {
      {"all", [&] { return q_->ListAllNotes(); }, {1, 2, 3, 4, 5}},
      {"roots", [&] { return q_->ListRootNotes(); }, {1, 4}},
      {"children of 1", [&] { return q_->ListChildNotes(1); }, {2, 3}},
      {"children of 2", [&] { return q_->ListChildNotes(2); }, {5}},
      {"children of none",
       [&] { return q_->ListChildNotes(std::nullopt); },
       {}},
      {"object 1", [&] { return q_->ListNotesByDataObjectID(1); }, {1}},
      {"object none",
       [&] { return q_->ListNotesByDataObjectID(std::nullopt); },
       {}},
      {"attribute 2", [&] { return q_->ListNotesByDataAttributeID(2); }, {4}},
      {"attribute none",
       [&] { return q_->ListNotesByDataAttributeID(std::nullopt); },
       {}},
      {"group g", [&] { return q_->ListNotesByGroupUuid("g"); }, {2, 3}},
      {"group none",
       [&] { return q_->ListNotesByGroupUuid(std::nullopt); },
       {}},
      {"type TEXT", [&] { return q_->ListNotesByType("TEXT"); }, {2, 4, 5}},
      {"type unknown", [&] { return q_->ListNotesByType("X"); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rows = c.list();
    // Stops the test before a failed result is dereferenced below.
    ASSERT_TRUE(rows.has_value()) << rows.error().Text();
    EXPECT_EQ(morvix::testkit::RowIds(*rows), c.want);
  }
}

// Note 1 has no uuid, yet a lookup with an absent uuid does not find it; absent never matches
// absent.
TEST_F(NoteQueriesTest, GetNoteByUUIDNeedsAMatchingUuid) {
  ASSERT_OK(q_->CreateNote({.Content = "no uuid", .NoteType = "TEXT"}));
  ASSERT_OK(q_->CreateNote({.Uuid = "u", .Content = "x", .NoteType = "TEXT"}));
  ExpectNoRows(q_->GetNoteByUuid(std::nullopt));
  ExpectNoRows(q_->GetNoteByUuid("other"));
  ASSERT_OK_AND_ASSIGN(Note found, q_->GetNoteByUuid("u"));
  EXPECT_EQ(found.ID, 2);
}

TEST_F(NoteQueriesTest, RefusedNotesLeaveTheTableAsItWas) {
  ASSERT_OK(q_->CreateNote({.Uuid = "u", .Content = "x", .NoteType = "T"}));
  // Each note breaks one constraint: the first repeats the uuid "u", the others name a data
  // object, an attribute and a parent with id 42, which does not exist.
  std::vector<Note> refused = {
      {.Uuid = "u", .Content = "dup", .NoteType = "T"},
      {.Content = "x", .NoteType = "T", .DataObjectID = 42},
      {.Content = "x", .NoteType = "T", .DataAttributeID = 42},
      {.Content = "x", .NoteType = "T", .ParentNoteID = 42},
  };
  for (const auto& p : refused) {
    auto r = q_->CreateNote(p);
    EXPECT_FALSE(r.has_value()) << p.Content;
  }
  EXPECT_EQ(Count("mrvx_notes"), 1);
}

// Builds the chain 1, 2, 3, each answering the one before, and a separate root note 4, then
// updates and deletes.
TEST_F(NoteQueriesTest, UpdateAndDeleteNotes) {
  ASSERT_OK(q_->CreateNote({.Uuid = "a", .Content = "x", .NoteType = "T"}));
  ASSERT_OK(
      q_->CreateNote({.Content = "y", .NoteType = "T", .ParentNoteID = 1}));
  ASSERT_OK(
      q_->CreateNote({.Content = "z", .NoteType = "T", .ParentNoteID = 2}));
  ASSERT_OK(q_->CreateNote({.Content = "w", .NoteType = "T"}));

  // Rewrites note 4 in full and also makes it an answer to note 1. That is why deleting note 1
  // later leaves the table empty: 2 and 4 go as its answers and 3 goes with 2.
  Note update{4, "b", "t", "new", "TEXT", 2, 2, "g", 1,
              JsonMap{{"u", true}}, kMarch, kApril};
  ASSERT_OK(q_->UpdateNote(update));
  ASSERT_OK(q_->UpdateNote({.ID = 99, .Content = "none", .NoteType = "T"}));
  ASSERT_OK_AND_ASSIGN(Note read, q_->GetNoteByUuid("b"));
  EXPECT_EQ(read, (Note{4, "b", "t", "new", "TEXT", 2, 2, "g", 1,
                        JsonMap{{"u", true}}, kMarch, kApril}));

  // Deleting a note deletes its answers, recursively.
  ASSERT_OK(q_->DeleteNote(1));
  ASSERT_OK(q_->DeleteNote(99));
  EXPECT_EQ(Count("mrvx_notes"), 0);

  // The table is empty by now, so DeleteAllNotes needs a new note to have something to delete.
  ASSERT_OK(q_->CreateNote({.Content = "x", .NoteType = "T"}));
  ASSERT_OK(q_->DeleteAllNotes());
  EXPECT_EQ(Count("mrvx_notes"), 0);
}

// ---------------------------------------------------------------------------
// Native documents

CreateNativeDocumentParams Doc(std::string name, Bytes data) {
  // The size must be taken before the return: the braces are evaluated left to right, so data
  // would already be moved from by the time the size field is filled.
  int64_t size = static_cast<int64_t>(data.size());
  return {std::move(name), "application/pdf", std::move(data), size, "md5"};
}

TEST_F(ReviewQueriesTest, NativeDocumentKeepsItsBytes) {
  // The zero bytes catch any handling as a C string, which would end after the four letters. All 8
  // bytes must come back.
  Bytes bytes = {'%', 'P', 'D', 'F', 0, 0xff, 0, 7};
  ASSERT_OK_AND_ASSIGN(NativeDocument created,
                       q_->CreateNativeDocument(Doc("a.pdf", bytes)));
  EXPECT_EQ(created,
            (NativeDocument{1, "a.pdf", "application/pdf", bytes, 8, "md5"}));
  ASSERT_OK_AND_ASSIGN(NativeDocument read, q_->GetNativeDocumentByID(1));
  EXPECT_EQ(read, created);

  // An empty present list is an empty blob, not NULL.
  ASSERT_OK_AND_ASSIGN(NativeDocument empty,
                       q_->CreateNativeDocument(Doc("e", {})));
  EXPECT_TRUE(empty.Data.empty());
  ASSERT_OK_AND_ASSIGN(
      int64_t blobs,
      conn_->QueryOneSql<int64_t>("SELECT COUNT(*) FROM mrvx_native_documents "
                                  "WHERE typeof(data) = 'blob'"));
  // Both rows count, the filled document and the empty one; a NULL would have the type 'null' and
  // be left out.
  EXPECT_EQ(blobs, 2);

  // A missing list is refused by NOT NULL.
  CreateNativeDocumentParams missing = Doc("m", {});
  // The other fields stay valid, so only the absent data can cause the refusal.
  missing.Data.reset();
  EXPECT_FALSE(q_->CreateNativeDocument(missing).has_value());
  EXPECT_EQ(Count("mrvx_native_documents"), 2);
}

// Stores two documents under the name "a", ids 1 and 3, to fix which of them a lookup by name
// returns.
TEST_F(ReviewQueriesTest, NativeDocumentLookups) {
  ASSERT_OK(q_->CreateNativeDocument(Doc("a", {1})));
  ASSERT_OK(q_->CreateNativeDocument(Doc("b", {2})));
  ASSERT_OK(q_->CreateNativeDocument(Doc("a", {3})));

  ASSERT_OK_AND_ASSIGN(NativeDocument by_name,
                       q_->GetNativeDocumentByFilename("a"));
  // Among equal names the lowest id wins. Once row 1 is deleted below, the same lookup gives row
  // 3, and the first document becomes row 2.
  EXPECT_EQ(by_name.ID, 1);
  ASSERT_OK_AND_ASSIGN(NativeDocument first, q_->GetFirstNativeDocument());
  EXPECT_EQ(first.ID, 1);
  ASSERT_OK_AND_ASSIGN(auto all, q_->ListNativeDocuments());
  EXPECT_EQ(morvix::testkit::RowIds(all), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(all[2].Data, Bytes{3});

  ASSERT_OK(q_->DeleteNativeDocument(1));
  ASSERT_OK(q_->DeleteNativeDocument(99));
  ASSERT_OK_AND_ASSIGN(first, q_->GetFirstNativeDocument());
  EXPECT_EQ(first.ID, 2);
  ASSERT_OK_AND_ASSIGN(by_name, q_->GetNativeDocumentByFilename("a"));
  EXPECT_EQ(by_name.ID, 3);
  ExpectNoRows(q_->GetNativeDocumentByID(1));

  ASSERT_OK(q_->DeleteAllNativeDocuments());
  ExpectNoRows(q_->GetFirstNativeDocument());
}

// ---------------------------------------------------------------------------
// Knowledge items and features

TEST_F(ReviewQueriesTest, KnowledgeItemRoundTripsEveryColumn) {
  // The 0 before "search" is a given value and must come back as 0, unlike the absent values of
  // the second item.
  KnowledgeItem p{0, "k-1",       4,       "desc", "slug",
                              "title",     "ref",   "{}",   "ext",
                              "{\"t\":1}", "set-1", 0,      "search"};
  ASSERT_OK_AND_ASSIGN(KnowledgeItem created, q_->CreateKnowledgeItem(p));
  KnowledgeItem want{1,    "k-1", 4,           "desc",  "slug", "title", "ref",
                     "{}", "ext", "{\"t\":1}", "set-1", 0,      "search"};
  EXPECT_EQ(created, want);

  // Absent values stay NULL: no sequence order 0, no active 1.
  ASSERT_OK_AND_ASSIGN(KnowledgeItem bare, q_->CreateKnowledgeItem({0, "k-2"}));
  EXPECT_EQ(bare, (KnowledgeItem{.ID = 2, .Uuid = "k-2"}));

  ASSERT_OK_AND_ASSIGN(auto all, q_->GetAllKnowledgeItems());
  ASSERT_EQ(all.size(), 2u);
  // The second item comes first although its id is higher: its sequence order is NULL, which sorts
  // before the 4 of the first.
  EXPECT_EQ(all[0], bare);
  EXPECT_EQ(all[1], want);

  // Refused because the uuid "k-1" is taken; the count shows that no row was added.
  EXPECT_FALSE(q_->CreateKnowledgeItem({0, "k-1"}).has_value());
  EXPECT_EQ(Count("mrvx_knowledge_items"), 2);
}

TEST_F(ReviewQueriesTest, KnowledgeItemsComeBySequenceOrderThenId) {
  // Ids 1 to 4 get the orders 2, NULL, 1 and 1. NULL sorts first, giving id 2, then the two ones
  // by id, 3 and 4, then id 1.
  std::vector<std::optional<int64_t>> orders = {2, std::nullopt, 1, 1};
  for (size_t i = 0; i < orders.size(); ++i) {
    ASSERT_OK(q_->CreateKnowledgeItem(
        {.Uuid = "k" + std::to_string(i), .SequenceOrder = orders[i]}));
  }
  ASSERT_OK_AND_ASSIGN(auto all, q_->GetAllKnowledgeItems());
  EXPECT_EQ(morvix::testkit::RowIds(all), (std::vector<int64_t>{2, 3, 4, 1}));

  ASSERT_OK(q_->DeleteAllKnowledgeItems());
  EXPECT_EQ(Count("mrvx_knowledge_items"), 0);
}

TEST_F(ReviewQueriesTest, KnowledgeFeaturesAreOnlyCleared) {
  ASSERT_OK(
      conn_->ExecScript("INSERT INTO mrvx_knowledge_features (uuid, slug) "
                        "VALUES ('f1', 's'), ('f2', 't');"));
  ASSERT_OK(q_->DeleteAllKnowledgeFeatures());
  EXPECT_EQ(Count("mrvx_knowledge_features"), 0);
}

// One row is given an empty map and the other nothing at all; both must come back as they were
// given, and the list returns them in id order.
TEST_F(ReviewQueriesTest, DocumentKnowledgeFeatures) {
  ASSERT_OK_AND_ASSIGN(DocumentKnowledgeFeature a,
                       q_->CreateDocumentKnowledgeFeature(
                           {0, "ref-a", JsonMap{}}));
  EXPECT_EQ(a, (DocumentKnowledgeFeature{1, "ref-a", JsonMap{}}));
  ASSERT_OK_AND_ASSIGN(DocumentKnowledgeFeature b,
                       q_->CreateDocumentKnowledgeFeature({}));
  EXPECT_EQ(b, (DocumentKnowledgeFeature{.ID = 2}));
  ASSERT_OK_AND_ASSIGN(auto all, q_->GetAllDocumentKnowledgeFeatures());
  EXPECT_EQ(all, (std::vector<DocumentKnowledgeFeature>{a, b}));
  ASSERT_OK(q_->DeleteAllDocumentKnowledgeFeatures());
  EXPECT_EQ(Count("mrvx_document_knowledge_features"), 0);
}

// ---------------------------------------------------------------------------
// Processing steps

TEST_F(ReviewQueriesTest, ProcessingStepsRoundTripAndRefuseDuplicates) {
  ASSERT_OK_AND_ASSIGN(ProcessingStep created,
                       q_->CreateProcessingStep(
                           {0, "s-1", "parse", kMarch, 1500, JsonMap{},
                            JsonMap{{"p", 1.0}}}));
  ProcessingStep want{1,       "s-1",     "parse", kMarch,
                      1500,    JsonMap{}, JsonMap{{"p", 1.0}}};
  EXPECT_EQ(created, want);
  ASSERT_OK_AND_ASSIGN(ProcessingStep bare,
                       q_->CreateProcessingStep({0, "s-2", ""}));
  EXPECT_EQ(bare, (ProcessingStep{.ID = 2, .Uuid = "s-2", .Name = ""}));
  // The name differs from that of the first step, so it is the repeated uuid that is refused. The
  // list below still holds just the two earlier steps.
  EXPECT_FALSE(q_->CreateProcessingStep({0, "s-1", "again"}).has_value());
  ASSERT_OK_AND_ASSIGN(auto all, q_->GetAllProcessingSteps());
  EXPECT_EQ(all, (std::vector<ProcessingStep>{want, bare}));
}

// Each delete is followed by counts of the other tables, to show that it clears its own table and
// no more. The link tables are emptied before the steps that their rows name.
TEST_F(ReviewQueriesTest, ClearingProcessingStepsTableByTable) {
  for (const char* uuid : {"a", "b", "c"}) {
    ASSERT_OK(q_->CreateProcessingStep({0, uuid, uuid}));
  }
  ASSERT_OK(q_->CreateKnowledgeItem({0, "k"}));
  // Relies on the ids just assigned: steps 1 to 3 and knowledge item 1. Step 1 is in both link
  // tables, so clearing one could be seen to affect the other.
  ASSERT_OK(conn_->ExecScript(
      "INSERT INTO mrvx_processing_step_relationships "
      "(parent_step_id, child_step_id) VALUES (1, 2), (1, 3);"
      "INSERT INTO mrvx_processing_step_knowledge_items "
      "(processing_step_id, knowledge_item_id) VALUES (1, 1), (2, 1);"));

  ASSERT_OK(q_->DeleteAllProcessingStepRelationships());
  EXPECT_EQ(Count("mrvx_processing_step_relationships"), 0);
  EXPECT_EQ(Count("mrvx_processing_step_knowledge_items"), 2);
  EXPECT_EQ(Count("mrvx_processing_steps"), 3);

  ASSERT_OK(q_->DeleteAllProcessingStepKnowledgeItemLinks());
  EXPECT_EQ(Count("mrvx_processing_step_knowledge_items"), 0);
  EXPECT_EQ(Count("mrvx_processing_steps"), 3);

  ASSERT_OK(q_->DeleteAllProcessingSteps());
  EXPECT_EQ(Count("mrvx_processing_steps"), 0);
  // The knowledge item outlives both its links and the steps that were linked to it.
  EXPECT_EQ(Count("mrvx_knowledge_items"), 1);

  // Clearing empty tables succeeds.
  ASSERT_OK(q_->DeleteAllProcessingStepRelationships());
  ASSERT_OK(q_->DeleteAllProcessingStepKnowledgeItemLinks());
  ASSERT_OK(q_->DeleteAllProcessingSteps());
}

// ---------------------------------------------------------------------------
// External data and metadata

TEST_F(ReviewQueriesTest, ExternalDataByKey) {
  ASSERT_OK_AND_ASSIGN(ExternalData first, q_->CreateExternalData({0, "k", "1"}));
  EXPECT_EQ(first, (ExternalData{1, "k", "1"}));
  // Keys need not be unique: this second "k" is accepted as row 2, and the lookup below still
  // returns row 1, the lowest id.
  ASSERT_OK(q_->CreateExternalData({0, "k", "2"}));
  ASSERT_OK(q_->CreateExternalData({0, std::nullopt, "3"}));

  ASSERT_OK_AND_ASSIGN(ExternalData by_key, q_->GetExternalDataByKey("k"));
  EXPECT_EQ(by_key, first);
  // Row 3 has no key, but an absent key does not find it.
  ExpectNoRows(q_->GetExternalDataByKey(std::nullopt));
  ExpectNoRows(q_->GetExternalDataByKey("other"));

  // The key of a row can change.
  ASSERT_OK(q_->UpdateExternalData({1, "moved", std::nullopt}));
  ASSERT_OK(q_->UpdateExternalData({99, "none", "x"}));
  ASSERT_OK_AND_ASSIGN(by_key, q_->GetExternalDataByKey("k"));
  EXPECT_EQ(by_key, (ExternalData{2, "k", "2"}));
  ASSERT_OK_AND_ASSIGN(by_key, q_->GetExternalDataByKey("moved"));
  EXPECT_EQ(by_key, (ExternalData{1, "moved", std::nullopt}));

  ASSERT_OK(q_->DeleteExternalData(2));
  ASSERT_OK(q_->DeleteExternalData(99));
  ASSERT_OK_AND_ASSIGN(auto all, q_->ListAllExternalData());
  EXPECT_EQ(morvix::testkit::RowIds(all), (std::vector<int64_t>{1, 3}));
  EXPECT_EQ(all[1], (ExternalData{3, std::nullopt, "3"}));
}

TEST_F(ReviewQueriesTest, MetadataIsReplacedAndReadFromTheLowestId) {
  ExpectNoRows(q_->GetMetadata());
  ASSERT_OK_AND_ASSIGN(Metadata first, q_->CreateMetadata("{\"a\":1}"));
  EXPECT_EQ(first.ID, 1);
  EXPECT_EQ(first.Metadata, "{\"a\":1}");

  ASSERT_OK(q_->DeleteAllMetadata());
  ASSERT_OK(q_->CreateMetadata("{\"b\":2}"));
  ASSERT_OK_AND_ASSIGN(Metadata read, q_->GetMetadata());
  // The id goes on to 2 although the table had been emptied. With a plain rowid SQLite would start
  // again at 1.
  EXPECT_EQ(read.ID, 2);
  EXPECT_EQ(read.Metadata, "{\"b\":2}");

  ASSERT_OK_AND_ASSIGN(Metadata absent, q_->CreateMetadata(std::nullopt));
  EXPECT_EQ(absent.ID, 3);
  EXPECT_FALSE(absent.Metadata.has_value());
  // Row 3 is newer but row 2 is still the one read, so new metadata takes effect only if
  // DeleteAllMetadata runs before it is created.
  ASSERT_OK_AND_ASSIGN(read, q_->GetMetadata());
  EXPECT_EQ(read.ID, 2);
}

// ---------------------------------------------------------------------------
// Empty tables

TEST_F(ReviewQueriesTest, EmptyTablesGiveEmptyListsAndNoRows) {
  using Size = std::function<Result<size_t>()>;
  // Reduces lists of different row types to their size, so that one table can hold all the calls,
  // and passes an error on unchanged.
  auto size_of = [](auto r) -> Result<size_t> {
    if (!r) return Fail(r.error());
    return r->size();
  };
  std::vector<std::pair<const char*, Size>> lists = {
      {"ListAllContentExceptions",
       [&] { return size_of(q_->ListAllContentExceptions()); }},
      {"ListOpenContentExceptions",
       [&] { return size_of(q_->ListOpenContentExceptions()); }},
      {"ListAllNotes", [&] { return size_of(q_->ListAllNotes()); }},
      {"ListRootNotes", [&] { return size_of(q_->ListRootNotes()); }},
      {"ListChildNotes", [&] { return size_of(q_->ListChildNotes(1)); }},
      {"ListNotesByDataAttributeID",
       [&] { return size_of(q_->ListNotesByDataAttributeID(1)); }},
      {"ListNotesByDataObjectID",
       [&] { return size_of(q_->ListNotesByDataObjectID(1)); }},
      {"ListNotesByGroupUUID",
       [&] { return size_of(q_->ListNotesByGroupUuid("g")); }},
      {"ListNotesByType", [&] { return size_of(q_->ListNotesByType("TEXT")); }},
      {"ListNativeDocuments",
       [&] { return size_of(q_->ListNativeDocuments()); }},
      {"GetAllKnowledgeItems",
       [&] { return size_of(q_->GetAllKnowledgeItems()); }},
      {"GetAllDocumentKnowledgeFeatures",
       [&] { return size_of(q_->GetAllDocumentKnowledgeFeatures()); }},
      {"GetAllProcessingSteps",
       [&] { return size_of(q_->GetAllProcessingSteps()); }},
      {"ListAllExternalData",
       [&] { return size_of(q_->ListAllExternalData()); }},
  };
  for (const auto& [name, list] : lists) {
    SCOPED_TRACE(name);
    auto n = list();
    ASSERT_TRUE(n.has_value()) << n.error().Text();
    EXPECT_EQ(*n, 0u);
  }

  // On an empty table a read of a single row is an error, ErrNoRows, where the lists above succeed
  // with no elements.
  ExpectNoRows(q_->GetContentExceptionByID(1));
  ExpectNoRows(q_->GetNoteByUuid("u"));
  ExpectNoRows(q_->GetFirstNativeDocument());
  ExpectNoRows(q_->GetNativeDocumentByFilename("a"));
  ExpectNoRows(q_->GetNativeDocumentByID(1));
  ExpectNoRows(q_->GetExternalDataByKey("k"));
  ExpectNoRows(q_->GetMetadata());
}

// Tries one call of each kind: a read of one row, a list and a delete. The error must be
// ErrDatabaseClosed, so that a closed connection is not mistaken for an empty table. q_ still
// points to the connection object, which is closed but not destroyed.
TEST_F(ReviewQueriesTest, ClosedConnectionFailsEveryKind) {
  ASSERT_OK(conn_->Close());
  auto one = q_->GetMetadata();
  ASSERT_FALSE(one.has_value());
  EXPECT_TRUE(Is(one.error(), ErrDatabaseClosed));
  auto many = q_->ListAllNotes();
  ASSERT_FALSE(many.has_value());
  EXPECT_TRUE(Is(many.error(), ErrDatabaseClosed));
  auto exec = q_->DeleteAllNotes();
  ASSERT_FALSE(exec.has_value());
  EXPECT_TRUE(Is(exec.error(), ErrDatabaseClosed));
}

}  // namespace
}  // namespace morvix::db
