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
#include <tuple>
#include <vector>

#include "common/error.h"
#include "common/json_keys.h"
#include "common/json_writer.h"
#include "model/data_object.h"
#include "model/review_records.h"

namespace morvix::model {

// The key tables of the records whose JSON maps keys to fields one to one.
inline constexpr auto kDataExceptionKeys = std::tuple{
    JsonKey{"id", &DataException::ID, kOmitEmpty},
    JsonKey{"uuid", &DataException::Uuid, kOmitEmpty},
    JsonKey{"message", &DataException::Message},
    JsonKey{"exceptionDetails", &DataException::ExceptionDetails, kOmitEmpty},
    JsonKey{"exceptionType", &DataException::ExceptionType},
    JsonKey{"severity", &DataException::Severity},
    JsonKey{"path", &DataException::Path, kOmitEmpty},
    JsonKey{"closingComment", &DataException::ClosingComment, kOmitEmpty},
    JsonKey{"open", &DataException::Open, kOmitEmpty},
    JsonKey{"dataObjectId", &DataException::DataObjectID, kOmitEmpty},
    JsonKey{"dataAttributeId", &DataException::DataAttributeID, kOmitEmpty},
    JsonKey{"createdOn", &DataException::CreatedOn, kOmitEmpty},
    JsonKey{"updatedOn", &DataException::UpdatedOn, kOmitEmpty},
};

inline constexpr auto kContentExceptionKeys = std::tuple{
    JsonKey{"id", &ContentException::ID, kOmitEmpty},
    JsonKey{"message", &ContentException::Message},
    JsonKey{"exceptionDetails", &ContentException::ExceptionDetails,
            kOmitEmpty},
    JsonKey{"exceptionType", &ContentException::ExceptionType},
    JsonKey{"severity", &ContentException::Severity},
    JsonKey{"path", &ContentException::Path, kOmitEmpty},
    JsonKey{"closingComment", &ContentException::ClosingComment, kOmitEmpty},
    JsonKey{"open", &ContentException::Open, kOmitEmpty},
    JsonKey{"nodeUuid", &ContentException::NodeUuid, kOmitEmpty},
    JsonKey{"exceptionTypeId", &ContentException::ExceptionTypeID, kOmitEmpty},
    JsonKey{"createdAt", &ContentException::CreatedAt, kOmitEmpty},
    JsonKey{"updatedAt", &ContentException::UpdatedAt, kOmitEmpty},
    JsonKey{"tag", &ContentException::Tag, kOmitEmpty},
    JsonKey{"groupUuid", &ContentException::GroupUuid, kOmitEmpty},
    JsonKey{"tagUuid", &ContentException::TagUuid, kOmitEmpty},
};

inline constexpr auto kKnowledgeItemKeys = std::tuple{
    JsonKey{"id", &KnowledgeItem::ID, kOmitEmpty},
    JsonKey{"uuid", &KnowledgeItem::Uuid},
    JsonKey{"sequenceOrder", &KnowledgeItem::SequenceOrder, kOmitEmpty},
    JsonKey{"description", &KnowledgeItem::Description, kOmitEmpty},
    JsonKey{"slug", &KnowledgeItem::Slug, kOmitEmpty},
    JsonKey{"title", &KnowledgeItem::Title, kOmitEmpty},
    JsonKey{"knowledgeItemTypeRef", &KnowledgeItem::KnowledgeItemTypeRef,
            kOmitEmpty},
    JsonKey{"properties", &KnowledgeItem::Properties, kOmitEmpty},
    JsonKey{"externalId", &KnowledgeItem::ExternalID, kOmitEmpty},
    JsonKey{"knowledgeItemType", &KnowledgeItem::KnowledgeItemType, kOmitEmpty},
    JsonKey{"knowledgeSetId", &KnowledgeItem::KnowledgeSetID, kOmitEmpty},
    JsonKey{"active", &KnowledgeItem::Active},
    JsonKey{"searchText", &KnowledgeItem::SearchText, kOmitEmpty},
};

inline constexpr auto kKnowledgeFeatureKeys = std::tuple{
    JsonKey{"id", &KnowledgeFeature::ID, kOmitEmpty},
    JsonKey{"uuid", &KnowledgeFeature::Uuid},
    JsonKey{"featureTypeRef", &KnowledgeFeature::FeatureTypeRef, kOmitEmpty},
    JsonKey{"properties", &KnowledgeFeature::Properties, kOmitEmpty},
    JsonKey{"extendedProperties", &KnowledgeFeature::ExtendedProperties,
            kOmitEmpty},
    JsonKey{"slug", &KnowledgeFeature::Slug, kOmitEmpty},
    JsonKey{"active", &KnowledgeFeature::Active},
};

inline constexpr auto kDocumentKnowledgeFeatureKeys = std::tuple{
    JsonKey{"id", &DocumentKnowledgeFeature::ID, kOmitEmpty},
    JsonKey{"knowledgeFeatureRef",
            &DocumentKnowledgeFeature::KnowledgeFeatureRef, kOmitEmpty},
    JsonKey{"properties", &DocumentKnowledgeFeature::Properties, kOmitEmpty},
};

inline constexpr auto kDocumentTaxonValidationKeys = std::tuple{
    JsonKey{"taxonomyRef", &DocumentTaxonValidation::TaxonomyRef},
    JsonKey{"taxonPath", &DocumentTaxonValidation::TaxonPath},
    JsonKey{"validation", &DocumentTaxonValidation::Validation},
};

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
