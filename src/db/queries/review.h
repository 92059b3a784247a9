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

  friend bool operator==(const ContentException&,
                         const ContentException&) = default;
};
Status Scan(RowReader& r, ContentException& row);

struct CreateContentExceptionParams {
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
};

struct UpdateContentExceptionParams {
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

  friend bool operator==(const Note&, const Note&) = default;
};
Status Scan(RowReader& r, Note& row);

struct CreateNoteParams {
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
};

struct UpdateNoteParams {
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
};

// A source file kept inside the document, whole.
struct NativeDocument {
  int64_t ID = 0;
  std::string Filename;
  std::string MimeType;
  Bytes Data;
  int64_t Size = 0;
  std::optional<std::string> Checksum;

  friend bool operator==(const NativeDocument&,
                         const NativeDocument&) = default;
};
Status Scan(RowReader& r, NativeDocument& row);

// Data is NOT NULL: a missing list is refused by the database.
struct CreateNativeDocumentParams {
  std::string Filename;
  std::string MimeType;
  std::optional<Bytes> Data;
  int64_t Size = 0;
  std::optional<std::string> Checksum;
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

  friend bool operator==(const KnowledgeItem&, const KnowledgeItem&) = default;
};
Status Scan(RowReader& r, KnowledgeItem& row);

struct CreateKnowledgeItemParams {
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
};

struct DocumentKnowledgeFeature {
  int64_t ID = 0;
  std::optional<std::string> KnowledgeFeatureRef;
  std::optional<std::string> Properties;

  friend bool operator==(const DocumentKnowledgeFeature&,
                         const DocumentKnowledgeFeature&) = default;
};
Status Scan(RowReader& r, DocumentKnowledgeFeature& row);

struct CreateDocumentKnowledgeFeatureParams {
  std::optional<std::string> KnowledgeFeatureRef;
  std::optional<std::string> Properties;
};

struct ProcessingStep {
  int64_t ID = 0;
  std::string Uuid;
  std::string Name;
  std::optional<Time> StartTimestamp;
  std::optional<int64_t> Duration;
  std::optional<std::string> Metadata;
  std::optional<std::string> PresentationMetadata;

  friend bool operator==(const ProcessingStep&,
                         const ProcessingStep&) = default;
};
Status Scan(RowReader& r, ProcessingStep& row);

struct CreateProcessingStepParams {
  std::string Uuid;
  std::string Name;
  std::optional<Time> StartTimestamp;
  std::optional<int64_t> Duration;
  std::optional<std::string> Metadata;
  std::optional<std::string> PresentationMetadata;
};

// Keyed external data; keys are not unique.
struct ExternalData {
  int64_t ID = 0;
  std::optional<std::string> Key;
  std::optional<std::string> Data;

  friend bool operator==(const ExternalData&, const ExternalData&) = default;
};
Status Scan(RowReader& r, ExternalData& row);

struct CreateExternalDataParams {
  std::optional<std::string> Key;
  std::optional<std::string> Data;
};

struct UpdateExternalDataParams {
  int64_t ID = 0;
  std::optional<std::string> Key;
  std::optional<std::string> Data;
};

// The document metadata record, one JSON document.
struct Metadata {
  int64_t ID = 0;
  std::optional<std::string> Metadata;
};
Status Scan(RowReader& r, Metadata& row);

// ---------------------------------------------------------------------------
// Statements.

// content_exception.sql
inline constexpr Statement kCreateContentException{
    R"sql(-- name: CreateContentException :one
INSERT INTO mrvx_content_exceptions (
    uuid, node_uuid, exception_type, exception_type_id, message, severity,
    open, tag, group_uuid, tag_uuid, exception_details, path, closing_comment,
    created_on
) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
RETURNING id, uuid, node_uuid, exception_type, exception_type_id, message,
    severity, open, tag, group_uuid, tag_uuid, exception_details, path,
    closing_comment, created_on)sql"};

inline constexpr Statement kDeleteAllContentExceptions{
    R"sql(-- name: DeleteAllContentExceptions :exec
DELETE FROM mrvx_content_exceptions)sql"};

