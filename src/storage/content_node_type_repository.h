// Node types as stored: found or created by name, listed, deleted.
#ifndef MORVIX_STORAGE_CONTENT_NODE_TYPE_REPOSITORY_H_
#define MORVIX_STORAGE_CONTENT_NODE_TYPE_REPOSITORY_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "model/node_repositories.h"

namespace morvix::storage {

class NativeAdapter;

class ContentNodeTypeRepository final
    : public model::ContentNodeTypeRepository {
 public:
  explicit ContentNodeTypeRepository(std::shared_ptr<NativeAdapter> queries)
      : q_(std::move(queries)) {}

  // Refused by the database while nodes still have the type.
  Status Delete(int64_t id) override;
  Result<std::vector<db::ContentNodeType>> FindAll() override;
  // When the insert of a missing type fails (another writer inserted it
  // first), the name is read once more; the insert's error is returned only
  // when that read fails too.
  Result<db::ContentNodeType> GetOrCreate(std::string_view name) override;
  Result<std::optional<db::ContentNodeType>> Find(
      std::string_view name) override;

 private:
  std::shared_ptr<NativeAdapter> q_;
};

}  // namespace morvix::storage

#endif  // MORVIX_STORAGE_CONTENT_NODE_TYPE_REPOSITORY_H_
