// One open document: its record (metadata and flags), its reader-writer lock
// and its root content node, over a database connection and the repository
// manager built on it. Opening and saving documents as files is the document
// service's work; whole-database copies are db/'s.
//
// Threads: every public operation takes the document lock once (see
// model/document_lock.h), shared for reads and exclusive for changes and for
// reads that may load the stored metadata, and calls only private *Locked
// helpers while holding it. An operation that refuses a closed document
// does both through WithRepos. The closed flag is atomic and read without it.
#ifndef MORVIX_MODEL_DOCUMENT_H_
#define MORVIX_MODEL_DOCUMENT_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/malloc_text.h"
#include "model/audit_hooks.h"
#include "model/content_node.h"
#include "model/document_lock.h"
#include "model/errors.h"
#include "model/feature.h"
#include "model/stored_records.h"
#include "model/tag.h"
#include "model/values.h"

namespace morvix {
class Clock;
template <typename Text>
class BasicJsonWriter;
}  // namespace morvix

namespace morvix::db {
class Connection;
}  // namespace morvix::db

namespace morvix::model {

class ImportedTree;
struct DocumentJsonInput;

class Document;
class DocumentLock;
class MetadataValue;
struct DocumentMetadata;
struct DocumentStatistics;
struct SourceMetadata;
// Extraction results.
struct DataAttribute;
struct DataObject;
struct DocumentTaxonValidation;
struct KnowledgeItem;
struct ReviewLists;
struct Taxonomy;
// Review records and audit history.
class AuditServiceInterface;
struct AuditContext;
struct ExternalData;
struct ProcessingStep;
struct TagInstance;
using DocumentPtr = std::shared_ptr<Document>;

// Closes a document's database.
using Closer = std::function<Status()>;

// What a document is made of. The document service fills it.
struct DocumentParts {
  RepositoryManagerPtr repos;
  std::shared_ptr<db::Connection> db;
  Closer closer;
  // The database file ("" or ":memory:" for none) and whether the document
  // deletes it when closed.
  std::string mrvx_path;
  bool delete_on_close = false;
};

class Document : public std::enable_shared_from_this<Document> {
 public:
  // A document over `parts` with `metadata` as its record in memory (given a
  // random v4 "uuid" and the "version" "6.0.0" where they are not texts).
  // Nothing is read or written.
  static Result<DocumentPtr> New(DocumentParts parts,
                                 const DocumentMetadata& metadata);

  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  // Closes the document when it is still open (see Close).
  ~Document();

  // --- Closing, transactions ---

  // Ends the document: drops the labelling caches, closes the database and
  // deletes the file marked for deletion. Never saves; always succeeds.
  Status Close();
  // A transaction of the host's. Its rollback also puts the document's
  // in-memory copies (the metadata with its labels, mixins, source and
  // status, the in-memory lists and the held root) back as they were when
  // it began, so that they equal what the database holds again; so does a
  // commit that fails and leaves no transaction open. Node objects read
  // their rows again (see model/content_node.h).
  Status BeginTransaction();
  Status CommitTransaction();
  Status RollbackTransaction();

  // --- Accessors (they still answer after close) ---

  bool IsClosed() const { return closed_.load(std::memory_order_acquire); }
  bool GetDeleteOnClose() const;
  // Marks the file for deletion at close; an opening sets it on the host's
  // own file only once the document reads, so a failed opening keeps it.
  void SetDeleteOnClose(bool delete_on_close);
  std::optional<std::string> GetRef() const;
  void SetRef(std::optional<std::string> ref);
  RepositoryManagerPtr GetRepos() const { return repos_; }
  // The database connection, for services that write many rows in one
  // transaction of their own (extraction); never null.
  std::shared_ptr<db::Connection> GetConnection() const { return db_; }
  std::string GetMrvxPath() const;

  // --- Metadata ---

  std::string GetUuid();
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
  // Stores the record under "source" and writes the metadata.
  Status SetSource(std::shared_ptr<const SourceMetadata> source);
  Result<std::vector<std::string>> GetLabels();
  Status AddLabel(std::string_view label);
  // Removes every copy; "label not found: <label>" when there is none.
  Status RemoveLabel(std::string_view label);
  std::vector<std::string> GetMixins();
  Status AddMixin(std::string_view mixin);
  // The file name that the stored metadata tells, or "document".
  std::string GetDocumentFilename();
  Result<DocumentStatistics> GetDocumentStatistics();
  // Writes the metadata record as it is in memory.
  Status SaveMetadata();