inline constexpr Statement kDeleteContentException{
    R"sql(-- name: DeleteContentException :exec
DELETE FROM mrvx_content_exceptions
WHERE id = ?)sql"};

inline constexpr Statement kGetContentExceptionByID{
    R"sql(-- name: GetContentExceptionByID :one
SELECT id, uuid, node_uuid, exception_type, exception_type_id, message,
    severity, open, tag, group_uuid, tag_uuid, exception_details, path,
    closing_comment, created_on
FROM mrvx_content_exceptions
WHERE id = ?)sql"};

inline constexpr Statement kListAllContentExceptions{
    R"sql(-- name: ListAllContentExceptions :many
SELECT id, uuid, node_uuid, exception_type, exception_type_id, message,
    severity, open, tag, group_uuid, tag_uuid, exception_details, path,
    closing_comment, created_on
FROM mrvx_content_exceptions
ORDER BY id)sql"};

inline constexpr Statement kListOpenContentExceptions{
    R"sql(-- name: ListOpenContentExceptions :many
SELECT id, uuid, node_uuid, exception_type, exception_type_id, message,
    severity, open, tag, group_uuid, tag_uuid, exception_details, path,
    closing_comment, created_on
FROM mrvx_content_exceptions
WHERE open = 1
ORDER BY id)sql"};

inline constexpr Statement kUpdateContentException{
    R"sql(-- name: UpdateContentException :exec
UPDATE mrvx_content_exceptions
SET uuid = ?, node_uuid = ?, exception_type = ?, exception_type_id = ?,
    message = ?, severity = ?, open = ?, tag = ?, group_uuid = ?,
    tag_uuid = ?, exception_details = ?, path = ?, closing_comment = ?,
    created_on = ?
WHERE id = ?)sql"};

// note.sql
inline constexpr Statement kCreateNote{R"sql(-- name: CreateNote :one
INSERT INTO mrvx_notes (
    uuid, title, content, note_type, data_object_id, data_attribute_id,
    group_uuid, parent_note_id, properties, created_on, updated_on
) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
RETURNING id, uuid, title, content, note_type, data_object_id,
    data_attribute_id, group_uuid, parent_note_id, properties, created_on,
    updated_on)sql"};

inline constexpr Statement kDeleteAllNotes{R"sql(-- name: DeleteAllNotes :exec
DELETE FROM mrvx_notes)sql"};

inline constexpr Statement kDeleteNote{R"sql(-- name: DeleteNote :exec
DELETE FROM mrvx_notes
WHERE id = ?)sql"};

inline constexpr Statement kGetNoteByUUID{R"sql(-- name: GetNoteByUUID :one
SELECT id, uuid, title, content, note_type, data_object_id, data_attribute_id,
    group_uuid, parent_note_id, properties, created_on, updated_on
FROM mrvx_notes
WHERE uuid = ?)sql"};

inline constexpr Statement kListAllNotes{R"sql(-- name: ListAllNotes :many
SELECT id, uuid, title, content, note_type, data_object_id, data_attribute_id,
    group_uuid, parent_note_id, properties, created_on, updated_on
FROM mrvx_notes
ORDER BY id)sql"};

inline constexpr Statement kListChildNotes{R"sql(-- name: ListChildNotes :many
SELECT id, uuid, title, content, note_type, data_object_id, data_attribute_id,
    group_uuid, parent_note_id, properties, created_on, updated_on
FROM mrvx_notes
WHERE parent_note_id = ?
ORDER BY id)sql"};

inline constexpr Statement kListNotesByDataAttributeID{
    R"sql(-- name: ListNotesByDataAttributeID :many
SELECT id, uuid, title, content, note_type, data_object_id, data_attribute_id,
    group_uuid, parent_note_id, properties, created_on, updated_on
FROM mrvx_notes
WHERE data_attribute_id = ?
ORDER BY id)sql"};

inline constexpr Statement kListNotesByDataObjectID{
    R"sql(-- name: ListNotesByDataObjectID :many
SELECT id, uuid, title, content, note_type, data_object_id, data_attribute_id,
    group_uuid, parent_note_id, properties, created_on, updated_on
FROM mrvx_notes
WHERE data_object_id = ?
ORDER BY id)sql"};

