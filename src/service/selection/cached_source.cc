/*
 * Serves a selection straight from the loaded labelling cache. Nodes are small handles of place
 * and id, made on demand in blocks the source owns, and they pass their reads back to the source
 * or its view. Lookups turn a type, tag or feature into such handles, and HandOver turns the
 * engine's nodes back into places, puts these in document order and gives their records to the
 * sink. The numbering taken by NumberFor serves both that ordering and the span questions, which
 * have no answer before it is taken. Handles point back to the source, so they must not outlive
 * it.
 */
#include "service/selection/cached_source.h"

#include <algorithm>
#include <bit>
#include <typeinfo>
#include <utility>

#include "common/error.h"
#include "common/large_buffers.h"
#include "common/slab_arena.h"
#include "model/feature_repository.h"
#include "model/node_annotations.h"
#include "model/tag_repository.h"

namespace morvix::service {
namespace {

using model::CachedNodeView;

// A node that owns nothing: its object is kept by the source.
selector::NodePtr Unowned(const selector::SelectorNode* node) {
  // The aliasing constructor with an empty owner gives a pointer that tests as non-null, yet
  // copying it counts no references and dropping it frees nothing.
  return selector::NodePtr(selector::NodePtr(), node);
}

// How far ahead a pass over scattered places asks for the next node (see
// CachedNodeView::Prefetch).
constexpr size_t kAhead = 16;

// The order of `places` by the numbering of the cache's tree, when every
// node is numbered and the numbering is document order: empty when they are
// in it already, else the positions in their new order. Nothing when the
// numbering cannot tell.
std::optional<std::vector<size_t>> NumberedOrder(
    const LargeVector<uint32_t>& places,
    const CachedNodeView::Numbering* numbering) {
  // HandOver tells three results apart: nothing sends it to ordering by parents and indexes, an
  // empty list means the order stands, and a filled one holds positions in `places`, not places.
  if (places.empty() || numbering == nullptr ||
      !numbering->in_document_order) {
    return std::nullopt;
  }
  bool ordered = true;
  uint32_t last = 0;
  for (size_t i = 0; i < places.size(); ++i) {
    // Numbers are scattered as the places are.
    if (i + kAhead < places.size()) {
      __builtin_prefetch(&numbering->first[places[i + kAhead]]);
    }
    const uint32_t number = numbering->first[places[i]];
    // One node without a number spoils the whole answer, as it cannot be compared with the others.
    if (number == CachedNodeView::kNoPlace) return std::nullopt;
    if (number < last) ordered = false;
    last = number;
  }
  std::vector<size_t> order;
  if (ordered) return order;
  order.resize(places.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Numbers 5, 2, 9 clear `ordered` at the 2 and give the order 1, 0, 2. Being stable, the sort
  // leaves a node listed twice in the order it came in.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return numbering->first[places[a]] < numbering->first[places[b]];
  });
  return order;
}

}  // namespace

// ---------------------------------------------------------------------------
// CachedNode

const CachedNodeView& CachedNode::View() const { return source_->view(); }

Result<selector::NodeList> CachedNode::GetChildren() const {
  return source_->Children(id_);
}

Result<size_t> CachedNode::SelectChildren(const selector::ChildSelection& which,
                                          selector::NodeList& out) const {
  return source_->Children(id_, which, out);
}

// The numbering is kept by the source, so a request through one node also makes Span work for the
// other nodes of the selection.
bool CachedNode::NumberTreeFor(size_t count) const {
  return source_->NumberFor(count) != nullptr;
}

bool CachedNode::NumberTreeForWalk() const {
  return source_->NumberForWalk() != nullptr;
}

std::optional<selector::SelectorNode::TreeSpan> CachedNode::Span() const {
  return source_->SpanAt(place_);
}

bool CachedNode::HoldsEveryNode() const {
  return source_->HoldsEveryNodeAt(place_);
}

std::string_view CachedNode::GetContent() const {
  return View().TextAt(place_);
}

Result<std::vector<selector::FeaturePtr>> CachedNode::GetFeatures() const {
  return source_->FeaturesOf(id_);
}

