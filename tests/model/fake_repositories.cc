/*
 * Implements the model's repositories over plain maps, so that document and node logic can run
 * without a database. The repositories of one manager share a single FakeStore: writes turn nodes
 * into stored rows, and reads build new node objects from those rows. Tests steer the store
 * through its failure switches and inspect its call counters and cache log. Operations without an
 * in-memory version fail with a fixed error. A manager has to be wired to itself after
 * construction, because the nodes it hands out need a pointer back to it; NewFakeManager does both
 * steps.
 */
#include "fake_repositories.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <set>

#include "model/errors.h"

namespace morvix::model::fakes {
namespace {

// Calls without a fake version return this error instead of an empty result, so a test that starts
// to depend on one fails visibly.
Error NotFaked() { return Error("not available in the fake"); }

// Parts are joined with no separator, so "ab" and "c" read back as "abc"; an empty list gives an
// empty string.
std::string Join(const std::vector<ContentPart>& parts) {
  std::string text;
  for (const ContentPart& p : parts) text += p.Content;
  return text;
}

// Holds no nodes of its own. Rows live in the shared store and each read makes separate
// ContentNode objects, so changing a returned node has no effect on the store until Update is
// called with it.
class FakeNodeRepository : public ContentNodeRepository {
 public:
  explicit FakeNodeRepository(std::shared_ptr<FakeStore> s)
      : s_(std::move(s)) {}
  void SetManager(std::weak_ptr<RepositoryManager> m) { manager_ = m; }

  // There is no cache to clear; the call is only logged, so that tests can check which caches were
  // touched and in what order.
  void ClearCache() override { s_->cache_calls.push_back("clear:nodes"); }
  Status PreloadCache() override {
    s_->cache_calls.push_back("preload:nodes");
    return {};
  }

  Result<int64_t> CountByTypeName(std::string_view type_name) override {
    int64_t n = 0;
    for (auto& [id, row] : s_->nodes) n += s_->types[row.type_id] == type_name;
    return n;
  }

  // The call is counted before the failure switch is tested, so failed attempts are included in
  // create_calls. A failed attempt uses up no id and leaves node.ID alone.
  Status Create(ContentNode& node) override {
    ++s_->create_calls;
    // std::exchange reads the switch and resets it in one step, so just one call fails and a retry
    // goes through.
    if (std::exchange(s_->fail_next_create, false))
      return Fail("create failed");
    StoredNode row = ToRow(node);
    row.id = s_->next_node_id++;
    node.ID = row.id;
    s_->nodes[row.id] = row;
    return {};
  }

  // Replaces the whole row rather than merging fields. Parts set through SetContentParts are
  // therefore collapsed: "ab" and "c" become the single part "abc" when the node is read and
  // written back.
  Status Update(const ContentNode& node) override {
    ++s_->update_calls;
    if (std::exchange(s_->fail_next_update, false))
      return Fail("update failed");
    // An unknown id changes nothing and still counts as success, like an SQL UPDATE that matches
    // no row.
    if (!s_->nodes.contains(node.ID)) return {};
    StoredNode row = ToRow(node);
    row.id = node.ID;
    s_->nodes[node.ID] = row;
    return {};
  }

  // Removes the node with everything below it. The descendants are collected before the first
  // erase, because the walk needs the parent links, and a cycle is reported while the store is
  // still untouched. An unknown id without children is a successful no-op.
  Status Delete(uint64_t id) override {
    ContentNodeList below = MORVIX_TRY(GetDescendants(id));
    for (const ContentNodePtr& n : below) s_->nodes.erase(n->ID);
    s_->nodes.erase(id);
    return {};
  }

  Result<ContentNodeList> FindByNodeTypeName(std::string_view) override {
    return Fail(NotFaked());
  }
  Result<ContentNodeList> FindByParentID(uint64_t id) override {
    return GetChildren(id);
  }
  // A root is a row with no parent id. A row whose parent id points to a missing row is not a root
  // and does not appear here.
  Result<ContentNodeList> FindRootNodes() override {
    return Ordered([](const StoredNode& r) { return !r.parent_id; });
  }

