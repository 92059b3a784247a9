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
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/json_writer.h"
#include "model/taxonomy.h"

namespace morvix::model {

// Writers: the first failing value (a NaN in a map) makes the writer fail.
void WriteTaxonomy(JsonWriter& w, const Taxonomy& taxonomy);
// The taxon list as a JSON array (null when absent).
void WriteTaxons(JsonWriter& w, const NullableList<Taxon>& taxons);
void WriteTaxonValidation(JsonWriter& w, const TaxonValidation& validation);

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
