// The repositories of extraction definitions and the validation rules that
// travel with a document: stored taxonomies (written, never read back), the
// validations record of converted older files, and the document's taxon
// validations. (Conventions: model/node_repositories.h.)
#ifndef MORVIX_MODEL_TAXONOMY_REPOSITORIES_H_
#define MORVIX_MODEL_TAXONOMY_REPOSITORIES_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "common/error.h"
#include "model/review_records.h"
#include "model/taxonomy.h"

namespace morvix::model {

class TaxonomyRepository {
 public:
  virtual ~TaxonomyRepository() = default;

  // Stores the taxonomy, its taxon tree as one JSON text (the empty text
  // for no taxons), and sets taxonomy.ID. A Ref already stored fails with
  // the database's uniqueness error.
  virtual Status Create(Taxonomy& taxonomy) = 0;
  virtual Status Delete(uint64_t id) = 0;
  virtual Status DeleteAll() = 0;
};

class ValidationRepository {
 public:
  virtual ~ValidationRepository() = default;

  // The first row's record; nothing when the table is empty. A text that
  // is not such a record fails with the reader's error.
  virtual Result<std::optional<Validation>> Get() = 0;
  virtual Status DeleteAll() = 0;
};

class DocumentTaxonValidationRepository {
 public:
  virtual ~DocumentTaxonValidationRepository() = default;

  // Every stored validation in row order; each has a Validation.
  virtual Result<std::vector<DocumentTaxonValidation>> FindAll() = 0;
  virtual Status Create(const DocumentTaxonValidation& validation) = 0;
  virtual Status DeleteAll() = 0;
  // Deletes every stored validation and stores these in order, as one
  // step: on failure the previous rows stay.
  virtual Status ReplaceAll(
      const std::vector<DocumentTaxonValidation>& validations) = 0;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_TAXONOMY_REPOSITORIES_H_
