/*
 * Implements the in-memory tree and the two views of it that an engine uses. Nodes and
 * repositories are thin objects holding a shared pointer to the tree, so the tree lives as long as
 * any of them, and edits made through Data show in nodes handed out earlier. Both views update the
 * tree's counters and obey its failure switches, which lets a test set a failure, run a selector
 * and read the counts. Numbering and document order are worked out from the children lists with
 * explicit stacks, so deep trees do not use up the call stack.
 */
#include "fixture_tree.h"

#include <algorithm>
#include <unordered_map>

namespace morvix::selector::testkit {
namespace {

// Holds a whole key such as "color:red". The returned view points into the object and is valid
// while the object lives.
class Key final : public Feature {
 public:
  explicit Key(std::string key) : key_(std::move(key)) {}
  std::string_view GetValue() const override { return key_; }

 private:
  std::string key_;
};

class Name final : public Tag {
 public:
  explicit Name(std::string name) : name_(std::move(name)) {}
  std::string_view GetName() const override { return name_; }

 private:
  std::string name_;
};

// A node of the fixture; reads its data afresh on every call, as the
// document model's adapters read through the repositories.
class FixtureNode final : public SelectorNode {
 public:
  // tree_ is declared before data_ and so is set first; data_ must go through the member because
  // the parameter has been moved from. The pointer stays good when nodes are added later, since a
  // std::map does not move its elements.
  FixtureNode(std::shared_ptr<FixtureTree> tree, uint64_t id)
      : tree_(std::move(tree)), id_(id), data_(&tree_->Data(id)) {}

  Result<NodeList> GetChildren() const override {
    // Counted before the failure check, so failed attempts are included; children_listed below
    // grows on success alone.
    ++tree_->children_calls;
    if (tree_->fail_children_of.contains(id_)) {
      return Fail("children of " + std::to_string(id_) + " unreadable");
    }
    NodeList out;
    for (uint64_t c : data_->children) out.push_back(tree_->Node(c));
    tree_->children_listed += static_cast<int64_t>(out.size());
    return out;
  }
  std::string_view GetContent() const override { return data_->content; }
  Result<std::vector<FeaturePtr>> GetFeatures() const override {
    std::vector<FeaturePtr> out;
    for (const std::string& f : data_->features) {
      out.push_back(std::make_shared<Key>(f));
    }
    // Tags and the box are not among the stored features but are shown as keys too: tag "b"
    // becomes "tag:b".
    for (const std::string& t : data_->tags) {
      out.push_back(std::make_shared<Key>("tag:" + t));
    }
    if (data_->bbox) out.push_back(std::make_shared<Key>("spatial:bbox"));
    ++tree_->features_calls;
    tree_->features_listed += static_cast<int64_t>(out.size());
    return out;
  }
  uint64_t GetID() const override { return id_; }
  std::optional<int64_t> GetIndex() const override { return data_->index; }
  std::string_view GetNodeType() const override { return data_->type; }
  Result<NodePtr> GetParent() const override {
    if (tree_->fail_parent_of.contains(id_)) {
      return Fail("parent of " + std::to_string(id_) + " unreadable");
    }
    // Counted after the failure check but before the test for a root, so asking a root for its
    // parent counts as a read.
    ++tree_->parent_calls;
    if (!data_->parent) return NodePtr();
    return tree_->Node(*data_->parent);
  }
  std::optional<uint64_t> GetParentID() const override { return data_->parent; }
  Result<std::vector<TagPtr>> GetTags() const override {
    std::vector<TagPtr> out;
    for (const std::string& t : data_->tags) {
      out.push_back(std::make_shared<Name>(t));
    }
    ++tree_->tags_calls;
    tree_->tags_listed += static_cast<int64_t>(out.size());
    return out;
  }
  bool IsVirtual() const override { return false; }
  bool NumberTreeForWalk() const override {
    // The tree is numbered afresh on each call, so changes since the last walk are taken in. With
    // `numbered` unset, Number is not run at all.
    return tree_->numbered && tree_->Number();
  }
  std::optional<TreeSpan> Span() const override { return tree_->SpanOf(id_); }

 private:
  std::shared_ptr<FixtureTree> tree_;
  uint64_t id_;
  const NodeData* data_;
};

class FixtureRepositories final : public RepositoryManager {
 public:
  explicit FixtureRepositories(std::shared_ptr<FixtureTree> tree)
      : tree_(std::move(tree)) {}

  Result<NodeList> FindByNodeTypeName(std::string_view type) override {
    return Select([&](const NodeData& d) { return d.type == type; });
  }
  Result<NodeList> GetAllTaggedNodes() override {
    return Select([](const NodeData& d) { return !d.tags.empty(); });
  }
  Result<NodeList> SelectNodesByFeature(std::string_view type,
                                        std::string_view name) override {
    std::string key = std::string(type) + ":" + std::string(name);
    // Searches the stored keys alone, not the tag and box keys that GetFeatures adds.
    return Select([&](const NodeData& d) {
      return std::find(d.features.begin(), d.features.end(), key) !=
             d.features.end();
    });
  }
  Result<NodeList> SelectNodesByTag(std::string_view name) override {
    return Select([&](const NodeData& d) {
      return std::find(d.tags.begin(), d.tags.end(), name) != d.tags.end();
    });
  }

 private:
  // Matching nodes by id, as the repositories list them.
  template <typename Pred>
  Result<NodeList> Select(Pred pred) {
    ++tree_->lookup_calls;
    if (tree_->fail_lookups) return Fail("lookup failed");
    NodeList out;
    // The map runs in ascending id order, which need not be document order.
    for (const auto& [id, d] : tree_->Nodes()) {
      if (pred(d)) out.push_back(tree_->Node(id));
    }
    tree_->lookup_listed += static_cast<int64_t>(out.size());
    return out;
  }