  // --- Nodes ---

  // The held root, attached to this document; the same object every call.
  ContentNodePtr GetContentNode();
  // Replaces the held root (null clears it); nothing is stored. The node
  // must belong to this document.
  Status SetContentNode(ContentNodePtr node);
  // A new stored root row (does not replace the held root; not attached).
  Result<ContentNodePtr> CreateContentNode(std::string_view type_name,
                                           std::string content,
                                           std::optional<int64_t> index);
  // A new node attached to this document; stored and added under `parent`
  // (which must belong to this document) unless virtual.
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
  Result<ContentNodePtr> GetNodeByUuid(std::string_view uuid);
  // ErrNotFound when there is no such node.
  Result<ContentNodePtr> GetNodeByID(uint64_t id);
  Result<int64_t> GetNodeCountByType(std::string_view type_name);
  // The nodes of that type by id, the first `limit` when it is above 0.
  Result<ContentNodeList> SelectNodesByType(std::string_view type_name,
                                            int64_t limit);
  Result<std::vector<NodeTypeWithCount>> GetNodeTypesWithCounts();
  Result<std::vector<DocumentLine>> GetLines();
  // The nodes `selector` selects from the held root (variables named by
  // their keys), in document order, repetitions kept; empty without a root
  // (the selector is then not even read). The held root object stands for
  // the root; other nodes are read through the repositories, unattached.
  // Selector errors come back as the engine gives them ("parse error: ...").
  Result<ContentNodeList> Select(std::string_view selector,
                                 const JsonMap& variables);
  // The first node of Select, or null.
  Result<ContentNodePtr> SelectFirst(std::string_view selector,
                                     const JsonMap& variables);
  // Runs `read` on the repositories under the shared document lock, for
  // reads that services compose themselves (the page text); refuses a closed
  // document. `read` must not call back into the document.
  Status ReadRepositories(
      const std::function<Status(RepositoryManager&)>& read);
  // Loads the labelling caches; those loaded before a failure stay loaded.
  Status PreloadForLabelling();
  void ClearLabellingCache();

  // --- Whole-database work (the document service opens, saves and exports)

  // What whole-database work reaches while it holds the document's exclusive
  // lock.
  class ExclusiveAccess {
   public:
    db::Connection& connection() const { return *doc_.db_; }
    // The database file ("" or ":memory:" when there is none).
    const std::string& mrvx_path() const { return doc_.mrvx_path_; }
    // Writes the metadata record as it is in memory.
    Status SaveMetadata() const { return doc_.SaveMetadataLocked(); }

   private:
    friend class Document;
    explicit ExclusiveAccess(Document& doc) : doc_(doc) {}
    Document& doc_;
  };
  // Runs `work` under the exclusive lock; ErrDocumentClosed when the
  // document is closed.
  Status WithExclusiveAccess(
      const std::function<Status(const ExclusiveAccess&)>& work);

  // --- Extraction results and review records (document_extraction.cc) ---
  //
  // Two lists live in memory only, never loaded from the database: taxon
  // validations and content exceptions. Their getters and adders work on a
  // closed document too and return copies. Every other operation fails with
  // ErrDocumentClosed on a closed document and passes repository errors up
  // unchanged unless it says otherwise. Replacing operations are
  // all-or-nothing: on failure the stored rows and the lists stay.

