/*
 * Stores and reads native documents, processing steps and external data through the shared query
 * adapter. Single lookups pass through OptionalRecord, which separates a missing row from a failed
 * query. Native documents need no conversion, steps are widened from their rows, and external data
 * goes through a pair of functions that map a JSON value to text and back. Creates write the ID of
 * the returned row into the caller's record once the insert has succeeded.
 */
#include "storage/document_record_repositories.h"

#include <utility>

#include "storage/converters.h"
#include "storage/query_adapter.h"

namespace morvix::storage {
namespace {

// A single lookup: no row gives no record.
template <typename Row, typename Convert>
auto OptionalRecord(Result<Row> row, Convert&& convert)
    -> Result<std::optional<decltype(convert(std::move(*row)))>> {
  using Record = decltype(convert(std::move(*row)));
  // Only the no-rows error becomes a successful empty result; any other error still reaches the
  // caller as a failure.
  if (!row.has_value()) {
    if (Is(row.error(), db::ErrNoRows)) return std::optional<Record>();
    return Fail(row.error());
  }
  return std::optional<Record>(convert(std::move(*row)));
}

// The identity conversion, for lookups whose row type already is the model type, so that they can
// share OptionalRecord.
model::NativeDocument AsIs(model::NativeDocument document) { return document; }

}  // namespace

// --- Native documents ---

Result<std::optional<model::NativeDocument>> NativeDocumentRepository::GetByID(
    uint64_t id) {
  return OptionalRecord(q_->GetNativeDocumentByID(IdToDb(id)), AsIs);
}

Result<std::optional<model::NativeDocument>>
NativeDocumentRepository::GetFirst() {
  return OptionalRecord(q_->GetFirstNativeDocument(), AsIs);
}

Result<std::optional<model::NativeDocument>>
NativeDocumentRepository::GetByFilename(std::string_view filename) {
  return OptionalRecord(q_->GetNativeDocumentByFilename(filename), AsIs);
}

Result<std::vector<model::NativeDocument>> NativeDocumentRepository::FindAll() {
  return q_->ListNativeDocuments();
}

Status NativeDocumentRepository::Create(model::NativeDocument& document) {
  db::NativeDocument row =
      MORVIX_TRY(q_->CreateNativeDocument(db::CreateNativeDocumentParams{
          .Filename = document.Filename,
          .MimeType = document.MimeType,
          .Data = document.Data,
          .Size = document.Size,
          .Checksum = document.Checksum,
      }));
  document.ID = row.ID;
  return {};
}

Status NativeDocumentRepository::Delete(uint64_t id) {
  return q_->DeleteNativeDocument(IdToDb(id));
}

Status NativeDocumentRepository::DeleteAll() {
  return q_->DeleteAllNativeDocuments();
}

// --- Processing steps ---

Result<std::vector<model::ProcessingStep>> ProcessingStepRepository::FindAll() {
  return RowsToDomain(q_->GetAllProcessingSteps(), [](db::ProcessingStep row) {
    model::ProcessingStep step;
    // Fills the base part of the step from the row; fields the model type adds keep their
    // defaults.
    static_cast<db::ProcessingStep&>(step) = std::move(row);
    return step;
  });
}

Status ProcessingStepRepository::Create(model::ProcessingStep& step) {
  step.ID = MORVIX_TRY(q_->CreateProcessingStep(step)).ID;
  return {};
}

Status ProcessingStepRepository::DeleteAll() {
  // The link rows go before the steps they refer to, and the three deletes run as one unit.
  // MORVIX_TRY returns from the lambda here, so a failed delete hands its error to Atomically and
  // the later ones do not run.
  return q_->Atomically([&]() -> Status {
    MORVIX_TRY(q_->DeleteAllProcessingStepRelationships());
    MORVIX_TRY(q_->DeleteAllProcessingStepKnowledgeItemLinks());
    return q_->DeleteAllProcessingSteps();
  });
}

// --- External data ---

std::optional<std::string> ExternalValueToDb(
    const std::optional<model::JsonValue>& value) {
  if (!value.has_value()) return std::nullopt;
  std::string text;
  // A string is stored without JSON quotes, so its type is not recorded: the string "42" is stored
  // as 42 and reads back as the number 42.0, while "hello" is not JSON and reads back as a string.
  if (value->is_string()) {
    text = value->get<std::string>();
  } else if (value->is_binary()) {
    const auto& bytes = value->get_binary();
    text.assign(bytes.begin(), bytes.end());
  } else {
    Result<std::string> json = JsonToDb(*value);
    // The return type has no room for an error, so a value that cannot be written as JSON gives
    // NULL, just as an absent one does.
    if (!json.has_value()) return std::nullopt;
    text = std::move(*json);
  }
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<model::JsonValue> ExternalValueFromDb(
    const std::optional<std::string>& text) {
  if (!text.has_value() || text->empty()) return std::nullopt;
  Result<model::JsonValue> value = JsonFromDb(*text);
  // Text that does not parse is taken to be a string that was stored as itself.
  if (!value.has_value()) return model::JsonValue(*text);
  // A JSON null is written as the text null, so it is stored as a non-NULL column, yet it reads
  // back as no value.
  if (value->is_null()) return std::nullopt;
  return std::move(*value);
}

model::ExternalData ExternalDataToDomain(const db::ExternalData& row) {
  return model::ExternalData{
      .ID = IdFromDb(row.ID),
      .Key = TextFromDb(row.Key),
      .Value = ExternalValueFromDb(row.Data),
  };
}

db::ExternalData ExternalDataFromDomain(const model::ExternalData& record) {
  return db::ExternalData{
      .ID = IdToDb(record.ID),
      .Key = TextToDb(record.Key),
      .Data = ExternalValueToDb(record.Value),
  };
}

Result<std::optional<model::ExternalData>> ExternalDataRepository::GetByKey(
    std::string_view key) {
  return OptionalRecord(
      q_->GetExternalDataByKey(TextToDb(key)),
      [](const db::ExternalData& row) { return ExternalDataToDomain(row); });
}

Result<std::vector<model::ExternalData>> ExternalDataRepository::FindAll() {
  return RowsToDomain(
      q_->ListAllExternalData(),
      [](const db::ExternalData& row) { return ExternalDataToDomain(row); });
}

Status ExternalDataRepository::Create(model::ExternalData& record) {
  // The record's current ID goes into the row as well, but the ID in the row that comes back is
  // the one the caller ends up with.
  db::ExternalData row =
      MORVIX_TRY(q_->CreateExternalData(ExternalDataFromDomain(record)));
  record.ID = IdFromDb(row.ID);
  return {};
}

Status ExternalDataRepository::Update(const model::ExternalData& record) {
  return q_->UpdateExternalData(ExternalDataFromDomain(record));
}

Status ExternalDataRepository::Delete(uint64_t id) {
  return q_->DeleteExternalData(IdToDb(id));
}

}  // namespace morvix::storage
