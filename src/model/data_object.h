// The results of extraction: data objects (a tree, one per occurrence of a
// group taxon), their data attributes (one per extracted value) and the data
// exceptions found for them. The stored part of each is its row
// (db/rows/extraction.h); the other fields live in memory only and are empty
// on records read back.
#ifndef MORVIX_MODEL_DATA_OBJECT_H_
#define MORVIX_MODEL_DATA_OBJECT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/error.h"
#include "common/optional_json.h"
#include "common/time_codec.h"
#include "db/rows/extraction.h"
#include "model/extraction_records.h"
#include "model/stored_records.h"
#include "model/taxonomy.h"
#include "model/values.h"

namespace morvix::model {

struct DataAttribute;
struct DataObject;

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

// How a data attribute's Tag is matched to a field's name.
enum class NameCase { kExact, kFold };

using ValueChangedCallback = std::function<void(
    DataAttribute& attribute, const std::optional<std::string>& old_value,
    const std::optional<std::string>& new_value)>;

// A data attribute: its stored row (the kept fields) and what lives in
// memory only.
struct DataAttribute : db::DataAttribute {
  std::vector<model::TagMetadata> TagMetadata;
  std::vector<DataException> DataExceptions;
  bool IsDirty = false;
  ValueChangedCallback OnValueChanged;
  RecordLock Lock;

  // Sets Value, UpdatedOn (now) and IsDirty and, for a present value, the
  // typed value TypeAtCreation calls for: StringValue for "URL", "STRING"
  // and "SELECTION"; DecimalValue for "NUMBER", "CURRENCY" and "PERCENTAGE"
  // when the whole text reads as a double; BooleanValue for "BOOLEAN" (true
  // for "true" in any case and "1"). Then calls OnValueChanged, outside the
  // lock, with the old and the new value.
  void SetValue(std::optional<std::string> value);
  // Sets StringValue only (and UpdatedOn, IsDirty), then calls
  // OnValueChanged with the old and the new StringValue.
  void SetStringValue(std::optional<std::string> value);
  // Whether this is a value of the field at `path` named `name`: by its
  // Path, or by its Tag when it has no path (fields of one object may
  // share a name). With NameCase::kFold the Tag matches in any letter case
  // (as formula references name fields); the Path never does.
  bool IsAt(std::string_view path, std::string_view name,
            NameCase name_case = NameCase::kExact) const {
    if (Path.has_value() && !Path->empty()) return *Path == path;
    if (!Tag.has_value()) return false;
    return name_case == NameCase::kExact ? *Tag == name : TagFolds(name);
  }

 private:
  // Whether Tag equals `name` in any letter case.
  bool TagFolds(std::string_view name) const;
};

// A new attribute: a random v4 Uuid, CreatedOn and UpdatedOn now (read one
// after the other), an empty DataFeatures map.
Result<DataAttribute> NewDataAttribute(const Clock& clock = SystemClock());

// A data object: its stored row (the kept fields) and what lives in memory
// only.
struct DataObject : db::DataObject {
  std::weak_ptr<DataObject> Parent;
  std::vector<std::shared_ptr<DataObject>> Children;
  std::vector<std::shared_ptr<DataAttribute>> Attributes;
  std::vector<DataException> DataExceptions;
  std::shared_ptr<model::EnrichedTaxon> EnrichedTaxon;
  // Extraction writes into its own copies of the taxons (an empty type
  // becomes "STRING" on conversion), so the reference is a writable one.
  std::shared_ptr<model::Taxon> Taxon;
  std::shared_ptr<const model::DocumentFamily> DocumentFamily;
  std::optional<DataLineage> Lineage;
  std::optional<std::string> ParentUuid;
  bool IsDirty = false;

  // Sets the attribute's DataObjectID to this object's ID and appends it.
  void AddAttribute(std::shared_ptr<DataAttribute> attribute);
  // The first attribute whose Tag is `name`; null when none.
  std::shared_ptr<DataAttribute> GetAttributeByName(
      std::string_view name) const;
  // The first attribute of `taxon` (IsAt its path and name); null when
  // none.
  std::shared_ptr<DataAttribute> GetAttributeOf(
      const model::Taxon& taxon) const;
  // The first attribute IsAt `path` and `name`; null when none.
  std::shared_ptr<DataAttribute> GetAttributeAt(std::string_view path,
                                                std::string_view name) const;
  // The first attribute of the first child taxon (of the linked enriched
  // taxon's taxon) labelled `label`; null when none.
  std::shared_ptr<DataAttribute> GetAttribute(std::string_view label) const;
  // Path when present and not empty, else the linked enriched taxon's Path,
  // else "".
  std::string GetPath() const;
  // Sets EnrichedTaxon and, when one is given, Taxon to its taxon.
  void SetEnrichedTaxon(std::shared_ptr<model::EnrichedTaxon> enriched);
};

// A new object: CreatedOn and UpdatedOn both the same current time.
DataObject NewDataObject(const Clock& clock = SystemClock());

// One page of data objects (declared for the paging lookup nothing calls).
struct PaginationResult {
  std::vector<DataObject> Items;
  int64_t TotalCount = 0;
  int64_t Limit = 0;
  int64_t Offset = 0;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_DATA_OBJECT_H_
