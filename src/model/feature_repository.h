// The feature repository: feature rows, their feature types (one per feature
// key) and their links to content nodes, and the labelling cache of every
// node's features. The storage layer implements it; the model reaches it
// through RepositoryManager::Features().
//
// The conventions of model/node_repositories.h hold. While the labelling
// cache is loaded, a node's features (and the cached look-up below) come
// from memory and answer exactly as the database would; the cache is
// dropped by ClearCache and whenever the connection rolls back writes it may
// hold.
#ifndef MORVIX_MODEL_FEATURE_REPOSITORY_H_
#define MORVIX_MODEL_FEATURE_REPOSITORY_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "model/feature.h"

namespace morvix::model {

class FeatureRepository {
 public:
  virtual ~FeatureRepository() = default;

  // Writes. Empty data is stored as NULL.
  //
  // Inserts the feature under the type named by its key, creating the type
  // when missing, and sets feature.ID.
  virtual Status Create(Feature& feature) = 0;
  // Rewrites the type and data of the row feature.ID (none is no error); the
  // key must name an existing type (ErrNotFound otherwise, nothing
  // written).
  virtual Status Update(const Feature& feature) = 0;
  // Deletes the row and its links (none is no error); its type stays.
  virtual Status Delete(int64_t id) = 0;
  // Links the feature to the node; an existing link or an unknown feature or
  // node fails with the database's constraint error.
  virtual Status AddToNode(int64_t feature_id, int64_t node_id) = 0;
  // Removes one link (none is no error); the feature row stays.
  virtual Status RemoveFromNode(int64_t feature_id, int64_t node_id) = 0;
  // Removes every link of the node; the feature rows stay.
  virtual Status RemoveAllFromNode(int64_t node_id) = 0;

  // Reads. Features carry their key as Value and their data ("" for NULL).
  //
  virtual Result<Feature> GetByID(int64_t id) = 0;
  // Every row, linked or not, by id.
  virtual Result<std::vector<Feature>> FindAll() = 0;
  virtual Result<int64_t> Count() = 0;
  // The node's features by id (from the labelling cache while it is
  // loaded).
  virtual Result<std::vector<Feature>> FindByContentNodeID(int64_t node_id) = 0;
  // The node's first feature (by id) whose key is `key`, as the file holds
  // it, for a write that works from it (an append, a removal): the
  // labelling cache, a snapshot of the file, answers only where no other
  // connection can change the file, and elsewhere takes the node's key as
  // read, so that it then holds what the write stores. Nothing when the
  // node has none.
  virtual Result<std::optional<Feature>> FindStoredByKey(
      int64_t node_id, std::string_view key) = 0;
  // Every feature type by id, with its number of feature rows (0 possible).
  virtual Result<std::vector<FeatureTypeWithCount>> GetAllTypesWithCounts() = 0;
  // Every feature-to-node link, by node id, then feature id.
  virtual Result<std::vector<FeatureWithNodeLink>> ListAllWithNodeLinks() = 0;

  // The nodes with a stored feature of that key, ascending, each once,
  // answered from the labelling cache; nothing while it is not loaded.
  virtual std::optional<std::vector<int64_t>> CachedNodeIDsWithKey(
      std::string_view key) = 0;

  // Labelling cache: loads every link (a failure changes nothing), or drops
  // what was loaded.
  virtual Status PreloadCache() = 0;
  virtual void ClearCache() = 0;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_FEATURE_REPOSITORY_H_
