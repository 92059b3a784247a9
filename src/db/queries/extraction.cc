#include "db/queries/extraction.h"

#include <utility>

namespace morvix::db {
Status Scan(RowReader& r, DataObject& row) {
  return r(row.ID, row.Uuid, row.ChangeSequence, row.CreatedOn, row.UpdatedOn,
           row.StoreID, row.StoreRef, row.DocumentFamilyID,
           row.DocumentFamilyRef, row.TaxonomyRef, row.Path, row.ParentID,
           row.SourceOrdering);
}

Status Scan(RowReader& r, DataAttribute& row) {
  return r(row.ID, row.Uuid, row.ChangeSequence, row.CreatedOn, row.UpdatedOn,
           row.DataObjectID, row.Value, row.Truncated, row.Tag, row.TagUuid,
           row.OwnerUri, row.Path, row.DateValue, row.DecimalValue,
           row.BooleanValue, row.StringValue, row.TypeAtCreation,
           row.Confidence, row.DataFeatures);
}

Status Scan(RowReader& r, DataException& row) {
  return r(row.ID, row.Uuid, row.DataObjectID, row.DataAttributeID,
           row.ExceptionType, row.ExceptionTypeID, row.Message, row.Path,
           row.Severity, row.Open, row.Tag, row.GroupUuid, row.ExceptionDetails,
           row.ClosingComment, row.CreatedOn, row.UpdatedOn);
}

Status Scan(RowReader& r, Taxonomy& row) {
  return r(row.ID, row.Ref, row.Name, row.Version, row.TaxonomyType,
           row.Enabled, row.CreatedOn, row.UpdatedOn, row.TaxonomyData);
}

Status Scan(RowReader& r, DocumentTaxonValidation& row) {
  return r(row.ID, row.TaxonomyRef, row.TaxonPath, row.ValidationID,
           row.ValidationName, row.Description, row.Disabled, row.Conditional,
           row.ConditionalFormula, row.RuleFormula, row.MessageFormula,
           row.DetailFormula, row.ExceptionID, row.SupportArticleID,
           row.Overridable);
}

Status Scan(RowReader& r, Validation& row) {
  return r(row.ID, row.Validations);
}

// ---------------------------------------------------------------------------
// Data objects

Result<int64_t> ExtractionQueries::CountDataObjects() {
  return conn_->QueryOne<int64_t>(kCountDataObjects);
}

Result<DataObject> ExtractionQueries::CreateDataObject(
    const CreateDataObjectParams& p) {
  return conn_->QueryOne<DataObject>(
      kCreateDataObject, p.Uuid, p.ChangeSequence, p.CreatedOn, p.UpdatedOn,
      p.StoreID, p.StoreRef, p.DocumentFamilyID, p.DocumentFamilyRef,
      p.TaxonomyRef, p.Path, p.ParentID, p.SourceOrdering);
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

Result<DataObject> ExtractionQueries::GetDataObjectByUUID(
    const std::optional<std::string>& uuid) {
  return conn_->QueryOne<DataObject>(kGetDataObjectByUUID, uuid);
}

Result<std::vector<DataObject>> ExtractionQueries::ListAllDataObjects() {
  return conn_->QueryMany<DataObject>(kListAllDataObjects);
}

Result<std::vector<DataObject>> ExtractionQueries::ListDataObjectsByParentID(
    std::optional<int64_t> parent_id) {
  return conn_->QueryMany<DataObject>(kListDataObjectsByParentID, parent_id);
}

Status ExtractionQueries::UpdateDataObject(const UpdateDataObjectParams& p) {
  return Discard(conn_->Exec(
      kUpdateDataObject, p.Uuid, p.ChangeSequence, p.UpdatedOn, p.StoreID,
      p.StoreRef, p.DocumentFamilyID, p.DocumentFamilyRef, p.TaxonomyRef,
      p.Path, p.ParentID, p.SourceOrdering, p.ID));
}

// ---------------------------------------------------------------------------
// Data attributes

Result<DataAttribute> ExtractionQueries::CreateDataAttribute(
    const CreateDataAttributeParams& p) {
  return conn_->QueryOne<DataAttribute>(
      kCreateDataAttribute, p.Uuid, p.ChangeSequence, p.CreatedOn, p.UpdatedOn,
      p.DataObjectID, p.Value, p.Truncated, p.Tag, p.TagUuid, p.OwnerUri,
      p.Path, p.DateValue, p.DecimalValue, p.BooleanValue, p.StringValue,
      p.TypeAtCreation, p.Confidence, p.DataFeatures);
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

Status ExtractionQueries::UpdateDataAttribute(
    const UpdateDataAttributeParams& p) {
  return Discard(conn_->Exec(kUpdateDataAttribute, p.Uuid, p.ChangeSequence,
                          p.UpdatedOn, p.Value, p.Truncated, p.Tag, p.TagUuid,
                          p.OwnerUri, p.Path, p.DateValue, p.DecimalValue,
                          p.BooleanValue, p.StringValue, p.TypeAtCreation,
                          p.Confidence, p.DataFeatures, p.ID));
}

// ---------------------------------------------------------------------------
// Data exceptions

Result<DataException> ExtractionQueries::CreateDataException(
    const CreateDataExceptionParams& p) {
  return conn_->QueryOne<DataException>(
      kCreateDataException, p.Uuid, p.DataObjectID, p.DataAttributeID,
      p.ExceptionType, p.ExceptionTypeID, p.Message, p.Path, p.Severity, p.Open,
      p.Tag, p.GroupUuid, p.ExceptionDetails, p.ClosingComment, p.CreatedOn,
      p.UpdatedOn);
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

Result<Taxonomy> ExtractionQueries::CreateTaxonomy(
    const CreateTaxonomyParams& p) {
  return conn_->QueryOne<Taxonomy>(kCreateTaxonomy, p.Ref, p.Name, p.Version,
                                   p.TaxonomyType, p.Enabled, p.CreatedOn,
                                   p.UpdatedOn, p.TaxonomyData);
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
    const CreateDocumentTaxonValidationParams& p) {
  return conn_->QueryOne<DocumentTaxonValidation>(
      kCreateDocumentTaxonValidation, p.TaxonomyRef, p.TaxonPath,
      p.ValidationID, p.ValidationName, p.Description, p.Disabled,
      p.Conditional, p.ConditionalFormula, p.RuleFormula, p.MessageFormula,
      p.DetailFormula, p.ExceptionID, p.SupportArticleID, p.Overridable);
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
