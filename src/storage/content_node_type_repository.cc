#include "storage/content_node_type_repository.h"

#include <string>

#include "storage/converters.h"

namespace morvix::storage {
namespace {

model::ContentNodeType ToModel(const db::ContentNodeType& row) {
  return model::ContentNodeType{.ID = IdFromDb(row.ID), .Name = row.Name};
}

}  // namespace

Status ContentNodeTypeRepository::Delete(uint64_t id) {
  Status deleted = q_->DeleteContentNodeType(IdToDb(id));
  q_->ForgetTypes();
  return deleted;
}

Result<std::vector<model::ContentNodeType>>
ContentNodeTypeRepository::FindAll() {
  std::vector<db::ContentNodeType> rows =
      MORVIX_TRY(q_->ListContentNodeTypes());
  std::vector<model::ContentNodeType> types;
  types.reserve(rows.size());
  for (const db::ContentNodeType& row : rows) types.push_back(ToModel(row));
  return types;
}

Result<model::ContentNodeType> ContentNodeTypeRepository::GetOrCreate(
    std::string_view name) {
  db::ContentNodeType type =
      MORVIX_TRY(q_->TypeByName(std::string(name), /*create=*/true));
  return ToModel(type);
}

}  // namespace morvix::storage
