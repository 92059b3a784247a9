// The rows of the extraction tables: data objects, data attributes, data
// exceptions, taxonomies, document taxon validations and the validations
// record. Data objects, attributes and exceptions are stored as the model
// keeps them (ids unsigned, "none" as an empty text or the zero time).
#ifndef MORVIX_DB_ROWS_EXTRACTION_H_
#define MORVIX_DB_ROWS_EXTRACTION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/row.h"

namespace morvix::db {

// The stored part of a data object. Absent or empty texts are stored as
// NULL; the creation time is never rewritten by an update.
struct DataObject {
  static constexpr std::string_view kTable = "mrvx_data_objects";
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
  static constexpr auto Columns() {
    using R = DataObject;
    return std::tuple(
        Col("id", &R::ID), Col("uuid", &R::Uuid).EmptyAsNull(),
        Col("change_sequence", &R::ChangeSequence),
        Col("created_on", &R::CreatedOn).InsertOnly(),
        Col("updated_on", &R::UpdatedOn), Col("store_id", &R::StoreID),
        Col("store_ref", &R::StoreRef).EmptyAsNull(),
        Col("document_family_id", &R::DocumentFamilyID),
        Col("document_family_ref", &R::DocumentFamilyRef).EmptyAsNull(),
        Col("taxonomy_ref", &R::TaxonomyRef).EmptyAsNull(),
        Col("path", &R::Path).EmptyAsNull(), Col("parent_id", &R::ParentID),
        Col("source_ordering", &R::SourceOrdering).EmptyAsNull());
  }
};

// The stored part of a data attribute. An empty uuid and the zero time are
// stored as NULL, as are absent or empty texts (the extraction save binds
// them as given instead: db/queries/extraction.h); a NULL change sequence or
// flag reads as 0. The creation time and the data object are never
// rewritten by an update.
struct DataAttribute {
  static constexpr std::string_view kTable = "mrvx_data_attributes";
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
  std::optional<std::string> OwnerUri;
  std::optional<std::string> Path;
  std::optional<Time> DateValue;
  std::optional<double> DecimalValue;
  std::optional<bool> BooleanValue;
  std::optional<std::string> StringValue;
  // A taxon type name ("STRING", "NUMBER", ...).
  std::optional<std::string> TypeAtCreation;
  std::optional<float> Confidence;
  OptionalJsonMap DataFeatures;
  static constexpr auto Columns() {
    using R = DataAttribute;
    return std::tuple(
        Col("id", &R::ID), Col("uuid", &R::Uuid).EmptyAsNull(),
        Col("change_sequence", &R::ChangeSequence).NullReadsEmpty(),
        Col("created_on", &R::CreatedOn).EmptyAsNull().InsertOnly(),
        Col("updated_on", &R::UpdatedOn).EmptyAsNull(),
        Col("data_object_id", &R::DataObjectID).InsertOnly(),
        Col("value", &R::Value).EmptyAsNull(),
        Col("truncated", &R::Truncated).NullReadsEmpty(),
        Col("tag", &R::Tag).EmptyAsNull(),
        Col("tag_uuid", &R::TagUuid).EmptyAsNull(),
        Col("owner_uri", &R::OwnerUri).EmptyAsNull(),
        Col("path", &R::Path).EmptyAsNull(),
        Col("date_value", &R::DateValue),
        Col("decimal_value", &R::DecimalValue),
        Col("boolean_value", &R::BooleanValue),
        Col("string_value", &R::StringValue).EmptyAsNull(),
        Col("type_at_creation", &R::TypeAtCreation).EmptyAsNull(),
        Col("confidence", &R::Confidence),
        Col("data_features", &R::DataFeatures).NullWithoutJson());
  }
};

// A data exception. Empty texts, the zero time and data object 0 ("none")
// are stored as NULL (the extraction save binds them as given instead).
struct DataException {
  static constexpr std::string_view kTable = "mrvx_data_exceptions";
  uint64_t ID = 0;
  std::string Uuid;
  std::string Message;
  std::string ExceptionDetails;
  std::string ExceptionType;
  std::string Severity;
  std::optional<std::string> Path;
  std::string ClosingComment;
  bool Open = false;
  uint64_t DataObjectID = 0;
  std::optional<uint64_t> DataAttributeID;
  Time CreatedOn;
  Time UpdatedOn;
  std::optional<std::string> ExceptionTypeID;
  std::optional<std::string> Tag;
  std::optional<std::string> GroupUuid;
  static constexpr auto Columns() {
    using R = DataException;
    return std::tuple(
        Col("id", &R::ID), Col("uuid", &R::Uuid).EmptyAsNull(),
        Col("data_object_id", &R::DataObjectID).EmptyAsNull(),
        Col("data_attribute_id", &R::DataAttributeID),
        Col("exception_type", &R::ExceptionType).EmptyAsNull(),
        Col("exception_type_id", &R::ExceptionTypeID).EmptyAsNull(),
        Col("message", &R::Message).EmptyAsNull(),
        Col("path", &R::Path).EmptyAsNull(),
        Col("severity", &R::Severity).EmptyAsNull(),
        Col("open", &R::Open).NullReadsEmpty(),
        Col("tag", &R::Tag).EmptyAsNull(),
        Col("group_uuid", &R::GroupUuid).EmptyAsNull(),
        Col("exception_details", &R::ExceptionDetails).EmptyAsNull(),
        Col("closing_comment", &R::ClosingComment).EmptyAsNull(),
        Col("created_on", &R::CreatedOn).EmptyAsNull(),
        Col("updated_on", &R::UpdatedOn).EmptyAsNull());
  }
};

struct Taxonomy {
  static constexpr std::string_view kTable = "mrvx_taxonomies";
  int64_t ID = 0;
  std::string Ref;
  std::string Name;
  std::optional<std::string> Version;
  std::optional<std::string> TaxonomyType;
  std::optional<int64_t> Enabled;
  std::optional<Time> CreatedOn;
  std::optional<Time> UpdatedOn;
  std::string TaxonomyData;
  static constexpr auto Columns() {
    using R = Taxonomy;
    return std::tuple(Col("id", &R::ID), Col("ref", &R::Ref),
                      Col("name", &R::Name), Col("version", &R::Version),
                      Col("taxonomy_type", &R::TaxonomyType),
                      Col("enabled", &R::Enabled),
                      Col("created_on", &R::CreatedOn),
                      Col("updated_on", &R::UpdatedOn),
                      Col("taxonomy_data", &R::TaxonomyData));
  }
};

struct DocumentTaxonValidation {
  static constexpr std::string_view kTable = "mrvx_document_taxon_validations";
  int64_t ID = 0;
  std::string TaxonomyRef;
  std::string TaxonPath;
  std::optional<std::string> ValidationID;
  std::optional<std::string> ValidationName;
  std::optional<std::string> Description;
  std::optional<int64_t> Disabled;
  std::optional<int64_t> Conditional;
  std::optional<std::string> ConditionalFormula;
  std::optional<std::string> RuleFormula;
  std::optional<std::string> MessageFormula;
  std::optional<std::string> DetailFormula;
  std::optional<std::string> ExceptionID;
  std::optional<std::string> SupportArticleID;
  std::optional<int64_t> Overridable;
  static constexpr auto Columns() {
    using R = DocumentTaxonValidation;
    return std::tuple(
        Col("id", &R::ID), Col("taxonomy_ref", &R::TaxonomyRef),
        Col("taxon_path", &R::TaxonPath),
        Col("validation_id", &R::ValidationID),
        Col("validation_name", &R::ValidationName),
        Col("description", &R::Description), Col("disabled", &R::Disabled),
        Col("conditional", &R::Conditional),
        Col("conditional_formula", &R::ConditionalFormula),
        Col("rule_formula", &R::RuleFormula),
        Col("message_formula", &R::MessageFormula),
        Col("detail_formula", &R::DetailFormula),
        Col("exception_id", &R::ExceptionID),
        Col("support_article_id", &R::SupportArticleID),
        Col("overridable", &R::Overridable));
  }
};

// The document's validations as one JSON text.
struct Validation {
  static constexpr std::string_view kTable = "mrvx_validations";
  int64_t ID = 0;
  std::optional<std::string> Validations;
  static constexpr auto Columns() {
    return std::tuple(Col("id", &Validation::ID),
                      Col("validations", &Validation::Validations));
  }
};

}  // namespace morvix::db

#endif  // MORVIX_DB_ROWS_EXTRACTION_H_
