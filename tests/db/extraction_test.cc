/*
 * Runs the extraction queries against a test database and checks what they store, return and
 * delete. The shared fixture wraps the connection in ExtractionQueries; tests create rows through
 * it, compare what they read back with whole structs, and use plain SQL where the stored NULLs
 * matter. Objects form a tree through ParentID, attributes belong to an object, and exceptions may
 * point at an object or an attribute, so the delete tests follow what goes along with a row.
 * Taxonomies, taxon validations and the validations record stand apart from that tree.
 */
#include "db/queries/extraction.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/error.h"
#include "common/time_codec.h"
#include "db/connection.h"
#include "testing/db_fixture.h"
#include "testing/row_printing.h"
#include "testing/status_matchers.h"

// Parameter records are filled with designated initializers that name only
// the fields a case sets.

namespace morvix::db {
namespace {

// 2024-03-05 14:07:09.123456789+01:00 and a whole second at -05:30.
const Time kT1 = Time::FromUnix(1709644029, 123456789, 3600);
// This is 04:40:00 UTC on 6 March 2024, which is 23:10:00 on 5 March at the stored offset of
// -19800 seconds. Together the two values cover a fraction and no fraction, a positive and a
// negative offset, and an offset that is not a whole number of hours.
const Time kT2 = Time::FromUnix(1709700000, 0, -19800);

class ExtractionQueriesTest : public testkit::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function. Without this check the
    // code would go on and use a connection that may not have been set up.
    if (HasFatalFailure()) return;
    q_ = std::make_unique<ExtractionQueries>(conn_.get());
  }

  int64_t CountSql(const char* sql) {
    // Goes straight to the connection, past ExtractionQueries, so a test can see how a value is
    // stored and not only how it is read back.
    return OK(conn_->QueryOneSql<int64_t>(sql));
  }

  uint64_t NewObject(std::optional<uint64_t> parent = std::nullopt) {
    // Sets nothing but the parent, so the row has no uuid; without an argument it becomes a root.
    // The parent has to exist already, because foreign keys are enforced.
    return OK(q_->CreateDataObject({.ParentID = parent})).ID;
  }

  // Works on the connection owned by the base fixture. As a member of the derived class it is
  // destroyed before the base's members, so it does not outlive them.
  std::unique_ptr<ExtractionQueries> q_;
};

// ---------------------------------------------------------------------------
// Data objects

using DataObjectQueriesTest = ExtractionQueriesTest;

TEST_F(DataObjectQueriesTest, CreateReturnsExactlyWhatIsBound) {
  // Takes id 1 in the empty table, which is why the object created next is expected to have id 2.
  uint64_t parent = NewObject();
  // Every field has a value of its own, so two columns swapped in the insert or the read would
  // show. Despite its text, the taxonomy reference is stored and has to come back like the others.
  DataObject p{.Uuid = "do-1",
                           .ChangeSequence = 7,
                           .CreatedOn = kT1,
                           .UpdatedOn = kT2,
                           .StoreID = 11,
                           .StoreRef = "store://a",
                           .DocumentFamilyID = 12,
                           .DocumentFamilyRef = "fam://b",
                           .TaxonomyRef = "tax://not-stored",
                           .Path = "invoice/line",
                           .ParentID = parent,
                           .SourceOrdering = "0003"};
  DataObject want{.ID = 2,
                  .Uuid = p.Uuid,
                  .ChangeSequence = p.ChangeSequence,
                  .CreatedOn = p.CreatedOn,
                  .UpdatedOn = p.UpdatedOn,
                  .StoreID = p.StoreID,
                  .StoreRef = p.StoreRef,
                  .DocumentFamilyID = p.DocumentFamilyID,
                  .DocumentFamilyRef = p.DocumentFamilyRef,
                  .TaxonomyRef = p.TaxonomyRef,
                  .Path = p.Path,
                  .ParentID = p.ParentID,
                  .SourceOrdering = p.SourceOrdering};
  // The create call returns the row it stored, and both lookups have to give the same struct.
  EXPECT_EQ(OK(q_->CreateDataObject(p)), want);
  EXPECT_EQ(OK(q_->GetDataObjectByID(2)), want);
  EXPECT_EQ(OK(q_->GetDataObjectByUuid("do-1")), want);
  // An object created with no fields reads back as one with only its id set: absent values come
  // back as the struct's defaults.
  EXPECT_EQ(OK(q_->GetDataObjectByID(parent)), DataObject{.ID = 1});
}

