// The repository of the document's metadata record.
// (Conventions: model/node_repositories.h.)
#ifndef MORVIX_MODEL_METADATA_REPOSITORY_H_
#define MORVIX_MODEL_METADATA_REPOSITORY_H_

#include "common/error.h"

namespace morvix::model {

struct DocumentMetadata;

class MetadataRepository {
 public:
  virtual ~MetadataRepository() = default;

  // The stored record; an empty record (id 0, no map) when nothing is
  // stored.
  virtual Result<DocumentMetadata> Get() = 0;
  // Replaces the stored record by this one, atomically: on failure the
  // previous record stays.
  virtual Status Set(const DocumentMetadata& metadata) = 0;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_METADATA_REPOSITORY_H_
