#include "model/export_cache.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "model/bounding_box_repository.h"
#include "model/feature_repository.h"
#include "model/node_repositories.h"
#include "model/tag_repository.h"

namespace morvix::model {
namespace {

// Joins each node's part texts, in the order read (node id, then position),
// into its content. Parts of unknown nodes are dropped.
void FillContents(ExportCache& cache,
                  const std::vector<ContentPartWithNodeID>& parts) {
  for (const ContentPartWithNodeID& part : parts) {
    if (std::optional<uint32_t> at = cache.Find(part.ContentNodeID)) {
      cache.nodes[*at].Content += part.Content;
    }
  }
}

void SortChildren(ExportCache& cache) {
  const NodeRecords& nodes = cache.nodes;
  for (std::vector<uint32_t>& list : cache.children) {
    if (list.size() < 2) continue;
    std::stable_sort(list.begin(), list.end(), [&](uint32_t a, uint32_t b) {
      const int64_t ia = nodes[a].Row.Idx.value_or(0);
      const int64_t ib = nodes[b].Row.Idx.value_or(0);
      if (ia != ib) return ia < ib;
      return nodes[a].Row.ID < nodes[b].Row.ID;
    });
  }
}

}  // namespace

std::optional<uint32_t> ExportCache::Find(int64_t id) const {
  auto it = std::lower_bound(
      nodes.begin(), nodes.end(), id,
      [](const NodeRecord& node, int64_t want) { return node.Row.ID < want; });
  if (it == nodes.end() || it->Row.ID != id) return std::nullopt;
  return static_cast<uint32_t>(it - nodes.begin());
}

std::vector<Feature> ExportCache::FeaturesOf(uint32_t position) const {
  std::vector<Feature> out = features[position];
  if (!tags[position].empty()) {
    for (Feature& feature : ConsolidateTagsToFeatures(tags[position])) {
      out.push_back(std::move(feature));
    }
  }
  if (rect_bboxes[position].has_value()) {
    out.push_back(BoundingBoxFeature(*rect_bboxes[position]));
  }
  return out;
}

Result<ExportCache> BuildExportCache(RepositoryManager& repos) {
  ExportCache cache;
  cache.nodes = MORVIX_TRY(repos.NodeBulkReads().ListAll());
  if (cache.nodes.size() > std::numeric_limits<uint32_t>::max()) {
    return Fail(Errorf("too many nodes to export: {}", cache.nodes.size()));
  }
  if (!std::ranges::is_sorted(cache.nodes, {}, [](const NodeRecord& node) {
        return node.Row.ID;
      })) {
    std::ranges::sort(cache.nodes, {},
                      [](const NodeRecord& node) { return node.Row.ID; });
  }
  const size_t n = cache.nodes.size();
  cache.children.resize(n);
  cache.rect_bboxes.resize(n);
  cache.tags.resize(n);
  cache.features.resize(n);

  for (uint32_t i = 0; i < n; ++i) {
    const std::optional<int64_t>& parent = cache.nodes[i].Row.ParentID;
    if (!parent.has_value()) continue;
    if (std::optional<uint32_t> at = cache.Find(*parent)) {
      cache.children[*at].push_back(i);
    }
  }
  SortChildren(cache);

  if (auto parts = repos.NodeBulkReads().ListAllContentParts()) {
    FillContents(cache, *parts);
  }
  if (auto boxes = repos.BoundingBoxes().ListAll()) {
    for (RectangularBoundingBox& box : *boxes) {
      if (std::optional<uint32_t> at = cache.Find(box.ContentNodeID)) {
        cache.rect_bboxes[*at] = std::move(box);
      }
    }
  }
  if (auto links = repos.Tags().ListAllWithNodeLinks()) {
    for (db::TagWithNodeLinkRow& link : *links) {
      if (std::optional<uint32_t> at = cache.Find(link.ContentNodeID)) {
        cache.tags[*at].push_back(std::move(link.Tag));
      }
    }
  }
  if (auto links = repos.Features().ListAllWithNodeLinks()) {
    for (FeatureWithNodeLink& link : *links) {
      if (std::optional<uint32_t> at = cache.Find(link.ContentNodeID)) {
        cache.features[*at].push_back(std::move(link.Feature));
      }
    }
  }
  return cache;
}

}  // namespace morvix::model