TEST_F(DataObjectQueriesTest, LookupsThatFindNothing) {
  EXPECT_EQ(OK(q_->CountDataObjects()), 0);
  NewObject();  // a row without uuid
  EXPECT_THAT(q_->GetDataObjectByID(99), ::morvix::testkit::ErrorIs(ErrNoRows));
  EXPECT_THAT(q_->GetDataObjectByUuid("missing"), ::morvix::testkit::ErrorIs(ErrNoRows));
  // The row made above has a NULL uuid, yet an absent uuid must not find it: in SQL a comparison
  // with NULL is not true, even for NULL itself.
  EXPECT_THAT(q_->GetDataObjectByUuid(std::nullopt), ::morvix::testkit::ErrorIs(ErrNoRows));
  // Passing no parent does not list the roots. The object above is a root, and the result is still
  // empty.
  EXPECT_TRUE(OK(q_->ListDataObjectsByParentID(std::nullopt)).empty());
  EXPECT_TRUE(OK(q_->ListDataObjectsByParentID(99)).empty());
}

TEST_F(DataObjectQueriesTest, ConstraintsLeaveTheTableAsItWas) {
  OK(q_->CreateDataObject({.Uuid = "u"}));
  auto dup = q_->CreateDataObject({.Uuid = "u", .Path = "other"});
  ASSERT_FALSE(dup);
  // A broken constraint must not look like a lookup that found nothing, so callers can tell the
  // two apart.
  EXPECT_FALSE(Is(dup.error(), ErrNoRows));
  EXPECT_FALSE(q_->CreateDataObject({.ParentID = 99}))
      << "a parent that does not exist";
  EXPECT_EQ(OK(q_->CountDataObjects()), 1);
  // The refused insert carried a path. That the stored row still has none shows that the duplicate
  // did not overwrite it.
  EXPECT_EQ(OK(q_->GetDataObjectByUuid("u")).Path, std::nullopt);
}

TEST_F(DataObjectQueriesTest, ListsInIdOrder) {
  // Children of the two roots are created alternately, so id order differs from tree order. The
  // ids are 1 to 5, and the first root's children are 3 and 5, with the other root's child between
  // them.
  uint64_t root_a = NewObject();
  uint64_t root_b = NewObject();
  uint64_t a1 = NewObject(root_a);
  uint64_t b1 = NewObject(root_b);
  uint64_t a2 = NewObject(root_a);
  EXPECT_EQ(morvix::testkit::RowIds<uint64_t>(OK(q_->ListAllDataObjects())),
            (std::vector<uint64_t>{root_a, root_b, a1, b1, a2}));
  EXPECT_EQ(morvix::testkit::RowIds<uint64_t>(OK(q_->ListDataObjectsByParentID(root_a))),
            (std::vector<uint64_t>{a1, a2}));
  EXPECT_EQ(OK(q_->CountDataObjects()), 5);
}

TEST_F(DataObjectQueriesTest, UpdateKeepsCreationTime) {
  uint64_t parent = NewObject();
  uint64_t id = OK(q_->CreateDataObject(
                      {.Uuid = "a", .CreatedOn = kT1, .ParentID = parent}))
                   .ID;
  // Leaves CreatedOn unset, and the stored kT1 has to survive that. The other fields are replaced,
  // and an absent ParentID clears the link instead of keeping the old one.
  OK(q_->UpdateDataObject({.ID = id,
                           .Uuid = "b",
                           .ChangeSequence = 2,
                           .UpdatedOn = kT2,
                           .StoreID = 3,
                           .StoreRef = "s",
                           .DocumentFamilyID = 4,
                           .DocumentFamilyRef = "f",
                           .TaxonomyRef = "t",
                           .Path = "p",
                           .ParentID = std::nullopt,
                           .SourceOrdering = "o"}));
  // Now a root, created when it was.
  EXPECT_EQ(OK(q_->GetDataObjectByID(id)),
            (DataObject{.ID = id,
                        .Uuid = "b",
                        .ChangeSequence = 2,
                        .CreatedOn = kT1,
                        .UpdatedOn = kT2,
                        .StoreID = 3,
                        .StoreRef = "s",
                        .DocumentFamilyID = 4,
                        .DocumentFamilyRef = "f",
                        .TaxonomyRef = "t",
                        .Path = "p",
                        .ParentID = std::nullopt,
                        .SourceOrdering = "o"}));
  EXPECT_TRUE(OK(q_->ListDataObjectsByParentID(parent)).empty());

  // Updating an id that does not exist succeeds and inserts nothing, so a caller learns nothing
  // about the row from the success.
  OK(q_->UpdateDataObject({.ID = 99, .Uuid = "nobody"}));
  EXPECT_THAT(q_->GetDataObjectByUuid("nobody"), ::morvix::testkit::ErrorIs(ErrNoRows));
}

