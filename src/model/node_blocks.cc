/*
 * Places nodes in shared blocks and hands out pointers that own the whole block. With 150 nodes
 * and left counting down from 150, two full blocks take 128 and a tail is reserved for the last
 * 22.
 */
#include "model/node_blocks.h"

#include <algorithm>
#include <new>
#include <utility>

#include "common/slab_arena.h"

namespace morvix::model {

struct NodeBlocks::Full {
  Full() {}  // the nodes are made one by one
  Full(const Full&) = delete;
  Full& operator=(const Full&) = delete;
  ~Full() {
    for (size_t i = 0; i < size; ++i) nodes[i].~ContentNode();
  }
  bool full() const { return size == kBlock; }

  size_t size = 0;
  union {
    ContentNode nodes[kBlock];
  };
};

ContentNodePtr NodeBlocks::Make(NodeRecord&& record,
                                const ContentNode::LinksPtr& links,
                                size_t left) {
  const bool tail_room = tail_ != nullptr && tail_->size() < tail_->capacity();
  if (!tail_room && (full_ == nullptr || full_->full()) && left >= kBlock) {
    full_ = std::allocate_shared<Full>(SlabAllocator<Full>());
  }
  if (full_ != nullptr && !full_->full()) {
    ContentNode* node =
        new (&full_->nodes[full_->size]) ContentNode(std::move(record), links);
    // Counted only after construction, so the destructor never touches a slot whose constructor
    // threw.
    ++full_->size;
    return ContentNodePtr(full_, node);
  }
  if (!tail_room) {
    full_ = nullptr;
    tail_ = std::make_shared<std::vector<ContentNode>>();
    // Handed-out pointers refer into this vector, so it must never grow past its reserved
    // capacity.
    tail_->reserve(std::max<size_t>(left, 1));
  }
  ContentNode& node = tail_->emplace_back(std::move(record), links);
  return ContentNodePtr(tail_, &node);
}

}  // namespace morvix::model
