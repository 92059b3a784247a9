// Tree navigation and editing of ContentNode, and the document-order sort.
#include <algorithm>
#include <bit>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/error.h"
#include "db/errors.h"
#include "model/content_node.h"
#include "model/document_lock.h"
#include "model/errors.h"
#include "model/node_blocks.h"
#include "model/node_repositories.h"

namespace morvix::model {
namespace {

// The ids of the parent-to-be `parent_id` and of its ancestors, as the
// database holds them; ErrParentNotStored when it has no row.
Result<std::unordered_set<int64_t>> ParentLineage(NodeNavigator& nav,
                                                  int64_t parent_id) {
  Result<std::vector<int64_t>> lineage = nav.StoredLineage(parent_id);
  if (!lineage.has_value()) {
    // Not-found is the one error given a new meaning here; a read that failed for another reason
    // passes out unchanged, so it is not taken for a missing parent.
    if (Is(lineage.error(), ErrNotFound)) {
      return Fail(ParentNotStored(parent_id));
    }
    return Fail(lineage.error());
  }
  return std::unordered_set<int64_t>(lineage->begin(), lineage->end());
}

// Fails as a write of the node's row would when the stored node `id` has
// lost its row (deleted, or rolled back since its object was made).
Status MustBeStored(NodeNavigator& nav, int64_t id) {
  // A failed look-up leaves with its own error; the no-rows error stands for a look-up that worked
  // and found nothing.
  if (!MORVIX_TRY(nav.IsStored(id))) return Fail(db::ErrNoRows);
  return {};
}

// Child indexes stay within what hosts hold them in, a C int.
constexpr int64_t kMaxChildIndex = std::numeric_limits<int32_t>::max();

// The limit is tested before the addition, so the sum cannot overflow: 2147483646 gives
// 2147483647, and 2147483647 itself is refused.
Result<int64_t> NextChildIndex(int64_t index) {
  if (index >= kMaxChildIndex) {
    return Fail(NewValidationError("child index out of range"));
  }
  return index + 1;
}

// What a read of the row of node `id`, stored once, finds now that the
// row is gone: a not-found error, as any read of a deleted node's row.
Error NoLongerExists(int64_t id) {
  // The id is printed as the unsigned number with the same bits, the form in which Reparent takes
  // ids: -1 would read 18446744073709551615.
  return Wrap(
      fmt::format("node {} no longer exists", std::bit_cast<uint64_t>(id)),
      db::ErrNoRows);
}

// Converting before subtracting keeps the distance right where a signed difference would overflow:
// 5 and -1 are 6 apart, and the largest int64_t and -1 are 2^63 apart.
uint64_t IndexDistance(int64_t a, int64_t b) {
  return a > b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b)
               : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
}

}  // namespace

// Makes a new object at each call, so two reads of one row give two nodes, each with its own
// record and its own knowledge of how fresh that record is.
ContentNodePtr ContentNode::NewRelative(NodeRecord record) const {
  return std::make_shared<ContentNode>(std::move(record), RelativeLinks());
}

// Takes the navigator's result as it comes, so that callers can pass a read straight in; a failed
// read leaves here with its error and no node is made.
Result<ContentNodeList> ContentNode::Relatives(
    Result<NodeRecords> records) const {
  if (!records.has_value()) return Fail(records.error());
  ContentNodeList nodes;
  nodes.reserve(records->size());
  NodeBlocks blocks;
  // Taken once and shared by the nodes of the list.
  const LinksPtr links = RelativeLinks();
  for (NodeRecord& record : *records) {
    // The last argument is the number of nodes still to be made, this one included: for three
    // records it is 3, then 2, then 1. It is worked out before push_back makes the list longer.
    nodes.push_back(
        blocks.Make(std::move(record), links, records->size() - nodes.size()));
  }
  return nodes;
}

// Keeps three outcomes apart: a failed read is an error, a read that found nothing is a null
// pointer without an error, and a record becomes a node.
Result<ContentNodePtr> ContentNode::Relative(
    Result<std::optional<NodeRecord>> record) const {
  if (!record.has_value()) return Fail(record.error());
  if (!record->has_value()) return ContentNodePtr();
  return NewRelative(std::move(**record));
}

Result<ContentNodeList> ContentNode::ChildrenLocked(bool stored) const {
  MORVIX_TRY(CheckDocumentOpenLocked());
  MORVIX_TRY(NeedsRepositoriesLocked());
  // A node without a row to read by has no children, which is an empty list and no error.
  if (!ReadRowLocked().has_value()) return ContentNodeList();
  NodeNavigator& nav = links().repos->Navigation();
  // The navigator gets the whole record, not just the id. The stored read is the one that
  // DeleteChildren, AdoptChildren and the tagging by position work from inside their write steps.
  return Relatives(stored ? nav.GetStoredChildrenOf(record_)
                          : nav.GetChildrenOf(record_));
}

// Takes no guard itself: the public methods below call it under the guard they already hold, and
// so must any new caller.
Result<ContentNodeList> ContentNode::GetChildrenLocked() const {
  return ChildrenLocked(/*stored=*/false);
}

Result<ContentNodeList> ContentNode::GetStoredChildrenLocked() const {
  return ChildrenLocked(/*stored=*/true);
}

