// Where the nodes of one selection come from: the document's database
// (StoredSource) or its loaded labelling cache (CachedSource). The source is
// chosen once per selection (ChooseNodeSource): the nodes it makes and the
// lookups it answers read from it alone, and it hands the selected nodes
// back as records in document order. A source is the selector engine's
// RepositoryManager (its view of the document's repositories, not the
// model's RepositoryManager). The caller holds the document's lock; one
// thread at a time.
#ifndef MORVIX_SERVICE_SELECTION_NODE_SOURCE_H_
#define MORVIX_SERVICE_SELECTION_NODE_SOURCE_H_

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "model/feature.h"
#include "model/node_records.h"
#include "model/repository_manager.h"
#include "model/selection_engine.h"
#include "model/tag.h"
#include "selector/eval_context.h"
#include "selector/selector_node.h"

namespace morvix::service {

// Nodes of a source are made in blocks of this many: a block stays below
// the size that the allocator maps from the system afresh on every use.
inline constexpr size_t kNodesPerBlock = 1024;

class NodeSource : public selector::RepositoryManager {
 public:
  NodeSource(const NodeSource&) = delete;
  NodeSource& operator=(const NodeSource&) = delete;

  // The selection's starting node.
  virtual selector::NodePtr Start() = 0;
  // Hands `sink` the records of `nodes` (nodes this source made, as the
  // engine returned them) in document order, repetitions kept; on failure
  // it hands over nothing.
  virtual Status HandOver(selector::NodeList nodes,
                          model::RecordSink& sink) = 0;

  // The document's repositories, or null.
  model::RepositoryManager* repos() const { return repos_; }
  void ChargeReadsTo(selector::Evaluation* run) override { run_ = run; }
  // Counts `count` pieces of work of kind `kind` against the run's limit.
  Status Charge(selector::Work kind, size_t count = 1) {
    return run_ == nullptr ? Status() : run_->Charge(kind, count);
  }

  // The tags and features of node `id` as the document model reports them
  // (stored features, then "tag:<name>" per tag, then "spatial:bbox").
  Result<std::vector<selector::TagPtr>> TagsOf(int64_t id);
  Result<std::vector<selector::FeaturePtr>> FeaturesOf(int64_t id);

 protected:
  // `stored`: whether tags and features are read from the database (and
  // counted as such).
  NodeSource(model::RepositoryManager* repos, bool stored)
      : repos_(repos), stored_(stored) {}

 private:
  model::RepositoryManager* repos_;
  const bool stored_;
  selector::Evaluation* run_ = nullptr;
};

// The source for a selection from `start` over `repos` (null: none): the
// loaded labelling cache when it holds `start`, else the database.
std::unique_ptr<NodeSource> ChooseNodeSource(model::RepositoryManager* repos,
                                             const model::NodeRecord& start);

// What the nodes of both sources share: their tags and features, read
// through their source by id. Children follow parents.
template <typename Source>
class SourceNode : public selector::SelectorNode {
 public:
  bool ChildrenFollowParents() const override { return true; }

 protected:
  explicit SourceNode(Source* source) : source_(source) {}

  Source* source_;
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

}  // namespace morvix::service

#endif  // MORVIX_SERVICE_SELECTION_NODE_SOURCE_H_
