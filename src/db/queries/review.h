// Named statements over the review records kept beside the content tree:
// content exceptions, notes, native documents, knowledge items and features,
// document knowledge features, processing steps, external data and the
// document metadata record.
#ifndef MORVIX_DB_QUERIES_REVIEW_H_
#define MORVIX_DB_QUERIES_REVIEW_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "db/connection.h"
#include "db/rows/review.h"

namespace morvix::db {

// ---------------------------------------------------------------------------
// Operations. One-row reads that find nothing fail with ErrNoRows; updates
// and deletes that match nothing succeed.

class ReviewQueries {
 public:
  explicit ReviewQueries(Connection* conn) : conn_(conn) {}

  // Every statement of the family, by name.
  static std::span<const NamedStatement> Statements();

  Result<ContentException> CreateContentException(const ContentException& row);
  Result<int64_t> CountContentExceptions();
  Status DeleteAllContentExceptions();
  Status DeleteContentException(int64_t id);
  Result<ContentException> GetContentExceptionByID(int64_t id);
  Result<std::vector<ContentException>> ListAllContentExceptions();
  // Only rows whose open flag is 1; NULL counts as closed.
  Result<std::vector<ContentException>> ListOpenContentExceptions();
  Status UpdateContentException(const ContentException& row);

  Result<Note> CreateNote(const Note& row);
  Status DeleteAllNotes();
  Status DeleteNote(int64_t id);
  Result<Note> GetNoteByUuid(const std::optional<std::string>& uuid);
  Result<std::vector<Note>> ListAllNotes();
  Result<std::vector<Note>> ListChildNotes(
      std::optional<int64_t> parent_id);
  Result<std::vector<Note>> ListNotesByDataAttributeID(
      std::optional<int64_t> data_attribute_id);
  Result<std::vector<Note>> ListNotesByDataObjectID(
      std::optional<int64_t> data_object_id);
  Result<std::vector<Note>> ListNotesByGroupUuid(
      const std::optional<std::string>& group_uuid);
  Result<std::vector<Note>> ListNotesByType(std::string_view note_type);
  Result<std::vector<Note>> ListRootNotes();
  Status UpdateNote(const Note& row);

  Result<NativeDocument> CreateNativeDocument(
      const CreateNativeDocumentParams& p);
  Status DeleteAllNativeDocuments();
  Status DeleteNativeDocument(int64_t id);
  Result<NativeDocument> GetFirstNativeDocument();
  // Filenames are not unique: the lowest id wins.
  Result<NativeDocument> GetNativeDocumentByFilename(std::string_view filename);
  Result<NativeDocument> GetNativeDocumentByID(int64_t id);
  Result<std::vector<NativeDocument>> ListNativeDocuments();

  Result<KnowledgeItem> CreateKnowledgeItem(const KnowledgeItem& row);
  Status DeleteAllKnowledgeItems();
  Result<std::vector<KnowledgeItem>> GetAllKnowledgeItems();

  Status DeleteAllKnowledgeFeatures();

  Result<DocumentKnowledgeFeature> CreateDocumentKnowledgeFeature(
      const DocumentKnowledgeFeature& row);
  Status DeleteAllDocumentKnowledgeFeatures();
  Result<std::vector<DocumentKnowledgeFeature>>
  GetAllDocumentKnowledgeFeatures();

  Result<ProcessingStep> CreateProcessingStep(const ProcessingStep& row);
  Status DeleteAllProcessingStepKnowledgeItemLinks();
  Status DeleteAllProcessingStepRelationships();
  Status DeleteAllProcessingSteps();
  Result<std::vector<ProcessingStep>> GetAllProcessingSteps();

  Result<ExternalData> CreateExternalData(const ExternalData& row);
  Status DeleteExternalData(int64_t id);
  // Keys are not unique: the lowest id wins.
  Result<ExternalData> GetExternalDataByKey(
      const std::optional<std::string>& key);
  Result<std::vector<ExternalData>> ListAllExternalData();
  Status UpdateExternalData(const ExternalData& row);

  Result<Metadata> CreateMetadata(const std::optional<std::string>& metadata);
  Status DeleteAllMetadata();
  Result<Metadata> GetMetadata();
  // Whether the table holds exactly one row, and that row holds `metadata`.
  Result<bool> IsOnlyMetadata(const std::optional<std::string>& metadata);

 protected:
  Connection* conn_;
};

}  // namespace morvix::db

#endif  // MORVIX_DB_QUERIES_REVIEW_H_
