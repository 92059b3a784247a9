// One open document: its metadata, root content node, flags, in-memory lists,
// database connection, repository manager and reader-writer lock.
//
// Lock discipline: every public operation that touches the record or the
// database takes `mu_` once at its start (shared for reads, exclusive for
// changes and for reads that may load the stored metadata) and calls only
// private *Locked helpers while holding it; it never calls another locking
// public operation. The closed flag is atomic and read without the lock.
#ifndef MORVIX_MODEL_DOCUMENT_H_
#define MORVIX_MODEL_DOCUMENT_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/error.h"
#include "db/connection.h"
#include "model/audit.h"
#include "model/content_node.h"
#include "model/metadata.h"
#include "model/node_records.h"
#include "model/repository_manager.h"
#include "model/review_records.h"

namespace morvix::model {

class Document;
using DocumentPtr = std::shared_ptr<Document>;

// Edits a document under construction; options apply in order, so a later
// option for the same field wins.
using Option = std::function<void(Document&)>;

Option WithMRVXPath(std::string path);
// Sets the metadata id; reserved keys go to the top level of the map, all
// other keys into the user map under "metadata" (replaced only when at least
// one such key is given).
Option WithMetadata(DocumentMetadata metadata);
Option WithDeleteOnClose(bool delete_on_close);
Option WithInMemory(bool in_memory);
Option WithDetached(bool detached);
// Stores the record itself under the metadata key "source".
Option WithSource(std::shared_ptr<const SourceMetadata> source);

// Closes a document's database.
using Closer = std::function<Status()>;

// What a database opener hands back.
struct DatabaseResult {
  std::shared_ptr<db::Connection> DB;
  model::Closer Closer;
};

// Opens a document database: a file path ready for SQLite, or ":memory:"
// for a new, separate in-memory database. The opened database carries the
// current schema; its Closer closes it.
using DatabaseOpener =
    std::function<Result<DatabaseResult>(const std::string& name)>;

class Document : public std::enable_shared_from_this<Document> {
 public:
  // The record builder under every constructor: applies the options, then
  // gives the metadata a random v4 "uuid" and the "version" "6.0.0" where
  // they are not texts. Nothing is written to the database.
  static Result<DocumentPtr> NewDocumentWithDatabase(
      RepositoryManagerPtr repos, std::shared_ptr<db::Connection> db,
      Closer closer, std::span<const Option> options);

  // A new document, in memory unless the options say otherwise, with its
  // metadata row and a root node of type "root" stored.
  static Result<DocumentPtr> FromInMemoryWithDatabase(
      const DatabaseOpener& opener, const RepositoryFactory& factory,
      std::span<const Option> options);
  // Opens a document file: by default on a temporary copy "mrvx_*.mrvx"
  // deleted at close; in place when not detached; loaded whole into memory
  // when asked.
  static Result<DocumentPtr> FromMRVXWithDatabase(
      const std::string& path, const DatabaseOpener& opener,
      const RepositoryFactory& factory, std::span<const Option> options);
  // Opens the bytes of a document file through a temporary file
  // "mrvx_bytes_*.mrvx" that the document deletes when closed.
  static Result<DocumentPtr> FromMRVXBytes(std::span<const uint8_t> bytes,
                                           const DatabaseOpener& opener,
                                           const RepositoryFactory& factory,
                                           std::span<const Option> options);
  // A new document holding `text`: split at `separator` into "text" children
  // of the root, or, without a (non-empty) separator, as the root's content.
  static Result<DocumentPtr> FromText(
      std::string_view text, std::optional<std::string_view> separator,
      const DatabaseOpener& opener, const RepositoryFactory& factory,
      std::span<const Option> options);

  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document();

  // --- Saving, bytes, closing, transactions ---

  // Writes the metadata row and copies the database to `target` (written
  // beside it, then renamed into place). Saving onto the document's own file
  // only writes the metadata and checkpoints.
  Status SaveAs(std::string_view target);
  // The database as the bytes of a document file.
  Result<std::vector<uint8_t>> ToMRVXBytes();
  // Ends the document: drops the labelling caches, closes the database and
  // deletes the file marked for deletion. Never saves; always succeeds.
  Status Close();
  Status BeginTransaction();
  Status CommitTransaction();
  Status RollbackTransaction();
  // Attaches this document and its repository manager to `node` and its
  // stored subtree.
  void SetRepositoryManagerRecursive(const ContentNodePtr& node);

  // --- Accessors (they still answer after close) ---

  bool IsClosed() const { return closed_.load(std::memory_order_acquire); }
  bool GetDeleteOnClose() const;
  std::optional<std::string> GetRef() const;
  void SetRef(std::optional<std::string> ref);
  RepositoryManagerPtr GetRepos() const;
  std::string GetMRVXPath() const;

  // --- Metadata ---

