// Taxonomies: the definitions of what extraction produces, a tree of taxons
// with value types, expressions and validation rules. Hosts exchange them as
// JSON keyed by the field names below.
#ifndef MORVIX_MODEL_TAXONOMY_H_
#define MORVIX_MODEL_TAXONOMY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/time_codec.h"
#include "model/values.h"

namespace morvix::model {

// Plain texts; any text is kept.
using TaxonType = std::string;
using TaxonValuePath = std::string;
using MetadataValueKind = std::string;  // the taxon field `MetadataValue`
using TaxonomyType = std::string;
using TaxonCardinality = std::string;
using DocumentStatus = std::string;

// A validation rule of a taxon. JSON keys in lower camel case ("ruleFormula");
// every member is left out of JSON when empty or unset.
struct TaxonValidation {
  std::string ID;
  std::string Name;
  std::string ExceptionID;
  std::string Description;
  std::string RuleFormula;
  std::string MessageFormula;
  std::string DetailFormula;
  std::string ConditionalFormula;
  std::string SupportArticleID;
  std::optional<bool> Disabled;
  std::optional<bool> Conditional;
  std::optional<bool> Overridable;
};

struct TaxonConditionalFormat {
  std::string ID;
  std::string Condition;
  JsonMap Format;
};

struct TaxonOption {
  std::string ID;
  std::string Label;
  std::string Value;
};

struct SelectionOption {
  std::string ID;
  std::string Label;
  std::string Value;
  std::string Description;
  int64_t Order = 0;
};

struct LexicalRelation {
  std::string ID;
  std::string RelationType;
  std::string Target;
};

struct TaxonAdditionContext {
  std::string ID;
  std::string Context;
  std::string Description;
};

struct TaxonGuideProperties {
  bool GuidanceKey = false;
  std::string HelpText;
  std::vector<std::string> Examples;
  std::string Instructions;
};

struct Taxon {
  std::string ID;
  std::string Name;
  std::string Label;
  std::string ExternalName;
  std::string Description;
  std::string OverviewMarkdown;
  std::string SemanticDefinition;
  std::string ParentID;
  std::string Path;
  std::vector<Taxon> Children;
  int64_t Order = 0;
  int64_t SelectWeight = 0;
  std::string Color;
  bool GenerateName = false;
  bool NotUserLabelled = false;
  std::optional<bool> UserEditable;
  bool Group = false;
  bool Enabled = false;
  bool Nullable = false;
  std::string NullValue;
  bool DenormalizeToChildren = false;
  std::optional<bool> MultiValue;
  model::TaxonType TaxonType;
  TaxonValuePath ValuePath;
  std::string DataPath;
  std::string Expression;
  std::optional<MetadataValueKind> MetadataValue;
  bool UsePostExpression = false;
  std::string PostExpression;
  bool EnableFallbackExpression = false;
  std::string FallbackExpression;
  bool EnableSerializationExpression = false;
  std::string SerializationExpression;
  std::vector<TaxonValidation> ValidationRules;
  std::vector<TaxonConditionalFormat> ConditionalFormats;
  std::optional<TaxonCardinality> Cardinality;
  std::vector<TaxonOption> Options;
  std::vector<SelectionOption> SelectionOptions;
  std::vector<std::string> NodeTypes;
  std::vector<std::string> Synonyms;
  std::vector<LexicalRelation> LexicalRelations;
  std::vector<TaxonAdditionContext> AdditionContexts;
  std::optional<TaxonGuideProperties> GuideProperties;
  JsonMap TypeFeatures;
  JsonMap Properties;
  JsonMap Metadata;
};

struct Taxonomy {
  // Row id of the stored copy; 0 until stored.
  uint64_t ID = 0;
  std::string Ref;
  std::string Name;
  std::string Version;
  TaxonomyType Type;
  bool Enabled = false;
  // The zero time means unset.
  Time CreatedOn;
  Time UpdatedOn;
  std::string Description;
  std::vector<Taxon> Taxons;
  JsonMap Metadata;
};

// A row of the document-validations table (not used by the document).
struct Validation {
  uint64_t ID = 0;
  std::string Validations;
};

// Working records of extraction, filled by the extraction engine.
struct EnrichedTaxon;
struct DocumentFamily;

}  // namespace morvix::model

#endif  // MORVIX_MODEL_TAXONOMY_H_