  // Joins the content of the node and its descendants in document order, with the node's own text
  // first.
  Result<std::string> GetAllContent(uint64_t id, std::string_view separator,
                                    bool trim) override {
    ContentNodePtr self = MORVIX_TRY(GetByID(id));
    ContentNodeList below = MORVIX_TRY(GetDescendants(id));
    below.insert(below.begin(), self);
    std::string out;
    bool first = true;
    for (const ContentNodePtr& n : below) {
      if (n->Content.empty()) continue;
      std::string piece = n->Content;
      if (trim) {
        size_t b = piece.find_first_not_of(" \t\n\r");
        size_t e = piece.find_last_not_of(" \t\n\r");
        // Text that is blank before trimming still takes a place, since the empty check came
        // earlier: "a", "  " and "b" joined with "," give "a,,b". Nodes with no content at all add
        // neither text nor separator.
        piece = b == std::string::npos ? "" : piece.substr(b, e - b + 1);
      }
      if (!first) out += separator;
      out += piece;
      first = false;
    }
    return out;
  }

  Result<std::vector<AllContentForNodeRow>> GetAllContentForNodes() override {
    return Fail(NotFaked());
  }
  Result<ContentNodeList> GetAllTaggedNodes() override {
    return Fail(NotFaked());
  }
  Result<std::vector<AncestorChainRow>> GetAncestorChains() override {
    return Fail(NotFaked());
  }

  // Follows the parent links upwards and returns the chain with the root first and the direct
  // parent last, without the node itself. A root yields an empty list. An unknown id, or a parent
  // id with no row, ends in ErrNoRows.
  Result<ContentNodeList> GetAncestors(uint64_t id) override {
    auto it = s_->nodes.find(id);
    if (it == s_->nodes.end()) return Fail(db::ErrNoRows);
    ContentNodeList chain;
    // The start id is in the set from the beginning, so a loop that leads back to the start is
    // caught as well as one further up. Without this check crafted rows could keep the loop
    // running forever.
    std::set<uint64_t> seen{id};
    std::optional<uint64_t> parent = it->second.parent_id;
    while (parent) {
      if (!seen.insert(*parent).second) {
        return Fail(ErrContentTreeCycle.Derive(Error("in ancestors")));
      }
      ContentNodePtr p = MORVIX_TRY(GetByID(*parent));
      // Each parent goes in front of those already found, which turns the upward walk into
      // root-first order.
      chain.insert(chain.begin(), p);
      parent = p->ParentID;
    }
    return chain;
  }

  Result<ContentNodePtr> GetByID(uint64_t id) override {
    auto it = s_->nodes.find(id);
    if (it == s_->nodes.end()) return Fail(db::ErrNoRows);
    return ToNode(it->second);
  }

  // Does not check that the id exists: an unknown node simply has no children. Rows without a
  // parent never match, because an empty optional is unequal to every id.
  Result<ContentNodeList> GetChildren(uint64_t id) override {
    return Ordered([id](const StoredNode& r) { return r.parent_id == id; });
  }

  // Children without an index are passed over. The result is empty when no child has one, which
  // differs from a largest index of 0.
  Result<std::optional<int64_t>> MaxChildIndex(uint64_t id) override {
    std::optional<int64_t> largest;
    for (const auto& [node_id, node] : s_->nodes) {
      if (node.parent_id == id && node.index.has_value() &&
          (!largest || *node.index > *largest)) {
        largest = node.index;
      }
    }
    return largest;
  }

  // An unknown id reads as an empty list here, whereas SetContentParts reports ErrNoRows for it.
  Result<std::vector<ContentPart>> GetContentParts(uint64_t id) override {
    auto it = s_->nodes.find(id);
    if (it == s_->nodes.end()) return std::vector<ContentPart>();
    return it->second.parts;
  }

