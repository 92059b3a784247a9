// The results of extraction: data objects (a tree, one per occurrence of a
// group taxon), their data attributes (one per extracted value) and the data
// exceptions found for them. "Kept" fields are stored in the document
// database; the others live in memory only and are empty on records read
// back.
#ifndef MORVIX_MODEL_DATA_OBJECT_H_
#define MORVIX_MODEL_DATA_OBJECT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "common/time_codec.h"
#include "model/taxonomy.h"
#include "model/values.h"

namespace morvix::model {

struct DataAttribute;
struct DataObject;

struct DataException {
  uint64_t ID = 0;
  std::string Uuid;
  std::string Message;
  std::string ExceptionDetails;
  std::string ExceptionType;
  std::string Severity;
  std::optional<std::string> Path;
  std::string ClosingComment;
  bool Open = false;
  // 0 stands for none (stored as NULL).
  uint64_t DataObjectID = 0;
  std::optional<uint64_t> DataAttributeID;
  // The zero time means unset.
  Time CreatedOn;
  Time UpdatedOn;
};

// Where on the page an extracted value was found.
struct ExtractedTagMetadata {
  std::vector<double> ScaledBoundingBox;
  int64_t ParentIndex = 0;
  std::string ParentSelector;
};

struct TagMetadata {
  uint64_t ID = 0;
  std::weak_ptr<model::DataObject> DataObject;
  std::weak_ptr<model::DataAttribute> DataAttribute;
  std::optional<ExtractedTagMetadata> Metadata;
};

// Where a data object came from.
struct DataLineage {
  std::string DocumentFamilyID;
  std::string StoreRef;
  std::string ContentObjectID;
  std::string ExecutionID;
};

// A reader-writer lock that a record can carry and still be copied: a copy
// gets a lock of its own.
class RecordLock {
 public:
  RecordLock() = default;
  RecordLock(const RecordLock&) {}
  RecordLock& operator=(const RecordLock&) { return *this; }
  std::shared_mutex& mu() const { return mu_; }

 private:
  mutable std::shared_mutex mu_;
};

using ValueChangedCallback = std::function<void(
    DataAttribute& attribute, const std::optional<std::string>& old_value,
    const std::optional<std::string>& new_value)>;

struct DataAttribute {
  // Kept.
  uint64_t ID = 0;
  std::string Uuid;
  int64_t ChangeSequence = 0;
  Time CreatedOn;
  Time UpdatedOn;
  uint64_t DataObjectID = 0;
  std::optional<std::string> Value;
  bool Truncated = false;
  std::optional<std::string> Tag;
  std::optional<std::string> TagUuid;
  std::optional<std::string> OwnerURI;
  std::optional<std::string> Path;
  std::optional<Time> DateValue;
  std::optional<double> DecimalValue;
  std::optional<bool> BooleanValue;
  std::optional<std::string> StringValue;
  std::optional<model::TaxonType> TypeAtCreation;
  std::optional<float> Confidence;
  std::optional<JsonMap> DataFeatures;
  // In memory only.
  std::vector<model::TagMetadata> TagMetadata;
  std::vector<DataException> DataExceptions;
  bool IsDirty = false;
  ValueChangedCallback OnValueChanged;
  RecordLock Lock;
};

struct DataObject {
  // Kept.
  uint64_t ID = 0;
  std::optional<std::string> Uuid;
  std::optional<int64_t> ChangeSequence;
  std::optional<Time> CreatedOn;
  std::optional<Time> UpdatedOn;
  std::optional<uint64_t> StoreID;
  std::optional<std::string> StoreRef;
  std::optional<uint64_t> DocumentFamilyID;
  std::optional<std::string> DocumentFamilyRef;
  std::optional<std::string> TaxonomyRef;
  std::optional<std::string> Path;
  std::optional<uint64_t> ParentID;
  std::optional<std::string> SourceOrdering;
  // In memory only.
  std::weak_ptr<DataObject> Parent;
  std::vector<std::shared_ptr<DataObject>> Children;
  std::vector<std::shared_ptr<DataAttribute>> Attributes;
  std::vector<DataException> DataExceptions;
  std::shared_ptr<const model::EnrichedTaxon> EnrichedTaxon;
  std::shared_ptr<const model::Taxon> Taxon;
  std::shared_ptr<const model::DocumentFamily> DocumentFamily;
  std::optional<DataLineage> Lineage;
  std::optional<std::string> ParentUuid;
  bool IsDirty = false;
};

// One page of data objects (declared for the paging lookup nothing calls).
struct PaginationResult {
  std::vector<DataObject> Items;
  int64_t TotalCount = 0;
  int64_t Limit = 0;
  int64_t Offset = 0;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_DATA_OBJECT_H_
