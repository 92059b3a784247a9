// Named statements over the extraction tables of a document: data objects,
// data attributes, data exceptions, taxonomies, document taxon validations
// and the validations record.
#ifndef MORVIX_DB_QUERIES_EXTRACTION_H_
#define MORVIX_DB_QUERIES_EXTRACTION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/time_codec.h"
#include "db/connection.h"

namespace morvix::db {

// ---------------------------------------------------------------------------
// Rows

struct DataObject {
  int64_t ID = 0;
  std::optional<std::string> Uuid;
  std::optional<int64_t> ChangeSequence;
  std::optional<Time> CreatedOn;
  std::optional<Time> UpdatedOn;
  std::optional<int64_t> StoreID;
  std::optional<std::string> StoreRef;
  std::optional<int64_t> DocumentFamilyID;
  std::optional<std::string> DocumentFamilyRef;
  std::optional<std::string> TaxonomyRef;
  std::optional<std::string> Path;
  std::optional<int64_t> ParentID;
  std::optional<std::string> SourceOrdering;
  static constexpr auto Columns() {
    return std::tuple(
        Col("ID", &DataObject::ID), Col("Uuid", &DataObject::Uuid),
        Col("ChangeSequence", &DataObject::ChangeSequence),
        Col("CreatedOn", &DataObject::CreatedOn),
        Col("UpdatedOn", &DataObject::UpdatedOn),
        Col("StoreID", &DataObject::StoreID),
        Col("StoreRef", &DataObject::StoreRef),
        Col("DocumentFamilyID", &DataObject::DocumentFamilyID),
        Col("DocumentFamilyRef", &DataObject::DocumentFamilyRef),
        Col("TaxonomyRef", &DataObject::TaxonomyRef),
        Col("Path", &DataObject::Path), Col("ParentID", &DataObject::ParentID),
        Col("SourceOrdering", &DataObject::SourceOrdering));
  }
};

struct DataAttribute {
  int64_t ID = 0;
  std::optional<std::string> Uuid;
  std::optional<int64_t> ChangeSequence;
  std::optional<Time> CreatedOn;
  std::optional<Time> UpdatedOn;
  int64_t DataObjectID = 0;
  std::optional<std::string> Value;
  std::optional<int64_t> Truncated;
  std::optional<std::string> Tag;
  std::optional<std::string> TagUuid;
  std::optional<std::string> OwnerUri;
  std::optional<std::string> Path;
  std::optional<Time> DateValue;
  std::optional<double> DecimalValue;
  std::optional<int64_t> BooleanValue;
  std::optional<std::string> StringValue;
  std::optional<std::string> TypeAtCreation;
  std::optional<double> Confidence;
  std::optional<std::string> DataFeatures;
  static constexpr auto Columns() {
    return std::tuple(Col("ID", &DataAttribute::ID),
                      Col("Uuid", &DataAttribute::Uuid),
                      Col("ChangeSequence", &DataAttribute::ChangeSequence),
                      Col("CreatedOn", &DataAttribute::CreatedOn),
                      Col("UpdatedOn", &DataAttribute::UpdatedOn),
                      Col("DataObjectID", &DataAttribute::DataObjectID),
                      Col("Value", &DataAttribute::Value),
                      Col("Truncated", &DataAttribute::Truncated),
                      Col("Tag", &DataAttribute::Tag),
                      Col("TagUuid", &DataAttribute::TagUuid),
                      Col("OwnerUri", &DataAttribute::OwnerUri),
                      Col("Path", &DataAttribute::Path),
                      Col("DateValue", &DataAttribute::DateValue),
                      Col("DecimalValue", &DataAttribute::DecimalValue),
                      Col("BooleanValue", &DataAttribute::BooleanValue),
                      Col("StringValue", &DataAttribute::StringValue),
                      Col("TypeAtCreation", &DataAttribute::TypeAtCreation),
                      Col("Confidence", &DataAttribute::Confidence),
                      Col("DataFeatures", &DataAttribute::DataFeatures));
  }
};

struct DataException {
  int64_t ID = 0;
  std::optional<std::string> Uuid;
  std::optional<int64_t> DataObjectID;
  std::optional<int64_t> DataAttributeID;
  std::optional<std::string> ExceptionType;
  std::optional<std::string> ExceptionTypeID;
  std::optional<std::string> Message;
  std::optional<std::string> Path;
  std::optional<std::string> Severity;
  std::optional<int64_t> Open;
  std::optional<std::string> Tag;
  std::optional<std::string> GroupUuid;
  std::optional<std::string> ExceptionDetails;
  std::optional<std::string> ClosingComment;
  std::optional<Time> CreatedOn;
  std::optional<Time> UpdatedOn;
  static constexpr auto Columns() {
    return std::tuple(
        Col("ID", &DataException::ID), Col("Uuid", &DataException::Uuid),
        Col("DataObjectID", &DataException::DataObjectID),
        Col("DataAttributeID", &DataException::DataAttributeID),
        Col("ExceptionType", &DataException::ExceptionType),
        Col("ExceptionTypeID", &DataException::ExceptionTypeID),
        Col("Message", &DataException::Message),
        Col("Path", &DataException::Path),
        Col("Severity", &DataException::Severity),
        Col("Open", &DataException::Open), Col("Tag", &DataException::Tag),
        Col("GroupUuid", &DataException::GroupUuid),
        Col("ExceptionDetails", &DataException::ExceptionDetails),
        Col("ClosingComment", &DataException::ClosingComment),
        Col("CreatedOn", &DataException::CreatedOn),
        Col("UpdatedOn", &DataException::UpdatedOn));
  }
};

struct Taxonomy {
  int64_t ID = 0;
  std::string Ref;
  std::string Name;
  std::optional<std::string> Version;
  std::optional<std::string> TaxonomyType;
  std::optional<int64_t> Enabled;
  std::optional<Time> CreatedOn;
  std::optional<Time> UpdatedOn;
  std::string TaxonomyData;
  static constexpr auto Columns() {
    return std::tuple(Col("ID", &Taxonomy::ID), Col("Ref", &Taxonomy::Ref),
                      Col("Name", &Taxonomy::Name),
                      Col("Version", &Taxonomy::Version),
                      Col("TaxonomyType", &Taxonomy::TaxonomyType),
                      Col("Enabled", &Taxonomy::Enabled),
                      Col("CreatedOn", &Taxonomy::CreatedOn),
                      Col("UpdatedOn", &Taxonomy::UpdatedOn),
                      Col("TaxonomyData", &Taxonomy::TaxonomyData));
  }
};

struct DocumentTaxonValidation {
  int64_t ID = 0;
  std::string TaxonomyRef;
  std::string TaxonPath;
  std::optional<std::string> ValidationID;
  std::optional<std::string> ValidationName;
  std::optional<std::string> Description;
  std::optional<int64_t> Disabled;
  std::optional<int64_t> Conditional;
  std::optional<std::string> ConditionalFormula;
  std::optional<std::string> RuleFormula;
  std::optional<std::string> MessageFormula;
  std::optional<std::string> DetailFormula;
  std::optional<std::string> ExceptionID;
  std::optional<std::string> SupportArticleID;
  std::optional<int64_t> Overridable;
  static constexpr auto Columns() {
    return std::tuple(
        Col("ID", &DocumentTaxonValidation::ID),
        Col("TaxonomyRef", &DocumentTaxonValidation::TaxonomyRef),
        Col("TaxonPath", &DocumentTaxonValidation::TaxonPath),
        Col("ValidationID", &DocumentTaxonValidation::ValidationID),
        Col("ValidationName", &DocumentTaxonValidation::ValidationName),
        Col("Description", &DocumentTaxonValidation::Description),
        Col("Disabled", &DocumentTaxonValidation::Disabled),
        Col("Conditional", &DocumentTaxonValidation::Conditional),
        Col("ConditionalFormula", &DocumentTaxonValidation::ConditionalFormula),
        Col("RuleFormula", &DocumentTaxonValidation::RuleFormula),
        Col("MessageFormula", &DocumentTaxonValidation::MessageFormula),
        Col("DetailFormula", &DocumentTaxonValidation::DetailFormula),
        Col("ExceptionID", &DocumentTaxonValidation::ExceptionID),
        Col("SupportArticleID", &DocumentTaxonValidation::SupportArticleID),
        Col("Overridable", &DocumentTaxonValidation::Overridable));
  }
};

// The document's validations as one JSON text.
struct Validation {
  int64_t ID = 0;
  std::optional<std::string> Validations;
  static constexpr auto Columns() {
    return std::tuple(Col("ID", &Validation::ID),
                      Col("Validations", &Validation::Validations));
  }
};

// ---------------------------------------------------------------------------
// Parameters

// Rewrites every column but the id and the creation time.
// Rewrites every column but the id, the creation time and the data object.
// ---------------------------------------------------------------------------
// Statements of the data-object family

// ---------------------------------------------------------------------------
// Statements of the data-attribute family

// ---------------------------------------------------------------------------
// Statements of the data-exception family

// ---------------------------------------------------------------------------
// Statements of the taxonomy family

// ---------------------------------------------------------------------------
// Statements of the document-taxon-validation and validation families

// ---------------------------------------------------------------------------

// The extraction statements, one operation each, run on one connection.
// Errors pass up unchanged; a one-row read that finds nothing fails with
// ErrNoRows.
class ExtractionQueries {
 public:
  explicit ExtractionQueries(Connection* conn) : conn_(conn) {}