TEST_F(DataObjectQueriesTest, DeletesCascadeThroughTheObjectTree) {
  uint64_t root = NewObject();
  uint64_t child = NewObject(root);
  uint64_t grandchild = NewObject(child);
  uint64_t other = NewObject();
  // The attribute hangs two levels below the root and carries an exception of its own, so deleting
  // the root has to reach through objects, attribute and exception.
  uint64_t attr = OK(q_->CreateDataAttribute({.DataObjectID = grandchild})).ID;
  OK(q_->CreateDataAttribute({.DataObjectID = other}));
  OK(q_->CreateDataException({.DataAttributeID = attr}));
  OK(q_->CreateDataException({.DataObjectID = child}));
  OK(q_->CreateDataException({.DataObjectID = other}));

  OK(q_->DeleteDataObject(root));
  // Deleting an absent id is no error and leaves the remaining rows alone.
  OK(q_->DeleteDataObject(99));
  EXPECT_EQ(morvix::testkit::RowIds<uint64_t>(OK(q_->ListAllDataObjects())), std::vector<uint64_t>{other});
  EXPECT_EQ(CountSql("SELECT COUNT(*) FROM mrvx_data_attributes"), 1);
  std::vector<DataException> left = OK(q_->ListAllDataExceptions());
  // Three exceptions were stored. One goes with the grandchild's attribute, one with the child
  // object, and only the one on the unrelated object remains.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].DataObjectID, other);

  OK(q_->DeleteAllDataObjects());
  EXPECT_EQ(OK(q_->CountDataObjects()), 0);
  EXPECT_EQ(CountSql("SELECT COUNT(*) FROM mrvx_data_attributes"), 0);
  EXPECT_TRUE(OK(q_->ListAllDataExceptions()).empty());
}

TEST_F(DataObjectQueriesTest, DeleteEndsOnAParentCycle) {
  // A crafted file may link an object below its own descendant.
  uint64_t a = NewObject();
  uint64_t b = NewObject(a);
  // Now a is the parent of b and b the parent of a. Deleting a has to finish and not circle
  // through the links, and it takes both rows.
  OK(q_->UpdateDataObject({.ID = a, .ParentID = b}));
  OK(q_->DeleteDataObject(a));
  EXPECT_EQ(OK(q_->CountDataObjects()), 0);
}

// ---------------------------------------------------------------------------
// Data attributes

using DataAttributeQueriesTest = ExtractionQueriesTest;


TEST_F(DataAttributeQueriesTest, CreateGetAndAbsentValues) {
  uint64_t obj = NewObject();
  // SQLite stores reals as 8-byte doubles and each float fits into one exactly, so the confidence
  // 0.9f compares equal after the round trip.
  DataAttribute p{.Uuid = "da-1",
                              .ChangeSequence = 3,
                              .CreatedOn = kT1,
                              .UpdatedOn = kT2,
                              .DataObjectID = obj,
                              .Value = "12.50",
                              .Truncated = false,
                              .Tag = "amount",
                              .TagUuid = "t-1",
                              .OwnerUri = "model://m",
                              .Path = "invoice/amount",
                              .DateValue = kT2,
                              .DecimalValue = 12.5,
                              .BooleanValue = true,
                              .StringValue = "12.50",
                              .TypeAtCreation = "CURRENCY",
                              .Confidence = 0.9f,
                              .DataFeatures = JsonMap{{"x", 1.0}}};
  DataAttribute want = p;
  want.ID = 1;
  EXPECT_EQ(OK(q_->CreateDataAttribute(p)), want);
  EXPECT_EQ(OK(q_->GetDataAttributeByID(1)), want);

  // Empty texts and the zero time are stored as NULL; the flag as 0 or 1,
  // not as the column default; absent values as NULL.
  DataAttribute bare = OK(q_->CreateDataAttribute({.DataObjectID = obj}));
  EXPECT_EQ(bare, (DataAttribute{.ID = 2, .DataObjectID = obj}));
  // Looks at the stored row itself, since the struct compared above cannot tell a NULL from an
  // empty text or a default.
  EXPECT_EQ(CountSql("SELECT COUNT(*) FROM mrvx_data_attributes "
                     "WHERE id = 2 AND uuid IS NULL AND created_on IS NULL "
                     "AND truncated = 0 AND change_sequence = 0 "
                     "AND value IS NULL AND data_features IS NULL"),
            1);
  // NULL reads as the empty value.
  ASSERT_OK(conn_->ExecScript(
      "UPDATE mrvx_data_attributes SET truncated = NULL, "
      "change_sequence = NULL WHERE id = 2"));
  // With both columns set to NULL, the row still reads as false and 0, so the result equals the
  // struct from before the change.
  EXPECT_EQ(OK(q_->GetDataAttributeByID(2)), bare);

  EXPECT_THAT(q_->GetDataAttributeByID(99), ::morvix::testkit::ErrorIs(ErrNoRows));
  EXPECT_FALSE(q_->CreateDataAttribute({.DataObjectID = 99}))
      << "a data object that does not exist";
  // The data object is valid here, so the refusal comes from the uuid alone.
  EXPECT_FALSE(q_->CreateDataAttribute({.Uuid = "da-1", .DataObjectID = obj}))
      << "a uuid that is stored already";
}

