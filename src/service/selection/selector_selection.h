// The selector engine behind the model's selection: one new engine per run,
// over adapters of the starting node and of the document's repositories.
#ifndef MORVIX_SERVICE_SELECTION_SELECTOR_SELECTION_H_
#define MORVIX_SERVICE_SELECTION_SELECTOR_SELECTION_H_

#include <string_view>

#include "model/selection_engine.h"
#include "model/values.h"
#include "selector/value.h"

namespace morvix::service {

class SelectorSelection final : public model::SelectionEngine {
 public:
  Status Run(const model::NodeRecord& start,
             const model::RepositoryManagerPtr& repos,
             std::string_view selector, const model::JsonMap& variables,
             model::RecordSink& sink) const override;
};

// Installs SelectorSelection as the model's selection engine (once; later
// calls do nothing).
void InstallSelectorSelection();

// The selector's value of a JSON value: null, a boolean, a number (as a
// double), a text, or a list or map kept whole as an uninterpreted value
// ("[]interface {}", "map[string]interface {}").
selector::Value SelectorValueFromJson(const model::JsonValue& json);
selector::VariableMap SelectorVariablesFromJson(const model::JsonMap& json);

}  // namespace morvix::service

#endif  // MORVIX_SERVICE_SELECTION_SELECTOR_SELECTION_H_
