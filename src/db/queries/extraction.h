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
};

// The document's validations as one JSON text.
struct Validation {
  int64_t ID = 0;
  std::optional<std::string> Validations;
};

Status Scan(RowReader& r, DataObject& row);
Status Scan(RowReader& r, DataAttribute& row);
Status Scan(RowReader& r, DataException& row);
Status Scan(RowReader& r, Taxonomy& row);
Status Scan(RowReader& r, DocumentTaxonValidation& row);
Status Scan(RowReader& r, Validation& row);

// ---------------------------------------------------------------------------
// Parameters

struct CreateDataObjectParams {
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
};

// Rewrites every column but the id and the creation time.
struct UpdateDataObjectParams {
  int64_t ID = 0;
  std::optional<std::string> Uuid;
  std::optional<int64_t> ChangeSequence;
  std::optional<Time> UpdatedOn;
  std::optional<int64_t> StoreID;
  std::optional<std::string> StoreRef;
  std::optional<int64_t> DocumentFamilyID;
  std::optional<std::string> DocumentFamilyRef;
  std::optional<std::string> TaxonomyRef;
  std::optional<std::string> Path;
  std::optional<int64_t> ParentID;
  std::optional<std::string> SourceOrdering;
};

struct CreateDataAttributeParams {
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
};

// Rewrites every column but the id, the creation time and the data object.
struct UpdateDataAttributeParams {
  int64_t ID = 0;
  std::optional<std::string> Uuid;
  std::optional<int64_t> ChangeSequence;
  std::optional<Time> UpdatedOn;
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
};

struct CreateDataExceptionParams {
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
};

struct CreateTaxonomyParams {
  std::string Ref;
  std::string Name;
  std::optional<std::string> Version;
  std::optional<std::string> TaxonomyType;
  std::optional<int64_t> Enabled;
  std::optional<Time> CreatedOn;
  std::optional<Time> UpdatedOn;
  std::string TaxonomyData;
};

struct CreateDocumentTaxonValidationParams {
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
};

// ---------------------------------------------------------------------------
// Statements of the data-object family

inline constexpr Statement kCountDataObjects{
    "-- name: CountDataObjects :one\n"
    "SELECT COUNT(*) as count FROM mrvx_data_objects\n"};

inline constexpr Statement kCreateDataObject{
    "-- name: CreateDataObject :one\n"
    "INSERT INTO mrvx_data_objects (\n"
    "    uuid, change_sequence, created_on, updated_on, store_id, store_ref, "
    "document_family_id, document_family_ref, taxonomy_ref, path, parent_id, "
    "source_ordering\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "RETURNING id, uuid, change_sequence, created_on, updated_on, "
    "store_id, store_ref, document_family_id, document_family_ref, "
    "taxonomy_ref, path, parent_id, source_ordering\n"};

inline constexpr Statement kDeleteAllDataObjects{
    "-- name: DeleteAllDataObjects :exec\n"
    "DELETE FROM mrvx_data_objects\n"};

inline constexpr Statement kDeleteDataObject{
    "-- name: DeleteDataObject :exec\n"
    "DELETE FROM mrvx_data_objects\n"
    "WHERE id = ?\n"};

inline constexpr Statement kGetDataObjectByID{
    "-- name: GetDataObjectByID :one\n"
    "SELECT id, uuid, change_sequence, created_on, updated_on, "
    "store_id, store_ref, document_family_id, document_family_ref, "
    "taxonomy_ref, path, parent_id, source_ordering\n"
    "FROM mrvx_data_objects\n"
    "WHERE id = ?\n"};

inline constexpr Statement kGetDataObjectByUUID{
    "-- name: GetDataObjectByUUID :one\n"
    "SELECT id, uuid, change_sequence, created_on, updated_on, "
    "store_id, store_ref, document_family_id, document_family_ref, "
    "taxonomy_ref, path, parent_id, source_ordering\n"
    "FROM mrvx_data_objects\n"
    "WHERE uuid = ?\n"};

inline constexpr Statement kListAllDataObjects{
    "-- name: ListAllDataObjects :many\n"
    "SELECT id, uuid, change_sequence, created_on, updated_on, "
    "store_id, store_ref, document_family_id, document_family_ref, "
    "taxonomy_ref, path, parent_id, source_ordering\n"
    "FROM mrvx_data_objects\n"
    "ORDER BY id\n"};

inline constexpr Statement kListDataObjectsByParentID{
    "-- name: ListDataObjectsByParentID :many\n"
    "SELECT id, uuid, change_sequence, created_on, updated_on, "
    "store_id, store_ref, document_family_id, document_family_ref, "
    "taxonomy_ref, path, parent_id, source_ordering\n"
    "FROM mrvx_data_objects\n"
    "WHERE parent_id = ?\n"
    "ORDER BY id\n"};

