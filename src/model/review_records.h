// The review records kept beside the content tree: content exceptions,
// document taxon validations, knowledge records, notes, processing steps,
// external data and native documents.
#ifndef MORVIX_MODEL_REVIEW_RECORDS_H_
#define MORVIX_MODEL_REVIEW_RECORDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/optional_json.h"
#include "common/time_codec.h"
#include "model/native_document.h"
#include "model/taxonomy.h"
#include "model/values.h"

namespace morvix::model {

struct ContentException {
  uint64_t ID = 0;
  std::string Message;
  std::string ExceptionDetails;
  std::string ExceptionType;
  std::string Severity;
  std::string Path;
  std::string ClosingComment;
  bool Open = false;
  // The decimal id of the node concerned.
  std::string NodeUuid;
  std::string ExceptionTypeID;
  Time CreatedAt;
  // Not kept in the database.
  Time UpdatedAt;
  std::optional<std::string> Tag;
  std::optional<std::string> GroupUuid;
  std::optional<std::string> TagUuid;
};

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
  OptionalJsonMap Properties;
  std::string ExternalID;
  OptionalJsonMap KnowledgeItemType;
  std::string KnowledgeSetID;
  bool Active = false;
  std::string SearchText;
};

struct KnowledgeFeature {
  int64_t ID = 0;
  std::string Uuid;
  std::string FeatureTypeRef;
  OptionalJsonMap Properties;
  OptionalJsonMap ExtendedProperties;
  std::string Slug;
  bool Active = false;
};

struct DocumentKnowledgeFeature {
  int64_t ID = 0;
  std::string KnowledgeFeatureRef;
  OptionalJsonMap Properties;
};

using NoteType = std::string;

struct Note {
  uint64_t ID = 0;
  std::string Uuid;
  std::string Title;
  std::string Content;
  model::NoteType NoteType;
  std::optional<uint64_t> DataObjectID;
  std::optional<uint64_t> DataAttributeID;
  std::string GroupUuid;
  std::optional<uint64_t> ParentNoteID;
  OptionalJsonMap Properties;
  // The zero time means unset.
  Time CreatedOn;
  Time UpdatedOn;
};

struct ProcessingStep {
  int64_t ID = 0;
  std::string Uuid;
  std::string Name;
  std::optional<Time> StartTimestamp;
  std::optional<int64_t> Duration;
  OptionalJsonMap Metadata;
  OptionalJsonMap PresentationMetadata;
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
  OptionalJsonValue Value;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_REVIEW_RECORDS_H_