TEST_F(DataAttributeQueriesTest, ListedInInsertionOrder) {
  uint64_t obj = NewObject();
  uint64_t other = NewObject();
  std::vector<uint64_t> want;
  // The order z, a, m is neither ascending nor descending, so a list sorted by path would differ
  // from the expected ids. The second object gets the same paths in between, which also checks
  // that only the requested object's attributes are listed.
  for (const char* path : {"z", "a", "m"}) {
    want.push_back(
        OK(q_->CreateDataAttribute({.DataObjectID = obj, .Path = path})).ID);
    OK(q_->CreateDataAttribute({.DataObjectID = other, .Path = path}));
  }
  EXPECT_EQ(morvix::testkit::RowIds<uint64_t>(OK(q_->ListDataAttributesByDataObjectID(obj))), want);
  EXPECT_TRUE(OK(q_->ListDataAttributesByDataObjectID(99)).empty());
}

TEST_F(DataAttributeQueriesTest, UpdateKeepsObjectAndCreationTime) {
  uint64_t obj = NewObject();
  uint64_t id = OK(q_->CreateDataAttribute({.Uuid = "a",
                                           .CreatedOn = kT1,
                                           .DataObjectID = obj,
                                           .Value = "old",
                                           .Truncated = true}))
                   .ID;
  // Sets neither DataObjectID nor CreatedOn, the two values the update must leave as stored.
  // Truncated goes from true to false, and BooleanValue is false and DataFeatures an empty map, so
  // these have to be written as values and not be taken for absent.
  DataAttribute up{.ID = id,
                               .Uuid = "b",
                               .ChangeSequence = 5,
                               .UpdatedOn = kT2,
                               .Value = "new",
                               .Truncated = false,
                               .Tag = "t",
                               .TagUuid = "tu",
                               .OwnerUri = "o",
                               .Path = "p",
                               .DateValue = kT1,
                               .DecimalValue = -1.25,
                               .BooleanValue = false,
                               .StringValue = "s",
                               .TypeAtCreation = "STRING",
                               .Confidence = 0.5f,
                               .DataFeatures = JsonMap{}};
  OK(q_->UpdateDataAttribute(up));
  // The expected row is the update plus the two values kept from the create call.
  DataAttribute want = up;
  want.CreatedOn = kT1;
  want.DataObjectID = obj;
  EXPECT_EQ(OK(q_->GetDataAttributeByID(id)), want);
  // No row has this id; the update still reports success.
  OK(q_->UpdateDataAttribute({.ID = 99, .Value = "x"}));
}