inline constexpr Statement kUpdateDataObject{
    "-- name: UpdateDataObject :exec\n"
    "UPDATE mrvx_data_objects\n"
    "SET uuid = ?, change_sequence = ?, updated_on = ?, store_id = ?, "
    "store_ref = ?,\n"
    "    document_family_id = ?, document_family_ref = ?, taxonomy_ref = ?, "
    "path = ?,\n"
    "    parent_id = ?, source_ordering = ?\n"
    "WHERE id = ?\n"};

// ---------------------------------------------------------------------------
// Statements of the data-attribute family

inline constexpr Statement kCreateDataAttribute{
    "-- name: CreateDataAttribute :one\n"
    "INSERT INTO mrvx_data_attributes (\n"
    "    uuid, change_sequence, created_on, updated_on, data_object_id, value, "
    "truncated, tag, tag_uuid, owner_uri, path, date_value, decimal_value, "
    "boolean_value, string_value, type_at_creation, confidence, data_features\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "RETURNING id, uuid, change_sequence, created_on, updated_on, "
    "data_object_id, value, truncated, tag, tag_uuid, owner_uri, path, "
    "date_value, decimal_value, boolean_value, string_value, "
    "type_at_creation, confidence, data_features\n"};

inline constexpr Statement kDeleteAllDataAttributes{
    "-- name: DeleteAllDataAttributes :exec\n"
    "DELETE FROM mrvx_data_attributes\n"};

inline constexpr Statement kDeleteDataAttribute{
    "-- name: DeleteDataAttribute :exec\n"
    "DELETE FROM mrvx_data_attributes\n"
    "WHERE id = ?\n"};

inline constexpr Statement kGetDataAttributeByID{
    "-- name: GetDataAttributeByID :one\n"
    "SELECT id, uuid, change_sequence, created_on, updated_on, "
    "data_object_id, value, truncated, tag, tag_uuid, owner_uri, path, "
    "date_value, decimal_value, boolean_value, string_value, "
    "type_at_creation, confidence, data_features\n"
    "FROM mrvx_data_attributes\n"
    "WHERE id = ?\n"};

inline constexpr Statement kListDataAttributesByDataObjectID{
    "-- name: ListDataAttributesByDataObjectID :many\n"
    "SELECT id, uuid, change_sequence, created_on, updated_on, "
    "data_object_id, value, truncated, tag, tag_uuid, owner_uri, path, "
    "date_value, decimal_value, boolean_value, string_value, "
    "type_at_creation, confidence, data_features\n"
    "FROM mrvx_data_attributes\n"
    "WHERE data_object_id = ?\n"
    "ORDER BY id\n"};

inline constexpr Statement kUpdateDataAttribute{
    "-- name: UpdateDataAttribute :exec\n"
    "UPDATE mrvx_data_attributes\n"
    "SET uuid = ?, change_sequence = ?, updated_on = ?, value = ?, "
    "truncated = ?,\n"
    "    tag = ?, tag_uuid = ?, owner_uri = ?, path = ?, date_value = ?,\n"
    "    decimal_value = ?, boolean_value = ?, string_value = ?,\n"
    "    type_at_creation = ?, confidence = ?, data_features = ?\n"
    "WHERE id = ?\n"};

// ---------------------------------------------------------------------------
// Statements of the data-exception family

inline constexpr Statement kCreateDataException{
    "-- name: CreateDataException :one\n"
    "INSERT INTO mrvx_data_exceptions (\n"
    "    uuid, data_object_id, data_attribute_id, exception_type, "
    "exception_type_id, message, path, severity, open, tag, group_uuid, "
    "exception_details, closing_comment, created_on, updated_on\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "RETURNING id, uuid, data_object_id, data_attribute_id, "
    "exception_type, exception_type_id, message, path, severity, open, "
    "tag, group_uuid, exception_details, closing_comment, created_on, "
    "updated_on\n"};

inline constexpr Statement kDeleteAllDataExceptions{
    "-- name: DeleteAllDataExceptions :exec\n"
    "DELETE FROM mrvx_data_exceptions\n"};

inline constexpr Statement kDeleteDataException{
    "-- name: DeleteDataException :exec\n"
    "DELETE FROM mrvx_data_exceptions\n"
    "WHERE id = ?\n"};

inline constexpr Statement kListAllDataExceptions{
    "-- name: ListAllDataExceptions :many\n"
    "SELECT id, uuid, data_object_id, data_attribute_id, "
    "exception_type, exception_type_id, message, path, severity, open, "
    "tag, group_uuid, exception_details, closing_comment, created_on, "
    "updated_on\n"
    "FROM mrvx_data_exceptions\n"
    "ORDER BY id\n"};

// ---------------------------------------------------------------------------
// Statements of the taxonomy family

inline constexpr Statement kCreateTaxonomy{
    "-- name: CreateTaxonomy :one\n"
    "INSERT INTO mrvx_taxonomies (\n"
    "    ref, name, version, taxonomy_type, enabled, created_on, updated_on, "
    "taxonomy_data\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)\n"
    "RETURNING id, ref, name, version, taxonomy_type, enabled, created_on, "
    "updated_on, taxonomy_data\n"};

