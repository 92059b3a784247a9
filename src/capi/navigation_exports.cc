// Tree navigation: siblings under a type filter, paths, ancestors and
// descendants, first and last children, depth and page, and the yes-or-no
// questions about a node's place.
#include <climits>
#include <optional>
#include <string>

#include "capi/export.h"
#include "capi/handles.h"
#include "model/content_node.h"
#include "morvix/morvix.h"

namespace morvix::capi {
namespace {

// Both limits are tested before the cast, so a value out of range becomes an error and is not
// silently cut. For example, 2147483648 with "depth" gives "depth 2147483648 does not fit in an
// int", while -1 passes unchanged.
Result<int> AsInt(int64_t v, const char* what) {
  if (v < INT_MIN || v > INT_MAX)
    return Fail(Errorf("{} {} does not fit in an int", what, v));
  return static_cast<int>(v);
}

// An absent index (nothing recorded) reads -1.
Result<int> IndexOrMinusOne(Result<std::optional<int64_t>> index,
                            const char* context) {
  // A failed read leaves here under context, before the optional is looked at. The result is taken
  // by value so that it can be moved into the macro.
  const std::optional<int64_t> value =
      MORVIX_TRY_WRAP(std::move(index), context);
  // Index 0 is a real position, so absence needs a value below it. The callers also give -1 to
  // RunOnNode for failure.
  if (!value.has_value()) return -1;
  return AsInt(*value, "child index");
}

}  // namespace
}  // namespace morvix::capi

using morvix::Fail;
using morvix::Result;
using morvix::Wrap;
using morvix::capi::FindNode;
using morvix::capi::HostText;
using morvix::capi::NodePtr;
using morvix::capi::RegisterNodeOrZero;
using morvix::capi::Run;
using morvix::capi::RunNodeArrayOnNode;
using morvix::capi::RunOnNode;
using morvix::capi::RunSilent;
using morvix::model::NodeRecord;

// The two flags arrive as C ints and any nonzero value counts as true. traverse is different: it
// is passed on as a number, so its exact value matters to the model.
uint64_t GetNextNode(uint64_t node, const char* typePattern, int skipVirtual,
                     int includeEmpty, int traverse) {
  return RunOnNode<uint64_t>(
      0, node, [&](const NodePtr& n) -> Result<uint64_t> {
        // A search that ends without a node is not an error; it goes through RegisterNodeOrZero
        // and the host reads 0. Errors pass on without an added phrase.
        return RegisterNodeOrZero(
            MORVIX_TRY(n->NextNode(HostText(typePattern), skipVirtual != 0,
                                   includeEmpty != 0, traverse)));
      });
}

uint64_t GetPreviousNode(uint64_t node, const char* typePattern,
                         int skipVirtual, int includeEmpty, int traverse) {
  return RunOnNode<uint64_t>(
      0, node, [&](const NodePtr& n) -> Result<uint64_t> {
        return RegisterNodeOrZero(
            MORVIX_TRY(n->PreviousNode(HostText(typePattern), skipVirtual != 0,
                                       includeEmpty != 0, traverse)));
      });
}

// The answer has three states: 1 for yes, 0 for no and -1 for failure. A host must compare with 1,
// because -1 also counts as true in a C condition.
int HasNextNode(uint64_t node, const char* typePattern, int skipVirtual) {
  return RunOnNode(-1, node, [&](const NodePtr& n) -> Result<int> {
    const bool found =
        MORVIX_TRY_WRAP(n->HasNextNode(HostText(typePattern), skipVirtual != 0),
                        "failed to check has next node");
    return found ? 1 : 0;
  });
}

int NodeMatches(uint64_t node, const char* pattern) {
  return RunOnNode(-1, node, [&](const NodePtr& n) -> Result<int> {
    // MORVIX_TRY yields the bool or leaves with the error, so the choice between 1 and 0 is made
    // only for a match that could be evaluated.
    return MORVIX_TRY(n->Matches(HostText(pattern))) ? 1 : 0;
  });
}

int HasPreviousNode(uint64_t node, const char* typePattern, int skipVirtual) {
  return RunOnNode(-1, node, [&](const NodePtr& n) -> Result<int> {
    const bool found = MORVIX_TRY_WRAP(
        n->HasPreviousNode(HostText(typePattern), skipVirtual != 0),
        "failed to check has previous node");
    return found ? 1 : 0;
  });
}

uint64_t* GetNodeSiblings(uint64_t node, int* count) {
  // This and the next three exports share one frame: the callable supplies a list of nodes, and
  // RunNodeArrayOnNode is given count along with the node handle. The array and its count belong
  // together, so the host should read both from the same call.
  return RunNodeArrayOnNode(
      count, node,
      [&](const NodePtr& n) -> Result<morvix::model::ContentNodeList> {
        return n->GetSiblings();
      });
}

uint64_t* GetNodePath(uint64_t node, int* count) {
  return RunNodeArrayOnNode(
      count, node,
      [&](const NodePtr& n) -> Result<morvix::model::ContentNodeList> {
        return n->GetPath();
      });
}

