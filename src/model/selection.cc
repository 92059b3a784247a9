// Selection on documents and nodes: the installed selector engine run under
// the document's shared lock, its records made into nodes in document order.
#include "db/errors.h"
#include "model/content_node.h"
#include "model/document.h"
#include "model/document_lock.h"
#include "model/errors.h"
#include "model/node_blocks.h"
#include "model/selection_engine.h"

namespace morvix::model {
namespace {

const Error kNoSelectionEngine{"selector engine is not available"};

// Makes nodes of the records a selection hands over (in blocks, see
// model/node_blocks.h). `root`, when given, stands for its own record.
class NodeMaker final : public RecordSink {
 public:
  NodeMaker(ContentNode::LinksPtr links, ContentNodePtr root, int64_t root_id)
      : links_(std::move(links)), root_(std::move(root)), root_id_(root_id) {}

  void Expect(size_t count) override {
    nodes_.reserve(count);
    left_ = count;
  }
  void Take(NodeRecord record) override {
    if (left_ > 0) --left_;
    const size_t left = left_ + 1;  // this one included
    if (root_ != nullptr && record.Row.ID == root_id_) {
      nodes_.push_back(root_);
      return;
    }
    nodes_.push_back(blocks_.Make(std::move(record), links_, left));
  }

  ContentNodeList Nodes() { return std::move(nodes_); }

 private:
  const ContentNode::LinksPtr links_;
  const ContentNodePtr root_;
  const int64_t root_id_;
  size_t left_ = 0;
  NodeBlocks blocks_;
  ContentNodeList nodes_;
};

// The engine's nodes for `start`, in document order. Called qualified: a
// call looked up by its arguments would look into the JSON library's types.
Result<ContentNodeList> RunSelection(const NodeRecord& start,
                                     const RepositoryManagerPtr& repos,
                                     std::string_view selector,
                                     const JsonMap& variables,
                                     NodeMaker& nodes) {
  std::shared_ptr<const SelectionEngine> engine = GetSelectionEngine();
  if (engine == nullptr) return Fail(kNoSelectionEngine);
  MORVIX_TRY(engine->Run(start, repos, selector, variables, nodes));
  return nodes.Nodes();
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
  // The held root's row, as any node's (see content_node_row.cc).
  const std::optional<int64_t> root_row = content_node_->ReadRowLocked();
  if (!root_row.has_value()) return Fail(db::ErrNoRows);
  NodeMaker nodes(LinksLocked(false), content_node_, *root_row);
  return model::RunSelection(content_node_->record_, repos_, selector,
                             variables, nodes);
}

Result<ContentNodeList> Document::Select(std::string_view selector,
                                         const JsonMap& variables) {
  auto guard = ReadLock();
  return SelectLocked(selector, variables);
}

Result<ContentNodePtr> Document::SelectFirst(std::string_view selector,
                                             const JsonMap& variables) {
  auto guard = ReadLock();
  return FirstOrNull(MORVIX_TRY(SelectLocked(selector, variables)));
}

Result<ContentNodeList> ContentNode::SelectLocked(
    std::string_view selector, const JsonMap& variables) const {
  MORVIX_TRY(NeedsRepositoriesLocked());
  // The database holds no row to select from.
  if (!ReadRowLocked().has_value()) return Fail(db::ErrNoRows);
  NodeMaker nodes(RelativeLinks(), nullptr, 0);
  return model::RunSelection(record_, links().repos, selector, variables,
                             nodes);
}

Result<ContentNodeList> ContentNode::Select(std::string_view selector,
                                            const JsonMap& variables) const {
  auto guard = MORVIX_TRY(ReadLock());
  return SelectLocked(selector, variables);
}

Result<ContentNodePtr> ContentNode::SelectFirst(
    std::string_view selector, const JsonMap& variables) const {
  auto guard = MORVIX_TRY(ReadLock());
  return FirstOrNull(MORVIX_TRY(SelectLocked(selector, variables)));
}

}  // namespace morvix::model
