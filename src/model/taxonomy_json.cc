/*
 * Turns taxonomies and taxon trees into JSON and back, driven by tables that pair a key with a
 * member pointer. Writing and reading share the tables, so a key has one spelling in both
 * directions. The field functions call each other through the tables: a taxon's Children go
 * through the list overload, which calls the taxon overload for each element, one level of calls
 * per level of the tree. Reading returns a Status at each step and stops at the first failure;
 * writing returns nothing, and a failure shows only when the text is taken from the writer.
 */
#include "model/taxonomy_json.h"

#include <nlohmann/json.hpp>
#include <type_traits>
#include <utility>

#include "common/json_fields.h"

namespace morvix::model {

using Json = nlohmann::json;

// The key tables of the taxon and its parts, every member written.
constexpr auto kTaxonConditionalFormatKeys = std::tuple{
    JsonKey{"ID", &TaxonConditionalFormat::ID},
    JsonKey{"Condition", &TaxonConditionalFormat::Condition},
    JsonKey{"Format", &TaxonConditionalFormat::Format},
};

constexpr auto kTaxonOptionKeys = std::tuple{
    JsonKey{"ID", &TaxonOption::ID},
    JsonKey{"Label", &TaxonOption::Label},
    JsonKey{"Value", &TaxonOption::Value},
};

// Separate from the TaxonOption table although the first three keys agree: these options also
// carry a description and a numeric order.
constexpr auto kSelectionOptionKeys = std::tuple{
    JsonKey{"ID", &SelectionOption::ID},
    JsonKey{"Label", &SelectionOption::Label},
    JsonKey{"Value", &SelectionOption::Value},
    JsonKey{"Description", &SelectionOption::Description},
    JsonKey{"Order", &SelectionOption::Order},
};

constexpr auto kLexicalRelationKeys = std::tuple{
    JsonKey{"ID", &LexicalRelation::ID},
    JsonKey{"RelationType", &LexicalRelation::RelationType},
    JsonKey{"Target", &LexicalRelation::Target},
};

constexpr auto kTaxonAdditionContextKeys = std::tuple{
    JsonKey{"ID", &TaxonAdditionContext::ID},
    JsonKey{"Context", &TaxonAdditionContext::Context},
    JsonKey{"Description", &TaxonAdditionContext::Description},
};

// GuidanceKey is a bool despite its name, so a text under that key fails the read.
constexpr auto kTaxonGuidePropertiesKeys = std::tuple{
    JsonKey{"GuidanceKey", &TaxonGuideProperties::GuidanceKey},
    JsonKey{"HelpText", &TaxonGuideProperties::HelpText},
    JsonKey{"Examples", &TaxonGuideProperties::Examples},
    JsonKey{"Instructions", &TaxonGuideProperties::Instructions},
};

// The order here is the order of the keys in the output. A member added to Taxon must also get an
// entry here, else it is neither written nor read and is lost in a round trip. The entry for
// Children makes the table recursive.
constexpr auto kTaxonKeys = std::tuple{
    JsonKey{"ID", &Taxon::ID},
    JsonKey{"Name", &Taxon::Name},
    JsonKey{"Label", &Taxon::Label},
    JsonKey{"ExternalName", &Taxon::ExternalName},
    JsonKey{"Description", &Taxon::Description},
    JsonKey{"OverviewMarkdown", &Taxon::OverviewMarkdown},
    JsonKey{"SemanticDefinition", &Taxon::SemanticDefinition},
    JsonKey{"ParentID", &Taxon::ParentID},
    JsonKey{"Path", &Taxon::Path},
    JsonKey{"Children", &Taxon::Children},
    JsonKey{"Order", &Taxon::Order},
    JsonKey{"SelectWeight", &Taxon::SelectWeight},
    JsonKey{"Color", &Taxon::Color},
    JsonKey{"GenerateName", &Taxon::GenerateName},
    JsonKey{"NotUserLabelled", &Taxon::NotUserLabelled},
    JsonKey{"UserEditable", &Taxon::UserEditable},
    JsonKey{"Group", &Taxon::Group},
    JsonKey{"Enabled", &Taxon::Enabled},
    JsonKey{"Nullable", &Taxon::Nullable},
    JsonKey{"NullValue", &Taxon::NullValue},
    JsonKey{"DenormalizeToChildren", &Taxon::DenormalizeToChildren},
    JsonKey{"MultiValue", &Taxon::MultiValue},
    JsonKey{"TaxonType", &Taxon::TaxonType},
    JsonKey{"ValuePath", &Taxon::ValuePath},
    JsonKey{"DataPath", &Taxon::DataPath},
    JsonKey{"Expression", &Taxon::Expression},
    JsonKey{"MetadataValue", &Taxon::MetadataValue},
    JsonKey{"UsePostExpression", &Taxon::UsePostExpression},
    JsonKey{"PostExpression", &Taxon::PostExpression},
    JsonKey{"EnableFallbackExpression", &Taxon::EnableFallbackExpression},
    JsonKey{"FallbackExpression", &Taxon::FallbackExpression},
    JsonKey{"EnableSerializationExpression",
            &Taxon::EnableSerializationExpression},
    JsonKey{"SerializationExpression", &Taxon::SerializationExpression},
    JsonKey{"ValidationRules", &Taxon::ValidationRules},
    JsonKey{"ConditionalFormats", &Taxon::ConditionalFormats},
    JsonKey{"Cardinality", &Taxon::Cardinality},
    JsonKey{"Options", &Taxon::Options},
    JsonKey{"SelectionOptions", &Taxon::SelectionOptions},
    JsonKey{"NodeTypes", &Taxon::NodeTypes},
    JsonKey{"Synonyms", &Taxon::Synonyms},
    JsonKey{"LexicalRelations", &Taxon::LexicalRelations},
    JsonKey{"AdditionContexts", &Taxon::AdditionContexts},
    JsonKey{"GuideProperties", &Taxon::GuideProperties},
    JsonKey{"TypeFeatures", &Taxon::TypeFeatures},
    JsonKey{"Properties", &Taxon::Properties},
    JsonKey{"Metadata", &Taxon::Metadata},
};

// ---------------------------------------------------------------------------
// Writing: the parts of a taxon, each by its table; lists null when absent.

static void WriteJsonField(JsonWriter& w, const Taxon& t) {
  WriteJsonRecord(w, t, kTaxonKeys);
}
static void WriteJsonField(JsonWriter& w, const TaxonConditionalFormat& f) {
  WriteJsonRecord(w, f, kTaxonConditionalFormatKeys);
}
static void WriteJsonField(JsonWriter& w, const TaxonOption& o) {
  WriteJsonRecord(w, o, kTaxonOptionKeys);
}
static void WriteJsonField(JsonWriter& w, const SelectionOption& o) {
  WriteJsonRecord(w, o, kSelectionOptionKeys);
}
static void WriteJsonField(JsonWriter& w, const LexicalRelation& r) {
  WriteJsonRecord(w, r, kLexicalRelationKeys);
}
static void WriteJsonField(JsonWriter& w, const TaxonAdditionContext& c) {
  WriteJsonRecord(w, c, kTaxonAdditionContextKeys);
}
static void WriteJsonField(JsonWriter& w, const TaxonGuideProperties& g) {
  WriteJsonRecord(w, g, kTaxonGuidePropertiesKeys);
}

// Picks the element's writer by its type, so ValidationRules, for example, use the header's writer
// and leave out empty members while the other parts write theirs.
template <typename T>
static void WriteJsonField(JsonWriter& w, const NullableList<T>& list) {
  // Absent and empty are different values: an absent list becomes null, a present one without
  // elements becomes [].
  if (!list.present()) {
    w.Null();
    return;
  }
  WriteJsonArray(w, list,
                 [](JsonWriter& w, const T& item) { WriteJsonField(w, item); });
}

void WriteJsonField(JsonWriter& w, const NullableList<Taxon>& taxons) {
  // The explicit template argument selects the template above. A plain WriteJsonField(w, taxons)
  // would prefer this non-template overload and call itself without end.
  WriteJsonField<Taxon>(w, taxons);
}

// ---------------------------------------------------------------------------
// Reading: a null list element or object reads as a record with every
// field empty; errors name the record and the key ("Taxon.Order").

template <typename Record, typename Keys>
static Status ReadRecord(const Json& v, std::string_view name, const Keys& keys,
                         Record& out) {
  // A value that cannot be read as a record returns here, before a member of `out` is touched.
  auto r = MORVIX_TRY(JsonFieldReader::Of(v, name));
  return ReadJsonKeys(r, out, keys);
}

// Declared ahead because reading is recursive: the list reader below calls it for Children, and
// its definition gets back to the list reader through kTaxonKeys.
static Status ReadJsonElement(const Json& v, Taxon& t);
static Status ReadJsonElement(const Json& v, TaxonValidation& out) {
  return ReadRecord(v, "TaxonValidation", kTaxonValidationKeys, out);
}
static Status ReadJsonElement(const Json& v, TaxonConditionalFormat& out) {
  return ReadRecord(v, "TaxonConditionalFormat", kTaxonConditionalFormatKeys,
                    out);
}
static Status ReadJsonElement(const Json& v, TaxonOption& out) {
  return ReadRecord(v, "TaxonOption", kTaxonOptionKeys, out);
}
static Status ReadJsonElement(const Json& v, SelectionOption& out) {
  return ReadRecord(v, "SelectionOption", kSelectionOptionKeys, out);
}
static Status ReadJsonElement(const Json& v, LexicalRelation& out) {
  return ReadRecord(v, "LexicalRelation", kLexicalRelationKeys, out);
}
static Status ReadJsonElement(const Json& v, TaxonAdditionContext& out) {
  return ReadRecord(v, "TaxonAdditionContext", kTaxonAdditionContextKeys, out);
}

template <typename T>
static Status ReadJsonField(const JsonFieldReader& r, std::string_view key,
                            NullableList<T>& out) {
  // Texts such as Synonyms and NodeTypes have no ReadJsonElement overload. The branch not taken is
  // discarded at compile time, so it need not compile for them.
  if constexpr (std::is_same_v<T, std::string>) {
    return r.TextList(key, out);
  } else {
    return r.List(key, out, [](const Json& v, T& item) {
      return ReadJsonElement(v, item);
    });
  }
}

static Status ReadJsonField(const JsonFieldReader& r, std::string_view key,
                            std::optional<TaxonGuideProperties>& out) {
  const Json* v = MORVIX_TRY(r.Object(key));
  // With no object under the key, `out` keeps what it held, which is unset in a fresh taxon.
  if (v == nullptr) return {};
  // ReadRecord fills an existing object, so the optional is engaged first. It stays engaged if the
  // read then fails; the failure is passed up and TaxonomyFromJson drops the whole record.
  out.emplace();
  return ReadRecord(*v, "TaxonGuideProperties", kTaxonGuidePropertiesKeys,
                    *out);
}

static Status ReadJsonElement(const Json& v, Taxon& t) {
  return ReadRecord(v, "Taxon", kTaxonKeys, t);
}

Status ReadJsonField(const JsonFieldReader& r, std::string_view key,
                     std::optional<TaxonValidation>& out) {
  const Json* v = MORVIX_TRY(r.Object(key));
  if (v == nullptr) return {};
  // Read into a local and moved over only on success, so a failed read leaves `out` as it was.
  TaxonValidation validation;
  MORVIX_TRY(ReadJsonElement(*v, validation));
  out = std::move(validation);
  return {};
}

void WriteTaxons(JsonWriter& w, const NullableList<Taxon>& taxons) {
  WriteJsonField(w, taxons);
}

// The Taxons entry of the table reaches the taxon list overload above, which is why the header
// declares that overload next to the table.
void WriteTaxonomy(JsonWriter& w, const Taxonomy& t) {
  WriteJsonRecord(w, t, kTaxonomyKeys);
}

Result<std::string> TaxonomyToJson(const Taxonomy& taxonomy) {
  JsonWriter w;
  WriteTaxonomy(w, taxonomy);
  // Finish consumes the writer and is the one place where a value that failed during writing is
  // reported, so its Result must be passed on.
  return std::move(w).Finish();
}

Result<std::string> TaxonsToJson(const NullableList<Taxon>& taxons) {
  JsonWriter w;
  WriteTaxons(w, taxons);
  return std::move(w).Finish();
}

Result<TaxonValidation> TaxonValidationFromJson(const Json& value) {
  TaxonValidation out;
  MORVIX_TRY(ReadJsonElement(value, out));
  return out;
}

Result<Taxonomy> TaxonomyFromJson(const Json& value) {
  Taxonomy t;
  // On failure the partly read taxonomy goes away with this local; the caller gets the error
  // alone.
  MORVIX_TRY(ReadRecord(value, "Taxonomy", kTaxonomyKeys, t));
  return t;
}

Result<Taxonomy> ParseTaxonomy(std::string_view text) {
  // Text that is not valid JSON fails here, before a field is looked at.
  nlohmann::json value = MORVIX_TRY(ParseJson(text));
  return TaxonomyFromJson(value);
}

Result<std::vector<Taxonomy>> ParseTaxonomies(std::string_view text) {
  // Elements are converted by TaxonomyFromJson, so a taxonomy in a list is read by the same rules
  // as a single one.
  return ParseJsonList(text, "taxonomies", TaxonomyFromJson);
}

}  // namespace morvix::model
