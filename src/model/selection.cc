// Selection on documents and nodes: the installed selector engine run under
// the document's shared lock, its records made into nodes in document order.
#include "model/content_node.h"
#include "model/document.h"
#include "model/document_lock.h"
#include "model/errors.h"
#include "model/selection_engine.h"

namespace morvix::model {
namespace {

const Error kNoSelectionEngine{"selector engine is not available"};

// The installed engine; it gives its records in document order.
Result<std::shared_ptr<const SelectionEngine>> Engine() {
  std::shared_ptr<const SelectionEngine> engine = GetSelectionEngine();
  if (engine == nullptr) return Fail(kNoSelectionEngine);
  return engine;
}

template <typename List>
typename List::value_type FirstOrNull(List list) {
  if (list.empty()) return nullptr;
  return std::move(list.front());
}

}  // namespace

Result<ContentNodeList> Document::SelectLocked(std::string_view selector,
                                               const JsonMap& variables) {
  if (IsClosed()) return Fail(ErrDocumentClosed);
  if (content_node_ == nullptr) return ContentNodeList();
  const NodeRecord& root = content_node_->record_;
  std::shared_ptr<const SelectionEngine> engine = MORVIX_TRY(Engine());
  NodeRecords records =
      MORVIX_TRY(engine->Run(root, repos_, selector, variables));
  ContentNodeList nodes;
  nodes.reserve(records.size());
  const ContentNode::Wiring wiring = WiringLocked(false);
  for (NodeRecord& record : records) {
    if (record.Row.ID == root.Row.ID) {
      nodes.push_back(content_node_);
    } else {
      nodes.push_back(std::make_shared<ContentNode>(std::move(record), wiring));
    }
  }
  return nodes;
}

Result<ContentNodeList> Document::Select(std::string_view selector,
                                         const JsonMap& variables) {
  auto guard = lock_->Read();
  return SelectLocked(selector, variables);
}

Result<ContentNodePtr> Document::SelectFirst(std::string_view selector,
                                             const JsonMap& variables) {
  auto guard = lock_->Read();
  return FirstOrNull(MORVIX_TRY(SelectLocked(selector, variables)));
}

Result<ContentNodeList> ContentNode::SelectLocked(
    std::string_view selector, const JsonMap& variables) const {
  MORVIX_TRY(NeedsRepositoriesLocked());
  std::shared_ptr<const SelectionEngine> engine = MORVIX_TRY(Engine());
  NodeRecords records =
      MORVIX_TRY(engine->Run(record_, repos_, selector, variables));
  ContentNodeList nodes;
  nodes.reserve(records.size());
  for (NodeRecord& record : records) {
    nodes.push_back(NewRelative(std::move(record)));
  }
  return nodes;
}

Result<ContentNodeList> ContentNode::Select(std::string_view selector,
                                            const JsonMap& variables) const {
  auto guard = DocumentLock::Read(lock_);
  return SelectLocked(selector, variables);
}

Result<ContentNodePtr> ContentNode::SelectFirst(
    std::string_view selector, const JsonMap& variables) const {
  auto guard = DocumentLock::Read(lock_);
  return FirstOrNull(MORVIX_TRY(SelectLocked(selector, variables)));
}

}  // namespace morvix::model
