#include "model/export_cache.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

#include "db/rows/content_tree.h"
#include "model/bounding_box_repository.h"
#include "model/feature_repository.h"
#include "model/node_repositories.h"
#include "model/tag_repository.h"

namespace morvix::model {

Result<ExportCache> ExportCache::Build(RepositoryManager& repos) {
  ExportCache cache;
  MORVIX_TRY(cache.ReadNodes(repos));
  cache.LinkChildren();
  // A failed read of the texts leaves every content empty, one of the
  // annotations leaves those out; running out of memory fails the build.
  if (Status read = cache.ReadContents(repos); !read) {
    if (Is(read.error(), ErrOutOfMemory)) return Fail(read.error());
    cache.contents_.clear();
    for (Node& node : cache.nodes_) node.content_size = 0;
  }
  MORVIX_TRY(cache.ReadAnnotations(repos));
  return cache;
}

Status ExportCache::ReadNodes(RepositoryManager& repos) {
  const int64_t count = MORVIX_TRY(repos.NodeBulkReads().CountAll());
  if (count >= std::numeric_limits<uint32_t>::max()) {
    return Fail(Errorf("too many nodes to export: {}", count));
  }
  nodes_.reserve(static_cast<size_t>(std::max<int64_t>(count, 0)));
  // Each type's number in types_ (a file may hold very many types).
  std::unordered_map<std::string, uint16_t> type_numbers;
  MORVIX_TRY(repos.NodeBulkReads().ForEachNode(
      [&](const NodeRecord& record) -> Status {
        if (nodes_.size() >= std::numeric_limits<uint32_t>::max()) {
          return Fail(Errorf("too many nodes to export"));
        }
        // Few distinct types; the last one found is the likeliest.
        if (types_.empty() || types_[last_type_] != record.Type) {
          auto it = type_numbers.find(record.Type);
          if (it == type_numbers.end()) {
            if (types_.size() > std::numeric_limits<uint16_t>::max()) {
              return Fail(Errorf("too many node types to export"));
            }
            types_.push_back(record.Type);
            it = type_numbers
                     .emplace(record.Type,
                              static_cast<uint16_t>(types_.size() - 1))
                     .first;
          }
          last_type_ = it->second;
        }
        const db::ContentNode& row = record.Row;
        Node& node = nodes_.emplace_back();
        node.id = row.ID;
        node.type = last_type_;
        if (row.ParentID.has_value()) {
          node.parent_id = *row.ParentID;
          node.flags |= Node::kHasParent;
        }
        if (row.Idx.has_value()) {
          node.index = *row.Idx;
          node.flags |= Node::kHasIndex;
        }
        if (row.ConfidenceScore.has_value()) {
          node.confidence = *row.ConfidenceScore;
          node.flags |= Node::kHasConfidence;
        }
        if (row.Virtual.value_or(0) != 0) node.flags |= Node::kVirtual;
        return {};
      }));
  auto by_id = [](const Node& a, const Node& b) { return a.id < b.id; };
  if (!std::is_sorted(nodes_.begin(), nodes_.end(), by_id)) {
    std::sort(nodes_.begin(), nodes_.end(), by_id);
  }
  return {};
}

Status ExportCache::ReadContents(RepositoryManager& repos) {
  // Parts come by node id, so that each node's text is one run; a part out
  // of that order moves its node's text to the end first.
  uint32_t at = 0;
  return repos.NodeBulkReads().ForEachContentPart(
      [&](const ContentPartWithNodeID& part) -> Status {
        while (at < nodes_.size() && nodes_[at].id < part.ContentNodeID) ++at;
        if (at >= nodes_.size() || nodes_[at].id != part.ContentNodeID) {
          std::optional<uint32_t> found = Find(part.ContentNodeID);
          if (!found.has_value()) return {};
          at = *found;
        }
        Node& node = nodes_[at];
        if (node.content_size == 0) {
          node.content_begin = contents_.size();
        } else if (node.content_begin + node.content_size != contents_.size()) {
          const std::string moved(ContentOf(node));
          node.content_begin = contents_.size();
          contents_ += moved;
        }
        const size_t size = node.content_size + part.Content.size();
        if (size > std::numeric_limits<uint32_t>::max()) {
          return Fail(Errorf("text of node {} too long to export", node.id));
        }
        contents_ += part.Content;
        node.content_size = static_cast<uint32_t>(size);
        return {};
      });
}

void ExportCache::LinkChildren() {
  const size_t n = nodes_.size();
  constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  // Arrays of a number per node, megabytes at a million nodes: in huge
  // pages, and no array of next slots besides (each child list is placed
  // with its begin as the counter).
  HugePageVector<uint32_t> parent(n, kNone);
  child_begin_.assign(n + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    if (!nodes_[i].Has(Node::kHasParent)) continue;
    if (std::optional<uint32_t> at = Find(nodes_[i].parent_id)) {
      parent[i] = *at;
      ++child_begin_[*at + 1];
    }
  }
  for (size_t i = 0; i < n; ++i) child_begin_[i + 1] += child_begin_[i];
  child_list_.resize(child_begin_[n]);
  // Each child goes to its parent's next slot, counted in the parent's
  // begin, which thereby ends as the next parent's: moved back by one after.
  for (size_t i = 0; i < n; ++i) {
    if (parent[i] != kNone) {
      child_list_[child_begin_[parent[i]]++] = static_cast<uint32_t>(i);
    }
  }
  for (size_t p = n; p > 0; --p) child_begin_[p] = child_begin_[p - 1];
  child_begin_[0] = 0;
  // Each child list in the tree's own sibling order, which the children
  // reads give.
  auto sibling_less = [&](uint32_t a, uint32_t b) {
    return db::SiblingLess(nodes_[a].Index(), nodes_[a].id, nodes_[b].Index(),
                           nodes_[b].id);
  };
  for (size_t p = 0; p < n; ++p) {
    auto first = child_list_.begin() + child_begin_[p];
    auto last = child_list_.begin() + child_begin_[p + 1];
    if (last - first < 2) continue;
    // Usually so already: children were added by id.
    if (!std::is_sorted(first, last, sibling_less)) {
      std::sort(first, last, sibling_less);
    }
  }
}

Status ExportCache::ReadAnnotations(RepositoryManager& repos) {
  auto passed_over = [](const auto& read) {
    return read.has_value() || !Is(read.error(), ErrOutOfMemory);
  };
  auto boxes = repos.BoundingBoxes().ListAll();
  if (!passed_over(boxes)) return Fail(boxes.error());
  if (boxes) {
    for (RectangularBoundingBox& box : *boxes) {
      if (std::optional<uint32_t> at = Find(box.ContentNodeID)) {
        rect_bboxes_.insert_or_assign(*at, std::move(box));
      }
    }
  }
  auto tag_links = repos.Tags().ListAllWithNodeLinks();
  if (!passed_over(tag_links)) return Fail(tag_links.error());
  if (tag_links) {
    for (db::TagWithNodeLinkRow& link : *tag_links) {
      if (std::optional<uint32_t> at = Find(link.ContentNodeID)) {
        tags_[*at].push_back(std::move(link.Tag));
      }
    }
  }
  auto feature_links = repos.Features().ListAllWithNodeLinks();
  if (!passed_over(feature_links)) return Fail(feature_links.error());
  if (feature_links) {
    for (FeatureWithNodeLink& link : *feature_links) {
      if (std::optional<uint32_t> at = Find(link.ContentNodeID)) {
        features_[*at].push_back(std::move(link.Feature));
      }
    }
  }
  return {};
}

std::optional<uint32_t> ExportCache::Find(int64_t id) const {
  if (nodes_.empty()) return std::nullopt;
  // Ids are mostly dense: the node is usually as far from the first as its
  // id is from the first id, and a search is needed only past gaps.
  const int64_t guess = id - nodes_.front().id;
  if (guess >= 0 && static_cast<uint64_t>(guess) < nodes_.size() &&
      nodes_[static_cast<size_t>(guess)].id == id) {
    return static_cast<uint32_t>(guess);
  }
  auto it = std::lower_bound(
      nodes_.begin(), nodes_.end(), id,
      [](const Node& node, int64_t want) { return node.id < want; });
  if (it == nodes_.end() || it->id != id) return std::nullopt;
  return static_cast<uint32_t>(it - nodes_.begin());
}

std::vector<Feature> ExportCache::FeaturesOf(uint32_t position) const {
  std::vector<Feature> out;
  if (auto it = features_.find(position); it != features_.end()) {
    out = it->second;
  }
  if (auto it = tags_.find(position); it != tags_.end()) {
    for (Feature& feature : ConsolidateTagsToFeatures(it->second)) {
      out.push_back(std::move(feature));
    }
  }
  if (auto it = rect_bboxes_.find(position); it != rect_bboxes_.end()) {
    out.push_back(BoundingBoxFeature(it->second));
  }
  return out;
}

}  // namespace morvix::model