Result<ContentNodeList> ContentNode::GetChildren() const {
  auto guard = MORVIX_TRY(ReadLockOneStatement());
  return GetChildrenLocked();
}

Result<ContentNodePtr> ContentNode::GetParent() const {
  auto guard = MORVIX_TRY(ReadLock());
  // Tested before the document and the repositories, so a root that passed the guard answers null
  // even where nothing can be read.
  if (!record_.Row.ParentID.has_value()) return ContentNodePtr();
  MORVIX_TRY(CheckDocumentOpenLocked());
  MORVIX_TRY(NeedsRepositoriesLocked());
  const std::optional<int64_t> parent_id = RowLocked().Parent();
  // The record names a parent, but there is no id to read it by. That is answered as a missing
  // row, since a null pointer would say that the node is a root.
  if (!parent_id.has_value()) return Fail(db::ErrNoRows);
  Result<NodeRecord> parent = links().repos->Navigation().GetByID(*parent_id);
  if (!parent.has_value()) return Fail(parent.error());
  return NewRelative(std::move(*parent));
}

Result<ContentNodeList> ContentNode::GetSiblings() const {
  auto guard = MORVIX_TRY(ReadLock());
  // A root has no siblings, and says so before the document is checked, as in GetParent.
  if (!record_.Row.ParentID.has_value()) return ContentNodeList();
  MORVIX_TRY(CheckDocumentOpenLocked());
  MORVIX_TRY(NeedsRepositoriesLocked());
  const std::optional<int64_t> id = ReadRowLocked();
  if (!id.has_value()) return ContentNodeList();
  return Relatives(links().repos->Navigation().GetSiblings(*id));
}

Result<ContentNodeList> ContentNode::GetAncestors() const {
  return WithRepos(kRead,
                   [&](RepositoryManager& repos) -> Result<ContentNodeList> {
                     const int64_t id = MORVIX_TRY(ReadRowOrNoRowsLocked());
                     return Relatives(repos.Navigation().GetAncestors(id));
                   });
}

Result<ContentNodeList> ContentNode::GetDescendants() const {
  return WithRepos(kRead,
                   [&](RepositoryManager& repos) -> Result<ContentNodeList> {
                     const std::optional<int64_t> id = ReadRowLocked();
                     // Having no row to read by means no descendants here, while GetAncestors,
                     // GetPath and GetDepth fail in the same case.
                     if (!id.has_value()) return Relatives(NodeRecords());
                     return Relatives(repos.Navigation().GetDescendants(*id));
                   });
}

Result<ContentNodeList> ContentNode::GetPath() const {
  return WithRepos(kRead,
                   [&](RepositoryManager& repos) -> Result<ContentNodeList> {
                     const int64_t id = MORVIX_TRY(ReadRowOrNoRowsLocked());
                     return Relatives(repos.Navigation().GetNodePath(id));
                   });
}

// The path from the navigator counts the node itself, so the depth is its length less one: a root
// has a path of 1 and depth 0, a node two levels below it a path of 3 and depth 2.
Result<int64_t> ContentNode::GetDepth() const {
  return WithRepos(kRead, [&](RepositoryManager& repos) -> Result<int64_t> {
    const int64_t id = MORVIX_TRY(ReadRowOrNoRowsLocked());
    NodeRecords path = MORVIX_TRY(repos.Navigation().GetNodePath(id));
    // Covers an empty path too, which would otherwise give -1.
    if (path.size() <= 1) return 0;
    return static_cast<int64_t>(path.size()) - 1;
  });
}

// A page answers from its own record without a read; another node takes the first page in the
// order GetAncestors returns them. The result 0 is ambiguous: it stands for a page with index 0,
// for a page without an index and for a node under no page.
Result<int64_t> ContentNode::GetPage() const {
  return WithRepos(kRead, [&](RepositoryManager& repos) -> Result<int64_t> {
    if (record_.Type == "page") return record_.Row.Idx.value_or(0);
    const int64_t id = MORVIX_TRY(ReadRowOrNoRowsLocked());
    NodeRecords ancestors = MORVIX_TRY(repos.Navigation().GetAncestors(id));
    for (const NodeRecord& node : ancestors) {
      if (node.Type == "page") return node.Row.Idx.value_or(0);
    }
    return 0;
  });
}

Result<std::string> ContentNode::GetAllContent(std::string_view separator,
                                               bool trim) const {
  return WithRepos(kRead, [&](RepositoryManager& repos) -> Result<std::string> {
    const int64_t id = MORVIX_TRY(ReadRowOrNoRowsLocked());
    // The text is gathered by id in the database; the content this object holds plays no part.
    return repos.Navigation().GetAllContent(id, separator, trim);
  });
}