// Keeps the bits of the signed id, so -1 becomes 18446744073709551615. GetParentID converts the
// same way, which lets the two be compared.
uint64_t CachedNode::GetID() const { return std::bit_cast<uint64_t>(id_); }

std::optional<int64_t> CachedNode::GetIndex() const {
  return View().IndexAt(place_);
}

std::string_view CachedNode::GetNodeType() const {
  return View().TypeAt(place_);
}

Result<selector::NodePtr> CachedNode::GetParent() const {
  const std::optional<int64_t> parent = View().ParentAt(place_);
  if (!parent.has_value()) return selector::NodePtr();
  return source_->NodeByID(*parent);
}

std::optional<uint64_t> CachedNode::GetParentID() const {
  const std::optional<int64_t> parent = View().ParentAt(place_);
  if (!parent.has_value()) return std::nullopt;
  return std::bit_cast<uint64_t>(*parent);
}

Result<std::vector<selector::TagPtr>> CachedNode::GetTags() const {
  return source_->TagsOf(id_);
}

bool CachedNode::IsVirtual() const { return View().VirtualAt(place_); }

// ---------------------------------------------------------------------------
// CachedSource

void* CachedSource::NodeBlock::operator new(size_t size) {
  (void)size;
  return SlabArena::Of<NodeBlock>().Allocate();
}

void CachedSource::NodeBlock::operator delete(void* block) {
  SlabArena::Of<NodeBlock>().Free(block);
}

// start_ is declared last in the class, so the blocks and counters that Node uses are set up
// before it runs here. used_ starts as if a block were full, which sends this first call through
// NodeOnceEach to make the first block.
CachedSource::CachedSource(model::RepositoryManager* repos,
                           const CachedNodeView* view, uint32_t start_place,
                           int64_t start_id)
    : NodeSource(repos, /*stored=*/false),
      view_(view),
      start_(Node(start_place, start_id)) {}

// An empty by_place_ means that nodes are still made anew on each request. Nodes made before
// NewNode fills it, and the one whose making does so, are not entered, so their places can get one
// more object later.
selector::NodePtr CachedSource::NodeOnceEach(uint32_t place, int64_t id) {
  if (!by_place_.empty()) {
    if (place >= by_place_.size()) {
      by_place_.resize(std::max<size_t>(place + 1, 2 * by_place_.size()));
    }
    // The reference stays valid across NewNode, which resizes by_place_ only while it is empty.
    CachedNode*& known = by_place_[place];
    if (known == nullptr) known = &NewNode(place, id);
    return Unowned(known);
  }
  return Unowned(&NewNode(place, id));
}

CachedNode& CachedSource::NewNode(uint32_t place, int64_t id) {
  if (used_ == kNodesPerBlock) {
    // Past as many nodes as the cache holds, the selection reads nodes it
    // made before: from then on each node is made once.
    if (by_place_.empty() &&
        blocks_.size() * kNodesPerBlock >= view_->NodeCount()) {
      // If a block held 1000 nodes and the cache 2500, this would run when the fourth block is
      // due. The extra entry keeps the vector non-empty even for a count of 0, since emptiness
      // marks the earlier mode.
      by_place_.resize(view_->NodeCount() + 1);
    }
    blocks_.push_back(std::make_unique<NodeBlock>());
    used_ = 0;
  }
  CachedNode& node = blocks_.back()->nodes[used_++];
  node = CachedNode(place, id, this);
  return node;
}

selector::NodePtr CachedSource::NodeByID(int64_t id) {
  const uint32_t place = view_->PlaceOf(id);
  if (place == CachedNodeView::kNoPlace) return nullptr;
  return Node(place, id);
}

selector::NodeList CachedSource::NodesWithIDs(std::span<const int64_t> ids) {
  selector::NodeList nodes;
  nodes.reserve(ids.size());
  for (int64_t id : ids) {
    if (selector::NodePtr node = NodeByID(id)) nodes.push_back(std::move(node));
  }
  return nodes;
}

