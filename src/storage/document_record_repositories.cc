#include "storage/document_record_repositories.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "storage/converters.h"

namespace morvix::storage {
namespace {

// A single lookup: no row gives no record.
template <typename Row, typename Convert>
auto OptionalRecord(Result<Row> row, Convert&& convert)
    -> Result<std::optional<decltype(convert(std::move(*row)))>> {
  using Record = decltype(convert(std::move(*row)));
  if (!row.has_value()) {
    if (Is(row.error(), db::ErrNoRows)) return std::optional<Record>();
    return Fail(row.error());
  }
  return std::optional<Record>(convert(std::move(*row)));
}

}  // namespace

// --- Native documents ---

model::NativeDocument NativeDocumentToDomain(db::NativeDocument row) {
  return model::NativeDocument{
      .ID = IdFromDb(row.ID),
      .Filename = std::move(row.Filename),
      .MimeType = std::move(row.MimeType),
      .Data = std::move(row.Data),
      .Size = row.Size,
      .Checksum = TextFromDb(row.Checksum),
  };
}

Result<std::optional<model::NativeDocument>> NativeDocumentRepository::GetByID(
    uint64_t id) {
  return OptionalRecord(q_->GetNativeDocumentByID(IdToDb(id)),
                        NativeDocumentToDomain);
}

Result<std::optional<model::NativeDocument>>
NativeDocumentRepository::GetFirst() {
  return OptionalRecord(q_->GetFirstNativeDocument(), NativeDocumentToDomain);
}

Result<std::optional<model::NativeDocument>>
NativeDocumentRepository::GetByFilename(std::string_view filename) {
  return OptionalRecord(q_->GetNativeDocumentByFilename(filename),
                        NativeDocumentToDomain);
}

Result<std::vector<model::NativeDocument>> NativeDocumentRepository::FindAll() {
  return RowsToDomain(q_->ListNativeDocuments(), NativeDocumentToDomain);
}

Status NativeDocumentRepository::Create(model::NativeDocument& document) {
  db::NativeDocument row =
      MORVIX_TRY(q_->CreateNativeDocument(db::CreateNativeDocumentParams{
          .Filename = document.Filename,
          .MimeType = document.MimeType,
          .Data = document.Data,
          .Size = document.Size,
          .Checksum = TextToDb(document.Checksum),
      }));
  document.ID = IdFromDb(row.ID);
  return {};
}

Status NativeDocumentRepository::Delete(uint64_t id) {
  return q_->DeleteNativeDocument(IdToDb(id));
}

Status NativeDocumentRepository::DeleteAll() {
  return q_->DeleteAllNativeDocuments();
}

// --- Processing steps ---

model::ProcessingStep ProcessingStepToDomain(const db::ProcessingStep& row) {
  return model::ProcessingStep{
      .ID = row.ID,
      .Uuid = row.Uuid,
      .Name = row.Name,
      .StartTimestamp = row.StartTimestamp,
      .Duration = row.Duration,
      .Metadata = JsonMapFromDb(row.Metadata),
      .PresentationMetadata = JsonMapFromDb(row.PresentationMetadata),
  };
}

Result<db::ProcessingStep> ProcessingStepFromDomain(
    const model::ProcessingStep& step) {
  return db::ProcessingStep{
      .ID = step.ID,
      .Uuid = step.Uuid,
      .Name = step.Name,
      .StartTimestamp = step.StartTimestamp,
      .Duration = step.Duration,
      .Metadata = MORVIX_TRY(JsonMapToDb(step.Metadata)),
      .PresentationMetadata =
          MORVIX_TRY(JsonMapToDb(step.PresentationMetadata)),
  };
}

Result<std::vector<model::ProcessingStep>> ProcessingStepRepository::FindAll() {
  return RowsToDomain(q_->GetAllProcessingSteps(),
                      [](const db::ProcessingStep& row) {
                        return ProcessingStepToDomain(row);
                      });
}

Status ProcessingStepRepository::Create(model::ProcessingStep& step) {
  db::ProcessingStep params = MORVIX_TRY(ProcessingStepFromDomain(step));
  db::ProcessingStep row = MORVIX_TRY(q_->CreateProcessingStep(params));
  step.ID = row.ID;
  return {};
}

Status ProcessingStepRepository::DeleteAll() {
  return q_->Atomically([&]() -> Status {
    MORVIX_TRY(q_->DeleteAllProcessingStepRelationships());
    MORVIX_TRY(q_->DeleteAllProcessingStepKnowledgeItemLinks());
    return q_->DeleteAllProcessingSteps();
  });
}

// --- External data ---

std::optional<std::string> ExternalValueToDb(const OptionalJsonValue& value) {
  if (!value.has_value()) return std::nullopt;
  std::string text;
  if (value->is_string()) {
    text = value->get<std::string>();
  } else if (value->is_binary()) {
    const auto& bytes = value->get_binary();
    text.assign(bytes.begin(), bytes.end());
  } else {
    Result<std::string> json = JsonToDb(*value);
    if (!json.has_value()) return std::nullopt;
    text = std::move(*json);
  }
  if (text.empty()) return std::nullopt;
  return text;
}

OptionalJsonValue ExternalValueFromDb(const std::optional<std::string>& text) {
  if (!text.has_value() || text->empty()) return std::nullopt;
  Result<model::JsonValue> value = JsonFromDb(*text);
  if (!value.has_value()) return model::JsonValue(*text);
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
