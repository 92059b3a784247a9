#include "db/queries/extraction.h"

#include <utility>

namespace morvix::db {
namespace {

constexpr Statement kCountDataObjects{R"sql(-- name: CountDataObjects :one
SELECT COUNT(*) as count FROM mrvx_data_objects)sql"};

constexpr Statement kCreateDataObject{R"sql(-- name: CreateDataObject :one
INSERT INTO mrvx_data_objects (
    uuid, change_sequence, created_on, updated_on, store_id, store_ref, document_family_id, document_family_ref, taxonomy_ref, path, parent_id, source_ordering
) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
RETURNING id, uuid, change_sequence, created_on, updated_on, store_id, store_ref, document_family_id, document_family_ref, taxonomy_ref, path, parent_id, source_ordering)sql"};

constexpr Statement kDeleteAllDataObjects{
    R"sql(-- name: DeleteAllDataObjects :exec
DELETE FROM mrvx_data_objects)sql"};

constexpr Statement kDeleteDataObject{R"sql(-- name: DeleteDataObject :exec
DELETE FROM mrvx_data_objects
WHERE id = ?)sql"};

constexpr Statement kGetDataObjectByID{R"sql(-- name: GetDataObjectByID :one
SELECT id, uuid, change_sequence, created_on, updated_on, store_id, store_ref, document_family_id, document_family_ref, taxonomy_ref, path, parent_id, source_ordering
FROM mrvx_data_objects
WHERE id = ?)sql"};

constexpr Statement kGetDataObjectByUuid{R"sql(-- name: GetDataObjectByUUID :one
SELECT id, uuid, change_sequence, created_on, updated_on, store_id, store_ref, document_family_id, document_family_ref, taxonomy_ref, path, parent_id, source_ordering
FROM mrvx_data_objects
WHERE uuid = ?)sql"};

constexpr Statement kListAllDataObjects{R"sql(-- name: ListAllDataObjects :many
SELECT id, uuid, change_sequence, created_on, updated_on, store_id, store_ref, document_family_id, document_family_ref, taxonomy_ref, path, parent_id, source_ordering
FROM mrvx_data_objects
ORDER BY id)sql"};

constexpr Statement kListDataObjectsByParentID{
    R"sql(-- name: ListDataObjectsByParentID :many
SELECT id, uuid, change_sequence, created_on, updated_on, store_id, store_ref, document_family_id, document_family_ref, taxonomy_ref, path, parent_id, source_ordering
FROM mrvx_data_objects
WHERE parent_id = ?
ORDER BY id)sql"};

constexpr Statement kUpdateDataObject{R"sql(-- name: UpdateDataObject :exec
UPDATE mrvx_data_objects
SET uuid = ?, change_sequence = ?, updated_on = ?, store_id = ?, store_ref = ?,
    document_family_id = ?, document_family_ref = ?, taxonomy_ref = ?, path = ?,
    parent_id = ?, source_ordering = ?
WHERE id = ?)sql"};

constexpr Statement kCreateDataAttribute{R"sql(-- name: CreateDataAttribute :one
INSERT INTO mrvx_data_attributes (
    uuid, change_sequence, created_on, updated_on, data_object_id, value, truncated, tag, tag_uuid, owner_uri, path, date_value, decimal_value, boolean_value, string_value, type_at_creation, confidence, data_features
) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
RETURNING id, uuid, change_sequence, created_on, updated_on, data_object_id, value, truncated, tag, tag_uuid, owner_uri, path, date_value, decimal_value, boolean_value, string_value, type_at_creation, confidence, data_features)sql"};

constexpr Statement kDeleteAllDataAttributes{
    R"sql(-- name: DeleteAllDataAttributes :exec
DELETE FROM mrvx_data_attributes)sql"};

constexpr Statement kDeleteDataAttribute{
    R"sql(-- name: DeleteDataAttribute :exec
DELETE FROM mrvx_data_attributes
WHERE id = ?)sql"};

constexpr Statement kGetDataAttributeByID{
    R"sql(-- name: GetDataAttributeByID :one
SELECT id, uuid, change_sequence, created_on, updated_on, data_object_id, value, truncated, tag, tag_uuid, owner_uri, path, date_value, decimal_value, boolean_value, string_value, type_at_creation, confidence, data_features
FROM mrvx_data_attributes
WHERE id = ?)sql"};

constexpr Statement kListDataAttributesByDataObjectID{
    R"sql(-- name: ListDataAttributesByDataObjectID :many
SELECT id, uuid, change_sequence, created_on, updated_on, data_object_id, value, truncated, tag, tag_uuid, owner_uri, path, date_value, decimal_value, boolean_value, string_value, type_at_creation, confidence, data_features
FROM mrvx_data_attributes
WHERE data_object_id = ?
ORDER BY id)sql"};

constexpr Statement kUpdateDataAttribute{
    R"sql(-- name: UpdateDataAttribute :exec
UPDATE mrvx_data_attributes
SET uuid = ?, change_sequence = ?, updated_on = ?, value = ?, truncated = ?,
    tag = ?, tag_uuid = ?, owner_uri = ?, path = ?, date_value = ?,
    decimal_value = ?, boolean_value = ?, string_value = ?,
    type_at_creation = ?, confidence = ?, data_features = ?
WHERE id = ?)sql"};

constexpr Statement kCreateDataException{R"sql(-- name: CreateDataException :one
INSERT INTO mrvx_data_exceptions (
    uuid, data_object_id, data_attribute_id, exception_type, exception_type_id, message, path, severity, open, tag, group_uuid, exception_details, closing_comment, created_on, updated_on
) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
RETURNING id, uuid, data_object_id, data_attribute_id, exception_type, exception_type_id, message, path, severity, open, tag, group_uuid, exception_details, closing_comment, created_on, updated_on)sql"};

constexpr Statement kDeleteAllDataExceptions{
    R"sql(-- name: DeleteAllDataExceptions :exec
DELETE FROM mrvx_data_exceptions)sql"};

constexpr Statement kDeleteDataException{
    R"sql(-- name: DeleteDataException :exec
DELETE FROM mrvx_data_exceptions
WHERE id = ?)sql"};

constexpr Statement kListAllDataExceptions{
    R"sql(-- name: ListAllDataExceptions :many
SELECT id, uuid, data_object_id, data_attribute_id, exception_type, exception_type_id, message, path, severity, open, tag, group_uuid, exception_details, closing_comment, created_on, updated_on
FROM mrvx_data_exceptions
ORDER BY id)sql"};

constexpr Statement kCreateTaxonomy{R"sql(-- name: CreateTaxonomy :one
INSERT INTO mrvx_taxonomies (
    ref, name, version, taxonomy_type, enabled, created_on, updated_on, taxonomy_data
) VALUES (?, ?, ?, ?, ?, ?, ?, ?)
RETURNING id, ref, name, version, taxonomy_type, enabled, created_on, updated_on, taxonomy_data)sql"};

constexpr Statement kDeleteAllTaxonomies{
    R"sql(-- name: DeleteAllTaxonomies :exec
DELETE FROM mrvx_taxonomies)sql"};

constexpr Statement kDeleteTaxonomy{R"sql(-- name: DeleteTaxonomy :exec
DELETE FROM mrvx_taxonomies
WHERE id = ?)sql"};

constexpr Statement kCreateDocumentTaxonValidation{
    R"sql(-- name: CreateDocumentTaxonValidation :one
INSERT INTO mrvx_document_taxon_validations (
    taxonomy_ref, taxon_path, validation_id, validation_name, description, disabled, conditional, conditional_formula, rule_formula, message_formula, detail_formula, exception_id, support_article_id, overridable
) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
RETURNING id, taxonomy_ref, taxon_path, validation_id, validation_name, description, disabled, conditional, conditional_formula, rule_formula, message_formula, detail_formula, exception_id, support_article_id, overridable)sql"};

constexpr Statement kDeleteAllDocumentTaxonValidations{
    R"sql(-- name: DeleteAllDocumentTaxonValidations :exec
DELETE FROM mrvx_document_taxon_validations)sql"};

constexpr Statement kGetAllDocumentTaxonValidations{
    R"sql(-- name: GetAllDocumentTaxonValidations :many
SELECT id, taxonomy_ref, taxon_path, validation_id, validation_name, description, disabled, conditional, conditional_formula, rule_formula, message_formula, detail_formula, exception_id, support_article_id, overridable
FROM mrvx_document_taxon_validations
ORDER BY id)sql"};

constexpr Statement kDeleteAllValidations{
    R"sql(-- name: DeleteAllValidations :exec
DELETE FROM mrvx_validations)sql"};

constexpr Statement kGetValidation{R"sql(-- name: GetValidation :one
SELECT id, validations FROM mrvx_validations
LIMIT 1)sql"};

}  // namespace
// ---------------------------------------------------------------------------
// Data objects

Result<int64_t> ExtractionQueries::CountDataObjects() {
  return conn_->QueryOne<int64_t>(kCountDataObjects);
}

Result<DataObject> ExtractionQueries::CreateDataObject(const DataObject& row) {
  return conn_->QueryOne<DataObject>(kCreateDataObject, WithoutKey(row));
}

Status ExtractionQueries::DeleteAllDataObjects() {
  return Discard(conn_->Exec(kDeleteAllDataObjects));
}

Status ExtractionQueries::DeleteDataObject(int64_t id) {
  return Discard(conn_->Exec(kDeleteDataObject, id));
}

Result<DataObject> ExtractionQueries::GetDataObjectByID(int64_t id) {
  return conn_->QueryOne<DataObject>(kGetDataObjectByID, id);
}

Result<DataObject> ExtractionQueries::GetDataObjectByUuid(
    const std::optional<std::string>& uuid) {
  return conn_->QueryOne<DataObject>(kGetDataObjectByUuid, uuid);
}

Result<std::vector<DataObject>> ExtractionQueries::ListAllDataObjects() {
  return conn_->QueryMany<DataObject>(kListAllDataObjects);
}

Result<std::vector<DataObject>> ExtractionQueries::ListDataObjectsByParentID(
    std::optional<int64_t> parent_id) {
  return conn_->QueryMany<DataObject>(kListDataObjectsByParentID, parent_id);
}

Status ExtractionQueries::UpdateDataObject(const DataObject& row) {
  return Discard(conn_->Exec(
      kUpdateDataObject, row.Uuid, row.ChangeSequence, row.UpdatedOn,
      row.StoreID, row.StoreRef, row.DocumentFamilyID, row.DocumentFamilyRef,
      row.TaxonomyRef, row.Path, row.ParentID, row.SourceOrdering, row.ID));
}

// ---------------------------------------------------------------------------
// Data attributes

Result<DataAttribute> ExtractionQueries::CreateDataAttribute(
    const DataAttribute& row) {
  return conn_->QueryOne<DataAttribute>(kCreateDataAttribute, WithoutKey(row));
}

Status ExtractionQueries::DeleteAllDataAttributes() {
  return Discard(conn_->Exec(kDeleteAllDataAttributes));
}

Status ExtractionQueries::DeleteDataAttribute(int64_t id) {
  return Discard(conn_->Exec(kDeleteDataAttribute, id));
}

Result<DataAttribute> ExtractionQueries::GetDataAttributeByID(int64_t id) {
  return conn_->QueryOne<DataAttribute>(kGetDataAttributeByID, id);
}

Result<std::vector<DataAttribute>>
ExtractionQueries::ListDataAttributesByDataObjectID(int64_t data_object_id) {
  return conn_->QueryMany<DataAttribute>(kListDataAttributesByDataObjectID,
                                         data_object_id);
}

Status ExtractionQueries::UpdateDataAttribute(const DataAttribute& row) {
  return Discard(conn_->Exec(
      kUpdateDataAttribute, row.Uuid, row.ChangeSequence, row.UpdatedOn,
      row.Value, row.Truncated, row.Tag, row.TagUuid, row.OwnerUri, row.Path,
      row.DateValue, row.DecimalValue, row.BooleanValue, row.StringValue,
      row.TypeAtCreation, row.Confidence, row.DataFeatures, row.ID));
}

// ---------------------------------------------------------------------------
// Data exceptions

Result<DataException> ExtractionQueries::CreateDataException(
    const DataException& row) {
  return conn_->QueryOne<DataException>(kCreateDataException, WithoutKey(row));
}

Status ExtractionQueries::DeleteAllDataExceptions() {
  return Discard(conn_->Exec(kDeleteAllDataExceptions));
}

Status ExtractionQueries::DeleteDataException(int64_t id) {
  return Discard(conn_->Exec(kDeleteDataException, id));
}

Result<std::vector<DataException>> ExtractionQueries::ListAllDataExceptions() {
  return conn_->QueryMany<DataException>(kListAllDataExceptions);
}

// ---------------------------------------------------------------------------
// Taxonomies

Result<Taxonomy> ExtractionQueries::CreateTaxonomy(const Taxonomy& row) {
  return conn_->QueryOne<Taxonomy>(kCreateTaxonomy, WithoutKey(row));
}

Status ExtractionQueries::DeleteAllTaxonomies() {
  return Discard(conn_->Exec(kDeleteAllTaxonomies));
}

Status ExtractionQueries::DeleteTaxonomy(int64_t id) {
  return Discard(conn_->Exec(kDeleteTaxonomy, id));
}

// ---------------------------------------------------------------------------
// Taxon validations and the validations record

Result<DocumentTaxonValidation>
ExtractionQueries::CreateDocumentTaxonValidation(
    const DocumentTaxonValidation& row) {
  return conn_->QueryOne<DocumentTaxonValidation>(
      kCreateDocumentTaxonValidation, WithoutKey(row));
}

Status ExtractionQueries::DeleteAllDocumentTaxonValidations() {
  return Discard(conn_->Exec(kDeleteAllDocumentTaxonValidations));
}

Result<std::vector<DocumentTaxonValidation>>
ExtractionQueries::GetAllDocumentTaxonValidations() {
  return conn_->QueryMany<DocumentTaxonValidation>(
      kGetAllDocumentTaxonValidations);
}

Status ExtractionQueries::DeleteAllValidations() {
  return Discard(conn_->Exec(kDeleteAllValidations));
}

Result<Validation> ExtractionQueries::GetValidation() {
  return conn_->QueryOne<Validation>(kGetValidation);
}

}  // namespace morvix::db
