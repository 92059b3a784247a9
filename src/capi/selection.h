// Selection for the selector exports: the nodes a selector selects from a
// document's root or from a node, with the host's variables.
#ifndef MORVIX_CAPI_SELECTION_H_
#define MORVIX_CAPI_SELECTION_H_

#include <cstdint>

#include "common/error.h"
#include "model/content_node.h"

namespace morvix::capi {

// The variables are a JSON object; NULL, "" and "{}" mean none. Fails with
// "invalid variables JSON: <explanation>", the handle messages, or the
// selection's own errors.
Result<model::ContentNodeList> SelectFromDocument(uint64_t document,
                                                  const char* selector,
                                                  const char* variables_json);
Result<model::ContentNodeList> SelectFromNode(uint64_t node,
                                              const char* selector,
                                              const char* variables_json);

}  // namespace morvix::capi

#endif  // MORVIX_CAPI_SELECTION_H_