  std::shared_ptr<FixtureTree> tree_;
};

}  // namespace

uint64_t FixtureTree::Add(std::optional<uint64_t> parent, std::string type,
                          std::string content, std::vector<std::string> tags,
                          std::vector<std::string> features) {
  // Nodes are not removed, so the size plus one is a free id and the first node gets 1.
  uint64_t id = nodes_.size() + 1;
  NodeData& d = nodes_[id];
  d.id = id;
  d.parent = parent;
  d.type = std::move(type);
  d.content = std::move(content);
  d.tags = std::move(tags);
  d.features = std::move(features);
  // at() throws for an unknown id, so a parent has to be added before its children.
  if (parent) nodes_.at(*parent).children.push_back(id);
  return id;
}

NodePtr FixtureTree::Node(uint64_t id) {
  // Each call makes a new object, so two nodes are the same when their ids are, not their
  // pointers. shared_from_this needs a tree owned by a shared_ptr, which Make ensures.
  return std::make_shared<FixtureNode>(shared_from_this(), id);
}

std::shared_ptr<RepositoryManager> FixtureTree::Repositories() {
  return std::make_shared<FixtureRepositories>(shared_from_this());
}

// Gives each node the number at which it is entered and, as `after`, the first number past its
// subtree. In the sample tree, section 2 has first 1 and after 11: nodes 3 to 11 take 2 to 10, and
// 12 gets 11. A node thus lies below another when its number falls between the two bounds.
bool FixtureTree::Number() {
  spans_.clear();
  uint32_t number = 0;
  struct Frame {
    uint64_t id;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  for (const auto& [root, data] : nodes_) {
    if (data.parent.has_value()) continue;
    spans_[root].first = number++;
    stack.push_back({root});
    while (!stack.empty()) {
      Frame& top = stack.back();
      const std::vector<uint64_t>& children = nodes_.at(top.id).children;
      if (top.next == children.size()) {
        spans_[top.id].after = number;
        stack.pop_back();
        continue;
      }
      // The frame is advanced before the push below, because push_back may move the stack's
      // elements and leave `top` dangling.
      const uint64_t child = children[top.next++];
      // A node that already has a span was met before, through a cycle or a second listing. The
      // spans given so far are dropped, so SpanOf does not answer from half a numbering.
      if (spans_.contains(child) || nodes_.at(child).parent != top.id) {
        spans_.clear();
        return false;
      }
      spans_[child].first = number++;
      stack.push_back({child});
    }
  }
  return true;
}

std::optional<SelectorNode::TreeSpan> FixtureTree::SpanOf(uint64_t id) const {
  auto it = spans_.find(id);
  if (it == spans_.end()) return std::nullopt;
  return it->second;
}

std::vector<uint64_t> FixtureTree::DocumentOrder() const {
  std::vector<uint64_t> order;
  if (nodes_.empty()) return order;
  std::vector<uint64_t> pending{nodes_.begin()->first};
  std::set<uint64_t> seen;
  while (!pending.empty()) {
    uint64_t id = pending.back();
    pending.pop_back();
    // Skipping ids already seen ends the loop even when the children lists form a cycle.
    if (!seen.insert(id).second) continue;
    order.push_back(id);
    const std::vector<uint64_t>& c = nodes_.at(id).children;
    // Pushed in reverse so that the first child is popped next: for the root, 12 goes in before 2,
    // and 2 comes out first.
    for (auto it = c.rbegin(); it != c.rend(); ++it) pending.push_back(*it);
  }
  return order;
}

// The tests name nodes by id, and ids follow the order of these calls, so a node inserted in the
// middle would shift all later ones. The calls are in pre-order, which makes id order and document
// order agree here.
std::shared_ptr<FixtureTree> SampleTree() {
  std::shared_ptr<FixtureTree> tree = FixtureTree::Make();
  FixtureTree& t = *tree;
  t.Add(std::nullopt, "doc");
  t.Add(1, "section", "Intro");
  t.Add(2, "para", "Total due 100", {"a"}, {"color:red"});
  t.Add(2, "para", " Total", {"a", "b"});
  t.Add(2, "table");
  t.Add(5, "row");
  t.Add(6, "cell", "10", {"b"});
  t.Add(6, "cell", "20");
  t.Add(5, "row");
  t.Add(9, "cell", "abc");
  t.Add(9, "cell", "2");
  t.Add(1, "section", "Body", {"c"});
  t.Add(12, "para", "x");
  t.Add(12, "section", "Nested");
  t.Add(14, "para", "2.5", {"a"});
  t.Data(10).bbox = true;
  // Node 13 is the first child of 12, so its place would be 0; the stored 5 lets a test tell which
  // of the two is read.
  t.Data(13).index = 5;
  return tree;
}

std::vector<uint64_t> Ids(const NodeList& nodes) {
  std::vector<uint64_t> out;
  for (const NodePtr& n : nodes) out.push_back(n->GetID());
  return out;
}

std::vector<uint64_t> SortedIds(const FixtureTree& tree,
                                const NodeList& nodes) {
  std::unordered_map<uint64_t, size_t> rank;
  std::vector<uint64_t> order = tree.DocumentOrder();
  for (size_t i = 0; i < order.size(); ++i) rank[order[i]] = i;
  std::vector<uint64_t> ids = Ids(nodes);
  // Repeated ids have equal rank and end up side by side: 13, 3, 13 becomes 3, 13, 13.
  std::stable_sort(ids.begin(), ids.end(),
                   [&](uint64_t a, uint64_t b) { return rank[a] < rank[b]; });
  return ids;
}

}  // namespace morvix::selector::testkit
