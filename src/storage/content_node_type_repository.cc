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
  return q_->DeleteContentNodeType(IdToDb(id));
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
  const std::string key(name);
  Result<db::ContentNodeType> found = q_->GetContentNodeTypeByName(key);
  if (found.has_value()) return ToModel(*found);
  if (!Is(found.error(), db::ErrNoRows)) return Fail(found.error());
  Result<db::ContentNodeType> created = q_->CreateContentNodeType(key);
  if (created.has_value()) return ToModel(*created);
  Result<db::ContentNodeType> again = q_->GetContentNodeTypeByName(key);
  if (again.has_value()) return ToModel(*again);
  return Fail(created.error());
}

}  // namespace morvix::storage
