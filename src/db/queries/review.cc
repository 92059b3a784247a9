#include "db/queries/review.h"

namespace morvix::db {
namespace {

// content_exception.sql
constexpr Statement kCreateContentException{
    R"sql(-- name: CreateContentException :one
INSERT INTO mrvx_content_exceptions (
    uuid, node_uuid, exception_type, exception_type_id, message, severity,
    open, tag, group_uuid, tag_uuid, exception_details, path, closing_comment,
    created_on
) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
RETURNING id, uuid, node_uuid, exception_type, exception_type_id, message,
    severity, open, tag, group_uuid, tag_uuid, exception_details, path,
    closing_comment, created_on)sql"};

// Not one of the file format's named statements: the number of content
// exceptions, for the document's statistics.
constexpr Statement kCountContentExceptions{
    R"sql(-- name: CountContentExceptions :one
SELECT COUNT(*) FROM mrvx_content_exceptions)sql"};

constexpr Statement kDeleteAllContentExceptions{
    R"sql(-- name: DeleteAllContentExceptions :exec
DELETE FROM mrvx_content_exceptions)sql"};

constexpr Statement kDeleteContentException{
    R"sql(-- name: DeleteContentException :exec
DELETE FROM mrvx_content_exceptions
WHERE id = ?)sql"};

constexpr Statement kGetContentExceptionByID{
    R"sql(-- name: GetContentExceptionByID :one
SELECT id, uuid, node_uuid, exception_type, exception_type_id, message,
    severity, open, tag, group_uuid, tag_uuid, exception_details, path,
    closing_comment, created_on
FROM mrvx_content_exceptions
WHERE id = ?)sql"};

constexpr Statement kListAllContentExceptions{
    R"sql(-- name: ListAllContentExceptions :many
SELECT id, uuid, node_uuid, exception_type, exception_type_id, message,
    severity, open, tag, group_uuid, tag_uuid, exception_details, path,
    closing_comment, created_on
FROM mrvx_content_exceptions
ORDER BY id)sql"};

constexpr Statement kListOpenContentExceptions{
    R"sql(-- name: ListOpenContentExceptions :many
SELECT id, uuid, node_uuid, exception_type, exception_type_id, message,
    severity, open, tag, group_uuid, tag_uuid, exception_details, path,
    closing_comment, created_on
FROM mrvx_content_exceptions
WHERE open = 1
ORDER BY id)sql"};

constexpr Statement kUpdateContentException{
    R"sql(-- name: UpdateContentException :exec
UPDATE mrvx_content_exceptions
SET uuid = ?, node_uuid = ?, exception_type = ?, exception_type_id = ?,
    message = ?, severity = ?, open = ?, tag = ?, group_uuid = ?,
    tag_uuid = ?, exception_details = ?, path = ?, closing_comment = ?,
    created_on = ?
WHERE id = ?)sql"};

// note.sql
constexpr Statement kCreateNote{R"sql(-- name: CreateNote :one
INSERT INTO mrvx_notes (
    uuid, title, content, note_type, data_object_id, data_attribute_id,
    group_uuid, parent_note_id, properties, created_on, updated_on
) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
RETURNING id, uuid, title, content, note_type, data_object_id,
    data_attribute_id, group_uuid, parent_note_id, properties, created_on,
    updated_on)sql"};

constexpr Statement kDeleteAllNotes{R"sql(-- name: DeleteAllNotes :exec
DELETE FROM mrvx_notes)sql"};

constexpr Statement kDeleteNote{R"sql(-- name: DeleteNote :exec
DELETE FROM mrvx_notes
WHERE id = ?)sql"};

constexpr Statement kGetNoteByUuid{R"sql(-- name: GetNoteByUUID :one
SELECT id, uuid, title, content, note_type, data_object_id, data_attribute_id,
    group_uuid, parent_note_id, properties, created_on, updated_on
FROM mrvx_notes
WHERE uuid = ?)sql"};

constexpr Statement kListAllNotes{R"sql(-- name: ListAllNotes :many
SELECT id, uuid, title, content, note_type, data_object_id, data_attribute_id,
    group_uuid, parent_note_id, properties, created_on, updated_on
FROM mrvx_notes
ORDER BY id)sql"};

constexpr Statement kListChildNotes{R"sql(-- name: ListChildNotes :many
SELECT id, uuid, title, content, note_type, data_object_id, data_attribute_id,
    group_uuid, parent_note_id, properties, created_on, updated_on
FROM mrvx_notes
WHERE parent_note_id = ?
ORDER BY id)sql"};

constexpr Statement kListNotesByDataAttributeID{
    R"sql(-- name: ListNotesByDataAttributeID :many
SELECT id, uuid, title, content, note_type, data_object_id, data_attribute_id,
    group_uuid, parent_note_id, properties, created_on, updated_on
FROM mrvx_notes
WHERE data_attribute_id = ?
ORDER BY id)sql"};

constexpr Statement kListNotesByDataObjectID{
    R"sql(-- name: ListNotesByDataObjectID :many
SELECT id, uuid, title, content, note_type, data_object_id, data_attribute_id,
    group_uuid, parent_note_id, properties, created_on, updated_on
FROM mrvx_notes
WHERE data_object_id = ?
ORDER BY id)sql"};

constexpr Statement kListNotesByGroupUuid{
    R"sql(-- name: ListNotesByGroupUUID :many
SELECT id, uuid, title, content, note_type, data_object_id, data_attribute_id,
    group_uuid, parent_note_id, properties, created_on, updated_on
FROM mrvx_notes
WHERE group_uuid = ?
ORDER BY id)sql"};

constexpr Statement kListNotesByType{R"sql(-- name: ListNotesByType :many
SELECT id, uuid, title, content, note_type, data_object_id, data_attribute_id,
    group_uuid, parent_note_id, properties, created_on, updated_on
FROM mrvx_notes
WHERE note_type = ?
ORDER BY id)sql"};

constexpr Statement kListRootNotes{R"sql(-- name: ListRootNotes :many
SELECT id, uuid, title, content, note_type, data_object_id, data_attribute_id,
    group_uuid, parent_note_id, properties, created_on, updated_on
FROM mrvx_notes
WHERE parent_note_id IS NULL
ORDER BY id)sql"};

constexpr Statement kUpdateNote{R"sql(-- name: UpdateNote :exec
UPDATE mrvx_notes
SET uuid = ?, title = ?, content = ?, note_type = ?, data_object_id = ?,
    data_attribute_id = ?, group_uuid = ?, parent_note_id = ?,
    properties = ?, created_on = ?, updated_on = ?
WHERE id = ?)sql"};

// native_document.sql
constexpr Statement kCreateNativeDocument{
    R"sql(-- name: CreateNativeDocument :one
INSERT INTO mrvx_native_documents (filename, mime_type, data, size, checksum)
VALUES (?, ?, ?, ?, ?)
RETURNING id, filename, mime_type, data, size, checksum)sql"};

constexpr Statement kDeleteAllNativeDocuments{
    R"sql(-- name: DeleteAllNativeDocuments :exec
DELETE FROM mrvx_native_documents)sql"};

constexpr Statement kDeleteNativeDocument{
    R"sql(-- name: DeleteNativeDocument :exec
DELETE FROM mrvx_native_documents
WHERE id = ?)sql"};

constexpr Statement kGetFirstNativeDocument{
    R"sql(-- name: GetFirstNativeDocument :one
SELECT id, filename, mime_type, data, size, checksum
FROM mrvx_native_documents
ORDER BY id
LIMIT 1)sql"};

constexpr Statement kGetNativeDocumentByFilename{
    R"sql(-- name: GetNativeDocumentByFilename :one
SELECT id, filename, mime_type, data, size, checksum
FROM mrvx_native_documents
WHERE filename = ?)sql"};

constexpr Statement kGetNativeDocumentByID{
    R"sql(-- name: GetNativeDocumentByID :one
SELECT id, filename, mime_type, data, size, checksum
FROM mrvx_native_documents
WHERE id = ?)sql"};

constexpr Statement kListNativeDocuments{
    R"sql(-- name: ListNativeDocuments :many
SELECT id, filename, mime_type, data, size, checksum
FROM mrvx_native_documents
ORDER BY id)sql"};

// knowledge_item.sql
constexpr Statement kCreateKnowledgeItem{R"sql(-- name: CreateKnowledgeItem :one
INSERT INTO mrvx_knowledge_items (
    uuid, sequence_order, description, slug, title, knowledge_item_type_ref,
    properties, external_id, knowledge_item_type, knowledge_set_id, active,
    search_text
) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
RETURNING id, uuid, sequence_order, description, slug, title,
    knowledge_item_type_ref, properties, external_id, knowledge_item_type,
    knowledge_set_id, active, search_text)sql"};

constexpr Statement kDeleteAllKnowledgeItems{
    R"sql(-- name: DeleteAllKnowledgeItems :exec
DELETE FROM mrvx_knowledge_items)sql"};

constexpr Statement kGetAllKnowledgeItems{
    R"sql(-- name: GetAllKnowledgeItems :many
SELECT id, uuid, sequence_order, description, slug, title,
    knowledge_item_type_ref, properties, external_id, knowledge_item_type,
    knowledge_set_id, active, search_text
FROM mrvx_knowledge_items
ORDER BY sequence_order, id)sql"};

// knowledge_feature.sql
constexpr Statement kDeleteAllKnowledgeFeatures{
    R"sql(-- name: DeleteAllKnowledgeFeatures :exec
DELETE FROM mrvx_knowledge_features)sql"};

// document_knowledge_feature.sql
constexpr Statement kCreateDocumentKnowledgeFeature{
    R"sql(-- name: CreateDocumentKnowledgeFeature :one
INSERT INTO mrvx_document_knowledge_features (knowledge_feature_ref, properties)
VALUES (?, ?)
RETURNING id, knowledge_feature_ref, properties)sql"};

constexpr Statement kDeleteAllDocumentKnowledgeFeatures{
    R"sql(-- name: DeleteAllDocumentKnowledgeFeatures :exec
DELETE FROM mrvx_document_knowledge_features)sql"};

constexpr Statement kGetAllDocumentKnowledgeFeatures{
    R"sql(-- name: GetAllDocumentKnowledgeFeatures :many
SELECT id, knowledge_feature_ref, properties
FROM mrvx_document_knowledge_features
ORDER BY id)sql"};

// processing_step.sql
constexpr Statement kCreateProcessingStep{
    R"sql(-- name: CreateProcessingStep :one
INSERT INTO mrvx_processing_steps (
    uuid, name, start_timestamp, duration, metadata, presentation_metadata
) VALUES (?, ?, ?, ?, ?, ?)
RETURNING id, uuid, name, start_timestamp, duration, metadata,
    presentation_metadata)sql"};

constexpr Statement kDeleteAllProcessingStepKnowledgeItemLinks{
    R"sql(-- name: DeleteAllProcessingStepKnowledgeItemLinks :exec
DELETE FROM mrvx_processing_step_knowledge_items)sql"};

constexpr Statement kDeleteAllProcessingStepRelationships{
    R"sql(-- name: DeleteAllProcessingStepRelationships :exec
DELETE FROM mrvx_processing_step_relationships)sql"};

constexpr Statement kDeleteAllProcessingSteps{
    R"sql(-- name: DeleteAllProcessingSteps :exec
DELETE FROM mrvx_processing_steps)sql"};

constexpr Statement kGetAllProcessingSteps{
    R"sql(-- name: GetAllProcessingSteps :many
SELECT id, uuid, name, start_timestamp, duration, metadata,
    presentation_metadata
FROM mrvx_processing_steps
ORDER BY id)sql"};

// external_data.sql
constexpr Statement kCreateExternalData{R"sql(-- name: CreateExternalData :one
INSERT INTO mrvx_external_data (key, data)
VALUES (?, ?)
RETURNING id, key, data)sql"};

constexpr Statement kDeleteExternalData{R"sql(-- name: DeleteExternalData :exec
DELETE FROM mrvx_external_data
WHERE id = ?)sql"};

constexpr Statement kGetExternalDataByKey{
    R"sql(-- name: GetExternalDataByKey :one
SELECT id, key, data
FROM mrvx_external_data
WHERE key = ?)sql"};

constexpr Statement kListAllExternalData{
    R"sql(-- name: ListAllExternalData :many
SELECT id, key, data
FROM mrvx_external_data
ORDER BY id)sql"};

constexpr Statement kUpdateExternalData{R"sql(-- name: UpdateExternalData :exec
UPDATE mrvx_external_data
SET key = ?, data = ?
WHERE id = ?)sql"};

// metadata.sql
constexpr Statement kCreateMetadata{R"sql(-- name: CreateMetadata :one
INSERT INTO mrvx_metadata (metadata)
VALUES (?)
RETURNING id, metadata)sql"};

constexpr Statement kDeleteAllMetadata{R"sql(-- name: DeleteAllMetadata :exec
DELETE FROM mrvx_metadata)sql"};

constexpr Statement kGetMetadata{R"sql(-- name: GetMetadata :one
SELECT id, metadata
FROM mrvx_metadata
LIMIT 1)sql"};

constexpr Statement kIsOnlyMetadata{R"sql(-- name: IsOnlyMetadata :one
SELECT count(*) = 1 AND coalesce(max(metadata IS ?), 0)
FROM mrvx_metadata)sql"};

}  // namespace
// content_exception.sql

Result<ContentException> ReviewQueries::CreateContentException(
    const ContentException& row) {
  return conn_->QueryOne<ContentException>(kCreateContentException,
                                           WithoutKey(row));
}

Result<int64_t> ReviewQueries::CountContentExceptions() {
  return conn_->QueryOne<int64_t>(kCountContentExceptions);
}

Status ReviewQueries::DeleteAllContentExceptions() {
  return Discard(conn_->Exec(kDeleteAllContentExceptions));
}

Status ReviewQueries::DeleteContentException(int64_t id) {
  return Discard(conn_->Exec(kDeleteContentException, id));
}

Result<ContentException> ReviewQueries::GetContentExceptionByID(int64_t id) {
  return conn_->QueryOne<ContentException>(kGetContentExceptionByID, id);
}

Result<std::vector<ContentException>>
ReviewQueries::ListAllContentExceptions() {
  return conn_->QueryMany<ContentException>(kListAllContentExceptions);
}

Result<std::vector<ContentException>>
ReviewQueries::ListOpenContentExceptions() {
  return conn_->QueryMany<ContentException>(kListOpenContentExceptions);
}

Status ReviewQueries::UpdateContentException(const ContentException& row) {
  return Discard(conn_->Exec(kUpdateContentException, KeyLast(row)));
}

// note.sql

Result<Note> ReviewQueries::CreateNote(const Note& row) {
  return conn_->QueryOne<Note>(kCreateNote, WithoutKey(row));
}

Status ReviewQueries::DeleteAllNotes() {
  return Discard(conn_->Exec(kDeleteAllNotes));
}

Status ReviewQueries::DeleteNote(int64_t id) {
  return Discard(conn_->Exec(kDeleteNote, id));
}

Result<Note> ReviewQueries::GetNoteByUuid(
    const std::optional<std::string>& uuid) {
  return conn_->QueryOne<Note>(kGetNoteByUuid, uuid);
}

Result<std::vector<Note>> ReviewQueries::ListAllNotes() {
  return conn_->QueryMany<Note>(kListAllNotes);
}

Result<std::vector<Note>> ReviewQueries::ListChildNotes(
    std::optional<int64_t> parent_note_id) {
  return conn_->QueryMany<Note>(kListChildNotes, parent_note_id);
}

Result<std::vector<Note>> ReviewQueries::ListNotesByDataAttributeID(
    std::optional<int64_t> data_attribute_id) {
  return conn_->QueryMany<Note>(kListNotesByDataAttributeID, data_attribute_id);
}

Result<std::vector<Note>> ReviewQueries::ListNotesByDataObjectID(
    std::optional<int64_t> data_object_id) {
  return conn_->QueryMany<Note>(kListNotesByDataObjectID, data_object_id);
}

Result<std::vector<Note>> ReviewQueries::ListNotesByGroupUuid(
    const std::optional<std::string>& group_uuid) {
  return conn_->QueryMany<Note>(kListNotesByGroupUuid, group_uuid);
}

Result<std::vector<Note>> ReviewQueries::ListNotesByType(
    std::string_view note_type) {
  return conn_->QueryMany<Note>(kListNotesByType, note_type);
}

Result<std::vector<Note>> ReviewQueries::ListRootNotes() {
  return conn_->QueryMany<Note>(kListRootNotes);
}

Status ReviewQueries::UpdateNote(const Note& row) {
  return Discard(conn_->Exec(kUpdateNote, KeyLast(row)));
}

// native_document.sql

Result<NativeDocument> ReviewQueries::CreateNativeDocument(
    const CreateNativeDocumentParams& p) {
  return conn_->QueryOne<NativeDocument>(kCreateNativeDocument, AllColumns(p));
}

Status ReviewQueries::DeleteAllNativeDocuments() {
  return Discard(conn_->Exec(kDeleteAllNativeDocuments));
}

Status ReviewQueries::DeleteNativeDocument(int64_t id) {
  return Discard(conn_->Exec(kDeleteNativeDocument, id));
}

Result<NativeDocument> ReviewQueries::GetFirstNativeDocument() {
  return conn_->QueryOne<NativeDocument>(kGetFirstNativeDocument);
}

Result<NativeDocument> ReviewQueries::GetNativeDocumentByFilename(
    std::string_view filename) {
  return conn_->QueryOne<NativeDocument>(kGetNativeDocumentByFilename,
                                         filename);
}

Result<NativeDocument> ReviewQueries::GetNativeDocumentByID(int64_t id) {
  return conn_->QueryOne<NativeDocument>(kGetNativeDocumentByID, id);
}

Result<std::vector<NativeDocument>> ReviewQueries::ListNativeDocuments() {
  return conn_->QueryMany<NativeDocument>(kListNativeDocuments);
}

// knowledge_item.sql, knowledge_feature.sql

Result<KnowledgeItem> ReviewQueries::CreateKnowledgeItem(
    const KnowledgeItem& row) {
  return conn_->QueryOne<KnowledgeItem>(kCreateKnowledgeItem, WithoutKey(row));
}

Status ReviewQueries::DeleteAllKnowledgeItems() {
  return Discard(conn_->Exec(kDeleteAllKnowledgeItems));
}

Result<std::vector<KnowledgeItem>> ReviewQueries::GetAllKnowledgeItems() {
  return conn_->QueryMany<KnowledgeItem>(kGetAllKnowledgeItems);
}

Status ReviewQueries::DeleteAllKnowledgeFeatures() {
  return Discard(conn_->Exec(kDeleteAllKnowledgeFeatures));
}

// document_knowledge_feature.sql

Result<DocumentKnowledgeFeature> ReviewQueries::CreateDocumentKnowledgeFeature(
    const DocumentKnowledgeFeature& row) {
  return conn_->QueryOne<DocumentKnowledgeFeature>(
      kCreateDocumentKnowledgeFeature, WithoutKey(row));
}

Status ReviewQueries::DeleteAllDocumentKnowledgeFeatures() {
  return Discard(conn_->Exec(kDeleteAllDocumentKnowledgeFeatures));
}

Result<std::vector<DocumentKnowledgeFeature>>
ReviewQueries::GetAllDocumentKnowledgeFeatures() {
  return conn_->QueryMany<DocumentKnowledgeFeature>(
      kGetAllDocumentKnowledgeFeatures);
}

// processing_step.sql

Result<ProcessingStep> ReviewQueries::CreateProcessingStep(
    const ProcessingStep& row) {
  return conn_->QueryOne<ProcessingStep>(kCreateProcessingStep,
                                         WithoutKey(row));
}

Status ReviewQueries::DeleteAllProcessingStepKnowledgeItemLinks() {
  return Discard(conn_->Exec(kDeleteAllProcessingStepKnowledgeItemLinks));
}

Status ReviewQueries::DeleteAllProcessingStepRelationships() {
  return Discard(conn_->Exec(kDeleteAllProcessingStepRelationships));
}

Status ReviewQueries::DeleteAllProcessingSteps() {
  return Discard(conn_->Exec(kDeleteAllProcessingSteps));
}

Result<std::vector<ProcessingStep>> ReviewQueries::GetAllProcessingSteps() {
  return conn_->QueryMany<ProcessingStep>(kGetAllProcessingSteps);
}

// external_data.sql

Result<ExternalData> ReviewQueries::CreateExternalData(
    const ExternalData& row) {
  return conn_->QueryOne<ExternalData>(kCreateExternalData, WithoutKey(row));
}

Status ReviewQueries::DeleteExternalData(int64_t id) {
  return Discard(conn_->Exec(kDeleteExternalData, id));
}

Result<ExternalData> ReviewQueries::GetExternalDataByKey(
    const std::optional<std::string>& key) {
  return conn_->QueryOne<ExternalData>(kGetExternalDataByKey, key);
}

Result<std::vector<ExternalData>> ReviewQueries::ListAllExternalData() {
  return conn_->QueryMany<ExternalData>(kListAllExternalData);
}

Status ReviewQueries::UpdateExternalData(const ExternalData& row) {
  return Discard(conn_->Exec(kUpdateExternalData, KeyLast(row)));
}

// metadata.sql

Result<Metadata> ReviewQueries::CreateMetadata(
    const std::optional<std::string>& metadata) {
  return conn_->QueryOne<Metadata>(kCreateMetadata, metadata);
}

Status ReviewQueries::DeleteAllMetadata() {
  return Discard(conn_->Exec(kDeleteAllMetadata));
}

Result<Metadata> ReviewQueries::GetMetadata() {
  return conn_->QueryOne<Metadata>(kGetMetadata);
}

Result<bool> ReviewQueries::IsOnlyMetadata(
    const std::optional<std::string>& metadata) {
  return MORVIX_TRY(conn_->QueryOne<int64_t>(kIsOnlyMetadata, metadata)) != 0;
}

}  // namespace morvix::db