  // Data objects.
  Result<int64_t> CountDataObjects();
  Result<DataObject> CreateDataObject(const DataObject& row);
  Status DeleteAllDataObjects();
  Status DeleteDataObject(int64_t id);
  Result<DataObject> GetDataObjectByID(int64_t id);
  // An absent uuid matches no row.
  Result<DataObject> GetDataObjectByUuid(
      const std::optional<std::string>& uuid);
  Result<std::vector<DataObject>> ListAllDataObjects();
  // An absent parent id matches no row: root objects are never listed.
  Result<std::vector<DataObject>> ListDataObjectsByParentID(
      std::optional<int64_t> parent_id);
  Status UpdateDataObject(const DataObject& row);

  // Data attributes.
  Result<DataAttribute> CreateDataAttribute(const DataAttribute& row);
  Status DeleteAllDataAttributes();
  Status DeleteDataAttribute(int64_t id);
  Result<DataAttribute> GetDataAttributeByID(int64_t id);
  Result<std::vector<DataAttribute>> ListDataAttributesByDataObjectID(
      int64_t data_object_id);
  Status UpdateDataAttribute(const DataAttribute& row);

  // Data exceptions.
  Result<DataException> CreateDataException(const DataException& row);
  Status DeleteAllDataExceptions();
  Status DeleteDataException(int64_t id);
  Result<std::vector<DataException>> ListAllDataExceptions();

  // Taxonomies.
  Result<Taxonomy> CreateTaxonomy(const Taxonomy& row);
  Status DeleteAllTaxonomies();
  Status DeleteTaxonomy(int64_t id);

  // Taxon validations and the validations record.
  Result<DocumentTaxonValidation> CreateDocumentTaxonValidation(
      const DocumentTaxonValidation& row);
  Status DeleteAllDocumentTaxonValidations();
  Result<std::vector<DocumentTaxonValidation>> GetAllDocumentTaxonValidations();
  Status DeleteAllValidations();
  Result<Validation> GetValidation();

 protected:
  Connection* conn_;
};

}  // namespace morvix::db

#endif  // MORVIX_DB_QUERIES_EXTRACTION_H_
