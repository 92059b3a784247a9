// Named statements over the extraction tables of a document: data objects,
// data attributes, data exceptions, taxonomies, document taxon validations
// and the validations record.
#ifndef MORVIX_DB_QUERIES_EXTRACTION_H_
#define MORVIX_DB_QUERIES_EXTRACTION_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"
#include "db/connection.h"
#include "db/rows/extraction.h"

namespace morvix::db {

// The extraction statements, one operation each, run on one connection.
// Errors pass up unchanged; a one-row read that finds nothing fails with
// ErrNoRows.
class ExtractionQueries {
 public:
  explicit ExtractionQueries(Connection* conn) : conn_(conn) {}

  // Every statement of the family, by name.
  static std::span<const NamedStatement> Statements();

  // Data objects.
  Result<int64_t> CountDataObjects();
  Result<DataObject> CreateDataObject(const DataObject& row);
  // Stores `row` and gives it the id it was stored under.
  Status InsertDataObject(DataObject& row);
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
  // Stores the rows in many-row statements (their ids and objects' ids as
  // given) and gives each the id it was stored under. The rows of one
  // statement get consecutive ids, in order. These are the extraction
  // save's writes, and they bind each value as given (BindRule::kAsGiven):
  // a present empty text is stored as '', the zero time as its text
  // ("0001-01-01 00:00:00+00:00"), an absent value as NULL; the other
  // writes of these rows store an empty text or the zero time as NULL.
  Status InsertDataAttributes(std::span<DataAttribute* const> rows);
  Status DeleteAllDataAttributes();
  Status DeleteDataAttribute(int64_t id);
  Result<DataAttribute> GetDataAttributeByID(int64_t id);
  Result<std::vector<DataAttribute>> ListDataAttributesByDataObjectID(
      int64_t data_object_id);
  Status UpdateDataAttribute(const DataAttribute& row);

  // Data exceptions.
  Result<DataException> CreateDataException(const DataException& row);
  // As InsertDataAttributes, for data exceptions, values bound as given too
  // (the extraction's records leave the exception type id, tag and group
  // uuid absent: NULL).
  Status InsertDataExceptions(std::span<DataException* const> rows);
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
