// The process-wide document service: creates documents (empty, from text),
// opens document files and byte buffers, saves documents as files and turns
// them into bytes, with the database settings every database it opens
// receives. It orchestrates the files: the database, the working copy or
// temporary file, the repository manager and the document's record and root
// when opening; the copy beside the target and its rename when saving.
// Whatever it made is removed again when a later step fails.
#ifndef MORVIX_SERVICE_DOCUMENT_SERVICE_H_
#define MORVIX_SERVICE_DOCUMENT_SERVICE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "model/document.h"

namespace morvix::db {
class Connection;
}  // namespace morvix::db

namespace morvix::service {

struct DocumentOptions;

struct DocumentServiceSettings {
  bool verbose = false;
  bool auto_migrate = true;
  bool migrate_old_schema = true;
  bool delete_legacy_tables = false;
  // The longest an opening may run SQLite before it is stopped: a backstop
  // against a crafted file that would keep it running for ever.
  std::chrono::nanoseconds open_time_limit = std::chrono::minutes(10);
};

// An opened document database and how to close it.
struct OpenedDatabase {
  std::shared_ptr<db::Connection> conn;
  model::Closer closer;
  // Commits a conversion of the older layout that the opening holds (see
  // OpenDatabase); nothing to do otherwise.
  std::function<Status()> finish;
  // The opening converted the older layout (committed only by finish when
  // held).
  bool converted = false;
};

class DocumentService {
 public:
  // Also installs the selector engine behind the model's selection.
  explicit DocumentService(DocumentServiceSettings settings = {});

  const DocumentServiceSettings& settings() const { return settings_; }

  // A new document, in memory unless the options say otherwise, with its
  // metadata row and a root node of type "root" stored.
  Result<model::DocumentPtr> CreateDocument(
      const DocumentOptions& options) const;
  // Opens a document file: by default on a temporary copy "mrvx_*.mrvx"
  // deleted at close; in place when not detached; loaded whole into memory
  // when asked.
  Result<model::DocumentPtr> OpenDocument(const std::string& path,
                                          const DocumentOptions& options) const;
  // Opens the bytes of a document file through a temporary file
  // "mrvx_bytes_*.mrvx" that the document deletes when closed.
  Result<model::DocumentPtr> OpenDocumentFromBytes(
      std::span<const uint8_t> bytes, const DocumentOptions& options) const;
  // A new document holding `text`: split at `separator` into "text" children
  // of the root, or, without a (non-empty) separator, as the root's content.
  Result<model::DocumentPtr> CreateDocumentFromText(
      std::string_view text, std::optional<std::string_view> separator,
      const DocumentOptions& options) const;
  // Writes the metadata row and copies the database to `target`, written
  // beside it and renamed into place. Saving onto the document's own file
  // only writes the metadata and checkpoints.
  Status SaveDocument(model::Document& doc, std::string_view target) const;
  // The database as the bytes of a document file (after writing the
  // metadata row).
  Result<std::vector<uint8_t>> GetDocumentBytes(model::Document& doc) const;
  // A new in-memory document filled from a document's JSON form (see
  // model::Document::PopulateFromMap); on failure nothing of it remains.
  // "failed to import document from JSON: ..." around "failed to parse
  // JSON: ...", "failed to create document: ..." or the import's failure.
  // The text's size and its number of values are bounded, and with them
  // what the import holds in memory: "...: failed to parse JSON: json: text
  // exceeds 1073741824 bytes", "...: json: more than 16777216 values" (enough
  // for documents of several hundred thousand nodes).
  Result<model::DocumentPtr> ImportFromJson(std::string_view text) const;

  // Opens a document database (a path ready for SQLite, or ":memory:") with
  // the service's settings and the current schema. Statements still running
  // at `deadline` are stopped; the limit stays on the connection until it
  // is lifted. A working copy is a file of the library's own that nothing
  // else opens and that is deleted when its document closes (see
  // db::OpenOptions). With `hold_conversion`, the transaction that brings a
  // file of the older layout to the current one is committed only by the
  // result's finish; closing before it leaves the file as it was.
  Result<OpenedDatabase> OpenDatabase(
      const std::string& name,
      std::optional<std::chrono::steady_clock::time_point> deadline =
          std::nullopt,
      bool working_copy = false, bool hold_conversion = false) const;

 private:
  Result<model::DocumentPtr> CreateDocumentUnwrapped(
      const DocumentOptions& options) const;
  // `own_file`: the file at `path` is a temporary file of the library's.
  Result<model::DocumentPtr> OpenDocumentUnwrapped(
      const std::string& path, const DocumentOptions& options,
      bool own_file = false) const;
  // A copy of the file at `path` in a new in-memory database. A file of the
  // older layout is converted in place; for a file that is not a working
  // copy the conversion is committed only by the result's finish, and
  // closing before it leaves the file as it was.
  Result<OpenedDatabase> LoadIntoMemory(
      const std::string& path, std::chrono::steady_clock::time_point deadline,
      bool working_copy) const;

  DocumentServiceSettings settings_;
};

}  // namespace morvix::service

#endif  // MORVIX_SERVICE_DOCUMENT_SERVICE_H_
