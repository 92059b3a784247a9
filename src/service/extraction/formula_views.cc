/*
 * Puts the run's data objects, attributes and JSON features into the forms that formulas work
 * with. ViewPool makes one adapter for each data object on first request and owns it; the adapter
 * in turn owns the attribute adapters it hands out as pointers. The adapters only point to the
 * model objects, which must outlive them. DetachViews replaces such pointers with uuids before the
 * pool goes away.
 */
#include "service/extraction/formula_views.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace morvix::service::extraction {

formula::Value JsonToFormulaValue(const model::JsonValue& json) {
  using formula::Value;
  switch (json.type()) {
    case model::JsonValue::value_t::boolean:
      return Value::Bool(json.get<bool>());
    case model::JsonValue::value_t::number_integer:
      return Value::Int(json.get<int64_t>());
    case model::JsonValue::value_t::number_unsigned: {
      uint64_t u = json.get<uint64_t>();
      // An unsigned number above INT64_MAX does not fit a signed integer, so from
      // 9223372036854775808 on it becomes a double and may lose its low digits.
      if (u <= static_cast<uint64_t>(INT64_MAX))
        return Value::Int(static_cast<int64_t>(u));
      return Value::Double(static_cast<double>(u));
    }
    case model::JsonValue::value_t::number_float:
      return Value::Double(json.get<double>());
    case model::JsonValue::value_t::string:
      return Value::Text(json.get<std::string>());
    case model::JsonValue::value_t::array: {
      formula::List items;
      for (const auto& item : json) items.push_back(JsonToFormulaValue(item));
      return Value::MakeList(std::move(items));
    }
    case model::JsonValue::value_t::object: {
      Value::Map map;
      for (const auto& [k, v] : json.items()) map[k] = JsonToFormulaValue(v);
      return Value::MakeMap(std::move(map));
    }
    default:
      // JSON null ends here, as does any other kind without a case of its own.
      return Value();
  }
}

formula::Value AttributeViewAdapter::DataFeatures() const {
  // Missing features give null, while features that are present but empty give an empty map.
  if (!attribute_->DataFeatures.has_value()) return formula::Value();
  formula::Value::Map map;
  for (const auto& [k, v] : *attribute_->DataFeatures) {
    map[k] = JsonToFormulaValue(v);
  }
  return formula::Value::MakeMap(std::move(map));
}

DataObjectViewAdapter::DataObjectViewAdapter(const model::DataObject* object)
    : object_(object) {
  // A null object makes a view without attributes. Null attributes are skipped below, so positions
  // in the view can differ from those in the object.
  if (object == nullptr) return;
  attributes_.reserve(object->Attributes.size());
  for (const auto& a : object->Attributes) {
    if (a != nullptr) attributes_.emplace_back(a.get());
  }
}

std::vector<const formula::AttributeView*> DataObjectViewAdapter::Attributes()
    const {
  std::vector<const formula::AttributeView*> out;
  out.reserve(attributes_.size());
  // These pointers go into the adapter's own vector, which is filled in the constructor and not
  // changed afterwards, so they last as long as the adapter.
  for (const auto& a : attributes_) out.push_back(&a);
  return out;
}

const formula::DataObjectView* ViewPool::For(const model::DataObject* object) {
  auto& slot = views_[object];
  // The adapter sits behind a unique_ptr, so its address stays the same when the map grows. Asking
  // again for an object returns the same view.
  if (slot == nullptr) slot = std::make_unique<DataObjectViewAdapter>(object);
  return slot.get();
}

formula::Value DetachViews(const formula::Value& value) {
  using formula::ValueKind;
  if (value.Kind() == ValueKind::kDataObjects) {
    formula::List uuids;
    for (const formula::DataObjectView* view : value.AsDataObjects()) {
      // The cast is unchecked: each view in the list must be a DataObjectViewAdapter, as those
      // from ViewPool are.
      const auto* adapter = static_cast<const DataObjectViewAdapter*>(view);
      const model::DataObject* object =
          adapter == nullptr ? nullptr : adapter->object();
      // An object without a uuid becomes null instead of being dropped, so the list keeps its
      // length and order.
      uuids.push_back(object == nullptr || !object->Uuid.has_value()
                          ? formula::Value()
                          : formula::Value::Text(*object->Uuid));
    }
    return formula::Value::MakeList(std::move(uuids));
  }
  if (value.Kind() == ValueKind::kList) {
    // Only a list that holds lists or data-object lists is rebuilt, item by item and to any depth;
    // a flat list is returned as it is.
    bool nested = false;
    for (const auto& item : value.AsList()) {
      if (item.Kind() == ValueKind::kDataObjects ||
          item.Kind() == ValueKind::kList) {
        nested = true;
        break;
      }
    }
    if (!nested) return value;
    formula::List items;
    for (const auto& item : value.AsList()) items.push_back(DetachViews(item));
    return formula::Value::MakeList(std::move(items));
  }
  return value;
}

}  // namespace morvix::service::extraction
