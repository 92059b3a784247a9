// JSON of the document property exports: metadata values, the source record,
// statistics, text lists, processing steps and external data maps.
#ifndef MORVIX_CAPI_DOCUMENT_JSON_H_
#define MORVIX_CAPI_DOCUMENT_JSON_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "model/values.h"

namespace morvix::model {
class Document;
struct DocumentStatistics;
struct ProcessingStep;
struct SourceMetadata;
}  // namespace morvix::model

namespace morvix::capi {

// A JSON object with its keys in ascending order.
Result<std::string> JsonMapText(const model::JsonMap& map);
// A JSON list of texts.
Result<std::string> TextListJson(const std::vector<std::string>& texts);

// The document's metadata map as a JSON object.
Result<std::string> DocumentMetadataJson(model::Document& doc);
// Sets the metadata value under `key` from a host's text: NULL or "" give no
// value (remove the key); a JSON text its value (numbers as doubles); any
// other text itself.
Status SetDocumentMetadataFromText(model::Document& doc, std::string_view key,
                                   const char* text);

// The record's set keys in field order; "{}" for no record.
Result<std::string> SourceJson(const model::SourceMetadata* source);
// Text fields and "headers" (an object); NULL reads as "" and fails.
Result<std::shared_ptr<model::SourceMetadata>> ParseSourceJson(
    const char* json);

Result<std::string> StatisticsJson(const model::DocumentStatistics& stats);

// A JSON list of processing steps, nested lists included.
Result<std::string> ProcessingStepsJson(
    const std::vector<model::ProcessingStep>& steps);
Result<std::vector<model::ProcessingStep>> ParseProcessingStepsJson(
    const char* json);

// A JSON object (null reads as the empty object); NULL reads as "" and
// fails.
Result<model::JsonMap> ParseJsonObject(const char* json, std::string_view what);

// The external data under `key` as a JSON object: a failed read fails with
// "failed to get external data: ...", a failed write with "failed to
// serialize external data: ...".
Result<std::string> ExternalDataJson(model::Document& doc,
                                     std::string_view key);
// Stores the host's JSON object (ParseJsonObject) as the external data under
// `key`; a text that does not read fails with "failed to parse external data
// JSON: ...".
Status SetExternalDataFromJson(model::Document& doc, std::string_view key,
                               const char* json);

}  // namespace morvix::capi

#endif  // MORVIX_CAPI_DOCUMENT_JSON_H_
