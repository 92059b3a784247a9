// The document's operations on extraction results and review records, on
// real storage: the in-memory lists beside the stored rows, closing
// exceptions, all-or-nothing replacements, and data objects and attributes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "db/connection.h"
#include "model/data_object.h"
#include "model/exception_repositories.h"
#include "model/review_records.h"
#include "model_fixture.h"
#include "testing/db_fixture.h"
#include "testing/status_matchers.h"

namespace morvix::model {
namespace {

using ::morvix::testkit::ErrorIs;
using ::morvix::testkit::HasErrorText;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Only the rule's name and its taxon path vary. The taxonomy ref is fixed to "tx", so the tests
// tell entries apart by Validation->Name and make chosen inserts fail by taxon_path.
DocumentTaxonValidation Rule(std::string path, std::string name) {
  TaxonValidation rule;
  rule.Name = std::move(name);
  return {
      .TaxonomyRef = "tx", .TaxonPath = std::move(path), .Validation = rule};
}

// The message is the distinguishing value here: assertions compare it, and the injected trigger
// matches on it. The calls in these tests leave `open` at true, so an entry can only turn closed
// through CloseException.
ContentException Problem(std::string message, bool open = true) {
  ContentException e;
  e.Message = std::move(message);
  e.Severity = "ERROR";
  e.Open = open;
  return e;
}

// Makes inserts into `table` whose `column` equals `value` fail.
void FailInsertWhere(db::Connection& conn, const std::string& table,
                     const std::string& column, const std::string& value) {
  // The trigger name is fixed, so a second call fails until the first trigger is dropped. `value`
  // is pasted between single quotes and must not contain one itself. RAISE(ABORT) undoes only the
  // failing statement and leaves the surrounding transaction and its earlier rows in place, so if
  // earlier rows vanish too, it is the document's own rollback that removed them.
  ASSERT_OK(conn.ExecScript("CREATE TEMP TRIGGER fail_where BEFORE INSERT ON " +
                            table + " WHEN NEW." + column + " = '" + value +
                            "' BEGIN SELECT RAISE(ABORT, 'injected'); END"));
}

// Adds nothing to the base fixture. It gives these tests their own suite name while doc_, conn_,
// Exec and Count come from ModelTest.
class DocumentExtractionTest : public ModelTest {};

// Walks through three kinds of write: the Add calls that touch only the lists, AddException that
// touches list and table, and SetValidations and the delete that replace or clear both sides
// together.
TEST_F(DocumentExtractionTest, InMemoryListsAreSeparateFromStoredRows) {
  doc_->AddValidation(Rule("a", "only in memory"));
  doc_->AddContentException(Problem("only in memory"));
  EXPECT_THAT(doc_->GetValidations(), SizeIs(1));
  EXPECT_THAT(doc_->GetContentExceptions(), SizeIs(1));
  EXPECT_THAT(doc_->GetAllDocumentTaxonValidations(),
              testkit::IsOkAndHolds(IsEmpty()));
  EXPECT_THAT(doc_->GetExceptions(), testkit::IsOkAndHolds(IsEmpty()));

  ContentException stored = Problem("stored");
  // AddException fills in the new row id on the caller's object and also appends to the list. The
  // memory-only entry is already there, so the stored one is found at position 1 below.
  ASSERT_OK(doc_->AddException(stored));
  EXPECT_NE(stored.ID, 0u);
  std::vector<ContentException> listed = doc_->GetContentExceptions();
  ASSERT_THAT(listed, SizeIs(2));
  EXPECT_EQ(listed[1].ID, stored.ID);

  // The list held one memory-only rule before this call. A size of 2 rather than 3 afterwards
  // shows that setting replaces the list and does not append to it.
  ASSERT_OK(doc_->SetValidations({Rule("b", "r1"), Rule("c", "r2")}));
  EXPECT_THAT(doc_->GetValidations(), SizeIs(2));
  ASSERT_OK_AND_ASSIGN(auto rows, doc_->GetAllDocumentTaxonValidations());
  ASSERT_THAT(rows, SizeIs(2));
  EXPECT_EQ(rows[1].Validation->Name, "r2");

  // One call must empty both sides. The row count goes to the table by SQL, so it doesn't depend
  // on the document's own getters.
  ASSERT_OK(doc_->DeleteAllDocumentTaxonValidations());
  EXPECT_THAT(doc_->GetValidations(), IsEmpty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_document_taxon_validations"), 0);
}

// After Close the list operations still work because they need no database, while each call in the
// array below must report ErrDocumentClosed.
TEST_F(DocumentExtractionTest, ClosedDocumentKeepsOnlyItsInMemoryLists) {
  ASSERT_OK(doc_->Close());
  doc_->AddValidation(Rule("a", "r"));
  doc_->AddContentException(Problem("m"));
  EXPECT_THAT(doc_->GetValidations(), SizeIs(1));
  EXPECT_THAT(doc_->GetContentExceptions(), SizeIs(1));

  DataObject object;
  DataAttribute attribute;
  DataException data_exception;
  ContentException content_exception;
  // The getters return results with different value types, which can't share an array. This
  // reduces each to a Status: a success becomes an empty Status, which then fails the ErrorIs
  // check in the loop.
  auto status = [](const auto& result) -> Status {
    if (result.has_value()) return {};
    return Fail(result.error());
  };
  // The calls run while the array is being built, in the order written. Ids such as 1 and "u" name
  // no stored row, so a call that looked up its row before checking for closure would give a
  // different error here.
  const Status failures[] = {
      status(doc_->GetAllDocumentTaxonValidations()),
      doc_->SetValidations({}),
      doc_->DeleteAllDocumentTaxonValidations(),
      status(doc_->GetDocumentKnowledgeFeatures()),
      doc_->SetDocumentKnowledgeFeatures({}),
      status(doc_->GetKnowledge()),
      doc_->SetKnowledge({}),
      doc_->AddException(content_exception),
      status(doc_->GetExceptions()),
      status(doc_->GetOpenExceptions()),
      doc_->CloseException(1, "c"),
      doc_->ReplaceExceptions({}),
      status(doc_->GetAllDataExceptions()),
      doc_->CreateDataException(data_exception),
      status(doc_->GetAllDataObjects()),
      status(doc_->GetDataObjectByUuid("u")),
      doc_->CreateDataObject(object),
      doc_->UpdateDataObject(object),
      doc_->DeleteDataObject(1),
      status(doc_->GetDataAttributes(1)),
      doc_->CreateDataAttribute(attribute),
      doc_->DeleteDataAttribute(1),
  };
  for (const Status& st : failures) EXPECT_THAT(st, ErrorIs(ErrDocumentClosed));
}

// Each replacement is made to fail on its second item, after a first item that could be stored.
// Both the old rows and the old in-memory entries must survive, so the lists may change only once
// the stored replacement has succeeded.
TEST_F(DocumentExtractionTest, FailedReplacementsKeepStoredRowsAndLists) {
  // One "old" entry of each of the four kinds is stored first. Without it, a failed replacement
  // that had already deleted the previous rows would look the same as one that was undone.
  ASSERT_OK(doc_->SetValidations({Rule("a", "old")}));
  std::vector<KnowledgeItem> items(1);
  items[0].Uuid = "k-old";
  ASSERT_OK(doc_->SetKnowledge(items));
  std::vector<DocumentKnowledgeFeature> features(1);
  features[0].KnowledgeFeatureRef = "f-old";
  ASSERT_OK(doc_->SetDocumentKnowledgeFeatures(features));
  ASSERT_OK(doc_->ReplaceExceptions({Problem("old")}));

  // Only the path "bad" is refused. Rule "b" can be inserted, so the failure comes partway through
  // the replacement.
  FailInsertWhere(*conn_, "mrvx_document_taxon_validations", "taxon_path",
                  "bad");
  EXPECT_FALSE(doc_->SetValidations({Rule("b", "new"), Rule("bad", "x")}));
  // Two items with one uuid: the second insert breaks the unique key.
  std::vector<KnowledgeItem> twins(2);
  // No trigger is needed here, as the table's own unique key on uuid rejects the second twin. The
  // trigger installed above watches a different table and doesn't interfere.
  twins[0].Uuid = twins[1].Uuid = "same";
  EXPECT_THAT(doc_->SetKnowledge(twins),
              HasErrorText(::testing::HasSubstr("UNIQUE constraint failed")));
  // The trigger has to go before the next FailInsertWhere call, which creates one under the same
  // name. The `temp.` prefix names the schema in which temporary triggers live.
  ASSERT_OK(conn_->ExecScript("DROP TRIGGER temp.fail_where"));
  FailInsertWhere(*conn_, "mrvx_document_knowledge_features",
                  "knowledge_feature_ref", "bad");
  std::vector<DocumentKnowledgeFeature> bad_features(2);
  // The first feature keeps its default ref and passes the trigger, so only the second insert
  // fails.
  bad_features[1].KnowledgeFeatureRef = "bad";
  EXPECT_FALSE(doc_->SetDocumentKnowledgeFeatures(bad_features));
  ASSERT_OK(conn_->ExecScript("DROP TRIGGER temp.fail_where"));
  FailInsertWhere(*conn_, "mrvx_content_exceptions", "message", "bad");
  EXPECT_FALSE(doc_->ReplaceExceptions({Problem("new"), Problem("bad")}));

  // Validations and exceptions are checked twice, once from the stored rows and once from the
  // in-memory list. Knowledge items and features are checked through their getters alone.
  ASSERT_OK_AND_ASSIGN(auto validations,
                       doc_->GetAllDocumentTaxonValidations());
  ASSERT_THAT(validations, SizeIs(1));
  EXPECT_EQ(validations[0].Validation->Name, "old");
  ASSERT_THAT(doc_->GetValidations(), SizeIs(1));
  EXPECT_EQ(doc_->GetValidations()[0].Validation->Name, "old");
  ASSERT_OK_AND_ASSIGN(auto knowledge, doc_->GetKnowledge());
  ASSERT_THAT(knowledge, SizeIs(1));
  EXPECT_EQ(knowledge[0].Uuid, "k-old");
  ASSERT_OK_AND_ASSIGN(auto kept_features,
                       doc_->GetDocumentKnowledgeFeatures());
  ASSERT_THAT(kept_features, SizeIs(1));
  EXPECT_EQ(kept_features[0].KnowledgeFeatureRef, "f-old");
  ASSERT_OK_AND_ASSIGN(auto exceptions, doc_->GetExceptions());
  ASSERT_THAT(exceptions, SizeIs(1));
  EXPECT_EQ(exceptions[0].Message, "old");
  ASSERT_THAT(doc_->GetContentExceptions(), SizeIs(1));
  EXPECT_EQ(doc_->GetContentExceptions()[0].Message, "old");
}

// The replacements must join the caller's transaction and not commit on their own. If either
// committed, its row would outlive the rollback. Only the stored rows are checked here, not the
// in-memory lists.
TEST_F(DocumentExtractionTest, ReplacementsNestInsideAnOpenTransaction) {
  ASSERT_OK(doc_->BeginTransaction());
  ASSERT_OK(doc_->SetValidations({Rule("a", "r")}));
  ASSERT_OK(doc_->ReplaceExceptions({Problem("m")}));
  ASSERT_OK(doc_->RollbackTransaction());
  EXPECT_THAT(doc_->GetAllDocumentTaxonValidations(),
              testkit::IsOkAndHolds(IsEmpty()));
  EXPECT_THAT(doc_->GetExceptions(), testkit::IsOkAndHolds(IsEmpty()));
}

// Follows one exception through closing with an empty comment, closing again with a real one, an
// unknown id, and a refused update.
TEST_F(DocumentExtractionTest, CloseException) {
  ContentException e = Problem("m");
  e.ClosingComment = "stored comment";
  ASSERT_OK(doc_->AddException(e));
  // There is a single row at this point, so the update needs no WHERE clause. Writing the uuid by
  // SQL puts a known value in the column, which the count further down looks for after two
  // closings.
  Exec("UPDATE mrvx_content_exceptions SET uuid = 'kept-uuid'");

  // An empty comment keeps the stored one but empties the list's entry.
  ASSERT_OK(doc_->CloseException(e.ID, ""));
  // Reads the row through the repository, not the list, because after an empty comment the two
  // sides differ: the row has "stored comment" and the list entry has "".
  ASSERT_OK_AND_ASSIGN(ContentException closed,
                       doc_->GetRepos()->ContentExceptions().GetByID(e.ID));
  EXPECT_FALSE(closed.Open);
  EXPECT_EQ(closed.ClosingComment, "stored comment");
  EXPECT_EQ(doc_->GetContentExceptions()[0].ClosingComment, "");
  EXPECT_FALSE(doc_->GetContentExceptions()[0].Open);
  EXPECT_THAT(doc_->GetOpenExceptions(), testkit::IsOkAndHolds(IsEmpty()));

  // Closing an exception that is already closed is accepted, and a non-empty comment replaces the
  // stored one.
  ASSERT_OK(doc_->CloseException(e.ID, "fixed"));
  EXPECT_EQ(doc_->GetExceptions()->at(0).ClosingComment, "fixed");
  // The uuid of a converted older file stays through the update.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM mrvx_content_exceptions "
                  "WHERE uuid = 'kept-uuid'"),
            1);

