/*
 * Turns formula text into a value for one data object. EvaluateFormula parses the text through the
 * cache and hands the tree to a Walk, which computes operators and calls itself and resolves
 * references against the object, its relatives and the taxon maps. The constructor fills those
 * maps and the function registry, and evaluation looks names up in them. A reference to a formula
 * taxon goes back through Evaluate with the same State, which carries the cycle check and the
 * views that values point into. EvaluateFormula detaches the result from those views before State
 * is destroyed.
 */
#include "service/extraction/formula_service.h"

#include <unordered_set>
#include <utility>

#include "common/utf8.h"
#include "formula/expression.h"
#include "formula/operations.h"
#include "service/extraction/formula_views.h"

namespace morvix::service::extraction {
namespace {

using formula::Value;
using formula::ValueKind;

// Truth in "&&" and "||": as ToBool, but a decimal is always true.
bool WalkTruth(const Value& v) {
  return v.Kind() == ValueKind::kDecimal || formula::ToBool(v);
}

// "invoice/total" gives "total"; a tag without a slash comes back whole, and one ending in a slash
// gives an empty text.
std::string LastSegment(std::string_view tag) {
  size_t slash = tag.rfind('/');
  return std::string(slash == std::string_view::npos ? tag
                                                     : tag.substr(slash + 1));
}

// Empty pieces are kept, so "a//b" gives three parts and an empty path gives one empty part. The
// result therefore has at least one part, which lets ResolvePath take the first and recurse on the
// rest.
std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      parts.emplace_back(path.substr(start));
      return parts;
    }
    parts.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

std::string JoinPath(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

// Used at both ends of an evaluation: to read an attribute as a decimal and to normalize the
// result of a formula taxon.
bool IsNumericType(const std::string& type) {
  return type == "CURRENCY" || type == "NUMBER" || type == "PERCENTAGE";
}

// A numeric taxon's result as a decimal when it has a decimal reading.
Value NormalizeToDecimal(Value v) {
  switch (v.Kind()) {
    case ValueKind::kInt:
      return Value::Dec(Decimal::FromInt(v.AsInt()));
    case ValueKind::kDouble: {
      auto d = Decimal::FromDouble(v.AsDouble());
      // A number or text without a decimal reading is passed on unchanged, so normalizing never
      // turns a successful evaluation into a failure.
      return d ? Value::Dec(std::move(*d)) : v;
    }
    case ValueKind::kText: {
      auto d = Decimal::FromString(v.AsText());
      return d ? Value::Dec(std::move(*d)) : v;
    }
    default:
      return v;
  }
}

}  // namespace

// Each type named here reads only its own field and gives null when that field is unset, even if
// the attribute's general value is set. Only types not named, or a missing type, fall back to that
// general value as text.
Value FormulaAttributeValue(const model::DataAttribute& a) {
  const std::string type = a.TypeAtCreation.value_or("");
  if (type == "URL" || type == "STRING" || type == "SELECTION") {
    return a.StringValue ? Value::Text(*a.StringValue) : Value();
  }
  if (type == "DATE" || type == "DATE_TIME") {
    return a.DateValue ? Value::Date(dates::DateTime::FromTime(*a.DateValue))
                       : Value();
  }
  if (IsNumericType(type)) {
    if (!a.DecimalValue) return Value();
    // The stored double becomes a decimal before the formula sees it; one that has no decimal form
    // is treated as null.
    auto d = Decimal::FromDouble(*a.DecimalValue);
    return d ? Value::Dec(std::move(*d)) : Value();
  }
  if (type == "BOOLEAN") {
    return a.BooleanValue ? Value::Bool(*a.BooleanValue) : Value();
  }
  return a.Value ? Value::Text(*a.Value) : Value();
}

// One evaluation: the tree walk that resolves references. Formula taxons
// reached through references are evaluated by nested walks that share the
// chain of (taxon, object) pairs under evaluation, so that a cycle fails
// instead of recursing without end.
struct TaxonomyFormulaService::State {
  // The (taxon, object) pairs whose formulas are being evaluated.
  std::vector<std::pair<const model::Taxon*, const model::DataObject*>> chain;
  // Data-object values hold plain pointers to these views, so the pool must live until the
  // outermost result has been detached. Nested evaluations share it for the same reason.
  ViewPool views;
};

// Evaluates one tree for one object. It keeps references to the service and the State and plain
// pointers to the objects, so it must not outlive the Evaluate call that makes it.
class TaxonomyFormulaService::Walk {
 public:
  Walk(const TaxonomyFormulaService& service, const model::DataObject* object,
       const DataObjectList* objects, State& state)
      : service_(service), object_(object), objects_(objects), state_(state) {
    // Without an object the context has no view. Formulas without references can still be
    // evaluated, while a reference fails in Resolve.
    ctx_.data_object = object == nullptr ? nullptr : state.views.For(object);
    ctx_.function_registry = &service.registry_;
  }

