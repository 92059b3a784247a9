// Reads of a node's annotations, and of the nodes that carry annotations,
// for callers that hold the document's lock already: the node operations and
// the selector's adapters. They take no lock and answer from the labelling
// caches while those are loaded.
#ifndef MORVIX_MODEL_NODE_ANNOTATIONS_H_
#define MORVIX_MODEL_NODE_ANNOTATIONS_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "model/feature.h"
#include "model/node_records.h"
#include "model/repository_manager.h"

namespace morvix::model {

// The features of a stored node: its stored features by id, then one
// "tag:<name>" feature per tag name (ConsolidateTagsToFeatures), then
// "spatial:bbox" when it has a box (a failed box read is passed over).
// "failed to fetch features: <cause>", "failed to fetch tags: <cause>".
Result<std::vector<Feature>> ReadNodeFeatures(RepositoryManager& repos,
                                              int64_t node_id);

// Nodes by id, each once: those with a tag of exactly that name, those with
// any tag, and those with a stored feature keyed type:name.
Result<NodeRecords> NodesWithTagName(RepositoryManager& repos,
                                     std::string_view name);
Result<NodeRecords> TaggedNodes(RepositoryManager& repos);
Result<NodeRecords> NodesWithFeature(RepositoryManager& repos,
                                     std::string_view type,
                                     std::string_view name);

}  // namespace morvix::model

#endif  // MORVIX_MODEL_NODE_ANNOTATIONS_H_