// Compares the index this object holds with the largest index among the parent's children. A node
// without a parent or without an index counts as last, with no read.
Result<bool> ContentNode::IsLastChild() const {
  auto guard = MORVIX_TRY(ReadLockOneStatement());
  if (!record_.Row.ParentID.has_value() || !record_.Row.Idx.has_value()) {
    return true;
  }
  MORVIX_TRY(CheckDocumentOpenLocked());
  MORVIX_TRY(NeedsRepositoriesLocked());
  NodeRecords siblings;
  // A parent that no longer exists has no children.
  if (const std::optional<int64_t> parent = RowLocked().Parent()) {
    siblings = MORVIX_TRY(links().repos->Navigation().GetChildren(*parent));
  }
  // Stays -1 when no child has an index, so that an index of 0 or more then counts as last. The
  // flag lets the first index found replace it even when that index is lower than -1.
  int64_t largest = -1;
  bool any = false;
  for (const NodeRecord& node : siblings) {
    if (!node.Row.Idx.has_value()) continue;
    if (!any || *node.Row.Idx > largest) largest = *node.Row.Idx;
    any = true;
  }
  // Equality counts, since the node is normally among the children read. With indexes 0, 2 and 2,
  // both nodes at 2 answer true.
  return *record_.Row.Idx >= largest;
}

Result<bool> ContentNode::IsLeaf() const {
  auto guard = MORVIX_TRY(ReadLockOneStatement());
  ContentNodeList children = MORVIX_TRY(GetChildrenLocked());
  return children.empty();
}

// Picks the lowest index, passing over children without one; among equals the earlier in the list
// stays. Children with no index, 4 and 2 give the one at 2. When no child has an index, the first
// of the list is the answer.
Result<ContentNodePtr> ContentNode::FirstChild() const {
  auto guard = MORVIX_TRY(ReadLockOneStatement());
  ContentNodeList children = MORVIX_TRY(GetChildrenLocked());
  if (children.empty()) return ContentNodePtr();
  ContentNodePtr best;
  for (const ContentNodePtr& child : children) {
    const auto& idx = child->record_.Row.Idx;
    if (!idx.has_value()) continue;
    // The index of `best` can be read unchecked, because a child becomes `best` only after its own
    // index was found present.
    if (best == nullptr || *idx < *best->record_.Row.Idx) best = child;
  }
  return best != nullptr ? best : children.front();
}

// Picks the highest index. The comparison is strict, so of children at 1, 3 and 3 the first one at
// 3 is returned, not the last of the list; the end of the list counts only when no child has an
// index.
Result<ContentNodePtr> ContentNode::LastChild() const {
  auto guard = MORVIX_TRY(ReadLockOneStatement());
  ContentNodeList children = MORVIX_TRY(GetChildrenLocked());
  if (children.empty()) return ContentNodePtr();
  ContentNodePtr best;
  for (const ContentNodePtr& child : children) {
    const auto& idx = child->record_.Row.Idx;
    if (!idx.has_value()) continue;
    if (best == nullptr || *idx > *best->record_.Row.Idx) best = child;
  }
  return best != nullptr ? best : children.back();
}

// Empty both for a node without children and for one whose children have no index; there is no
// fallback on list order as in FirstChild.
Result<std::optional<int64_t>> ContentNode::GetFirstChildIndex() const {
  auto guard = MORVIX_TRY(ReadLockOneStatement());
  ContentNodeList children = MORVIX_TRY(GetChildrenLocked());
  std::optional<int64_t> result;
  for (const ContentNodePtr& child : children) {
    const auto& idx = child->record_.Row.Idx;
    if (idx.has_value() && (!result || *idx < *result)) result = idx;
  }
  return result;
}

Result<std::optional<int64_t>> ContentNode::GetLastChildIndex() const {
  auto guard = MORVIX_TRY(ReadLockOneStatement());
  ContentNodeList children = MORVIX_TRY(GetChildrenLocked());
  std::optional<int64_t> result;
  for (const ContentNodePtr& child : children) {
    const auto& idx = child->record_.Row.Idx;
    if (idx.has_value() && (!result || *idx > *result)) result = idx;
  }
  return result;
}

// Finds the child at `index`, or makes up a virtual node for a gap between children. With children
// at 0, 2 and 5, index 3 gives a placeholder with the type of the child at 2, the nearest; index 6
// lies outside and gives null.
Result<ContentNodePtr> ContentNode::GetNodeAtIndex(int64_t index) const {
  auto guard = MORVIX_TRY(ReadLockOneStatement());
  ContentNodeList children = MORVIX_TRY(GetChildrenLocked());
  for (const ContentNodePtr& child : children) {
    // A child without an index equals no number, and of several children at the same index the
    // first in the list is returned.
    if (child->record_.Row.Idx == index) return child;
  }
  std::optional<int64_t> lowest;
  std::optional<int64_t> highest;
  ContentNodePtr nearest;
  for (const ContentNodePtr& child : children) {
    if (!child->record_.Row.Idx.has_value()) continue;
    int64_t idx = *child->record_.Row.Idx;
    // A child at -1 may still be the nearest but does not widen the range: children at -1 and 4
    // leave a range of 4 to 4, so index 2 gives null.
    if (idx != -1) {
      if (!lowest || idx < *lowest) lowest = idx;
      if (!highest || idx > *highest) highest = idx;
    }
    // Strict, so the earlier child in the list keeps its place on a tie: between children at 2 and
    // 4, index 3 takes the type of whichever comes first.
    if (nearest == nullptr ||
        IndexDistance(idx, index) <
            IndexDistance(*nearest->record_.Row.Idx, index)) {
      nearest = child;
    }
  }
  if (!lowest || !highest || index < *lowest || index > *highest) {
    return ContentNodePtr();
  }
  // From here `nearest` is set, since a range exists only when some child has an index. Nothing is
  // written: the placeholder lives in memory.
  NodeRecord placeholder;
  placeholder.Row.ParentID = ReadRowLocked();
  placeholder.Row.Idx = index;
  // The virtual mark is what makes PlaceChildLocked leave such a node without a row if it is
  // placed later.
  placeholder.Row.Virtual = 1;
  placeholder.Row.ContentNodeTypeID = nearest->record_.Row.ContentNodeTypeID;
  placeholder.Type = nearest->record_.Type;
  // The tree's repositories only; the nodes reached from it get them all.
  const LinksPtr relatives = RelativeLinks();
  // A copy, because the marks set next must not reach the links that the children share.
  auto links = std::make_shared<Links>(*relatives);
  links->tree_only = true;
  links->relatives = relatives;
  return std::make_shared<ContentNode>(std::move(placeholder),
                                       LinksPtr(std::move(links)));
}