inline constexpr Statement kListNotesByGroupUUID{
    R"sql(-- name: ListNotesByGroupUUID :many
SELECT id, uuid, title, content, note_type, data_object_id, data_attribute_id,
    group_uuid, parent_note_id, properties, created_on, updated_on
FROM mrvx_notes
WHERE group_uuid = ?
ORDER BY id)sql"};

inline constexpr Statement kListNotesByType{R"sql(-- name: ListNotesByType :many
SELECT id, uuid, title, content, note_type, data_object_id, data_attribute_id,
    group_uuid, parent_note_id, properties, created_on, updated_on
FROM mrvx_notes
WHERE note_type = ?
ORDER BY id)sql"};

inline constexpr Statement kListRootNotes{R"sql(-- name: ListRootNotes :many
SELECT id, uuid, title, content, note_type, data_object_id, data_attribute_id,
    group_uuid, parent_note_id, properties, created_on, updated_on
FROM mrvx_notes
WHERE parent_note_id IS NULL
ORDER BY id)sql"};

inline constexpr Statement kUpdateNote{R"sql(-- name: UpdateNote :exec
UPDATE mrvx_notes
SET uuid = ?, title = ?, content = ?, note_type = ?, data_object_id = ?,
    data_attribute_id = ?, group_uuid = ?, parent_note_id = ?,
    properties = ?, created_on = ?, updated_on = ?
WHERE id = ?)sql"};

// native_document.sql
inline constexpr Statement kCreateNativeDocument{
    R"sql(-- name: CreateNativeDocument :one
INSERT INTO mrvx_native_documents (filename, mime_type, data, size, checksum)
VALUES (?, ?, ?, ?, ?)
RETURNING id, filename, mime_type, data, size, checksum)sql"};

inline constexpr Statement kDeleteAllNativeDocuments{
    R"sql(-- name: DeleteAllNativeDocuments :exec
DELETE FROM mrvx_native_documents)sql"};

inline constexpr Statement kDeleteNativeDocument{
    R"sql(-- name: DeleteNativeDocument :exec
DELETE FROM mrvx_native_documents
WHERE id = ?)sql"};

inline constexpr Statement kGetFirstNativeDocument{
    R"sql(-- name: GetFirstNativeDocument :one
SELECT id, filename, mime_type, data, size, checksum
FROM mrvx_native_documents
ORDER BY id
LIMIT 1)sql"};

inline constexpr Statement kGetNativeDocumentByFilename{
    R"sql(-- name: GetNativeDocumentByFilename :one
SELECT id, filename, mime_type, data, size, checksum
FROM mrvx_native_documents
WHERE filename = ?)sql"};

inline constexpr Statement kGetNativeDocumentByID{
    R"sql(-- name: GetNativeDocumentByID :one
SELECT id, filename, mime_type, data, size, checksum
FROM mrvx_native_documents
WHERE id = ?)sql"};

inline constexpr Statement kListNativeDocuments{
    R"sql(-- name: ListNativeDocuments :many
SELECT id, filename, mime_type, data, size, checksum
FROM mrvx_native_documents
ORDER BY id)sql"};

// knowledge_item.sql
inline constexpr Statement kCreateKnowledgeItem{
    R"sql(-- name: CreateKnowledgeItem :one
INSERT INTO mrvx_knowledge_items (
    uuid, sequence_order, description, slug, title, knowledge_item_type_ref,
    properties, external_id, knowledge_item_type, knowledge_set_id, active,
    search_text
) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
RETURNING id, uuid, sequence_order, description, slug, title,
    knowledge_item_type_ref, properties, external_id, knowledge_item_type,
    knowledge_set_id, active, search_text)sql"};

inline constexpr Statement kDeleteAllKnowledgeItems{
    R"sql(-- name: DeleteAllKnowledgeItems :exec
DELETE FROM mrvx_knowledge_items)sql"};