TEST_F(DataAttributeQueriesTest, DeleteTakesItsExceptionsAlong) {
  uint64_t obj = NewObject();
  uint64_t a1 = OK(q_->CreateDataAttribute({.DataObjectID = obj})).ID;
  uint64_t a2 = OK(q_->CreateDataAttribute({.DataObjectID = obj})).ID;
  // One exception points at the attribute and the next at the object only. Deleting the attribute
  // may take the first and has to leave the second.
  OK(q_->CreateDataException({.DataAttributeID = a1}));
  uint64_t kept = OK(q_->CreateDataException({.DataObjectID = obj})).ID;

  OK(q_->DeleteDataAttribute(a1));
  OK(q_->DeleteDataAttribute(99));
  EXPECT_EQ(morvix::testkit::RowIds<uint64_t>(OK(q_->ListDataAttributesByDataObjectID(obj))),
            std::vector<uint64_t>{a2});
  EXPECT_EQ(morvix::testkit::RowIds<uint64_t>(OK(q_->ListAllDataExceptions())), std::vector<uint64_t>{kept});

  OK(q_->DeleteAllDataAttributes());
  EXPECT_TRUE(OK(q_->ListDataAttributesByDataObjectID(obj)).empty());
  // Deletes go downwards only: clearing the attributes leaves their object in place.
  EXPECT_EQ(OK(q_->CountDataObjects()), 1);
}

// ---------------------------------------------------------------------------
// Data exceptions

using DataExceptionQueriesTest = ExtractionQueriesTest;

TEST_F(DataExceptionQueriesTest, CreateListDelete) {
  uint64_t obj = NewObject();
  uint64_t attr = OK(q_->CreateDataAttribute({.DataObjectID = obj})).ID;
  // Points at an object and at an attribute at once, and Open is false, the opposite of the
  // column's default of 1.
  DataException p{.Uuid = "e-1",
                  .Message = "no total",
                  .ExceptionDetails = "details",
                  .ExceptionType = "missing",
                  .Severity = "ERROR",
                  .Path = "invoice/total",
                  .ClosingComment = "fixed",
                  .Open = false,
                  .DataObjectID = obj,
                  .DataAttributeID = attr,
                  .CreatedOn = kT1,
                  .UpdatedOn = kT2,
                  .ExceptionTypeID = "MISSING_VALUE",
                  .Tag = "total",
                  .GroupUuid = "g"};
  DataException e = OK(q_->CreateDataException(p));
  DataException want = p;
  want.ID = 1;
  EXPECT_EQ(e, want);

  // The flag is stored as 0 or 1, not as the default 1; data object 0
  // ("none") and empty texts as NULL.
  DataException bare = OK(q_->CreateDataException({.Message = "loose"}));
  EXPECT_EQ(bare, (DataException{.ID = 2, .Message = "loose"}));
  // A data_object_id of 0 would break the foreign key, so "none" has to be stored as NULL. The
  // flag has to be 0 even though the caller did not set it.
  EXPECT_EQ(CountSql("SELECT COUNT(*) FROM mrvx_data_exceptions "
                     "WHERE open = 0 AND data_object_id IS NULL "
                     "AND uuid IS NULL AND created_on IS NULL"),
            1);

  // An id other than 0 has to exist, for the object as for the attribute; both inserts are refused
  // and add no row to the list below.
  EXPECT_FALSE(q_->CreateDataException({.DataObjectID = 99}));
  EXPECT_FALSE(q_->CreateDataException({.DataAttributeID = 99}));

  // An exception needs neither object nor attribute nor text, so an empty record is accepted.
  uint64_t third = OK(q_->CreateDataException({})).ID;
  std::vector<DataException> all = OK(q_->ListAllDataExceptions());
  EXPECT_EQ(morvix::testkit::RowIds<uint64_t>(all), (std::vector<uint64_t>{e.ID, bare.ID, third}));
  EXPECT_EQ(all[0].CreatedOn, kT1);

  OK(q_->DeleteDataException(bare.ID));
  OK(q_->DeleteDataException(99));
  EXPECT_EQ(morvix::testkit::RowIds<uint64_t>(OK(q_->ListAllDataExceptions())),
            (std::vector<uint64_t>{e.ID, third}));
  OK(q_->DeleteAllDataExceptions());
  EXPECT_TRUE(OK(q_->ListAllDataExceptions()).empty());
  // Deleting exceptions, one or all, does not touch the object they point at.
  EXPECT_EQ(OK(q_->CountDataObjects()), 1);
}

// ---------------------------------------------------------------------------
// Taxonomies, taxon validations and the validations record

using TaxonomyQueriesTest = ExtractionQueriesTest;

