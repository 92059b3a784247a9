#include "storage/repository_manager.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace morvix::storage {

RepositoryManager::RepositoryManager(std::shared_ptr<db::Connection> conn,
                                     std::shared_ptr<NativeAdapter> queries)
    : conn_(std::move(conn)),
      queries_(std::move(queries)),
      content_node_(std::make_shared<ContentNodeRepository>(queries_)),
      content_node_type_(std::make_shared<ContentNodeTypeRepository>(queries_)),
      metadata_(std::make_shared<MetadataRepository>(queries_)) {}

std::shared_ptr<RepositoryManager> NewRepositoryManagerFromQueries(
    std::shared_ptr<db::Connection> conn,
    std::shared_ptr<NativeAdapter> queries) {
  auto manager =
      std::make_shared<RepositoryManager>(std::move(conn), std::move(queries));
  // The node repository wires every node it returns with its manager; it
  // holds it weakly, since the manager owns the repository.
  manager->content_nodes()->SetManager(manager);
  return manager;
}

model::RepositoryManagerPtr NewRepositoryManager(
    std::shared_ptr<db::Connection> conn) {
  if (conn == nullptr) {
    std::fputs(
        "unsupported DBConnection type: <nil>, expected *db.Connection\n",
        stderr);
    std::abort();
  }
  auto queries = std::make_shared<NativeAdapter>(conn);
  return NewRepositoryManagerFromQueries(std::move(conn), std::move(queries));
}

}  // namespace morvix::storage
