/*
 * Keeps the SQL for a document's extraction tables as compile-time constants and runs one of them
 * for a call. Inserts, row reads and updates are generated from a row type, so the columns they
 * touch follow that type, while the deletes and the count are written out by hand. A method binds
 * its arguments, hands its statement to the connection and passes back the rows read, or only the
 * success of a write. The object's one piece of state is the connection pointer, which it borrows.
 */
#include "db/queries/extraction.h"

// The rows hold JSON maps, bound and read as JSON texts.
#include <nlohmann/json.hpp>

#include <utility>

#include "db/sql.h"

namespace morvix::db {
namespace {

// COUNT(*) yields one row holding 0 on an empty table, so the one-row read in CountDataObjects
// finds a row even then.
constexpr Statement kCountDataObjects{"SELECT COUNT(*) FROM mrvx_data_objects"};

constexpr Statement kCreateDataObject = InsertReturning<DataObject>;

// The same insert as kCreateDataObject without reading the row back; InsertDataObject takes the
// new id from the result of the execution instead.
constexpr Statement kInsertDataObject = Insert<DataObject>;

constexpr Statement kDeleteAllDataObjects{"DELETE FROM mrvx_data_objects"};

constexpr Statement kDeleteDataObject{
    "DELETE FROM mrvx_data_objects WHERE id = ?"};

constexpr Statement kGetDataObjectByID =
    Select<DataObject, "FROM mrvx_data_objects WHERE id = ?">;

// In SQL `uuid = NULL` is not true even for rows whose uuid is NULL, which is why an absent uuid
// finds nothing.
constexpr Statement kGetDataObjectByUuid =
    Select<DataObject, "FROM mrvx_data_objects WHERE uuid = ?">;

constexpr Statement kListAllDataObjects =
    Select<DataObject, "FROM mrvx_data_objects ORDER BY id">;

// A NULL parent_id is passed over for the same reason as in the uuid lookup: `=` with NULL on
// either side is never true.
constexpr Statement kListDataObjectsByParentID =
    Select<DataObject, "FROM mrvx_data_objects WHERE parent_id = ?",
           "ORDER BY id">;

// The place for the id comes after those of the other columns, so the row has to be bound through
// KeyLast and not as it stands.
constexpr Statement kUpdateDataObject = Update<DataObject>;

constexpr Statement kCreateDataAttribute = InsertReturning<DataAttribute>;

// The rows of one many-row insert of data attributes and of data
// exceptions (SQLite binds at most 32766 values per statement).
constexpr size_t kAttributeBatch = 50;
// The batch limits how wide a row may grow: 32766 / 100 leaves room for 327 bound values per
// exception, and 32766 / 50 for 655 per attribute.
constexpr size_t kExceptionBatch = 100;

// The text has places for exactly kAttributeBatch rows, so InsertDataAttributes must name the same
// constant when it calls InsertMany.
constexpr Statement kInsertDataAttributes =
    InsertRows<DataAttribute, kAttributeBatch>;

constexpr Statement kDeleteAllDataAttributes{
    "DELETE FROM mrvx_data_attributes"};

constexpr Statement kDeleteDataAttribute{
    "DELETE FROM mrvx_data_attributes WHERE id = ?"};

constexpr Statement kGetDataAttributeByID =
    Select<DataAttribute, "FROM mrvx_data_attributes WHERE id = ?">;

// Rows stored by one many-row insert have consecutive ids, so ordering by id gives them back in
// the order they were saved.
constexpr Statement kListDataAttributesByDataObjectID =
    Select<DataAttribute, "FROM mrvx_data_attributes WHERE data_object_id = ?",
           "ORDER BY id">;

constexpr Statement kUpdateDataAttribute = Update<DataAttribute>;

constexpr Statement kCreateDataException = InsertReturning<DataException>;

constexpr Statement kInsertDataExceptions =
    InsertRows<DataException, kExceptionBatch>;

constexpr Statement kDeleteAllDataExceptions{
    "DELETE FROM mrvx_data_exceptions"};

constexpr Statement kDeleteDataException{
    "DELETE FROM mrvx_data_exceptions WHERE id = ?"};

constexpr Statement kListAllDataExceptions =
    Select<DataException, "FROM mrvx_data_exceptions ORDER BY id">;

constexpr Statement kCreateTaxonomy = InsertReturning<Taxonomy>;

constexpr Statement kDeleteAllTaxonomies{"DELETE FROM mrvx_taxonomies"};

constexpr Statement kDeleteTaxonomy{
    "DELETE FROM mrvx_taxonomies WHERE id = ?"};

constexpr Statement kCreateDocumentTaxonValidation =
    InsertReturning<DocumentTaxonValidation>;

constexpr Statement kDeleteAllDocumentTaxonValidations{
    "DELETE FROM mrvx_document_taxon_validations"};

// Without the ORDER BY, SQLite promises no order, and two reads of the same rows could differ.
constexpr Statement kGetAllDocumentTaxonValidations =
    Select<DocumentTaxonValidation,
           "FROM mrvx_document_taxon_validations ORDER BY id">;

constexpr Statement kDeleteAllValidations{"DELETE FROM mrvx_validations"};

// Asks for no id, as the table is read as one record. If it holds more rows, LIMIT 1 without an
// ORDER BY leaves open which one comes back.
constexpr Statement kGetValidation =
    Select<Validation, "FROM mrvx_validations LIMIT 1">;

// Pairs a name with the address of its statement. The list is kept by hand: a method can use a
// constant that is not listed here, but Statements() will then not report it.
constexpr NamedStatement kExtractionStatements[] = {
    {"CountDataObjects", &kCountDataObjects},
    {"CreateDataObject", &kCreateDataObject},
    {"InsertDataObject", &kInsertDataObject},
    {"DeleteAllDataObjects", &kDeleteAllDataObjects},
    {"DeleteDataObject", &kDeleteDataObject},
    {"GetDataObjectByID", &kGetDataObjectByID},
    {"GetDataObjectByUuid", &kGetDataObjectByUuid},
    {"ListAllDataObjects", &kListAllDataObjects},
    {"ListDataObjectsByParentID", &kListDataObjectsByParentID},
    {"UpdateDataObject", &kUpdateDataObject},
    {"CreateDataAttribute", &kCreateDataAttribute},
    {"InsertDataAttributes", &kInsertDataAttributes},
    {"DeleteAllDataAttributes", &kDeleteAllDataAttributes},
    {"DeleteDataAttribute", &kDeleteDataAttribute},
    {"GetDataAttributeByID", &kGetDataAttributeByID},
    {"ListDataAttributesByDataObjectID", &kListDataAttributesByDataObjectID},
    {"UpdateDataAttribute", &kUpdateDataAttribute},
    {"CreateDataException", &kCreateDataException},
    {"InsertDataExceptions", &kInsertDataExceptions},
    {"DeleteAllDataExceptions", &kDeleteAllDataExceptions},
    {"DeleteDataException", &kDeleteDataException},
    {"ListAllDataExceptions", &kListAllDataExceptions},
    {"CreateTaxonomy", &kCreateTaxonomy},
    {"DeleteAllTaxonomies", &kDeleteAllTaxonomies},
    {"DeleteTaxonomy", &kDeleteTaxonomy},
    {"CreateDocumentTaxonValidation", &kCreateDocumentTaxonValidation},
    {"DeleteAllDocumentTaxonValidations", &kDeleteAllDocumentTaxonValidations},
    {"GetAllDocumentTaxonValidations", &kGetAllDocumentTaxonValidations},
    {"DeleteAllValidations", &kDeleteAllValidations},
    {"GetValidation", &kGetValidation},
};

}  // namespace
// The span points into a constant array that lives as long as the program, so a caller may keep
// it, and needs no connection to get it.
std::span<const NamedStatement> ExtractionQueries::Statements() {
  return kExtractionStatements;
}

// ---------------------------------------------------------------------------
// Data objects

Result<int64_t> ExtractionQueries::CountDataObjects() {
  return conn_->QueryOne<int64_t>(kCountDataObjects);
}

// WithoutKey leaves the id out of the bound values, so an id already set in `row` has no effect;
// the id the database picks is in the returned row.
Result<DataObject> ExtractionQueries::CreateDataObject(const DataObject& row) {
  return conn_->QueryOne<DataObject>(kCreateDataObject, WithoutKey(row));
}

Status ExtractionQueries::DeleteAllDataObjects() {
  return Discard(conn_->Exec(kDeleteAllDataObjects));
}

// Discard keeps an error but drops the count of rows, so an id that is not in the table is a
// success that deletes nothing.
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

// An empty table gives an empty vector; ErrNoRows belongs to the one-row reads.
Result<std::vector<DataObject>> ExtractionQueries::ListAllDataObjects() {
  return conn_->QueryMany<DataObject>(kListAllDataObjects);
}

Result<std::vector<DataObject>> ExtractionQueries::ListDataObjectsByParentID(
    std::optional<int64_t> parent_id) {
  return conn_->QueryMany<DataObject>(kListDataObjectsByParentID, parent_id);
}

// Does less than CreateDataObject for a caller that already holds the row: only the id comes back,
// and the other fields are not refreshed from the table.
Status ExtractionQueries::InsertDataObject(DataObject& row) {
  ExecResult done = MORVIX_TRY(conn_->Exec(kInsertDataObject, WithoutKey(row)));
  // Reached only after a successful insert, since MORVIX_TRY returns on an error; a failed one
  // leaves the old ID in place.
  row.ID = static_cast<uint64_t>(done.last_insert_id);
  return {};
}

// Writes the row whole, so a field left at its default overwrites the stored value. An id that
// matches no row still gives success.
Status ExtractionQueries::UpdateDataObject(const DataObject& row) {
  return Discard(conn_->Exec(kUpdateDataObject, KeyLast(row)));
}

// ---------------------------------------------------------------------------
// Data attributes

Result<DataAttribute> ExtractionQueries::CreateDataAttribute(
    const DataAttribute& row) {
  // The result is the row as stored and can differ from `row`, because this path turns an empty
  // text into NULL.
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

// The pointers in the span are const but the rows behind them are not, as the new ids are written
// there. With a batch of 50, 120 rows fill the statement twice and leave 20 over.
Status ExtractionQueries::InsertDataAttributes(
    std::span<DataAttribute* const> rows) {
  return InsertMany<kInsertDataAttributes, kAttributeBatch, BindRule::kAsGiven>(
      *conn_, rows);
}

// Does not bind values as given: an attribute saved with '' by InsertDataAttributes and written
// back here unchanged ends up with NULL in that column.
Status ExtractionQueries::UpdateDataAttribute(const DataAttribute& row) {
  return Discard(conn_->Exec(kUpdateDataAttribute, KeyLast(row)));
}

// ---------------------------------------------------------------------------
// Data exceptions

Result<DataException> ExtractionQueries::CreateDataException(
    const DataException& row) {
  return conn_->QueryOne<DataException>(kCreateDataException, WithoutKey(row));
}

// Uses a batch twice as large as the attributes': 250 exceptions fill the statement twice and
// leave 50 over.
Status ExtractionQueries::InsertDataExceptions(
    std::span<DataException* const> rows) {
  return InsertMany<kInsertDataExceptions, kExceptionBatch, BindRule::kAsGiven>(
      *conn_, rows);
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

// Clears the table instead of taking an id, to match GetValidation, which reads without one.
// Clearing an empty table succeeds too.
Status ExtractionQueries::DeleteAllValidations() {
  return Discard(conn_->Exec(kDeleteAllValidations));
}

// When the table is empty this fails with ErrNoRows, which a caller has to tell apart from a
// database error.
Result<Validation> ExtractionQueries::GetValidation() {
  return conn_->QueryOne<Validation>(kGetValidation);
}

}  // namespace morvix::db
