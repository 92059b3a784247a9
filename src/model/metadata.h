// The document's metadata record (a numeric id and a key/value map), the
// description of the document's source, and the document statistics.
#ifndef MORVIX_MODEL_METADATA_H_
#define MORVIX_MODEL_METADATA_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "common/json_keys.h"
#include "common/optional_json.h"
#include "common/time_codec.h"
#include "model/values.h"

namespace morvix::model {

// Where a document came from. Every field is optional.
struct SourceMetadata {
  std::optional<std::string> OriginalFilename;
  std::optional<std::string> OriginalPath;
  std::optional<std::string> Checksum;
  std::optional<std::string> CID;
  std::optional<std::string> LastModified;
  std::optional<std::string> Created;
  std::optional<std::string> Connector;
  std::optional<std::string> MimeType;
  OptionalJsonMap Headers;
  std::optional<std::string> LineageDocumentUuid;
  std::optional<std::string> SourceDocumentUuid;
  std::optional<std::string> PDFDocumentUuid;

  // The present fields as (JSON key, value) pairs in field order: the order
  // in which the record is written as JSON (kSourceMetadataKeys).
  std::vector<std::pair<std::string, JsonValue>> JsonFields() const;
  // The record as a JSON object (keys then sorted, as every JSON map is).
  JsonValue ToJson() const;
};

// The JSON form of SourceMetadata: the present fields, in this order.
inline constexpr auto kSourceMetadataKeys = std::tuple{
    JsonKey{"originalFilename", &SourceMetadata::OriginalFilename, kOmitAbsent},
    JsonKey{"originalPath", &SourceMetadata::OriginalPath, kOmitAbsent},
    JsonKey{"checksum", &SourceMetadata::Checksum, kOmitAbsent},
    JsonKey{"cid", &SourceMetadata::CID, kOmitAbsent},
    JsonKey{"lastModified", &SourceMetadata::LastModified, kOmitAbsent},
    JsonKey{"created", &SourceMetadata::Created, kOmitAbsent},
    JsonKey{"connector", &SourceMetadata::Connector, kOmitAbsent},
    JsonKey{"mimeType", &SourceMetadata::MimeType, kOmitAbsent},
    JsonKey{"headers", &SourceMetadata::Headers, kOmitAbsent},
    JsonKey{"lineageDocumentUuid", &SourceMetadata::LineageDocumentUuid,
            kOmitAbsent},
    JsonKey{"sourceDocumentUuid", &SourceMetadata::SourceDocumentUuid,
            kOmitAbsent},
    JsonKey{"pdfDocumentUuid", &SourceMetadata::PDFDocumentUuid, kOmitAbsent},
};

// Fills a record from a key/value map: a key is taken only when its value is
// a text ("headers" only when it is a map); anything else is ignored. An
// absent map gives no record. Never fails.
std::shared_ptr<SourceMetadata> ParseSourceMetadata(const JsonMap* map);

// One value of the metadata map: a JSON value, or the typed source record
// that `WithSource` and `SetSource` store (written as JSON in its own field
// order).
class MetadataValue {
 public:
  MetadataValue() = default;                                   // JSON null
  MetadataValue(JsonValue json);                               // NOLINT
  MetadataValue(std::shared_ptr<const SourceMetadata> source)  // NOLINT
      : source_(std::move(source)) {}
  // A JSON text value.
  static MetadataValue Text(std::string text);

  // The typed source record, or null for a JSON value.
  const std::shared_ptr<const SourceMetadata>& source() const {
    return source_;
  }
  // The JSON value; null when the value is a source record.
  const JsonValue& json() const;
  JsonValue& mutable_json();

  bool IsSource() const { return source_ != nullptr; }
  bool IsString() const;
  bool IsObject() const;
  bool IsNull() const;
  // The value as JSON (a source record as its JSON object).
  JsonValue ToJson() const;

 private:
  // Absent for JSON null.
  OptionalJsonValue json_;
  std::shared_ptr<const SourceMetadata> source_;
};

using MetadataMap = std::map<std::string, MetadataValue, std::less<>>;

// The document's metadata: JSON {"id": ID (left out when 0),
// "data": Data (left out when absent)}.
struct DocumentMetadata {
  uint64_t ID = 0;
  std::optional<MetadataMap> Data;

  // The value under `key`, or nothing (an absent map has no keys).
  const MetadataValue* Get(std::string_view key) const;
  // Stores the value, giving the record a map first when it has none.
  void Set(std::string_view key, MetadataValue value);
};

// The reserved keys of the metadata map; every other key lives in the user
// map stored under "metadata".
inline constexpr std::string_view kReservedMetadataKeys[] = {
    "uuid", "version", "labels", "mixins", "source", "statusId"};
inline constexpr std::string_view kUserMetadataKey = "metadata";
bool IsReservedMetadataKey(std::string_view key);

struct DocumentStatistics {
  std::string Uuid;                              // "uuid"
  std::string Version;                           // "version"
  int64_t TotalNodes = 0;                        // "totalNodes"
  std::map<std::string, int64_t> NodeTypeCount;  // "nodeTypeCount"
  int64_t TotalTags = 0;                         // "totalTags"
  int64_t TotalFeatures = 0;                     // "totalFeatures"
  int64_t TotalExceptions = 0;                   // "totalExceptions"
  Time GeneratedAt;                              // "generatedAt"

  // No nodes, tags or features (exceptions are not considered).
  bool IsEmpty() const {
    return TotalNodes == 0 && TotalTags == 0 && TotalFeatures == 0;
  }
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_METADATA_H_
