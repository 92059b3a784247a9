// A content tree held in memory for the engine's tests: nodes with types,
// contents, stored indexes, tags, stored features and boxes, seen through
// the engine's SelectorNode view, with the repository lookups over them.
// Calls are counted and failures can be injected.
#ifndef MORVIX_TESTS_SELECTOR_FIXTURE_TREE_H_
#define MORVIX_TESTS_SELECTOR_FIXTURE_TREE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "selector/selector_node.h"

namespace morvix::selector::testkit {

struct NodeData {
  uint64_t id = 0;
  std::optional<uint64_t> parent;
  std::string type;
  std::string content;
  std::optional<int64_t> index;
  std::vector<std::string> tags;
  std::vector<std::string> features;  // stored keys "type:name"
  bool bbox = false;
  std::vector<uint64_t> children;  // in sibling order
};

class FixtureTree : public std::enable_shared_from_this<FixtureTree> {
 public:
  static std::shared_ptr<FixtureTree> Make() {
    return std::shared_ptr<FixtureTree>(new FixtureTree());
  }

  // Adds a node as the last child of `parent` (none for a root); ids count
  // from 1 in the order added.
  uint64_t Add(std::optional<uint64_t> parent, std::string type,
               std::string content = "", std::vector<std::string> tags = {},
               std::vector<std::string> features = {});
  NodeData& Data(uint64_t id) { return nodes_.at(id); }
  const std::map<uint64_t, NodeData>& Nodes() const { return nodes_; }

  NodePtr Node(uint64_t id);
  std::shared_ptr<RepositoryManager> Repositories();

  // Ids in document order (pre-order from the first root), for sorting
  // results as the document model does.
  std::vector<uint64_t> DocumentOrder() const;

  // Whether the view numbers its tree when asked to instead of a walk
  // (SelectorNode::NumberTreeForWalk): a pre-order numbering from the roots
  // in id order along the children lists, none when a node is met twice or
  // listed under a node that is not its parent.
  bool numbered = false;
  // Numbers the tree afresh; false when it has no numbering.
  bool Number();
  std::optional<SelectorNode::TreeSpan> SpanOf(uint64_t id) const;

  // Failure injection and call counts.
  std::set<uint64_t> fail_children_of;
  std::set<uint64_t> fail_parent_of;
  bool fail_lookups = false;
  int children_calls = 0;
  int lookup_calls = 0;
  // Reads that succeeded, and what they returned.
  int64_t children_listed = 0;
  int64_t parent_calls = 0;
  int64_t tags_calls = 0;
  int64_t tags_listed = 0;
  int64_t features_calls = 0;
  int64_t features_listed = 0;
  int64_t lookup_listed = 0;

 private:
  FixtureTree() = default;
  std::map<uint64_t, NodeData> nodes_;
  std::map<uint64_t, SelectorNode::TreeSpan> spans_;
};

// doc 1
// ├─ section 2 "Intro"
// │  ├─ para 3 "Total due 100"  tags a; feature color:red
// │  ├─ para 4 " Total"         tags a, b
// │  └─ table 5
// │     ├─ row 6
// │     │  ├─ cell 7 "10"  tag b
// │     │  └─ cell 8 "20"
// │     └─ row 9
// │        ├─ cell 10 "abc"  box
// │        └─ cell 11 "2"
// └─ section 12 "Body"  tag c
//    ├─ para 13 "x"  stored index 5
//    └─ section 14 "Nested"
//       └─ para 15 "2.5"  tag a
std::shared_ptr<FixtureTree> SampleTree();

// The ids of `nodes`, in their order.
std::vector<uint64_t> Ids(const NodeList& nodes);
// The ids of `nodes` sorted into the tree's document order (repetitions
// kept).
std::vector<uint64_t> SortedIds(const FixtureTree& tree, const NodeList& nodes);

}  // namespace morvix::selector::testkit

#endif  // MORVIX_TESTS_SELECTOR_FIXTURE_TREE_H_