  // Lists the nodes below id depth first, each parent before its children and siblings in their
  // sorted order. If 1 has children 2 and 3, and 2 has child 4, the result for 1 is 2, 4, 3. An
  // explicit stack replaces recursion, so deep trees do not use up the call stack.
  Result<ContentNodeList> GetDescendants(uint64_t id) override {
    ContentNodeList out;
    std::set<uint64_t> seen{id};
    std::vector<ContentNodeList> stack;
    stack.push_back(MORVIX_TRY(GetChildren(id)));
    // Sibling lists are kept reversed so that the next node can be popped cheaply from the back.
    std::reverse(stack.back().begin(), stack.back().end());
    while (!stack.empty()) {
      if (stack.back().empty()) {
        stack.pop_back();
        continue;
      }
      ContentNodePtr n = stack.back().back();
      stack.back().pop_back();
      // An id met twice means the parent links form a loop. The start id counts as met, so a node
      // that is its own descendant is reported too.
      if (!seen.insert(n->ID).second) {
        return Fail(ErrContentTreeCycle.Derive(Error("in descendants")));
      }
      out.push_back(n);
      ContentNodeList kids = MORVIX_TRY(GetChildren(n->ID));
      std::reverse(kids.begin(), kids.end());
      // The children go on top of the remaining siblings, so the whole subtree is finished before
      // the next sibling is visited.
      stack.push_back(std::move(kids));
    }
    return out;
  }

  // Gives one entry for each stored node in id order. A node without parts has no text (nullopt),
  // while one whose parts are all empty strings has the text "".
  Result<std::vector<LineRow>> GetLines() override {
    std::vector<LineRow> rows;
    for (auto& [id, row] : s_->nodes) {
      rows.push_back(LineRow{
          static_cast<int64_t>(id), 0, static_cast<int64_t>(row.type_id),
          row.parts.empty() ? std::nullopt
                            : std::optional<std::string>(Join(row.parts))});
    }
    return rows;
  }

  // Stored rows have no UUID, so the decimal id stands in for it: "12" finds node 12.
  Result<ContentNodePtr> GetNodeByUuid(std::string_view uuid) override {
    uint64_t id = 0;
    auto [end, ec] =
        std::from_chars(uuid.data(), uuid.data() + uuid.size(), id);
    // The whole string has to be a number that fits: "", "12x" and an overflowing value all give a
    // null node. A number without a row does the same, so not being found is no error here.
    if (uuid.empty() || ec != std::errc() || end != uuid.data() + uuid.size()) {
      return ContentNodePtr();
    }
    Result<ContentNodePtr> node = GetByID(id);
    if (!node && Is(node.error(), db::ErrNoRows)) return ContentNodePtr();
    return node;
  }

  // Puts the node itself after its ancestors, so the path runs from the root down to the node and
  // has at least one element on success.
  Result<ContentNodeList> GetNodePath(uint64_t id) override {
    ContentNodeList path = MORVIX_TRY(GetAncestors(id));
    path.push_back(MORVIX_TRY(GetByID(id)));
    return path;
  }

  // A root has a null parent, but a parent id without a row is the error ErrNoRows.
  Result<ContentNodePtr> GetParent(uint64_t id) override {
    ContentNodePtr n = MORVIX_TRY(GetByID(id));
    if (!n->ParentID) return ContentNodePtr();
    return GetByID(*n->ParentID);
  }

  // Roots have no siblings, even when the store holds several of them, because siblings are found
  // through a shared parent.
  Result<ContentNodeList> GetSiblings(uint64_t id) override {
    ContentNodePtr n = MORVIX_TRY(GetByID(id));
    if (!n->ParentID) return ContentNodeList();
    ContentNodeList all = MORVIX_TRY(GetChildren(*n->ParentID));
    std::erase_if(all, [id](const ContentNodePtr& c) { return c->ID == id; });
    return all;
  }

  Result<ContentNodeList> GetTaggedNodeByTagUuid(std::string_view) override {
    return Fail(NotFaked());
  }
  Result<std::vector<TaggedNodeWithTagsRow>> GetTaggedNodesWithTags() override {
    return Fail(NotFaked());
  }
  Result<ContentNodeList> ListAll() override { return Fail(NotFaked()); }
  Result<std::vector<ContentPartWithNodeID>> ListAllContentParts() override {
    return Fail(NotFaked());
  }

