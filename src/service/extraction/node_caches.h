// What an extraction engine remembers of the document's nodes: tags,
// parents, children, subtree texts, nodes of a type and page/line numbers,
// each keyed by node id. Filled by a preload and on demand; never cleared.
#ifndef MORVIX_SERVICE_EXTRACTION_NODE_CACHES_H_
#define MORVIX_SERVICE_EXTRACTION_NODE_CACHES_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/bounding_box.h"
#include "model/content_node.h"
#include "model/tag.h"
#include "service/extraction/engine_impl.h"

namespace morvix::service::extraction {

// A node's place in the tree, as the whole-document preload reads it.
struct NodeShape {
  uint64_t parent = 0;  // 0 for a root
  std::optional<int64_t> index;
  std::string type;
};

struct ExtractionEngine::Impl::Caches {
  std::unordered_map<uint64_t, model::TagList> tags;
  // A null entry is a root.
  std::unordered_map<uint64_t, model::ContentNodePtr> parents;
  std::unordered_map<uint64_t, model::ContentNodeList> children;
  std::unordered_map<uint64_t, std::string> all_content;
  std::unordered_map<std::string, model::ContentNodeList> children_by_type;
  std::unordered_map<uint64_t, LinePlace> hierarchy;
  // Whole-document reads that answer the parent, page and box questions
  // without a query per node; used only when both reads succeeded.
  bool shapes_loaded = false;
  std::unordered_map<uint64_t, NodeShape> shapes;
  std::unordered_map<uint64_t, std::vector<uint64_t>> shape_children;
  std::unordered_map<uint64_t, model::RectangularBoundingBox> boxes;
  // The lines of each page: their places from 0, depth first.
  std::unordered_map<uint64_t, std::unordered_map<uint64_t, int64_t>>
      page_lines;
  // Whether the run's one read took in all the run asks of the document:
  // every preload it made succeeded.
  bool read_whole = false;

  // Before the document is asked what the caches lack, which reads the
  // file again in the middle of a run: where the run's one read took in
  // all it asks (`read_whole`), that breaks the rule that one run reads one
  // state of the file, and the builds that check rules stop there.
  void ReadAgain(std::string_view what) const;
};

}  // namespace morvix::service::extraction

#endif  // MORVIX_SERVICE_EXTRACTION_NODE_CACHES_H_
