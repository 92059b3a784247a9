// How a document is made or opened, as a plain struct filled with designated
// initializers: `OpenDocument(path, {.InMemory = true})`. An unset field takes
// the default of the operation.
#ifndef MORVIX_SERVICE_DOCUMENT_OPTIONS_H_
#define MORVIX_SERVICE_DOCUMENT_OPTIONS_H_

#include <memory>
#include <optional>
#include <string>

#include "model/metadata.h"

namespace morvix::service {

struct DocumentOptions {
  // The record's id and keys: reserved keys go to the top level of the map,
  // all other keys into the user map under "metadata".
  std::optional<model::DocumentMetadata> Metadata;
  // Stored under the metadata key "source" (after Metadata).
  std::shared_ptr<const model::SourceMetadata> Source;
  // New documents: in memory (the default) or in a file. Opened files:
  // loaded whole into memory (default: not).
  std::optional<bool> InMemory;
  // Opened files: worked on through a temporary copy (the default) or in
  // place.
  std::optional<bool> Detached;
  // Whether the document deletes its database file when closed.
  std::optional<bool> DeleteOnClose;
  // The database file of a new file-backed document (default: a new
  // temporary file); the path an opened document reports.
  std::string MrvxPath;
};

}  // namespace morvix::service

#endif  // MORVIX_SERVICE_DOCUMENT_OPTIONS_H_
