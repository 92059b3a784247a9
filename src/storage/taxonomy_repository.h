// Taxonomies (mrvx_taxonomies, the taxon tree as one JSON text), the
// validations record of converted older files (mrvx_validations) and the
// document's taxon validations (mrvx_document_taxon_validations, one rule a
// row), with the conversions between rows and records.
#ifndef MORVIX_STORAGE_TAXONOMY_REPOSITORY_H_
#define MORVIX_STORAGE_TAXONOMY_REPOSITORY_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/error.h"
#include "db/rows/extraction.h"
#include "model/taxonomy_repositories.h"

namespace morvix::storage {

class NativeAdapter;

class TaxonomyRepository final : public model::TaxonomyRepository {
 public:
  explicit TaxonomyRepository(std::shared_ptr<NativeAdapter> queries)
      : q_(std::move(queries)) {}

  Status Create(model::Taxonomy& taxonomy) override;
  Status Delete(uint64_t id) override;
  Status DeleteAll() override;

 private:
  std::shared_ptr<NativeAdapter> q_;
};

class ValidationRepository final : public model::ValidationRepository {
 public:
  explicit ValidationRepository(std::shared_ptr<NativeAdapter> queries)
      : q_(std::move(queries)) {}

  Result<std::optional<model::Validation>> Get() override;
  Status DeleteAll() override;

 private:
  std::shared_ptr<NativeAdapter> q_;
};

class DocumentTaxonValidationRepository final
    : public model::DocumentTaxonValidationRepository {
 public:
  explicit DocumentTaxonValidationRepository(
      std::shared_ptr<NativeAdapter> queries)
      : q_(std::move(queries)) {}

  Result<std::vector<model::DocumentTaxonValidation>> FindAll() override;
  Status Create(const model::DocumentTaxonValidation& validation) override;
  Status DeleteAll() override;
  // Inside a savepoint.
  Status ReplaceAll(
      const std::vector<model::DocumentTaxonValidation>& validations) override;

 private:
  std::shared_ptr<NativeAdapter> q_;
};

// Version and type NULL when empty, enabled 1 or 0, zero times NULL, the
// taxons as their JSON array ("" when there are none or the writer fails).
// Description and Metadata are not stored.
db::Taxonomy TaxonomyFromDomain(const model::Taxonomy& taxonomy);

// The text of the validations column read as {"ID":..,"Validations":..}
// (keys in any case); NULL or "" gives an empty record.
Result<model::Validation> ValidationToDomain(const db::Validation& row);

// Empty rule texts and unset flags are written NULL; no rule writes all
// twelve rule columns NULL. A read record always has a rule, its flags set
// when their column is not NULL (true only for 1).
db::DocumentTaxonValidation DocumentTaxonValidationToRow(
    const model::DocumentTaxonValidation& v);
model::DocumentTaxonValidation DocumentTaxonValidationToDomain(
    const db::DocumentTaxonValidation& row);

}  // namespace morvix::storage

#endif  // MORVIX_STORAGE_TAXONOMY_REPOSITORY_H_
