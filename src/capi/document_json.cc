#include "capi/document_json.h"

#include <utility>

#include "capi/json_fields.h"
#include "common/json_reader.h"
#include "common/json_writer.h"
#include "model/metadata.h"
#include "model/review_records.h"
#include "storage/converters.h"

namespace morvix::capi {
namespace {

using Json = nlohmann::json;

void WriteStepKnowledgeItem(JsonWriter& w, const model::KnowledgeItem& k) {
  auto text = [&](const char* key, const std::string& value) {
    if (!value.empty()) w.Key(key).String(value);
  };
  auto map = [&](const char* key, const std::optional<model::JsonMap>& value) {
    if (value && !value->empty()) w.Key(key).Value(Json(*value));
  };
  w.BeginObject();
  if (k.ID != 0) w.Key("id").Int(k.ID);
  text("uuid", k.Uuid);
  if (k.SequenceOrder != 0) w.Key("sequenceOrder").Int(k.SequenceOrder);
  text("description", k.Description);
  text("slug", k.Slug);
  text("title", k.Title);
  text("knowledgeItemTypeRef", k.KnowledgeItemTypeRef);
  map("properties", k.Properties);
  text("externalId", k.ExternalID);
  map("knowledgeItemType", k.KnowledgeItemType);
  text("knowledgeSetId", k.KnowledgeSetID);
  w.Key("active").Bool(k.Active);
  text("searchText", k.SearchText);
  w.EndObject();
}

void WriteStep(JsonWriter& w, const model::ProcessingStep& s);

void WriteSteps(JsonWriter& w, const char* key,
                const std::vector<model::ProcessingStep>& steps) {
  if (steps.empty()) return;
  w.Key(key).BeginArray();
  for (const model::ProcessingStep& step : steps) WriteStep(w, step);
  w.EndArray();
}

void WriteStep(JsonWriter& w, const model::ProcessingStep& s) {
  w.BeginObject();
  if (s.ID != 0) w.Key("id").Int(s.ID);
  if (!s.Uuid.empty()) w.Key("uuid").String(s.Uuid);
  w.Key("name").String(s.Name);
  if (s.StartTimestamp) w.Key("startTimestamp").Timestamp(*s.StartTimestamp);
  if (s.Duration) w.Key("duration").Int(*s.Duration);
  if (s.Metadata && !s.Metadata->empty()) {
    w.Key("metadata").Value(Json(*s.Metadata));
  }
  if (s.PresentationMetadata && !s.PresentationMetadata->empty()) {
    w.Key("presentationMetadata").Value(Json(*s.PresentationMetadata));
  }
  WriteSteps(w, "children", s.Children);
  WriteSteps(w, "parents", s.Parents);
  WriteSteps(w, "internalSteps", s.InternalSteps);
  if (!s.AppliedKnowledgeItems.empty()) {
    w.Key("knowledgeItems").BeginArray();
    for (const auto& item : s.AppliedKnowledgeItems)
      WriteStepKnowledgeItem(w, item);
    w.EndArray();
  }
  w.EndObject();
}

Result<model::ProcessingStep> ReadStep(const Json& value);

// A list of steps under `key` (null or absent: none).
Status ReadSteps(const JsonFields& f, std::string_view key,
                 std::vector<model::ProcessingStep>& out) {
  const Json* list = MORVIX_TRY(f.Array(key));
  if (list == nullptr) return {};
  for (const Json& element : *list)
    out.push_back(MORVIX_TRY(ReadStep(element)));
  return {};
}

Result<model::ProcessingStep> ReadStep(const Json& value) {
  JsonFields f = MORVIX_TRY(JsonFields::Of(value, "a processing step"));
  model::ProcessingStep s;
  MORVIX_TRY(f.Int("id", s.ID));
  MORVIX_TRY(f.Text("uuid", s.Uuid));
  MORVIX_TRY(f.Text("name", s.Name));
  MORVIX_TRY(f.Timestamp("startTimestamp", s.StartTimestamp));
  MORVIX_TRY(f.Int("duration", s.Duration));
  MORVIX_TRY(f.Map("metadata", s.Metadata));
  MORVIX_TRY(f.Map("presentationMetadata", s.PresentationMetadata));
  MORVIX_TRY(ReadSteps(f, "children", s.Children));
  MORVIX_TRY(ReadSteps(f, "parents", s.Parents));
  MORVIX_TRY(ReadSteps(f, "internalSteps", s.InternalSteps));
  // Knowledge items of a step are not stored: only their form is checked.
  if (const Json* items = MORVIX_TRY(f.Array("knowledgeItems"))) {
    for (const Json& item : *items) {
      MORVIX_TRY(JsonFields::Of(item, "a knowledge item"));
    }
  }
  return s;
}

}  // namespace

Result<std::string> JsonMapText(const model::JsonMap& map) {
  return ToJson(Json(map));
}

Result<std::string> TextListJson(const std::vector<std::string>& texts) {
  JsonWriter w;
  w.BeginArray();
  for (const std::string& text : texts) w.String(text);
  w.EndArray();
  return std::move(w).Finish();
}

std::optional<model::JsonValue> MetadataValueFromText(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  Result<Json> parsed = ParseJson(text);
  if (!parsed.has_value()) return Json(text);
  storage::JsonNumbersToDoubles(*parsed);
  return std::move(*parsed);
}

Result<std::string> SourceJson(const model::SourceMetadata* source) {
  JsonWriter w;
  w.BeginObject();
  if (source != nullptr) {
    for (const auto& [key, value] : source->JsonFields()) {
      w.Key(key).Value(value);
    }
  }
  w.EndObject();
  return std::move(w).Finish();
}

Result<std::shared_ptr<model::SourceMetadata>> ParseSourceJson(
    const char* json) {
  Json value = MORVIX_TRY(ParseHostJson(json));
  auto source = std::make_shared<model::SourceMetadata>();
  if (value.is_null()) return source;
  JsonFields f = MORVIX_TRY(JsonFields::Of(value, "the source metadata"));
  MORVIX_TRY(f.Text("originalFilename", source->OriginalFilename));
  MORVIX_TRY(f.Text("originalPath", source->OriginalPath));
  MORVIX_TRY(f.Text("checksum", source->Checksum));
  MORVIX_TRY(f.Text("cid", source->CID));
  MORVIX_TRY(f.Text("lastModified", source->LastModified));
  MORVIX_TRY(f.Text("created", source->Created));
  MORVIX_TRY(f.Text("connector", source->Connector));
  MORVIX_TRY(f.Text("mimeType", source->MimeType));
  MORVIX_TRY(f.Map("headers", source->Headers));
  MORVIX_TRY(f.Text("lineageDocumentUuid", source->LineageDocumentUuid));
  MORVIX_TRY(f.Text("sourceDocumentUuid", source->SourceDocumentUuid));
  MORVIX_TRY(f.Text("pdfDocumentUuid", source->PDFDocumentUuid));
  return source;
}

Result<std::string> StatisticsJson(const model::DocumentStatistics& stats) {
  JsonWriter w;
  w.BeginObject();
  w.Key("uuid").String(stats.Uuid);
  w.Key("version").String(stats.Version);
  w.Key("totalNodes").Int(stats.TotalNodes);
  w.Key("nodeTypeCount").BeginObject();
  for (const auto& [name, count] : stats.NodeTypeCount) w.Key(name).Int(count);
  w.EndObject();
  w.Key("totalTags").Int(stats.TotalTags);
  w.Key("totalFeatures").Int(stats.TotalFeatures);
  w.Key("totalExceptions").Int(stats.TotalExceptions);
  w.Key("generatedAt").Timestamp(stats.GeneratedAt);
  w.EndObject();
  return std::move(w).Finish();
}

Result<std::string> ProcessingStepsJson(
    const std::vector<model::ProcessingStep>& steps) {
  JsonWriter w;
  w.BeginArray();
  for (const model::ProcessingStep& step : steps) WriteStep(w, step);
  w.EndArray();
  return std::move(w).Finish();
}

Result<std::vector<model::ProcessingStep>> ParseProcessingStepsJson(
    const char* json) {
  Json value = MORVIX_TRY(ParseHostJson(json));
  std::vector<model::ProcessingStep> steps;
  if (value.is_null()) return steps;
  if (!value.is_array()) {
    return Fail(CannotUnmarshal(value, "a list of processing steps"));
  }
  for (const Json& element : value)
    steps.push_back(MORVIX_TRY(ReadStep(element)));
  return steps;
}

Result<model::JsonMap> ParseJsonObject(const char* json,
                                       std::string_view what) {
  Json value = MORVIX_TRY(ParseHostJson(json));
  if (value.is_null()) return model::JsonMap{};
  if (!value.is_object()) return Fail(CannotUnmarshal(value, what));
  storage::JsonNumbersToDoubles(value);
  return std::move(value.get_ref<model::JsonMap&>());
}

}  // namespace morvix::capi
