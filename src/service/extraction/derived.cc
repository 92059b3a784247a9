// Attributes that no tag supplies: document metadata, CEL expressions (with
// post and fallback expressions), formulas and the script placeholder.
#include <nlohmann/json.hpp>
#include <utility>

#include "common/utf8.h"
#include "common/uuid.h"
#include "logging/logger.h"
#include "model/metadata.h"
#include "service/cel/expression_evaluator.h"
#include "service/cel/text_form.h"
#include "service/extraction/engine_impl.h"

namespace morvix::service::extraction {
namespace {

// Supplies attributes whose values are computed instead of tagged. EvaluateMetadataAndExpressions
// walks the object tree downwards and, for each enabled field, picks a method by ValuePath; that
// method starts from NewDerivedAttribute and sets a value. Results are added to the object at
// once, so an expression or formula can see fields evaluated before it but not those after.
// Process starts this walk once objects are attached and missing attributes filled, since the
// fallback depends on what is already there.
model::DataException AttributeException(const model::DataAttribute& a,
                                        std::string message,
                                        std::string details, std::string type) {
  model::DataException e;
  // A failed uuid leaves this empty but keeps the exception, whereas CheckForDataExceptions drops
  // the copy.
  e.Uuid = NewUuidV4().value_or("");
  e.Message = std::move(message);
  e.ExceptionDetails = std::move(details);
  e.Severity = "ERROR";
  e.ExceptionType = std::move(type);
  e.Path = a.Path;
  e.DataAttributeID = a.ID;
  return e;
}

}  // namespace

// Sets only what ties the attribute to its field and object; value, confidence and tag uuid are
// left to the caller. Null when the attribute cannot be made.
DataAttributePtr ExtractionEngine::Impl::NewDerivedAttribute(
    const model::Taxon& taxon, const model::DataObject& object) {
  auto made = model::NewDataAttribute();
  if (!made) return nullptr;
  auto a = std::make_shared<model::DataAttribute>(std::move(*made));
  a->DataObjectID = object.ID;
  a->Tag = taxon.Name;
  a->TypeAtCreation = taxon.TaxonType;
  a->Path = taxon.GetPath();
  return a;
}

void ExtractionEngine::Impl::EvaluateMetadataAndExpressions(
    const DataObjectPtr& object, const DataObjectList& all) {
  // An object without a path, or whose path is not in the taxon map, ends the walk here, so the
  // objects below it are not evaluated either.
  if (object == nullptr || !object->Path.has_value()) return;
  const EnrichedTaxonPtr* enriched = enriched_taxons_.Find(*object->Path);
  if (enriched == nullptr) return;
  for (const HeldField& field : FieldsHeldBy(*(*enriched)->Taxon)) {
    const model::Taxon& child = *field.taxon;
    // Skips this field's post and fallback expressions too, but not the fields below it, which
    // FieldsHeldBy lists as entries of their own.
    if (!child.Enabled) continue;
    model::ExternalDataContext context;
    context.ParentDataObject = object;
    context.Taxonomy = (*enriched)->Taxonomy;
    ResolveExternal(child, context);
    if (child.ValuePath == "METADATA") {
      object->AddAttribute(CreateMetadataAttribute(child, object));
    }
    if (child.ValuePath == "EXPRESSION") {
      if (auto a = EvaluateExpression(child, object, child.Expression)) {
        object->AddAttribute(std::move(a));
      }
    }
    if (child.ValuePath == "FORMULA" && !child.SemanticDefinition.empty()) {
      EvaluateFormulaAttribute(child, object, child.SemanticDefinition, all);
    }
    // Runs whatever the ValuePath is, and makes a new attribute instead of changing one the field
    // already has.
    if (child.UsePostExpression && !child.PostExpression.empty()) {
      if (auto a = EvaluateExpression(child, object, child.PostExpression)) {
        object->AddAttribute(std::move(a));
      }
    }
    if (child.ValuePath == "SCRIPT") {
      EvaluateScript(child, object, child.Expression);
    }
    // Has to come last, as it runs only if nothing, tags included, gave the field an attribute.
    // Presence counts, not value: a failed expression leaves an attribute with an exception and so
    // blocks the fallback, while a null result or a failed formula leaves none.
    if (child.EnableFallbackExpression && !child.FallbackExpression.empty() &&
        object->GetAttributeOf(child) == nullptr) {
      if (auto a =
              EvaluateExpression(child, object, child.FallbackExpression)) {
        object->AddAttribute(std::move(a));
      }
    }
  }
  // Children: the object tree's depth follows the taxon tree.
  std::vector<DataObjectPtr> children = object->Children;
  // The loop runs over a copy, so a change to the object's own child list during evaluation cannot
  // invalidate it.
  for (const auto& child : children) EvaluateMetadataAndExpressions(child, all);
}

// An unset or unknown kind becomes a text value, not an exception. Content exceptions are copied
// before Coalesce, so a match sends the attribute on to conversion_; the expression and formula
// methods copy them afterwards.
DataAttributePtr ExtractionEngine::Impl::CreateMetadataAttribute(
    const model::Taxon& taxon, const DataObjectPtr& object) {
  DataAttributePtr a = NewDerivedAttribute(taxon, *object);
  if (a == nullptr) return nullptr;
  std::string text;
  if (!taxon.MetadataValue.has_value()) {
    text = "Metadata value not set";
  } else {
    const std::string& kind = *taxon.MetadataValue;
    if (kind == "PAGE_NUMBER") {
      text = FindPageNumber(*object);
    } else if (kind == "FILENAME" || kind == "OWNER_NAME" ||
               kind == "DOCUMENT_LABELS" || kind == "DOCUMENT_STATUS" ||
               kind == "CREATED_DATETIME" || kind == "TRANSACTION_UUID") {
      // These read the document family and the content object, which
      // engines made through the library never have.
      text = "";
    } else {
      text = "Unknown metadata";
    }
  }
  a->SetValue(text);
  a->SetStringValue(text);
  a->Confidence = 1.0f;
  CheckForDataExceptions(taxon, *object, a.get());
  return Coalesce(std::move(a), object.get());
}

// The first attribute whose tag uuid leads to a node on a page with an index decides. Objects
// below are not searched, and the result is empty when no attribute qualifies.
std::string ExtractionEngine::Impl::FindPageNumber(
    const model::DataObject& object) {
  for (const auto& a : object.Attributes) {
    if (a == nullptr || !a->TagUuid.has_value() || a->TagUuid->empty())
      continue;
    model::ContentNodePtr node = FirstNodeTaggedWith(*a->TagUuid);
    if (node == nullptr) continue;
    std::optional<PageInfo> page = PageInfoOf(node);
    if (page.has_value() && page->index.has_value()) {
      return std::to_string(*page->index);
    }
  }
  return "";
}

// Null means there is no attribute to add: empty text, a failed creation or a null result. An
// evaluation error instead comes back as an attribute that carries an exception.
DataAttributePtr ExtractionEngine::Impl::EvaluateExpression(
    const model::Taxon& taxon, const DataObjectPtr& object,
    const std::string& text) {
  if (text.empty()) return nullptr;
  DataAttributePtr a = NewDerivedAttribute(taxon, *object);
  if (a == nullptr) return nullptr;
  a->TagUuid = NewUuidV4().value_or("");
  // Recognised by its leading text and taken apart by string search, so it does not reach the CEL
  // evaluator.
  if (text.starts_with("getAttribute(")) {
    return EvaluateGetAttribute(text, taxon, object, std::move(a));
  }
  // Expressions see the parent as dataObject; for a root this is null. The locals parent and
  // metadata must outlive the evaluation, because vars holds plain pointers to them.
  DataObjectPtr parent = object->Parent.lock();
  model::DocumentMetadata metadata = document_->GetMetadata();
  cel::Variables vars;
  vars["dataObject"] = static_cast<const model::DataObject*>(parent.get());
  vars["attribute"] = static_cast<const model::DataAttribute*>(a.get());
  vars["document"] = document_.get();
  vars["metadata"] = static_cast<const model::DocumentMetadata*>(&metadata);
  vars["family"] = static_cast<const model::DocumentFamily*>(nullptr);
  cel::CelExpressionEvaluator evaluator(document_.get(), nullptr);
  auto result = evaluator.EvaluateExpression(text, vars);
  if (!result) {
    a->DataExceptions.push_back(AttributeException(
        *a, result.error().Text(), "", "Exception processing expression"));
    CheckForDataExceptions(taxon, *object, a.get());
    return a;
  }
  if (result->kind() == cel::Kind::kNull) return nullptr;
  const std::string value = cel::DefaultText(*result);
  a->SetValue(value);
  if (!taxon.TaxonType.empty()) {
    a = Coalesce(std::move(a), object.get());
    if (a == nullptr) return nullptr;
  } else {
    // With no taxon type there is nothing to convert to: the string value is trimmed, while Value
    // keeps the text as it came.
    a->SetStringValue(std::string(TrimSpace(value)));
  }
  CheckForDataExceptions(taxon, *object, a.get());
  return a;
}

// For getAttribute('Total').getDataFeatures().get('unit') the quotes at 13 and 19 give the label
// Total, and the bracket at 20 leaves the part from .getDataFeatures() on as rest. In rest, .get('
// is found at 18, so the key runs from 24 up to the quote at 28: unit.
DataAttributePtr ExtractionEngine::Impl::EvaluateGetAttribute(
    const std::string& text, const model::Taxon& taxon,
    const DataObjectPtr& object, DataAttributePtr a) {
  logging::Debug("Evaluating getAttribute expression", "expression", text);
  // The label between the first two single quotes.
  const size_t open = text.find('\'');
  if (open == std::string::npos || open == 0) return nullptr;
  const size_t close = text.find('\'', open + 1);
  if (close == std::string::npos || close == open + 1) return nullptr;
  const std::string label = text.substr(open + 1, close - open - 1);
  std::string rest;
  const size_t paren = text.find(')');
  if (paren != std::string::npos && paren != 0 && paren != text.size() - 1) {
    rest = text.substr(paren + 1);
  }
  logging::Debug("Looking for attribute with label", "label", label);
  // The object's direct fields first, then the others it holds (below a
  // taxon that is not a group), each field before those below it.
  DataAttributePtr sibling = object->GetAttribute(label);
  if (sibling == nullptr && object->Taxon != nullptr) {
    for (const HeldField& field : FieldsHeldBy(*object->Taxon)) {
      // Names without a slash are direct fields, which GetAttribute has just tried. A name such as
      // Address/City marks a field below a taxon that is not a group.
      if (field.taxon->Label != label ||
          field.names.find('/') == std::string::npos) {
        continue;
      }
      sibling = object->GetAttributeOf(*field.taxon);
      if (sibling != nullptr) break;
    }
  }
  if (sibling == nullptr) {
    logging::Debug("No attribute found with label", "label", label);
    return nullptr;
  }
  logging::Debug("Found attribute with label", "label", label, "tag",
                 sibling->Tag.value_or(""));
  constexpr std::string_view kFeatures = ".getDataFeatures()";
  if (!rest.empty()) {
    const size_t get = rest.find(".get('");
    if (rest.starts_with(kFeatures) && get != std::string::npos) {
      const size_t start = get + 6;
      const size_t end = rest.find('\'', start);
      const std::string key = end == std::string::npos
                                  ? std::string()
                                  : rest.substr(start, end - start);
      if (!key.empty() && sibling->DataFeatures.has_value()) {
        auto entry = sibling->DataFeatures->find(key);
        if (entry != sibling->DataFeatures->end()) {
          auto value = cel::JsonToValue(entry->second);
          // A feature that cannot be turned into a CEL value is used as its JSON text.
          const std::string text_value =
              value ? cel::DefaultText(*value) : entry->second.dump();
          logging::Debug("Found value in DataFeatures", "value", text_value);
          a->SetValue(text_value);
          return FinalizeAttribute(std::move(a), taxon, object);
        }
      }
    }
    // A feature that is not found must not turn into the sibling's main value. Other text after
    // the bracket is ignored, and that value is used.
    if (rest.starts_with(kFeatures)) return nullptr;
  }
  if (!sibling->Value.has_value()) return nullptr;
  a->SetValue(*sibling->Value);
  return FinalizeAttribute(std::move(a), taxon, object);
}

// Expects Value to be set already. Coalesce may hand back another pointer or null, so the caller
// has to use the result.
DataAttributePtr ExtractionEngine::Impl::FinalizeAttribute(
    DataAttributePtr a, const model::Taxon& taxon,
    const DataObjectPtr& object) {
  if (!taxon.TaxonType.empty()) {
    a = Coalesce(std::move(a), object.get());
    if (a == nullptr) return nullptr;
  } else {
    a->SetStringValue(std::string(TrimSpace(a->Value.value_or(""))));
  }
  CheckForDataExceptions(taxon, *object, a.get());
  return a;
}

// A failure is only logged and adds no attribute, unlike a failed expression, which records an
// exception.
void ExtractionEngine::Impl::EvaluateFormulaAttribute(
    const model::Taxon& taxon, const DataObjectPtr& object,
    const std::string& text, const DataObjectList& all) {
  const std::string ref = object->EnrichedTaxon != nullptr &&
                                  object->EnrichedTaxon->Taxonomy != nullptr
                              ? object->EnrichedTaxon->Taxonomy->Ref
                              : "";
  // The constructor registers a service under the Ref of each taxonomy given to the engine; under
  // any other Ref the formula is skipped.
  auto service = formula_services_.find(ref);
  if (service == formula_services_.end()) {
    logging::Warn("No formula service found", "taxonomyRef", ref);
    return;
  }
  DataAttributePtr a = NewDerivedAttribute(taxon, *object);
  if (a == nullptr) return;
  a->Confidence = 1.0f;
  // The formula receives the flattened objects of the whole run besides its own, with their
  // attributes as they stand now: fields later in the walk are not evaluated yet.
  auto result =
      service->second->EvaluateFormula(text, &taxon, object.get(), &all);
  if (!result) {
    logging::Warn("Error evaluating formula", "formula", text, "error",
                  result.error());
    return;
  }
  if (result->IsNull()) return;
  a->SetValue(result->String());
  // Called even when the taxon has no type, where EvaluateExpression would store the trimmed text
  // itself.
  a = Coalesce(std::move(a), object.get());
  if (a == nullptr) return;
  CheckForDataExceptions(taxon, *object, a.get());
  object->AddAttribute(std::move(a));
}

void ExtractionEngine::Impl::EvaluateScript(const model::Taxon& taxon,
                                            const DataObjectPtr& object,
                                            const std::string& text) {
  DataAttributePtr a = NewDerivedAttribute(taxon, *object);
  if (a == nullptr) return;
  a->SetValue(std::string("Script evaluation not implemented"));
  a->DataExceptions.push_back(AttributeException(
      *a, "Script evaluation not implemented", "Script: " + text, "Script"));
  CheckForDataExceptions(taxon, *object, a.get());
  object->AddAttribute(std::move(a));
}

}  // namespace morvix::service::extraction
