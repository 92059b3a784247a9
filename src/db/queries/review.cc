/*
 * Runs fixed SQL over the review tables of a document and turns the results into typed rows. Each
 * statement is a compile-time constant, either written out or generated from a row type, and the
 * methods pass it with its bound values to the shared connection. QueryOne serves creates, single
 * reads and scalar answers, QueryMany serves lists, and Exec serves updates and deletes, whose
 * result is reduced to a Status. A table of names and pointers exposes the statements to callers
 * who look them up by name. The connection pointer is the only state, so order between calls
 * matters only through what the tables hold.
 */
#include "db/queries/review.h"

// The rows hold JSON maps, bound and read as JSON texts.
#include <nlohmann/json.hpp>

#include "db/sql.h"

namespace morvix::db {
namespace {

// The insert also returns the stored row, which is why the create methods run through QueryOne
// rather than Exec and need no second read to learn what was written.
constexpr Statement kCreateContentException =
    InsertReturning<ContentException>;

// Not one of the file format's named statements: the number of content
// exceptions, for the document's statistics.
constexpr Statement kCountContentExceptions{
    R"sql(SELECT COUNT(*) FROM mrvx_content_exceptions)sql"};

constexpr Statement kDeleteAllContentExceptions{
    "DELETE FROM mrvx_content_exceptions"};

constexpr Statement kDeleteContentException{
    "DELETE FROM mrvx_content_exceptions WHERE id = ?"};

// Select takes only the text from FROM onward; the column list comes from the row type. The type
// named here must therefore be the one the calling method gives to QueryOne or QueryMany, or
// columns and fields no longer line up.
constexpr Statement kGetContentExceptionByID =
    Select<ContentException, "FROM mrvx_content_exceptions WHERE id = ?">;

constexpr Statement kListAllContentExceptions =
    Select<ContentException, "FROM mrvx_content_exceptions ORDER BY id">;

// The test is for exactly 1, not for any nonzero value. Of four rows with open set to 1, 0, NULL
// and 2, only the first is listed, because NULL = 1 is not true in SQL.
constexpr Statement kListOpenContentExceptions =
    Select<ContentException,
           "FROM mrvx_content_exceptions WHERE open = 1 ORDER BY id">;

// The text is fixed at compile time, so it writes the same columns whichever fields the caller
// changed.
constexpr Statement kUpdateContentException = Update<ContentException>;

constexpr Statement kCreateNote = InsertReturning<Note>;

constexpr Statement kDeleteAllNotes{"DELETE FROM mrvx_notes"};

constexpr Statement kDeleteNote{"DELETE FROM mrvx_notes WHERE id = ?"};

constexpr Statement kGetNoteByUuid =
    Select<Note, "FROM mrvx_notes WHERE uuid = ?">;

constexpr Statement kListAllNotes =
    Select<Note, "FROM mrvx_notes ORDER BY id">;

// An equals test against NULL is never true, so a NULL parent finds nothing here, not the
// top-level notes. Those need the IS NULL form in kListRootNotes.
constexpr Statement kListChildNotes =
    Select<Note, "FROM mrvx_notes WHERE parent_note_id = ? ORDER BY id">;

constexpr Statement kListNotesByDataAttributeID =
    Select<Note, "FROM mrvx_notes WHERE data_attribute_id = ? ORDER BY id">;

constexpr Statement kListNotesByDataObjectID =
    Select<Note, "FROM mrvx_notes WHERE data_object_id = ? ORDER BY id">;

// Notes without a group cannot be fetched through this statement: a NULL group_uuid equals
// nothing, not even a bound NULL.
constexpr Statement kListNotesByGroupUuid =
    Select<Note, "FROM mrvx_notes WHERE group_uuid = ? ORDER BY id">;

constexpr Statement kListNotesByType =
    Select<Note, "FROM mrvx_notes WHERE note_type = ? ORDER BY id">;

constexpr Statement kListRootNotes =
    Select<Note, "FROM mrvx_notes WHERE parent_note_id IS NULL ORDER BY id">;

constexpr Statement kUpdateNote = Update<Note>;

// Unlike the other creates, the input and output types differ: the placeholders follow
// CreateNativeDocumentParams, while the returned columns follow NativeDocument. A column added to
// one is not added to the other.
constexpr Statement kCreateNativeDocument =
    InsertParamsReturning<CreateNativeDocumentParams, NativeDocument>;

constexpr Statement kDeleteAllNativeDocuments{
    "DELETE FROM mrvx_native_documents"};

constexpr Statement kDeleteNativeDocument{
    "DELETE FROM mrvx_native_documents WHERE id = ?"};

// The ORDER BY makes "first" mean the lowest id. With ids 4 and 9 it gives 4, and once 4 is
// deleted it gives 9.
constexpr Statement kGetFirstNativeDocument =
    Select<NativeDocument, "FROM mrvx_native_documents ORDER BY id LIMIT 1">;

constexpr Statement kGetNativeDocumentByFilename =
    Select<NativeDocument, "FROM mrvx_native_documents WHERE filename = ?">;

constexpr Statement kGetNativeDocumentByID =
    Select<NativeDocument, "FROM mrvx_native_documents WHERE id = ?">;

constexpr Statement kListNativeDocuments =
    Select<NativeDocument, "FROM mrvx_native_documents ORDER BY id">;

constexpr Statement kCreateKnowledgeItem = InsertReturning<KnowledgeItem>;

constexpr Statement kDeleteAllKnowledgeItems{
    "DELETE FROM mrvx_knowledge_items"};

// The id breaks ties between items with the same sequence_order, so the order is repeatable. Items
// 5, 7 and 3 with sequence_order 2, 1 and 2 come back as 7, 3, 5.
constexpr Statement kGetAllKnowledgeItems =
    Select<KnowledgeItem,
           "FROM mrvx_knowledge_items ORDER BY sequence_order, id">;

// This table is distinct from mrvx_document_knowledge_features, which has its own create, list and
// delete below; clearing one does not name the other.
constexpr Statement kDeleteAllKnowledgeFeatures{
    "DELETE FROM mrvx_knowledge_features"};

constexpr Statement kCreateDocumentKnowledgeFeature =
    InsertReturning<DocumentKnowledgeFeature>;

constexpr Statement kDeleteAllDocumentKnowledgeFeatures{
    "DELETE FROM mrvx_document_knowledge_features"};

constexpr Statement kGetAllDocumentKnowledgeFeatures =
    Select<DocumentKnowledgeFeature,
           "FROM mrvx_document_knowledge_features ORDER BY id">;

constexpr Statement kCreateProcessingStep = InsertReturning<ProcessingStep>;

constexpr Statement kDeleteAllProcessingStepKnowledgeItemLinks{
    "DELETE FROM mrvx_processing_step_knowledge_items"};

constexpr Statement kDeleteAllProcessingStepRelationships{
    "DELETE FROM mrvx_processing_step_relationships"};

constexpr Statement kDeleteAllProcessingSteps{
    "DELETE FROM mrvx_processing_steps"};

constexpr Statement kGetAllProcessingSteps =
    Select<ProcessingStep, "FROM mrvx_processing_steps ORDER BY id">;

constexpr Statement kCreateExternalData = InsertReturning<ExternalData>;

constexpr Statement kDeleteExternalData{
    "DELETE FROM mrvx_external_data WHERE id = ?"};

constexpr Statement kGetExternalDataByKey =
    Select<ExternalData, "FROM mrvx_external_data WHERE key = ?">;

constexpr Statement kListAllExternalData =
    Select<ExternalData, "FROM mrvx_external_data ORDER BY id">;

constexpr Statement kUpdateExternalData = Update<ExternalData>;

constexpr Statement kCreateMetadata = InsertReturning<Metadata>;

constexpr Statement kDeleteAllMetadata{"DELETE FROM mrvx_metadata"};

// Without an ORDER BY, the row chosen is defined only while the table holds a single one.
// IsOnlyMetadata can tell whether that is so.
constexpr Statement kGetMetadata =
    Select<Metadata, "FROM mrvx_metadata LIMIT 1">;

// The aggregates make this yield one row even for an empty table, where max is NULL, coalesce
// gives 0 and the count test fails. IS, unlike =, treats two NULLs as equal, so a lone NULL row
// matches a bound NULL. One row 'a' against 'a' gives 1 AND 1, so 1; two rows 'a' give 0, since 2
// = 1 is false.
constexpr Statement kIsOnlyMetadata{
    R"sql(SELECT count(*) = 1 AND coalesce(max(metadata IS ?), 0)
FROM mrvx_metadata)sql"};

// Each name is paired with the address of its constant, so an entry stays in step with the SQL its
// method runs. A new named statement needs a line here as well as a method;
// kCountContentExceptions is left out on purpose, as it is not a named statement.
constexpr NamedStatement kReviewStatements[] = {
    {"CreateContentException", &kCreateContentException},
    {"DeleteAllContentExceptions", &kDeleteAllContentExceptions},
    {"DeleteContentException", &kDeleteContentException},
    {"GetContentExceptionByID", &kGetContentExceptionByID},
    {"ListAllContentExceptions", &kListAllContentExceptions},
    {"ListOpenContentExceptions", &kListOpenContentExceptions},
    {"UpdateContentException", &kUpdateContentException},
    {"CreateNote", &kCreateNote},
    {"DeleteAllNotes", &kDeleteAllNotes},
    {"DeleteNote", &kDeleteNote},
    {"GetNoteByUuid", &kGetNoteByUuid},
    {"ListAllNotes", &kListAllNotes},
    {"ListChildNotes", &kListChildNotes},
    {"ListNotesByDataAttributeID", &kListNotesByDataAttributeID},
    {"ListNotesByDataObjectID", &kListNotesByDataObjectID},
    {"ListNotesByGroupUuid", &kListNotesByGroupUuid},
    {"ListNotesByType", &kListNotesByType},
    {"ListRootNotes", &kListRootNotes},
    {"UpdateNote", &kUpdateNote},
    {"CreateNativeDocument", &kCreateNativeDocument},
    {"DeleteAllNativeDocuments", &kDeleteAllNativeDocuments},
    {"DeleteNativeDocument", &kDeleteNativeDocument},
    {"GetFirstNativeDocument", &kGetFirstNativeDocument},
    {"GetNativeDocumentByFilename", &kGetNativeDocumentByFilename},
    {"GetNativeDocumentByID", &kGetNativeDocumentByID},
    {"ListNativeDocuments", &kListNativeDocuments},
    {"CreateKnowledgeItem", &kCreateKnowledgeItem},
    {"DeleteAllKnowledgeItems", &kDeleteAllKnowledgeItems},
    {"GetAllKnowledgeItems", &kGetAllKnowledgeItems},
    {"DeleteAllKnowledgeFeatures", &kDeleteAllKnowledgeFeatures},
    {"CreateDocumentKnowledgeFeature", &kCreateDocumentKnowledgeFeature},
    {"DeleteAllDocumentKnowledgeFeatures",
     &kDeleteAllDocumentKnowledgeFeatures},
    {"GetAllDocumentKnowledgeFeatures", &kGetAllDocumentKnowledgeFeatures},
    {"CreateProcessingStep", &kCreateProcessingStep},
    {"DeleteAllProcessingStepKnowledgeItemLinks",
     &kDeleteAllProcessingStepKnowledgeItemLinks},
    {"DeleteAllProcessingStepRelationships",
     &kDeleteAllProcessingStepRelationships},
    {"DeleteAllProcessingSteps", &kDeleteAllProcessingSteps},
    {"GetAllProcessingSteps", &kGetAllProcessingSteps},
    {"CreateExternalData", &kCreateExternalData},
    {"DeleteExternalData", &kDeleteExternalData},
    {"GetExternalDataByKey", &kGetExternalDataByKey},
    {"ListAllExternalData", &kListAllExternalData},
    {"UpdateExternalData", &kUpdateExternalData},
    {"CreateMetadata", &kCreateMetadata},
    {"DeleteAllMetadata", &kDeleteAllMetadata},
    {"GetMetadata", &kGetMetadata},
    {"IsOnlyMetadata", &kIsOnlyMetadata},
};

}  // namespace

// The span views a constant array of static lifetime, so callers may keep it and need no
// ReviewQueries object to get it.
std::span<const NamedStatement> ReviewQueries::Statements() {
  return kReviewStatements;
}

// The row's own key is not bound. Callers should take the id from the returned row, not from the
// one they passed.
Result<ContentException> ReviewQueries::CreateContentException(
    const ContentException& row) {
  return conn_->QueryOne<ContentException>(kCreateContentException,
                                           WithoutKey(row));
}

// COUNT(*) yields one row even for an empty table, so no exceptions gives 0 rather than ErrNoRows.
Result<int64_t> ReviewQueries::CountContentExceptions() {
  return conn_->QueryOne<int64_t>(kCountContentExceptions);
}

Status ReviewQueries::DeleteAllContentExceptions() {
  return Discard(conn_->Exec(kDeleteAllContentExceptions));
}

// Discard keeps success or failure and drops the rest of the Exec result, so the caller cannot
// tell whether a row with this id existed.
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

// KeyLast puts the key after the other values, to fit an UPDATE whose WHERE placeholder follows
// its SET list. Pass a complete row, ideally one read back first: the statement cannot tell an
// unset field from one meant to be cleared.
Status ReviewQueries::UpdateContentException(const ContentException& row) {
  return Discard(conn_->Exec(kUpdateContentException, KeyLast(row)));
}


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

// Returns direct children only. If note 1 is the parent of 2 and 3, and 2 the parent of 4, then
// asking for 1 gives 2 and 3; note 4 takes a further call with 2. To walk the whole tree, start
// from ListRootNotes and repeat this call for each note found.
Result<std::vector<Note>> ReviewQueries::ListChildNotes(
    std::optional<int64_t> parent_id) {
  return conn_->QueryMany<Note>(kListChildNotes, parent_id);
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

// The type is not optional here, unlike the other note filters, so there is no way to ask for
// notes with a NULL type; ListAllNotes still returns them.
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


// Binds with AllColumns instead of WithoutKey, because the parameter type is made for the insert
// and each of its fields has a placeholder.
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

// An empty table fails with ErrNoRows, so a caller for whom a native document is optional must
// handle that error separately from real failures.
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


Result<ProcessingStep> ReviewQueries::CreateProcessingStep(
    const ProcessingStep& row) {
  return conn_->QueryOne<ProcessingStep>(kCreateProcessingStep,
                                         WithoutKey(row));
}

// Clears only the links between steps and knowledge items. Steps, relationships and links live in
// three tables with a delete each, so a full reset of the processing records calls all three
// methods.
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


// Takes the bare value rather than a Metadata row, so the generated insert must have exactly one
// placeholder. It adds a row and does not replace one: to keep a single record, call
// DeleteAllMetadata first.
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

// SQL gives the answer as 0 or 1, read as an integer and turned into a bool; a failed query
// returns its error before the comparison. The match is on the stored text, not on parsed JSON, so
// {"a":1} and {"a": 1} count as different.
Result<bool> ReviewQueries::IsOnlyMetadata(
    const std::optional<std::string>& metadata) {
  return MORVIX_TRY(conn_->QueryOne<int64_t>(kIsOnlyMetadata, metadata)) != 0;
}

}  // namespace morvix::db
