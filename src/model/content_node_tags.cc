// The tag operations of ContentNode, and tagging children by their place in
// the children's joined text.
#include <utility>

#include "common/json_writer.h"
#include "model/bounding_box_repository.h"
#include "model/content_node.h"
#include "model/document_lock.h"
#include "model/errors.h"
#include "model/node_repositories.h"
#include "model/tag_repository.h"

namespace morvix::model {
namespace {

constexpr char kTagPersistence[] =
    "tag persistence requires full repository manager (use "
    "SetRepositoryManager)";

// A child with the top-left corner of its box, (0, 0) without one.
struct PlacedChild {
  ContentNodePtr node;
  double x1 = 0;
  double y1 = 0;
};

// Reading order: top to bottom and, within a band of 5 units, left to right,
// as this exchange sort leaves it (the comparison is not transitive, so the
// procedure itself is what fixes the order).
void SortIntoReadingOrder(std::vector<PlacedChild>& children) {
  for (size_t i = 0; i + 1 < children.size(); ++i) {
    for (size_t j = i + 1; j < children.size(); ++j) {
      const PlacedChild& a = children[i];
      const PlacedChild& b = children[j];
      const bool above = b.y1 < a.y1 - 5;
      const bool same_band = a.y1 - 5 <= b.y1 && b.y1 <= a.y1 + 5;
      if (above || (same_band && b.x1 < a.x1))
        std::swap(children[i], children[j]);
    }
  }
}

// The first tag of that name of the node's row `id` (0: none) as the file
// holds it, for a write that works from it.
Result<std::optional<model::Tag>> StoredTagByName(TagRepository& tags,
                                                  int64_t id,
                                                  std::string_view name) {
  if (id == 0) return std::optional<model::Tag>();
  TagList named =
      MORVIX_TRY_WRAP(tags.FindStoredByName(id, name), "failed to fetch tags");
  if (named.empty()) return std::optional<model::Tag>();
  return std::optional<model::Tag>(std::move(named.front()));
}

}  // namespace

Result<int64_t> ContentNode::TagRowLocked(std::string_view name) {
  MORVIX_TRY(CheckDocumentOpenLocked());
  MORVIX_TRY(NeedsRepositoriesLocked());
  if (name.empty()) return Fail(NewValidationError("tag name cannot be empty"));
  // Refused before the node is stored: a refused write stores nothing.
  if (!HasManagerLocked()) return Fail(NewValidationError(kTagPersistence));
  MORVIX_TRY(WriteRowLocked());
  return StoreIfNewLocked("failed to save node before tagging");
}

Status ContentNode::TagLocked(std::string_view name,
                              const TagOptions& options) {
  const int64_t id = MORVIX_TRY(TagRowLocked(name));
  model::Tag tag = MORVIX_TRY(NewTag(std::string(name), std::string()));
  ApplyTagOptions(options, tag);
  TagRepository& tags = links().repos->Tags();
  MORVIX_TRY_WRAP(tags.Create(tag), "failed to create tag");
  MORVIX_TRY_WRAP(tags.AddToNode(tag.ID, id), "failed to link tag to node");
  return {};
}

Status ContentNode::Tag(std::string_view name, const TagOptions& options) {
  auto guard = MORVIX_TRY(WriteLock());
  return TagLocked(name, options);
}

Status ContentNode::AddTag(model::Tag& tag) {
  auto guard = MORVIX_TRY(WriteLock());
  if (!HasManagerLocked()) return Fail(NewValidationError(kTagPersistence));
  const int64_t id = MORVIX_TRY(WriteRowLocked());
  TagRepository& tags = links().repos->Tags();
  if (tag.ID == 0) MORVIX_TRY_WRAP(tags.Create(tag), "failed to create tag");
  MORVIX_TRY_WRAP(tags.AddToNode(tag.ID, id), "failed to link tag to node");
  return {};
}

Result<TagList> ContentNode::GetTagsLocked() const {
  MORVIX_TRY(CheckDocumentOpenLocked());
  MORVIX_TRY(NeedsManagerLocked());
  const std::optional<int64_t> id = ReadRowLocked();
  if (id.value_or(0) == 0) return TagList();
  return WrapError(links().repos->Tags().FindByContentNodeID(*id),
                   "failed to fetch tags");
}

Result<TagList> ContentNode::GetTags() const {
  auto guard = MORVIX_TRY(ReadLockOneStatement());
  return GetTagsLocked();
}

bool ContentNode::HasTag(std::string_view name) const {
  auto guard = ReadLockOneStatement();
  if (!guard.has_value()) return false;
  Result<TagList> tags = GetTagsLocked();
  if (!tags.has_value()) return false;
  for (const model::Tag& tag : *tags) {
    if (tag.Name == name) return true;
  }
  return false;
}

Result<std::optional<model::Tag>> ContentNode::GetTagByNameLocked(
    std::string_view name) const {
  TagList tags = MORVIX_TRY(GetTagsLocked());
  for (model::Tag& tag : tags) {
    if (tag.Name == name) return std::optional<model::Tag>(std::move(tag));
  }
  return std::optional<model::Tag>();
}

Result<std::optional<model::Tag>> ContentNode::GetTagByName(
    std::string_view name) const {
  auto guard = MORVIX_TRY(ReadLockOneStatement());
  return GetTagByNameLocked(name);
}

Status ContentNode::RemoveTagLocked(std::string_view name) {
  MORVIX_TRY(CheckDocumentOpenLocked());
  const int64_t id = MORVIX_TRY(WriteRowLocked());
  MORVIX_TRY_WRAP(NeedsManagerLocked(), "failed to find tag");
  // The tag is found and unlinked in one write transaction of the file.
  return InWriteStepsLocked([&]() -> Status {
    std::optional<model::Tag> tag = MORVIX_TRY_WRAP(
        StoredTagByName(links().repos->Tags(), id, name), "failed to find tag");
    if (!tag.has_value()) return Fail(Errorf("tag '{}' not found", name));
    MORVIX_TRY_WRAP(links().repos->Tags().RemoveFromNode(tag->ID, id),
                    "failed to remove tag from database");
    return {};
  });
}

Status ContentNode::RemoveTag(std::string_view name) {
  auto guard = MORVIX_TRY(WriteLock());
  return RemoveTagLocked(name);
}

Status ContentNode::UpdateTag(std::string_view name, const JsonValue& value) {
  return WithRepos(kWrite, [&](RepositoryManager& repos) -> Status {
    const int64_t id = MORVIX_TRY(WriteRowLocked());
    MORVIX_TRY_WRAP(NeedsManagerLocked(), "failed to find tag");
    // The tag row is read and written back in one write transaction of the
    // file, so that no other connection's change to it is lost.
    return InWriteStepsLocked([&]() -> Status {
      std::optional<model::Tag> tag =
          MORVIX_TRY_WRAP(StoredTagByName(links().repos->Tags(), id, name),
                          "failed to find tag");
      if (!tag.has_value()) return Fail(Errorf("tag '{}' not found", name));
      std::string data =
          MORVIX_TRY_WRAP(ToJson(value), "failed to serialize tag value");
      tag->Data = db::Bytes(data.begin(), data.end());
      MORVIX_TRY_WRAP(repos.Tags().Update(*tag),
                      "failed to update tag in database");
      return {};
    });
  });
}

Status ContentNode::RemoveAllTags() {
  return WithManager(kWrite, [&](RepositoryManager& repos) -> Status {
    const int64_t id = MORVIX_TRY(WriteRowLocked());
    if (id == 0) return {};
    return repos.Tags().RemoveAllFromNode(id);
  });
}

Status ContentNode::TagChildrenByFixedPosition(std::string_view name,
                                               int64_t start, int64_t end,
                                               bool sort_by_bbox,
                                               const TagOptions& options) {
  return WithManager(kWrite, [&](RepositoryManager& repos) -> Status {
    MORVIX_TRY(WriteRowLocked());
    // The children are read and tagged in one write transaction of the
    // file; the children tagged before a failure stay tagged.
    return InWriteStepsLocked([&]() -> Status {
      ContentNodeList children =
          MORVIX_TRY_WRAP(GetStoredChildrenLocked(), "failed to get children");
      std::vector<PlacedChild> placed;
      placed.reserve(children.size());
      for (ContentNodePtr& child : children) {
        PlacedChild entry{.node = std::move(child)};
        if (sort_by_bbox) {
          // Each box is read once; nothing changes them meanwhile.
          Result<std::optional<RectangularBoundingBox>> box =
              repos.BoundingBoxes().GetStoredByContentNodeID(
                  entry.node->ReadRowLocked().value_or(0));
          if (box.has_value() && box->has_value()) {
            entry.x1 = (*box)->X1;
            entry.y1 = (*box)->Y1;
          }
        }
        placed.push_back(std::move(entry));
      }
      if (sort_by_bbox) SortIntoReadingOrder(placed);

      int64_t offset = 0;
      for (size_t i = 0; i < placed.size(); ++i) {
        ContentNode& child = *placed[i].node;
        const int64_t length =
            static_cast<int64_t>(child.record_.Content.size());
        const int64_t span_start = offset;
        const int64_t span_end = offset + length;
        offset = span_end + 1;  // the separating byte
        if (span_start < end && start < span_end) {
          MORVIX_TRY_WRAP(child.TagLocked(name, options),
                          "failed to tag child node");
        }
      }
      return {};
    });
  });
}

}  // namespace morvix::model
