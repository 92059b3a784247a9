// The walks over the content tree and the node lookups of
// ContentNodeRepository.
#include <re2/re2.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

#include "common/utf8.h"
#include "model/errors.h"
#include "storage/content_node_repository.h"
#include "storage/converters.h"
#include "storage/query_adapter.h"

namespace morvix::storage {
namespace {

Error CycleError(int64_t id) {
  return model::ErrContentTreeCycle.DeriveKeepingIdentity(
      Errorf("node {} is reached again by its own parent links", id));
}

// Every type passes an empty pattern or ".*"; any other pattern must compile
// and is searched anywhere in the type name.
Result<std::unique_ptr<RE2>> CompileTypePattern(std::string_view pattern) {
  // A null pointer stands for "no filter": SiblingSearch tests for it before matching.
  if (pattern.empty() || pattern == ".*") return nullptr;
  RE2::Options options;
  // A bad pattern is reported through the returned error, so RE2 need not log it as well.
  options.set_log_errors(false);
  auto re = std::make_unique<RE2>(pattern, options);
  if (!re->ok()) {
    return Fail(Wrap("invalid node type regex", Error(re->error())));
  }
  return re;
}

}  // namespace

Result<NodeRecords> ContentNodeRepository::GetChildren(int64_t id) {
  return ChildRecords(id, CacheRead::kSnapshot);
}

Result<NodeRecords> ContentNodeRepository::ChildrenOf(const NodeRecord& node,
                                                      CacheRead read) {
  // RecordAssembler sets ChildlessAt to the content version at which the node's row showed no
  // children; 0 means that nothing is known. While the version is still the same, the empty list
  // needs no statement: a record with ChildlessAt 7 is answered here at version 7, but at version
  // 8 its children are looked up again. A loaded cache is left to answer for itself in
  // ChildRecords.
  if (node.ChildlessAt != 0 && !cache_.loaded() &&
      q_->ContentVersion() == node.ChildlessAt) {
    return NodeRecords();
  }
  return ChildRecords(node.Row.ID, read);
}

Result<NodeRecords> ContentNodeRepository::GetChildrenOf(
    const NodeRecord& node) {
  return ChildrenOf(node, CacheRead::kSnapshot);
}

Result<NodeRecords> ContentNodeRepository::GetStoredChildrenOf(
    const NodeRecord& node) {
  return ChildrenOf(node, CacheRead::kFile);
}

Result<std::optional<int64_t>> ContentNodeRepository::MaxChildIndex(
    int64_t id) {
  // Read from the database even while the labelling cache is loaded: one
  // step down the (parent_id, idx) index, where the cache would copy the
  // whole child list (a parent of many children grows one child at a time).
  auto lock = q_->Lock();
  // append_ remembers the last parent asked for and holds only for the same parent at the same
  // content version; without a version it is not used. Create moves it forward: with 4 remembered,
  // a child created at index 5 under that parent makes it 5, and the next call needs no statement.
  const std::optional<uint64_t> version = q_->ContentVersion();
  if (version.has_value() && append_.version == version &&
      append_.parent_id == id) {
    return append_.largest;
  }
  std::optional<int64_t> largest = MORVIX_TRY(q_->GetMaxChildIndex(id));
  append_ =
      AppendPoint{.parent_id = id, .largest = largest, .version = version};
  return largest;
}

Result<std::vector<db::ChildIndex>> ContentNodeRepository::ChildIndexesFrom(
    int64_t id, int64_t index) {
  auto lock = q_->Lock();
  return q_->ListChildIndexesFrom(id, index);
}

Result<std::optional<NodeRecord>> ContentNodeRepository::GetParent(int64_t id) {
  // A root gives an empty result, while an id that is not found fails with ErrNoRows.
  const std::optional<int64_t> parent = MORVIX_TRY(ParentIdOf(id));
  if (!parent.has_value()) return std::nullopt;
  return MORVIX_TRY(GetRecord(*parent));
}

// Follows the stored parent links upwards, past the cache, and returns the ids from id itself to
// the topmost node. CheckMove searches this list for the node being moved, so id has to be part of
// it.
Result<std::vector<int64_t>> ContentNodeRepository::StoredLineage(int64_t id) {
  // The links are read by one statement a level; the read transaction makes them all come from one
  // state of the tree.
  const db::ReadTransaction read = MORVIX_TRY(q_->BeginRead());
  auto lock = q_->Lock();
  std::vector<int64_t> lineage;
  std::unordered_set<int64_t> seen;
  std::optional<int64_t> current = id;
  while (current.has_value()) {
    // Without this check a loop in the links would never end: from 3, with 3 under 5 and 5 under
    // 3, the third step meets 3 again and fails.
    if (!seen.insert(*current).second) return Fail(CycleError(*current));
    Result<std::optional<int64_t>> parent = q_->GetParentLink(*current);
    if (!parent.has_value()) {
      // A missing row is an error only for id itself. Further up it ends the lineage, which then
      // keeps the nodes found so far.
      if (!lineage.empty() && Is(parent.error(), db::ErrNoRows)) break;
      return Fail(parent.error());
    }
    lineage.push_back(*current);
    current = *parent;
  }
  return lineage;
}

Result<bool> ContentNodeRepository::IsStored(int64_t id) {
  Result<std::optional<int64_t>> parent = q_->GetParentLink(id);
  // A root has an empty parent link but still a row, so the test is whether the read succeeded,
  // not whether there is a parent.
  if (parent.has_value()) return true;
  if (Is(parent.error(), db::ErrNoRows)) return false;
  return Fail(parent.error());
}

Result<std::optional<int64_t>> ContentNodeRepository::StoredParent(int64_t id) {
  return q_->GetParentLink(id);
}

Result<NodeRecords> ContentNodeRepository::GetSiblings(int64_t id) {
  return QueryNodes([&] { return q_->ListSiblings(id); });
}

Result<std::optional<int64_t>> ContentNodeRepository::ParentIdOf(int64_t id) {
  DropStaleCache();
  if (auto cached =
          q_->FromCache(CacheRead::kSnapshot, [&] { return cache_.Find(id); });
      cached.has_value()) {
    // Two levels of optional: the outer one is empty when the cache does not answer, the inner one
    // when it answers that there is no such node. The latter gives the same error as a database
    // read.
    if (!cached->has_value()) return Fail(db::ErrNoRows);
    return (*cached)->Row.ParentID;
  }
  return MORVIX_TRY(q_->GetContentNodeByID(id)).Node.ParentID;
}

Result<NodeRecords> ContentNodeRepository::AncestorRecords(int64_t id) {
  NodeRecords chain;  // parent first, root last
  // Starting with id catches a node that is its own parent at the first step.
  std::unordered_set<int64_t> seen{id};
  std::optional<int64_t> parent_id = MORVIX_TRY(ParentIdOf(id));
  while (parent_id.has_value()) {
    if (!seen.insert(*parent_id).second) return Fail(CycleError(*parent_id));
    NodeRecord parent = MORVIX_TRY(GetRecord(*parent_id));
    parent_id = parent.Row.ParentID;
    chain.push_back(std::move(parent));
  }
  // Collected from the parent upwards, returned from the root down: for node 9 under 4 under 1 the
  // chain is 4, 1 and becomes 1, 4. GetNodePath relies on this order when it appends the node
  // itself.
  std::reverse(chain.begin(), chain.end());
  return chain;
}

Result<NodeRecords> ContentNodeRepository::GetAncestors(int64_t id) {
  return AncestorRecords(id);
}

Result<NodeRecords> ContentNodeRepository::GetNodePath(int64_t id) {
  NodeRecords chain = MORVIX_TRY(AncestorRecords(id));
  chain.push_back(MORVIX_TRY(GetRecord(id)));
  return chain;
}

// Lists the subtree without id itself, each node before its children. A stack of records takes the
// place of recursion, so a deep tree does not use up the call stack.
Result<NodeRecords> ContentNodeRepository::DescendantRecords(int64_t id) {
  NodeRecords out;
  std::unordered_set<int64_t> seen{id};
  NodeRecords stack = MORVIX_TRY(ChildRecords(id, CacheRead::kSnapshot));
  // The last record is taken first, so siblings go on in reverse to come off in order: with
  // children A and B, and C under A, the result is A, C, B.
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    NodeRecord current = std::move(stack.back());
    stack.pop_back();
    const int64_t current_id = current.Row.ID;
    if (!seen.insert(current_id).second) return Fail(CycleError(current_id));
    NodeRecords children =
        MORVIX_TRY(ChildRecords(current_id, CacheRead::kSnapshot));
    out.push_back(std::move(current));
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      stack.push_back(std::move(*it));
    }
  }
  return out;
}

