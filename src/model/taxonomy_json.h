// The JSON form of taxonomies, which hosts hand in and read back and the
// document keeps of each extraction run. Taxonomies, taxons and their parts
// are objects keyed by their field names ("Ref", "Taxons", "HelpText"),
// every field written, in declared order: absent optional values, lists and
// maps as null, an empty list that is present as []. Validation rules use
// lower camel keys ("ruleFormula") and leave out their empty members.
// Reading matches keys exactly or without regard to case and ignores
// unknown ones; a member of the wrong JSON kind fails.
#ifndef MORVIX_MODEL_TAXONOMY_JSON_H_
#define MORVIX_MODEL_TAXONOMY_JSON_H_

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/error.h"
#include "common/json_keys.h"
#include "common/json_writer.h"
#include "model/taxonomy.h"

namespace morvix {
class JsonFieldReader;
}  // namespace morvix

namespace morvix::model {

// The key tables of validation rules and taxonomies (those of the taxon
// and its parts live with the writer).
inline constexpr auto kTaxonValidationKeys = std::tuple{
    JsonKey{"id", &TaxonValidation::ID, kOmitEmpty},
    JsonKey{"name", &TaxonValidation::Name, kOmitEmpty},
    JsonKey{"exceptionId", &TaxonValidation::ExceptionID, kOmitEmpty},
    JsonKey{"description", &TaxonValidation::Description, kOmitEmpty},
    JsonKey{"ruleFormula", &TaxonValidation::RuleFormula, kOmitEmpty},
    JsonKey{"messageFormula", &TaxonValidation::MessageFormula, kOmitEmpty},
    JsonKey{"detailFormula", &TaxonValidation::DetailFormula, kOmitEmpty},
    JsonKey{"conditionalFormula", &TaxonValidation::ConditionalFormula,
            kOmitEmpty},
    JsonKey{"supportArticleId", &TaxonValidation::SupportArticleID, kOmitEmpty},
    JsonKey{"disabled", &TaxonValidation::Disabled, kOmitEmpty},
    JsonKey{"conditional", &TaxonValidation::Conditional, kOmitEmpty},
    JsonKey{"overridable", &TaxonValidation::Overridable, kOmitEmpty},
};

inline constexpr auto kTaxonomyKeys = std::tuple{
    JsonKey{"ID", &Taxonomy::ID},
    JsonKey{"Ref", &Taxonomy::Ref},
    JsonKey{"Name", &Taxonomy::Name},
    JsonKey{"Version", &Taxonomy::Version},
    JsonKey{"Type", &Taxonomy::Type},
    JsonKey{"Enabled", &Taxonomy::Enabled},
    JsonKey{"CreatedOn", &Taxonomy::CreatedOn},
    JsonKey{"UpdatedOn", &Taxonomy::UpdatedOn},
    JsonKey{"Description", &Taxonomy::Description},
    JsonKey{"Taxons", &Taxonomy::Taxons},
    JsonKey{"Metadata", &Taxonomy::Metadata},
};

// Field writers and readers for the tables that hold these records.
template <typename Text>
void WriteJsonField(BasicJsonWriter<Text>& w, const TaxonValidation& v) {
  WriteJsonRecord(w, v, kTaxonValidationKeys);
}
// A taxon list: null when absent.
void WriteJsonField(JsonWriter& w, const NullableList<Taxon>& taxons);
// A JSON object read as a TaxonValidation.
Status ReadJsonField(const JsonFieldReader& r, std::string_view key,
                     std::optional<TaxonValidation>& out);

// Writers: the first failing value (a NaN in a map) makes the writer fail.
void WriteTaxonomy(JsonWriter& w, const Taxonomy& taxonomy);
// The taxon list as a JSON array (null when absent).
void WriteTaxons(JsonWriter& w, const NullableList<Taxon>& taxons);

Result<std::string> TaxonomyToJson(const Taxonomy& taxonomy);
Result<std::string> TaxonsToJson(const NullableList<Taxon>& taxons);

// Readers of parsed JSON (null reads as an empty record) and of texts.
Result<Taxonomy> TaxonomyFromJson(const nlohmann::json& value);
Result<Taxonomy> ParseTaxonomy(std::string_view text);
// A JSON array of taxonomies; null gives none.
Result<std::vector<Taxonomy>> ParseTaxonomies(std::string_view text);
Result<TaxonValidation> TaxonValidationFromJson(const nlohmann::json& value);

}  // namespace morvix::model

#endif  // MORVIX_MODEL_TAXONOMY_JSON_H_
