// The document's taxon validations, knowledge features, knowledge items,
// data exceptions and content exceptions, read and replaced as JSON lists in
// the records' own forms.
#include <cstdint>
#include <string>

#include "capi/export.h"
#include "capi/extraction_json.h"
#include "capi/handles.h"
#include "model/data_object.h"
#include "model/document.h"
#include "model/review_json.h"
#include "model/review_records.h"
#include "morvix/morvix.h"

using morvix::Fail;
using morvix::Result;
using morvix::capi::AcquireDocument;
using morvix::capi::NewHostString;
using morvix::capi::RecordListJson;
using morvix::capi::Run;

// The getters here share one shape: look up the document, fetch the list, write it with
// RecordListJson. A failure at any step gives a null pointer, and the wrapped message tells a
// failed fetch from a failed write.
char* GetValidations(uint64_t document) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    auto list = MORVIX_TRY_WRAP(doc->GetAllDocumentTaxonValidations(),
                                "failed to get document validations");
    return NewHostString(MORVIX_TRY_WRAP(
        RecordListJson(list), "failed to marshal document validations"));
  });
}

// Parses the whole list before touching the document, so JSON that cannot be read leaves the
// present validations as they were. Returns 1 on success and 0 on failure.
int SetDocumentValidationsList(uint64_t document, const char* validationsJson) {
  return Run<int>(0, [&]() -> Result<int> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    // Null is refused with its own message before the parser sees the pointer. It does not count
    // as a request to clear the list.
    if (validationsJson == nullptr) return Fail("validations JSON is null");
    auto list = MORVIX_TRY_WRAP(
        morvix::model::ParseDocumentTaxonValidations(validationsJson),
        "failed to unmarshal validations JSON");
    // The list is moved into the call and must not be read afterwards.
    MORVIX_TRY_WRAP(doc->SetValidations(std::move(list)),
                    "failed to set document validations");
    return 1;
  });
}

// RecordListJson is the same call as for the validations; the type of the list's elements decides
// how they are written.
char* GetDocumentKnowledgeFeatures(uint64_t document) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    auto list = MORVIX_TRY_WRAP(doc->GetDocumentKnowledgeFeatures(),
                                "failed to get document knowledge features");
    return NewHostString(MORVIX_TRY_WRAP(
        RecordListJson(list), "failed to marshal document knowledge features"));
  });
}

// Takes the full list of features, not an addition to it. A host that wants to add one has to read
// the list, extend it and send it all back.
int SetDocumentKnowledgeFeatures(uint64_t document, const char* featuresJson) {
  return Run<int>(0, [&]() -> Result<int> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    if (featuresJson == nullptr) return Fail("features JSON is null");
    auto list = MORVIX_TRY_WRAP(
        morvix::model::ParseDocumentKnowledgeFeatures(featuresJson),
        "failed to unmarshal features JSON");
    // Reached only when every feature has been parsed, so a single bad record stops the whole
    // change.
    MORVIX_TRY_WRAP(doc->SetDocumentKnowledgeFeatures(std::move(list)),
                    "failed to set document knowledge features");
    return 1;
  });
}

// The messages say "knowledge" for the fetch and "knowledge items" for the write, which is how to
// tell the two failures apart in the host's error text.
char* GetKnowledge(uint64_t document) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    auto list = MORVIX_TRY_WRAP(doc->GetKnowledge(), "failed to get knowledge");
    return NewHostString(MORVIX_TRY_WRAP(RecordListJson(list),
                                         "failed to marshal knowledge items"));
  });
}

// Follows the order of the other setters: handle, null test, parse, then the change. With both a
// bad handle and null JSON, the host is told about the handle.
int SetKnowledge(uint64_t document, const char* itemsJson) {
  return Run<int>(0, [&]() -> Result<int> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    if (itemsJson == nullptr) return Fail("items JSON is null");
    auto list = MORVIX_TRY_WRAP(morvix::model::ParseKnowledgeItems(itemsJson),
                                "failed to unmarshal knowledge items JSON");
    MORVIX_TRY_WRAP(doc->SetKnowledge(std::move(list)),
                    "failed to set knowledge");
    return 1;
  });
}

// Reads the data exceptions, a different list from the one GetDocumentExceptions reads; the two
// come from separate calls on the document.
char* GetAllDataExceptions(uint64_t document) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    auto list = MORVIX_TRY_WRAP(doc->GetAllDataExceptions(),
                                "failed to get data exceptions");
    return NewHostString(MORVIX_TRY_WRAP(RecordListJson(list),
                                         "failed to marshal data exceptions"));
  });
}

// Answers the content exceptions, the list that AddDocumentException adds to.
char* GetDocumentExceptions(uint64_t document) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    auto list =
        MORVIX_TRY_WRAP(doc->GetExceptions(), "failed to get exceptions");
    return NewHostString(
        MORVIX_TRY_WRAP(RecordListJson(list), "failed to marshal exceptions"));
  });
}

// Takes one exception and adds it, whereas the setters above take a list and replace what is
// there. Calling it again with the same JSON makes a second AddException call; no check for
// duplicates is made at this level.
int AddDocumentException(uint64_t document, const char* exceptionJson) {
  return Run<int>(0, [&]() -> Result<int> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    if (exceptionJson == nullptr) return Fail("exception JSON cannot be null");
    // Parsed into a local first, so an exception that cannot be read never reaches the document.
    morvix::model::ContentException exception =
        MORVIX_TRY_WRAP(morvix::model::ParseContentException(exceptionJson),
                        "failed to parse exception JSON");
    MORVIX_TRY_WRAP(doc->AddException(exception), "failed to add exception");
    return 1;
  });
}
