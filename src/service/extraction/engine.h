// The extraction engine: turns the tags of one document into data objects
// and data attributes, as the document's taxonomies define them, completes
// them with derived values, external data and validations, and replaces the
// document's stored results with them in one transaction.
//
// Its workings live behind a pointer (engine_impl.h), so that users of the
// engine do not compile the formula, CEL and date machinery it runs on.
#ifndef MORVIX_SERVICE_EXTRACTION_ENGINE_H_
#define MORVIX_SERVICE_EXTRACTION_ENGINE_H_

#include <memory>
#include <vector>

#include "common/error.h"
#include "model/review_records.h"
#include "model/taxonomy.h"

namespace morvix::model {
class Document;
struct DataAttribute;
struct DataObject;
}  // namespace morvix::model

namespace morvix::service::extraction {

using DataObjectPtr = std::shared_ptr<model::DataObject>;
using DataAttributePtr = std::shared_ptr<model::DataAttribute>;

// Repairs attributes whose typed conversion produced data exceptions.
class LlmDataConversion {
 public:
  virtual ~LlmDataConversion() = default;
  // The attribute to keep in place of `attribute`.
  virtual DataAttributePtr Coalesce(DataAttributePtr attribute) = 0;
};

// Keeps every attribute as it is.
class DummyLlmDataConversion final : public LlmDataConversion {
 public:
  DataAttributePtr Coalesce(DataAttributePtr attribute) override {
    return attribute;
  }
};

class ExtractionEngine {
 public:
  // `document` must not be null; the engine does not keep it open. A null
  // conversion means the dummy one.
  ExtractionEngine(std::shared_ptr<model::Document> document,
                   std::vector<model::Taxonomy> taxonomies,
                   std::shared_ptr<LlmDataConversion> conversion = nullptr);
  ~ExtractionEngine();
  ExtractionEngine(const ExtractionEngine&) = delete;
  ExtractionEngine& operator=(const ExtractionEngine&) = delete;

  // Runs the whole extraction and replaces the stored results; returns the
  // root data objects. Fails with model::ErrDocumentClosed once the
  // document is closed or gone.
  Result<std::vector<DataObjectPtr>> ProcessAndSave();

  // The content exceptions taken from the document (empty before a run).
  std::vector<model::ContentException> ContentExceptionsSnapshot() const;
  // The document taxon validations of the last run.
  std::vector<model::DocumentTaxonValidation> DocumentTaxonValidations() const;

  const std::vector<std::shared_ptr<model::Taxonomy>>& taxonomies() const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvix::service::extraction

#endif  // MORVIX_SERVICE_EXTRACTION_ENGINE_H_
