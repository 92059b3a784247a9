// The records a document keeps under its own operations: processing steps
// and external data.
#include <string>
#include <vector>

#include "capi/document_export.h"
#include "capi/document_json.h"
#include "model/document.h"
#include "model/review_records.h"
#include "morvix/morvix.h"

using morvix::Result;
using morvix::capi::AcquireDocument;
using morvix::capi::DocumentChangeExport;
using morvix::capi::DocumentJsonExport;
using morvix::capi::HostText;
using morvix::capi::NewHostString;
using morvix::capi::Run;
using morvix::model::Document;

// Exchanges a document's processing steps and external data with the host as JSON text. The bodies
// run here under Run look up the document handle before they use any other argument, so a bad
// handle is reported first. An error leaves such a body through MORVIX_TRY and becomes the
// thread's last error plus 0 or NULL.
char* GetDocumentProcessingSteps(uint64_t document) {
  return DocumentJsonExport(
      document, "failed to get processing steps",
      [](Document& doc) { return doc.GetAllProcessingSteps(); },
      "failed to marshal processing steps", morvix::capi::ProcessingStepsJson);
}

int SetDocumentProcessingSteps(uint64_t document, const char* stepsJson) {
  return Run<int>(0, [&]() -> Result<int> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    // NULL clears the steps without parsing anything. An empty string is not NULL and goes to the
    // parser below.
    if (stepsJson == nullptr) {
      MORVIX_TRY_WRAP(doc->DeleteAllProcessingSteps(),
                      "failed to clear processing steps");
      return 1;
    }
    // Parsing ends before the replacement starts, so malformed JSON leaves the stored steps as
    // they were.
    auto steps =
        MORVIX_TRY_WRAP(morvix::capi::ParseProcessingStepsJson(stepsJson),
                        "failed to unmarshal processing steps JSON");
    // Names the failed step: clearing or creating.
    MORVIX_TRY(doc->ReplaceProcessingSteps(steps));
    return 1;
  });
}

char* GetExternalData(uint64_t document, const char* key) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    // A NULL key reads as "" and is looked up under that name.
    return NewHostString(
        MORVIX_TRY(morvix::capi::ExternalDataJson(*doc, HostText(key))));
  });
}

int SetExternalData(uint64_t document, const char* key, const char* json) {
  return DocumentChangeExport(document, [&](Document& doc) {
    // json goes on as the raw pointer, not through HostText, so the callee can still tell NULL
    // from "".
    return morvix::capi::SetExternalDataFromJson(doc, HostText(key), json);
  });
}

char* GetExternalDataKeys(uint64_t document) {
  return Run<char*>(nullptr, [&]() -> Result<char*> {
    auto doc = MORVIX_TRY(AcquireDocument(document));
    return NewHostString(
        MORVIX_TRY_WRAP(morvix::capi::TextListJson(doc->GetExternalDataKeys()),
                        "failed to serialize external data keys"));
  });
}