  // The traverse option is ignored: both directions look only among the children of the same
  // parent.
  Result<ContentNodePtr> NextNode(uint64_t id, std::string_view pattern,
                                  bool skip_virtual, bool include_empty,
                                  TraverseOption) override {
    return Walk(id, pattern, skip_virtual, include_empty, true);
  }
  Result<ContentNodePtr> PreviousNode(uint64_t id, std::string_view pattern,
                                      bool skip_virtual, bool include_empty,
                                      TraverseOption) override {
    return Walk(id, pattern, skip_virtual, include_empty, false);
  }

  Result<ContentNodeList> SelectNodesByFeature(std::string_view,
                                               std::string_view,
                                               int64_t) override {
    return Fail(NotFaked());
  }
  Result<ContentNodeList> SelectNodesByTag(std::string_view, int64_t) override {
    return Fail(NotFaked());
  }
  Result<ContentNodeList> SelectNodesByType(std::string_view,
                                            int64_t) override {
    return Fail(NotFaked());
  }

  // Replaces the stored parts as given. It touches neither update_calls nor the update failure
  // switch.
  Status SetContentParts(uint64_t id,
                         const std::vector<ContentPart>& parts) override {
    auto it = s_->nodes.find(id);
    if (it == s_->nodes.end()) return Fail(db::ErrNoRows);
    it->second.parts = parts;
    return {};
  }

 private:
  // Leaves row.id at 0 for the caller to fill in. The type comes from the node's type name, not
  // its TypeID, and a name not yet known is added to the type table.
  StoredNode ToRow(const ContentNode& node) {
    StoredNode row;
    row.parent_id = node.ParentID;
    row.type_id = s_->TypeId(node.Type);
    row.index = node.Index;
    row.is_virtual = node.Virtual;
    row.confidence = node.Confidence;
    // Empty content is stored as no part at all, which GetLines then reports as missing text.
    if (!node.Content.empty()) row.parts.push_back({0, node.Content, {}});
    return row;
  }

  // Rebuilds a node from its row, with the parts joined into Content. The node gets the manager so
  // that its own operations can reach the repositories; lock() gives null if the manager is gone
  // or was never wired.
  ContentNodePtr ToNode(const StoredNode& row) {
    auto n = std::make_shared<ContentNode>();
    n->ID = row.id;
    n->ParentID = row.parent_id;
    n->TypeID = row.type_id;
    n->Type = s_->types[row.type_id];
    n->Index = row.index;
    n->Virtual = row.is_virtual;
    n->Confidence = row.confidence;
    n->Content = Join(row.parts);
    n->SetRepositoryManager(manager_.lock());
    return n;
  }

  // Collects the rows accepted by pred and returns them as nodes. The map supplies them in id
  // order and the stable sort keeps that order for equal indexes: ids 1 to 4 with indexes 2, none,
  // 1, 1 come out as 2, 3, 4, 1.
  template <typename Pred>
  ContentNodeList Ordered(Pred pred) {
    std::vector<const StoredNode*> rows;
    for (auto& [id, row] : s_->nodes) {
      if (pred(row)) rows.push_back(&row);
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const StoredNode* a, const StoredNode* b) {
                       // When just one of the two has an index, the one without goes first.
                       // Comparing through value_or(0) alone would place a missing index level
                       // with 0 and after negative ones.
                       if (a->index.has_value() != b->index.has_value()) {
                         return !a->index.has_value();
                       }
                       return a->index.value_or(0) < b->index.value_or(0);
                     });
    ContentNodeList out;
    for (const StoredNode* r : rows) out.push_back(ToNode(*r));
    return out;
  }