TEST_F(TaxonomyQueriesTest, CreateUniqueRefAndDeletes) {
  Taxonomy t = OK(q_->CreateTaxonomy({.Ref = "acme/invoices",
                                      .Name = "Invoices",
                                      .Version = "2",
                                      .TaxonomyType = "EXTRACTION",
                                      .Enabled = 1,
                                      .CreatedOn = kT1,
                                      .UpdatedOn = kT2,
                                      .TaxonomyData = "[{\"name\":\"a\"}]"}));
  EXPECT_EQ(t.ID, 1);
  EXPECT_EQ(t.Ref, "acme/invoices");
  EXPECT_EQ(t.Name, "Invoices");
  EXPECT_EQ(t.Version, "2");
  EXPECT_EQ(t.TaxonomyType, "EXTRACTION");
  EXPECT_EQ(t.Enabled, 1);
  EXPECT_EQ(t.CreatedOn, kT1);
  EXPECT_EQ(t.UpdatedOn, kT2);
  EXPECT_EQ(t.TaxonomyData, "[{\"name\":\"a\"}]");

  // Empty texts stay empty texts; an absent flag is NULL.
  Taxonomy empty = OK(q_->CreateTaxonomy({}));
  // Differs from data objects, attributes and exceptions, where an empty text is stored as NULL.
  // Here '' is a value, so the unique constraint on ref applies to it too and a second taxonomy
  // without a ref would collide.
  EXPECT_EQ(empty.Ref, "");
  EXPECT_EQ(empty.Enabled, std::nullopt);
  EXPECT_EQ(
      CountSql("SELECT COUNT(*) FROM mrvx_taxonomies WHERE ref = '' "
               "AND name = '' AND taxonomy_data = '' AND enabled IS NULL"),
      1);

  auto dup = q_->CreateTaxonomy({.Ref = "acme/invoices", .Name = "Other"});
  ASSERT_FALSE(dup);
  // SQLite's own constraint message has to reach the caller inside the error text.
  EXPECT_NE(dup.error().Text().find("UNIQUE"), std::string::npos);
  // Asks for the ref and the first name together, so the count shows both that no second row
  // exists and that the first was not renamed.
  EXPECT_EQ(CountSql("SELECT COUNT(*) FROM mrvx_taxonomies WHERE "
                     "ref = 'acme/invoices' AND name = 'Invoices'"),
            1);

  OK(q_->DeleteTaxonomy(empty.ID));
  OK(q_->DeleteTaxonomy(99));
  EXPECT_EQ(CountSql("SELECT COUNT(*) FROM mrvx_taxonomies"), 1);
  OK(q_->DeleteAllTaxonomies());
  EXPECT_EQ(CountSql("SELECT COUNT(*) FROM mrvx_taxonomies"), 0);
}

