// The document's metadata record, stored as one compact JSON text
// {"id": <id>, "data": {...}} in the single row of mrvx_metadata. Reading
// also accepts the flat objects that converted older files hold.
#ifndef MORVIX_STORAGE_METADATA_REPOSITORY_H_
#define MORVIX_STORAGE_METADATA_REPOSITORY_H_

#include <memory>
#include <optional>
#include <string>

#include "common/error.h"
#include "db/rows/review.h"
#include "model/metadata.h"
#include "model/metadata_repository.h"

namespace morvix::storage {

class NativeAdapter;

class MetadataRepository final : public model::MetadataRepository {
 public:
  explicit MetadataRepository(std::shared_ptr<NativeAdapter> queries)
      : q_(std::move(queries)) {}

  // The record of the first row; an empty record (ID 0, no map) when there
  // is no row or its text is NULL or empty. A text that is not a metadata
  // object fails with the reader's error.
  Result<model::DocumentMetadata> Get() override;
  // Replaces every stored row by one row holding this record. The text is
  // written before anything is deleted, and the delete and insert are one
  // step: on failure the previous rows stay. Writes nothing when the one
  // stored row holds this record already.
  Status Set(const model::DocumentMetadata& metadata) override;

 private:
  std::shared_ptr<NativeAdapter> q_;
};

// The record stored in a metadata row (see MetadataRepository::Get).
Result<model::DocumentMetadata> MetadataToDomain(const db::Metadata& row);

// The stored text of a record: compact JSON, "id" left out when 0, "data"
// left out when absent, map keys in ascending byte order (a source record in
// its own field order). No record gives NULL.
Result<std::optional<std::string>> MetadataFromDomain(
    const model::DocumentMetadata* metadata);

}  // namespace morvix::storage

#endif  // MORVIX_STORAGE_METADATA_REPOSITORY_H_
