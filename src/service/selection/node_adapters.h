// The document model seen through the selector engine's interfaces: a
// content node's stored record, its tags and features, and the document's
// repository lookups. The adapters read through the repositories directly
// (the caller holds the document's lock) and answer from the labelling
// caches while those are loaded.
#ifndef MORVIX_SERVICE_SELECTION_NODE_ADAPTERS_H_
#define MORVIX_SERVICE_SELECTION_NODE_ADAPTERS_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/id_map.h"
#include "model/feature.h"
#include "model/node_records.h"
#include "model/repository_manager.h"
#include "model/tag.h"
#include "selector/selector_node.h"

namespace morvix::service {

// What the adapters of one selection share: the document's repositories
// (null: none) and the parents read so far, each read once. Lives as long
// as the selection's nodes; one thread at a time.
class SelectionReads {
 public:
  explicit SelectionReads(model::RepositoryManager* repos) : repos_(repos) {}
  SelectionReads(const SelectionReads&) = delete;
  SelectionReads& operator=(const SelectionReads&) = delete;

  model::RepositoryManager* repos() const { return repos_; }
  // The parent of `record`: null for a root, and for a node whose parent is
  // no longer stored.
  Result<selector::NodePtr> Parent(const model::NodeRecord& record);
  // The record of node `id` as read for Parent in this selection, or null.
  const model::NodeRecord* ReadAsParent(int64_t id) const;

 private:
  model::RepositoryManager* repos_;
  // By parent id; a null node for a parent no longer stored.
  IdMap<selector::NodePtr> parents_;
};

// One content node as stored, over a record that whoever holds the
// adapter keeps alive (see AdaptNode, AdaptNodes).
class NodeAdapter final : public selector::SelectorNode {
 public:
  NodeAdapter(const model::NodeRecord* record, SelectionReads* reads)
      : record_(record), reads_(reads) {}

  const model::NodeRecord& Record() const { return *record_; }

  Result<selector::NodeList> GetChildren() const override;
  std::string_view GetContent() const override { return record_->Content; }
  Result<std::vector<selector::FeaturePtr>> GetFeatures() const override;
  uint64_t GetID() const override;
  std::optional<int64_t> GetIndex() const override { return record_->Row.Idx; }
  std::string_view GetNodeType() const override { return record_->Type; }
  // Null for a root, and for a node whose parent is no longer stored.
  Result<selector::NodePtr> GetParent() const override;
  std::optional<uint64_t> GetParentID() const override;
  Result<std::vector<selector::TagPtr>> GetTags() const override;
  bool IsVirtual() const override { return record_->Row.Virtual != 0; }

 private:
  const model::NodeRecord* record_;
  SelectionReads* reads_;
};

class TagAdapter final : public selector::Tag {
 public:
  explicit TagAdapter(model::Tag tag) : tag_(std::move(tag)) {}
  std::string_view GetName() const override { return tag_.Name; }

 private:
  model::Tag tag_;
};

// Seen through its key ("type:name"), not its values.
class FeatureAdapter final : public selector::Feature {
 public:
  explicit FeatureAdapter(model::Feature feature)
      : feature_(std::move(feature)) {}
  std::string_view GetValue() const override { return feature_.Value; }

 private:
  model::Feature feature_;
};

// The document's lookups, each node once, by id. Without a manager every
// lookup finds nothing.
class RepositoryManagerAdapter final : public selector::RepositoryManager {
 public:
  explicit RepositoryManagerAdapter(SelectionReads* reads)
      : reads_(reads), repos_(reads->repos()) {}

  Result<selector::NodeList> FindByNodeTypeName(
      std::string_view type_name) override;
  Result<selector::NodeList> GetAllTaggedNodes() override;
  // Stored features only: the "tag:<name>" and "spatial:bbox" features are
  // made when a node's features are read, and are not found here.
  Result<selector::NodeList> SelectNodesByFeature(
      std::string_view feature_type, std::string_view feature_name) override;
  Result<selector::NodeList> SelectNodesByTag(
      std::string_view tag_name) override;

 private:
  SelectionReads* reads_;
  model::RepositoryManager* repos_;
};

// An adapter that holds `record`.
selector::NodePtr AdaptNode(model::NodeRecord record, SelectionReads* reads);
// Adapters over `records`, in their order. The records and the adapters are
// kept in a few shared blocks instead of one allocation per node.
selector::NodeList AdaptNodes(model::NodeRecords records,
                              SelectionReads* reads);

}  // namespace morvix::service

#endif  // MORVIX_SERVICE_SELECTION_NODE_ADAPTERS_H_