  // The lookup fails before any update is tried, which is why the text says "get". The added
  // prefix must not hide the cause: ErrorIs still has to find ErrNotFound.
  Status unknown = doc_->CloseException(999, "x");
  EXPECT_THAT(unknown, ErrorIs(ErrNotFound));
  EXPECT_THAT(unknown, HasErrorText("failed to get exception: sql: no rows in "
                                    "result set"));
  // Comes last because updates to this table fail from here on. The lookup still succeeds, so the
  // error carries the "update" prefix and not the "get" one.
  testkit::FailWrites(*conn_, "UPDATE", "mrvx_content_exceptions");
  EXPECT_THAT(doc_->CloseException(e.ID, "again"),
              HasErrorText("failed to update exception: injected"));
}

// Takes a two-level tree through creation, lookup, update and deletion. The order matters, since
// each object is linked by an id that the previous create call filled in.
TEST_F(DocumentExtractionTest, DataObjectsAndAttributes) {
  DataObject root = NewDataObject();
  root.Uuid = "root";
  root.Path = "invoice";
  ASSERT_OK(doc_->CreateDataObject(root));
  DataObject child;
  child.Uuid = "child";
  child.ParentID = root.ID;
  ASSERT_OK(doc_->CreateDataObject(child));

  EXPECT_THAT(doc_->GetDataObjectsByParentID(root.ID),
              testkit::IsOkAndHolds(
                  ElementsAre(::testing::Field(&DataObject::ID, child.ID))));
  // Parent id 0 matches nothing. It is not a way to ask for top-level objects, although the root
  // exists at this point.
  EXPECT_THAT(doc_->GetDataObjectsByParentID(0),
              testkit::IsOkAndHolds(IsEmpty()));
  EXPECT_THAT(doc_->GetDataObjectByUuid("nope"), ErrorIs(ErrNotFound));
  // An empty uuid is reported as not found, just like an unknown one.
  EXPECT_THAT(doc_->GetDataObjectByUuid(""), ErrorIs(ErrNotFound));

  ASSERT_OK_AND_ASSIGN(DataAttribute attribute, NewDataAttribute());
  attribute.DataObjectID = child.ID;
  attribute.Value = "12.50";
  attribute.DataFeatures = JsonMap{{"currency", "EUR"}};
  ASSERT_OK(doc_->CreateDataAttribute(attribute));
  ASSERT_OK_AND_ASSIGN(DataAttribute read,
                       doc_->GetDataAttributeByID(attribute.ID));
  EXPECT_EQ(read.DataFeatures, attribute.DataFeatures);

  // Updates keep the stored creation time.
  ASSERT_OK_AND_ASSIGN(DataObject stored, doc_->GetDataObjectByUuid("root"));
  // Only the id and path are set. The update writes the remaining fields as they stand, so the
  // uuid "root" turns into nullopt. The creation time is the exception and keeps its stored value.
  DataObject rewritten;
  rewritten.ID = root.ID;
  rewritten.Path = "moved";
  ASSERT_OK(doc_->UpdateDataObject(rewritten));
  ASSERT_OK_AND_ASSIGN(auto all, doc_->GetAllDataObjects());
  ASSERT_THAT(all, SizeIs(2));
  EXPECT_EQ(all[0].Path, "moved");
  EXPECT_EQ(all[0].Uuid, std::nullopt);
  EXPECT_EQ(all[0].CreatedOn, stored.CreatedOn);
  read.Value = "13";
  // Clearing the creation time proves that the update ignores it: the row must still show the time
  // the attribute had when it was created.
  read.CreatedOn = Time();
  ASSERT_OK(doc_->UpdateDataAttribute(read));
  ASSERT_OK_AND_ASSIGN(DataAttribute updated,
                       doc_->GetDataAttributeByID(attribute.ID));
  EXPECT_EQ(updated.Value, "13");
  EXPECT_EQ(updated.CreatedOn, attribute.CreatedOn);

  // Ids that name no row: nothing happens, no error.
  DataObject ghost;
  ghost.ID = 999;
  EXPECT_OK(doc_->UpdateDataObject(ghost));
  EXPECT_OK(doc_->DeleteDataObject(999));
  EXPECT_OK(doc_->DeleteDataAttribute(999));

  DataException problem;
  problem.Message = "bad";
  // The exception points at both the child and its attribute, neither of which is deleted directly
  // below. It can disappear only if the deletion reaches down from the root.
  problem.DataObjectID = child.ID;
  problem.DataAttributeID = attribute.ID;
  ASSERT_OK(doc_->CreateDataException(problem));
  EXPECT_NE(problem.ID, 0u);

  // Deleting the root removes its child, their attributes and exceptions.
  ASSERT_OK(doc_->DeleteDataObject(root.ID));
  EXPECT_THAT(doc_->GetAllDataObjects(), testkit::IsOkAndHolds(IsEmpty()));
  // Asking for the attributes of a deleted object gives an empty list, not an error.
  EXPECT_THAT(doc_->GetDataAttributes(child.ID),
              testkit::IsOkAndHolds(IsEmpty()));
  EXPECT_THAT(doc_->GetAllDataExceptions(), testkit::IsOkAndHolds(IsEmpty()));
}

// Renaming the table makes the query itself fail. Only the start of the message is compared,
// because the rest comes from the database.
TEST_F(DocumentExtractionTest, DataExceptionListFailureIsWrapped) {
  Exec("ALTER TABLE mrvx_data_exceptions RENAME TO moved");
  EXPECT_THAT(doc_->GetAllDataExceptions(),
              HasErrorText(::testing::StartsWith(
                  "failed to retrieve data exceptions: ")));
}

}  // namespace
}  // namespace morvix::model
