#include "service/selection/stored_source.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

#include "common/error.h"
#include "common/large_buffers.h"
#include "model/errors.h"
#include "model/node_annotations.h"
#include "model/node_repositories.h"

namespace morvix::service {
namespace {

model::TreePlace TreePlaceOf(const model::NodeRecord& record) {
  return {record.Row.ParentID, record.Row.Idx.value_or(0)};
}

// Hands the records of `found` to `sink` in `order` (none: as they are).
// The records are the selection's own and are read no more: each is moved
// out at its last place in the list, so that a record listed more than once
// is copied until then.
void HandOverRecords(const LargeVector<model::NodeRecord*>& found,
                     const std::optional<std::vector<size_t>>& order,
                     model::RecordSink& sink) {
  const bool repeats = !selector::IdsOnlyGrow(
      found.size(), [&](size_t i) { return found[i]->Row.ID; });
  // Under `repeats`: the places left of each record, by its address.
  IdMap<uint32_t> left;
  if (repeats) {
    for (model::NodeRecord* record : found) {
      auto [count, fresh] = left.Insert(std::bit_cast<uint64_t>(record), 1);
      if (!fresh) ++*count;
    }
  }
  sink.Expect(found.size());
  for (size_t n = 0; n < found.size(); ++n) {
    model::NodeRecord* record = found[order.has_value() ? (*order)[n] : n];
    if (!repeats || --*left.Find(std::bit_cast<uint64_t>(record)) == 0) {
      sink.Take(std::move(*record));
    } else {
      sink.Take(*record);
    }
  }
}

// Records that nodes of a selection hold, and the bytes they count as held
// (none when `held` is null) until they are freed.
struct HeldRecords {
  model::NodeRecords records;
  int64_t bytes = 0;
  std::shared_ptr<RecordsHeld> held;

