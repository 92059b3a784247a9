// What selection on documents and nodes needs of the selector engine: one
// run of a selector from a starting node over a document's repositories.
// The engine lives above the model (service/selection); it is installed
// once per process and reached through GetSelectionEngine.
#ifndef MORVIX_MODEL_SELECTION_ENGINE_H_
#define MORVIX_MODEL_SELECTION_ENGINE_H_

#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "model/node_records.h"
#include "model/node_repositories.h"
#include "model/repository_manager.h"
#include "model/values.h"

namespace morvix::model {

// Where a selection hands its records, one at a time.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // How many records follow (called once, before the first).
  virtual void Expect(size_t count) = 0;
  virtual void Take(NodeRecord record) = 0;
};

class SelectionEngine {
 public:
  virtual ~SelectionEngine() = default;

  // Hands `sink` the records of the nodes `selector` selects from `start`,
  // repetitions kept, in document order as SortRecordsByDocumentOrder puts
  // them; on failure it hands over nothing. `repos` may be null (every
  // repository lookup then finds nothing and the tree cannot be walked past
  // `start`). The caller holds the document's lock (shared); the engine
  // takes none. Variables are named by their keys.
  virtual Status Run(const NodeRecord& start, const RepositoryManagerPtr& repos,
                     std::string_view selector, const JsonMap& variables,
                     RecordSink& sink) const = 0;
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

// Where a node stands in the tree as document order reads it: its parent
// and its index among the siblings (an absent index counting as 0).
struct TreePlace {
  std::optional<int64_t> parent;
  int64_t index = 0;
};
// The id and place of the i-th node of a list.
using PlacedNode = std::function<std::pair<int64_t, TreePlace>(size_t i)>;
// The place of node `id` (ErrNotFound when there is none).
using PlaceReader = std::function<Result<TreePlace>(int64_t id)>;
// The order in which the `count` nodes that `node` gives come in document
// order, as SortRecordsByDocumentOrder orders records: nothing when they
// are in it already, else the positions of the list in their new order.
// Ancestors are read through `read`, each at most once; a read failure or
// a parent chain that loops fails.
Result<std::optional<std::vector<size_t>>> DocumentOrderOf(
    size_t count, const PlacedNode& node, const PlaceReader& read);

}  // namespace morvix::model

#endif  // MORVIX_MODEL_SELECTION_ENGINE_H_
