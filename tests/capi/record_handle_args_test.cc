// The handle argument of every document-property, processing-step,
// external-data, native-document, note and audit export: handle 0 and a node
// handle each give the export's failure value and "invalid document handle".
#include <functional>
#include <string>
#include <vector>

#include "host.h"

namespace {

// One row of the export table. The name goes into the failure trace, and `fails` hides the
// differing signatures and failure values behind one call that takes only the handle.
struct RecordExportCase {
  const char* name;
  // Calls the export with the handle; true when it returned its failure
  // value.
  std::function<bool(uint64_t)> fails;
};

// Tells whether a text export gave its failure value, a null pointer. The text is freed first, so
// an export that wrongly succeeds does not leak its result; in the expected case FreeString is
// given null.
bool TextFails(char* s) {
  FreeString(s);
  return s == nullptr;
}

// Builds one row per export. The other arguments are plausible values, so the handle is what the
// call should fail on. A failed call gives null for texts and 0 for statuses, flags and new ids.
// For a flag such as Document_GetDeleteOnClose 0 may also be a real answer, so the caller must
// check the last error as well. A new export that takes a document handle needs its own row here.
std::vector<RecordExportCase> RecordExportCases() {
  return {
      {"GetDocumentUUID",
       [](uint64_t h) { return TextFails(GetDocumentUUID(h)); }},
      {"GetDocumentVersion",
       [](uint64_t h) { return TextFails(GetDocumentVersion(h)); }},
      {"GetDocumentMetadata",
       [](uint64_t h) { return TextFails(GetDocumentMetadata(h)); }},
      {"SetDocumentMetadata",
       [](uint64_t h) { return SetDocumentMetadata(h, "k", "1") == 0; }},
      {"Document_GetRef",
       [](uint64_t h) { return TextFails(Document_GetRef(h)); }},
      {"Document_SetRef",
       [](uint64_t h) {
         // This export returns nothing to test, so the row reports true and the last error checked
         // by the caller is the only evidence of the refusal.
         Document_SetRef(h, "r");
         return true;
       }},
      {"Document_GetDeleteOnClose",
       [](uint64_t h) { return Document_GetDeleteOnClose(h) == 0; }},
      {"GetDocumentSource",
       [](uint64_t h) { return TextFails(GetDocumentSource(h)); }},
      {"SetDocumentSource",
       [](uint64_t h) { return SetDocumentSource(h, "{}") == 0; }},
      {"GetDocumentLabels",
       [](uint64_t h) { return TextFails(GetDocumentLabels(h)); }},
      {"AddDocumentLabel",
       [](uint64_t h) { return AddDocumentLabel(h, "l") == 0; }},
      {"RemoveDocumentLabel",
       [](uint64_t h) { return RemoveDocumentLabel(h, "l") == 0; }},
      {"GetDocumentMixins",
       [](uint64_t h) { return TextFails(GetDocumentMixins(h)); }},
      {"AddDocumentMixin",
       [](uint64_t h) { return AddDocumentMixin(h, "m") == 0; }},
      {"GetDocumentStatistics",
       [](uint64_t h) { return TextFails(GetDocumentStatistics(h)); }},
      {"GetDocumentFilename",
       [](uint64_t h) { return TextFails(GetDocumentFilename(h)); }},
      {"GetDocumentProcessingSteps",
       [](uint64_t h) { return TextFails(GetDocumentProcessingSteps(h)); }},
      {"SetDocumentProcessingSteps",
       [](uint64_t h) { return SetDocumentProcessingSteps(h, "[]") == 0; }},
      {"GetExternalData",
       [](uint64_t h) { return TextFails(GetExternalData(h, "k")); }},
      {"SetExternalData",
       [](uint64_t h) { return SetExternalData(h, "k", "{}") == 0; }},
      {"GetExternalDataKeys",
       [](uint64_t h) { return TextFails(GetExternalDataKeys(h)); }},
      {"DocumentGetNativeDocuments",
       [](uint64_t h) { return TextFails(DocumentGetNativeDocuments(h)); }},
      {"DocumentGetNativeDocumentByID",
       [](uint64_t h) {
         // No native document with id 1 is created by these tests, but the expected error is about
         // the handle, so the handle has to be checked before the id.
         return TextFails(DocumentGetNativeDocumentByID(h, 1));
       }},
      {"DocumentGetFirstNativeDocument",
       [](uint64_t h) { return TextFails(DocumentGetFirstNativeDocument(h)); }},
      {"DocumentGetNativeDocumentByFilename",
       [](uint64_t h) {
         return TextFails(DocumentGetNativeDocumentByFilename(h, "f"));
       }},
      {"DocumentGetNativeDocumentData",
       [](uint64_t h) {
         // The length starts at -7, which no real call would give, so that a refused call writing
         // even 0 into it is noticed. The row passes only if the text is null and the length is
         // untouched.
         int length = -7;
         return TextFails(DocumentGetNativeDocumentData(h, 1, &length)) &&
                length == -7;
       }},
      {"DocumentCreateNativeDocument",
       [](uint64_t h) {
         // The length 1 matches the single byte "x", so the data is well formed. The export gives
         // 0 in place of a new id.
         return DocumentCreateNativeDocument(h, "f", "m", "x", 1, nullptr) == 0;
       }},
      {"DocumentDeleteNativeDocument",
       [](uint64_t h) { return DocumentDeleteNativeDocument(h, 1) == 0; }},
      {"DocumentDeleteAllNativeDocuments",
       [](uint64_t h) { return DocumentDeleteAllNativeDocuments(h) == 0; }},
      {"DocumentGetAllNotes",
       [](uint64_t h) { return TextFails(DocumentGetAllNotes(h)); }},
      {"DocumentGetNotesByDataObjectID",
       [](uint64_t h) {
         return TextFails(DocumentGetNotesByDataObjectID(h, 1));
       }},
      {"DocumentGetNotesByDataAttributeID",
       [](uint64_t h) {
         return TextFails(DocumentGetNotesByDataAttributeID(h, 1));
       }},
      {"DocumentCreateNote",
       [](uint64_t h) { return DocumentCreateNote(h, "{}") == 0; }},
      {"DocumentUpdateNote",
       [](uint64_t h) { return DocumentUpdateNote(h, "{}") == 0; }},
      {"DocumentDeleteNote",
       [](uint64_t h) { return DocumentDeleteNote(h, 1) == 0; }},
      {"DocumentGetNoteByUUID",
       [](uint64_t h) { return TextFails(DocumentGetNoteByUUID(h, "u")); }},
      {"DocumentGetNotesByType",
       [](uint64_t h) { return TextFails(DocumentGetNotesByType(h, "t")); }},
      {"DocumentGetNotesByGroupUUID",
       [](uint64_t h) {
         return TextFails(DocumentGetNotesByGroupUUID(h, "g"));
       }},
      {"DocumentGetRootNotes",
       [](uint64_t h) { return TextFails(DocumentGetRootNotes(h)); }},
      {"DocumentGetChildNotes",
       [](uint64_t h) { return TextFails(DocumentGetChildNotes(h, 1)); }},
      {"DocumentListAuditRevisions",
       [](uint64_t h) { return TextFails(DocumentListAuditRevisions(h)); }},
      {"DocumentGetAuditRevision",
       [](uint64_t h) { return TextFails(DocumentGetAuditRevision(h, 1)); }},
      {"DocumentGetDataObjectAuditHistory",
       [](uint64_t h) {
         return TextFails(DocumentGetDataObjectAuditHistory(h, 1));
       }},
      {"DocumentGetDataAttributeAuditHistory",
       [](uint64_t h) {
         return TextFails(DocumentGetDataAttributeAuditHistory(h, 1));
       }},
      {"DocumentGetTagAuditHistory",
       [](uint64_t h) { return TextFails(DocumentGetTagAuditHistory(h, 1)); }},
      {"DocumentGetDataObjectAuditsByRevision",
       [](uint64_t h) {
         return TextFails(DocumentGetDataObjectAuditsByRevision(h, 1));
       }},
      {"DocumentGetDataAttributeAuditsByRevision",
       [](uint64_t h) {
         return TextFails(DocumentGetDataAttributeAuditsByRevision(h, 1));
       }},
      {"DocumentGetTagAuditsByRevision",
       [](uint64_t h) {
         return TextFails(DocumentGetTagAuditsByRevision(h, 1));
       }},
      {"DocumentGetRevisionDetails",
       [](uint64_t h) { return TextFails(DocumentGetRevisionDetails(h, 1)); }},
  };
}

class RecordHandleArgsTest : public host::DocumentTest {};

TEST_F(RecordHandleArgsTest, UnknownAndNodeHandles) {
  // Each export is called with both handles, and the trace names the export, since all rows share
  // the same checks.
  for (const RecordExportCase& c : RecordExportCases()) {
    SCOPED_TRACE(c.name);
    // 0 names nothing, while root_ is a live handle of the wrong kind, so an export that only
    // tests whether the handle exists would fail here. The 0 is spelled as uint64_t because the
    // elements of a braced list in a range-for must have one type.
    for (uint64_t h : {uint64_t{0}, root_}) {
      EXPECT_TRUE(c.fails(h));
      // Checked after every single call, so each export must set the error itself.
      EXPECT_LAST_ERROR(100, "invalid document handle");
    }
  }
}

// A closed document's handle is retired: every export refuses it.
TEST_F(RecordHandleArgsTest, ClosedDocument) {
  // A second document is used so that the fixture's own doc_ stays open. An export that fell back
  // to another live document would then succeed and be caught.
  const uint64_t doc = CreateDocument(nullptr);
  // CloseDocument returns 0 for success, the opposite of the status exports in the table, where 0
  // is the failure.
  ASSERT_EQ(CloseDocument(doc), 0);
  for (const RecordExportCase& c : RecordExportCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.fails(doc));
    EXPECT_LAST_ERROR(100, "invalid document handle");
  }
}

}  // namespace
