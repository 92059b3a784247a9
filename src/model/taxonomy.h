// Taxonomies: the definitions of what extraction produces, a tree of taxons
// with value types, expressions and validation rules. Hosts exchange them as
// JSON keyed by the field names below.
#ifndef MORVIX_MODEL_TAXONOMY_H_
#define MORVIX_MODEL_TAXONOMY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/optional_json.h"
#include "common/time_codec.h"
#include "model/nullable.h"
#include "model/values.h"

namespace morvix::model {

// A list or key/value map that JSON writes as null when absent (see
// model/nullable.h).
template <typename T>
using NullableList = Nullable<std::vector<T>>;
using NullableMap = NullableJsonMap;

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
  NullableMap Format;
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
  NullableList<std::string> Examples;
  std::string Instructions;
};

// One node of a taxonomy: a group taxon (its occurrences become data
// objects) or a value taxon (its values become data attributes). Fields
// marked "carried" are read and written back but not acted on.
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
  NullableList<Taxon> Children;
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
  NullableList<TaxonValidation> ValidationRules;
  NullableList<TaxonConditionalFormat> ConditionalFormats;
  std::optional<TaxonCardinality> Cardinality;
  NullableList<TaxonOption> Options;
  NullableList<SelectionOption> SelectionOptions;
  NullableList<std::string> NodeTypes;
  NullableList<std::string> Synonyms;
  NullableList<LexicalRelation> LexicalRelations;
  NullableList<TaxonAdditionContext> AdditionContexts;
  std::optional<TaxonGuideProperties> GuideProperties;
  NullableMap TypeFeatures;
  NullableMap Properties;
  NullableMap Metadata;

  // Path when it is not empty, else Name.
  const std::string& GetPath() const { return Path.empty() ? Name : Path; }
  bool IsEnabled() const { return Enabled; }
  bool IsGroup() const { return Group; }
};

// What extraction produces: the tree of taxons, with the taxonomy's own
// settings. Description and Metadata are not kept in the document database.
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
  NullableList<Taxon> Taxons;
  NullableMap Metadata;

  // The first taxon of the whole tree (depth first, in order) whose Path is
  // `path` byte for byte; null when none.
  const Taxon* FindTaxonByPath(std::string_view path) const;
  Taxon* FindTaxonByPath(std::string_view path);
  // The number of taxons in the whole tree.
  int64_t GetTotalTaxons() const;
};

// The part of a path before its last "/": "a/b/c" gives "a/b"; "", "a" and
// "/a" give "".
std::string GetParentPath(std::string_view path);

// A row of the document-validations table (not used by the document).
struct Validation {
  uint64_t ID = 0;
  std::string Validations;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_TAXONOMY_H_
