// Tags as stored: rows of mrvx_content_node_tags, their links to nodes in
// mrvx_content_node_tag_links, and the labelling cache of every node's tags.
// Lock order inside: the connection's lock, then the cache's.
#ifndef MORVIX_STORAGE_TAG_REPOSITORY_H_
#define MORVIX_STORAGE_TAG_REPOSITORY_H_

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "model/tag_repository.h"
#include "storage/annotation_caches.h"

namespace morvix::storage {

class NativeAdapter;

class TagRepository final : public model::TagRepository {
 public:
  explicit TagRepository(std::shared_ptr<NativeAdapter> queries)
      : q_(std::move(queries)) {}

  Status Create(model::Tag& tag) override;
  Status Update(const model::Tag& tag) override;
  Status Delete(int64_t id) override;
  Status AddToNode(int64_t tag_id, int64_t node_id) override;
  Status RemoveFromNode(int64_t tag_id, int64_t node_id) override;
  Status RemoveAllFromNode(int64_t node_id) override;

  Result<model::Tag> GetByID(int64_t id) override;
  Result<model::Tag> GetByName(std::string_view name) override;
  Result<model::TagList> FindAll() override;
  Result<model::TagList> FindAllWithName(std::string_view name) override;
  Result<int64_t> Count() override;
  Result<model::TagList> FindByContentNodeID(int64_t node_id) override;
  Result<model::TagList> FindStoredByName(int64_t node_id,
                                          std::string_view name) override;
  Result<std::vector<int64_t>> GetNodeIDsByTagID(int64_t tag_id) override;
  Result<std::vector<db::TagWithNodeRow>> FindByPrefix(
      std::string_view prefix) override;
  Result<std::vector<db::TagWithNodeLinkRow>> ListAllWithNodeLinks() override;

  std::optional<std::vector<int64_t>> CachedNodeIDsWithName(
      std::string_view name) override;
  std::optional<std::vector<int64_t>> CachedTaggedNodeIDs() override;

  Status PreloadCache() override;
  void ClearCache() override;
  bool CacheLoaded() const { return cache_.loaded(); }

  // Forgets the links of deleted nodes (the database deleted them with the
  // nodes). Called with the connection's lock held.
  void ForgetNodes(const std::vector<int64_t>& node_ids);

 private:
  // Drops a cache that a rollback made stale.
  void DropStaleCache();
  // Before the cache takes a write that has just succeeded (connection lock
  // held).
  void PrepareCacheWrite();
  // Makes the node's cached tags of that name those of `linked` (the node's
  // tags as the file holds them). Connection lock held.
  void KeepNameAsStored(int64_t node_id, std::string_view name,
                        const model::TagList& linked);

  std::shared_ptr<NativeAdapter> q_;
  LinkCache<model::Tag> cache_;
};

// A tag in its stored form, as a read of its row gives it back: empty texts
// and empty data as NULL, the dirty flag as 0 or 1, a NaN confidence as NULL.
model::Tag StoredTag(const model::Tag& tag);

}  // namespace morvix::storage

#endif  // MORVIX_STORAGE_TAG_REPOSITORY_H_