  // Replaces the stored taxonomies with these, in order, through `repos` on
  // `db`, setting the IDs of those stored: one step, which no other write on
  // the file comes between (a write transaction of its own, or a savepoint
  // of the one the caller holds). It takes no document lock: the caller
  // holds `db`'s lock, as the extraction run's save does, which stores its
  // taxonomies and its results in one transaction. Not all-or-nothing: the
  // first taxonomy that cannot be stored ends it, and what was deleted and
  // stored before stays so ("failed to create taxonomy <ref>: ..."). Only a
  // failed delete ("failed to delete existing taxonomies: ...") or commit
  // changes nothing and keeps the IDs as they were.
  static Status ReplaceTaxonomies(
      RepositoryManager& repos, db::Connection& db,
      const std::vector<std::shared_ptr<Taxonomy>>& taxonomies);
  std::vector<DocumentTaxonValidation> GetValidations() const;
  // Appends to the list; nothing is stored.
  void AddValidation(DocumentTaxonValidation validation);
  Result<std::vector<DocumentTaxonValidation>> GetAllDocumentTaxonValidations();
  // Replaces the stored validations, then the list.
  Status SetValidations(std::vector<DocumentTaxonValidation> validations);
  // Empties the list (first, whatever follows) and the stored validations.
  Status DeleteAllDocumentTaxonValidations();
  Result<std::vector<DocumentKnowledgeFeature>> GetDocumentKnowledgeFeatures();
  Status SetDocumentKnowledgeFeatures(
      std::vector<DocumentKnowledgeFeature> features);
  Status DeleteAllDocumentKnowledgeFeatures();
  // By sequence order, then id.
  Result<std::vector<KnowledgeItem>> GetKnowledge();
  Status SetKnowledge(std::vector<KnowledgeItem> items);

  std::vector<ContentException> GetContentExceptions() const;
  // Appends to the list; nothing is stored.
  void AddContentException(ContentException exception);
  // Stores the exception (setting its ID), then appends it to the list.
  Status AddException(ContentException& exception);
  // The stored content exceptions (all, or the open ones).
  Result<std::vector<ContentException>> GetExceptions();
  Result<std::vector<ContentException>> GetOpenExceptions();
  // Marks the stored exception closed, with `comment` as its closing comment
  // when not empty, then the list's entry of that id (comment included).
  // "failed to get exception: ..." (ErrNotFound for an unknown id),
  // "failed to update exception: ...".
  Status CloseException(uint64_t id, std::string_view comment);
  // Replaces the stored content exceptions, then the list.
  Status ReplaceExceptions(std::vector<ContentException> exceptions);
  // "failed to retrieve data exceptions: ..." on failure.
  Result<std::vector<DataException>> GetAllDataExceptions();
  // Sets exception.ID.
  Status CreateDataException(DataException& exception,
                             const CallContext& ctx = {});

  // Data objects and attributes; lookups of one record fail with
  // ErrNotFound when there is none. Updates and deletes of ids that name
  // no row succeed. Changes run the audit hooks (model/audit_hooks.h) under
  // `ctx`.
  Result<std::vector<DataObject>> GetAllDataObjects();
  Result<DataObject> GetDataObjectByUuid(std::string_view uuid);
  Result<std::vector<DataObject>> GetDataObjectsByParentID(uint64_t parent_id);
  Status CreateDataObject(DataObject& object, const CallContext& ctx = {});
  Status UpdateDataObject(const DataObject& object,
                          const CallContext& ctx = {});
  Status DeleteDataObject(uint64_t id, const CallContext& ctx = {});
  Result<DataAttribute> GetDataAttributeByID(uint64_t id);
  Result<std::vector<DataAttribute>> GetDataAttributes(uint64_t data_object_id);
  Status CreateDataAttribute(DataAttribute& attribute,
                             const CallContext& ctx = {});
  Status UpdateDataAttribute(const DataAttribute& attribute,
                             const CallContext& ctx = {});
  Status DeleteDataAttribute(uint64_t id, const CallContext& ctx = {});
  // --- Review records and audit history (document_records.cc,
  // document_audit.cc). Notes, processing steps and external data refuse a
  // closed document (ErrDocumentClosed); every list comes in ascending id. ---

  Result<std::vector<Note>> GetAllNotes();
  Result<std::vector<Note>> GetNotesByDataObjectID(uint64_t data_object_id);
  Result<std::vector<Note>> GetNotesByDataAttributeID(
      uint64_t data_attribute_id);
  // ErrNotFound when no note has the uuid.
  Result<Note> GetNoteByUuid(std::string_view uuid);
  Result<std::vector<Note>> GetNotesByType(std::string_view note_type);
  Result<std::vector<Note>> GetNotesByGroupUuid(std::string_view group_uuid);
  // The notes that answer no other note.
  Result<std::vector<Note>> GetRootNotes();
  Result<std::vector<Note>> GetChildNotes(uint64_t parent_note_id);
  // Stores the note as given (uuid, type and times included) and sets its ID.
  Status CreateNote(Note& note);
  // Overwrites the stored note with the note's ID.
  Status UpdateNote(const Note& note);
  Status DeleteNote(uint64_t id);