  // Finds the nearest sibling after or before the node that passes the filters, or null if there
  // is none. A root returns null at once, before the pattern is compiled, so a bad pattern is
  // reported only for nodes with a parent.
  Result<ContentNodePtr> Walk(uint64_t id, std::string_view pattern,
                              bool skip_virtual, bool include_empty,
                              bool forward) {
    ContentNodePtr self = MORVIX_TRY(GetByID(id));
    if (!self->ParentID) return ContentNodePtr();
    std::unique_ptr<RE2> re;
    // An empty pattern and ".*" accept every type, so no regex is built for them.
    if (!pattern.empty() && pattern != ".*") {
      RE2::Options options;
      options.set_log_errors(false);
      re = std::make_unique<RE2>(pattern, options);
      if (!re->ok()) {
        return Fail(Wrap("invalid node type regex", Error(re->error())));
      }
    }
    ContentNodeList siblings = MORVIX_TRY(GetChildren(*self->ParentID));
    auto pos =
        std::find_if(siblings.begin(), siblings.end(),
                     [id](const ContentNodePtr& c) { return c->ID == id; });
    auto accept = [&](const ContentNodePtr& c) {
      // The match is unanchored: "line" also accepts a type named "outline". Anchors in the
      // pattern are needed for an exact match.
      if (re && !RE2::PartialMatch(c->Type, *re)) return false;
      if (skip_virtual && c->Virtual) return false;
      return include_empty || !c->Content.empty();
    };
    if (forward) {
      // Starts just after the node. Adding 1 to end() would be undefined, hence the test of pos
      // first.
      for (auto it = pos == siblings.end() ? pos : pos + 1;
           it != siblings.end(); ++it) {
        if (accept(*it)) return *it;
      }
    } else {
      ContentNodePtr found;
      // Runs forward up to the node and keeps overwriting the match, so the last one kept is the
      // closest preceding sibling.
      for (auto it = siblings.begin(); it != pos; ++it) {
        if (accept(*it)) found = *it;
      }
      return found;
    }
    return ContentNodePtr();
  }

  std::shared_ptr<FakeStore> s_;
  // Weak because the manager owns this repository; a shared pointer back to it would keep both
  // alive forever.
  std::weak_ptr<RepositoryManager> manager_;
};

class FakeTypeRepository : public ContentNodeTypeRepository {
 public:
  explicit FakeTypeRepository(std::shared_ptr<FakeStore> s)
      : s_(std::move(s)) {}
  // Nodes of the deleted type keep its id and read back with an empty type name.
  Status Delete(uint64_t id) override {
    s_->types.erase(id);
    return {};
  }
  Result<std::vector<ContentNodeType>> FindAll() override {
    std::vector<ContentNodeType> all;
    for (auto& [id, name] : s_->types) all.push_back({id, name});
    return all;
  }
  // Looks the name up through the store, so it shares ids with types that were added by creating
  // nodes.
  Result<ContentNodeType> GetOrCreate(std::string_view name) override {
    uint64_t id = s_->TypeId(std::string(name));
    return ContentNodeType{id, std::string(name)};
  }

 private:
  std::shared_ptr<FakeStore> s_;
};

// Keeps the stored form: every value becomes plain JSON, as a database round
// trip leaves it.
class FakeMetadataRepository : public MetadataRepository {
 public:
  explicit FakeMetadataRepository(std::shared_ptr<FakeStore> s)
      : s_(std::move(s)) {}
  // Before the first write this returns default metadata rather than an error. The failure switch
  // is not reset here: reads keep failing until the test turns it off.
  Result<DocumentMetadata> Get() override {
    ++s_->metadata_get_calls;
    if (s_->fail_metadata_get) return Fail("metadata read failed");
    return s_->metadata.value_or(DocumentMetadata{});
  }
  // A failing write is counted but leaves the earlier metadata in place. As with reads, the switch
  // stays on until it is cleared.
  Status Set(const DocumentMetadata& metadata) override {
    ++s_->metadata_set_calls;
    if (s_->fail_metadata_set) return Fail("metadata write failed");
    DocumentMetadata stored;
    stored.ID = metadata.ID;
    // Absent data stays absent, while an empty map is stored as an empty map.
    if (metadata.Data) {
      stored.Data.emplace();
      for (auto& [k, v] : *metadata.Data) {
        stored.Data->emplace(k, MetadataValue(v.ToJson()));
      }
    }
    s_->metadata = std::move(stored);
    return {};
  }

