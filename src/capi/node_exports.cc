// Content nodes: creation, the document's root, a node's own fields, its
// content parts and the text of its subtree.
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "capi/export.h"
#include "capi/handles.h"
#include "capi/content_parts_json.h"
#include "model/content_node.h"
#include "model/document.h"
#include "morvix/morvix.h"

namespace morvix::capi {
namespace {

std::optional<int64_t> IndexOrNone(int index) {
  if (index < 0) return std::nullopt;
  return index;
}

// The stored index as a C int; stored values come from files and may not fit.
Result<int> IndexAsInt(int64_t index) {
  if (index < INT_MIN || index > INT_MAX) {
    return Fail(Errorf("node index {} does not fit in an int", index));
  }
  return static_cast<int>(index);
}

}  // namespace
}  // namespace morvix::capi

using morvix::Fail;
using morvix::Result;
using morvix::Status;
using morvix::Wrap;
using morvix::capi::HostText;
using morvix::capi::LookupDocument;
using morvix::capi::LookupNode;
using morvix::capi::LookupNodeReplacingText;
using morvix::capi::NamedNode;
using morvix::capi::NewHostString;
using morvix::capi::NodePtr;
using morvix::capi::RegisterNode;
using morvix::capi::RegisterNodeOrZero;
using morvix::capi::Run;
using morvix::capi::RunSilent;

uint64_t CreateContentNode(uint64_t document, const char* nodeType,
                           const char* content, int index) {
  return Run<uint64_t>(0, [&]() -> Result<uint64_t> {
    auto doc = MORVIX_TRY(LookupDocument(document));
    auto node =
        MORVIX_TRY(doc->CreateContentNode(HostText(nodeType), HostText(content),
                                          morvix::capi::IndexOrNone(index)));
    return RegisterNode(std::move(node));
  });
}

uint64_t DocumentCreateNode(uint64_t document, const char* nodeType,
                            const char* content) {
  return DocumentCreateNodeWithOptions(document, nodeType, content, 0, 0, -1);
}

uint64_t DocumentCreateNodeWithOptions(uint64_t document, const char* nodeType,
                                       const char* content, int isVirtual,
                                       uint64_t parent, int index) {
  return Run<uint64_t>(0, [&]() -> Result<uint64_t> {
    auto doc = MORVIX_TRY(LookupDocument(document));
    NodePtr parent_node;
    if (parent != 0) {
      parent_node = MORVIX_TRY(LookupNode(
          parent, {"invalid parent node handle",
                   "parent handle does not contain a content node"}));
    }
    auto node = MORVIX_TRY(
        doc->CreateNodeWithIndexOptions(HostText(nodeType), HostText(content),
                                        isVirtual != 0, parent_node, index));
    return RegisterNode(std::move(node));
  });
}

uint64_t AddChildContent(uint64_t parent, const char* nodeType,
                         const char* content, int index) {
  return Run<uint64_t>(0, [&]() -> Result<uint64_t> {
    auto node = MORVIX_TRY(LookupNode(parent));
    auto child = node->AddChildContent(HostText(nodeType), HostText(content),
                                       morvix::capi::IndexOrNone(index));
    if (!child) return Fail(Wrap("failed to add child content", child.error()));
    return RegisterNode(std::move(*child));
  });
}

uint64_t GetDocumentContentNode(uint64_t document) {
  return Run<uint64_t>(0, [&]() -> Result<uint64_t> {
    auto doc = MORVIX_TRY(LookupDocument(document));
    return RegisterNodeOrZero(doc->GetContentNode());
  });
}

int SetDocumentContentNode(uint64_t document, uint64_t node) {
  return Run(0, [&]() -> Result<int> {
    auto doc = MORVIX_TRY(LookupDocument(document));
    NodePtr root;
    if (node != 0) root = MORVIX_TRY(LookupNode(node));
    MORVIX_TRY(doc->SetContentNode(std::move(root)));
    return 1;
  });
}

char* GetNodeType(uint64_t node) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto n = MORVIX_TRY(LookupNode(node));
    return NewHostString(n->GetNodeType());
  });
}

