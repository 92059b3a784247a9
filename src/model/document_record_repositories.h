// The repositories of three kinds of record a document keeps beside its
// tree: native documents (embedded source files), processing steps and
// external data. Lists come in ascending id; a single lookup that finds
// nothing gives no record and no error; errors of the database come back
// unchanged. (Conventions: model/node_repositories.h.)
#ifndef MORVIX_MODEL_DOCUMENT_RECORD_REPOSITORIES_H_
#define MORVIX_MODEL_DOCUMENT_RECORD_REPOSITORIES_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "model/stored_records.h"

namespace morvix::model {

struct ExternalData;
struct ProcessingStep;

class NativeDocumentRepository {
 public:
  virtual ~NativeDocumentRepository() = default;

  virtual Result<std::optional<NativeDocument>> GetByID(uint64_t id) = 0;
  // The one with the smallest id.
  virtual Result<std::optional<NativeDocument>> GetFirst() = 0;
  // Exact match; of several with one file name, the one with the smallest
  // id.
  virtual Result<std::optional<NativeDocument>> GetByFilename(
      std::string_view filename) = 0;
  virtual Result<std::vector<NativeDocument>> FindAll() = 0;
  // Stores the record as given (its Size is not derived from Data) and sets
  // its ID.
  virtual Status Create(NativeDocument& document) = 0;
  // A missing id is no error.
  virtual Status Delete(uint64_t id) = 0;
  virtual Status DeleteAll() = 0;
};

// Steps are stored flat: their children, parents, internal steps and
// knowledge items are neither stored nor read back.
class ProcessingStepRepository {
 public:
  virtual ~ProcessingStepRepository() = default;

  virtual Result<std::vector<ProcessingStep>> FindAll() = 0;
  // Sets the step's ID. Fails before writing anything when a metadata map
  // cannot be written as JSON.
  virtual Status Create(ProcessingStep& step) = 0;
  // Deletes every step with its parent-child and knowledge-item links, all
  // or nothing.
  virtual Status DeleteAll() = 0;
};

class ExternalDataRepository {
 public:
  virtual ~ExternalDataRepository() = default;

  // The record under the key (of several, the one with the smallest id); the
  // empty key finds nothing.
  virtual Result<std::optional<ExternalData>> GetByKey(
      std::string_view key) = 0;
  virtual Result<std::vector<ExternalData>> FindAll() = 0;
  // Sets the record's ID.
  virtual Status Create(ExternalData& record) = 0;
  // Rewrites the key and value of the record with the record's ID.
  virtual Status Update(const ExternalData& record) = 0;
  virtual Status Delete(uint64_t id) = 0;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_DOCUMENT_RECORD_REPOSITORIES_H_
