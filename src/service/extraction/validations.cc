// Validation rules of taxons, checked on every data object tree; a failed
// rule becomes an open data exception.
#include <utility>

#include "common/utf8.h"
#include "common/uuid.h"
#include "formula/operations.h"
#include "logging/logger.h"
#include "service/extraction/engine_impl.h"

namespace morvix::service::extraction {
namespace {

// Every field listed here must match, so two document rules that differ in only one of them, say
// MessageFormula, are both merged and both run.
bool SameRule(const model::TaxonValidation& a,
              const model::TaxonValidation& b) {
  return a.ID == b.ID && a.Name == b.Name && a.ExceptionID == b.ExceptionID &&
         a.Description == b.Description && a.RuleFormula == b.RuleFormula &&
         a.MessageFormula == b.MessageFormula &&
         a.DetailFormula == b.DetailFormula &&
         a.ConditionalFormula == b.ConditionalFormula &&
         a.SupportArticleID == b.SupportArticleID && a.Disabled == b.Disabled &&
         a.Conditional == b.Conditional && a.Overridable == b.Overridable;
}

}  // namespace

// Decides rule results and conditions alike. For text only the empty string and "false" count as
// false: "FALSE" gives false, while "0" and "no" give true. Every other kind of value is left to
// formula::ToBool.
bool IsTrue(const formula::Value& v) {
  // A text is false also when it reads "false" in any letter case.
  if (v.Kind() == formula::ValueKind::kText) {
    return !v.AsText().empty() && !EqualFold(v.AsText(), "false");
  }
  return formula::ToBool(v);
}

// Appends document rules to the taxons' own ValidationRules, so the later walk treats both kinds
// alike. It runs again for each tree handed to HandleTaxonValidations; merged_validations_, keyed
// by the taxon's address, keeps those repeats from adding a rule twice. The comparison covers
// merged document rules only, not the rules the taxon already had.
void ExtractionEngine::Impl::MergeDocumentValidations() {
  for (const model::DocumentTaxonValidation& dv : document_taxon_validations_) {
    if (!dv.Validation.has_value()) continue;
    model::Taxon* taxon = nullptr;
    for (const auto& taxonomy : taxonomies_) {
      if (taxonomy->Ref != dv.TaxonomyRef) continue;
      taxon = taxonomy->FindTaxonByPath(dv.TaxonPath);
      // Only the first taxonomy with this Ref is searched; if the path is not found there, the
      // document rule is skipped.
      break;
    }
    if (taxon == nullptr) continue;
    // A document rule is merged into a taxon once, however often it is met.
    auto& merged = merged_validations_[taxon];
    bool seen = false;
    for (const auto& rule : merged)
      seen = seen || SameRule(rule, *dv.Validation);
    if (seen) continue;
    merged.push_back(*dv.Validation);
    taxon->ValidationRules.push_back(*dv.Validation);
  }
}

void ExtractionEngine::Impl::HandleTaxonValidations(
    const DataObjectPtr& object) {
  // Has to come before the walk, which reads ValidationRules and passes over taxons and fields
  // whose list is empty.
  MergeDocumentValidations();
  // Objects of group taxons pass the check on to their children.
  std::vector<DataObjectPtr> stack{object};
  while (!stack.empty()) {
    DataObjectPtr current = std::move(stack.back());
    stack.pop_back();
    if (current == nullptr || current->Taxon == nullptr) continue;
    const model::Taxon& taxon = *current->Taxon;
    const std::string path = current->GetPath();
    if (!taxon.ValidationRules.empty()) {
      // With no attribute given, a failure of the group's own rules is stored on the object
      // itself.
      ProcessValidations(taxon, current, nullptr, path);
    }
    // Each field the object holds is checked against the attributes at its
    // path, its validation path the object's and the names down to it.
    for (const HeldField& field : FieldsHeldBy(taxon)) {
      const model::Taxon& child = *field.taxon;
      if (child.ValidationRules.empty()) continue;
      const std::string field_path = path + "/" + field.names;
      bool matched = false;
      for (const auto& a : current->Attributes) {
        if (a == nullptr || !a->IsAt(child.GetPath(), child.Name)) continue;
        matched = true;
        ProcessValidations(child, current, a.get(), field_path);
      }
      // A field without a value is still checked once, so a rule can fail because the value is
      // missing. The exception then goes to the object but carries the field's path.
      if (!matched) ProcessValidations(child, current, nullptr, field_path);
    }
    if (taxon.Group) {
      // Pushed in reverse so that the stack hands the children back in their stored order.
      for (auto it = current->Children.rbegin(); it != current->Children.rend();
           ++it) {
        stack.push_back(*it);
      }
    }
  }
}

// Runs the taxon's rules in order, and one failure does not stop the next rule. `attribute` only
// decides where an exception is stored: the formulas receive the taxon, the object and the list of
// objects, not the attribute.
void ExtractionEngine::Impl::ProcessValidations(const model::Taxon& taxon,
                                                const DataObjectPtr& object,
                                                model::DataAttribute* attribute,
                                                const std::string& path) {
  // The object comes first, followed by its descendants in pre-order.
  DataObjectList objects = Flatten({object});
  auto raise = [&](const model::TaxonValidation& rule, std::string message,
                   std::string details) {
    model::DataException e;
    // If no uuid can be made, the exception is still recorded, with an empty one.
    e.Uuid = NewUuidV4().value_or("");
    e.Severity = "HIGH";
    e.Message = std::move(message);
    e.ExceptionDetails = std::move(details);
    e.DataObjectID = object->ID;
    e.Path = path;
    e.ExceptionType = rule.ExceptionID;
    e.Open = true;
    if (attribute != nullptr) {
      e.DataAttributeID = attribute->ID;
      attribute->DataExceptions.push_back(std::move(e));
    } else {
      object->DataExceptions.push_back(std::move(e));
    }
  };
  // A copy: merging may add to the list while it is walked elsewhere.
  const std::vector<model::TaxonValidation> rules = taxon.ValidationRules;
  for (const model::TaxonValidation& rule : rules) {
    if (rule.RuleFormula.empty()) continue;
    // end() stands for "no service", which also covers an object without a TaxonomyRef. Such a
    // rule is logged and skipped without raising an exception.
    auto service = formula_services_.end();
    if (object->TaxonomyRef.has_value()) {
      service = formula_services_.find(*object->TaxonomyRef);
    }
    if (service == formula_services_.end()) {
      logging::Warn("No formula service found for validation rule", "rule",
                    rule.RuleFormula);
      continue;
    }
    auto eval = [&](const std::string& text) {
      return service->second->EvaluateFormula(text, &taxon, object.get(),
                                              &objects);
    };
    if (rule.Disabled.value_or(false)) {
      logging::Debug("Validation rule is disabled", "rule", rule.RuleFormula);
      continue;
    }
    if (rule.Conditional.value_or(false) && !rule.ConditionalFormula.empty()) {
      auto condition = eval(rule.ConditionalFormula);
      // A condition that cannot be evaluated counts as not met, so the rule is skipped. An error
      // in the rule formula itself, by contrast, raises an exception.
      if (!condition || !IsTrue(*condition)) {
        logging::Debug("Validation rule skipped due to conditional evaluation",
                       "rule", rule.RuleFormula);
        continue;
      }
    }
    auto result = eval(rule.RuleFormula);
    // A rule that cannot be evaluated is treated as failed. The error text takes the place of the
    // details, so DetailFormula is not evaluated, and a message formula that fails or yields null
    // leaves the default message.
    if (!result) {
      logging::Warn("Error evaluating validation formula", "rule",
                    rule.RuleFormula, "error", result.error());
      std::string message = "Validation failed";
      if (!rule.MessageFormula.empty()) {
        auto m = eval(rule.MessageFormula);
        if (m && !m->IsNull()) message = m->String();
      }
      raise(rule, message,
            "Error evaluating validation formula: " + result.error().Text());
      continue;
    }
    if (IsTrue(*result)) {
      logging::Debug("Validation rule passed", "rule", rule.RuleFormula);
      continue;
    }
    logging::Debug("Validation rule failed", "rule", rule.RuleFormula);
    std::string message = "Validation failed";
    if (!rule.MessageFormula.empty()) {
      auto m = eval(rule.MessageFormula);
      // Here an error in the message formula becomes the message itself, while a null result keeps
      // "Validation failed".
      if (!m) {
        logging::Warn("Error evaluating message formula", "error", m.error());
        message = "Error evaluating message formula: " + m.error().Text();
      } else if (!m->IsNull()) {
        message = m->String();
      }
    }
    // Stays empty when there is no detail formula or it yields null.
    std::string details;
    if (!rule.DetailFormula.empty()) {
      auto d = eval(rule.DetailFormula);
      if (!d) {
        logging::Warn("Error evaluating detail formula", "error", d.error());
        details = "Error evaluating detail formula: " + d.error().Text();
      } else if (!d->IsNull()) {
        details = d->String();
      }
    }
    raise(rule, std::move(message), std::move(details));
  }
}

}  // namespace morvix::service::extraction
