// What selection on documents and nodes needs of the selector engine: one
// run of a selector from a starting node over a document's repositories.
// The engine lives above the model (service/selection); it is installed
// once per process and reached through GetSelectionEngine.
#ifndef MORVIX_MODEL_SELECTION_ENGINE_H_
#define MORVIX_MODEL_SELECTION_ENGINE_H_

#include <functional>
#include <memory>
#include <string_view>

#include "common/error.h"
#include "model/node_records.h"
#include "model/node_repositories.h"
#include "model/repository_manager.h"
#include "model/values.h"

namespace morvix::model {

class SelectionEngine {
 public:
  virtual ~SelectionEngine() = default;

  // The records of the nodes `selector` selects from `start`, repetitions
  // kept, in document order as SortRecordsByDocumentOrder puts them.
  // `repos` may be null (every repository lookup then finds nothing and the
  // tree cannot be walked past `start`). The caller holds the document's
  // lock (shared); the engine takes none. Variables are named by their keys.
  virtual Result<NodeRecords> Run(const NodeRecord& start,
                                  const RepositoryManagerPtr& repos,
                                  std::string_view selector,
                                  const JsonMap& variables) const = 0;
};

// Makes `engine` the one every selection uses from now on.
void SetSelectionEngine(std::shared_ptr<const SelectionEngine> engine);
// The installed engine, or null.
std::shared_ptr<const SelectionEngine> GetSelectionEngine();

// Reorders `records` into document order: by the path of sibling indexes
// from the root (an absent index counting as 0), a node before its
// descendants, equal paths keeping their order. Ancestors missing from the
// list are read through `navigator`; a read failure, or a parent chain that
// loops, fails and leaves the list unchanged. Takes no lock.
Status SortRecordsByDocumentOrder(NodeRecords& records,
                                  NodeNavigator& navigator);
// The stored record of node `id` (ErrNotFound when there is none).
using RecordReader = std::function<Result<NodeRecord>(int64_t id)>;
// The same, reading ancestors through `read`.
Status SortRecordsByDocumentOrder(NodeRecords& records,
                                  const RecordReader& read);

}  // namespace morvix::model

#endif  // MORVIX_MODEL_SELECTION_ENGINE_H_
