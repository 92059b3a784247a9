// The JSON the data-object, data-attribute, exception and review-record
// exports exchange with the host. Data objects and attributes are flat
// objects with their keys in ascending order; the records the host reads
// through the document property exports use the records' own JSON forms
// (model/review_json.h). Objects these exports read as a plain map (data
// objects, attributes, content exception lists, data exceptions) match
// their keys exactly and use a key only when its value has the expected
// JSON type. Ids read from JSON numbers lose their fraction; a number
// outside the id range fails.
#ifndef MORVIX_CAPI_EXTRACTION_JSON_H_
#define MORVIX_CAPI_EXTRACTION_JSON_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "model/data_object.h"
#include "model/review_records.h"

namespace morvix::capi {

// Data objects: times in the plain display form
// ("2024-03-05 10:00:00 +0000 UTC").
Result<std::string> DataObjectJson(const model::DataObject& object);
Result<std::string> DataObjectListJson(
    const std::vector<model::DataObject>& objects);
// "id", "uuid", "path", "taxonomyRef", "parentId", "documentFamilyRef",
// "storeRef", "sourceOrdering"; nothing else.
Result<model::DataObject> ParseDataObject(std::string_view text);

// Data attributes: times as RFC 3339 without fractional seconds.
Result<std::string> DataAttributeJson(const model::DataAttribute& attribute);
Result<std::string> DataAttributeListJson(
    const std::vector<model::DataAttribute>& attributes);
// A new attribute (a new uuid, both times now) with the keys given.
Result<model::DataAttribute> ParseDataAttribute(std::string_view text);

// The open content exceptions as GetOpenExceptions lists them.
Result<std::string> OpenExceptionListJson(
    const std::vector<model::ContentException>& exceptions);
// A JSON array of objects with the snake-case keys "exception_type",
// "message", "severity", "node_uuid", "tag", "group_uuid"; null gives none.
Result<std::vector<model::ContentException>> ParseExceptionList(
    std::string_view text);
// A JSON object with "exception_type", "message", "severity", "path" and
// "data_object_id"; null gives an empty exception.
Result<model::DataException> ParseDataException(std::string_view text);

// Lists of records in their own JSON forms ("[]" when empty).
Result<std::string> RecordListJson(
    const std::vector<model::DocumentTaxonValidation>& records);
Result<std::string> RecordListJson(
    const std::vector<model::DocumentKnowledgeFeature>& records);
Result<std::string> RecordListJson(
    const std::vector<model::KnowledgeItem>& records);
Result<std::string> RecordListJson(
    const std::vector<model::DataException>& records);
Result<std::string> RecordListJson(
    const std::vector<model::ContentException>& records);

}  // namespace morvix::capi

#endif  // MORVIX_CAPI_EXTRACTION_JSON_H_
