// Typed access to the handle registry for the exports: resolving handle
// arguments with the messages the host sees, and registering returned
// objects under new handles.
#ifndef MORVIX_CAPI_HANDLES_H_
#define MORVIX_CAPI_HANDLES_H_

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capi/export.h"
#include "capi/handle_registry.h"
#include "common/error.h"
#include "common/large_buffers.h"

namespace morvix::model {
class Document;
class ContentNode;
}  // namespace morvix::model

namespace morvix::capi {

using DocumentPtr = std::shared_ptr<model::Document>;
using NodePtr = std::shared_ptr<model::ContentNode>;
// The same type as model::ContentNodeList.
using NodePtrList = LargeVector<NodePtr>;

// A document acquired for the length of one export.
class AcquiredDocument {
 public:
  explicit AcquiredDocument(HandleRegistry::Lease lease)
      : lease_(std::move(lease)),
        document_(std::static_pointer_cast<model::Document>(lease_.object())) {}

  model::Document& operator*() const { return *document_; }
  model::Document* operator->() const { return document_.get(); }
  const DocumentPtr& ptr() const { return document_; }
  uint64_t handle() const { return lease_.handle(); }

 private:
  HandleRegistry::Lease lease_;
  DocumentPtr document_;
};

// "invalid document handle" for an unknown, closed or non-document handle.
Result<AcquiredDocument> AcquireDocument(uint64_t handle);
// A look-up, which does not test the closed mark: "invalid document handle",
// "handle does not contain a document".
Result<DocumentPtr> LookupDocument(uint64_t handle);

// The messages of one node handle argument: "invalid <role> handle" and
// "<role> handle does not contain a content node"; for the plain role ""
// they read "invalid node handle" and "handle does not contain a content
// node".
struct NodeRole {
  std::string unknown;
  std::string wrong_kind;
};
// Static: looking up a plain node handle allocates nothing.
const NodeRole& PlainNode();
NodeRole NamedNode(const std::string& role);

// A node that no longer exists (after a rollback, see RollbackTransaction
// in morvix.h) answers as an unknown handle. The look-up answers so at once
// for a node known to be gone; a node it finds present may be gone by the
// time the call takes the node's lock, and the model's operation then fails
// with model::ErrNodeGone, found under the lock it works under, which
// AnswerGone (or RunOnNode) turns into the same answer.
Result<NodePtr> LookupNode(uint64_t handle, const NodeRole& role = PlainNode());
// LookupNode for a call that replaces the node's text: a node that reads
// its row again after a rollback leaves the text to the call.
Result<NodePtr> LookupNodeReplacingText(uint64_t handle);
// The node, or nothing when the handle is unknown or names something else.
NodePtr FindNode(uint64_t handle);

// Whether `err` says that a node argument was gone (model::ErrNodeGone).
bool IsGoneNodeError(const Error& err);
// A look-up (a tag or feature by name) for a call that answers "none" when
// it fails: nothing for any failure but a gone node's, which it passes on.
template <typename T>
Result<std::optional<T>> NothingUnlessGone(Result<std::optional<T>> found) {
  if (!found.has_value() && !IsGoneNodeError(found.error())) {
    return std::optional<T>();
  }
  return found;
}
// `err`, or `role`'s message for an unknown handle where `err` says that the
// node was gone.
Error GoneAs(const Error& err, const NodeRole& role);
// A call's result, but a failure for a gone node becomes `role`'s message
// for an unknown handle.
template <typename T>
Result<T> AnswerGone(Result<T>&& result, const NodeRole& role) {
  if (!result.has_value()) [[unlikely]] {
    return Fail(GoneAs(result.error(), role));
  }
  return std::move(result);
}
// One node argument of a call of several.
struct NodeArgument {
  const model::ContentNode* node;
  const NodeRole* role;
};
// The message of the first argument whose node is gone (the first one's
// when none is known to be).
Error GoneArgumentError(std::initializer_list<NodeArgument> args);
// The index of the first of a list of node arguments known to be gone.
std::optional<size_t> FirstKnownGone(const NodePtrList& nodes);
// AnswerGone for a call of several node arguments, in argument order.
template <typename T>
Result<T> AnswerGone(Result<T>&& result,
                     std::initializer_list<NodeArgument> args) {
  if (!result.has_value() && IsGoneNodeError(result.error())) [[unlikely]] {
    return Fail(GoneArgumentError(args));
  }
  return std::move(result);
}

// The frame of an export on one node handle: Run, with the handle looked
// up first (`role`'s messages) and body(const NodePtr&) -> Result<T> run on
// its node; the node found gone answers as an unknown handle.
template <typename T, typename Body>
T RunOnNode(T failure, uint64_t handle, Body&& body,
            const NodeRole& role = PlainNode()) noexcept {
  return RunNamingErrors<T>(
      std::move(failure),
      [&]() -> Result<T> {
        const NodePtr node = MORVIX_TRY(LookupNode(handle, role));
        return std::forward<Body>(body)(node);
      },
      [&](const Error& err) { return GoneAs(err, role); });
}

// New registry entries. A node's entry keeps its document alive (open
// until the last handle of it or of its nodes goes).
uint64_t RegisterDocument(DocumentPtr document);
uint64_t RegisterNode(NodePtr node);
// 0 for a null node.
uint64_t RegisterNodeOrZero(NodePtr node);
std::vector<uint64_t> RegisterNodes(const NodePtrList& nodes);

// A host handle array with one new handle per node; the count goes to
// `*count`. NULL (count 0) for an empty list. "failed to allocate memory for
// handles" when no memory is given (nothing is registered then).
Result<uint64_t*> NewHostNodeArray(NodePtrList nodes, int* count);

// The frame of the exports that return a handle array: `count` is set to 0
// first and must not be NULL; `body` returns Result<NodePtrList>.
template <typename Body>
uint64_t* RunNodeArray(int* count, Body&& body) noexcept {
  if (count != nullptr) *count = 0;
  return Run<uint64_t*>(nullptr, [&]() -> Result<uint64_t*> {
    if (count == nullptr) return Fail("count pointer cannot be null");
    auto nodes = MORVIX_TRY(body());
    return NewHostNodeArray(std::move(nodes), count);
  });
}
// RunNodeArray on one node handle, as RunOnNode: body(const NodePtr&).
template <typename Body>
uint64_t* RunNodeArrayOnNode(int* count, uint64_t handle,
                             Body&& body) noexcept {
  return RunNodeArray(count, [&]() -> Result<NodePtrList> {
    const NodePtr node = MORVIX_TRY(LookupNode(handle));
    Result<NodePtrList> nodes = std::forward<Body>(body)(node);
    if (!nodes.has_value()) [[unlikely]] {
      return Fail(GoneAs(nodes.error(), PlainNode()));
    }
    return nodes;
  });
}

}  // namespace morvix::capi

#endif  // MORVIX_CAPI_HANDLES_H_