 private:
  std::shared_ptr<FakeStore> s_;
};

// Supports only the count, which the test sets in the store, and the cache calls; the other
// operations report that they are not faked.
class FakeTagRepository : public TagRepository {
 public:
  explicit FakeTagRepository(std::shared_ptr<FakeStore> s) : s_(std::move(s)) {}
  Result<Tag> GetByID(uint64_t) override { return Fail(NotFaked()); }
  Result<Tag> GetByName(std::string_view) override { return Fail(NotFaked()); }
  Status Create(Tag&) override { return Fail(NotFaked()); }
  Status Update(const Tag&) override { return Fail(NotFaked()); }
  Status Delete(uint64_t) override { return Fail(NotFaked()); }
  Result<std::vector<Tag>> FindAll() override { return Fail(NotFaked()); }
  Result<int64_t> Count() override { return s_->tag_count; }
  Result<std::vector<Tag>> FindByContentNodeID(uint64_t) override {
    return Fail(NotFaked());
  }
  Result<std::vector<Tag>> FindAllWithName(std::string_view) override {
    return Fail(NotFaked());
  }
  Result<ContentNodeList> GetNodesByTagID(uint64_t) override {
    return Fail(NotFaked());
  }
  Status AddToNode(uint64_t, uint64_t) override { return Fail(NotFaked()); }
  Status RemoveFromNode(uint64_t, uint64_t) override {
    return Fail(NotFaked());
  }
  Status RemoveAllFromNode(uint64_t) override { return Fail(NotFaked()); }
  Result<std::vector<TagWithNodeRow>> FindByPrefix(std::string_view) override {
    return Fail(NotFaked());
  }
  Result<std::vector<TagWithNodeLink>> ListAllWithNodeLinks() override {
    return Fail(NotFaked());
  }
  Status PreloadCache() override {
    // Logged before the failure is tested, so the log shows how far a preload got even when this
    // step fails.
    s_->cache_calls.push_back("preload:tags");
    if (s_->fail_preload_tags) return Fail("tag cache failed");
    return {};
  }
  void ClearCache() override { s_->cache_calls.push_back("clear:tags"); }

 private:
  std::shared_ptr<FakeStore> s_;
};

class FakeFeatureRepository : public FeatureRepository {
 public:
  explicit FakeFeatureRepository(std::shared_ptr<FakeStore> s)
      : s_(std::move(s)) {}
  Result<Feature> GetByID(uint64_t) override { return Fail(NotFaked()); }
  Status Create(Feature&) override { return Fail(NotFaked()); }
  Status Update(const Feature&) override { return Fail(NotFaked()); }
  Status Delete(uint64_t) override { return Fail(NotFaked()); }
  Result<std::vector<Feature>> FindAll() override { return Fail(NotFaked()); }
  Result<int64_t> Count() override { return s_->feature_count; }
  Result<std::vector<Feature>> FindByContentNodeID(uint64_t) override {
    return Fail(NotFaked());
  }
  Status AddToNode(uint64_t, uint64_t) override { return Fail(NotFaked()); }
  Status RemoveFromNode(uint64_t, uint64_t) override {
    return Fail(NotFaked());
  }
  Status RemoveAllFromNode(uint64_t) override { return Fail(NotFaked()); }
  Result<std::vector<FeatureTypeWithCount>> GetAllTypesWithCounts() override {
    return Fail(NotFaked());
  }
  Result<std::vector<FeatureWithNodeLink>> ListAllWithNodeLinks() override {
    return Fail(NotFaked());
  }
  Status PreloadCache() override {
    s_->cache_calls.push_back("preload:features");
    return {};
  }
  void ClearCache() override { s_->cache_calls.push_back("clear:features"); }

 private:
  std::shared_ptr<FakeStore> s_;
};

class FakeBoxRepository : public RectangularBoundingBoxRepository {
 public:
  explicit FakeBoxRepository(std::shared_ptr<FakeStore> s) : s_(std::move(s)) {}
  Result<std::optional<RectangularBoundingBox>> GetByContentNodeID(
      uint64_t) override {
    return Fail(NotFaked());
  }
  Status Create(const RectangularBoundingBox&) override {
    return Fail(NotFaked());
  }
  Status Update(const RectangularBoundingBox&) override {
    return Fail(NotFaked());
  }
  Status Delete(uint64_t) override { return Fail(NotFaked()); }
  Result<std::vector<RectangularBoundingBox>> ListAll() override {
    return Fail(NotFaked());
  }
  Status PreloadCache() override {
    s_->cache_calls.push_back("preload:boxes");
    return {};
  }
  void ClearCache() override { s_->cache_calls.push_back("clear:boxes"); }

