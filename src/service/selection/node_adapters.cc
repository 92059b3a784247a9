/*
 * Gives the selector engine its nodes, features and tags, from database records or from the loaded
 * labelling cache. SelectionReads is the shared centre: it looks for a cache when constructed,
 * makes and keeps the cache's nodes, remembers parents read from the database and takes the
 * numbering. NodeAdapter wraps a record and CachedNodeAdapter a place and id, and both go through
 * SelectionReads for children and parents. RepositoryManagerAdapter answers the engine's lookups,
 * from the caches where it can and otherwise by charged statements. Nodes hold a plain pointer to
 * SelectionReads, which has to outlive them.
 */
#include "service/selection/node_adapters.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <utility>

#include "common/error.h"
#include "common/slab_arena.h"
#include "model/errors.h"
#include "model/feature_repository.h"
#include "model/node_annotations.h"
#include "model/node_repositories.h"
#include "model/tag_repository.h"

namespace morvix::service {

namespace {

using model::CachedNodeView;

// Adapters per block: a block stays below the size that the allocator
// maps from the system afresh on every use.
constexpr size_t kAdaptersPerBlock = 2048;

// A node that owns nothing: its object is kept by the SelectionReads.
selector::NodePtr Unowned(const selector::SelectorNode* node) {
  return selector::NodePtr(selector::NodePtr(), node);
}

}  // namespace

// Record and adapter share one heap object, and the returned pointer owns the whole of it while
// pointing at the adapter inside.
selector::NodePtr AdaptNode(model::NodeRecord record, SelectionReads* reads) {
  struct Owned {
    // The adapter keeps the address of `record`, so `record` is declared first and the object,
    // built in place by make_shared, must not be moved or copied.
    Owned(model::NodeRecord r, SelectionReads* reads)
        : record(std::move(r)), adapter(&record, reads) {}
    model::NodeRecord record;
    const NodeAdapter adapter;
  };
  auto owned = std::make_shared<Owned>(std::move(record), reads);
  return selector::NodePtr(owned, &owned->adapter);
}

// The records go into one shared vector and the adapters into blocks that point to it: 5000
// records make blocks of 2048, 2048 and 904. A single node kept by a caller therefore keeps its
// block and the full set of records alive.
selector::NodeList AdaptNodes(model::NodeRecords records,
                              SelectionReads* reads) {
  auto held = std::make_shared<model::NodeRecords>(std::move(records));
  selector::NodeList nodes;
  nodes.reserve(held->size());
  for (size_t first = 0; first < held->size(); first += kAdaptersPerBlock) {
    const size_t count = std::min(kAdaptersPerBlock, held->size() - first);
    // Each block of adapters keeps the records alive.
    struct Block {
      std::shared_ptr<model::NodeRecords> records;
      std::vector<NodeAdapter> adapters;
    };
    auto block = std::make_shared<Block>();
    block->records = held;
    block->adapters.reserve(count);
    for (size_t i = first; i < first + count; ++i) {
      block->adapters.emplace_back(&(*held)[i], reads);
    }
    // A second pass, run once the vector has its final size, so that the addresses taken here stay
    // valid.
    for (const NodeAdapter& adapter : block->adapters) {
      nodes.emplace_back(block, &adapter);
    }
  }
  return nodes;
}

// ---------------------------------------------------------------------------
// SelectionReads

void* SelectionReads::AdapterBlock::operator new(size_t size) {
  (void)size;
  // The arena is picked by type and its slots fit one AdapterBlock, so the size is not passed on.
  // operator delete must name the same type.
  return SlabArena::Of<AdapterBlock>().Allocate();
}

void SelectionReads::AdapterBlock::operator delete(void* block) {
  SlabArena::Of<AdapterBlock>().Free(block);
}

SelectionReads::SelectionReads(model::RepositoryManager* repos)
    : repos_(repos) {
  // A null cached_ is what the readers below take as the sign to use database records.
  if (repos_ != nullptr) cached_ = repos_->NodeLabelling().LoadedNodes();
}

// Needs a loaded cache. While by_place_ is empty a repeated place gets a new object per request;
// afterwards objects are shared through it, though those made before the change are not in it.
selector::NodePtr SelectionReads::CachedNode(uint32_t place, int64_t id) {
  if (!by_place_.empty()) [[unlikely]] {
    if (place >= by_place_.size()) {
      by_place_.resize(std::max<size_t>(place + 1, 2 * by_place_.size()));
    }
    // NewCachedNode resizes by_place_ only when it is empty, which it is not in this branch, so
    // the reference survives the call.
    CachedNodeAdapter*& known = by_place_[place];
    if (known == nullptr) known = &NewCachedNode(place, id);
    return Unowned(known);
  }
  return Unowned(&NewCachedNode(place, id));
}

CachedNodeAdapter& SelectionReads::NewCachedNode(uint32_t place, int64_t id) {
  if (used_ == kBlock) {
    // Past as many nodes as the cache holds, the selection reads nodes it
    // made before: from then on each node is made once.
    if (by_place_.empty() && blocks_.size() * kBlock >= cached_->NodeCount()) {
      // Blocks of 1000 nodes and a cache of 2500 would bring this on at the fourth block. The one
      // entry more keeps by_place_ non-empty for a count of 0 too.
      by_place_.resize(cached_->NodeCount() + 1);
    }
    blocks_.push_back(std::make_unique<AdapterBlock>());
    used_ = 0;
  }
  CachedNodeAdapter& node = blocks_.back()->nodes[used_++];
  node = CachedNodeAdapter(place, id, this);
  return node;
}

// Null for an id the cache lacks, so a parent outside the cache looks to callers like no parent.
selector::NodePtr SelectionReads::CachedNodeByID(int64_t id) {
  const uint32_t place = cached_->PlaceOf(id);
  if (place == CachedNodeView::kNoPlace) return nullptr;
  return CachedNode(place, id);
}

selector::NodeList SelectionReads::CachedChildren(int64_t id) {
  const std::span<const int64_t> ids = cached_->ChildIDs(id);
  selector::NodeList out;
  out.reserve(ids.size());
  for (int64_t child : ids) {
    const uint32_t place = cached_->PlaceOf(child);
    if (place != CachedNodeView::kNoPlace) {
      out.push_back(CachedNode(place, child));
    }
  }
  return out;
}

// Goes through the child ids once and makes nodes of the kept children only. For children line,
// word, line, line and the type line, position 2 stops at the third child and returns 3, kLast
// picks the fourth and returns 4, and position 0 appends three nodes and returns 4.
size_t SelectionReads::CachedChildren(int64_t id,
                                      const selector::ChildSelection& which,
                                      selector::NodeList& out) {
  const std::span<const int64_t> ids = cached_->ChildIDs(id);
  const bool any = which.type == "*";
  uint32_t picked = CachedNodeView::kNoPlace;
  int64_t picked_id = 0;
  size_t read = 0;
  int64_t of_type = 0;
  for (size_t at = 0; at < ids.size(); ++at) {
    const uint32_t place = cached_->PlaceOf(ids[at]);
    // Ids the cache lacks count neither as read nor towards the position.
    if (place == CachedNodeView::kNoPlace) continue;
    ++read;
    if (!any && cached_->TypeAt(place) != which.type) continue;
    ++of_type;
    if (which.position == 0) {
      out.push_back(CachedNode(place, ids[at]));
    } else if (which.position == selector::ChildSelection::kLast) {
      // Overwritten at each match, so the last one stands when the loop ends and no node is made
      // for the earlier ones.
      picked = place;
      picked_id = ids[at];
    } else if (of_type == which.position) {
      picked = place;
      picked_id = ids[at];
      break;
    }
  }
  // Still kNoPlace when the position lies past the last match, and then nothing is appended.
  if (picked != CachedNodeView::kNoPlace) {
    out.push_back(CachedNode(picked, picked_id));
  }
  return read;
}

// A null answer is remembered through numbering_asked_, so the first count settles the matter for
// the selection.
const CachedNodeView::Numbering* SelectionReads::NumberFor(size_t count) {
  if (numbering_ != nullptr || cached_ == nullptr || numbering_asked_) {
    return numbering_;
  }
  numbering_asked_ = true;  // one ask per selection
  numbering_ = cached_->NumberingFor(count);
  return numbering_;
}

// Accepts kNoPlace, so callers can pass on the result of PlaceOf without a test of their own.
std::optional<selector::SelectorNode::TreeSpan> SelectionReads::SpanAt(
    uint32_t place) const {
  if (numbering_ == nullptr || place == CachedNodeView::kNoPlace ||
      place >= numbering_->first.size() ||
      numbering_->first[place] == CachedNodeView::kNoPlace) {
    return std::nullopt;
  }
  return selector::SelectorNode::TreeSpan{numbering_->first[place],
                                          numbering_->after[place]};
}

// The span must run from 0 to the full count: with 10 nodes numbered, 0 to 6 fails. Nodes without
// a number do not show in a span, hence every_node.
bool SelectionReads::HoldsEveryNodeAt(uint32_t place) const {
  const std::optional<selector::SelectorNode::TreeSpan> span = SpanAt(place);
  return span.has_value() && numbering_->every_node && span->first == 0 &&
         span->after == numbering_->numbered;
}

// Tries the cache, then the parents read before, then the database. Siblings have the same parent
// id, so remembering it lets one statement serve them all.
Result<selector::NodePtr> SelectionReads::Parent(
    const model::NodeRecord& record) {
  if (!record.Row.ParentID.has_value()) return selector::NodePtr();
  if (repos_ == nullptr) return Fail(model::ErrRepositoryNotInitialized);
  const int64_t id = *record.Row.ParentID;
  // With a cache loaded its answer is final: a parent it lacks comes back as null and the database
  // is not asked.
  if (cached_ != nullptr) return CachedNodeByID(id);
  if (const selector::NodePtr* known =
          parents_.Find(std::bit_cast<uint64_t>(id))) {
    return *known;
  }
  MORVIX_TRY(Charge(selector::Work::kStatement));
  Result<model::NodeRecord> parent = repos_->Navigation().GetByID(id);
  // Charged before the outcome is looked at, so a parent that is not found costs the same as one
  // that is.
  MORVIX_TRY(Charge(selector::Work::kStoredNode));
  selector::NodePtr node;
  if (parent.has_value()) {
    node = AdaptNode(std::move(*parent), this);
  } else if (!Is(parent.error(), ErrNotFound)) {
    return Fail(parent.error());
  }
  // A parent that was not found is stored as null, and the next child asking gets that null
  // without a statement. Other failures have returned above and are not remembered, so a later
  // call tries again.
  parents_.Insert(std::bit_cast<uint64_t>(id), node);
  return node;
}

// Reads nothing itself. Null covers both an id that Parent has not read and one that was not
// found.
const model::NodeRecord* SelectionReads::ReadAsParent(int64_t id) const {
  const selector::NodePtr* known = parents_.Find(std::bit_cast<uint64_t>(id));
  if (known == nullptr || *known == nullptr) return nullptr;
  // The cast relies on Parent storing what AdaptNode makes, a NodeAdapter. The record lives inside
  // that node, so the pointer is good while the node is kept.
  return &static_cast<const NodeAdapter&>(**known).Record();
}

// ---------------------------------------------------------------------------
// AdaptedNode

Result<std::vector<selector::FeaturePtr>> AdaptedNode::FeaturesOf(
    int64_t id) const {
  model::RepositoryManager* repos = reads_->repos();
  if (repos == nullptr) return Fail(model::ErrRepositoryNotInitialized);
  std::vector<selector::FeaturePtr> out;
  // Id 0 gets an empty list without a charge or a statement.
  if (id == 0) return out;
  // Features, tags and the box: three statements.
  if (reads_->cached() == nullptr) {
    MORVIX_TRY(reads_->Charge(selector::Work::kStatement, 3));
  }
  std::vector<model::Feature> features =
      MORVIX_TRY(model::ReadNodeFeatures(*repos, id));
  // Rows are charged after the read, when their number is known. With a cache loaded neither
  // charge is made.
  if (reads_->cached() == nullptr) {
    MORVIX_TRY(reads_->Charge(selector::Work::kStoredRow, features.size()));
  }
  for (model::Feature& f : features) {
    out.push_back(std::make_shared<FeatureAdapter>(std::move(f)));
  }
  return out;
}

Result<std::vector<selector::TagPtr>> AdaptedNode::TagsOf(int64_t id) const {
  model::RepositoryManager* repos = reads_->repos();
  if (repos == nullptr) return Fail(model::ErrRepositoryNotInitialized);
  std::vector<selector::TagPtr> out;
  if (id == 0) return out;
  if (reads_->cached() == nullptr) {
    MORVIX_TRY(reads_->Charge(selector::Work::kStatement));
  }
  model::TagList tags = MORVIX_TRY_WRAP(repos->Tags().FindByContentNodeID(id),
                                        "failed to fetch tags");
  if (reads_->cached() == nullptr) {
    MORVIX_TRY(reads_->Charge(selector::Work::kStoredRow, tags.size()));
  }
  out.reserve(tags.size());
  for (model::Tag& tag : tags) {
    out.push_back(std::make_shared<TagAdapter>(std::move(tag)));
  }
  return out;
}

// Once this succeeds, Span can answer for other nodes on the same SelectionReads too. A node
// without one answers false.
bool AdaptedNode::NumberTreeFor(size_t count) const {
  return reads_ != nullptr && reads_->NumberFor(count) != nullptr;
}

bool AdaptedNode::NumberTreeForWalk() const {
  return reads_ != nullptr && reads_->NumberForWalk() != nullptr;
}

// ---------------------------------------------------------------------------
// NodeAdapter

std::optional<selector::SelectorNode::TreeSpan> NodeAdapter::Span() const {
  if (reads_->numbering() == nullptr) return std::nullopt;
  // A record gives the id but not the place, hence the lookup. An id the cache lacks yields
  // kNoPlace and so no span.
  return reads_->SpanAt(reads_->cached()->PlaceOf(record_->Row.ID));
}

bool NodeAdapter::HoldsEveryNode() const {
  return reads_->numbering() != nullptr &&
         reads_->HoldsEveryNodeAt(reads_->cached()->PlaceOf(record_->Row.ID));
}

// With a cache loaded, even a node wrapped around a record takes its children from there, so the
// walk goes on with CachedNodeAdapter nodes.
Result<selector::NodeList> NodeAdapter::GetChildren() const {
  model::RepositoryManager* repos = reads_->repos();
  if (repos == nullptr) return Fail(model::ErrRepositoryNotInitialized);
  if (reads_->cached() != nullptr) {
    return reads_->CachedChildren(record_->Row.ID);
  }
  // A node known to have no children is answered without a statement.
  if (!record_->ChildlessAt.has_value()) {
    MORVIX_TRY(reads_->Charge(selector::Work::kStatement));
  }
  model::NodeRecords children =
      MORVIX_TRY(repos->Navigation().GetChildrenOf(*record_));
  MORVIX_TRY(reads_->Charge(selector::Work::kStoredNode, children.size()));
  // A long list is charged a second time as bulk work, for its full length and not just the part
  // above kLargeRead.
  if (children.size() > selector::kLargeRead) {
    MORVIX_TRY(reads_->Charge(selector::Work::kStoredBulk, children.size()));
  }
  return AdaptNodes(std::move(children), reads_);
}

Result<size_t> NodeAdapter::SelectChildren(
    const selector::ChildSelection& which, selector::NodeList& out) const {
  if (reads_->repos() != nullptr && reads_->cached() != nullptr) {
    return reads_->CachedChildren(record_->Row.ID, which, out);
  }
  return SelectorNode::SelectChildren(which, out);
}

uint64_t NodeAdapter::GetID() const {
  return std::bit_cast<uint64_t>(record_->Row.ID);
}

std::optional<uint64_t> NodeAdapter::GetParentID() const {
  if (!record_->Row.ParentID.has_value()) return std::nullopt;
  return std::bit_cast<uint64_t>(*record_->Row.ParentID);
}

Result<selector::NodePtr> NodeAdapter::GetParent() const {
  return reads_->Parent(*record_);
}

// ---------------------------------------------------------------------------
// CachedNodeAdapter

const CachedNodeView& CachedNodeAdapter::View() const {
  // cached() is not null here, because these adapters are filled in by NewCachedNode, which needs
  // a loaded cache.
  return *reads_->cached();
}

Result<selector::NodeList> CachedNodeAdapter::GetChildren() const {
  return reads_->CachedChildren(id_);
}

Result<size_t> CachedNodeAdapter::SelectChildren(
    const selector::ChildSelection& which, selector::NodeList& out) const {
  return reads_->CachedChildren(id_, which, out);
}

std::string_view CachedNodeAdapter::GetContent() const {
  return View().TextAt(place_);
}

Result<std::vector<selector::FeaturePtr>> CachedNodeAdapter::GetFeatures()
    const {
  return FeaturesOf(id_);
}

uint64_t CachedNodeAdapter::GetID() const {
  return std::bit_cast<uint64_t>(id_);
}

std::optional<int64_t> CachedNodeAdapter::GetIndex() const {
  return View().IndexAt(place_);
}

std::string_view CachedNodeAdapter::GetNodeType() const {
  return View().TypeAt(place_);
}

Result<selector::NodePtr> CachedNodeAdapter::GetParent() const {
  const std::optional<int64_t> parent = View().ParentAt(place_);
  if (!parent.has_value()) return selector::NodePtr();
  return reads_->CachedNodeByID(*parent);
}

// Gives the recorded id even where GetParent returns null because the cache lacks that node.
std::optional<uint64_t> CachedNodeAdapter::GetParentID() const {
  const std::optional<int64_t> parent = View().ParentAt(place_);
  if (!parent.has_value()) return std::nullopt;
  return std::bit_cast<uint64_t>(*parent);
}

Result<std::vector<selector::TagPtr>> CachedNodeAdapter::GetTags() const {
  return TagsOf(id_);
}

bool CachedNodeAdapter::IsVirtual() const { return View().VirtualAt(place_); }

std::optional<selector::SelectorNode::TreeSpan> CachedNodeAdapter::Span()
    const {
  return reads_->SpanAt(place_);
}

bool CachedNodeAdapter::HoldsEveryNode() const {
  return reads_->HoldsEveryNodeAt(place_);
}

// ---------------------------------------------------------------------------
// RepositoryManagerAdapter

Result<selector::NodeList> RepositoryManagerAdapter::Stored(
    model::NodeRecords records) {
  MORVIX_TRY(reads_->Charge(selector::Work::kStoredListed, records.size()));
  return AdaptNodes(std::move(records), reads_);
}

// Nothing and an empty list differ: nothing sends the caller on to the database, while an empty
// list is the final answer.
std::optional<selector::NodeList> RepositoryManagerAdapter::CachedNodes(
    const std::optional<std::vector<int64_t>>& ids) {
  if (!ids.has_value() || reads_->cached() == nullptr) return std::nullopt;
  selector::NodeList nodes;
  nodes.reserve(ids->size());
  for (int64_t id : *ids) {
    if (selector::NodePtr node = reads_->CachedNodeByID(id)) {
      nodes.push_back(std::move(node));
    }
  }
  return nodes;
}

Result<selector::NodeList> RepositoryManagerAdapter::FindByNodeTypeName(
    std::string_view type_name) {
  // Without a repository manager a lookup finds no nodes, whereas reading a node's children, tags
  // or features fails.
  if (repos_ == nullptr) return selector::NodeList();
  if (const CachedNodeView* view = reads_->cached()) {
    LargeVector<int64_t> ids;
    const LargeVector<uint32_t> places = view->PlacesOfType(type_name, ids);
    selector::NodeList nodes;
    nodes.reserve(places.size());
    for (size_t i = 0; i < places.size(); ++i) {
      nodes.push_back(reads_->CachedNode(places[i], ids[i]));
    }
    return nodes;
  }
  MORVIX_TRY(reads_->Charge(selector::Work::kStatement));
  return Stored(
      MORVIX_TRY(repos_->NodeBulkReads().FindByNodeTypeName(type_name)));
}

// The run goes to the SelectionReads that the nodes use as well, so their reads and the lookups
// here are charged through one object.
void RepositoryManagerAdapter::ChargeReadsTo(selector::Evaluation* run) {
  reads_->ChargeReadsTo(run);
}

Result<selector::NodeList> RepositoryManagerAdapter::GetAllTaggedNodes() {
  if (repos_ == nullptr) return selector::NodeList();
  if (reads_->cached() != nullptr) {
    // The tag cache can be missing while the node cache is loaded. The statement below then does
    // the lookup, and the NodeAdapters it yields still take children and spans from the node
    // cache.
    if (auto nodes = CachedNodes(repos_->Tags().CachedTaggedNodeIDs())) {
      return std::move(*nodes);
    }
  }
  MORVIX_TRY(reads_->Charge(selector::Work::kStatement));
  return Stored(MORVIX_TRY(model::TaggedNodes(*repos_)));
}

Result<selector::NodeList> RepositoryManagerAdapter::SelectNodesByFeature(
    std::string_view feature_type, std::string_view feature_name) {
  if (repos_ == nullptr) return selector::NodeList();
  if (reads_->cached() != nullptr) {
    if (auto nodes = CachedNodes(repos_->Features().CachedNodeIDsWithKey(
            model::FeatureKey(feature_type, feature_name)))) {
      return std::move(*nodes);
    }
  }
  MORVIX_TRY(reads_->Charge(selector::Work::kStatement));
  return Stored(
      MORVIX_TRY(model::NodesWithFeature(*repos_, feature_type, feature_name)));
}

Result<selector::NodeList> RepositoryManagerAdapter::SelectNodesByTag(
    std::string_view tag_name) {
  if (repos_ == nullptr) return selector::NodeList();
  if (reads_->cached() != nullptr) {
    // CachedNodes drops ids that the node cache does not hold, so the result can be shorter than
    // the tag cache's list.
    if (auto nodes =
            CachedNodes(repos_->Tags().CachedNodeIDsWithName(tag_name))) {
      return std::move(*nodes);
    }
  }
  MORVIX_TRY(reads_->Charge(selector::Work::kStatement));
  return Stored(MORVIX_TRY(model::NodesWithTagName(*repos_, tag_name)));
}

}  // namespace morvix::service