int SetNodeType(uint64_t node, const char* nodeType) {
  return Run(0, [&]() -> Result<int> {
    auto n = MORVIX_TRY(LookupNode(node));
    MORVIX_TRY_WRAP(n->SetNodeType(HostText(nodeType)),
                    "failed to set node type");
    return 1;
  });
}

char* GetNodeContent(uint64_t node) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto n = MORVIX_TRY(LookupNode(node));
    return n->WithContent(
        [](std::string_view text) { return NewHostString(text); });
  });
}

int SetNodeContent(uint64_t node, const char* content) {
  return Run(0, [&]() -> Result<int> {
    auto n = MORVIX_TRY(LookupNodeReplacingText(node));
    MORVIX_TRY(n->SetContent(HostText(content)));
    return 1;
  });
}

int GetNodeIndex(uint64_t node) {
  return Run(-1, [&]() -> Result<int> {
    auto n = MORVIX_TRY(LookupNode(node));
    std::optional<int64_t> index = n->GetIndex();
    if (!index.has_value()) return -1;
    return morvix::capi::IndexAsInt(*index);
  });
}

int SetNodeIndex(uint64_t node, int index) {
  return Run(0, [&]() -> Result<int> {
    auto n = MORVIX_TRY(LookupNode(node));
    n->SetIndex(morvix::capi::IndexOrNone(index));
    return 1;
  });
}

int GetNodeID(uint64_t node) {
  return Run(0, [&]() -> Result<int> {
    auto n = MORVIX_TRY(LookupNode(node));
    // The lower 32 bits, as a signed int.
    return static_cast<int>(static_cast<uint32_t>(n->GetID()));
  });
}

char* GetNodeUUID(uint64_t node) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto n = MORVIX_TRY(LookupNode(node));
    return NewHostString(n->GetUuid());
  });
}

int IsNodeVirtual(uint64_t node) {
  return Run(0, [&]() -> Result<int> {
    auto n = MORVIX_TRY(LookupNode(node));
    return n->IsVirtual() ? 1 : 0;
  });
}

int SetNodeVirtual(uint64_t node, int isVirtual) {
  return Run(0, [&]() -> Result<int> {
    auto n = MORVIX_TRY(LookupNode(node));
    MORVIX_TRY_WRAP(n->SetVirtual(isVirtual != 0),
                    "failed to set virtual flag");
    return 1;
  });
}

double GetNodeConfidence(uint64_t node) {
  return Run(0.0, [&]() -> Result<double> {
    auto n = MORVIX_TRY(LookupNode(node));
    return n->GetConfidence();
  });
}

int SetNodeConfidence(uint64_t node, double confidence) {
  return Run(0, [&]() -> Result<int> {
    auto n = MORVIX_TRY(LookupNode(node));
    if (!std::isfinite(confidence))
      return Fail("confidence must be a finite number");
    MORVIX_TRY(n->SetConfidence(confidence));
    return 1;
  });
}

int HasNodeConfidence(uint64_t node) {
  return RunSilent(0, [&]() -> std::optional<int> {
    NodePtr n = morvix::capi::FindNode(node);
    if (n == nullptr) return std::nullopt;
    return n->HasConfidence() ? 1 : 0;
  });
}

char* GetNodeContentParts(uint64_t node) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto n = MORVIX_TRY(LookupNode(node));
    auto parts =
        MORVIX_TRY_WRAP(n->GetContentParts(), "failed to get content parts");
    auto json = MORVIX_TRY(morvix::capi::ContentPartsJson(parts));
    return NewHostString(json);
  });
}

int SetNodeContentParts(uint64_t node, const char* partsJson) {
  return Run(0, [&]() -> Result<int> {
    auto n = MORVIX_TRY(LookupNode(node));
    auto parts = MORVIX_TRY(morvix::capi::ParseContentParts(partsJson));
    MORVIX_TRY_WRAP(n->SetContentParts(parts), "failed to set content parts");
    return 1;
  });
}

char* GetNodeAllContent(uint64_t node, const char* separator, int trim) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto n = MORVIX_TRY(LookupNode(node));
    const std::string sep = separator == nullptr ? " " : separator;
    auto text = MORVIX_TRY(n->GetAllContent(sep, trim != 0));
    return NewHostString(text);
  });
}
