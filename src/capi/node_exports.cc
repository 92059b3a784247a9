// Content nodes: creation, the document's root, a node's own fields, its
// content parts and the text of its subtree.
#include <bit>
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "capi/content_parts_json.h"
#include "capi/export.h"
#include "capi/handles.h"
#include "model/content_node.h"
#include "model/document.h"
#include "morvix/morvix.h"

namespace morvix::capi {
namespace {

// C has no optional int, so a negative number stands for no index: -1 becomes nullopt, while 0
// stays a real first position.
std::optional<int64_t> IndexOrNone(int index) {
  if (index < 0) return std::nullopt;
  return index;
}

// The stored index as a C int; stored values come from files and may not fit.
Result<int> IndexAsInt(int64_t index) {
  // Out-of-range values are refused because a plain cast would give a wrong but believable index:
  // 4294967296 would typically turn into 0.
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
using morvix::capi::AnswerGone;
using morvix::capi::HostText;
using morvix::capi::LookupDocument;
using morvix::capi::LookupNode;
using morvix::capi::LookupNodeReplacingText;
using morvix::capi::NewHostString;
using morvix::capi::NodePtr;
using morvix::capi::NodeRole;
using morvix::capi::PlainNode;
using morvix::capi::RegisterNode;
using morvix::capi::RegisterNodeOrZero;
using morvix::capi::Run;
using morvix::capi::RunOnNode;
using morvix::capi::RunSilent;
using morvix::model::NodeRecord;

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
  // The defaults are not virtual, no parent and index -1. The call goes through the longer export
  // so that both ways of creating a node share one path.
  return DocumentCreateNodeWithOptions(document, nodeType, content, 0, 0, -1);
}

uint64_t DocumentCreateNodeWithOptions(uint64_t document, const char* nodeType,
                                       const char* content, int isVirtual,
                                       uint64_t parent, int index) {
  return Run<uint64_t>(0, [&]() -> Result<uint64_t> {
    // The role is built once, on the first call, and is deliberately not destroyed, so the
    // reference stays valid even while the process shuts down. C++ makes this initialization safe
    // when several threads arrive together.
    static const NodeRole* const parent_role =
        new NodeRole{"invalid parent node handle",
                     "parent handle does not contain a content node"};
    auto doc = MORVIX_TRY(LookupDocument(document));
    NodePtr parent_node;
    // Handle 0 means no parent and is not looked up, which leaves parent_node null. Any other
    // value must resolve to a node, or the call fails with the wording for a parent and creates
    // nothing.
    if (parent != 0) {
      parent_node = MORVIX_TRY(LookupNode(parent, *parent_role));
    }
    // AnswerGone receives the same role as the lookup, so messages about the parent keep one
    // wording. The index is passed as the raw int here, without IndexOrNone.
    auto node = MORVIX_TRY(AnswerGone(
        doc->CreateNodeWithIndexOptions(HostText(nodeType), HostText(content),
                                        isVirtual != 0, parent_node, index),
        *parent_role));
    return RegisterNode(std::move(node));
  });
}

uint64_t AddChildContent(uint64_t parent, const char* nodeType,
                         const char* content, int index) {
  return RunOnNode<uint64_t>(
      0, parent, [&](const NodePtr& node) -> Result<uint64_t> {
        auto child = MORVIX_TRY_WRAP(
            node->AddChildContent(HostText(nodeType), HostText(content),
                                  morvix::capi::IndexOrNone(index)),
            "failed to add child content");
        return RegisterNode(std::move(child));
      });
}

uint64_t GetDocumentContentNode(uint64_t document) {
  return Run<uint64_t>(0, [&]() -> Result<uint64_t> {
    auto doc = MORVIX_TRY(LookupDocument(document));
    // A document without a content node is not an error; the host reads 0.
    return RegisterNodeOrZero(doc->GetContentNode());
  });
}

int SetDocumentContentNode(uint64_t document, uint64_t node) {
  return Run(0, [&]() -> Result<int> {
    auto doc = MORVIX_TRY(LookupDocument(document));
    NodePtr root;
    // With handle 0 the root stays null, and that null is what SetContentNode receives. A nonzero
    // handle that does not resolve ends the call before the document is changed.
    if (node != 0) root = MORVIX_TRY(LookupNode(node));
    MORVIX_TRY(AnswerGone(doc->SetContentNode(std::move(root)), PlainNode()));
    return 1;
  });
}

char* GetNodeType(uint64_t node) {
  return RunOnNode<char*>(nullptr, node, [](const NodePtr& n) {
    // The host string is made inside the callback, while the record is at hand. A reference to
    // r.Type must not be carried out of it.
    return n->WithRecord(
        [](const NodeRecord& r) { return NewHostString(r.Type); });
  });
}

int SetNodeType(uint64_t node, const char* nodeType) {
  return RunOnNode(0, node, [&](const NodePtr& n) -> Result<int> {
    MORVIX_TRY_WRAP(n->SetNodeType(HostText(nodeType)),
                    "failed to set node type");
    return 1;
  });
}

char* GetNodeContent(uint64_t node) {
  return RunOnNode<char*>(nullptr, node, [](const NodePtr& n) {
    // view() refers to text held by the record, so it has to be turned into a host string before
    // the callback returns.
    return n->WithRecord(
        [](const NodeRecord& r) { return NewHostString(r.Content.view()); });
  });
}

int SetNodeContent(uint64_t node, const char* content) {
  return Run(0, [&]() -> Result<int> {
    // This export uses Run and its own lookup, because RunOnNode would resolve the handle before
    // the body starts and leave no place for LookupNodeReplacingText.
    auto n = MORVIX_TRY(LookupNodeReplacingText(node));
    MORVIX_TRY(AnswerGone(n->SetContent(HostText(content)), PlainNode()));
    return 1;
  });
}

int GetNodeIndex(uint64_t node) {
  return RunOnNode(-1, node, [](const NodePtr& n) -> Result<int> {
    // The optional is copied out of the record first, so the range check below can return its own
    // error outside the callback. A node without an index reads -1, the same value that is given
    // for failure.
    const std::optional<int64_t> index = MORVIX_TRY(
        n->WithRecord([](const NodeRecord& r) { return r.Row.Idx; }));
    if (!index.has_value()) return -1;
    return morvix::capi::IndexAsInt(*index);
  });
}

int SetNodeIndex(uint64_t node, int index) {
  return RunOnNode(0, node, [&](const NodePtr& n) -> Result<int> {
    // A negative index is passed on as no index, which matches the -1 that GetNodeIndex gives for
    // a node without one.
    MORVIX_TRY(n->SetIndex(morvix::capi::IndexOrNone(index)));
    return 1;
  });
}

int GetNodeID(uint64_t node) {
  return RunOnNode(0, node, [](const NodePtr& n) {
    // The lower 32 bits, as a signed int.
    return n->WithRecord([](const NodeRecord& r) {
      // Different nodes can share this number: IDs 2 and 4294967298 both give 2, and 2147483648
      // comes back as -2147483648. GetNodeUUID gives the whole ID.
      return static_cast<int>(static_cast<uint32_t>(r.Row.ID));
    });
  });
}

char* GetNodeUUID(uint64_t node) {
  return RunOnNode<char*>(nullptr, node, [](const NodePtr& n) {
    return n->WithRecord([](const NodeRecord& r) {
      // The signed ID is printed as the unsigned number with the same bits, so a stored -1 reads
      // "18446744073709551615" and no minus sign appears.
      const uint64_t id = std::bit_cast<uint64_t>(r.Row.ID);
      // An ID of 0 gives an empty string and not "0". That is still a string, unlike the NULL
      // given for failure.
      return NewHostString(id == 0 ? std::string() : std::to_string(id));
    });
  });
}

int IsNodeVirtual(uint64_t node) {
  return RunOnNode(0, node, [](const NodePtr& n) {
    return n->WithRecord([](const NodeRecord& r) {
      // A missing flag counts as not virtual, and any nonzero stored value is reduced to 1.
      return r.Row.Virtual.value_or(0) != 0 ? 1 : 0;
    });
  });
}

int SetNodeVirtual(uint64_t node, int isVirtual) {
  return RunOnNode(0, node, [&](const NodePtr& n) -> Result<int> {
    MORVIX_TRY_WRAP(n->SetVirtual(isVirtual != 0),
                    "failed to set virtual flag");
    return 1;
  });
}

double GetNodeConfidence(uint64_t node) {
  return RunOnNode(0.0, node, [](const NodePtr& n) {
    return n->WithRecord([](const NodeRecord& r) {
      // A node without a score reads 0.0, just like one whose score is 0.0. HasNodeConfidence
      // tells the two apart.
      return r.Row.ConfidenceScore.value_or(0.0);
    });
  });
}

int SetNodeConfidence(uint64_t node, double confidence) {
  return RunOnNode(0, node, [&](const NodePtr& n) -> Result<int> {
    // NaN and the infinities are refused before the node is touched. No other range is enforced
    // here, so 1.5 or -2 goes on to the model.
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
    Result<bool> has = n->WithRecord(
        [](const NodeRecord& r) { return r.Row.ConfidenceScore.has_value(); });
    // has.has_value() says whether the record could be read, while *has says whether a score is
    // stored. The first must be checked before the second is used.
    if (!has.has_value()) return std::nullopt;
    return *has ? 1 : 0;
  });
}

char* GetNodeContentParts(uint64_t node) {
  return RunOnNode<char*>(nullptr, node, [](const NodePtr& n) -> Result<char*> {
    auto parts =
        MORVIX_TRY_WRAP(n->GetContentParts(), "failed to get content parts");
    auto json = MORVIX_TRY(morvix::capi::ContentPartsJson(parts));
    return NewHostString(json);
  });
}

int SetNodeContentParts(uint64_t node, const char* partsJson) {
  return RunOnNode(0, node, [&](const NodePtr& n) -> Result<int> {
    // Parsing comes before the change, so text that cannot be parsed ends the call with the node's
    // parts as they were.
    auto parts = MORVIX_TRY(morvix::capi::ParseContentParts(partsJson));
    MORVIX_TRY_WRAP(n->SetContentParts(parts), "failed to set content parts");
    return 1;
  });
}

char* GetNodeAllContent(uint64_t node, const char* separator, int trim) {
  return RunOnNode<char*>(
      nullptr, node, [&](const NodePtr& n) -> Result<char*> {
        // Only a null separator selects the single space. An empty string is kept and joins the
        // pieces with nothing between them.
        const std::string sep = separator == nullptr ? " " : separator;
        auto text = MORVIX_TRY(n->GetAllContent(sep, trim != 0));
        return NewHostString(text);
      });
}
