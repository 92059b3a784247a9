// The JSON forms of the extraction results and review records: data
// exceptions, content exceptions, document taxon validations, knowledge
// items and features, and tag metadata. Keys in lower camel case, in field
// order, the members each record marks as such left out when empty, zero,
// false or absent; times as RFC 3339 texts; maps with sorted keys.
// Reading matches keys exactly or without regard to case and ignores unknown
// ones; a member of the wrong JSON kind fails.
#ifndef MORVIX_MODEL_REVIEW_JSON_H_
#define MORVIX_MODEL_REVIEW_JSON_H_

#include <nlohmann/json_fwd.hpp>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/json_writer.h"
#include "model/data_object.h"
#include "model/review_records.h"

namespace morvix::model {

void WriteDataException(JsonWriter& w, const DataException& e);
void WriteContentException(JsonWriter& w, const ContentException& e);
void WriteDocumentTaxonValidation(JsonWriter& w,
                                  const DocumentTaxonValidation& v);
void WriteKnowledgeItem(JsonWriter& w, const KnowledgeItem& item);
void WriteKnowledgeFeature(JsonWriter& w, const KnowledgeFeature& feature);
void WriteDocumentKnowledgeFeature(JsonWriter& w,
                                   const DocumentKnowledgeFeature& feature);
void WriteTagMetadata(JsonWriter& w, const TagMetadata& metadata);

// Readers; JSON null gives a record with every field empty.
Result<DataException> DataExceptionFromJson(const nlohmann::json& v);
Result<ContentException> ContentExceptionFromJson(const nlohmann::json& v);
Result<DocumentTaxonValidation> DocumentTaxonValidationFromJson(
    const nlohmann::json& v);
Result<KnowledgeItem> KnowledgeItemFromJson(const nlohmann::json& v);
Result<KnowledgeFeature> KnowledgeFeatureFromJson(const nlohmann::json& v);
Result<DocumentKnowledgeFeature> DocumentKnowledgeFeatureFromJson(
    const nlohmann::json& v);

// Texts: a JSON array of records (null gives none), or one record.
Result<std::vector<DocumentTaxonValidation>> ParseDocumentTaxonValidations(
    std::string_view text);
Result<std::vector<KnowledgeItem>> ParseKnowledgeItems(std::string_view text);
Result<std::vector<DocumentKnowledgeFeature>> ParseDocumentKnowledgeFeatures(
    std::string_view text);
Result<ContentException> ParseContentException(std::string_view text);

}  // namespace morvix::model

#endif  // MORVIX_MODEL_REVIEW_JSON_H_
