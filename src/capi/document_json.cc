/*
 * Turns document properties into the JSON text the host sees, and reads the host's JSON back into
 * model values. The Parse functions first parse the text, then settle what a JSON null means, then
 * check the shape, and the first failure ends the whole read. Processing steps nest, so one pair
 * of functions calls each other to write them and another pair to read them. The setters for
 * metadata and external data deal with the text before they touch the document, so a failure to
 * read it leaves the document as it was.
 */
#include "capi/document_json.h"

#include <tuple>
#include <utility>

#include "common/json_fields.h"
#include "common/json_keys.h"
#include "common/json_writer.h"
#include "model/document.h"
#include "model/metadata.h"
#include "model/review_records.h"

namespace morvix::capi {
namespace {

using Json = nlohmann::json;

// A knowledge item applied by a processing step: the knowledge item's own
// form, but its uuid left out when empty.
constexpr auto kStepKnowledgeItemKeys = std::tuple{
    JsonKey{"id", &model::KnowledgeItem::ID, kOmitEmpty},
    JsonKey{"uuid", &model::KnowledgeItem::Uuid, kOmitEmpty},
    JsonKey{"sequenceOrder", &model::KnowledgeItem::SequenceOrder, kOmitEmpty},
    JsonKey{"description", &model::KnowledgeItem::Description, kOmitEmpty},
    JsonKey{"slug", &model::KnowledgeItem::Slug, kOmitEmpty},
    JsonKey{"title", &model::KnowledgeItem::Title, kOmitEmpty},
    JsonKey{"knowledgeItemTypeRef", &model::KnowledgeItem::KnowledgeItemTypeRef,
            kOmitEmpty},
    JsonKey{"properties", &model::KnowledgeItem::Properties, kOmitEmpty},
    JsonKey{"externalId", &model::KnowledgeItem::ExternalID, kOmitEmpty},
    JsonKey{"knowledgeItemType", &model::KnowledgeItem::KnowledgeItemType,
            kOmitEmpty},
    JsonKey{"knowledgeSetId", &model::KnowledgeItem::KnowledgeSetID,
            kOmitEmpty},
    JsonKey{"active", &model::KnowledgeItem::Active},
    JsonKey{"searchText", &model::KnowledgeItem::SearchText, kOmitEmpty},
};

// Declared ahead because WriteSteps and WriteStep call each other.
void WriteStep(JsonWriter& w, const model::ProcessingStep& s);

// An empty list writes no key at all, which is also where the recursion ends. Steps hold their
// nested steps by value, so the lists form a finite tree and cannot loop back.
void WriteSteps(JsonWriter& w, const char* key,
                const std::vector<model::ProcessingStep>& steps) {
  if (steps.empty()) return;
  w.Key(key);
  WriteJsonArray(w, steps, WriteStep);
}

// The name is written even when empty; the other keys appear when they hold something. A step with
// just the name "scan" gives {"name":"scan"}. An id of 0 counts as unset, but a duration that is
// set to 0 is still written.
void WriteStep(JsonWriter& w, const model::ProcessingStep& s) {
  w.BeginObject();
  if (s.ID != 0) w.Key("id").Int(s.ID);
  if (!s.Uuid.empty()) w.Key("uuid").String(s.Uuid);
  w.Key("name").String(s.Name);
  if (s.StartTimestamp) w.Key("startTimestamp").Timestamp(*s.StartTimestamp);
  if (s.Duration) w.Key("duration").Int(*s.Duration);
  // An unset map and an empty one look the same in the output, so reading the text back cannot
  // tell which it was.
  if (s.Metadata && !s.Metadata->empty()) w.Key("metadata").Map(*s.Metadata);
  if (s.PresentationMetadata && !s.PresentationMetadata->empty()) {
    w.Key("presentationMetadata").Map(*s.PresentationMetadata);
  }
  WriteSteps(w, "children", s.Children);
  WriteSteps(w, "parents", s.Parents);
  WriteSteps(w, "internalSteps", s.InternalSteps);
  if (!s.AppliedKnowledgeItems.empty()) {
    w.Key("knowledgeItems");
    WriteJsonArray(w, s.AppliedKnowledgeItems,
                   [](JsonWriter& w, const model::KnowledgeItem& item) {
                     WriteJsonRecord(w, item, kStepKnowledgeItemKeys);
                   });
  }
  w.EndObject();
}

// Declared ahead because ReadSteps and ReadStep call each other.
Result<model::ProcessingStep> ReadStep(const Json& value);

// A list of steps under `key` (null or absent: none).
Status ReadSteps(const JsonFieldReader& f, std::string_view key,
                 std::vector<model::ProcessingStep>& out) {
  const Json* list = MORVIX_TRY(f.Array(key));
  if (list == nullptr) return {};
  for (const Json& element : *list)
    out.push_back(MORVIX_TRY(ReadStep(element)));
  return {};
}

// Reads the keys WriteStep writes. A key added to one of the two belongs in the other as well, or
// it is lost on the way through the host. A failure in any nested step fails the outermost one
// too.
Result<model::ProcessingStep> ReadStep(const Json& value) {
  JsonFieldReader f =
      MORVIX_TRY(JsonFieldReader::Of(value, "a processing step", kHostWording));
  model::ProcessingStep s;
  MORVIX_TRY(f.Int("id", s.ID));
  MORVIX_TRY(f.Text("uuid", s.Uuid));
  MORVIX_TRY(f.Text("name", s.Name));
  MORVIX_TRY(f.Time("startTimestamp", s.StartTimestamp));
  MORVIX_TRY(f.Int("duration", s.Duration));
  MORVIX_TRY(f.Map("metadata", s.Metadata));
  MORVIX_TRY(f.Map("presentationMetadata", s.PresentationMetadata));
  MORVIX_TRY(ReadSteps(f, "children", s.Children));
  MORVIX_TRY(ReadSteps(f, "parents", s.Parents));
  MORVIX_TRY(ReadSteps(f, "internalSteps", s.InternalSteps));
  // Knowledge items of a step are not stored: only their form is checked.
  if (const Json* items = MORVIX_TRY(f.Array("knowledgeItems"))) {
    for (const Json& item : *items) {
      // The reader made here is dropped; the call matters for its failure when an item has the
      // wrong form. A step written with knowledge items therefore comes back without them.
      MORVIX_TRY(JsonFieldReader::Of(item, "a knowledge item", kHostWording));
    }
  }
  return s;
}

}  // namespace

Result<std::string> JsonMapText(const model::JsonMap& map) {
  JsonWriter w;
  w.Map(map);
  return std::move(w).Finish();
}

Result<std::string> TextListJson(const std::vector<std::string>& texts) {
  return JsonArrayText(
      texts, [](JsonWriter& w, const std::string& s) { w.String(s); });
}

Result<std::string> DocumentMetadataJson(model::Document& doc) {
  return JsonMapText(doc.GetDocumentMetadataMap());
}

// Examples: 3 is stored as the double 3.0, "3" in quotes as the text 3, and abc, which is not
// JSON, as the text abc. The text null parses, so it stores a JSON null and does not remove the
// key as NULL or "" would.
Status SetDocumentMetadataFromText(model::Document& doc, std::string_view key,
                                   const char* text) {
  std::optional<model::JsonValue> value;
  if (text != nullptr && *text != '\0') {
    Result<Json> parsed = ParseJson(text);
    if (parsed.has_value()) {
      JsonNumbersToDoubles(*parsed);
      value = std::move(*parsed);
    } else {
      // A parse failure is no error here: the raw text becomes the value, so plain words need no
      // quotes.
      value = Json(text);
    }
  }
  return doc.SetDocumentMetadataValue(key, std::move(value));
}

Result<std::string> SourceJson(const model::SourceMetadata* source) {
  JsonWriter w;
  w.BeginObject();
  if (source != nullptr) {
    // The same key table drives ParseSourceJson, so a key added to it is both written and read.
    WriteJsonFields(w, *source, model::kSourceMetadataKeys);
  }
  w.EndObject();
  return std::move(w).Finish();
}

Result<std::shared_ptr<model::SourceMetadata>> ParseSourceJson(
    const char* json) {
  Json value = MORVIX_TRY(ParseJsonText(json));
  auto source = std::make_shared<model::SourceMetadata>();
  // A JSON null gives a record with nothing set, never a null pointer, so callers can use the
  // result without a check.
  if (value.is_null()) return source;
  JsonFieldReader f = MORVIX_TRY(
      JsonFieldReader::Of(value, "the source metadata", kHostWording));
  MORVIX_TRY(ReadJsonKeys(f, *source, model::kSourceMetadataKeys));
  return source;
}

// The keys come in the order written here, not sorted, and none is left out: counts of 0 appear as
// 0, and no node types give an empty object.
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
  return JsonArrayText(steps, WriteStep);
}