Result<ContentNodePtr> ContentNode::NextNodeLocked(
    std::string_view type_pattern, bool skip_virtual, bool include_empty,
    bool forward) const {
  MORVIX_TRY(NeedsRepositoriesLocked());
  const int64_t id = MORVIX_TRY(ReadRowOrNoRowsLocked());
  NodeNavigator& nav = links().repos->Navigation();
  // A null node without an error means that no node matches; HasNextNode and HasPreviousNode turn
  // that into false.
  return Relative(
      forward
          ? nav.NextNode(id, type_pattern, skip_virtual, include_empty, 1)
          : nav.PreviousNode(id, type_pattern, skip_virtual, include_empty, 1));
}

Result<ContentNodePtr> ContentNode::NextNode(std::string_view type_pattern,
                                             bool skip_virtual,
                                             bool include_empty,
                                             TraverseOption) const {
  auto guard = MORVIX_TRY(ReadLock());
  return NextNodeLocked(type_pattern, skip_virtual, include_empty, true);
}

Result<ContentNodePtr> ContentNode::PreviousNode(std::string_view type_pattern,
                                                 bool skip_virtual,
                                                 bool include_empty,
                                                 TraverseOption) const {
  auto guard = MORVIX_TRY(ReadLock());
  return NextNodeLocked(type_pattern, skip_virtual, include_empty, false);
}

Result<bool> ContentNode::HasNextNode(std::string_view type_pattern,
                                      bool skip_virtual) const {
  auto guard = MORVIX_TRY(ReadLock());
  ContentNodePtr node =
      MORVIX_TRY(NextNodeLocked(type_pattern, skip_virtual, true, true));
  return node != nullptr;
}

Result<bool> ContentNode::HasPreviousNode(std::string_view type_pattern,
                                          bool skip_virtual) const {
  auto guard = MORVIX_TRY(ReadLock());
  ContentNodePtr node =
      MORVIX_TRY(NextNodeLocked(type_pattern, skip_virtual, false, false));
  return node != nullptr;
}

// ---------------------------------------------------------------------------
// Editing.

Status ContentNode::AddChildLocked(ContentNode& child,
                                   std::optional<int64_t> index) {
  MORVIX_TRY(CheckDocumentOpenLocked());
  MORVIX_TRY(NeedsRepositoriesLocked());
  // Must come before the child's row is taken: RowLocked may change the child's record, and the
  // guard held here is that of this node's document, which covers the child only if both belong to
  // it.
  MORVIX_TRY(CheckSameDocument(child));
  // Fails for a gone node. An id of 0 means a node not stored yet, which PlaceChildLocked stores
  // first.
  const int64_t id = MORVIX_TRY(HoldRowLocked());
  // Taken before the child's fields are kept below: it brings them up to
  // date.
  const StoredRow child_row = child.RowLocked();
  // Compares the objects, because a node not stored yet has no id to be found by in a lineage. Two
  // objects of one stored node are caught by the lineage check in CheckChildPlaceLocked.
  if (&child == this) {
    return Fail(ErrMoveUnderOwnSubtree.DeriveKeepingIdentity(
        Errorf("node {} under itself", id)));
  }
  // A placing that fails stores nothing; the two objects then get back
  // what they held.
  const db::ContentNode parent_before = record_.Row;
  // Both rows are copied, since placing changes both objects: the child's parent and index, and
  // the parent's id when it has to be stored first.
  const db::ContentNode child_before = child.record_.Row;
  const NodeFieldSet parent_unwritten = fresh_.unwritten();
  const NodeFieldSet child_unwritten = child.fresh_.unwritten();
  Status written = links().repos->NodeWrites().HoldingWriteLock(
      [&] { return PlaceChildLocked(child, child_row, id, index); });
  if (!written) {
    // Without this the parent could keep the id of a row that was undone and pass for stored at
    // the next call.
    record_.Row = parent_before;
    fresh_.SetUnwritten(parent_unwritten);
    child.record_.Row = child_before;
    child.fresh_.SetUnwritten(child_unwritten);
  }
  return written;
}

