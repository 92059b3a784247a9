// The review records kept beside the content tree: content exceptions,
// document taxon validations, knowledge records, notes, processing steps,
// external data and native documents.
#ifndef MORVIX_MODEL_REVIEW_RECORDS_H_
#define MORVIX_MODEL_REVIEW_RECORDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/time_codec.h"
#include "db/rows/review.h"
#include "model/native_document.h"
#include "model/stored_records.h"
#include "model/taxonomy.h"
#include "model/values.h"

namespace morvix::model {

// A validation rule that applies to the document; it has no id.
struct DocumentTaxonValidation {
  std::string TaxonomyRef;
  std::string TaxonPath;
  std::optional<TaxonValidation> Validation;
};

struct KnowledgeItem {
  int64_t ID = 0;
  std::string Uuid;
  int64_t SequenceOrder = 0;
  std::string Description;
  std::string Slug;
  std::string Title;
  std::string KnowledgeItemTypeRef;
  std::optional<JsonMap> Properties;
  std::string ExternalID;
  std::optional<JsonMap> KnowledgeItemType;
  std::string KnowledgeSetID;
  bool Active = false;
  std::string SearchText;
};

struct KnowledgeFeature {
  int64_t ID = 0;
  std::string Uuid;
  std::string FeatureTypeRef;
  std::optional<JsonMap> Properties;
  std::optional<JsonMap> ExtendedProperties;
  std::string Slug;
  bool Active = false;
};

using NoteType = std::string;

// A processing step: its stored row, and the steps and items it links to.
struct ProcessingStep : db::ProcessingStep {
  // Not stored; empty on steps read back.
  std::vector<ProcessingStep> Children;
  std::vector<ProcessingStep> Parents;
  std::vector<ProcessingStep> InternalSteps;
  std::vector<KnowledgeItem> AppliedKnowledgeItems;
};

// A value kept under a text key. `Value` is any JSON value, bytes as a
// binary value; absent for no value.
struct ExternalData {
  uint64_t ID = 0;
  std::string Key;
  std::optional<JsonValue> Value;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_REVIEW_RECORDS_H_