Result<std::vector<model::ProcessingStep>> ParseProcessingStepsJson(
    const char* json) {
  Json value = MORVIX_TRY(ParseJsonText(json));
  std::vector<model::ProcessingStep> steps;
  // Null is accepted as no steps and has to be tested before the array check, which would refuse
  // it.
  if (value.is_null()) return steps;
  if (!value.is_array()) {
    return Fail(CannotUnmarshal(value, "a list of processing steps"));
  }
  for (const Json& element : value)
    steps.push_back(MORVIX_TRY(ReadStep(element)));
  return steps;
}

// `what` names the expected thing in the error when the text is valid JSON of another kind, such
// as a list or a number.
Result<model::JsonMap> ParseJsonObject(const char* json,
                                       std::string_view what) {
  Json value = MORVIX_TRY(ParseJsonText(json));
  if (value.is_null()) return model::JsonMap{};
  if (!value.is_object()) return Fail(CannotUnmarshal(value, what));
  return JsonObjectToMap(value);
}

Result<std::string> ExternalDataJson(model::Document& doc,
                                     std::string_view key) {
  model::JsonMap data =
      MORVIX_TRY_WRAP(doc.GetExternalData(key), "failed to get external data");
  return WrapError(JsonMapText(data), "failed to serialize external data");
}

// Storing comes last, so a text that does not read leaves the old data in place. The text null
// stores an empty map. An error from the store itself goes out without the parse phrase.
Status SetExternalDataFromJson(model::Document& doc, std::string_view key,
                               const char* json) {
  model::JsonMap data =
      MORVIX_TRY_WRAP(ParseJsonObject(json, "the external data"),
                      "failed to parse external data JSON");
  return doc.SetExternalData(key, std::move(data));
}

}  // namespace morvix::capi