inline constexpr Statement kDeleteAllTaxonomies{
    "-- name: DeleteAllTaxonomies :exec\n"
    "DELETE FROM mrvx_taxonomies\n"};

inline constexpr Statement kDeleteTaxonomy{
    "-- name: DeleteTaxonomy :exec\n"
    "DELETE FROM mrvx_taxonomies\n"
    "WHERE id = ?\n"};

// ---------------------------------------------------------------------------
// Statements of the document-taxon-validation and validation families

inline constexpr Statement kCreateDocumentTaxonValidation{
    "-- name: CreateDocumentTaxonValidation :one\n"
    "INSERT INTO mrvx_document_taxon_validations (\n"
    "    taxonomy_ref, taxon_path, validation_id, validation_name, "
    "description, disabled, conditional, conditional_formula, rule_formula, "
    "message_formula, detail_formula, exception_id, support_article_id, "
    "overridable\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "RETURNING id, taxonomy_ref, taxon_path, validation_id, "
    "validation_name, description, disabled, conditional, "
    "conditional_formula, rule_formula, message_formula, "
    "detail_formula, exception_id, support_article_id, overridable\n"};

inline constexpr Statement kDeleteAllDocumentTaxonValidations{
    "-- name: DeleteAllDocumentTaxonValidations :exec\n"
    "DELETE FROM mrvx_document_taxon_validations\n"};

inline constexpr Statement kGetAllDocumentTaxonValidations{
    "-- name: GetAllDocumentTaxonValidations :many\n"
    "SELECT id, taxonomy_ref, taxon_path, validation_id, "
    "validation_name, description, disabled, conditional, "
    "conditional_formula, rule_formula, message_formula, "
    "detail_formula, exception_id, support_article_id, overridable\n"
    "FROM mrvx_document_taxon_validations\n"
    "ORDER BY id\n"};

inline constexpr Statement kDeleteAllValidations{
    "-- name: DeleteAllValidations :exec\n"
    "DELETE FROM mrvx_validations\n"};

inline constexpr Statement kGetValidation{
    "-- name: GetValidation :one\n"
    "SELECT id, validations FROM mrvx_validations\n"
    "LIMIT 1\n"};

// ---------------------------------------------------------------------------

// The extraction statements, one operation each, run on one connection.
// Errors pass up unchanged; a one-row read that finds nothing fails with
// ErrNoRows.
class ExtractionQueries {
 public:
  explicit ExtractionQueries(Connection* conn) : conn_(conn) {}

  // Data objects.
  Result<int64_t> CountDataObjects();
  Result<DataObject> CreateDataObject(const CreateDataObjectParams& p);
  Status DeleteAllDataObjects();
  Status DeleteDataObject(int64_t id);
  Result<DataObject> GetDataObjectByID(int64_t id);
  // An absent uuid matches no row.
  Result<DataObject> GetDataObjectByUUID(
      const std::optional<std::string>& uuid);
  Result<std::vector<DataObject>> ListAllDataObjects();
  // An absent parent id matches no row: root objects are never listed.
  Result<std::vector<DataObject>> ListDataObjectsByParentID(
      std::optional<int64_t> parent_id);
  Status UpdateDataObject(const UpdateDataObjectParams& p);

  // Data attributes.
  Result<DataAttribute> CreateDataAttribute(const CreateDataAttributeParams& p);
  Status DeleteAllDataAttributes();
  Status DeleteDataAttribute(int64_t id);
  Result<DataAttribute> GetDataAttributeByID(int64_t id);
  Result<std::vector<DataAttribute>> ListDataAttributesByDataObjectID(
      int64_t data_object_id);
  Status UpdateDataAttribute(const UpdateDataAttributeParams& p);

  // Data exceptions.
  Result<DataException> CreateDataException(const CreateDataExceptionParams& p);
  Status DeleteAllDataExceptions();
  Status DeleteDataException(int64_t id);
  Result<std::vector<DataException>> ListAllDataExceptions();

  // Taxonomies.
  Result<Taxonomy> CreateTaxonomy(const CreateTaxonomyParams& p);
  Status DeleteAllTaxonomies();
  Status DeleteTaxonomy(int64_t id);

  // Taxon validations and the validations record.
  Result<DocumentTaxonValidation> CreateDocumentTaxonValidation(
      const CreateDocumentTaxonValidationParams& p);
  Status DeleteAllDocumentTaxonValidations();
  Result<std::vector<DocumentTaxonValidation>> GetAllDocumentTaxonValidations();
  Status DeleteAllValidations();
  Result<Validation> GetValidation();

 protected:
  Connection* conn_;
};

}  // namespace morvix::db

#endif  // MORVIX_DB_QUERIES_EXTRACTION_H_