  std::string GetUUID();
  std::string GetVersion();
  // A flat copy: the reserved keys, then the user map's entries over them.
  DocumentMetadata GetMetadata();
  // A reserved key is set at the top level (absent: null); any other key in
  // the user map (absent: removed). Then the record is written.
  Status SetMetadata(std::string_view key, std::optional<MetadataValue> value);
  // A copy of the user map.
  JsonMap GetDocumentMetadataMap();
  // Sets (absent: removes) `key` in the user map, whatever the key.
  Status SetDocumentMetadataValue(std::string_view key,
                                  std::optional<JsonValue> value);
  std::shared_ptr<const SourceMetadata> GetSource();
  // A failed write is ignored.
  void SetSource(std::shared_ptr<const SourceMetadata> source);
  Result<std::vector<std::string>> GetLabels();
  Status AddLabel(std::string_view label);
  // Removes every copy; "label not found: <label>" when there is none.
  Status RemoveLabel(std::string_view label);
  std::vector<std::string> GetMixins();
  Status AddMixin(std::string_view mixin);
  // The file name that the stored metadata tells, or "document".
  std::string GetDocumentFilename();
  Result<DocumentStatistics> GetDocumentStatistics();

  // --- Nodes ---

  // The held root, attached to this document; the same object every call.
  ContentNodePtr GetContentNode();
  // Replaces the held root (null clears it); nothing is stored.
  Status SetContentNode(ContentNodePtr node);
  // A new stored root row (does not replace the held root; not attached).
  Result<ContentNodePtr> CreateContentNode(std::string_view type_name,
                                           std::string content,
                                           std::optional<int64_t> index);
  // A new node attached to this document; stored and added under `parent`
  // unless virtual.
  Result<ContentNodePtr> CreateNodeWithOptions(std::string_view type_name,
                                               std::string content,
                                               bool is_virtual,
                                               ContentNodePtr parent,
                                               std::optional<int64_t> index);
  // A negative index means no index.
  Result<ContentNodePtr> CreateNodeWithIndexOptions(std::string_view type_name,
                                                    std::string content,
                                                    bool is_virtual,
                                                    ContentNodePtr parent,
                                                    int64_t index);
  // The node whose id is the decimal `uuid`, attached; null when none.
  Result<ContentNodePtr> GetNodeByUUID(std::string_view uuid);
  // db::ErrNoRows when there is no such node.
  Result<ContentNodePtr> GetNodeByID(uint64_t id);
  Result<int64_t> GetNodeCountByType(std::string_view type_name);
  Result<std::vector<NodeTypeWithCount>> GetNodeTypesWithCounts();
  Result<std::vector<DocumentLine>> GetLines();
  // Loads the labelling caches of the node, box, tag and feature
  // repositories; those loaded before a failure stay loaded.
  Status PreloadForLabelling();
  void ClearLabellingCache();

  // --- Opening (used by the constructors) ---

  // Replaces the metadata whole by the stored record.
  Status LoadMetadata();
  // Takes the first stored root as the held root.
  Status LoadRootNode();

  // The clock behind statistics times (tests set a manual one).
  void SetClock(const Clock* clock) { clock_ = clock; }

 private:
  friend class DocumentOptionAccess;
  friend class DocumentTestPeer;

  Document(RepositoryManagerPtr repos, std::shared_ptr<db::Connection> db,
           Closer closer);

  // Options evaluated on a throw-away record, for the flags they set.
  struct ScratchFlags {
    bool detached = false;
    bool delete_on_close = false;
    bool inmemory = false;
    std::string mrvx_path;
  };
  static ScratchFlags EvaluateOptions(std::span<const Option> options,
                                      ScratchFlags defaults);
  Status RunTransactionStatement(std::string_view sql);
  // Writes the database into `fresh_path`, an existing empty private file.
  Status WriteCopyLocked(const std::string& fresh_path);

  // Metadata steps; `mu_` held exclusively.
  Status EnsureMetadataLoadedLocked();
  // EnsureMetadataLoadedLocked (failure ignored), then a map for sure.
  MetadataMap& PreparedMetadataLocked();
  Status SaveMetadataLocked();
  JsonMap& UserMetadataMapLocked();
  std::vector<std::string> TextListLocked(std::string_view key);
  Status AddToTextListLocked(std::string_view key, std::string_view item);

  DocumentMetadata metadata_;
  bool metadata_loaded_ = false;
  ContentNodePtr content_node_;
  std::optional<std::string> ref_;
  bool delete_on_close_ = false;
  bool inmemory_ = false;
  bool detached_ = false;
  std::vector<std::shared_ptr<DocumentTaxonValidation>> validations_;
  std::vector<std::shared_ptr<ContentException>> content_exceptions_;
  std::string mrvx_path_;
  std::shared_ptr<db::Connection> db_;
  RepositoryManagerPtr repos_;
  Closer closer_;
  mutable std::shared_mutex mu_;
  std::atomic<bool> closed_{false};
  std::shared_ptr<AuditServiceInterface> audit_service_;
  const Clock* clock_ = &SystemClock();
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_DOCUMENT_H_