  Result<Value> Eval(const formula::Expression& e) {
    using formula::ExpressionKind;
    switch (e.Kind()) {
      case ExpressionKind::kFunctionCall: {
        const auto& call =
            static_cast<const formula::FunctionCallExpression&>(e);
        std::vector<Value> args;
        args.reserve(call.Arguments().size());
        // Arguments are evaluated from left to right before the function is looked up. One failing
        // argument fails the whole call, and its error is reported ahead of an unknown function
        // name.
        for (const auto& arg : call.Arguments()) {
          args.push_back(MORVIX_TRY(Eval(*arg)));
        }
        const formula::Function* fn =
            service_.registry_.GetFunction(call.Name());
        if (fn == nullptr) {
          return Fail(Error("unknown function: " + call.Name()));
        }
        return (*fn)(ctx_, args);
      }
      case ExpressionKind::kUnary: {
        const auto& un = static_cast<const formula::UnaryExpression&>(e);
        Value operand = MORVIX_TRY(Eval(*un.Right()));
        return formula::ApplyUnary(un.Operator(), operand);
      }
      case ExpressionKind::kAttributeReference:
        return Resolve(
            static_cast<const formula::AttributeReferenceExpression&>(e).Path(),
            object_);
      case ExpressionKind::kBinary:
        return EvalChain(static_cast<const formula::BinaryExpression&>(e));
      default:
        // The other kinds evaluate themselves, with the object's view and the function registry at
        // hand in ctx_.
        return e.Evaluate(ctx_);
    }
  }

 private:
  // A chain of binary operators leaning left is walked in a loop.
  Result<Value> EvalChain(const formula::BinaryExpression& top) {
    // For "a + b - c", parsed as ((a + b) - c), the spine holds "-" then "+" and the descent stops
    // at a. Going over the spine backwards applies "+ b" first and "- c" second. Only the leftmost
    // operand and the right operands recurse, so a long sum does not deepen the call stack.
    std::vector<const formula::BinaryExpression*> spine;
    const formula::Expression* left = &top;
    while (left->Kind() == formula::ExpressionKind::kBinary) {
      const auto* bin = static_cast<const formula::BinaryExpression*>(left);
      spine.push_back(bin);
      left = bin->Left().get();
    }
    Value acc = MORVIX_TRY(Eval(*left));
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
      const std::string& op = (*it)->Operator();
      if (op == "&&" || op == "and") {
        // The right side is skipped once the left decides, so a reference there that cannot be
        // resolved does not fail the formula. The loop continues rather than returns because outer
        // operators may remain: in "a && b || c" with a false, c still has to be evaluated.
        if (!WalkTruth(acc)) {
          acc = Value::Bool(false);
          continue;
        }
        Value right = MORVIX_TRY(Eval(*(*it)->Right()));
        // The result is a boolean, not the operand that decided it; "||" below does the same.
        acc = Value::Bool(WalkTruth(right));
      } else if (op == "||" || op == "or") {
        if (WalkTruth(acc)) {
          acc = Value::Bool(true);
          continue;
        }
        Value right = MORVIX_TRY(Eval(*(*it)->Right()));
        acc = Value::Bool(WalkTruth(right));
      } else {
        Value right = MORVIX_TRY(Eval(*(*it)->Right()));
        acc = MORVIX_TRY(formula::ApplyBinary(op, acc, right));
      }
    }
    return acc;
  }

  Result<Value> Formula(const model::Taxon& taxon,
                        const model::DataObject* object) {
    // Only the same taxon on the same object is a cycle. A formula may reach its own taxon on
    // another object, such as a parent or a child. Taxons are compared by address, which works
    // because the maps point into one taxonomy.
    for (const auto& [t, o] : state_.chain) {
      if (t == &taxon && o == object) {
        return Fail(Error("circular formula reference: " + taxon.GetPath()));
      }
    }
    return service_.Evaluate(taxon.SemanticDefinition, &taxon, object, objects_,
                             state_);
  }