  // Steps read back without children, parents, internal steps or knowledge
  // items: those are not stored.
  Result<std::vector<ProcessingStep>> GetAllProcessingSteps();
  Status CreateProcessingStep(ProcessingStep& step);
  Status DeleteAllProcessingSteps();
  // Deletes every stored step and creates `steps` in order (setting their
  // IDs), all or nothing: on failure the stored steps stay as they were.
  // Errors: "failed to clear existing processing steps: ...", "failed to
  // create processing step: ...".
  Status ReplaceProcessingSteps(std::vector<ProcessingStep>& steps);

  // Keys must not be empty ("external data key cannot be empty").
  // Replaces the map stored under the key, or stores a new record.
  Status SetExternalData(std::string_view key, JsonMap value);
  // The map stored under the key; an empty map when the stored value is no
  // map. A missing key is stored with an empty map.
  Result<JsonMap> GetExternalData(std::string_view key);
  // Every record's key, repeats included; empty when the document is closed
  // or the read fails.
  std::vector<std::string> GetExternalDataKeys();

  // Native documents; lookups give no record when nothing matches.
  Result<std::vector<NativeDocument>> GetNativeDocuments();
  Result<std::optional<NativeDocument>> GetNativeDocumentByID(uint64_t id);
  Result<std::optional<NativeDocument>> GetFirstNativeDocument();
  Result<std::optional<NativeDocument>> GetNativeDocumentByFilename(
      std::string_view filename);
  // Stores the record as given and sets its ID.
  Status CreateNativeDocument(NativeDocument& document);
  Status DeleteNativeDocument(uint64_t id);
  Status DeleteAllNativeDocuments();

  // The audit history the file holds (nothing in the library writes it).
  // Revisions newest first; audit records by ascending record id.
  Result<std::vector<AuditRevision>> ListAuditRevisions();
  // ErrNotFound for an unknown id.
  Result<AuditRevision> GetAuditRevision(uint64_t id);
  Result<std::vector<DataObjectAudit>> GetDataObjectAuditHistory(
      uint64_t data_object_id);
  Result<std::vector<DataAttributeAudit>> GetDataAttributeAuditHistory(
      uint64_t data_attribute_id);
  Result<std::vector<TagAudit>> GetTagAuditHistory(uint64_t tag_id);
  Result<std::vector<DataObjectAudit>> GetDataObjectAuditsByRevision(
      uint64_t revision_id);
  Result<std::vector<DataAttributeAudit>> GetDataAttributeAuditsByRevision(
      uint64_t revision_id);
  Result<std::vector<TagAudit>> GetTagAuditsByRevision(uint64_t revision_id);

  // The service the audit hooks hand changes to (null: none, the default).
  void SetAuditService(std::shared_ptr<AuditServiceInterface> service);
  // A new revision from the audit service: ErrDocumentClosed, or
  // ErrRepositoryNotInitialized without a service.
  Result<std::shared_ptr<AuditContext>> StartAudit(
      const std::optional<std::string>& username,
      const std::optional<std::string>& comment);
  // --- Tags, tag instances and features (document_tags.cc) ---

