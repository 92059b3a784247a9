// The tag repository: tag rows, their links to content nodes, and the
// labelling cache of every node's tags. The storage layer implements it; the
// model reaches it through RepositoryManager::Tags().
//
// The conventions of model/node_repositories.h hold. While the labelling
// cache is loaded, a node's tags (and the cached look-ups below) come from
// memory and answer exactly as the database would; the cache is dropped by
// ClearCache and whenever the connection rolls back writes it may hold.
#ifndef MORVIX_MODEL_TAG_REPOSITORY_H_
#define MORVIX_MODEL_TAG_REPOSITORY_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "model/tag.h"

namespace morvix::model {

class TagRepository {
 public:
  virtual ~TagRepository() = default;

  // Writes. Texts that mean "none" when empty are stored as NULL.
  //
  // Inserts the tag (its id is not used) and sets tag.ID.
  virtual Status Create(Tag& tag) = 0;
  // Rewrites every column of the row tag.ID (none is no error).
  virtual Status Update(const Tag& tag) = 0;
  // Deletes the row and its links (none is no error).
  virtual Status Delete(int64_t id) = 0;
  // Links the tag to the node; an existing link or an unknown tag or node
  // fails with the database's constraint error.
  virtual Status AddToNode(int64_t tag_id, int64_t node_id) = 0;
  // Removes one link (none is no error); the tag row stays.
  virtual Status RemoveFromNode(int64_t tag_id, int64_t node_id) = 0;
  // Removes every link of the node; the tag rows stay.
  virtual Status RemoveAllFromNode(int64_t node_id) = 0;

  // Reads.
  //
  virtual Result<Tag> GetByID(int64_t id) = 0;
  // One row of that name, the first the database gives (no order asked).
  virtual Result<Tag> GetByName(std::string_view name) = 0;
  // Every row, linked or not, by id.
  virtual Result<TagList> FindAll() = 0;
  // Every row with exactly that name, by id.
  virtual Result<TagList> FindAllWithName(std::string_view name) = 0;
  virtual Result<int64_t> Count() = 0;
  // The node's tags by id (from the labelling cache while it is loaded).
  virtual Result<TagList> FindByContentNodeID(int64_t node_id) = 0;
  // The node's tags of exactly that name, by id, as the file holds them, for
  // a write that works from them (see FeatureRepository::FindStoredByKey):
  // the labelling cache holds them so from then on.
  virtual Result<TagList> FindStoredByName(int64_t node_id,
                                           std::string_view name) = 0;
  // The ids of the nodes linked to the tag, ascending.
  virtual Result<std::vector<int64_t>> GetNodeIDsByTagID(int64_t tag_id) = 0;
  // One row per link between an existing node and a tag whose name matches
  // `prefix` followed by "%" with SQL LIKE ("%" and "_" in the prefix are
  // wildcards, ASCII letters match in either case; the pattern is bound as a
  // parameter), by tag uuid (none first), then node id.
  virtual Result<std::vector<db::TagWithNodeRow>> FindByPrefix(
      std::string_view prefix) = 0;
  // Every tag-to-node link, by node id, then tag id.
  virtual Result<std::vector<db::TagWithNodeLinkRow>>
  ListAllWithNodeLinks() = 0;

  // Look-ups answered from the labelling cache; nothing while it is not
  // loaded. Node ids ascending, each once.
  //
  // The nodes with a tag of exactly that name.
  virtual std::optional<std::vector<int64_t>> CachedNodeIDsWithName(
      std::string_view name) = 0;
  // The nodes with at least one tag.
  virtual std::optional<std::vector<int64_t>> CachedTaggedNodeIDs() = 0;

  // Labelling cache: loads every link (a failure changes nothing), or drops
  // what was loaded.
  virtual Status PreloadCache() = 0;
  virtual void ClearCache() = 0;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_TAG_REPOSITORY_H_
