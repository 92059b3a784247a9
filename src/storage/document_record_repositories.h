// Native documents (mrvx_native_documents), processing steps
// (mrvx_processing_steps and their link tables) and external data
// (mrvx_external_data).
//
// Stored forms: an empty native-document checksum is NULL; step metadata maps
// are JSON objects (NULL for none; a text that is not a JSON object reads back
// as none); an external-data value is stored as text: a text as itself, bytes
// as their text, anything else as its JSON text, and no value or an empty
// text as NULL; it reads back as the JSON value the text holds (numbers as
// doubles, null as no value), or as the text itself when it is not JSON. An
// empty external-data key is stored as NULL and never found.
#ifndef MORVIX_STORAGE_DOCUMENT_RECORD_REPOSITORIES_H_
#define MORVIX_STORAGE_DOCUMENT_RECORD_REPOSITORIES_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/rows/review.h"
#include "model/document_record_repositories.h"
#include "model/review_records.h"

namespace morvix::storage {

class NativeAdapter;

class NativeDocumentRepository final : public model::NativeDocumentRepository {
 public:
  explicit NativeDocumentRepository(std::shared_ptr<NativeAdapter> queries)
      : q_(std::move(queries)) {}

  Result<std::optional<model::NativeDocument>> GetByID(uint64_t id) override;
  Result<std::optional<model::NativeDocument>> GetFirst() override;
  Result<std::optional<model::NativeDocument>> GetByFilename(
      std::string_view filename) override;
  Result<std::vector<model::NativeDocument>> FindAll() override;
  Status Create(model::NativeDocument& document) override;
  Status Delete(uint64_t id) override;
  Status DeleteAll() override;

 private:
  std::shared_ptr<NativeAdapter> q_;
};

class ProcessingStepRepository final : public model::ProcessingStepRepository {
 public:
  explicit ProcessingStepRepository(std::shared_ptr<NativeAdapter> queries)
      : q_(std::move(queries)) {}

  Result<std::vector<model::ProcessingStep>> FindAll() override;
  Status Create(model::ProcessingStep& step) override;
  Status DeleteAll() override;

 private:
  std::shared_ptr<NativeAdapter> q_;
};

class ExternalDataRepository final : public model::ExternalDataRepository {
 public:
  explicit ExternalDataRepository(std::shared_ptr<NativeAdapter> queries)
      : q_(std::move(queries)) {}

  Result<std::optional<model::ExternalData>> GetByKey(
      std::string_view key) override;
  Result<std::vector<model::ExternalData>> FindAll() override;
  Status Create(model::ExternalData& record) override;
  Status Update(const model::ExternalData& record) override;
  Status Delete(uint64_t id) override;

 private:
  std::shared_ptr<NativeAdapter> q_;
};

model::ExternalData ExternalDataToDomain(const db::ExternalData& row);
// The row of a record, its ID included.
db::ExternalData ExternalDataFromDomain(const model::ExternalData& record);
// The stored text of an external-data value (see above).
std::optional<std::string> ExternalValueToDb(
    const std::optional<model::JsonValue>& value);
std::optional<model::JsonValue> ExternalValueFromDb(
    const std::optional<std::string>& text);

}  // namespace morvix::storage

#endif  // MORVIX_STORAGE_DOCUMENT_RECORD_REPOSITORIES_H_