// Works in a fixed order: check the place, work out the indexes, then write. For a parent without
// a row it stores the parent and calls itself once more with the new id, so the second pass does
// not enter that branch again.
Status ContentNode::PlaceChildLocked(ContentNode& child,
                                     const StoredRow& child_row, int64_t id,
                                     std::optional<int64_t> index) {
  NodeWriter& writes = links().repos->NodeWrites();
  NodeNavigator& nav = links().repos->Navigation();
  // A new child under a stored parent is checked by Create, inside its
  // insert; any other placing is checked here before anything is written.
  const bool creates_child =
      !child_row.Stored() && child.record_.Row.Virtual.value_or(0) == 0;
  // A parent without a row is checked even for a new child: the check then looks at the place
  // where the parent itself is about to be stored.
  if (!creates_child || id == 0) {
    MORVIX_TRY(CheckChildPlaceLocked(nav, id, child_row));
  }
  if (id == 0) {
    // A parent not stored yet is stored first: it and the child are stored
    // together, or neither.
    return writes.Atomically([&]() -> Status {
      const int64_t stored = MORVIX_TRY(StoreLocked());
      return PlaceChildLocked(child, child_row, stored, index);
    });
  }
  std::optional<int64_t> child_index = index;
  NodeRecords shifted;
  if (index.has_value()) {
    // Only the children at `index` or after move up, read through the
    // index: placing a child after the last reads no other child. Every
    // shift is worked out (and refused when one would leave the range)
    // before the first is written.
    std::optional<int64_t> largest = MORVIX_TRY(nav.MaxChildIndex(id));
    // Children at 0, 1 and 2 with index 1: those at 1 and 2 go to 2 and 3. Index 5 moves none and
    // leaves a gap. A free slot does not stop the shift: with children at 0 and 5, index 3 still
    // moves 5 to 6.
    if (largest.has_value() && *largest >= *index) {
      for (const db::ChildIndex& sibling :
           MORVIX_TRY(nav.ChildIndexesFrom(id, *index))) {
        // A bare record is enough, because the update below names the index as the one field to
        // write.
        NodeRecord& moved = shifted.emplace_back();
        moved.Row.ID = sibling.ID;
        moved.Row.ParentID = id;
        moved.Row.Idx = MORVIX_TRY(NextChildIndex(sibling.Idx));
      }
    }
  } else {
    // Read and written under the document's lock and the file's write
    // lock, so two appends under one parent never get the same index,
    // whichever connection to the file makes them.
    std::optional<int64_t> largest = MORVIX_TRY(nav.MaxChildIndex(id));
    // Appends after the largest index, not by the number of children: 0 and 7 give 8. Without an
    // indexed child the first index is 0.
    child_index = largest ? MORVIX_TRY(NextChildIndex(*largest)) : 0;
  }
  auto write = [&]() -> Status {
    // The siblings go first: a stored child moved within its own parent is among them, and its
    // final place, written after, must win. Moving the child at 2 to 0 takes 0, 1, 2 to 1, 2, 3,
    // and then the child to 0.
    for (const NodeRecord& sibling : shifted) {
      MORVIX_TRY(writes.UpdateFields(sibling, kNodeIndex));
    }
    // The place is set in memory first, since both writes below take it from the child's record.
    child.MoveLocked(id, child_index);
    // A virtual child gets no row, but the siblings shifted above have made room for it all the
    // same.
    if (child.record_.Row.Virtual.value_or(0) != 0) return {};
    if (child_row.Stored()) return child.WritePlaceLocked(writes, true);
    MORVIX_TRY(CreateRowLocked(writes, child.record_, lock_));
    // Only after the row exists: the mark of the transaction is taken from the record, which has
    // its id by now.
    child.CreatedLocked();
    return {};
  };
  // The shifted siblings and the child are written together, or none.
  const Place before = child.PlaceLocked();
  // Without shifts one row at most is written, which needs no transaction around it.
  Status written = shifted.empty() ? write() : writes.Atomically(write);
  if (!written) child.RestorePlaceLocked(before);
  return written;
}

// Reads the line from the parent up to the root and refuses a child found on it, as that would
// close a circle. In a chain 1, 2, 3, placing 2 under 3 meets the lineage 3, 2, 1 and fails. With
// an empty child row it checks the parent alone, as NewChildTypeLocked uses it.
Status ContentNode::CheckChildPlaceLocked(NodeNavigator& nav, int64_t id,
                                          const StoredRow& child_row) const {
  const bool stored = id != 0;
  // A parent not stored yet is stored first, under its own parent.
  const std::optional<int64_t> anchor =
      stored ? std::optional<int64_t>(id) : RowLocked().Parent();
  std::unordered_set<int64_t> lineage;
  if (anchor.has_value()) lineage = MORVIX_TRY(ParentLineage(nav, *anchor));
  // A child without a row can be nobody's ancestor, so the parent's own row was all there was to
  // check.
  if (!child_row.Stored()) return {};
  const int64_t child_id = MORVIX_TRY(child_row.Write());
  if (lineage.contains(child_id)) {
    if (stored) return Fail(MoveUnderOwnSubtree(child_id, *anchor));
    return Fail(ErrMoveUnderOwnSubtree.DeriveKeepingIdentity(
        Errorf("node {} under a new node under node {}", child_id, *anchor)));
  }
  // The child had a row once; it may have been deleted through another object or connection since.
  return MustBeStored(nav, child_id);
}

