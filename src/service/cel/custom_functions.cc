/*
 * Implements the extra functions that expressions can call, over values from two sources: host
 * maps handed in from outside and maps built inside the expression. DeclareCustomFunctions
 * registers the implementations, which test argument kinds themselves, because dyn parameters let
 * values of other kinds through. What get and getDataFeatures take out of a host map goes through
 * PlainToCel, so the expression continues with maps and lists of its own. The two helper functions
 * work on the object that FindHelper returns, and helper_select_field changes it, so the order of
 * helper calls can affect the result.
 */
#include "service/cel/custom_functions.h"

#include <nlohmann/json.hpp>

#include "common/utf8.h"
#include "service/cel/external_helper.h"
#include "service/cel/records.h"
#include "service/cel/text_form.h"

namespace morvix::service::cel {
namespace {

using T = CheckType;
using Args = std::span<const Value>;

bool IsExpressionMap(const Value& v) {
  return v.kind() == Kind::kMap && !v.map().host();
}

// The value of an expression map's entry whose key reads as `key`.
const Value* FindByKeyText(const MapValue& map, std::string_view key) {
  // Scans in entry order and returns the first match; a key that is not a string is compared by
  // its default text. The pointer refers into the map and must not outlive it.
  for (const MapValue::Entry& e : map.entries()) {
    if (e.key.kind() == Kind::kString ? e.key.text() == key
                                      : DefaultText(e.key) == key) {
      return &e.value;
    }
  }
  return nullptr;
}

Value EmptyExpressionMap() { return Value::Map(*MapValue::Make({})); }

// Keeps the keys and converts the values recursively through PlainToCel. If Make refuses the
// entries, the answer is an empty map rather than an error.
Value HostMapToCel(const MapValue& map) {
  std::vector<MapValue::Entry> entries;
  entries.reserve(map.size());
  for (const MapValue::Entry& e : map.entries()) {
    entries.push_back({e.key, PlainToCel(e.value)});
  }
  auto out = MapValue::Make(std::move(entries));
  return out ? Value::Map(std::move(*out)) : EmptyExpressionMap();
}

Value IsEmpty(Args a, EvalState&) {
  if (a[0].kind() != Kind::kString) return NoMatchingOverload("isEmpty", a);
  // Only zero length counts as empty: a text of one space gives false.
  return Value::Bool(a[0].text().empty());
}

Value Trim(Args a, EvalState&) {
  if (a[0].kind() != Kind::kString) return NoMatchingOverload("trim", a);
  return Value::String(std::string(TrimSpace(a[0].text())));
}

Value ToString(Args a, EvalState&) {
  if (a[0].IsNull()) return Value::String("");
  return Value::String(DefaultText(a[0]));
}

// The default text form of a helper's value; "" when it has none.
std::string HelperValueText(const ExternalHelper& helper) {
  if (!helper.Value) return "";
  // A conversion that fails reads the same as a missing value.
  Result<Value> value = JsonToValue(*helper.Value);
  return value ? DefaultText(*value) : "";
}

Value HelperSelect(Args a, EvalState&) {
  ExternalHelper* helper = FindHelper(a[0]);
  if (helper == nullptr) return Value::String("");
  // A null element skips the selection and reads the value the helper holds now.
  if (!a[1].IsNull()) {
    // Only text-keyed maps (the records of external data) are selected in;
    // maps written in the expression count as no map.
    model::JsonValue element;
    if (IsHostMap(a[1])) {
      element = ValueToJson(a[1]);
    } else if (a[1].kind() == Kind::kList) {
      element = model::JsonValue::array();
      // Items that are not host maps become null, so the array keeps its length and positions: a
      // host map followed by 5 gives an object, then null.
      for (const Value& item : a[1].items()) {
        element.push_back(IsHostMap(item) ? ValueToJson(item) : nullptr);
      }
    }
    return Value::String(HelperValueText(helper->Select(&element)));
  }
  return Value::String(HelperValueText(*helper));
}

Value HelperSelectField(Args a, EvalState&) {
  if (a[2].kind() != Kind::kString) {
    return NoMatchingOverload("helper_select_field", a);
  }
  ExternalHelper* helper = FindHelper(a[0]);
  if (helper == nullptr) return Value::String("");
  const Value& element = a[1];
  const std::string& field = a[2].text();
  const Value* entry = nullptr;
  if (IsHostMap(element)) {
    entry = element.map().FindText(field);
  } else if (IsExpressionMap(element)) {
    entry = FindByKeyText(element.map(), field);
  }
  // A missing field answers "" and leaves the helper's value as it was.
  if (entry == nullptr) return Value::String("");
  if (IsHostMap(*entry)) {
    // A normalized text becomes both the helper's value and the answer, and returns before any
    // node ids are looked at.
    if (const Value* text = entry->map().FindText("normalized_text")) {
      helper->Value = ValueToJson(*text);
      return Value::String(DefaultText(*text));
    }
    // Node ids are gathered only when the record itself came from the host; they add to those the
    // helper already holds.
    if (IsHostMap(element)) {
      if (const Value* ids = entry->map().FindText("node_uuid_list")) {
        AppendNodeIds(*ids, helper->NodeUUIDs);
      }
    }
  }
  helper->Value = ValueToJson(*entry);
  return Value::String(DefaultText(*entry));
}

Value GetDataFeatures(Args a, EvalState&) {
  const Value& v = a[0];
  if (v.kind() != Kind::kMap) return EmptyExpressionMap();
  const Value* features = v.map().FindText("dataFeatures");
  if (features == nullptr) return EmptyExpressionMap();
  if (IsHostMap(*features)) return HostMapToCel(features->map());
  // Features other than a host map are converted only if the outer map came from the host; those
  // of an expression map go back unchanged.
  return IsHostMap(v) ? PlainToCel(*features) : *features;
}

Value Get(Args a, EvalState&) {
  const Value& m = a[0];
  const Value& key = a[1];
  if (m.kind() != Kind::kMap) return Value::Null();
  std::string key_text =
      key.kind() == Kind::kString ? key.text() : DefaultText(key);
  if (IsHostMap(m)) {
    // The key's text is tried first, so a key of another kind can find a text entry; only then is
    // the key looked up as it stands.
    const Value* v = m.map().FindText(key_text);
    if (v == nullptr) v = m.map().Find(key);
    return v ? PlainToCel(*v) : Value::Null();
  }
  const Value* v = FindByKeyText(m.map(), key_text);
  return v ? *v : Value::Null();
}

}  // namespace

Value PlainToCel(const Value& v) {
  switch (v.kind()) {
    case Kind::kNull:
    case Kind::kInt:
    case Kind::kDouble:
    case Kind::kString:
    case Kind::kBytes:
    case Kind::kBool:
      return v;
    case Kind::kMap:
      if (v.map().host()) return HostMapToCel(v.map());
      return v;
    case Kind::kList: {
      // Must come before the item walk: a list of texts becomes one string, not a list.
      if (v.list().text_list) return Value::String(DefaultText(v));
      std::vector<Value> items;
      items.reserve(v.items().size());
      for (const Value& item : v.items()) items.push_back(PlainToCel(item));
      return Value::List(std::move(items));
    }
    default:
      return Value::String(DefaultText(v));
  }
}

Status DeclareCustomFunctions(Environment& env) {
  const FunctionDecl decls[] = {
      {"isEmpty", {{"isEmpty_string", {T::kString}, T::kBool}}, IsEmpty},
      {"trim", {{"trim_string", {T::kString}, T::kString}}, Trim},
      {"toString", {{"toString_any", {T::kAny}, T::kString}}, ToString},
      {"helper_select",
       {{"helper_select_helper_element", {T::kDyn, T::kDyn}, T::kString}},
       HelperSelect},
      {"helper_select_field",
       {{"helper_select_field_helper_element_field",
         {T::kDyn, T::kDyn, T::kString},
         T::kString}},
       HelperSelectField},
      {"getDataFeatures",
       {{"getDataFeatures_map", {T::kDyn}, T::kDyn}},
       GetDataFeatures},
      {"get", {{"get_map_any", {T::kDyn, T::kDyn}, T::kDyn}}, Get},
  };
  // The first refused declaration ends the loop and is returned; functions declared before it stay
  // in the environment.
  for (const FunctionDecl& d : decls) MORVIX_TRY(env.DeclareFunction(d));
  return {};
}

}  // namespace morvix::service::cel
