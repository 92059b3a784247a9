/*
 * Turns extraction results and review records into JSON and back. A record's writer and reader
 * share one key table from the header, so the keys written and the keys read cannot drift apart.
 * Text goes through the JSON parser, then a FromJson function, then ReadRecord, and errors travel
 * back up the same path. Tag metadata has no table: it is written by hand and only written.
 */
#include "model/review_json.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "common/json_fields.h"
#include "model/taxonomy_json.h"

namespace morvix::model {
namespace {

using Json = nlohmann::json;

// One record read with the key table.
template <typename Record, typename Keys>
Result<Record> ReadRecord(const Json& v, std::string_view name,
                          const Keys& keys) {
  // Filled in place and returned only when both steps succeed; a failure in either returns its
  // error, so a caller never gets a half-read record.
  Record record;
  auto r = MORVIX_TRY(JsonFieldReader::Of(v, name));
  MORVIX_TRY(ReadJsonKeys(r, record, keys));
  return record;
}

}  // namespace

void WriteDataException(JsonWriter& w, const DataException& e) {
  WriteJsonRecord(w, e, kDataExceptionKeys);
}

void WriteContentException(JsonWriter& w, const ContentException& e) {
  WriteJsonRecord(w, e, kContentExceptionKeys);
}

// No key in this table is marked kOmitEmpty, so all three are written even when empty.
void WriteDocumentTaxonValidation(JsonWriter& w,
                                  const DocumentTaxonValidation& v) {
  WriteJsonRecord(w, v, kDocumentTaxonValidationKeys);
}

// The active key is not marked kOmitEmpty: an inactive item says false instead of dropping the
// key.
void WriteKnowledgeItem(JsonWriter& w, const KnowledgeItem& k) {
  WriteJsonRecord(w, k, kKnowledgeItemKeys);
}

void WriteKnowledgeFeature(JsonWriter& w, const KnowledgeFeature& f) {
  WriteJsonRecord(w, f, kKnowledgeFeatureKeys);
}

// Every key here may be omitted, so a record with nothing set is written as {}.
void WriteDocumentKnowledgeFeature(JsonWriter& w,
                                   const DocumentKnowledgeFeature& f) {
  WriteJsonRecord(w, f, kDocumentKnowledgeFeatureKeys);
}

// With ID 7, an empty box, ParentIndex 0 and ParentSelector p this gives
// {"id":7,"metadata":{"ScaledBoundingBox":null,"ParentIndex":0,"ParentSelector":"p"}}; with ID 0
// and no Metadata it gives {}.
void WriteTagMetadata(JsonWriter& w, const TagMetadata& m) {
  w.BeginObject();
  if (m.ID != 0) w.Key("id").Uint(m.ID);
  if (m.Metadata.has_value()) {
    const ExtractedTagMetadata& e = *m.Metadata;
    // The keys inside metadata start with a capital, unlike the outer ones, and are written
    // whatever their values.
    w.Key("metadata").BeginObject().Key("ScaledBoundingBox");
    // An empty box is written as null, not as [].
    if (e.ScaledBoundingBox.empty()) {
      w.Null();
    } else {
      WriteJsonArray(w, e.ScaledBoundingBox,
                     [](JsonWriter& w, double d) { w.Double(d); });
    }
    w.Key("ParentIndex").Int(e.ParentIndex);
    w.Key("ParentSelector").String(e.ParentSelector);
    w.EndObject();
  }
  w.EndObject();
}

Result<DataException> DataExceptionFromJson(const Json& v) {
  return ReadRecord<DataException>(v, "DataException", kDataExceptionKeys);
}

Result<ContentException> ContentExceptionFromJson(const Json& v) {
  return ReadRecord<ContentException>(v, "ContentException",
                                      kContentExceptionKeys);
}

Result<DocumentTaxonValidation> DocumentTaxonValidationFromJson(const Json& v) {
  return ReadRecord<DocumentTaxonValidation>(v, "DocumentTaxonValidation",
                                             kDocumentTaxonValidationKeys);
}

Result<KnowledgeItem> KnowledgeItemFromJson(const Json& v) {
  return ReadRecord<KnowledgeItem>(v, "KnowledgeItem", kKnowledgeItemKeys);
}

Result<KnowledgeFeature> KnowledgeFeatureFromJson(const Json& v) {
  return ReadRecord<KnowledgeFeature>(v, "KnowledgeFeature",
                                      kKnowledgeFeatureKeys);
}

Result<DocumentKnowledgeFeature> DocumentKnowledgeFeatureFromJson(
    const Json& v) {
  return ReadRecord<DocumentKnowledgeFeature>(v, "DocumentKnowledgeFeature",
                                              kDocumentKnowledgeFeatureKeys);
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
  // Text that does not parse returns here, before any field is read.
  Json v = MORVIX_TRY(ParseJson(text));
  return ContentExceptionFromJson(v);
}

}  // namespace morvix::model