Status ContentNode::AddChild(ContentNode& child, std::optional<int64_t> index) {
  auto guard = MORVIX_TRY(WriteLock());
  return AddChildLocked(child, index);
}

Status ContentNode::AddChildWithIndex(ContentNode& child, int64_t index) {
  // A negative index asks for a place after the last child. AddChild itself does not translate it,
  // so callers with such a convention must come through here.
  if (index < 0) return AddChild(child, std::nullopt);
  return AddChild(child, index);
}

Result<ContentNodePtr> ContentNode::AddChildContent(
    std::string_view type_name, std::string content,
    std::optional<int64_t> index) {
  auto guard = MORVIX_TRY(WriteLock());
  MORVIX_TRY(NeedsRepositoriesLocked());
  const int64_t id = MORVIX_TRY(HoldRowLocked());
  NodeRecord record;
  record.Type = std::string(type_name);
  record.Content = std::move(content);
  // The type needs its id before the node is placed, because the child's row refers to the type by
  // id.
  record.Row.ContentNodeTypeID = MORVIX_TRY(NewChildTypeLocked(type_name, id));
  record.Row.Virtual = 0;
  ContentNodePtr node = NewRelative(std::move(record));
  MORVIX_TRY(AddChildLocked(*node, index));
  return node;
}

// A known type is found without the file's write lock; the lock is taken just to add a new one.
Result<int64_t> ContentNode::NewChildTypeLocked(std::string_view type_name,
                                                int64_t id) {
  RepositoryManager& repos = *links().repos;
  const std::optional<db::ContentNodeType> known =
      MORVIX_TRY(repos.ContentNodeTypes().Find(type_name));
  if (known.has_value()) return known->ID;
  int64_t type_id = 0;
  MORVIX_TRY(repos.NodeWrites().HoldingWriteLock([&]() -> Status {
    // The parent is checked before the type is added, so a child refused for its parent leaves no
    // new type behind.
    MORVIX_TRY(CheckChildPlaceLocked(repos.Navigation(), id, StoredRow()));
    // Looks again under the write lock: another connection may have added the type since the first
    // look-up.
    type_id = MORVIX_TRY(repos.ContentNodeTypes().GetOrCreate(type_name)).ID;
    return {};
  }));
  return type_id;
}

// Must run inside a write transaction of the file, which RemoveChild and DeleteChildren open
// around it, so that the child cannot move between the check of its parent and the delete.
Status ContentNode::RemoveChildLocked(const ContentNode& child) {
  MORVIX_TRY(CheckDocumentOpenLocked());
  MORVIX_TRY(NeedsRepositoriesLocked());
  MORVIX_TRY(CheckSameDocument(child));
  const int64_t id = MORVIX_TRY(WriteRowLocked());
  const StoredRow child_row = child.RowLocked();
  const int64_t child_id = MORVIX_TRY(child_row.Write());
  // A stored child is this node's as the file holds it: the child's object
  // may have seen another parent (a move through another handle, or by
  // another connection). Run in a write transaction of the file.
  std::optional<int64_t> parent = child_row.Parent();
  if (child_id != 0) {
    Result<std::optional<int64_t>> stored =
        links().repos->Navigation().StoredParent(child_id);
    if (stored.has_value()) {
      parent = *stored;
    } else if (Is(stored.error(), ErrNotFound)) {
      // A child whose row is gone has no parent, and so fails below as not being a child of this
      // node.
      parent.reset();
    } else {
      return Fail(stored.error());
    }
  }
  // An empty parent equals no id, so a root is refused here too.
  if (parent != id) {
    return Fail(NewValidationError(fmt::format(
        "node {} is not a child of node {}", std::bit_cast<uint64_t>(child_id),
        std::bit_cast<uint64_t>(id))));
  }
  return DeleteSubtreeLocked(child_id);
}

Status ContentNode::DeleteSubtreeLocked(int64_t id) {
  return links().repos->NodeWrites().Delete(id);
}

Status ContentNode::RemoveChild(const ContentNode& child) {
  auto guard = MORVIX_TRY(WriteLock());
  MORVIX_TRY(CheckDocumentOpenLocked());
  MORVIX_TRY(NeedsRepositoriesLocked());
  return links().repos->NodeWrites().HoldingWriteLock(
      [&] { return RemoveChildLocked(child); });
}