 private:
  std::shared_ptr<FakeStore> s_;
};

class FakeContentExceptionRepository : public ContentExceptionRepository {
 public:
  explicit FakeContentExceptionRepository(std::shared_ptr<FakeStore> s)
      : s_(std::move(s)) {}
  Status Create(ContentException&) override { return Fail(NotFaked()); }
  Status Delete(uint64_t) override { return Fail(NotFaked()); }
  Status DeleteAll() override { return Fail(NotFaked()); }
  // Returns as many default-constructed exceptions as the test asked for; only their number
  // carries meaning.
  Result<std::vector<ContentException>> FindAll() override {
    return std::vector<ContentException>(s_->content_exception_count);
  }
  Result<std::vector<ContentException>> FindOpen() override {
    return Fail(NotFaked());
  }
  Result<ContentException> GetByID(uint64_t) override {
    return Fail(NotFaked());
  }
  // Runs the work directly on this repository. Nothing is rolled back if it fails.
  Status Transaction(const UnitOfWork& work) override { return work(*this); }
  Status Update(const ContentException&) override { return Fail(NotFaked()); }

 private:
  std::shared_ptr<FakeStore> s_;
};

}  // namespace

// Returns the id of an existing type with this name or adds a new one. Ids come from a counter
// that only grows, so the id of a deleted type is not given out again.
uint64_t FakeStore::TypeId(const std::string& name) {
  for (auto& [id, n] : types) {
    if (n == name) return id;
  }
  uint64_t id = next_type_id++;
  types[id] = name;
  return id;
}

// Skips the call counters, the failure switches and any check of the parent. A cycle can thus be
// built: a first row with parent 2 gets id 1, and a second with parent 1 gets id 2.
uint64_t FakeStore::Insert(const std::string& type,
                           std::optional<uint64_t> parent,
                           std::optional<int64_t> index,
                           const std::string& content, bool is_virtual) {
  StoredNode row;
  row.id = next_node_id++;
  row.parent_id = parent;
  row.type_id = TypeId(type);
  row.index = index;
  row.is_virtual = is_virtual;
  if (!content.empty()) row.parts.push_back({0, content, {}});
  nodes[row.id] = row;
  return row.id;
}

// The repositories are built from store_, not from the parameter, which has already been moved
// from. This relies on store_ being declared before them in the class.
FakeRepositoryManager::FakeRepositoryManager(std::shared_ptr<FakeStore> store)
    : store_(std::move(store)),
      node_(std::make_shared<FakeNodeRepository>(store_)),
      type_(std::make_shared<FakeTypeRepository>(store_)),
      metadata_(std::make_shared<FakeMetadataRepository>(store_)),
      tag_(std::make_shared<FakeTagRepository>(store_)),
      feature_(std::make_shared<FakeFeatureRepository>(store_)),
      box_(std::make_shared<FakeBoxRepository>(store_)),
      content_exception_(
          std::make_shared<FakeContentExceptionRepository>(store_)) {}

// The cast holds because the constructor puts a FakeNodeRepository in node_. Call this before
// DropContentNodes, which leaves node_ null.
void FakeRepositoryManager::Wire(std::weak_ptr<RepositoryManager> self) {
  static_cast<FakeNodeRepository&>(*node_).SetManager(std::move(self));
}

std::shared_ptr<FakeRepositoryManager> NewFakeManager(
    std::shared_ptr<FakeStore> store) {
  if (store == nullptr) store = std::make_shared<FakeStore>();
  auto manager = std::make_shared<FakeRepositoryManager>(std::move(store));
  // Wiring has to wait until the shared pointer exists, so the constructor cannot do it.
  manager->Wire(manager);
  return manager;
}

// Passing a store lets a test prepare rows before the document is built, or open a second document
// over the same rows.
FakeDocument NewFakeDocument(std::vector<Option> options,
                             std::shared_ptr<FakeStore> store) {
  FakeDocument fd;
  fd.manager = NewFakeManager(std::move(store));
  fd.doc =
      *Document::NewDocumentWithDatabase(fd.manager, nullptr, nullptr, options);
  return fd;
}

}  // namespace morvix::model::fakes
