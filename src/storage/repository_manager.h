// The repository factory of the document model: one query object over the
// document's connection and every repository built over it. Building runs no
// statement; a repository on a closed connection fails with the connection's
// error when it is used.
#ifndef MORVIX_STORAGE_REPOSITORY_MANAGER_H_
#define MORVIX_STORAGE_REPOSITORY_MANAGER_H_

#include <memory>

#include "model/repository_manager.h"

namespace morvix::db {
class Connection;
}  // namespace morvix::db

namespace morvix::storage {

// A manager over a new query object on `conn`. A null connection is a
// programming error: it aborts with "unsupported DBConnection type: <nil>,
// expected *db.Connection".
model::RepositoryManagerPtr NewRepositoryManager(
    std::shared_ptr<db::Connection> conn);

}  // namespace morvix::storage

#endif  // MORVIX_STORAGE_REPOSITORY_MANAGER_H_