// Goes by the parent the file holds, not the one in the record, so a node moved or deleted
// elsewhere is answered by its present state. A root is refused and nothing is deleted.
Status ContentNode::DeleteFromParent() {
  constexpr std::string_view kReadingParent = "failed to get parent node";
  constexpr std::string_view kRoot = "cannot delete root node - no parent";
  auto guard = MORVIX_TRY(WriteLock());
  // Not passed straight out: a node that holds no parent must still get the root error, and the
  // others the context of reading the parent.
  Status readable = CheckDocumentOpenLocked();
  if (readable) readable = NeedsRepositoriesLocked();
  if (!readable) {
    // Nothing can be read: the node answers as its object holds it.
    if (!record_.Row.ParentID.has_value()) return Fail(std::string(kRoot));
    return Fail(Wrap(kReadingParent, readable.error()));
  }
  const StoredRow row = RowLocked();
  NodeNavigator& nav = links().repos->Navigation();
  if (!row.Stored()) {
    if (!record_.Row.ParentID.has_value()) return Fail(std::string(kRoot));
    // Nothing is stored to delete: only the parent is read.
    const std::optional<int64_t> parent = row.Parent();
    bool stored = false;
    if (parent.has_value()) {
      stored = MORVIX_TRY_WRAP(nav.IsStored(*parent), kReadingParent);
    }
    // A node without a row succeeds when its parent is stored, with nothing deleted, and fails as
    // for a missing parent otherwise.
    if (!stored) return Fail(Wrap(kReadingParent, db::ErrNoRows));
    return {};
  }
  const std::optional<int64_t> id = row.Read();
  if (!id.has_value()) {
    // The bare id is used for the text of the message alone; no read or write goes by it.
    return Fail(Wrap(kReadingParent, NoLongerExists(row.id_)));
  }
  // Both flags carry out of the write section how far it got: a root ends it without an error and
  // is refused afterwards, and `removing` chooses the context of a failure.
  bool root = false;
  bool removing = false;
  Status removed =
      links().repos->NodeWrites().HoldingWriteLock([&]() -> Status {
        Result<std::optional<int64_t>> parent = nav.StoredParent(*id);
        if (!parent.has_value()) {
          if (Is(parent.error(), ErrNotFound)) return Fail(NoLongerExists(*id));
          return Fail(parent.error());
        }
        root = !parent->has_value();
        if (root) return {};
        removing = true;
        return DeleteSubtreeLocked(*id);
      });
  if (!removed) {
    return Fail(Wrap(removing ? "failed to remove node" : kReadingParent,
                     removed.error()));
  }
  if (root) return Fail(std::string(kRoot));
  return {};
}

// The list to delete wins when both are given, and with neither all children go. An empty list
// differs from none: an empty list to delete removes nothing, an empty list to keep removes every
// child.
Status ContentNode::DeleteChildren(
    const std::optional<ContentNodeList>& to_delete,
    const std::optional<ContentNodeList>& to_keep) {
  auto guard = MORVIX_TRY(WriteLock());
  MORVIX_TRY(NeedsRepositoriesLocked());
  for (const auto* list : {&to_delete, &to_keep}) {
    if (!list->has_value()) continue;
    for (const ContentNodePtr& node : **list) {
      MORVIX_TRY(CheckSameDocument(*node));
    }
  }
  MORVIX_TRY(CheckDocumentOpenLocked());
  MORVIX_TRY(WriteRowLocked());
  // One transaction for all removals: if one fails, those before it are undone.
  return links().repos->NodeWrites().Atomically(
      [&] { return DeleteChildrenLocked(to_delete, to_keep); });
}

Status ContentNode::DeleteChildrenLocked(
    const std::optional<ContentNodeList>& to_delete,
    const std::optional<ContentNodeList>& to_keep) {
  ContentNodeList children = MORVIX_TRY(GetStoredChildrenLocked());
  // The rows the nodes name: a node that no longer exists names none (its
  // id may be another node's by now), as a deleted node names no child.
  auto ids_of = [](const ContentNodeList& nodes) {
    std::unordered_set<int64_t> ids;
    for (const ContentNodePtr& node : nodes) {
      const std::optional<int64_t> id = node->ReadRowLocked();
      if (id.has_value()) ids.insert(*id);
    }
    return ids;
  };
  ContentNodeList chosen;
  if (to_delete.has_value()) {
    std::unordered_set<int64_t> ids = ids_of(*to_delete);
    for (const ContentNodePtr& c : children) {
      // Chosen from the children just read, so a listed node that is no child of this one is
      // passed over without an error.
      if (ids.contains(c->record_.Row.ID)) chosen.push_back(c);
    }
  } else if (to_keep.has_value()) {
    std::unordered_set<int64_t> ids = ids_of(*to_keep);
    for (const ContentNodePtr& c : children) {
      if (!ids.contains(c->record_.Row.ID)) chosen.push_back(c);
    }
  } else {
    chosen = std::move(children);
  }
  for (const ContentNodePtr& c : chosen) MORVIX_TRY(RemoveChildLocked(*c));
  return {};
}

