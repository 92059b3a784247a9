/*
 * Builds a node repository over a given connection by wrapping that connection in a NativeAdapter
 * for it.
 */
#include "storage_fixture.h"

#include <memory>
#include <utility>

#include "storage/query_adapter.h"

namespace morvix::storage {

std::shared_ptr<ContentNodeRepository> StorageTest::NodesOver(
    std::shared_ptr<db::Connection> conn) {
  return std::make_shared<ContentNodeRepository>(
      std::make_shared<NativeAdapter>(std::move(conn)));
}

}  // namespace morvix::storage
