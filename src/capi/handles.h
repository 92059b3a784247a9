// Typed access to the handle registry for the exports: resolving handle
// arguments with the messages the host sees, and registering returned
// objects under new handles.
#ifndef MORVIX_CAPI_HANDLES_H_
#define MORVIX_CAPI_HANDLES_H_

#include <cstdint>
#include <memory>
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

Result<NodePtr> LookupNode(uint64_t handle, const NodeRole& role = PlainNode());
// LookupNode for a call that replaces the node's text: a node that reads
// its row again after a rollback leaves the text to the call.
Result<NodePtr> LookupNodeReplacingText(uint64_t handle);
// The node, or nothing when the handle is unknown or names something else.
NodePtr FindNode(uint64_t handle);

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

}  // namespace morvix::capi

#endif  // MORVIX_CAPI_HANDLES_H_