uint64_t* GetNodeAncestors(uint64_t node, int* count) {
  return RunNodeArrayOnNode(
      count, node,
      [&](const NodePtr& n) -> Result<morvix::model::ContentNodeList> {
        return MORVIX_TRY_WRAP(n->GetAncestors(), "failed to get ancestors");
      });
}

uint64_t* GetNodeDescendants(uint64_t node, int* count) {
  return RunNodeArrayOnNode(
      count, node,
      [&](const NodePtr& n) -> Result<morvix::model::ContentNodeList> {
        return MORVIX_TRY_WRAP(n->GetDescendants(),
                               "failed to get descendants");
      });
}

int GetNodeDepth(uint64_t node) {
  return RunOnNode(-1, node, [&](const NodePtr& n) -> Result<int> {
    // The model's number is wider than the C result, so it is narrowed through AsInt, and a depth
    // too large for an int is reported as a failure.
    return morvix::capi::AsInt(MORVIX_TRY(n->GetDepth()), "depth");
  });
}

int GetNodePage(uint64_t node) {
  return RunOnNode(-1, node, [&](const NodePtr& n) -> Result<int> {
    return morvix::capi::AsInt(MORVIX_TRY(n->GetPage()), "page");
  });
}

uint64_t GetNodeFirstChild(uint64_t node) {
  return RunOnNode<uint64_t>(
      0, node, [&](const NodePtr& n) -> Result<uint64_t> {
        // A node without children gives an empty result, which reaches the host as 0.
        return RegisterNodeOrZero(MORVIX_TRY(n->FirstChild()));
      });
}

uint64_t GetNodeLastChild(uint64_t node) {
  return RunOnNode<uint64_t>(
      0, node, [&](const NodePtr& n) -> Result<uint64_t> {
        return RegisterNodeOrZero(MORVIX_TRY(n->LastChild()));
      });
}

int GetFirstChildIndex(uint64_t node) {
  return RunOnNode(-1, node, [&](const NodePtr& n) -> Result<int> {
    // The result is passed on unopened, so that IndexOrMinusOne can deal with error, absence and
    // range in one place. A stored index of 4 comes back as 4, no index as -1.
    return morvix::capi::IndexOrMinusOne(n->GetFirstChildIndex(),
                                         "failed to get first child index");
  });
}

int GetLastChildIndex(uint64_t node) {
  return RunOnNode(-1, node, [&](const NodePtr& n) -> Result<int> {
    return morvix::capi::IndexOrMinusOne(n->GetLastChildIndex(),
                                         "failed to get last child index");
  });
}

uint64_t GetNodeAtChildIndex(uint64_t node, int index) {
  return RunOnNode<uint64_t>(
      0, node, [&](const NodePtr& n) -> Result<uint64_t> {
        // The index goes to the model as it came, negative values included. An empty answer
        // becomes 0, and an error gets the phrase.
        return RegisterNodeOrZero(MORVIX_TRY_WRAP(
            n->GetNodeAtIndex(index), "failed to get node at index"));
      });
}

int IsNodeRoot(uint64_t node) {
  // The four questions from here on use RunSilent and FindNode: a handle that finds no node gives
  // nullopt and not an error, and the answer falls back to 0. So 0 means either no or not known.
  return RunSilent(0, [&]() -> std::optional<int> {
    NodePtr n = FindNode(node);
    if (n == nullptr) return std::nullopt;
    Result<bool> root = n->WithRecord(
        [](const NodeRecord& r) { return !r.Row.ParentID.has_value(); });
    // This tests whether the record could be read, not the answer itself. The bool is inside the
    // Result and is read with *root on the next line; mixing the two up would turn every
    // successful read into yes.
    if (!root) return std::nullopt;
    return *root ? 1 : 0;
  });
}

int IsNodeFirstChild(uint64_t node) {
  return RunSilent(0, [&]() -> std::optional<int> {
    NodePtr n = FindNode(node);
    if (n == nullptr) return std::nullopt;
    Result<bool> first = n->WithRecord([](const NodeRecord& r) {
      // A node without a parent counts as first. Under a parent, a missing index is read as 0, so
      // that node counts as first too, while an index of 2 gives no.
      return !r.Row.ParentID.has_value() || r.Row.Idx.value_or(0) == 0;
    });
    if (!first) return std::nullopt;
    return *first ? 1 : 0;
  });
}

int IsNodeLastChild(uint64_t node) {
  return RunSilent(0, [&]() -> std::optional<int> {
    NodePtr n = FindNode(node);
    if (n == nullptr) return std::nullopt;
    // Being last depends on the siblings and not on this node's record alone, so the model is
    // asked instead of reading the row through WithRecord.
    auto last = n->IsLastChild();
    if (!last) return std::nullopt;
    return *last ? 1 : 0;
  });
}

int IsNodeLeaf(uint64_t node) {
  return RunSilent(0, [&]() -> std::optional<int> {
    NodePtr n = FindNode(node);
    if (n == nullptr) return std::nullopt;
    auto leaf = n->IsLeaf();
    // As above, this separates a failed check from a node that has children; both end as 0 for the
    // host.
    if (!leaf) return std::nullopt;
    return *leaf ? 1 : 0;
  });
}
