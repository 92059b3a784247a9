// Named statements over the review records kept beside the content tree:
// content exceptions, notes, native documents, knowledge items and features,
// document knowledge features, processing steps, external data and the
// document metadata record.
#ifndef MORVIX_DB_QUERIES_REVIEW_H_
#define MORVIX_DB_QUERIES_REVIEW_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/time_codec.h"
#include "db/connection.h"

namespace morvix::db {

// ---------------------------------------------------------------------------
// Rows and parameters.

// A row of mrvx_content_exceptions.
struct ContentException {
  int64_t ID = 0;
  std::optional<std::string> Uuid;
  std::optional<std::string> NodeUuid;
  std::optional<std::string> ExceptionType;
  std::optional<std::string> ExceptionTypeID;
  std::optional<std::string> Message;
  std::optional<std::string> Severity;
  std::optional<int64_t> Open;
  std::optional<std::string> Tag;
  std::optional<std::string> GroupUuid;
  std::optional<std::string> TagUuid;
  std::optional<std::string> ExceptionDetails;
  std::optional<std::string> Path;
  std::optional<std::string> ClosingComment;
  std::optional<Time> CreatedOn;
  static constexpr auto Columns() {
    return std::tuple(
        Col("ID", &ContentException::ID), Col("Uuid", &ContentException::Uuid),
        Col("NodeUuid", &ContentException::NodeUuid),
        Col("ExceptionType", &ContentException::ExceptionType),
        Col("ExceptionTypeID", &ContentException::ExceptionTypeID),
        Col("Message", &ContentException::Message),
        Col("Severity", &ContentException::Severity),
        Col("Open", &ContentException::Open),
        Col("Tag", &ContentException::Tag),
        Col("GroupUuid", &ContentException::GroupUuid),
        Col("TagUuid", &ContentException::TagUuid),
        Col("ExceptionDetails", &ContentException::ExceptionDetails),
        Col("Path", &ContentException::Path),
        Col("ClosingComment", &ContentException::ClosingComment),
        Col("CreatedOn", &ContentException::CreatedOn));
  }
};

// A row of mrvx_notes; ParentNoteID names the note this one answers.
struct Note {
  int64_t ID = 0;
  std::optional<std::string> Uuid;
  std::optional<std::string> Title;
  std::string Content;
  std::string NoteType;
  std::optional<int64_t> DataObjectID;
  std::optional<int64_t> DataAttributeID;
  std::optional<std::string> GroupUuid;
  std::optional<int64_t> ParentNoteID;
  std::optional<std::string> Properties;
  std::optional<Time> CreatedOn;
  std::optional<Time> UpdatedOn;
  static constexpr auto Columns() {
    return std::tuple(
        Col("ID", &Note::ID), Col("Uuid", &Note::Uuid),
        Col("Title", &Note::Title), Col("Content", &Note::Content),
        Col("NoteType", &Note::NoteType),
        Col("DataObjectID", &Note::DataObjectID),
        Col("DataAttributeID", &Note::DataAttributeID),
        Col("GroupUuid", &Note::GroupUuid),
        Col("ParentNoteID", &Note::ParentNoteID),
        Col("Properties", &Note::Properties),
        Col("CreatedOn", &Note::CreatedOn), Col("UpdatedOn", &Note::UpdatedOn));
  }
};

// A source file kept inside the document, whole.
struct NativeDocument {
  int64_t ID = 0;
  std::string Filename;
  std::string MimeType;
  Bytes Data;
  int64_t Size = 0;
  std::optional<std::string> Checksum;
  static constexpr auto Columns() {
    return std::tuple(Col("ID", &NativeDocument::ID),
                      Col("Filename", &NativeDocument::Filename),
                      Col("MimeType", &NativeDocument::MimeType),
                      Col("Data", &NativeDocument::Data),
                      Col("Size", &NativeDocument::Size),
                      Col("Checksum", &NativeDocument::Checksum));
  }
};

// Data is NOT NULL: a missing list is refused by the database.
struct CreateNativeDocumentParams {
  std::string Filename;
  std::string MimeType;
  std::optional<Bytes> Data;
  int64_t Size = 0;
  std::optional<std::string> Checksum;
  static constexpr auto Columns() {
    return std::tuple(Col("Filename", &CreateNativeDocumentParams::Filename),
                      Col("MimeType", &CreateNativeDocumentParams::MimeType),
                      Col("Data", &CreateNativeDocumentParams::Data),
                      Col("Size", &CreateNativeDocumentParams::Size),
                      Col("Checksum", &CreateNativeDocumentParams::Checksum));
  }
};

struct KnowledgeItem {
  int64_t ID = 0;
  std::string Uuid;
  std::optional<int64_t> SequenceOrder;
  std::optional<std::string> Description;
  std::optional<std::string> Slug;
  std::optional<std::string> Title;
  std::optional<std::string> KnowledgeItemTypeRef;
  std::optional<std::string> Properties;
  std::optional<std::string> ExternalID;
  std::optional<std::string> KnowledgeItemType;
  std::optional<std::string> KnowledgeSetID;
  std::optional<int64_t> Active;
  std::optional<std::string> SearchText;
  static constexpr auto Columns() {
    return std::tuple(
        Col("ID", &KnowledgeItem::ID), Col("Uuid", &KnowledgeItem::Uuid),
        Col("SequenceOrder", &KnowledgeItem::SequenceOrder),
        Col("Description", &KnowledgeItem::Description),
        Col("Slug", &KnowledgeItem::Slug), Col("Title", &KnowledgeItem::Title),
        Col("KnowledgeItemTypeRef", &KnowledgeItem::KnowledgeItemTypeRef),
        Col("Properties", &KnowledgeItem::Properties),
        Col("ExternalID", &KnowledgeItem::ExternalID),
        Col("KnowledgeItemType", &KnowledgeItem::KnowledgeItemType),
        Col("KnowledgeSetID", &KnowledgeItem::KnowledgeSetID),
        Col("Active", &KnowledgeItem::Active),
        Col("SearchText", &KnowledgeItem::SearchText));
  }
};

struct DocumentKnowledgeFeature {
  int64_t ID = 0;
  std::optional<std::string> KnowledgeFeatureRef;
  std::optional<std::string> Properties;
  static constexpr auto Columns() {
    return std::tuple(Col("ID", &DocumentKnowledgeFeature::ID),
                      Col("KnowledgeFeatureRef",
                          &DocumentKnowledgeFeature::KnowledgeFeatureRef),
                      Col("Properties", &DocumentKnowledgeFeature::Properties));
  }
};

struct ProcessingStep {
  int64_t ID = 0;
  std::string Uuid;
  std::string Name;
  std::optional<Time> StartTimestamp;
  std::optional<int64_t> Duration;
  std::optional<std::string> Metadata;
  std::optional<std::string> PresentationMetadata;
  static constexpr auto Columns() {
    return std::tuple(
        Col("ID", &ProcessingStep::ID), Col("Uuid", &ProcessingStep::Uuid),
        Col("Name", &ProcessingStep::Name),
        Col("StartTimestamp", &ProcessingStep::StartTimestamp),
        Col("Duration", &ProcessingStep::Duration),
        Col("Metadata", &ProcessingStep::Metadata),
        Col("PresentationMetadata", &ProcessingStep::PresentationMetadata));
  }
};

// Keyed external data; keys are not unique.
struct ExternalData {
  int64_t ID = 0;
  std::optional<std::string> Key;
  std::optional<std::string> Data;
  static constexpr auto Columns() {
    return std::tuple(Col("ID", &ExternalData::ID),
                      Col("Key", &ExternalData::Key),
                      Col("Data", &ExternalData::Data));
  }
};

// The document metadata record, one JSON document.
struct Metadata {
  int64_t ID = 0;
  std::optional<std::string> Metadata;
  static constexpr auto Columns() {
    return std::tuple(Col("ID", &Metadata::ID),
                      Col("Metadata", &Metadata::Metadata));
  }
};

// ---------------------------------------------------------------------------
// Statements.

// ---------------------------------------------------------------------------
// Operations. One-row reads that find nothing fail with ErrNoRows; updates
// and deletes that match nothing succeed.

class ReviewQueries {
 public:
  explicit ReviewQueries(Connection* conn) : conn_(conn) {}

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
      std::optional<int64_t> parent_note_id);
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