  // Each non-empty tag name once, in the order of its first row; empty on a
  // closed document or any failure.
  std::vector<std::string> GetAllTags();
  // One row of that name (ErrNotFound when there is none).
  Result<TagList> GetTagsByName(std::string_view name);
  // One tag per link between a node and a tag whose name matches `prefix`
  // with SQL LIKE (the prefix bound as a parameter, "%" and "_" in it
  // wildcards, ASCII letters in either case), by uuid, then node id.
  Result<TagList> GetTagsByPrefix(std::string_view prefix);
  // Attached nodes, by id, each once.
  Result<ContentNodeList> GetAllTaggedNodes();
  // The tagged nodes as the file holds them (GetAllTaggedNodes, never from
  // a labelling snapshot of the file that another connection may have
  // changed since), with `read` run on the repositories and the nodes' rows
  // before they are handed out: one read of the document, so that what
  // `read` reads is the file as the list found it. `read` runs only when
  // the list was read, and must not call back into the document.
  Result<ContentNodeList> GetAllTaggedNodesWith(
      const std::function<void(RepositoryManager&, const NodeRecords&)>& read);
  // The nodes linked to a tag with that uuid; none for "".
  Result<ContentNodeList> GetTaggedNodeByTagUuid(std::string_view uuid);
  // The instances of a tag name: its rows grouped by uuid (rows without one
  // left out), in the order of each uuid's first row, with attached nodes.
  Result<std::vector<TagInstance>> GetTagInstances(std::string_view name);
  // The first of GetTagInstances, or nothing.
  Result<std::optional<TagInstance>> GetTagInstance(std::string_view name);
  // One new tag row of that name with a fresh uuid, linked to every node in
  // order. The nodes must belong to this document.
  Status AddTagInstance(std::string_view name, const ContentNodeList& nodes);
  // Every stored feature row, linked or not, by id.
  Result<std::vector<Feature>> GetAllFeatures();
  Result<std::vector<FeatureTypeWithCount>> GetFeatureTypesWithCounts();

  // --- JSON form (document_json_export.cc, document_json_import.cc) ---

  // The document as one JSON object, two-space indented, keys in byte
  // order: "content_node" (the root's node object: "children", "confidence",
  // "content", "features", "id", "index", "type", "virtual", each when it
  // applies), the metadata keys "labels", "metadata", "mixins", "source",
  // "statusId", "uuid" and "version" that the metadata holds, "ref", and
  // the in-memory lists as "validations" and "exceptions" when not empty.
  // The stored metadata is loaded first. "failed to marshal to JSON: ..."
  // for a value JSON cannot hold (a NaN confidence).
  Result<std::string> ToJson();
  // The same text in memory from malloc, to be handed to a C caller.
  Result<MallocText> ToJsonText();
  // The same object as a JSON value.
  Result<JsonValue> ToMap();
  // Writes the JSON form `object` (null: nothing) into the document inside
  // one transaction: metadata, reference, the in-memory lists (from
  // "validations" and "contentExceptions") and, from "content_node", a new
  // tree that becomes the root (an empty, childless former root is deleted).
  // On failure everything is rolled back, in memory too.
  Status PopulateFromMap(const JsonValue& object);
  // The same from the JSON form as ReadDocumentJson reads it.
  Status PopulateFrom(const DocumentJsonInput& input);

  // --- Opening (used by the document service) ---

  // Replaces the metadata whole by the stored record.
  Status LoadMetadata();
  // Takes the first stored root as the held root.
  Status LoadRootNode();

  // The clock behind statistics times (tests set a manual one).
  void SetClock(const Clock* clock) { clock_ = clock; }

 private:
  explicit Document(DocumentParts parts);

  // The locked pass-through: runs fn(RepositoryManager&) under the document
  // lock held as `access` says (kRead, kReadOneStatement, kExclusiveRead or
  // kWrite, see model/document_lock.h), and returns what it returns;
  // ErrDocumentClosed, without calling it, when the document is closed.
  // `fn` runs with the lock held, so it calls only *Locked helpers.
  template <typename Access, typename Fn>
  auto WithRepos(Access access, Fn&& fn)
      -> decltype(std::forward<Fn>(fn)(std::declval<RepositoryManager&>())) {
    auto guard = Hold(access);
    if (IsClosed()) return Fail(ErrDocumentClosed);
    return std::forward<Fn>(fn)(*repos_);
  }
  // The document's read guard: the lock shared, the held root brought up to
  // date after a rollback (as a node's own read guard does), then the read
  // frame. Every read of the document holds this one, or
  // ReadLockOneStatement's for a read of one statement at most.
  DocumentLock::FramedSwitchingGuard ReadLock() const {
    return {ReadLockOneStatement(), db::ReadFrame()};
  }
  DocumentLock::SwitchingGuard ReadLockOneStatement() const;
  DocumentLock::FramedSwitchingGuard Hold(ReadAccess) const {
    return ReadLock();
  }
  DocumentLock::SwitchingGuard Hold(ReadOneStatementAccess) const {
    return ReadLockOneStatement();
  }
  DocumentLock::ExclusiveReadGuard Hold(ExclusiveReadAccess) const {
    return lock_->ExclusiveRead();
  }
  DocumentLock::WriteGuard Hold(WriteAccess) const { return lock_->Write(); }

