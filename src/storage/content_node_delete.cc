// Deleting a node with its subtree, for ContentNodeRepository.
#include <utility>
#include <vector>

#include "model/errors.h"
#include "storage/content_node_repository.h"
#include "storage/query_adapter.h"

namespace morvix::storage {

Result<std::vector<std::vector<int64_t>>> ContentNodeRepository::SubtreeLevels(
    int64_t id) {
  // One read of the children's ids a node, from the parent index alone: it
  // costs less a node than a recursive statement costs a row, and a leaf
  // costs one such read (the recursive statement builds its queue, a table
  // of its own, before it finds nothing).
  std::vector<std::vector<int64_t>> levels{{id}};
  while (true) {
    std::vector<int64_t> below;
    for (const int64_t node : levels.back()) {
      const std::vector<int64_t> children = MORVIX_TRY(q_->ListChildIDs(node));
      for (const int64_t child : children) {
        // Each node has one parent: only `id` itself can be met again.
        if (child == id) {
          return Fail(model::ErrContentTreeCycle.DeriveKeepingIdentity(
              Errorf("node {} is its own descendant", id)));
        }
        below.push_back(child);
      }
    }
    if (below.empty()) return levels;
    levels.push_back(std::move(below));
  }
}

Status ContentNodeRepository::Delete(int64_t node_id) {
  auto lock = q_->Lock();
  const bool outer = q_->InOuterTransaction();
  std::vector<int64_t> deleted;
  MORVIX_TRY(q_->Atomically([&]() -> Status {
    const std::vector<std::vector<int64_t>> levels =
        MORVIX_TRY(SubtreeLevels(node_id));
    deleted.clear();
    for (const std::vector<int64_t>& level : levels) {
      deleted.insert(deleted.end(), level.begin(), level.end());
    }
    MORVIX_TRY(q_->DeleteContentPartsOfNodes(deleted));
    // The deepest nodes first: a node goes after all of its descendants,
    // so the schema's cascade from a node finds no children left to take.
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
      MORVIX_TRY(q_->DeleteContentNodes(*level));
    }
    return {};
  }));
  cache_.BeforeWrite(q_->RollbackGeneration(), outer);
  // Parents before their children: a child's entry then leaves no child
  // list behind to be searched.
  cache_.Remove(deleted);
  if (on_delete_) on_delete_(deleted);
  return {};
}

}  // namespace morvix::storage
