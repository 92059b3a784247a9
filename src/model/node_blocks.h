// Nodes of one read or selection, made in place in blocks of up to 64: one
// allocation per block instead of one per node. Every node keeps its block
// alive, so a node held alone keeps at most a block's worth of others. Full
// blocks come from a slab arena on huge pages (common/slab_arena.h): a read
// of a million nodes otherwise pays a page fault for nearly every 4 KiB of
// fresh heap each time.
#ifndef MORVIX_MODEL_NODE_BLOCKS_H_
#define MORVIX_MODEL_NODE_BLOCKS_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "model/content_node.h"

namespace morvix::model {

class NodeBlocks {
 public:
  static constexpr size_t kBlock = 64;

  // A node of `record` sharing `links`, in the current block or in a new
  // one sized for `left` nodes still to come (this one included).
  ContentNodePtr Make(NodeRecord&& record, const ContentNode::LinksPtr& links,
                      size_t left);

 private:
  struct Full;
  std::shared_ptr<Full> full_;
  // A last, smaller block: room for exactly what is left.
  std::shared_ptr<std::vector<ContentNode>> tail_;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_NODE_BLOCKS_H_
