#include "model/review_json.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "common/json_reader.h"
#include "model/json_fields.h"
#include "model/taxonomy_json.h"

namespace morvix::model {
namespace {

using Json = nlohmann::json;

// Members left out when empty.
void TextIfSet(JsonWriter& w, const char* key, const std::string& v) {
  if (!v.empty()) w.Key(key).String(v);
}
void TextIfSet(JsonWriter& w, const char* key,
               const std::optional<std::string>& v) {
  if (v.has_value()) w.Key(key).String(*v);
}
void TimeIfSet(JsonWriter& w, const char* key, const Time& t) {
  if (!t.IsZero()) w.Key(key).Timestamp(t);
}
void MapIfSet(JsonWriter& w, const char* key,
              const std::optional<JsonMap>& map) {
  if (!map.has_value() || map->empty()) return;
  w.Key(key).BeginObject();
  for (const auto& [k, v] : *map) w.Key(k).Value(v);
  w.EndObject();
}

// The members both kinds of exception hold, in the order both write them.
template <typename Exception>
void WriteExceptionFindings(JsonWriter& w, const Exception& e) {
  w.Key("message").String(e.Message);
  TextIfSet(w, "exceptionDetails", e.ExceptionDetails);
  w.Key("exceptionType").String(e.ExceptionType);
  w.Key("severity").String(e.Severity);
  TextIfSet(w, "path", e.Path);
  TextIfSet(w, "closingComment", e.ClosingComment);
  if (e.Open) w.Key("open").Bool(true);
}

template <typename Exception>
Status ReadExceptionFindings(const JsonFieldReader& r, Exception& e) {
  MORVIX_TRY(r.Text("message", e.Message));
  MORVIX_TRY(r.Text("exceptionDetails", e.ExceptionDetails));
  MORVIX_TRY(r.Text("exceptionType", e.ExceptionType));
  MORVIX_TRY(r.Text("severity", e.Severity));
  MORVIX_TRY(r.Text("path", e.Path));
  MORVIX_TRY(r.Text("closingComment", e.ClosingComment));
  return r.Bool("open", e.Open);
}

}  // namespace

void WriteDataException(JsonWriter& w, const DataException& e) {
  w.BeginObject();
  if (e.ID != 0) w.Key("id").Uint(e.ID);
  TextIfSet(w, "uuid", e.Uuid);
  WriteExceptionFindings(w, e);
  if (e.DataObjectID != 0) w.Key("dataObjectId").Uint(e.DataObjectID);
  if (e.DataAttributeID) w.Key("dataAttributeId").Uint(*e.DataAttributeID);
  TimeIfSet(w, "createdOn", e.CreatedOn);
  TimeIfSet(w, "updatedOn", e.UpdatedOn);
  w.EndObject();
}

void WriteContentException(JsonWriter& w, const ContentException& e) {
  w.BeginObject();
  if (e.ID != 0) w.Key("id").Uint(e.ID);
  WriteExceptionFindings(w, e);
  TextIfSet(w, "nodeUuid", e.NodeUuid);
  TextIfSet(w, "exceptionTypeId", e.ExceptionTypeID);
  TimeIfSet(w, "createdAt", e.CreatedAt);
  TimeIfSet(w, "updatedAt", e.UpdatedAt);
  TextIfSet(w, "tag", e.Tag);
  TextIfSet(w, "groupUuid", e.GroupUuid);
  TextIfSet(w, "tagUuid", e.TagUuid);
  w.EndObject();
}

void WriteDocumentTaxonValidation(JsonWriter& w,
                                  const DocumentTaxonValidation& v) {
  w.BeginObject();
  w.Key("taxonomyRef").String(v.TaxonomyRef);
  w.Key("taxonPath").String(v.TaxonPath);
  w.Key("validation");
  if (v.Validation.has_value()) {
    WriteTaxonValidation(w, *v.Validation);
  } else {
    w.Null();
  }
  w.EndObject();
}

void WriteKnowledgeItem(JsonWriter& w, const KnowledgeItem& k) {
  w.BeginObject();
  if (k.ID != 0) w.Key("id").Int(k.ID);
  w.Key("uuid").String(k.Uuid);
  if (k.SequenceOrder != 0) w.Key("sequenceOrder").Int(k.SequenceOrder);
  TextIfSet(w, "description", k.Description);
  TextIfSet(w, "slug", k.Slug);
  TextIfSet(w, "title", k.Title);
  TextIfSet(w, "knowledgeItemTypeRef", k.KnowledgeItemTypeRef);
  MapIfSet(w, "properties", k.Properties);
  TextIfSet(w, "externalId", k.ExternalID);
  MapIfSet(w, "knowledgeItemType", k.KnowledgeItemType);
  TextIfSet(w, "knowledgeSetId", k.KnowledgeSetID);
  w.Key("active").Bool(k.Active);
  TextIfSet(w, "searchText", k.SearchText);
  w.EndObject();
}

void WriteKnowledgeFeature(JsonWriter& w, const KnowledgeFeature& f) {
  w.BeginObject();
  if (f.ID != 0) w.Key("id").Int(f.ID);
  w.Key("uuid").String(f.Uuid);
  TextIfSet(w, "featureTypeRef", f.FeatureTypeRef);
  MapIfSet(w, "properties", f.Properties);
  MapIfSet(w, "extendedProperties", f.ExtendedProperties);
  TextIfSet(w, "slug", f.Slug);
  w.Key("active").Bool(f.Active);
  w.EndObject();
}

void WriteDocumentKnowledgeFeature(JsonWriter& w,
                                   const DocumentKnowledgeFeature& f) {
  w.BeginObject();
  if (f.ID != 0) w.Key("id").Int(f.ID);
  TextIfSet(w, "knowledgeFeatureRef", f.KnowledgeFeatureRef);
  MapIfSet(w, "properties", f.Properties);
  w.EndObject();
}

void WriteTagMetadata(JsonWriter& w, const TagMetadata& m) {
  w.BeginObject();
  if (m.ID != 0) w.Key("id").Uint(m.ID);
  if (m.Metadata.has_value()) {
    const ExtractedTagMetadata& e = *m.Metadata;
    w.Key("metadata").BeginObject().Key("ScaledBoundingBox");
    if (e.ScaledBoundingBox.empty()) {
      w.Null();
    } else {
      w.BeginArray();
      for (double d : e.ScaledBoundingBox) w.Double(d);
      w.EndArray();
    }
    w.Key("ParentIndex").Int(e.ParentIndex);
    w.Key("ParentSelector").String(e.ParentSelector);
    w.EndObject();
  }
  w.EndObject();
}

Result<DataException> DataExceptionFromJson(const Json& v) {
  DataException e;
  auto r = MORVIX_TRY(JsonFieldReader::Of(v, "DataException"));
  MORVIX_TRY(r.Uint("id", e.ID));
  MORVIX_TRY(r.Text("uuid", e.Uuid));
  MORVIX_TRY(ReadExceptionFindings(r, e));
  MORVIX_TRY(r.Uint("dataObjectId", e.DataObjectID));
  if (r.Find("dataAttributeId") != nullptr) {
    uint64_t id = 0;
    MORVIX_TRY(r.Uint("dataAttributeId", id));
    e.DataAttributeID = id;
  }
  MORVIX_TRY(r.Time("createdOn", e.CreatedOn));
  MORVIX_TRY(r.Time("updatedOn", e.UpdatedOn));
  return e;
}

Result<ContentException> ContentExceptionFromJson(const Json& v) {
  ContentException e;
  auto r = MORVIX_TRY(JsonFieldReader::Of(v, "ContentException"));
  MORVIX_TRY(r.Uint("id", e.ID));
  MORVIX_TRY(ReadExceptionFindings(r, e));
  MORVIX_TRY(r.Text("nodeUuid", e.NodeUuid));
  MORVIX_TRY(r.Text("exceptionTypeId", e.ExceptionTypeID));
  MORVIX_TRY(r.Time("createdAt", e.CreatedAt));
  MORVIX_TRY(r.Time("updatedAt", e.UpdatedAt));
  MORVIX_TRY(r.Text("tag", e.Tag));
  MORVIX_TRY(r.Text("groupUuid", e.GroupUuid));
  MORVIX_TRY(r.Text("tagUuid", e.TagUuid));
  return e;
}

Result<DocumentTaxonValidation> DocumentTaxonValidationFromJson(const Json& v) {
  DocumentTaxonValidation out;
  auto r = MORVIX_TRY(JsonFieldReader::Of(v, "DocumentTaxonValidation"));
  MORVIX_TRY(r.Text("taxonomyRef", out.TaxonomyRef));
  MORVIX_TRY(r.Text("taxonPath", out.TaxonPath));
  if (const Json* rule = r.Find("validation")) {
    if (!rule->is_object())
      return Fail(r.WrongType("validation", *rule, "object"));
    out.Validation = MORVIX_TRY(TaxonValidationFromJson(*rule));
  }
  return out;
}

Result<KnowledgeItem> KnowledgeItemFromJson(const Json& v) {
  KnowledgeItem k;
  auto r = MORVIX_TRY(JsonFieldReader::Of(v, "KnowledgeItem"));
  MORVIX_TRY(r.Int("id", k.ID));
  MORVIX_TRY(r.Text("uuid", k.Uuid));
  MORVIX_TRY(r.Int("sequenceOrder", k.SequenceOrder));
  MORVIX_TRY(r.Text("description", k.Description));
  MORVIX_TRY(r.Text("slug", k.Slug));
  MORVIX_TRY(r.Text("title", k.Title));
  MORVIX_TRY(r.Text("knowledgeItemTypeRef", k.KnowledgeItemTypeRef));
  MORVIX_TRY(r.Map("properties", k.Properties));
  MORVIX_TRY(r.Text("externalId", k.ExternalID));
  MORVIX_TRY(r.Map("knowledgeItemType", k.KnowledgeItemType));
  MORVIX_TRY(r.Text("knowledgeSetId", k.KnowledgeSetID));
  MORVIX_TRY(r.Bool("active", k.Active));
  MORVIX_TRY(r.Text("searchText", k.SearchText));
  return k;
}

Result<KnowledgeFeature> KnowledgeFeatureFromJson(const Json& v) {
  KnowledgeFeature f;
  auto r = MORVIX_TRY(JsonFieldReader::Of(v, "KnowledgeFeature"));
  MORVIX_TRY(r.Int("id", f.ID));
  MORVIX_TRY(r.Text("uuid", f.Uuid));
  MORVIX_TRY(r.Text("featureTypeRef", f.FeatureTypeRef));
  MORVIX_TRY(r.Map("properties", f.Properties));
  MORVIX_TRY(r.Map("extendedProperties", f.ExtendedProperties));
  MORVIX_TRY(r.Text("slug", f.Slug));
  MORVIX_TRY(r.Bool("active", f.Active));
  return f;
}

Result<DocumentKnowledgeFeature> DocumentKnowledgeFeatureFromJson(
    const Json& v) {
  DocumentKnowledgeFeature f;
  auto r = MORVIX_TRY(JsonFieldReader::Of(v, "DocumentKnowledgeFeature"));
  MORVIX_TRY(r.Int("id", f.ID));
  MORVIX_TRY(r.Text("knowledgeFeatureRef", f.KnowledgeFeatureRef));
  MORVIX_TRY(r.Map("properties", f.Properties));
  return f;
}

Result<std::vector<DocumentTaxonValidation>> ParseDocumentTaxonValidations(
    std::string_view text) {
  return ParseJsonList(text, "document taxon validations",
                   DocumentTaxonValidationFromJson);
}

Result<std::vector<KnowledgeItem>> ParseKnowledgeItems(std::string_view text) {
  return ParseJsonList(text, "knowledge items", KnowledgeItemFromJson);
}

Result<std::vector<DocumentKnowledgeFeature>> ParseDocumentKnowledgeFeatures(
    std::string_view text) {
  return ParseJsonList(text, "document knowledge features",
                   DocumentKnowledgeFeatureFromJson);
}

Result<ContentException> ParseContentException(std::string_view text) {
  Json v = MORVIX_TRY(ParseJson(text));
  return ContentExceptionFromJson(v);
}

}  // namespace morvix::model