TEST_F(TaxonomyQueriesTest, TaxonValidationsAreReplacedAsAWhole) {
  EXPECT_TRUE(OK(q_->GetAllDocumentTaxonValidations()).empty());
  // Disabled is 0 and Conditional is 1, while the bare record below leaves the flags unset;
  // between them the three states of a flag are covered.
  DocumentTaxonValidation full =
      OK(q_->CreateDocumentTaxonValidation({.TaxonomyRef = "acme/invoices",
                                            .TaxonPath = "invoice/total",
                                            .ValidationID = "v1",
                                            .ValidationName = "positive",
                                            .Description = "total is positive",
                                            .Disabled = 0,
                                            .Conditional = 1,
                                            .ConditionalFormula = "true",
                                            .RuleFormula = "total > 0",
                                            .MessageFormula = "'bad'",
                                            .DetailFormula = "'detail'",
                                            .ExceptionID = "E1",
                                            .SupportArticleID = "KB1",
                                            .Overridable = 1}));
  EXPECT_EQ(full.ID, 1);
  EXPECT_EQ(full.TaxonPath, "invoice/total");
  EXPECT_EQ(full.Conditional, 1);
  EXPECT_EQ(full.RuleFormula, "total > 0");
  EXPECT_EQ(full.SupportArticleID, "KB1");
  EXPECT_EQ(full.Overridable, 1);

  DocumentTaxonValidation bare =
      OK(q_->CreateDocumentTaxonValidation({.TaxonomyRef = "r"}));
  EXPECT_EQ(bare.TaxonPath, "");
  // Flags that were not set come back as absent and not as 0. std::tie compares the three at once
  // without copying them.
  EXPECT_EQ(std::tie(bare.Disabled, bare.Conditional, bare.Overridable),
            std::make_tuple(std::nullopt, std::nullopt, std::nullopt));

  std::vector<DocumentTaxonValidation> all =
      OK(q_->GetAllDocumentTaxonValidations());
  // These ids are signed, unlike those of objects, attributes and exceptions, so RowIds is used
  // here without the uint64_t argument.
  EXPECT_EQ(morvix::testkit::RowIds(all), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(all[0].ValidationName, "positive");
  EXPECT_EQ(all[0].ExceptionID, "E1");

  // Replacing the set means deleting all rows and creating the new ones again; the create call by
  // itself only adds.
  OK(q_->DeleteAllDocumentTaxonValidations());
  EXPECT_TRUE(OK(q_->GetAllDocumentTaxonValidations()).empty());
  for (const char* path : {"b", "a"}) {
    OK(q_->CreateDocumentTaxonValidation(
        {.TaxonomyRef = "r", .TaxonPath = path}));
  }
  std::vector<DocumentTaxonValidation> rewritten =
      OK(q_->GetAllDocumentTaxonValidations());
  ASSERT_EQ(rewritten.size(), 2u);
  // "b" was written first and stays first: the list follows insertion and not the taxon path.
  EXPECT_EQ(rewritten[0].TaxonPath, "b");
  EXPECT_EQ(rewritten[1].TaxonPath, "a");
}

TEST_F(TaxonomyQueriesTest, ValidationRecordIsTheLowestId) {
  EXPECT_THAT(q_->GetValidation(), ::morvix::testkit::ErrorIs(ErrNoRows));
  // Rows arrive only from converted older documents, with their own ids.
  ASSERT_TRUE(conn_->ExecSql(
      "INSERT INTO mrvx_validations (id, validations) VALUES (5, '[\"b\"]')"));
  // Inserted after id 5 but with the lower id 3, so the lookup below has to go by id and not by
  // insertion. Its NULL content has to read as an absent value and not as an error.
  ASSERT_TRUE(conn_->ExecSql(
      "INSERT INTO mrvx_validations (id, validations) VALUES (3, NULL)"));
  Validation v = OK(q_->GetValidation());
  EXPECT_EQ(v.ID, 3);
  EXPECT_EQ(v.Validations, std::nullopt);

  OK(q_->DeleteAllValidations());
  EXPECT_THAT(q_->GetValidation(), ::morvix::testkit::ErrorIs(ErrNoRows));
}

TEST_F(ExtractionQueriesTest, ListsOnEmptyTablesAreEmpty) {
  // Each entry pairs a name for the failure message with a call reduced to its row count, so lists
  // of different row types fit into one vector. The explicit return type is needed because
  // MORVIX_TRY passes an error on as the lambda's own result.
  std::vector<std::pair<const char*, std::function<Result<size_t>()>>> lists = {
      {"ListAllDataObjects",
       [&]() -> Result<size_t> {
         return MORVIX_TRY(q_->ListAllDataObjects()).size();
       }},
      {"ListDataObjectsByParentID",
       [&]() -> Result<size_t> {
         return MORVIX_TRY(q_->ListDataObjectsByParentID(1)).size();
       }},
      {"ListDataAttributesByDataObjectID",
       [&]() -> Result<size_t> {
         return MORVIX_TRY(q_->ListDataAttributesByDataObjectID(1)).size();
       }},
      {"ListAllDataExceptions",
       [&]() -> Result<size_t> {
         return MORVIX_TRY(q_->ListAllDataExceptions()).size();
       }},
      {"GetAllDocumentTaxonValidations",
       [&]() -> Result<size_t> {
         return MORVIX_TRY(q_->GetAllDocumentTaxonValidations()).size();
       }},
  };
  for (auto& [name, list] : lists) {
    Result<size_t> n = list();
    ASSERT_TRUE(n) << name << ": " << n.error().Text();
    // An empty list is a success with no rows, unlike the single-row lookups, which report
    // ErrNoRows.
    EXPECT_EQ(*n, 0u) << name;
  }
  // Clearing empty tables succeeds, in the order callers use.
  OK(q_->DeleteAllDataExceptions());
  // The calls go from dependents to owners, exceptions, then attributes, then objects, so none of
  // them has to remove rows that still have others pointing at them.
  OK(q_->DeleteAllDataAttributes());
  OK(q_->DeleteAllDataObjects());
  EXPECT_EQ(OK(q_->CountDataObjects()), 0);
}

}  // namespace
}  // namespace morvix::db