Result<NodeRecords> ContentNodeRepository::GetDescendants(int64_t id) {
  return DescendantRecords(id);
}

// Finds the nearest sibling after or before the node that passes the filters, from the cache if it
// answers, else by reading siblings outwards from the node until one passes. A root has no
// siblings to search and gives an empty result.
Result<std::optional<NodeRecord>> ContentNodeRepository::SiblingSearch(
    int64_t id, std::string_view type_pattern, bool skip_virtual,
    bool include_empty, bool forward) {
  DropStaleCache();
  std::unique_ptr<RE2> re;
  auto passes = [&](const NodeRecord& sibling) {
    if (re != nullptr && !RE2::PartialMatch(sibling.Type, *re)) return false;
    // A NULL flag counts as not virtual.
    if (skip_virtual && sibling.Row.Virtual.value_or(0) != 0) return false;
    return include_empty || !sibling.Content.empty();
  };
  // While the labelling cache is loaded it answers: no statement, and no
  // need of the connection's lock.
  std::optional<db::ContentNode> self;
  if (auto cached =
          q_->FromCache(CacheRead::kSnapshot, [&] { return cache_.Find(id); });
      cached.has_value()) {
    if (!cached->has_value()) return Fail(db::ErrNoRows);
    self = (*cached)->Row;
    if (!self->ParentID.has_value()) return std::nullopt;
    // Compiled only once the node is known to exist and to have a parent, so a missing node or a
    // root gives its own answer even with an invalid pattern. The database path below keeps the
    // same order.
    re = MORVIX_TRY(CompileTypePattern(type_pattern));
    // If the cache gives no answer here, the search goes on in the database with the row and the
    // pattern already in hand.
    if (auto found = cache_.Sibling(id, forward, passes); found.has_value()) {
      return std::move(*found);
    }
  }
  // Else the node, then its siblings in one or two statements.
  auto lock = q_->Lock();
  const std::optional<uint64_t> version = q_->ContentVersion();
  if (!self.has_value()) {
    // A caller stepping from hit to hit passes the id found last time; while the content version
    // is unchanged, its remembered row saves reading the node again.
    if (version.has_value() && last_sibling_.version == version &&
        last_sibling_.row.ID == id) {
      self = last_sibling_.row;
    } else {
      self = MORVIX_TRY(q_->GetContentNodeByID(id)).Node;
    }
    if (!self->ParentID.has_value()) return std::nullopt;
    re = MORVIX_TRY(CompileTypePattern(type_pattern));
  }

  // The siblings come nearest first, the rows of one sibling together: a
  // sibling is judged once the row of the next one (or the end) shows that
  // all its parts are in.
  std::optional<NodeRecord> hit;
  std::optional<RecordAssembler> pending;
  int64_t pending_id = 0;
  auto judge_pending = [&]() -> Result<bool> {
    if (!pending.has_value()) return false;
    NodeRecords done = MORVIX_TRY(pending->Finish());
    // Emptied whether the sibling passes or not, so that the sink can start on the next one.
    pending.reset();
    if (done.empty() || !passes(done.front())) return false;
    hit = std::move(done.front());
    return true;
  };
  auto sink = [&](db::NodeWithPartRow& row) -> Result<bool> {
    // With rows for nodes 8, 8, 9, both rows of 8 are gathered first, and the row of 9 causes 8 to
    // be judged. If 8 passes, true reports the hit; if not, the same row of 9 starts the next
    // candidate below.
    if (pending.has_value() && pending_id != row.Node.Node.ID &&
        MORVIX_TRY(judge_pending())) {
      return true;
    }
    if (!pending.has_value()) {
      pending.emplace(Assembler());
      pending_id = row.Node.Node.ID;
    }
    pending->Add(row);
    return false;
  };
  MORVIX_TRY(forward ? q_->ListSiblingsAfter(*self, sink)
                     : q_->ListSiblingsBefore(*self, sink));
  // No further row follows the last sibling, so it is still waiting to be judged when the rows run
  // out.
  if (!hit.has_value()) MORVIX_TRY(judge_pending());
  if (hit.has_value()) {
    // The version was read under the lock before the search, so the row is remembered for the
    // state it was read from.
    last_sibling_ = SiblingPoint{.row = hit->Row, .version = version};
  }
  return hit;
}

