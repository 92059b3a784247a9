// Selection: selectors run from a document's root or from a node, with the
// host's variables, answering handles of the matching nodes.
#include <cstdint>
#include <string>

#include "capi/export.h"
#include "capi/handles.h"
#include "capi/selection.h"
#include "model/content_node.h"
#include "morvix/morvix.h"

namespace morvix::capi {
namespace {

// Registers only the first node, so further matches get no handle that the host would have to
// release. An empty list gives 0.
uint64_t FirstHandle(const model::ContentNodeList& nodes) {
  return nodes.empty() ? 0 : RegisterNode(nodes.front());
}

}  // namespace
}  // namespace morvix::capi

using morvix::Result;

uint64_t* DocumentSelect(uint64_t document, const char* selector,
                         const char* variablesJson, int firstOnly, int* count) {
  return morvix::capi::RunNodeArray(
      count, [&]() -> Result<morvix::model::ContentNodeList> {
        auto nodes = MORVIX_TRY(morvix::capi::SelectFromDocument(
            document, selector, variablesJson));
        // The size test guards the empty case: resize(1) on an empty list would add a default
        // entry where there was no match. With three matches and firstOnly set, only the first
        // goes on to RunNodeArray.
        if (firstOnly != 0 && nodes.size() > 1) nodes.resize(1);
        return nodes;
      });
}

// Returns 0 both when nothing matches and when the selection fails, so the value alone does not
// tell the two apart.
uint64_t DocumentSelectFirst(uint64_t document, const char* selector,
                             const char* variablesJson) {
  return morvix::capi::Run<uint64_t>(0, [&]() -> Result<uint64_t> {
    return morvix::capi::FirstHandle(MORVIX_TRY(
        morvix::capi::SelectFromDocument(document, selector, variablesJson)));
  });
}

// Has no firstOnly switch; SelectSingleNode serves that need for a node.
uint64_t* SelectNodes(uint64_t node, const char* selector,
                      const char* variablesJson, int* count) {
  return morvix::capi::RunNodeArray(
      count, [&]() -> Result<morvix::model::ContentNodeList> {
        return morvix::capi::SelectFromNode(node, selector, variablesJson);
      });
}

// Runs the full selection and then keeps the first match, so it costs as much selecting as
// SelectNodes.
uint64_t SelectSingleNode(uint64_t node, const char* selector,
                          const char* variablesJson) {
  return morvix::capi::Run<uint64_t>(0, [&]() -> Result<uint64_t> {
    return morvix::capi::FirstHandle(MORVIX_TRY(
        morvix::capi::SelectFromNode(node, selector, variablesJson)));
  });
}