// Places the given nodes under this one at 0, 1, 2 and so on in list order. A node listed twice
// ends at its later position: for A, B, A the last write puts A at 2.
Status ContentNode::AdoptChildren(const ContentNodeList& nodes,
                                  bool remove_others) {
  auto guard = MORVIX_TRY(WriteLock());
  MORVIX_TRY(NeedsRepositoriesLocked());
  for (const ContentNodePtr& node : nodes) {
    MORVIX_TRY(CheckSameDocument(*node));
  }
  MORVIX_TRY(CheckDocumentOpenLocked());
  MORVIX_TRY(HoldRowLocked());
  // The rows are taken before the nodes' fields are kept below: taking them
  // brings the fields up to date. The reads and writes are one transaction,
  // undone whole when one fails; the nodes then get back what they held.
  std::vector<StoredRow> rows;
  std::vector<std::pair<db::ContentNode, NodeFieldSet>> before;
  rows.reserve(nodes.size());
  before.reserve(nodes.size());
  for (const ContentNodePtr& node : nodes) {
    rows.push_back(node->RowLocked());
    // One entry for each node, stored or not, so that the restore below can pair them by position.
    // A node listed twice has the same state in both, as nothing has changed yet.
    before.emplace_back(node->record_.Row, node->fresh_.unwritten());
  }
  Status adopted = links().repos->NodeWrites().Atomically(
      [&] { return AdoptChildrenLocked(nodes, rows, remove_others); });
  if (!adopted) {
    for (size_t i = 0; i < nodes.size(); ++i) {
      nodes[i]->record_.Row = before[i].first;
      nodes[i]->fresh_.SetUnwritten(before[i].second);
    }
  }
  return adopted;
}

Status ContentNode::AdoptChildrenLocked(const ContentNodeList& nodes,
                                        const std::vector<StoredRow>& rows,
                                        bool remove_others) {
  // Read before any node is placed, so it holds the children from before the adoption, the ones
  // that may have to go.
  ContentNodeList current = MORVIX_TRY(GetStoredChildrenLocked());
  // Every stored node is placed under this node: checked against the
  // database before anything is removed or written. Nodes not stored are
  // never written.
  NodeNavigator& nav = links().repos->Navigation();
  const int64_t parent_id = MORVIX_TRY(HoldRowLocked());
  std::optional<std::unordered_set<int64_t>> lineage;
  for (const StoredRow& row : rows) {
    if (!row.Stored()) continue;
    // Read once, at the first stored node; a list without stored nodes does not need it.
    if (!lineage.has_value()) {
      lineage = MORVIX_TRY(ParentLineage(nav, parent_id));
    }
    const int64_t id = MORVIX_TRY(row.Write());
    if (lineage->contains(id)) {
      return Fail(MoveUnderOwnSubtree(id, parent_id));
    }
    MORVIX_TRY(MustBeStored(nav, id));
  }
  // The nodes are placed before the other children are removed, so that a
  // node adopted from inside one of their subtrees is not removed with it.
  int64_t position = 0;
  for (const ContentNodePtr& node : nodes) {
    // A node without a row uses up a position too: when the second of three has none, the stored
    // ones get 0 and 2.
    node->MoveLocked(parent_id, position++);
    MORVIX_TRY(node->WritePlaceLocked(links().repos->NodeWrites(), true));
  }
  if (remove_others) {
    std::unordered_set<int64_t> adopted;
    for (const StoredRow& row : rows) {
      // Leaves out nodes without a row, whose id of 0 names no child.
      if (const std::optional<int64_t> id = row.Read(); id.value_or(0) != 0) {
        adopted.insert(*id);
      }
    }
    for (const ContentNodePtr& c : current) {
      if (!adopted.contains(c->record_.Row.ID)) {
        MORVIX_TRY(RemoveChildLocked(*c));
      }
    }
  }
  return {};
}

// Changes this node's place alone: no sibling is shifted, so the index may equal another child's.
// A negative index passes on no index, and does not append as AddChildWithIndex does.
Status ContentNode::ReparentLocked(RepositoryManager& repos,
                                   std::optional<int64_t> parent,
                                   int64_t index) {
  const int64_t id =
      MORVIX_TRY_WRAP(WriteRowLocked(), "failed to reparent node");
  // A node that becomes a root, or has no row yet, cannot end up below itself, so no lineage is
  // read.
  if (parent.has_value() && id != 0) {
    std::unordered_set<int64_t> lineage =
        MORVIX_TRY(ParentLineage(repos.Navigation(), *parent));
    if (lineage.contains(id)) return Fail(MoveUnderOwnSubtree(id, *parent));
  }
  const Place before = PlaceLocked();
  MoveLocked(parent, index >= 0 ? std::optional<int64_t>(index) : std::nullopt);
  Status written = WritePlaceLocked(repos.NodeWrites(), index >= 0);
  // The object must not go on naming a parent that the file did not take.
  if (!written) RestorePlaceLocked(before);
  return WrapError(std::move(written), "failed to reparent node");
}

Status ContentNode::Reparent(std::optional<uint64_t> parent_id, int64_t index) {
  return WithRepos(kWrite, [&](RepositoryManager& repos) -> Status {
    std::optional<int64_t> parent;
    // The same bits read as signed, the form the database ids have here. No parent id makes the
    // node a root.
    if (parent_id.has_value()) parent = std::bit_cast<int64_t>(*parent_id);
    return ReparentLocked(repos, parent, index);
  });
}

Status ContentNode::ReparentUnder(const ContentNode& parent, int64_t index) {
  return WithRepos(kWrite, [&](RepositoryManager& repos) -> Status {
    // Comes before the parent's row is taken, for the same reason as in AddChildLocked: the lock
    // held covers the parent only within one document.
    MORVIX_TRY(CheckSameDocument(parent));
    const int64_t parent_id = MORVIX_TRY(parent.HoldRowLocked());
    return ReparentLocked(repos, parent_id, index);
  });
}

}  // namespace morvix::model