selector::NodeList CachedSource::Children(int64_t id) {
  return NodesWithIDs(view_->ChildIDs(id));
}

size_t CachedSource::Children(int64_t id, const selector::ChildSelection& which,
                              selector::NodeList& out) {
  // The type of a child is read without making it; only the children kept
  // are made.
  const std::span<const int64_t> ids = view_->ChildIDs(id);
  uint32_t place = CachedNodeView::kNoPlace;  // of the child last typed
  size_t placed = 0;
  return selector::PickChildren(
      which, ids.size(),
      [&](size_t i) -> std::optional<std::string_view> {
        // Remembered for the callback below, so that a child kept right after its type was read
        // costs one lookup, not two.
        place = view_->PlaceOf(ids[i]);
        placed = i;
        if (place == CachedNodeView::kNoPlace) return std::nullopt;
        return view_->TypeAt(place);
      },
      [&](size_t i) {
        // Index 0 counts as placed from the start, so a child's type has to be asked for before
        // the child itself.
        return Node(i == placed ? place : view_->PlaceOf(ids[i]), ids[i]);
      },
      out);
}

// The first `count` decides for the whole selection: a null answer is remembered too, and a later,
// larger count does not ask again.
const CachedNodeView::Numbering* CachedSource::NumberFor(size_t count) {
  if (numbering_ != nullptr || numbering_asked_) return numbering_;
  numbering_asked_ = true;  // one ask per selection
  numbering_ = view_->NumberingFor(count);
  return numbering_;
}

std::optional<selector::SelectorNode::TreeSpan> CachedSource::SpanAt(
    uint32_t place) const {
  if (numbering_ == nullptr || place == CachedNodeView::kNoPlace ||
      place >= numbering_->first.size() ||
      numbering_->first[place] == CachedNodeView::kNoPlace) {
    return std::nullopt;
  }
  return selector::SelectorNode::TreeSpan{numbering_->first[place],
                                          numbering_->after[place]};
}

// With 10 nodes numbered, a span of 0 to 10 passes and one of 0 to 6 fails. every_node is tested
// as well because a span says nothing of nodes that got no number.
bool CachedSource::HoldsEveryNodeAt(uint32_t place) const {
  const std::optional<selector::SelectorNode::TreeSpan> span = SpanAt(place);
  return span.has_value() && numbering_->every_node && span->first == 0 &&
         span->after == numbering_->numbered;
}

Result<selector::NodeList> CachedSource::FindByNodeTypeName(
    std::string_view type_name) {
  LargeVector<int64_t> ids;
  // Fills `ids` in step with the places, so ids[i] belongs to places[i].
  const LargeVector<uint32_t> places = view_->PlacesOfType(type_name, ids);
  selector::NodeList nodes;
  nodes.reserve(places.size());
  for (size_t i = 0; i < places.size(); ++i) {
    nodes.push_back(Node(places[i], ids[i]));
  }
  return nodes;
}

// The tag and feature lookups read those caches when they are loaded, else
// the database (the ids it gives are the cache's nodes).
Result<selector::NodeList> CachedSource::GetAllTaggedNodes() {
  // An empty list from a loaded tag cache is a full answer; a missing list is what leads to the
  // database.
  if (std::optional<std::vector<int64_t>> ids =
          repos()->Tags().CachedTaggedNodeIDs()) {
    return NodesWithIDs(*ids);
  }
  // The statement is charged before it runs and the rows once their number is known, so a failing
  // charge ends the lookup at either point.
  MORVIX_TRY(Charge(selector::Work::kStatement));
  const model::NodeRecords records = MORVIX_TRY(model::TaggedNodes(*repos()));
  MORVIX_TRY(Charge(selector::Work::kStoredListed, records.size()));
  std::vector<int64_t> ids;
  ids.reserve(records.size());
  // Just the ids are taken from the records, because HandOver accepts only nodes made from the
  // cache.
  for (const model::NodeRecord& r : records) ids.push_back(r.Row.ID);
  return NodesWithIDs(ids);
}