inline constexpr Statement kGetAllKnowledgeItems{
    R"sql(-- name: GetAllKnowledgeItems :many
SELECT id, uuid, sequence_order, description, slug, title,
    knowledge_item_type_ref, properties, external_id, knowledge_item_type,
    knowledge_set_id, active, search_text
FROM mrvx_knowledge_items
ORDER BY sequence_order, id)sql"};

// knowledge_feature.sql
inline constexpr Statement kDeleteAllKnowledgeFeatures{
    R"sql(-- name: DeleteAllKnowledgeFeatures :exec
DELETE FROM mrvx_knowledge_features)sql"};

// document_knowledge_feature.sql
inline constexpr Statement kCreateDocumentKnowledgeFeature{
    R"sql(-- name: CreateDocumentKnowledgeFeature :one
INSERT INTO mrvx_document_knowledge_features (knowledge_feature_ref, properties)
VALUES (?, ?)
RETURNING id, knowledge_feature_ref, properties)sql"};

inline constexpr Statement kDeleteAllDocumentKnowledgeFeatures{
    R"sql(-- name: DeleteAllDocumentKnowledgeFeatures :exec
DELETE FROM mrvx_document_knowledge_features)sql"};

inline constexpr Statement kGetAllDocumentKnowledgeFeatures{
    R"sql(-- name: GetAllDocumentKnowledgeFeatures :many
SELECT id, knowledge_feature_ref, properties
FROM mrvx_document_knowledge_features
ORDER BY id)sql"};

// processing_step.sql
inline constexpr Statement kCreateProcessingStep{
    R"sql(-- name: CreateProcessingStep :one
INSERT INTO mrvx_processing_steps (
    uuid, name, start_timestamp, duration, metadata, presentation_metadata
) VALUES (?, ?, ?, ?, ?, ?)
RETURNING id, uuid, name, start_timestamp, duration, metadata,
    presentation_metadata)sql"};

inline constexpr Statement kDeleteAllProcessingStepKnowledgeItemLinks{
    R"sql(-- name: DeleteAllProcessingStepKnowledgeItemLinks :exec
DELETE FROM mrvx_processing_step_knowledge_items)sql"};

inline constexpr Statement kDeleteAllProcessingStepRelationships{
    R"sql(-- name: DeleteAllProcessingStepRelationships :exec
DELETE FROM mrvx_processing_step_relationships)sql"};

inline constexpr Statement kDeleteAllProcessingSteps{
    R"sql(-- name: DeleteAllProcessingSteps :exec
DELETE FROM mrvx_processing_steps)sql"};

inline constexpr Statement kGetAllProcessingSteps{
    R"sql(-- name: GetAllProcessingSteps :many
SELECT id, uuid, name, start_timestamp, duration, metadata,
    presentation_metadata
FROM mrvx_processing_steps
ORDER BY id)sql"};

// external_data.sql
inline constexpr Statement kCreateExternalData{
    R"sql(-- name: CreateExternalData :one
INSERT INTO mrvx_external_data (key, data)
VALUES (?, ?)
RETURNING id, key, data)sql"};

inline constexpr Statement kDeleteExternalData{
    R"sql(-- name: DeleteExternalData :exec
DELETE FROM mrvx_external_data
WHERE id = ?)sql"};

inline constexpr Statement kGetExternalDataByKey{
    R"sql(-- name: GetExternalDataByKey :one
SELECT id, key, data
FROM mrvx_external_data
WHERE key = ?)sql"};

inline constexpr Statement kListAllExternalData{
    R"sql(-- name: ListAllExternalData :many
SELECT id, key, data
FROM mrvx_external_data
ORDER BY id)sql"};

inline constexpr Statement kUpdateExternalData{
    R"sql(-- name: UpdateExternalData :exec
UPDATE mrvx_external_data
SET key = ?, data = ?
WHERE id = ?)sql"};

// metadata.sql
inline constexpr Statement kCreateMetadata{R"sql(-- name: CreateMetadata :one
INSERT INTO mrvx_metadata (metadata)
VALUES (?)
RETURNING id, metadata)sql"};

inline constexpr Statement kDeleteAllMetadata{
    R"sql(-- name: DeleteAllMetadata :exec
DELETE FROM mrvx_metadata)sql"};

