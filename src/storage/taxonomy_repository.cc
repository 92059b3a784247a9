/*
 * Converts taxonomies, the validations record and taxon validations between their model form and
 * their table rows, and runs the matching statements through the query adapter. Writes go from
 * model to row and then to the adapter; reads come back as rows and pass through the reverse
 * conversion. Optional flags keep three states in both directions, and a missing validations
 * record is reported as an empty optional, not as an error.
 */
#include "storage/taxonomy_repository.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "common/json_reader.h"
#include "model/json_fields.h"
#include "model/taxonomy_json.h"
#include "storage/converters.h"
#include "storage/query_adapter.h"

namespace morvix::storage {
namespace {

// Unset stays NULL, so that "not given" can be told from false, which is stored as 0.
std::optional<int64_t> FlagToDb(const std::optional<bool>& flag) {
  if (!flag.has_value()) return std::nullopt;
  return BoolToDb(*flag);
}

// A stored 2 reads as false, and writing that record back stores 0.
std::optional<bool> FlagFromDb(const std::optional<int64_t>& value) {
  if (!value.has_value()) return std::nullopt;
  return *value == 1;
}

}  // namespace

db::Taxonomy TaxonomyFromDomain(const model::Taxonomy& t) {
  db::Taxonomy row;
  row.ID = IdToDb(t.ID);
  row.Ref = t.Ref;
  row.Name = t.Name;
  row.Version = TextToDb(t.Version);
  row.TaxonomyType = TextToDb(t.Type);
  row.Enabled = BoolToDb(t.Enabled);
  row.CreatedOn = TimeToDb(t.CreatedOn);
  row.UpdatedOn = TimeToDb(t.UpdatedOn);
  if (!t.Taxons.empty()) {
    // This conversion cannot report an error, so a tree that fails to serialise gets the fallback
    // text and does not make Create fail.
    row.TaxonomyData = model::TaxonsToJson(t.Taxons).value_or("");
  }
  return row;
}

Result<model::Validation> ValidationToDomain(const db::Validation& row) {
  model::Validation v;
  // Has to come before the parse, because an empty text is not valid JSON. Malformed JSON and
  // fields the reader rejects are returned as errors instead.
  if (!row.Validations.has_value() || row.Validations->empty()) return v;
  nlohmann::json doc = MORVIX_TRY(ParseJson(*row.Validations));
  auto r = MORVIX_TRY(model::JsonFieldReader::Of(doc, "Validation"));
  MORVIX_TRY(r.Uint("ID", v.ID));
  MORVIX_TRY(r.Text("Validations", v.Validations));
  return v;
}

db::DocumentTaxonValidation DocumentTaxonValidationToRow(
    const model::DocumentTaxonValidation& v) {
  db::DocumentTaxonValidation row;
  row.TaxonomyRef = v.TaxonomyRef;
  row.TaxonPath = v.TaxonPath;
  // Leaves the rule columns at their unset defaults; the reference and path are already filled in.
  if (!v.Validation.has_value()) return row;
  const model::TaxonValidation& rule = *v.Validation;
  row.ValidationID = TextToDb(rule.ID);
  row.ValidationName = TextToDb(rule.Name);
  row.Description = TextToDb(rule.Description);
  row.Disabled = FlagToDb(rule.Disabled);
  row.Conditional = FlagToDb(rule.Conditional);
  row.ConditionalFormula = TextToDb(rule.ConditionalFormula);
  row.RuleFormula = TextToDb(rule.RuleFormula);
  row.MessageFormula = TextToDb(rule.MessageFormula);
  row.DetailFormula = TextToDb(rule.DetailFormula);
  row.ExceptionID = TextToDb(rule.ExceptionID);
  row.SupportArticleID = TextToDb(rule.SupportArticleID);
  row.Overridable = FlagToDb(rule.Overridable);
  return row;
}

model::DocumentTaxonValidation DocumentTaxonValidationToDomain(
    const db::DocumentTaxonValidation& row) {
  model::DocumentTaxonValidation v;
  v.TaxonomyRef = row.TaxonomyRef;
  v.TaxonPath = row.TaxonPath;
  // Created unconditionally, so the round trip is not exact: a record written without a rule comes
  // back with a rule whose flags are unset.
  model::TaxonValidation& rule = v.Validation.emplace();
  rule.ID = TextFromDb(row.ValidationID);
  rule.Name = TextFromDb(row.ValidationName);
  rule.Description = TextFromDb(row.Description);
  rule.Disabled = FlagFromDb(row.Disabled);
  rule.Conditional = FlagFromDb(row.Conditional);
  rule.ConditionalFormula = TextFromDb(row.ConditionalFormula);
  rule.RuleFormula = TextFromDb(row.RuleFormula);
  rule.MessageFormula = TextFromDb(row.MessageFormula);
  rule.DetailFormula = TextFromDb(row.DetailFormula);
  rule.ExceptionID = TextFromDb(row.ExceptionID);
  rule.SupportArticleID = TextFromDb(row.SupportArticleID);
  rule.Overridable = FlagFromDb(row.Overridable);
  return v;
}

// ---------------------------------------------------------------------------
// Taxonomies

Status TaxonomyRepository::Create(model::Taxonomy& taxonomy) {
  db::Taxonomy row =
      MORVIX_TRY(q_->CreateTaxonomy(TaxonomyFromDomain(taxonomy)));
  // The ID is the one field copied back from the stored row; the caller's other fields are not
  // refreshed.
  taxonomy.ID = IdFromDb(row.ID);
  return {};
}

Status TaxonomyRepository::Delete(uint64_t id) {
  // Uses the same ID mapping as TaxonomyFromDomain, so an ID returned by Create finds its row.
  return q_->DeleteTaxonomy(IdToDb(id));
}

Status TaxonomyRepository::DeleteAll() { return q_->DeleteAllTaxonomies(); }

// ---------------------------------------------------------------------------
// The validations record

Result<std::optional<model::Validation>> ValidationRepository::Get() {
  // There are three outcomes. No row gives an unset optional, a row gives a set one, even if its
  // text is NULL and the record therefore empty, and any other database failure or unreadable text
  // gives an error.
  Result<db::Validation> row = q_->GetValidation();
  if (!row) {
    if (Is(row.error(), db::ErrNoRows)) {
      return std::optional<model::Validation>();
    }
    return Fail(row.error());
  }
  return std::optional<model::Validation>(MORVIX_TRY(ValidationToDomain(*row)));
}

Status ValidationRepository::DeleteAll() { return q_->DeleteAllValidations(); }

// ---------------------------------------------------------------------------
// Document taxon validations

Result<std::vector<model::DocumentTaxonValidation>>
DocumentTaxonValidationRepository::FindAll() {
  return RowsToDomain(q_->GetAllDocumentTaxonValidations(),
                     DocumentTaxonValidationToDomain);
}

Status DocumentTaxonValidationRepository::Create(
    const model::DocumentTaxonValidation& validation) {
  // The validation is const and the stored row is dropped, so the caller learns just whether the
  // insert worked.
  MORVIX_TRY(q_->CreateDocumentTaxonValidation(
      DocumentTaxonValidationToRow(validation)));
  return {};
}

Status DocumentTaxonValidationRepository::DeleteAll() {
  return q_->DeleteAllDocumentTaxonValidations();
}

Status DocumentTaxonValidationRepository::ReplaceAll(
    const std::vector<model::DocumentTaxonValidation>& validations) {
  // The delete and the inserts succeed or fail together: if the third of five inserts fails, its
  // error leaves the lambda through MORVIX_TRY and the old rows remain. An empty list just
  // deletes. The return type is spelled out because it cannot be deduced from a braced return.
  return q_->Atomically([&]() -> Status {
    MORVIX_TRY(DeleteAll());
    for (const auto& v : validations) MORVIX_TRY(Create(v));
    return {};
  });
}

}  // namespace morvix::storage