  ~HeldRecords() {
    if (held != nullptr) held->now -= bytes;
  }
};

// Nodes over records, made in blocks; each block keeps the records alive.
struct NodeBlock {
  std::shared_ptr<model::NodeRecords> records;
  std::vector<StoredNode> nodes;
};

// What the nodes over the records of a children read hold: the records'
// room and texts, the nodes, and the objects that keep them.
int64_t BytesHeld(const model::NodeRecords& records) {
  if (records.empty()) return 0;
  const size_t blocks = (records.size() + kNodesPerBlock - 1) / kNodesPerBlock;
  size_t bytes =
      sizeof(HeldRecords) + records.capacity() * sizeof(model::NodeRecord) +
      blocks * sizeof(NodeBlock) + records.size() * sizeof(StoredNode);
  size_t texts = 0;
  for (const model::NodeRecord& record : records) {
    texts += record.Content.size();
  }
  if (texts > 0) bytes += sizeof(std::string) + texts;
  return static_cast<int64_t>(bytes);
}

}  // namespace

Result<selector::NodeList> StoredNode::GetChildren() const {
  return source_->Children(*record_);
}

Result<std::vector<selector::FeaturePtr>> StoredNode::GetFeatures() const {
  return source_->FeaturesOf(record_->Row.ID);
}

uint64_t StoredNode::GetID() const {
  return std::bit_cast<uint64_t>(record_->Row.ID);
}

Result<selector::NodePtr> StoredNode::GetParent() const {
  return source_->Parent(*record_);
}

std::optional<uint64_t> StoredNode::GetParentID() const {
  if (!record_->Row.ParentID.has_value()) return std::nullopt;
  return std::bit_cast<uint64_t>(*record_->Row.ParentID);
}

Result<std::vector<selector::TagPtr>> StoredNode::GetTags() const {
  return source_->TagsOf(record_->Row.ID);
}

StoredSource::StoredSource(model::RepositoryManager* repos,
                           const model::NodeRecord& start)
    : NodeSource(repos, /*stored=*/true), start_(Node(start)) {}

selector::NodePtr StoredSource::Node(model::NodeRecord record) {
  struct Owned {
    Owned(model::NodeRecord r, StoredSource* source)
        : record(std::move(r)), node(&record, source) {}
    model::NodeRecord record;
    const StoredNode node;
  };
  auto owned = std::make_shared<Owned>(std::move(record), this);
  return selector::NodePtr(owned, &owned->node);
}

selector::NodeList StoredSource::Nodes(model::NodeRecords records) {
  return Nodes(std::move(records), 0);
}

selector::NodeList StoredSource::Nodes(model::NodeRecords records,
                                       int64_t bytes) {
  auto records_held = std::make_shared<HeldRecords>();
  records_held->records = std::move(records);
  if (bytes > 0) {
    records_held->bytes = bytes;
    records_held->held = held_;
    held_->now += bytes;
  }
  std::shared_ptr<model::NodeRecords> held(records_held,
                                           &records_held->records);
  selector::NodeList nodes;
  nodes.reserve(held->size());
  for (size_t first = 0; first < held->size(); first += kNodesPerBlock) {
    const size_t count = std::min(kNodesPerBlock, held->size() - first);
    auto block = std::make_shared<NodeBlock>();
    block->records = held;
    block->nodes.reserve(count);
    for (size_t i = first; i < first + count; ++i) {
      block->nodes.emplace_back(&(*held)[i], this);
    }
    for (const StoredNode& node : block->nodes)
      nodes.emplace_back(block, &node);
  }
  return nodes;
}

Result<selector::NodeList> StoredSource::Children(
    const model::NodeRecord& record) {
  if (repos() == nullptr) return Fail(model::ErrRepositoryNotInitialized);
  // A node known to have no children is answered without a statement.
  if (record.ChildlessAt == 0) {
    MORVIX_TRY(Charge(selector::Work::kStatement));
  }
  model::NodeRecords children =
      MORVIX_TRY(repos()->Navigation().GetChildrenOf(record));
  MORVIX_TRY(Charge(selector::Work::kStoredNode, children.size()));
  if (children.size() > selector::kLargeRead) {
    MORVIX_TRY(Charge(selector::Work::kStoredBulk, children.size()));
  }
  // Held past the most held before, the records take memory fresh from the
  // system.
  const int64_t bytes = BytesHeld(children);
  const int64_t after = held_->now + bytes;
  if (after > held_->most) {
    MORVIX_TRY(Charge(selector::Work::kStoredHeld,
                      static_cast<size_t>(after - held_->most)));
    held_->most = after;
  }
  return Nodes(std::move(children), bytes);
}

Result<selector::NodePtr> StoredSource::Parent(
    const model::NodeRecord& record) {
  if (!record.Row.ParentID.has_value()) return selector::NodePtr();
  if (repos() == nullptr) return Fail(model::ErrRepositoryNotInitialized);
  const int64_t id = *record.Row.ParentID;
  if (const selector::NodePtr* known =
          parents_.Find(std::bit_cast<uint64_t>(id))) {
    return *known;
  }
  MORVIX_TRY(Charge(selector::Work::kStatement));
  Result<model::NodeRecord> parent = repos()->Navigation().GetByID(id);
  MORVIX_TRY(Charge(selector::Work::kStoredNode));
  selector::NodePtr node;
  if (parent.has_value()) {
    node = Node(std::move(*parent));
  } else if (!Is(parent.error(), ErrNotFound)) {
    return Fail(parent.error());
  }
  parents_.Insert(std::bit_cast<uint64_t>(id), node);
  return node;
}

const model::NodeRecord* StoredSource::ReadAsParent(int64_t id) const {
  const selector::NodePtr* known = parents_.Find(std::bit_cast<uint64_t>(id));
  if (known == nullptr || *known == nullptr) return nullptr;
  return &static_cast<const StoredNode&>(**known).Record();
}

Result<selector::NodeList> StoredSource::Listed(model::NodeRecords records) {
  MORVIX_TRY(Charge(selector::Work::kStoredListed, records.size()));
  return Nodes(std::move(records));
}

Result<selector::NodeList> StoredSource::FindByNodeTypeName(
    std::string_view type_name) {
  if (repos() == nullptr) return selector::NodeList();
  MORVIX_TRY(Charge(selector::Work::kStatement));
  return Listed(
      MORVIX_TRY(repos()->NodeBulkReads().FindByNodeTypeName(type_name)));
}

Result<selector::NodeList> StoredSource::GetAllTaggedNodes() {
  if (repos() == nullptr) return selector::NodeList();
  MORVIX_TRY(Charge(selector::Work::kStatement));
  return Listed(MORVIX_TRY(model::TaggedNodes(*repos())));
}

Result<selector::NodeList> StoredSource::SelectNodesByFeature(
    std::string_view feature_type, std::string_view feature_name) {
  if (repos() == nullptr) return selector::NodeList();
  MORVIX_TRY(Charge(selector::Work::kStatement));
  return Listed(MORVIX_TRY(
      model::NodesWithFeature(*repos(), feature_type, feature_name)));
}

Result<selector::NodeList> StoredSource::SelectNodesByTag(
    std::string_view tag_name) {
  if (repos() == nullptr) return selector::NodeList();
  MORVIX_TRY(Charge(selector::Work::kStatement));
  return Listed(MORVIX_TRY(model::NodesWithTagName(*repos(), tag_name)));
}

Status StoredSource::HandOver(selector::NodeList nodes,
                              model::RecordSink& sink) {
  LargeVector<model::NodeRecord*> found;
  found.resize(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    // Every node the engine hands back was made by this source.
    const selector::SelectorNode& node = *nodes[i];
    if (typeid(node) != typeid(StoredNode)) {
      return Fail("selector returned a foreign node");
    }
    found[i] = static_cast<const StoredNode&>(node).HeldRecord();
  }

  // Ancestors come from the parents the selection read or from the nodes
  // found; only others are read. The nodes found are indexed by id only
  // once a few ancestors were missed: the climbs from a lookup's nodes
  // usually miss only the start and the nodes above it, and indexing every
  // node found would cost more than reading those.
  constexpr int kMissesBeforeIndexing = 8;
  IdMap<size_t> found_by_id;
  bool indexed = false;
  int misses = 0;
  const model::PlaceReader read = [&](int64_t id) -> Result<model::TreePlace> {
    if (const model::NodeRecord* known = ReadAsParent(id)) {
      return TreePlaceOf(*known);
    }
    if (!indexed && (repos() == nullptr || ++misses > kMissesBeforeIndexing)) {
      indexed = true;
      for (size_t i = 0; i < found.size(); ++i) {
        found_by_id.Insert(std::bit_cast<uint64_t>(found[i]->Row.ID), i);
      }
    }
    if (const size_t* i = found_by_id.Find(std::bit_cast<uint64_t>(id))) {
      return TreePlaceOf(*found[*i]);
    }
    if (repos() == nullptr) return Fail(model::ErrRepositoryNotInitialized);
    return TreePlaceOf(MORVIX_TRY(repos()->Navigation().GetByID(id)));
  };
  const std::optional<std::vector<size_t>> order =
      MORVIX_TRY(model::DocumentOrderOf(
          found.size(),
          [&](size_t i) -> std::pair<int64_t, model::TreePlace> {
            return {found[i]->Row.ID, TreePlaceOf(*found[i])};
          },
          read));
  HandOverRecords(found, order, sink);
  return {};
}

}  // namespace morvix::service