  // No value gives an empty list, one value is returned bare, and several become a list, so a
  // formula over a single field need not unwrap it.
  static Value ValuesOf(const std::vector<Value>& values) {
    if (values.empty()) return Value::MakeList({});
    if (values.size() == 1) return values.front();
    return Value::MakeList(values);
  }

  Result<Value> Resolve(const std::string& name,
                        const model::DataObject* object) {
    // A name with a slash is a path. Otherwise the object's own attributes are tried first and the
    // taxon maps only when none matches, so an attribute already present wins over evaluating a
    // formula taxon of that name.
    if (object == nullptr) return Fail(Error("data object is nil"));
    if (name.find('/') != std::string::npos) {
      return ResolvePath(SplitPath(name), object);
    }
    std::vector<Value> values;
    std::unordered_set<std::string> seen;
    for (const auto& a : object->Attributes) {
      if (a == nullptr || !a->Tag.has_value()) continue;
      // The reference may give either the whole tag or just its last segment: "total" matches the
      // tag "invoice/total".
      if (!EqualFold(LastSegment(*a->Tag), name) && !EqualFold(*a->Tag, name))
        continue;
      // An attribute listed twice under one uuid counts once, or a sum over the values would be
      // too high. Attributes with an empty uuid cannot be told apart and are all kept.
      if (!a->Uuid.empty() && !seen.insert(a->Uuid).second) continue;
      values.push_back(FormulaAttributeValue(*a));
    }
    if (values.size() == 1) return values.front();
    if (!values.empty()) return Value::MakeList(std::move(values));
    std::string e = service_.ExternalNameOf(*object);
    if (!e.empty()) {
      // The name is looked up under the object's external path: for an object at "Invoice", the
      // name "Total" is looked up as "Invoice/Total".
      auto found = service_.external_name_to_path_.find(e + "/" + name);
      if (found != service_.external_name_to_path_.end()) {
        if (const model::Taxon* taxon = service_.TaxonAt(found->second)) {
          // A formula taxon with an empty definition is read like a plain field instead.
          if (taxon->ValuePath == "FORMULA" &&
              !taxon->SemanticDefinition.empty()) {
            return Formula(*taxon, object);
          }
          // The first value at the path found; one without a path by the
          // field's external name (its name when it has none).
          const std::string& want =
              taxon->ExternalName.empty() ? taxon->Name : taxon->ExternalName;
          for (const auto& a : object->Attributes) {
            if (a != nullptr &&
                a->IsAt(found->second, want, model::NameCase::kFold)) {
              return FormulaAttributeValue(*a);
            }
          }
          // A field the taxonomy knows but the object has no value for gives an empty list. Only a
          // name unknown to the taxonomy is an error.
          return Value::MakeList({});
        }
      }
      return Fail(Error("Reference " + e + "/" + name + " could not be found"));
    }
    return Fail(Error("Reference " + name + " could not be found"));
  }

  // The taxon path of `name` seen from the object's external path `e`,
  // retried as a sibling of the object's taxon.
  std::string LookupNamed(std::string e, const std::string& name) const {
    // With e "Invoice/Lines" and name "Total", this tries "Invoice/Lines/Total" and then
    // "Invoice/Total". It goes up one level only, and an empty result tells the caller that
    // neither is known.
    std::string path = service_.TaxonPathFor(e + "/" + name);
    if (service_.TaxonAt(path) == nullptr) {
      size_t slash = e.rfind('/');
      if (slash != std::string::npos && slash > 0) {
        path = service_.TaxonPathFor(e.substr(0, slash) + "/" + name);
      }
    }
    return path;
  }

  bool BelongsTo(const model::DataObject& child, const model::DataObject& obj,
                 bool by_uuid) const {
    // An ID of 0 counts as no id; otherwise objects without one would all pass as each other's
    // children. The uuid of the parent is compared only when the caller asks for it.
    if (obj.ID != 0 && child.ParentID.has_value() && *child.ParentID == obj.ID)
      return true;
    auto parent = child.Parent.lock();
    if (parent == nullptr) return false;
    if (obj.ID != 0 && parent->ID == obj.ID) return true;
    return by_uuid && parent->Uuid.has_value() && obj.Uuid.has_value() &&
           *parent->Uuid == *obj.Uuid;
  }

