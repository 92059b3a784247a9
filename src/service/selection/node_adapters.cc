#include "service/selection/node_adapters.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <utility>

#include "db/connection.h"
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

selector::NodePtr AdaptNode(model::NodeRecord record,
                            model::RepositoryManager* repos) {
  struct Owned {
    Owned(model::NodeRecord r, model::RepositoryManager* repos)
        : record(std::move(r)), adapter(&record, repos) {}
    const model::NodeRecord record;
    const NodeAdapter adapter;
  };
  auto owned = std::make_shared<const Owned>(std::move(record), repos);
  return selector::NodePtr(owned, &owned->adapter);
}

selector::NodeList AdaptNodes(model::NodeRecords records,
                              model::RepositoryManager* repos) {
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
      block->adapters.emplace_back(&(*held)[i], repos);
    }
    for (const NodeAdapter& adapter : block->adapters) {
      nodes.emplace_back(block, &adapter);
    }
  }
  return nodes;
}

Result<selector::NodeList> NodeAdapter::GetChildren() const {
  if (repos_ == nullptr) return Fail(model::ErrRepositoryNotInitialized);
  return AdaptNodes(
      MORVIX_TRY(repos_->Navigation().GetChildrenOf(*record_)), repos_);
}

Result<std::vector<selector::FeaturePtr>> NodeAdapter::GetFeatures() const {
  if (repos_ == nullptr) return Fail(model::ErrRepositoryNotInitialized);
  std::vector<selector::FeaturePtr> out;
  if (record_->Row.ID == 0) return out;
  for (model::Feature& f :
       MORVIX_TRY(model::ReadNodeFeatures(*repos_, record_->Row.ID))) {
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
  if (!record_->Row.ParentID.has_value()) return selector::NodePtr();
  if (repos_ == nullptr) return Fail(model::ErrRepositoryNotInitialized);
  Result<model::NodeRecord> parent =
      repos_->Navigation().GetByID(*record_->Row.ParentID);
  if (!parent.has_value()) {
    if (Is(parent.error(), db::ErrNoRows)) return selector::NodePtr();
    return Fail(parent.error());
  }
  return AdaptNode(std::move(*parent), repos_);
}

Result<std::vector<selector::TagPtr>> NodeAdapter::GetTags() const {
  if (repos_ == nullptr) return Fail(model::ErrRepositoryNotInitialized);
  std::vector<selector::TagPtr> out;
  if (record_->Row.ID == 0) return out;
  model::TagList tags =
      MORVIX_TRY_WRAP(repos_->Tags().FindByContentNodeID(record_->Row.ID),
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
      repos_);
}

Result<selector::NodeList> RepositoryManagerAdapter::GetAllTaggedNodes() {
  if (repos_ == nullptr) return selector::NodeList();
  return AdaptNodes(MORVIX_TRY(model::TaggedNodes(*repos_)), repos_);
}

Result<selector::NodeList> RepositoryManagerAdapter::SelectNodesByFeature(
    std::string_view feature_type, std::string_view feature_name) {
  if (repos_ == nullptr) return selector::NodeList();
  return AdaptNodes(
      MORVIX_TRY(model::NodesWithFeature(*repos_, feature_type, feature_name)),
      repos_);
}

Result<selector::NodeList> RepositoryManagerAdapter::SelectNodesByTag(
    std::string_view tag_name) {
  if (repos_ == nullptr) return selector::NodeList();
  return AdaptNodes(MORVIX_TRY(model::NodesWithTagName(*repos_, tag_name)),
                    repos_);
}

}  // namespace morvix::service
