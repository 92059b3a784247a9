#include "db/queries/review.h"

namespace morvix::db {
Status Scan(RowReader& r, ContentException& row) {
  return r(row.ID, row.Uuid, row.NodeUuid, row.ExceptionType,
           row.ExceptionTypeID, row.Message, row.Severity, row.Open, row.Tag,
           row.GroupUuid, row.TagUuid, row.ExceptionDetails, row.Path,
           row.ClosingComment, row.CreatedOn);
}

Status Scan(RowReader& r, Note& row) {
  return r(row.ID, row.Uuid, row.Title, row.Content, row.NoteType,
           row.DataObjectID, row.DataAttributeID, row.GroupUuid,
           row.ParentNoteID, row.Properties, row.CreatedOn, row.UpdatedOn);
}

Status Scan(RowReader& r, NativeDocument& row) {
  return r(row.ID, row.Filename, row.MimeType, row.Data, row.Size,
           row.Checksum);
}

Status Scan(RowReader& r, KnowledgeItem& row) {
  return r(row.ID, row.Uuid, row.SequenceOrder, row.Description, row.Slug,
           row.Title, row.KnowledgeItemTypeRef, row.Properties, row.ExternalID,
           row.KnowledgeItemType, row.KnowledgeSetID, row.Active,
           row.SearchText);
}

Status Scan(RowReader& r, DocumentKnowledgeFeature& row) {
  return r(row.ID, row.KnowledgeFeatureRef, row.Properties);
}

Status Scan(RowReader& r, ProcessingStep& row) {
  return r(row.ID, row.Uuid, row.Name, row.StartTimestamp, row.Duration,
           row.Metadata, row.PresentationMetadata);
}

Status Scan(RowReader& r, ExternalData& row) {
  return r(row.ID, row.Key, row.Data);
}

Status Scan(RowReader& r, Metadata& row) { return r(row.ID, row.Metadata); }

// content_exception.sql

Result<ContentException> ReviewQueries::CreateContentException(
    const CreateContentExceptionParams& p) {
  return conn_->QueryOne<ContentException>(
      kCreateContentException, p.Uuid, p.NodeUuid, p.ExceptionType,
      p.ExceptionTypeID, p.Message, p.Severity, p.Open, p.Tag, p.GroupUuid,
      p.TagUuid, p.ExceptionDetails, p.Path, p.ClosingComment, p.CreatedOn);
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

Status ReviewQueries::UpdateContentException(
    const UpdateContentExceptionParams& p) {
  return Discard(conn_->Exec(kUpdateContentException, p.Uuid, p.NodeUuid,
                          p.ExceptionType, p.ExceptionTypeID, p.Message,
                          p.Severity, p.Open, p.Tag, p.GroupUuid, p.TagUuid,
                          p.ExceptionDetails, p.Path, p.ClosingComment,
                          p.CreatedOn, p.ID));
}

// note.sql

Result<Note> ReviewQueries::CreateNote(const CreateNoteParams& p) {
  return conn_->QueryOne<Note>(kCreateNote, p.Uuid, p.Title, p.Content,
                               p.NoteType, p.DataObjectID, p.DataAttributeID,
                               p.GroupUuid, p.ParentNoteID, p.Properties,
                               p.CreatedOn, p.UpdatedOn);
}

Status ReviewQueries::DeleteAllNotes() {
  return Discard(conn_->Exec(kDeleteAllNotes));
}

Status ReviewQueries::DeleteNote(int64_t id) {
  return Discard(conn_->Exec(kDeleteNote, id));
}

Result<Note> ReviewQueries::GetNoteByUUID(
    const std::optional<std::string>& uuid) {
  return conn_->QueryOne<Note>(kGetNoteByUUID, uuid);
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

Result<std::vector<Note>> ReviewQueries::ListNotesByGroupUUID(
    const std::optional<std::string>& group_uuid) {
  return conn_->QueryMany<Note>(kListNotesByGroupUUID, group_uuid);
}

Result<std::vector<Note>> ReviewQueries::ListNotesByType(
    std::string_view note_type) {
  return conn_->QueryMany<Note>(kListNotesByType, note_type);
}

Result<std::vector<Note>> ReviewQueries::ListRootNotes() {
  return conn_->QueryMany<Note>(kListRootNotes);
}

Status ReviewQueries::UpdateNote(const UpdateNoteParams& p) {
  return Discard(conn_->Exec(kUpdateNote, p.Uuid, p.Title, p.Content, p.NoteType,
                          p.DataObjectID, p.DataAttributeID, p.GroupUuid,
                          p.ParentNoteID, p.Properties, p.CreatedOn,
                          p.UpdatedOn, p.ID));
}

// native_document.sql

Result<NativeDocument> ReviewQueries::CreateNativeDocument(
    const CreateNativeDocumentParams& p) {
  return conn_->QueryOne<NativeDocument>(kCreateNativeDocument, p.Filename,
                                         p.MimeType, p.Data, p.Size,
                                         p.Checksum);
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
    const CreateKnowledgeItemParams& p) {
  return conn_->QueryOne<KnowledgeItem>(
      kCreateKnowledgeItem, p.Uuid, p.SequenceOrder, p.Description, p.Slug,
      p.Title, p.KnowledgeItemTypeRef, p.Properties, p.ExternalID,
      p.KnowledgeItemType, p.KnowledgeSetID, p.Active, p.SearchText);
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
    const CreateDocumentKnowledgeFeatureParams& p) {
  return conn_->QueryOne<DocumentKnowledgeFeature>(
      kCreateDocumentKnowledgeFeature, p.KnowledgeFeatureRef, p.Properties);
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
    const CreateProcessingStepParams& p) {
  return conn_->QueryOne<ProcessingStep>(kCreateProcessingStep, p.Uuid, p.Name,
                                         p.StartTimestamp, p.Duration,
                                         p.Metadata, p.PresentationMetadata);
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
    const CreateExternalDataParams& p) {
  return conn_->QueryOne<ExternalData>(kCreateExternalData, p.Key, p.Data);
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

Status ReviewQueries::UpdateExternalData(const UpdateExternalDataParams& p) {
  return Discard(conn_->Exec(kUpdateExternalData, p.Key, p.Data, p.ID));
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

}  // namespace morvix::db