Result<std::optional<NodeRecord>> ContentNodeRepository::NextNode(
    int64_t id, std::string_view type_pattern, bool skip_virtual,
    bool include_empty, model::TraverseOption /*option*/) {
  return SiblingSearch(id, type_pattern, skip_virtual, include_empty,
                       /*forward=*/true);
}

Result<std::optional<NodeRecord>> ContentNodeRepository::PreviousNode(
    int64_t id, std::string_view type_pattern, bool skip_virtual,
    bool include_empty, model::TraverseOption /*option*/) {
  return SiblingSearch(id, type_pattern, skip_virtual, include_empty,
                       /*forward=*/false);
}

Result<std::string> ContentNodeRepository::GetAllContent(
    int64_t id, std::string_view separator, bool trim) {
  NodeRecord node = MORVIX_TRY(GetRecord(id));
  NodeRecords descendants = MORVIX_TRY(DescendantRecords(id));
  std::string out;
  bool first = true;
  auto add = [&](std::string_view text) {
    // An empty text adds no separator either: "a", "" and "b" joined with "-" give "a-b".
    if (text.empty()) return;
    if (!first) out += separator;
    first = false;
    out += trim ? TrimSpace(text) : text;
  };
  add(node.Content);
  for (const NodeRecord& record : descendants) add(record.Content);
  return out;
}

