// Turning the values handed to expressions as variables into CEL values:
// data objects, data attributes, the document, its metadata, the document
// family, the external helper and the external-data context become maps
// with text keys; JSON values become the matching CEL values. Tag metadata,
// data exceptions, lineages and other referenced records are expanded once
// per evaluation (met again, they are null), so back references between
// attributes and their data objects always end. Data exceptions are plain
// records: each keeps the attribute id it refers to, however often the
// attribute is met.
#ifndef MORVIX_SERVICE_CEL_RECORDS_H_
#define MORVIX_SERVICE_CEL_RECORDS_H_

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "common/error.h"
#include "common/time_codec.h"
#include "model/data_object.h"
#include "model/document.h"
#include "model/extraction_records.h"
#include "model/metadata.h"
#include "model/taxonomy.h"
#include "model/values.h"
#include "service/cel/env.h"
#include "service/cel/external_helper.h"
#include "service/cel/value.h"

namespace morvix::service::cel {

// A value handed to an expression: nothing (null), a plain CEL value, JSON,
// or a record. A null record pointer stands for an absent reference: an
// empty map for data objects, attributes, documents and families, null for
// metadata and contexts.
using Variable =
    std::variant<std::monostate, Value, model::JsonValue,
                 const model::DataObject*, const model::DataAttribute*,
                 model::Document*, const model::DocumentMetadata*,
                 const model::DocumentFamily*, std::shared_ptr<ExternalHelper>,
                 const model::ExternalDataContext*>;
using Variables = std::map<std::string, Variable, std::less<>>;

// JSON as CEL: integers as int (uint beyond the int range), other numbers
// as double, objects as maps with text keys, arrays as lists, binary as
// bytes. Fails beyond kDefaultJsonMaxDepth levels of nesting.
Result<Value> JsonToValue(const model::JsonValue& json);

// A CEL value as JSON, for the records of the model that hold any value:
// texts, numbers, booleans, null, bytes (as binary), lists and maps (keys
// that are not texts by their default text form). Timestamps, durations,
// types and other values become their default text form; values nested
// deeper than kDefaultJsonMaxDepth levels become null.
model::JsonValue ValueToJson(const Value& value);

// Converts the variables of one evaluation. Records met twice through
// references become null the second time. Conversion is bounded in depth
// and in the number of entries made; beyond either it fails with
// "evaluation budget exceeded".
class RecordConverter {
 public:
  explicit RecordConverter(const EvalLimits& limits = {})
      : entries_left_(limits.max_elements) {}

  Result<Value> Convert(const Variable& v);

  // The record maps, for the values the engine builds itself.
  Value DataObjectMap(const model::DataObject* object);
  Value DataAttributeMap(const model::DataAttribute* attribute);
  Value DocumentMap(model::Document* document);
  Value FamilyMap(const model::DocumentFamily* family);
  Value ContextMap(const model::ExternalDataContext& context);
  Value Json(const model::JsonValue& json);

 private:
  class Builder;

  // Rule for referenced records: the first time a target is met it is
  // expanded, later it is null.
  bool FirstVisit(const void* target) { return visited_.insert(target).second; }
  bool Enter();
  void Leave() { --depth_; }

  Value JsonMap(const model::JsonMap& map);
  // The map of a record by its key table (common/json_keys.h): the members
  // its JSON writer writes or, with `skip_empty`, every member that is not
  // empty.
  template <typename Record, typename Keys>
  Value FieldMap(const Record& record, const Keys& keys, bool skip_empty);
  template <typename T>
  Value FieldValue(const T& field);
  Value MetadataMap(const model::MetadataMap& map);
  Value MetadataValue(const model::MetadataValue& value);
  Value TagMetadata(const model::TagMetadata& tm);
  Value Exception(const model::DataException& e);
  Value Lineage(const model::DataLineage& lineage);
  Value TaxonomyMap(const model::Taxonomy& taxonomy);
  Value TaxonMap(const model::Taxon& taxon, bool with_children);

  std::unordered_set<const void*> visited_;
  int depth_ = 0;
  int64_t entries_left_;
  bool failed_ = false;
};

}  // namespace morvix::service::cel

#endif  // MORVIX_SERVICE_CEL_RECORDS_H_
