/*
 * Answers box reads from the cache where q_->FromCache lets it, and from the database otherwise,
 * while writes go to the database first. Create, Update and Delete hold the connection's lock over
 * the statement, then PrepareCacheWrite, then the change to the cache, in that order; a failed
 * statement returns before the cache is touched. PreloadCache fills the cache from one listing of
 * all boxes, and ListAll and GetStoredChildBoxes go past it.
 */
#include "storage/bounding_box_repository.h"
#include "storage/query_adapter.h"

#include <utility>

namespace morvix::storage {

void RectangularBoundingBoxRepository::PrepareCacheWrite() {
  cache_.BeforeWrite(q_->RollbackGeneration(), q_->InOuterTransaction());
}

Result<std::optional<model::RectangularBoundingBox>>
RectangularBoundingBoxRepository::GetByContentNodeID(int64_t node_id) {
  return BoxOf(node_id, CacheRead::kSnapshot);
}

Result<std::optional<model::RectangularBoundingBox>>
RectangularBoundingBoxRepository::GetStoredByContentNodeID(int64_t node_id) {
  return BoxOf(node_id, CacheRead::kFile);
}

Result<std::optional<model::RectangularBoundingBox>>
RectangularBoundingBoxRepository::BoxOf(int64_t node_id, CacheRead read) {
  if (auto cached =
          q_->FromCache(read,
                        [&] {
                          // Entries taken from a transaction that was since rolled back must go
                          // before the lookup, or a box that was never committed could be
                          // returned.
                          cache_.DropIfRolledBack(q_->RollbackGeneration());
                          return cache_.Find(node_id);
                        });
      cached.has_value()) {
    return std::move(*cached);
  }
  return ReadBox(node_id);
}

Result<std::optional<model::RectangularBoundingBox>>
RectangularBoundingBoxRepository::ReadBox(int64_t node_id) {
  Result<model::RectangularBoundingBox> box =
      q_->GetRectangularBoundingBoxByContentNodeID(node_id);
  if (!box.has_value()) {
    // A node without a box is an ordinary answer, an empty optional; any other error is passed on.
    if (Is(box.error(), db::ErrNoRows)) {
      return std::optional<model::RectangularBoundingBox>();
    }
    return Fail(box.error());
  }
  return std::optional<model::RectangularBoundingBox>(*box);
}

Result<std::vector<model::RectangularBoundingBox>>
RectangularBoundingBoxRepository::GetStoredChildBoxes(int64_t node_id) {
  return q_->ListChildBoxes(node_id);
}

Status RectangularBoundingBoxRepository::Create(
    const model::RectangularBoundingBox& box) {
  // Held until the cache has changed too, so that the cache takes writes in the order in which the
  // database took them.
  auto lock = q_->Lock();
  model::RectangularBoundingBox stored =
      MORVIX_TRY(q_->CreateRectangularBoundingBox(box));
  PrepareCacheWrite();
  // The row the statement returned is cached, not the caller's argument.
  cache_.Put(stored);
  return {};
}

Status RectangularBoundingBoxRepository::Update(
    const model::RectangularBoundingBox& box) {
  auto lock = q_->Lock();
  const bool rewritten = MORVIX_TRY(q_->UpdateRectangularBoundingBox(box));
  PrepareCacheWrite();
  // Rewriting a node without a box changes nothing, in the cache as well;
  // a box the cache does not hold (another connection's) is entered.
  if (rewritten) cache_.Put(box);
  return {};
}

Status RectangularBoundingBoxRepository::Delete(int64_t node_id) {
  auto lock = q_->Lock();
  MORVIX_TRY(q_->DeleteRectangularBoundingBox(node_id));
  PrepareCacheWrite();
  cache_.Remove({node_id});
  return {};
}

void RectangularBoundingBoxRepository::ForgetNodes(
    const std::vector<int64_t>& node_ids) {
  PrepareCacheWrite();
  cache_.Remove(node_ids);
}

Result<std::vector<model::RectangularBoundingBox>>
RectangularBoundingBoxRepository::ListAll() {
  return q_->ListRectangularBoundingBoxes();
}

Status RectangularBoundingBoxRepository::PreloadCache() {
  auto lock = q_->Lock();
  std::optional<uint64_t> pinned;
  // Rows read inside an open transaction may still be undone, so the generation they belong to
  // goes with them; outside one, pinned stays empty.
  if (q_->InOuterTransaction()) pinned = q_->RollbackGeneration();
  std::vector<model::RectangularBoundingBox> boxes =
      MORVIX_TRY(q_->ListRectangularBoundingBoxes());
  cache_.Load(std::move(boxes), pinned);
  return {};
}

void RectangularBoundingBoxRepository::ClearCache() { cache_.Clear(); }

}  // namespace morvix::storage