  // What a rollback of the host's transaction puts back; the lock held
  // exclusively.
  struct TransactionStart;
  std::shared_ptr<TransactionStart> CopyTransactionStartLocked() const;
  void RestoreTransactionStartLocked();
  // The steps of Close; the lock held exclusively, or the record unreachable.
  void CloseUnlocked() noexcept;
  // The links of the nodes the document makes: with the document
  // back-reference (`attached`) or without.
  const ContentNode::LinksPtr& LinksLocked(bool attached);
  void ClearLabellingCachesLocked();
  Result<ContentNodeList> SelectLocked(std::string_view selector,
                                       const JsonMap& variables);
  Result<ContentNodeList> AttachedNodesLocked(Result<NodeRecords> records);
  void AttachLocked(ContentNode& node);

  // JSON form steps; the lock held exclusively.
  template <typename Text>
  Result<Text> ToJsonAs();
  template <typename Text>
  Status WriteJsonLocked(BasicJsonWriter<Text>& w);
  template <typename Text>
  Status WriteContentTreeLocked(BasicJsonWriter<Text>& w);
  // `object` the top-level members, `tree` the content tree (or null).
  Status Populate(const JsonValue& object, const ImportedTree* tree);
  Status PopulateLocked(const JsonValue& object, const ImportedTree* tree);
  Status SetImportedMetadataLocked(std::string_view key, JsonValue value);
  Status ImportMetadataLocked(const JsonValue& object);
  void ImportReviewListsLocked(const JsonValue& object);
  Status ImportNodeFeaturesLocked(NodeRecord& record,
                                  const JsonValue& features);
  // Stores the tree in pre-order and gives the top node's record.
  Result<NodeRecord> ImportContentTreeLocked(const ImportedTree& tree);
  // Deletes the held root when it is stored, empty and childless.
  Status RemovePlaceholderRootLocked(int64_t keep_id);

  // Metadata steps; the lock held exclusively.
  Status EnsureMetadataLoadedLocked();
  // EnsureMetadataLoadedLocked (failure ignored), then a map for sure.
  std::map<std::string, MetadataValue, std::less<>>& PreparedMetadataLocked();
  Status SaveMetadataLocked();
  // SaveMetadataLocked after a change to the metadata in memory; when the
  // write fails, the metadata becomes `before` again.
  Status SaveChangedMetadataLocked(DocumentMetadata before);
  JsonMap& UserMetadataMapLocked();
  std::vector<std::string> TextListLocked(std::string_view key);
  Status AddToTextListLocked(std::string_view key, std::string_view item);

  const std::shared_ptr<DocumentLock> lock_;
  const RepositoryManagerPtr repos_;
  const std::shared_ptr<db::Connection> db_;
  const Closer closer_;
  std::unique_ptr<DocumentMetadata> metadata_;
  bool metadata_loaded_ = false;
  ContentNodePtr content_node_;
  std::optional<std::string> ref_;
  std::string mrvx_path_;
  bool delete_on_close_ = false;
  std::atomic<bool> closed_{false};
  const Clock* clock_;
  std::once_flag links_made_;
  ContentNode::LinksPtr links_[2];
  // The in-memory validations and content exceptions; made by the first
  // change (null reads as both lists empty). Lock held exclusively.
  ReviewLists& MutableReviewListsLocked();
  std::shared_ptr<ReviewLists> review_lists_;
  // The in-memory copies as they were when the host's transaction began;
  // null while none is open.
  std::shared_ptr<TransactionStart> transaction_start_;
  // Called by the data-object, data-attribute and data-exception changes,
  // under the lock held exclusively.
  AuditHooks audit_hooks_;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_DOCUMENT_H_
