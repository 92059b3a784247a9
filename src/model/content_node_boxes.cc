// The bounding box operations of ContentNode.
#include <algorithm>
#include <cmath>
#include <vector>

#include "model/bounding_box_repository.h"
#include "model/content_node.h"
#include "model/document_lock.h"
#include "model/errors.h"
#include "model/node_repositories.h"

namespace morvix::model {
namespace {

// The box `c` of the node's row `id`: a first box is stored as given, a
// box that replaces one needs x1 <= x2 and y1 <= y2. Whether the node has a
// box is read as the file holds it: run in one write transaction of the
// file (NodeWriter::InWriteSteps).
Status WriteBox(RectangularBoundingBoxRepository& boxes, int64_t id,
                const BoxCoordinates& c) {
  const RectangularBoundingBox box{
      .ContentNodeID = id, .X1 = c[0], .Y1 = c[1], .X2 = c[2], .Y2 = c[3]};
  std::optional<RectangularBoundingBox> existing =
      MORVIX_TRY_WRAP(boxes.GetStoredByContentNodeID(id),
                      "failed to check existing bounding box");
  if (!existing.has_value()) return boxes.Create(box);
  if (box.X1 > box.X2) {
    return Fail(NewValidationError(
        "bounding box x2 must be greater than or equal to x1"));
  }
  if (box.Y1 > box.Y2) {
    return Fail(NewValidationError(
        "bounding box y2 must be greater than or equal to y1"));
  }
  return boxes.Update(box);
}

}  // namespace

Result<std::optional<RectangularBoundingBox>>
ContentNode::GetBoundingBoxLocked() const {
  if (!HasManagerLocked()) return std::optional<RectangularBoundingBox>();
  const std::optional<int64_t> id = ReadRowLocked();
  if (id.value_or(0) == 0) return std::optional<RectangularBoundingBox>();
  return links().repos->BoundingBoxes().GetByContentNodeID(*id);
}

Result<std::optional<RectangularBoundingBox>> ContentNode::GetBoundingBox()
    const {
  auto guard = MORVIX_TRY(ReadLockOneStatement());
  return GetBoundingBoxLocked();
}

Result<std::optional<BoxCoordinates>> ContentNode::GetBoundingBoxCoordinates()
    const {
  auto guard = MORVIX_TRY(ReadLockOneStatement());
  std::optional<RectangularBoundingBox> box =
      MORVIX_TRY(GetBoundingBoxLocked());
  if (!box.has_value()) return std::optional<BoxCoordinates>();
  return std::optional<BoxCoordinates>(GetCoordinates(*box));
}

Status ContentNode::SetBoundingBoxLocked(const BoxCoordinates& c) {
  if (!HasManagerLocked()) {
    return Fail(NewValidationError(
        "bounding box persistence requires full repository manager (use "
        "SetRepositoryManager)"));
  }
  // A stored box that is not finite could not be written as JSON again.
  if (!std::all_of(c.begin(), c.end(),
                   [](double v) { return std::isfinite(v); })) {
    return Fail(
        NewValidationError("bounding box coordinates must be finite numbers"));
  }
  MORVIX_TRY(WriteRowLocked());
  const int64_t id = MORVIX_TRY(
      StoreIfNewLocked("failed to save node before setting bounding box"));
  return InWriteStepsLocked(
      [&] { return WriteBox(links().repos->BoundingBoxes(), id, c); });
}

Status ContentNode::SetBoundingBox(double x1, double y1, double x2, double y2) {
  auto guard = MORVIX_TRY(WriteLock());
  return SetBoundingBoxLocked({x1, y1, x2, y2});
}

Status ContentNode::SetBboxFromChildren() {
  return WithManager(kWrite, [&](RepositoryManager& repos) -> Status {
    MORVIX_TRY(WriteRowLocked());
    // The children's boxes are read, and the node's box written, in one
    // write transaction of the file.
    return InWriteStepsLocked([&]() -> Status {
      const std::optional<int64_t> id = ReadRowLocked();
      if (!id.has_value()) return {};
      const std::vector<RectangularBoundingBox> boxes =
          MORVIX_TRY_WRAP(repos.BoundingBoxes().GetStoredChildBoxes(*id),
                          "failed to get children");
      std::optional<BoxCoordinates> united;
      for (const RectangularBoundingBox& box : boxes) {
        const BoxCoordinates c = GetCoordinates(box);
        if (!united.has_value()) {
          united = c;
          continue;
        }
        BoxCoordinates& u = *united;
        u[0] = std::min(u[0], c[0]);
        u[1] = std::min(u[1], c[1]);
        u[2] = std::max(u[2], c[2]);
        u[3] = std::max(u[3], c[3]);
      }
      if (!united.has_value()) return {};
      return SetBoundingBoxLocked(*united);
    });
  });
}

Status ContentNode::ClearBoundingBoxLocked() {
  const int64_t id = MORVIX_TRY(WriteRowLocked());
  if (!HasManagerLocked() || id == 0) return {};
  return links().repos->BoundingBoxes().Delete(id);
}

Status ContentNode::ClearBoundingBox() {
  auto guard = MORVIX_TRY(WriteLock());
  return ClearBoundingBoxLocked();
}

}  // namespace morvix::model