inline constexpr Statement kGetMetadata{R"sql(-- name: GetMetadata :one
SELECT id, metadata
FROM mrvx_metadata
LIMIT 1)sql"};

// ---------------------------------------------------------------------------
// Operations. One-row reads that find nothing fail with ErrNoRows; updates
// and deletes that match nothing succeed.

class ReviewQueries {
 public:
  explicit ReviewQueries(Connection* conn) : conn_(conn) {}

  Result<ContentException> CreateContentException(
      const CreateContentExceptionParams& p);
  Status DeleteAllContentExceptions();
  Status DeleteContentException(int64_t id);
  Result<ContentException> GetContentExceptionByID(int64_t id);
  Result<std::vector<ContentException>> ListAllContentExceptions();
  // Only rows whose open flag is 1; NULL counts as closed.
  Result<std::vector<ContentException>> ListOpenContentExceptions();
  Status UpdateContentException(const UpdateContentExceptionParams& p);

  Result<Note> CreateNote(const CreateNoteParams& p);
  Status DeleteAllNotes();
  Status DeleteNote(int64_t id);
  Result<Note> GetNoteByUUID(const std::optional<std::string>& uuid);
  Result<std::vector<Note>> ListAllNotes();
  Result<std::vector<Note>> ListChildNotes(
      std::optional<int64_t> parent_note_id);
  Result<std::vector<Note>> ListNotesByDataAttributeID(
      std::optional<int64_t> data_attribute_id);
  Result<std::vector<Note>> ListNotesByDataObjectID(
      std::optional<int64_t> data_object_id);
  Result<std::vector<Note>> ListNotesByGroupUUID(
      const std::optional<std::string>& group_uuid);
  Result<std::vector<Note>> ListNotesByType(std::string_view note_type);
  Result<std::vector<Note>> ListRootNotes();
  Status UpdateNote(const UpdateNoteParams& p);

  Result<NativeDocument> CreateNativeDocument(
      const CreateNativeDocumentParams& p);
  Status DeleteAllNativeDocuments();
  Status DeleteNativeDocument(int64_t id);
  Result<NativeDocument> GetFirstNativeDocument();
  // Filenames are not unique: the lowest id wins.
  Result<NativeDocument> GetNativeDocumentByFilename(std::string_view filename);
  Result<NativeDocument> GetNativeDocumentByID(int64_t id);
  Result<std::vector<NativeDocument>> ListNativeDocuments();

  Result<KnowledgeItem> CreateKnowledgeItem(const CreateKnowledgeItemParams& p);
  Status DeleteAllKnowledgeItems();
  Result<std::vector<KnowledgeItem>> GetAllKnowledgeItems();

  Status DeleteAllKnowledgeFeatures();

  Result<DocumentKnowledgeFeature> CreateDocumentKnowledgeFeature(
      const CreateDocumentKnowledgeFeatureParams& p);
  Status DeleteAllDocumentKnowledgeFeatures();
  Result<std::vector<DocumentKnowledgeFeature>>
  GetAllDocumentKnowledgeFeatures();

  Result<ProcessingStep> CreateProcessingStep(
      const CreateProcessingStepParams& p);
  Status DeleteAllProcessingStepKnowledgeItemLinks();
  Status DeleteAllProcessingStepRelationships();
  Status DeleteAllProcessingSteps();
  Result<std::vector<ProcessingStep>> GetAllProcessingSteps();

  Result<ExternalData> CreateExternalData(const CreateExternalDataParams& p);
  Status DeleteExternalData(int64_t id);
  // Keys are not unique: the lowest id wins.
  Result<ExternalData> GetExternalDataByKey(
      const std::optional<std::string>& key);
  Result<std::vector<ExternalData>> ListAllExternalData();
  Status UpdateExternalData(const UpdateExternalDataParams& p);

  Result<Metadata> CreateMetadata(const std::optional<std::string>& metadata);
  Status DeleteAllMetadata();
  Result<Metadata> GetMetadata();

 protected:
  Connection* conn_;
};

}  // namespace morvix::db

#endif  // MORVIX_DB_QUERIES_REVIEW_H_
