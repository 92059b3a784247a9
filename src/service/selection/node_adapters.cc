#include "service/selection/node_adapters.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <utility>

#include "common/error.h"
#include "model/errors.h"
#include "model/node_annotations.h"
#include "model/node_repositories.h"
#include "model/tag_repository.h"

namespace morvix::service {

namespace {

// Adapters per block: a block stays below the size that the allocator
// maps from the system afresh on every use.
constexpr size_t kAdaptersPerBlock = 2048;

}  // namespace

selector::NodePtr AdaptNode(model::NodeRecord record, SelectionReads* reads) {
  struct Owned {
    Owned(model::NodeRecord r, SelectionReads* reads)
        : record(std::move(r)), adapter(&record, reads) {}
    const model::NodeRecord record;
    const NodeAdapter adapter;
  };
  auto owned = std::make_shared<const Owned>(std::move(record), reads);
  return selector::NodePtr(owned, &owned->adapter);
}

selector::NodeList AdaptNodes(model::NodeRecords records,
                              SelectionReads* reads) {
  auto held = std::make_shared<const model::NodeRecords>(std::move(records));
  selector::NodeList nodes;
  nodes.reserve(held->size());
  for (size_t first = 0; first < held->size(); first += kAdaptersPerBlock) {
    const size_t count = std::min(kAdaptersPerBlock, held->size() - first);
    // Each block of adapters keeps the records alive.
    struct Block {
      std::shared_ptr<const model::NodeRecords> records;
      std::vector<NodeAdapter> adapters;
    };
    auto block = std::make_shared<Block>();
    block->records = held;
    block->adapters.reserve(count);
    for (size_t i = first; i < first + count; ++i) {
      block->adapters.emplace_back(&(*held)[i], reads);
    }
    for (const NodeAdapter& adapter : block->adapters) {
      nodes.emplace_back(block, &adapter);
    }
  }
  return nodes;
}

Result<selector::NodePtr> SelectionReads::Parent(
    const model::NodeRecord& record) {
  if (!record.Row.ParentID.has_value()) return selector::NodePtr();
  if (repos_ == nullptr) return Fail(model::ErrRepositoryNotInitialized);
  const int64_t id = *record.Row.ParentID;
  if (const selector::NodePtr* known =
          parents_.Find(std::bit_cast<uint64_t>(id))) {
    return *known;
  }
  Result<model::NodeRecord> parent = repos_->Navigation().GetByID(id);
  selector::NodePtr node;
  if (parent.has_value()) {
    node = AdaptNode(std::move(*parent), this);
  } else if (!Is(parent.error(), ErrNotFound)) {
    return Fail(parent.error());
  }
  parents_.Insert(std::bit_cast<uint64_t>(id), node);
  return node;
}

const model::NodeRecord* SelectionReads::ReadAsParent(int64_t id) const {
  const selector::NodePtr* known = parents_.Find(std::bit_cast<uint64_t>(id));
  if (known == nullptr || *known == nullptr) return nullptr;
  return &static_cast<const NodeAdapter&>(**known).Record();
}

Result<selector::NodeList> NodeAdapter::GetChildren() const {
  model::RepositoryManager* repos = reads_->repos();
  if (repos == nullptr) return Fail(model::ErrRepositoryNotInitialized);
  return AdaptNodes(MORVIX_TRY(repos->Navigation().GetChildrenOf(*record_)),
                    reads_);
}

Result<std::vector<selector::FeaturePtr>> NodeAdapter::GetFeatures() const {
  model::RepositoryManager* repos = reads_->repos();
  if (repos == nullptr) return Fail(model::ErrRepositoryNotInitialized);
  std::vector<selector::FeaturePtr> out;
  if (record_->Row.ID == 0) return out;
  for (model::Feature& f :
       MORVIX_TRY(model::ReadNodeFeatures(*repos, record_->Row.ID))) {
    out.push_back(std::make_shared<FeatureAdapter>(std::move(f)));
  }
  return out;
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

Result<std::vector<selector::TagPtr>> NodeAdapter::GetTags() const {
  model::RepositoryManager* repos = reads_->repos();
  if (repos == nullptr) return Fail(model::ErrRepositoryNotInitialized);
  std::vector<selector::TagPtr> out;
  if (record_->Row.ID == 0) return out;
  model::TagList tags =
      MORVIX_TRY_WRAP(repos->Tags().FindByContentNodeID(record_->Row.ID),
                      "failed to fetch tags");
  out.reserve(tags.size());
  for (model::Tag& tag : tags) {
    out.push_back(std::make_shared<TagAdapter>(std::move(tag)));
  }
  return out;
}

Result<selector::NodeList> RepositoryManagerAdapter::FindByNodeTypeName(
    std::string_view type_name) {
  if (repos_ == nullptr) return selector::NodeList();
  return AdaptNodes(
      MORVIX_TRY(repos_->NodeBulkReads().FindByNodeTypeName(type_name)),
      reads_);
}

Result<selector::NodeList> RepositoryManagerAdapter::GetAllTaggedNodes() {
  if (repos_ == nullptr) return selector::NodeList();
  return AdaptNodes(MORVIX_TRY(model::TaggedNodes(*repos_)), reads_);
}

Result<selector::NodeList> RepositoryManagerAdapter::SelectNodesByFeature(
    std::string_view feature_type, std::string_view feature_name) {
  if (repos_ == nullptr) return selector::NodeList();
  return AdaptNodes(
      MORVIX_TRY(model::NodesWithFeature(*repos_, feature_type, feature_name)),
      reads_);
}

Result<selector::NodeList> RepositoryManagerAdapter::SelectNodesByTag(
    std::string_view tag_name) {
  if (repos_ == nullptr) return selector::NodeList();
  return AdaptNodes(MORVIX_TRY(model::NodesWithTagName(*repos_, tag_name)),
                    reads_);
}

}  // namespace morvix::service
