/*
 * Each call goes straight to the shared adapter, with lookup and get-or-create sharing one by-name
 * call that differs only in its create flag.
 */
#include "storage/content_node_type_repository.h"
#include "storage/query_adapter.h"

#include <string>

namespace morvix::storage {

Status ContentNodeTypeRepository::Delete(int64_t id) {
  Status deleted = q_->DeleteContentNodeType(id);
  // Runs even when the delete failed; the status is kept first so the caller still gets it.
  q_->ForgetTypes();
  return deleted;
}

Result<std::vector<db::ContentNodeType>> ContentNodeTypeRepository::FindAll() {
  return q_->ListContentNodeTypes();
}

Result<db::ContentNodeType> ContentNodeTypeRepository::GetOrCreate(
    std::string_view name) {
  return q_->TypeByName(std::string(name), /*create=*/true);
}

Result<std::optional<db::ContentNodeType>> ContentNodeTypeRepository::Find(
    std::string_view name) {
  Result<db::ContentNodeType> found =
      q_->TypeByName(std::string(name), /*create=*/false);
  if (found.has_value()) return std::move(*found);
  // A missing name is a normal empty result here; any other error still reaches the caller.
  if (Is(found.error(), db::ErrNoRows)) return std::nullopt;
  return Fail(found.error());
}

}  // namespace morvix::storage