  std::vector<const model::DataObject*> ChildrenAt(const model::DataObject& obj,
                                                   const std::string& path,
                                                   bool by_uuid) {
    std::vector<const model::DataObject*> out;
    // The object's own children come first. The run's list is searched only when none of them is
    // at this path, so the two sources are never mixed and a child held in both is not counted
    // twice.
    for (const auto& c : obj.Children) {
      if (c != nullptr && c->Path.has_value() && *c->Path == path)
        out.push_back(c.get());
    }
    if (out.empty() && objects_ != nullptr) {
      for (const auto& c : *objects_) {
        if (c != nullptr && c->Path.has_value() && *c->Path == path &&
            BelongsTo(*c, obj, by_uuid)) {
          out.push_back(c.get());
        }
      }
    }
    return out;
  }

  Result<Value> ResolvePath(std::vector<std::string> segments,
                            const model::DataObject* object) {
    if (object == nullptr)
      return Fail(Error("data object is nil or undefined"));
    if (segments.empty()) return Fail(Error("empty path"));
    // Each call uses up one segment and recurses on the rest with another object. For
    // "lines/amount" on an invoice, "lines" selects the child objects at that taxon's path, and
    // each of them then resolves "amount" as a last segment.
    std::string e = service_.ExternalNameOf(*object);
    const std::string first = segments.front();
    std::vector<std::string> rest(segments.begin() + 1, segments.end());
    if (first == "..") {
      auto parent = object->Parent.lock();
      if (parent == nullptr) {
        return Fail(Error(
            "cannot navigate to parent: current data object has no parent"));
      }
      // The walk goes on with the object in the run's list that matches the parent by uuid or by a
      // nonzero ID, not with the parent pointer itself. Without a list, or with the parent missing
      // from it, the reference fails.
      if (objects_ != nullptr) {
        for (const auto& c : *objects_) {
          if (c == nullptr) continue;
          bool uuid_match = c->Uuid.has_value() && parent->Uuid.has_value() &&
                            *c->Uuid == *parent->Uuid;
          bool id_match = c->ID != 0 && parent->ID != 0 && c->ID == parent->ID;
          if (uuid_match || id_match) {
            // A path must name something after "..", as the parent itself is not a value.
            if (rest.empty()) return Fail(Error("empty path"));
            return ResolvePath(std::move(rest), c.get());
          }
        }
      }
      return Fail(Error(
          "unable to find the parent data object, missing from "
          "UUID " +
          parent->Uuid.value_or("") + " or ID " + std::to_string(parent->ID)));
    }
    std::string path = LookupNamed(e, first);
    if (segments.size() == 1) {
      const model::Taxon* taxon = service_.TaxonAt(path);
      if (taxon == nullptr) {
        return Fail(
            Error("reference " + e + "/" + first + " could not be found"));
      }
      if (taxon->ValuePath == "FORMULA") return Formula(*taxon, object);
      // A path ending in a group gives the child objects themselves, as views from the shared
      // pool, so that functions can work on them. A group without children gives an empty list.
      if (taxon->Group) {
        formula::DataObjectList list;
        for (const model::DataObject* c : ChildrenAt(*object, path, false)) {
          list.push_back(state_.views.For(c));
        }
        return Value::MakeDataObjects(std::move(list));
      }
      std::vector<Value> values;
      for (const auto& a : object->Attributes) {
        if (a != nullptr &&
            a->IsAt(path, taxon->Name, model::NameCase::kFold)) {
          values.push_back(FormulaAttributeValue(*a));
        }
      }
      return ValuesOf(values);
    }
    if (path.empty()) {
      return Fail(Error("unable to resolve path: " + JoinPath(segments)));
    }
    const model::Taxon* taxon = service_.TaxonAt(path);
    if (taxon == nullptr) {
      return Fail(Error("taxon " + path + " could not be found"));
    }
    // A formula taxon ends the path: its value for the current object is the answer, and later
    // segments are not consulted.
    if (taxon->ValuePath == "FORMULA") return Formula(*taxon, object);
    std::vector<Value> values;
    for (const model::DataObject* c : ChildrenAt(*object, path, true)) {
      Value v = MORVIX_TRY(ResolvePath(rest, c));
      // Nulls are left out, so the list can be shorter than the list of children, and positions in
      // two such lists need not belong to the same child. A child that gives a list adds it as one
      // item, without flattening.
      if (!v.IsNull()) values.push_back(std::move(v));
    }
    return Value::MakeList(std::move(values));
  }

  const TaxonomyFormulaService& service_;
  const model::DataObject* object_;
  const DataObjectList* objects_;
  State& state_;
  formula::EvaluationContext ctx_;
};

