// The nodes of a selection read from the document's database: each node over
// a record that the selection holds, children and parents read by
// statements (each parent once), lookups by the bulk reads. Every statement
// and node read is counted against the run's limit as it is read, and so is
// the memory that the nodes of children reads hold past the most held
// before.
#ifndef MORVIX_SERVICE_SELECTION_STORED_SOURCE_H_
#define MORVIX_SERVICE_SELECTION_STORED_SOURCE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/id_map.h"
#include "model/node_records.h"
#include "service/selection/node_source.h"

namespace morvix::service {

class StoredSource;

// One content node as stored, over a record that whoever holds the node
// keeps alive (see StoredSource::Node, StoredSource::Nodes).
class StoredNode final : public SourceNode<StoredSource> {
 public:
  StoredNode(model::NodeRecord* record, StoredSource* source)
      : SourceNode(source), record_(record) {}

  const model::NodeRecord& Record() const { return *record_; }
  // The record itself, for the selection to move it out once the engine is
  // done with its nodes (the node is then never read again).
  model::NodeRecord* HeldRecord() const { return record_; }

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
  model::NodeRecord* record_;
};

// The bytes that the nodes of children reads hold while a selection holds
// them (see selector::Work::kStoredHeld): now, and the most at once so far.
// Shared by the source and the records, which give theirs back when freed.
struct RecordsHeld {
  int64_t now = 0;
  int64_t most = 0;
};

class StoredSource final : public NodeSource {
 public:
  // `repos` may be null: every lookup then finds nothing and the tree
  // cannot be read past `start`.
  StoredSource(model::RepositoryManager* repos, const model::NodeRecord& start);

  selector::NodePtr Start() override { return start_; }
  Status HandOver(selector::NodeList nodes, model::RecordSink& sink) override;

  Result<selector::NodeList> FindByNodeTypeName(
      std::string_view type_name) override;
  Result<selector::NodeList> GetAllTaggedNodes() override;
  // Stored features only: the "tag:<name>" and "spatial:bbox" features are
  // made when a node's features are read, and are not found here.
  Result<selector::NodeList> SelectNodesByFeature(
      std::string_view feature_type, std::string_view feature_name) override;
  Result<selector::NodeList> SelectNodesByTag(
      std::string_view tag_name) override;

  // The children of `record`, read and counted.
  Result<selector::NodeList> Children(const model::NodeRecord& record);
  // The parent of `record`: null for a root, and for a node whose parent is
  // no longer stored. Each parent is read once per selection.
  Result<selector::NodePtr> Parent(const model::NodeRecord& record);

  // A node that holds `record`.
  selector::NodePtr Node(model::NodeRecord record);
  // Nodes over `records`, in their order. The records and the nodes are
  // kept in a few shared blocks instead of one allocation per node.
  selector::NodeList Nodes(model::NodeRecords records);

 private:
  // Nodes over `records`, counted as `bytes` held while they live.
  selector::NodeList Nodes(model::NodeRecords records, int64_t bytes);
  // Nodes over records a lookup read, counted.
  Result<selector::NodeList> Listed(model::NodeRecords records);
  // The record of node `id` as read by Parent in this selection, or null.
  const model::NodeRecord* ReadAsParent(int64_t id) const;

  selector::NodePtr start_;
  // By parent id; a null node for a parent no longer stored.
  IdMap<selector::NodePtr> parents_;
  std::shared_ptr<RecordsHeld> held_ = std::make_shared<RecordsHeld>();
};

}  // namespace morvix::service

#endif  // MORVIX_SERVICE_SELECTION_STORED_SOURCE_H_
