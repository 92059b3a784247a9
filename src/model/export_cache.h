// The bulk-loaded view of one document's tree that one JSON export works
// from: every node with its content, its children in sibling order, and its
// stored features, tags and box, read with five whole-document queries. It
// lives for one export and is never shared.
#ifndef MORVIX_MODEL_EXPORT_CACHE_H_
#define MORVIX_MODEL_EXPORT_CACHE_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "common/error.h"
#include "model/bounding_box.h"
#include "model/feature.h"
#include "model/node_records.h"
#include "model/repository_manager.h"
#include "model/tag.h"

namespace morvix::model {

struct ExportCache {
  // Every node by id ascending; the other lists are indexed like it.
  NodeRecords nodes;
  // Positions in `nodes` of each node's children, by index (absent counting
  // as 0), then id.
  std::vector<std::vector<uint32_t>> children;
  std::vector<std::optional<RectangularBoundingBox>> rect_bboxes;
  // By tag id.
  std::vector<TagList> tags;
  // The stored features, by feature id.
  std::vector<std::vector<Feature>> features;

  // The position of the node with that id in `nodes`.
  std::optional<uint32_t> Find(int64_t id) const;
  // The node's stored features, then its tag features, then its box
  // feature.
  std::vector<Feature> FeaturesOf(uint32_t position) const;
};

// Reads the whole tree. Only a failed node list fails the build (with that
// read's error); failed reads of content parts, boxes, tags or feature links
// leave those empty.
Result<ExportCache> BuildExportCache(RepositoryManager& repos);

}  // namespace morvix::model

#endif  // MORVIX_MODEL_EXPORT_CACHE_H_