TaxonomyFormulaService::TaxonomyFormulaService(
    std::shared_ptr<const model::Taxonomy> taxonomy)
    : taxonomy_(std::move(taxonomy)) {
  // Registry and maps are filled here, before any evaluation. With a null taxonomy the maps stay
  // empty, and a plain name can then resolve only through the object's own attributes.
  formula::RegisterBuiltinFunctions(registry_);
  if (taxonomy_ != nullptr) BuildTaxonMaps(taxonomy_->Taxons, "");
}

void TaxonomyFormulaService::BuildTaxonMaps(
    const std::vector<model::Taxon>& taxons, const std::string& parent_path) {
  for (const model::Taxon& taxon : taxons) {
    // A taxon is known by its own path when it gives one, at any depth, and
    // otherwise by its name under its parent's path, as the run's taxon map
    // fills it in later (the maps are built before any run): data objects
    // and attributes carry that path.
    std::string path = !taxon.Path.empty()   ? taxon.Path
                       : parent_path.empty() ? taxon.Name
                                             : parent_path + "/" + taxon.Name;
    // The map keeps the address of an element inside the taxonomy's vectors, so adding or removing
    // taxons later would leave it dangling. If two taxons share a path, the later one replaces the
    // earlier.
    path_to_taxon_[path] = &taxon;
    std::string external =
        taxon.ExternalName.empty() ? taxon.Name : taxon.ExternalName;
    // The parent's external path is read from the map, so a parent must be entered before its
    // children. A taxon "lines" with external name "Line Items" under "invoice", itself known as
    // "Invoice", gets the path "invoice/lines" and the external path "Invoice/Line Items".
    if (!parent_path.empty()) {
      auto parent = path_to_external_name_.find(parent_path);
      if (parent != path_to_external_name_.end() && !parent->second.empty()) {
        external = parent->second + "/" + external;
      }
    }
    external_name_to_path_[external] = path;
    path_to_external_name_[path] = external;
    if (!taxon.Children.empty()) BuildTaxonMaps(taxon.Children, path);
  }
}

const model::Taxon* TaxonomyFormulaService::TaxonAt(
    const std::string& path) const {
  auto it = path_to_taxon_.find(path);
  return it == path_to_taxon_.end() ? nullptr : it->second;
}

std::string TaxonomyFormulaService::ExternalNameOf(
    const model::DataObject& object) const {
  // An object without a path and one whose path the taxonomy does not know both give an empty
  // name.
  if (!object.Path.has_value()) return "";
  auto it = path_to_external_name_.find(*object.Path);
  return it == path_to_external_name_.end() ? "" : it->second;
}

std::string TaxonomyFormulaService::TaxonPathFor(
    const std::string& external_path) const {
  auto it = external_name_to_path_.find(external_path);
  return it == external_name_to_path_.end() ? "" : it->second;
}

Result<formula::Value> TaxonomyFormulaService::EvaluateFormula(
    std::string_view text, const model::Taxon* taxon,
    const model::DataObject* object, const DataObjectList* objects) const {
  // Each outermost call has its own State, so the cycle check and the views are not shared between
  // evaluations.
  State state;
  auto result = Evaluate(text, taxon, object, objects, state);
  if (!result) return result;
  // Detaching has to happen here, while State still owns the views the result may point to.
  return DetachViews(*result);
}

Result<formula::Value> TaxonomyFormulaService::Evaluate(
    std::string_view text, const model::Taxon* taxon,
    const model::DataObject* object, const DataObjectList* objects,
    State& state) const {
  // Parsing comes before the pair is pushed, so a formula that does not parse leaves the chain as
  // it was. Holding the tree here keeps it alive for the whole walk.
  const formula::ExpressionPtr tree =
      MORVIX_TRY_WRAP(parse_cache_.Parse(text), "failed to parse formula");
  state.chain.emplace_back(taxon, object);
  Walk walk(*this, object, objects, state);
  // The result is kept rather than returned at once, so the pair is popped on failure too. A pair
  // left behind would make a later reference to the same taxon and object look circular.
  auto result = walk.Eval(*tree);
  state.chain.pop_back();
  if (!result) return result;
  // This also runs for nested formulas, so an outer formula sees a numeric taxon's value as a
  // decimal: the integer 3 or the text "12.50" arrives as a decimal.
  if (taxon != nullptr && IsNumericType(taxon->TaxonType)) {
    return NormalizeToDecimal(std::move(*result));
  }
  return result;
}

}  // namespace morvix::service::extraction
