// Extraction results and review records written through the document model
// survive saving the document and opening the saved file; the in-memory
// lists do not travel with the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "db/connection.h"
#include "lifecycle_fixture.h"
#include "model/data_object.h"
#include "model/review_records.h"
#include "model/taxonomy_repositories.h"
#include "service/document_options.h"
#include "testing/row_printing.h"
#include "testing/status_matchers.h"

namespace morvix::testkit {
namespace {

using ::testing::SizeIs;

// Adds nothing to the fixture; the separate class gives these tests a suite name of their own.
class ReviewRoundTripTest : public LifecycleTest {};

// One record of each kind is written to a new document, saved, and read back through a second
// document object. The originals stay in local variables, so they can be compared with what the
// file returns.
TEST_F(ReviewRoundTripTest, RecordsSurviveSaveAndReopen) {
  ASSERT_OK_AND_ASSIGN(model::DocumentPtr doc, service_.CreateDocument({}));

  model::DataObject object = model::NewDataObject();
  object.Uuid = "o-1";
  object.Path = "invoice";
  object.TaxonomyRef = "tx";
  object.StoreRef = "store";
  object.DocumentFamilyRef = "family";
  object.SourceOrdering = "0001";
  object.ChangeSequence = 3;
  // The object is stored before the attribute and the data exception, which both refer to it by
  // its ID.
  ASSERT_OK(doc->CreateDataObject(object));
  ASSERT_OK_AND_ASSIGN(model::DataAttribute attribute,
                       model::NewDataAttribute());
  attribute.DataObjectID = object.ID;
  attribute.Value = "12.50";
  attribute.TypeAtCreation = "NUMBER";
  attribute.DecimalValue = 12.5;
  attribute.DateValue = Time::FromUnix(1714548600, 5, 3600);
  attribute.BooleanValue = true;
  attribute.Confidence = 0.9f;
  attribute.Tag = "amount";
  attribute.DataFeatures = model::JsonMap{{"currency", "EUR"}};
  // The attribute's ID is used after this call, first to link the data exception and later to look
  // the attribute up in the reopened document.
  ASSERT_OK(doc->CreateDataAttribute(attribute));
  model::DataException data_exception;
  data_exception.Message = "bad";
  data_exception.Severity = "ERROR";
  data_exception.DataObjectID = object.ID;
  data_exception.DataAttributeID = attribute.ID;
  data_exception.Open = true;
  ASSERT_OK(doc->CreateDataException(data_exception));
  model::ContentException content_exception;
  content_exception.Message = "m";
  content_exception.NodeUuid = "1";
  content_exception.Tag = "t";
  // Must be true, since the record is read back through GetOpenExceptions.
  content_exception.Open = true;
  // A fixed time gives the comparison after reopening a known value to match.
  content_exception.CreatedAt = Time::FromUnix(1700000000, 0);
  ASSERT_OK(doc->AddException(content_exception));
  model::TaxonValidation rule;
  rule.Name = "positive";
  rule.Overridable = true;
  // The validations are read back later through GetAllDocumentTaxonValidations, not
  // GetValidations, whose list is empty after reopening.
  ASSERT_OK(doc->SetValidations(
      {{.TaxonomyRef = "tx", .TaxonPath = "invoice", .Validation = rule}}));
  std::vector<model::KnowledgeItem> items(1);
  items[0].Uuid = "k";
  items[0].Title = "Title";
  items[0].Active = true;
  items[0].Properties = model::JsonMap{{"a", 1}};
  ASSERT_OK(doc->SetKnowledge(items));
  std::vector<model::DocumentKnowledgeFeature> features(1);
  features[0].KnowledgeFeatureRef = "f";
  ASSERT_OK(doc->SetDocumentKnowledgeFeatures(features));
  model::Taxonomy taxonomy;
  taxonomy.Ref = "tx";
  taxonomy.Name = "Invoices";
  // emplace_back returns a reference to the new taxon, so its name is set in place. Its other
  // fields keep their defaults, which shows in the JSON checked at the end.
  taxonomy.Taxons.emplace_back().Name = "invoice";
  // The taxonomy is written through the document's repositories, and so into the same storage that
  // SaveDocument saves below.
  ASSERT_OK(doc->GetRepos()->Taxonomies().Create(taxonomy));

  // Records must all be written before this point to be in the file, and the save must precede
  // Close.
  ASSERT_OK(service_.SaveDocument(*doc, Path("doc.mrvx")));
  ASSERT_OK(doc->Close());

  ASSERT_OK_AND_ASSIGN(model::DocumentPtr reopened,
                       service_.OpenDocument(Path("doc.mrvx"), {}));
  ASSERT_OK_AND_ASSIGN(model::DataObject read_object,
                       reopened->GetDataObjectByUuid("o-1"));
  // Every stored field.
  EXPECT_EQ(read_object, object);
  // The single checks compare with literal values, so they would also catch a field that was lost
  // in both objects or that the equality above does not cover.
  EXPECT_EQ(read_object.TaxonomyRef, "tx");
  EXPECT_EQ(read_object.StoreRef, "store");
  EXPECT_EQ(read_object.DocumentFamilyRef, "family");
  EXPECT_EQ(read_object.SourceOrdering, "0001");
  EXPECT_EQ(read_object.ChangeSequence, 3);

  ASSERT_OK_AND_ASSIGN(model::DataAttribute read_attribute,
                       reopened->GetDataAttributeByID(attribute.ID));
  EXPECT_EQ(read_attribute, attribute);
  EXPECT_EQ(read_attribute.Value, "12.50");
  // 12.5 has an exact binary representation, so exact comparison is sound.
  EXPECT_EQ(read_attribute.DecimalValue, 12.5);
  EXPECT_EQ(read_attribute.BooleanValue, true);
  // The f suffix matters: 0.9 has no exact binary form, and the float nearest to it differs from
  // the double.
  EXPECT_EQ(read_attribute.Confidence, 0.9f);
  EXPECT_EQ(read_attribute.TypeAtCreation, "NUMBER");

  ASSERT_OK_AND_ASSIGN(auto data_exceptions, reopened->GetAllDataExceptions());
  // The size is asserted, not just expected, because the next lines index element 0 and would read
  // past the end of an empty list.
  ASSERT_THAT(data_exceptions, SizeIs(1));
  EXPECT_EQ(data_exceptions[0].DataAttributeID, attribute.ID);
  EXPECT_TRUE(data_exceptions[0].Open);
  ASSERT_OK_AND_ASSIGN(auto exceptions, reopened->GetOpenExceptions());
  ASSERT_THAT(exceptions, SizeIs(1));
  EXPECT_EQ(exceptions[0].Tag, "t");
  EXPECT_EQ(exceptions[0].CreatedAt, content_exception.CreatedAt);
  ASSERT_OK_AND_ASSIGN(auto validations,
                       reopened->GetAllDocumentTaxonValidations());
  ASSERT_THAT(validations, SizeIs(1));
  EXPECT_EQ(validations[0].Validation->Name, "positive");
  EXPECT_EQ(validations[0].Validation->Overridable, true);
  ASSERT_OK_AND_ASSIGN(auto knowledge, reopened->GetKnowledge());
  ASSERT_THAT(knowledge, SizeIs(1));
  EXPECT_EQ(knowledge[0].Title, "Title");
  // Compared with the item still held in memory, so the properties must come back as equal JSON
  // and not merely as some text.
  EXPECT_EQ(knowledge[0].Properties, items[0].Properties);
  ASSERT_OK_AND_ASSIGN(auto read_features,
                       reopened->GetDocumentKnowledgeFeatures());
  ASSERT_THAT(read_features, SizeIs(1));
  EXPECT_EQ(read_features[0].KnowledgeFeatureRef, "f");
  // The in-memory lists start empty on an opened document.
  EXPECT_THAT(reopened->GetValidations(), ::testing::IsEmpty());
  EXPECT_THAT(reopened->GetContentExceptions(), ::testing::IsEmpty());
  ASSERT_OK(reopened->Close());

  // The stored taxonomy keeps its taxon tree as JSON.
  ASSERT_OK_AND_ASSIGN(auto conn, db::Connection::Open(Path("doc.mrvx")));
  ASSERT_OK_AND_ASSIGN(
      std::string data,
      conn->QueryOneSql<std::string>(
          "SELECT taxonomy_data FROM mrvx_taxonomies WHERE ref = 'tx'"));
  // Only the start of the array is pinned. The ID was never set but is still written, as an empty
  // string ahead of the name; the fields after the name are left open.
  EXPECT_THAT(data, ::testing::StartsWith(R"([{"ID":"","Name":"invoice",)"));
  ASSERT_OK(conn->Close());
}

}  // namespace
}  // namespace morvix::testkit
