// Values of taxons whose data comes from outside the document: an
// expression over the document, its metadata and external data yields
// data objects (group taxons) or one attribute (value taxons).
#include <nlohmann/json.hpp>
#include <utility>

#include "common/uuid.h"
#include "logging/logger.h"
#include "service/cel/expression_evaluator.h"
#include "service/cel/external_helper.h"
#include "service/cel/records.h"
#include "service/cel/text_form.h"
#include "service/extraction/engine_impl.h"
#include "service/extraction/text_limit.h"

namespace morvix::service::extraction {
namespace {

// The most bytes an external attribute's value keeps.
constexpr size_t kMaxExternalValueBytes = 65535;

// A missing value becomes the literal text "<nil>", so the attribute still gets a value. JSON that
// has no CEL counterpart falls back to its serialized form.
std::string ValueText(const OptionalJsonValue& value) {
  if (!value.has_value()) return "<nil>";
  auto converted = cel::JsonToValue(*value);
  return converted ? cel::DefaultText(*converted) : value->dump();
}

// Ties the exception to the object through its path and ID. A null `attribute` means that it
// concerns the object as a whole, and DataAttributeID then stays unset.
model::DataException NewException(const model::DataObject& object,
                                  const model::DataAttribute* attribute,
                                  std::string type, std::string severity,
                                  std::string message, std::string details) {
  model::DataException e;
  e.Uuid = NewUuidV4().value_or("");
  e.Message = std::move(message);
  e.ExceptionDetails = std::move(details);
  e.Severity = std::move(severity);
  e.ExceptionType = std::move(type);
  e.Path = object.Path.value_or("");
  e.DataObjectID = object.ID;
  if (attribute != nullptr) e.DataAttributeID = attribute->ID;
  return e;
}

}  // namespace

// Returns objects for a group taxon only. A value taxon puts its attribute on
// context.ParentDataObject and returns an empty list. Returned top-level objects carry the
// parent's uuid, but linking them through Parent and Children is left to the caller; the recursion
// below does so for nested groups.
std::vector<DataObjectPtr> ExtractionEngine::Impl::ResolveExternal(
    const model::Taxon& taxon, const model::ExternalDataContext& context) {
  // Tested again at each level of the recursion, so a child group that is not external or not
  // enabled is skipped along with everything below it.
  if (taxon.ValuePath != "EXTERNAL" || !taxon.Enabled) return {};
  logging::Debug("Resolving external data", "taxon", taxon.Name, "expression",
                 taxon.Expression);
  // Shared with the expression, which can leave a value and node ids in it. Both are read after
  // the evaluation, even one that failed.
  auto helper = std::make_shared<model::ExternalHelper>();
  OptionalJsonValue value;
  std::optional<Error> error;
  if (taxon.Expression.empty()) {
    // Without an expression the value is plain true: a group gets exactly one object, and a value
    // taxon the text form of true.
    value = model::JsonValue(true);
  } else {
    // The variables hold plain pointers to this local and to `context`, so the result is turned
    // into JSON before this block ends.
    model::DocumentMetadata metadata = document_->GetMetadata();
    cel::Variables vars;
    vars["context"] = &context;
    if (context.Element.has_value()) {
      vars["element"] = *context.Element;
    } else {
      vars["element"] = std::monostate();
    }
    vars["document"] = document_.get();
    vars["metadata"] = static_cast<const model::DocumentMetadata*>(&metadata);
    vars["family"] = static_cast<const model::DocumentFamily*>(nullptr);
    vars["confidence"] = cel::Value::Double(static_cast<double>(1.0f));
    vars["helper"] = helper;
    cel::ExpressionEvaluator evaluator(document_.get(), nullptr);
    auto result = evaluator.EvaluateGroovyExpression(taxon.Expression, vars);
    if (!result) {
      logging::Warn("Error evaluating expression for taxon", "taxon",
                    taxon.Name, "error", result.error());
      // A failure does not end the work: the error is kept and later recorded on the object or
      // attribute made below.
      error = result.error();
    } else if (const cel::ExternalHelper* found = cel::FindHelper(*result)) {
      value = found->Value;
    } else if (result->kind() != cel::Kind::kNull) {
      value = cel::ValueToJson(*result);
    }
  }
  // The expression's own result wins over the value left in the helper. With neither a value nor
  // an error nothing is made; with an error the work goes on, so that something exists to carry
  // the exception.
  if (!value.has_value()) {
    if (!error.has_value() && !helper->Value.has_value()) return {};
    value = helper->Value;
  }

  const std::string path = taxon.GetPath();
  EnrichedTaxonPtr enriched;
  if (const EnrichedTaxonPtr* found = enriched_taxons_.Find(path)) {
    enriched = *found;
  } else {
    enriched = std::make_shared<model::EnrichedTaxon>();
    // The taxon lives in one of the engine's taxonomies (or in a copy the
    // enriched taxon owns when it does not).
    enriched->Taxon = std::make_shared<model::Taxon>(taxon);
    enriched->Taxonomy = context.Taxonomy;
    enriched->Path = taxon.Path;
    enriched->GroupPath = taxon.Path;
    // Later calls for the same path find this entry, so all objects of the path gather under one
    // enriched taxon.
    enriched_taxons_.Set(path, enriched);
  }

  // Builds one object with everything below it. Uuid and Path must be set before the children are
  // resolved, because they copy the uuid into ParentUuid and into the group uuid of their tags.
  auto make_object = [&](OptionalJsonValue element) {
    auto object = std::make_shared<model::DataObject>(model::NewDataObject());
    object->SetEnrichedTaxon(enriched);
    object->Uuid = NewUuidV4().value_or("");
    object->Path = path;
    if (context.ParentDataObject != nullptr) {
      object->ParentUuid = context.ParentDataObject->Uuid;
    }
    if (context.Taxonomy != nullptr)
      object->TaxonomyRef = context.Taxonomy->Ref;
    model::ExternalDataContext child_context;
    child_context.Taxonomy = context.Taxonomy;
    child_context.ParentDataObject = object;
    // Expressions of the fields and child groups see this object's own item as `element`, not the
    // whole array.
    child_context.Element = std::move(element);
    child_context.Data = context.Data;
    for (const HeldField& field : FieldsHeldBy(taxon)) {
      // The result is dropped because held fields are never groups: each call adds its attribute
      // to `object` directly.
      ResolveExternal(*field.taxon, child_context);
    }
    for (const model::Taxon& child : taxon.Children) {
      if (!child.Group) continue;
      for (auto& made : ResolveExternal(child, child_context)) {
        made->Parent = object;
        object->Children.push_back(std::move(made));
      }
    }
    if (error.has_value()) {
      object->DataExceptions.push_back(NewException(
          *object, nullptr, "Script", "HIGH", error->Text(), error->Text()));
    }
    enriched->DataObjects.push_back(object);
    // Keeps the object alive for the run, since the taxon's list refers to it only weakly.
    run_objects_.push_back(object);
    if (object->Uuid.has_value()) data_objects_.Set(*object->Uuid, object);
    return object;
  };

  if (taxon.Group) {
    std::vector<DataObjectPtr> out;
    // An array of three items gives three objects and an empty array none. Anything else, a
    // missing value after an error included, gives a single object.
    if (value.has_value() && value->is_array()) {
      for (const auto& element : *value) out.push_back(make_object(element));
    } else {
      out.push_back(make_object(value));
    }
    return out;
  }
  if (context.ParentDataObject == nullptr) return {};

  // An attribute of the parent object.
  model::DataObject& object = *context.ParentDataObject;
  std::string text = ValueText(value);
  DataAttributePtr a = NewDerivedAttribute(taxon, object);
  if (a == nullptr) return {};
  a->TagUuid = NewUuidV4().value_or("");
  a->Confidence = 1.0f;
  if (text.size() > kMaxExternalValueBytes) {
    // The cut may leave slightly fewer bytes than the limit, so as not to split a character.
    text = CutUtf8(text, kMaxExternalValueBytes);
    a->DataExceptions.push_back(NewException(
        object, a.get(), "Content", "HIGH",
        "Value too long to store in attribute", "Value too large"));
  }
  a->SetValue(text);
  // The conversion may hand back a different attribute, so all later steps, the script exception
  // included, must use the reassigned `a`.
  a = Coalesce(std::move(a), &object);
  if (a == nullptr) return {};
  object.AddAttribute(a);
  if (!helper->NodeUUIDs.empty()) {
    logging::Debug("Tagging nodes for attribute", "count",
                   static_cast<int64_t>(helper->NodeUUIDs.size()), "attribute",
                   taxon.Name);
    // Marks the nodes the expression named as the source of the value. All of these tags share the
    // attribute's TagUuid, which makes them one occurrence over several nodes. A node that is not
    // found is skipped, and a tag that cannot be added is only logged; the attribute stays either
    // way.
    for (int64_t id : helper->NodeUUIDs) {
      auto node = document_->GetNodeByUuid(std::to_string(id));
      if (!node || *node == nullptr) continue;
      model::Tag tag;
      tag.Name = path;
      tag.TagValue = a->Value.value_or("");
      tag.Uuid = a->TagUuid;
      tag.Data = db::Bytes{'{', '}'};
      tag.Confidence = static_cast<double>(a->Confidence.value_or(0));
      // The object's uuid serves as the group uuid, so the tag names the same group and parent as
      // the object.
      tag.GroupUuid = object.Uuid.value_or("");
      tag.ParentGroupUuid = object.ParentUuid.value_or("");
      tag.CellIndex = 1;
      tag.Idx = 1;
      if (Status added = (*node)->AddTag(tag); !added) {
        logging::Warn("Failed to add tag to node", "nodeUUID", id, "error",
                      added.error());
      }
    }
  }
  if (error.has_value()) {
    a->DataExceptions.push_back(NewException(object, a.get(), "Script", "HIGH",
                                             error->Text(), error->Text()));
  }
  return {};
}

}  // namespace morvix::service::extraction

namespace morvix::service::extraction {

// Keeps at most `limit` bytes without splitting a UTF-8 character.
std::string CutUtf8(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t cut = limit;
  // Steps back while the first dropped byte is a continuation byte (10xxxxxx). For the bytes 61 C3
  // A9 and limit 2, text[2] is A9, so the cut moves to 1, where C3 starts a character, and only 61
  // is kept. Reading text[limit] is in range because the text is longer than the limit here.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return text.substr(0, cut);
}

}  // namespace morvix::service::extraction
