#include "service/selection/selector_selection.h"

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "model/errors.h"
#include "selector/engine.h"
#include "service/selection/node_adapters.h"

namespace morvix::service {
namespace {

// The default text form of a list or map value, element by element.
std::string OtherText(const model::JsonValue& json) {
  if (json.is_array()) {
    std::string out = "[";
    bool first = true;
    for (const model::JsonValue& item : json) {
      if (!first) out += ' ';
      first = false;
      out += OtherText(item);
    }
    return out + "]";
  }
  if (json.is_object()) {
    std::string out = "map[";
    bool first = true;
    for (const auto& [key, item] : json.items()) {
      if (!first) out += ' ';
      first = false;
      out += key + ":" + OtherText(item);
    }
    return out + "]";
  }
  return selector::TextForm(SelectorValueFromJson(json));
}

}  // namespace

selector::Value SelectorValueFromJson(const model::JsonValue& json) {
  switch (json.type()) {
    case model::JsonValue::value_t::boolean:
      return json.get<bool>();
    case model::JsonValue::value_t::number_integer:
    case model::JsonValue::value_t::number_unsigned:
    case model::JsonValue::value_t::number_float:
      return json.get<double>();
    case model::JsonValue::value_t::string:
      return json.get<std::string>();
    case model::JsonValue::value_t::array:
      return selector::OtherValue{"[]interface {}", OtherText(json)};
    case model::JsonValue::value_t::object:
      return selector::OtherValue{"map[string]interface {}", OtherText(json)};
    default:
      return std::monostate();
  }
}

selector::VariableMap SelectorVariablesFromJson(const model::JsonMap& json) {
  selector::VariableMap variables;
  for (const auto& [name, value] : json) {
    variables.emplace(name, SelectorValueFromJson(value));
  }
  return variables;
}

Result<model::NodeRecords> SelectorSelection::Run(
    const model::NodeRecord& start, const model::RepositoryManagerPtr& repos,
    std::string_view selector, const model::JsonMap& variables) const {
  SelectionReads reads(repos.get());
  selector::Engine engine;
  engine.SetRepositories(std::make_shared<RepositoryManagerAdapter>(&reads));
  selector::NodePtr context = AdaptNode(start, &reads);
  selector::NodeList found = MORVIX_TRY(
      engine.Execute(context, selector, SelectorVariablesFromJson(variables)));
  model::NodeRecords records;
  records.reserve(found.size());
  for (const selector::NodePtr& node : found) {
    // Every node the engine hands back was made by the adapters.
    const auto* adapter = dynamic_cast<const NodeAdapter*>(node.get());
    if (adapter == nullptr) return Fail("selector returned a foreign node");
    records.push_back(adapter->Record());
  }
  // Ancestors the selection read already are not read again.
  MORVIX_TRY(model::SortRecordsByDocumentOrder(
      records, [&](int64_t id) -> Result<model::NodeRecord> {
        if (const model::NodeRecord* known = reads.ReadAsParent(id)) {
          return *known;
        }
        if (repos == nullptr) return Fail(model::ErrRepositoryNotInitialized);
        return repos->Navigation().GetByID(id);
      }));
  return records;
}

void InstallSelectorSelection() {
  static std::once_flag once;
  std::call_once(once, [] {
    model::SetSelectionEngine(std::make_shared<const SelectorSelection>());
  });
}

}  // namespace morvix::service
