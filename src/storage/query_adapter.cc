/*
 * Resolves node type names to ids through a remembered map before asking the database, and stops a
 * write that reads the snapshot. The map has its own mutex, which is not held while a statement
 * runs.
 */
#include "storage/query_adapter.h"

#include "db/write_run.h"

namespace morvix::storage {

void NativeAdapter::CheckSnapshotRead() const {
  if (db::WriteRun::On(connection().get())) {
    RuleBroken(
        "a write of the library's own read the labelling snapshot instead of "
        "the file");
  }
}

Result<db::ContentNodeType> NativeAdapter::TypeByName(const std::string& name,
                                                  bool create) {
  auto lock = Lock();
  const uint64_t generation = connection()->RollbackGeneration();
  {
    std::lock_guard types_lock(types_mu_);
    // An id learned before a rollback may belong to a row that was undone, so a changed generation
    // empties the map.
    if (types_generation_ != generation) {
      type_ids_.clear();
      types_generation_ = generation;
    }
    if (auto it = type_ids_.find(name); it != type_ids_.end()) {
      return db::ContentNodeType{.ID = it->second, .Name = name};
    }
  }
  Result<db::ContentNodeType> found = GetContentNodeTypeByName(name);
  if (!found.has_value()) {
    if (!create || !Is(found.error(), db::ErrNoRows)) return found;
    Result<db::ContentNodeType> created = CreateContentNodeType(name);
    // Another connection may have made it meanwhile.
    found = created.has_value() ? created : GetContentNodeTypeByName(name);
    // When the second lookup fails too, the caller gets the error of the creation.
    if (!found.has_value()) return created;
  }
  std::lock_guard types_lock(types_mu_);
  // After a rollback during the statements above, the id is returned but not remembered.
  if (types_generation_ == connection()->RollbackGeneration()) {
    type_ids_.insert_or_assign(name, found->ID);
  }
  return found;
}

void NativeAdapter::ForgetTypes() {
  std::lock_guard types_lock(types_mu_);
  type_ids_.clear();
}

}  // namespace morvix::storage
