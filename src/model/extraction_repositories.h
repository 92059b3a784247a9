// Repository interfaces of extraction results and taxonomies: data objects,
// data attributes, data and content exceptions, taxon validations, the stored
// taxonomies and the document validations. (Conventions:
// content_node_repository.h.)
#ifndef MORVIX_MODEL_EXTRACTION_REPOSITORIES_H_
#define MORVIX_MODEL_EXTRACTION_REPOSITORIES_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "model/data_object.h"
#include "model/review_records.h"
#include "model/taxonomy.h"

namespace morvix::model {

// Data objects as stored: only their kept fields.
class DataObjectRepository {
 public:
  virtual ~DataObjectRepository() = default;

  virtual Status Create(DataObject& object) = 0;
  virtual Status Delete(uint64_t id) = 0;
  virtual Status DeleteAll() = 0;
  // By row id.
  virtual Result<std::vector<DataObject>> FindAll() = 0;
  virtual Result<std::vector<DataObject>> FindByParentID(
      uint64_t parent_id) = 0;
  virtual Result<DataObject> FindByUUID(std::string_view uuid) = 0;
  virtual Result<DataObject> GetByID(uint64_t id) = 0;
  // Keeps the stored creation time.
  virtual Status Update(const DataObject& object) = 0;
};

class DataAttributeRepository {
 public:
  virtual ~DataAttributeRepository() = default;

  virtual Status Create(DataAttribute& attribute) = 0;
  virtual Status Delete(uint64_t id) = 0;
  virtual Status DeleteAll() = 0;
  // By row id.
  virtual Result<std::vector<DataAttribute>> FindByDataObjectID(
      uint64_t data_object_id) = 0;
  virtual Result<DataAttribute> GetByID(uint64_t id) = 0;
  // Keeps the stored creation time.
  virtual Status Update(const DataAttribute& attribute) = 0;
};

class DataExceptionRepository {
 public:
  virtual ~DataExceptionRepository() = default;

  virtual Status Create(DataException& exception) = 0;
  virtual Status Delete(uint64_t id) = 0;
  virtual Status DeleteAll() = 0;
  virtual Result<std::vector<DataException>> FindAll() = 0;
};

class ContentExceptionRepository {
 public:
  virtual ~ContentExceptionRepository() = default;

  using UnitOfWork = std::function<Status(ContentExceptionRepository&)>;

  virtual Status Create(ContentException& exception) = 0;
  virtual Status Delete(uint64_t id) = 0;
  virtual Status DeleteAll() = 0;
  virtual Result<std::vector<ContentException>> FindAll() = 0;
  // Those whose open flag is 1.
  virtual Result<std::vector<ContentException>> FindOpen() = 0;
  virtual Result<ContentException> GetByID(uint64_t id) = 0;
  // Calls `work` once with this repository; opens no transaction.
  virtual Status Transaction(const UnitOfWork& work) = 0;
  virtual Status Update(const ContentException& exception) = 0;
};

class DocumentTaxonValidationRepository {
 public:
  virtual ~DocumentTaxonValidationRepository() = default;

  virtual Result<std::vector<DocumentTaxonValidation>> FindAll() = 0;
  virtual Status Create(const DocumentTaxonValidation& validation) = 0;
  virtual Status DeleteAll() = 0;
};

class TaxonomyRepository {
 public:
  virtual ~TaxonomyRepository() = default;

  // Stores the taxonomy (its taxons as one JSON text) and sets taxonomy.ID.
  virtual Status Create(Taxonomy& taxonomy) = 0;
  virtual Status Delete(uint64_t id) = 0;
  virtual Status DeleteAll() = 0;
};

class ValidationRepository {
 public:
  virtual ~ValidationRepository() = default;

  // The stored row, or nothing.
  virtual Result<std::optional<Validation>> Get() = 0;
  virtual Status DeleteAll() = 0;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_EXTRACTION_REPOSITORIES_H_
