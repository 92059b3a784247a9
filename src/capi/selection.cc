// Selection for the exports: the host's variables JSON read, then the
// document's or the node's selection run.
#include "capi/selection.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "capi/document_json.h"
#include "capi/handles.h"
#include "model/content_node.h"
#include "model/document.h"

namespace morvix::capi {
namespace {

// No variables for NULL, "" and "{}"; else a JSON object. Only the reader's
// explanation is kept, as text.
Result<model::JsonMap> ReadVariables(const char* json) {
  if (json == nullptr) return model::JsonMap();
  const std::string_view text(json);
  if (text.empty() || text == "{}") return model::JsonMap();
  Result<model::JsonMap> variables =
      ParseJsonObject(json, "a map of variables");
  if (!variables) {
    return Fail(Error("invalid variables JSON: " + variables.error().Text()));
  }
  return variables;
}

}  // namespace

Result<model::ContentNodeList> SelectFromDocument(uint64_t document,
                                                  const char* selector,
                                                  const char* variables_json) {
  DocumentPtr doc = MORVIX_TRY(LookupDocument(document));
  model::JsonMap variables = MORVIX_TRY(ReadVariables(variables_json));
  return doc->Select(HostText(selector), variables);
}

Result<model::ContentNodeList> SelectFromNode(uint64_t node,
                                              const char* selector,
                                              const char* variables_json) {
  NodePtr n = MORVIX_TRY(LookupNode(node));
  model::JsonMap variables = MORVIX_TRY(ReadVariables(variables_json));
  return AnswerGone(n->Select(HostText(selector), variables), PlainNode());
}

}  // namespace morvix::capi
