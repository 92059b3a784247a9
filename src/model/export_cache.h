// The bulk-loaded view of one document's tree that one JSON export works
// from: every node with its content, its children in sibling order, and its
// stored features, tags and box, read with five whole-document queries. It
// is laid out compactly (the texts back to back, the child lists in one
// array), lives for one export and is never shared.
#ifndef MORVIX_MODEL_EXPORT_CACHE_H_
#define MORVIX_MODEL_EXPORT_CACHE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "common/huge_pages.h"
#include "model/bounding_box.h"
#include "model/feature.h"
#include "model/repository_manager.h"
#include "model/tag.h"

namespace morvix::model {

class ExportCache {
 public:
  struct Node {
    enum Flag : uint8_t {
      kHasParent = 1,
      kHasIndex = 2,
      kHasConfidence = 4,
      kVirtual = 8,
    };
    int64_t id = 0;
    int64_t parent_id = 0;
    int64_t index = 0;
    double confidence = 0;
    // The text: `content_size` bytes of the joined texts from here.
    size_t content_begin = 0;
    uint32_t content_size = 0;
    // Into the type names.
    uint16_t type = 0;
    uint8_t flags = 0;

    bool Has(Flag flag) const { return (flags & flag) != 0; }
    std::optional<int64_t> Parent() const {
      return Has(kHasParent) ? std::optional<int64_t>(parent_id) : std::nullopt;
    }
    std::optional<int64_t> Index() const {
      return Has(kHasIndex) ? std::optional<int64_t>(index) : std::nullopt;
    }
    std::optional<double> Confidence() const {
      return Has(kHasConfidence) ? std::optional<double>(confidence)
                                 : std::nullopt;
    }
  };

  // Reads the whole tree. Only a failed node list fails the build (with
  // that read's error); failed reads of content parts, boxes, tags or
  // feature links leave those empty.
  static Result<ExportCache> Build(RepositoryManager& repos);

  size_t size() const { return nodes_.size(); }
  size_t ContentBytes() const { return contents_.size(); }
  // The position of the node with that id.
  std::optional<uint32_t> Find(int64_t id) const;
  const Node& node(uint32_t position) const { return nodes_[position]; }
  std::string_view TypeOf(const Node& node) const { return types_[node.type]; }
  std::string_view ContentOf(const Node& node) const {
    return std::string_view(contents_).substr(node.content_begin,
                                              node.content_size);
  }
  // Positions of the node's children, in the tree's own sibling order
  // (db::SiblingLess).
  std::span<const uint32_t> ChildrenOf(uint32_t position) const {
    return std::span<const uint32_t>(child_list_)
        .subspan(child_begin_[position],
                 child_begin_[position + 1] - child_begin_[position]);
  }
  // The node's stored features by id, then one feature per tag name (tags
  // by id), then its box feature.
  std::vector<Feature> FeaturesOf(uint32_t position) const;

 private:
  Status ReadNodes(RepositoryManager& repos);
  Status ReadContents(RepositoryManager& repos);
  void LinkChildren();
  Status ReadAnnotations(RepositoryManager& repos);

  // The arrays that grow with the document are mapped in 2 MiB pages: at a
  // million nodes, 4 KiB pages would cost a page fault for every few nodes.
  HugePageVector<Node> nodes_;
  std::vector<std::string> types_;
  uint16_t last_type_ = 0;
  std::basic_string<char, std::char_traits<char>, HugePageAllocator<char>>
      contents_;
  HugePageVector<uint32_t> child_begin_;
  HugePageVector<uint32_t> child_list_;
  std::unordered_map<uint32_t, RectangularBoundingBox> rect_bboxes_;
  std::unordered_map<uint32_t, TagList> tags_;
  std::unordered_map<uint32_t, std::vector<Feature>> features_;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_EXPORT_CACHE_H_
