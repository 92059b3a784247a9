/*
 * Runs a selector over a document and makes this engine the model's selection engine. A run turns
 * the JSON variables into selector values, chooses a node source, lets the engine evaluate against
 * it, and has the same source hand the resulting nodes to the sink. Lists and maps become a type
 * name plus a text form.
 */
#include "service/selection/selector_selection.h"

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "selector/engine.h"
#include "service/selection/node_source.h"

namespace morvix::service {
namespace {

// The default text form of a list or map value, element by element.
std::string OtherText(const model::JsonValue& json) {
  // Items are joined by single spaces: an array whose items read x and y gives "[x y]", and an
  // empty one "[]".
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
  // Only scalars and null get here, so the mutual recursion with SelectorValueFromJson ends: that
  // function calls back for arrays and objects alone.
  return selector::TextForm(SelectorValueFromJson(json));
}

}  // namespace

selector::Value SelectorValueFromJson(const model::JsonValue& json) {
  switch (json.type()) {
    case model::JsonValue::value_t::boolean:
      return json.get<bool>();
    // All three number kinds become double, so integers beyond 2^53 in magnitude may be rounded.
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

Status SelectorSelection::Run(const model::NodeRecord& start,
                              const model::RepositoryManagerPtr& repos,
                              std::string_view selector,
                              const model::JsonMap& variables,
                              model::RecordSink& sink) const {
  // Shared between this function and the engine. It has to outlive the nodes, which read through
  // it, and HandOver accepts only nodes that this source made.
  std::shared_ptr<NodeSource> source = ChooseNodeSource(repos.get(), start);
  selector::Engine engine;
  engine.SetRepositories(source);
  // A failed evaluation returns here, before the sink has been given anything.
  selector::NodeList nodes = MORVIX_TRY(engine.Execute(
      source->Start(), selector, SelectorVariablesFromJson(variables)));
  return source->HandOver(std::move(nodes), sink);
}

void InstallSelectorSelection() {
  static std::once_flag once;
  // Later calls do nothing, so they don't replace an engine set in the meantime; concurrent first
  // callers wait until the engine is installed.
  std::call_once(once, [] {
    model::SetSelectionEngine(std::make_shared<const SelectorSelection>());
  });
}

}  // namespace morvix::service