Result<NodeRecords> ContentNodeRepository::FindRootNodes() {
  return QueryNodes([&] { return q_->ListRootNodes(); });
}

Result<NodeRecords> ContentNodeRepository::FindByNodeTypeName(
    std::string_view type_name) {
  DropStaleCache();
  if (auto cached = q_->FromCache(CacheRead::kSnapshot,
                                  [&] { return cache_.OfType(type_name); });
      cached.has_value()) {
    return std::move(*cached);
  }
  // The nodes with their texts in one statement, not one more per node;
  // counted first (along the type index), so that a type of many nodes has
  // its records placed once. The count is only a hint: a read that fails
  // fails in the statement that lists the nodes.
  auto lock = q_->Lock();
  // Finish reads the parts of nodes with several parts again; the transaction keeps those reads in
  // the same state as the listed rows.
  const db::ReadTransaction read = MORVIX_TRY(q_->BeginRead());
  const std::string name(type_name);
  RecordAssembler records = Assembler();
  if (Result<int64_t> count = q_->CountNodesByTypeName(name);
      count.has_value() && *count > 0) {
    records.Reserve(static_cast<size_t>(*count));
  }
  MORVIX_TRY(
      q_->ListNodesByTypeNameWithParts(name, [&](db::NodeWithPartRow& row) {
        records.Add(row);
        return Status();
      }));
  return records.Finish();
}

Result<NodeRecords> ContentNodeRepository::SelectNodesByType(
    std::string_view type_name, int64_t limit) {
  // QueryNodes cuts the list after the query has run, before any texts are read; a limit of 0 or
  // less keeps every row.
  return QueryNodes(
      [&] { return q_->ListNodesByTypeName(std::string(type_name)); }, limit);
}

Result<NodeRecords> ContentNodeRepository::SelectNodesByTag(
    std::string_view tag_name, int64_t limit) {
  return QueryNodes(
      [&] { return q_->ListNodesByTagName(std::string(tag_name)); }, limit);
}

Result<NodeRecords> ContentNodeRepository::SelectNodesByFeature(
    std::string_view feature_type, std::string_view feature_name,
    int64_t limit) {
  // Type and name are looked up as one key joined by a colon: "a" and "b" become "a:b".
  std::string key = std::string(feature_type) + ":" + std::string(feature_name);
  return QueryNodes([&] { return q_->ListNodesByFeatureTypeName(key); }, limit);
}

Result<NodeRecords> ContentNodeRepository::GetAllTaggedNodes() {
  return QueryNodes([&] { return q_->ListNodesWithTags(); });
}

Result<NodeRecords> ContentNodeRepository::GetAllStoredTaggedNodes() {
  // The rows come from the database in either case; kFile decides whether the cache may supply the
  // records for them. The 0 sets no limit.
  return QueryNodes([&] { return q_->ListNodesWithTags(); }, 0,
                    CacheRead::kFile);
}

Result<NodeRecords> ContentNodeRepository::GetTaggedNodeByTagUuid(
    std::string_view uuid) {
  return QueryNodes([&] { return q_->ListNodesByTagUuid(TextToDb(uuid)); });
}

Result<std::optional<NodeRecord>> ContentNodeRepository::GetNodeByUuid(
    std::string_view uuid) {
  // The text accepted here is the node's id in decimal digits: "42" looks up node 42. An empty
  // text, "-1", "4a" or a number too large for 64 bits finds no node and is not an error.
  std::optional<uint64_t> id = ParseNodeUuid(uuid);
  if (!id.has_value()) return std::nullopt;
  Result<NodeRecord> record = GetRecord(IdToDb(*id));
  if (!record.has_value()) {
    if (Is(record.error(), db::ErrNoRows)) return std::nullopt;
    return Fail(record.error());
  }
  return std::move(*record);
}

Result<int64_t> ContentNodeRepository::CountByTypeName(
    std::string_view type_name) {
  // Counted in the database even while the cache is loaded, unlike FindByNodeTypeName, so the two
  // can differ when the file has changed since loading.
  return q_->CountNodesByTypeName(std::string(type_name));
}

}  // namespace morvix::storage