Result<selector::NodeList> CachedSource::SelectNodesByFeature(
    std::string_view feature_type, std::string_view feature_name) {
  if (std::optional<std::vector<int64_t>> ids =
          repos()->Features().CachedNodeIDsWithKey(
              model::FeatureKey(feature_type, feature_name))) {
    return NodesWithIDs(*ids);
  }
  MORVIX_TRY(Charge(selector::Work::kStatement));
  const model::NodeRecords records = MORVIX_TRY(
      model::NodesWithFeature(*repos(), feature_type, feature_name));
  MORVIX_TRY(Charge(selector::Work::kStoredListed, records.size()));
  std::vector<int64_t> ids;
  ids.reserve(records.size());
  for (const model::NodeRecord& r : records) ids.push_back(r.Row.ID);
  return NodesWithIDs(ids);
}

Result<selector::NodeList> CachedSource::SelectNodesByTag(
    std::string_view tag_name) {
  if (std::optional<std::vector<int64_t>> ids =
          repos()->Tags().CachedNodeIDsWithName(tag_name)) {
    return NodesWithIDs(*ids);
  }
  MORVIX_TRY(Charge(selector::Work::kStatement));
  const model::NodeRecords records =
      MORVIX_TRY(model::NodesWithTagName(*repos(), tag_name));
  MORVIX_TRY(Charge(selector::Work::kStoredListed, records.size()));
  std::vector<int64_t> ids;
  ids.reserve(records.size());
  for (const model::NodeRecord& r : records) ids.push_back(r.Row.ID);
  return NodesWithIDs(ids);
}

// Works in three steps: nodes to places, places to an order, records to the sink in that order.
// The sink is not touched until the first two have succeeded. Repeats are not dropped here, so a
// node listed twice is handed over twice.
Status CachedSource::HandOver(selector::NodeList nodes,
                              model::RecordSink& sink) {
  LargeVector<uint32_t> places;
  places.resize(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    // Every node the engine hands back was made by this source.
    const selector::SelectorNode& node = *nodes[i];
    // Has to come before the static_cast, which is valid for a CachedNode alone. The class is
    // final, so testing the exact type turns away no subclass.
    if (typeid(node) != typeid(CachedNode)) {
      return Fail("selector returned a foreign node");
    }
    places[i] = static_cast<const CachedNode&>(node).Place();
  }
  // The numbering of the cache's tree, when it is document order, gives
  // the order; else the nodes are placed by their paths of indexes.
  std::optional<std::vector<size_t>> order =
      NumberedOrder(places, NumberFor(places.size()));
  // Without a usable numbering the order is worked out from parents and indexes, with `read`
  // supplying these for a node known by id. A missing index counts as 0.
  if (!order.has_value()) {
    const CachedNodeView& view = *view_;
    const model::PlaceReader read =
        [&](int64_t id) -> Result<model::TreePlace> {
      const uint32_t place = view.PlaceOf(id);
      if (place == CachedNodeView::kNoPlace) return Fail(ErrNotFound);
      return model::TreePlace{view.ParentAt(place),
                              view.IndexAt(place).value_or(0)};
    };
    order = MORVIX_TRY(model::DocumentOrderOf(
        places.size(),
        [&](size_t i) -> std::pair<int64_t, model::TreePlace> {
          const uint32_t place = places[i];
          return {view.IDAt(place),
                  model::TreePlace{view.ParentAt(place),
                                   view.IndexAt(place).value_or(0)}};
        },
        read));
  }
  const bool reordered = order.has_value() && !order->empty();
  sink.Expect(places.size());
  for (size_t n = 0; n < places.size(); ++n) {
    if (n + kAhead < places.size()) {
      view_->Prefetch(places[reordered ? (*order)[n + kAhead] : n + kAhead]);
    }
    // With places 40 and 7 and the order 1, 0, the record at 7 goes out first. An empty order
    // sends them as they came.
    sink.Take(view_->RecordAt(places[reordered ? (*order)[n] : n]));
  }
  return {};
}

}  // namespace morvix::service
